// The file-system exports as the managed host calls them: typed reads and writes through a
// handle over the host's memory files, file objects by their own exports, the static file
// operations with their default arguments, paths, SHA-256 and reservations, and the faults
// that must not end the host (a handle without a file, text past a buffer's end).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memorymanagement/memoryreserver.h"
#include "generated/hostrecorder.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

extern "C" {
// Extern "C" names carry no parameter types, so a declaration here that disagrees with its
// definition still links and only goes wrong at run time. Objects cross as void*, and yes/no
// results as unsigned int, 1 or 0.
void* CSharp_new_path(const char* text);
void CSharp_delete_path(void* path);
const char* CSharp_path_string_(void* path);
// Gives back the handle it was passed, so the result must not be deleted as a second path;
// CSharp_path_normalize does the same, while CSharp_path_filename makes a new path that the caller
// deletes.
void* CSharp_path_append(void* path, const char* text);
void* CSharp_path_filename(void* path);
unsigned int CSharp_path_filename_is_dot_dot(void* path);
unsigned int CSharp_path_is_relative(void* path);
unsigned int CSharp_path_is_absolute(void* path);
unsigned int CSharp_path_has_root_path(void* path);
void* CSharp_path_normalize(void* path);

// C has no overloading, so SWIG numbers the overloads of one C++ function with the __SWIG_n
// suffix.
void* CSharp_new_FileHandle__SWIG_0();
void* CSharp_new_FileHandle__SWIG_1(void* file, void* path);
void CSharp_delete_FileHandle(void* handle);
unsigned int CSharp_FileHandle_Valid(void* handle);
void CSharp_FileHandle_Close(void* handle);
void* CSharp_FileHandle_GetPath(void* handle);
void CSharp_FileHandle_Seek(void* handle, unsigned int position);
unsigned int CSharp_FileHandle_Tell(void* handle);
unsigned int CSharp_FileHandle_GetSize(void* handle);
const char* CSharp_FileHandle_GetPointer(void* handle);
unsigned int CSharp_FileHandle_Read__SWIG_0(void* handle, char* buffer, unsigned int size,
                                            uint64_t* count);
unsigned int CSharp_FileHandle_Write__SWIG_0(void* handle, const char* data, unsigned int size);
unsigned int CSharp_FileHandle_WriteInt(void* handle, int value);
unsigned int CSharp_FileHandle_WriteUInt(void* handle, unsigned int value);
unsigned int CSharp_FileHandle_WriteByte(void* handle, signed char value);
unsigned int CSharp_FileHandle_WriteBool(void* handle, unsigned int value);
unsigned int CSharp_FileHandle_WriteInt64(void* handle, long long value);
unsigned int CSharp_FileHandle_WriteDouble(void* handle, double value);
// The result says whether the value was read; the value itself goes through the pointer, whose
// width must match the type in the name.
unsigned int CSharp_FileHandle_ReadUInt(void* handle, uint32_t* value);
unsigned int CSharp_FileHandle_ReadInt(void* handle, int32_t* value);
unsigned int CSharp_FileHandle_ReadByte(void* handle, int8_t* value);
unsigned int CSharp_FileHandle_ReadBool(void* handle, bool* value);
unsigned int CSharp_FileHandle_ReadInt64(void* handle, int64_t* value);
unsigned int CSharp_FileHandle_ReadDouble(void* handle, double* value);
unsigned int CSharp_FileHandle_WriteString(void* handle, const char* text);
unsigned int CSharp_FileHandle_ReadString(void* handle, std::string* value);
unsigned int CSharp_FileHandle_WriteCompressed(void* handle, const char* data, unsigned int size);
unsigned int CSharp_FileHandle_ReadCompressed__SWIG_1(void* handle, char* buffer,
                                                      unsigned int capacity);

void* CSharp_new_MemoryFileAppenable__SWIG_0();
void* CSharp_new_MemoryFileAppenable__SWIG_1(void* data, unsigned int size);
void* CSharp_new_MemoryFileNoCopy(void* data, unsigned int size);
void CSharp_delete_MemoryFileAppenable(void* file);
void CSharp_delete_MemoryFileNoCopy(void* file);
void CSharp_delete_IFile(void* file);
void* CSharp_MemoryFileAppenable_SWIGUpcast(void* file);
void* CSharp_MemoryFileNoCopy_SWIGUpcast(void* file);
unsigned int CSharp_MemoryFileAppenable_Write__SWIG_0(void* file, const char* data,
                                                      unsigned int size);
unsigned int CSharp_MemoryFileAppenable_Tell(void* file);
unsigned int CSharp_MemoryFileAppenable_GetSize(void* file);
unsigned int CSharp_MemoryFileNoCopy_Write__SWIG_0(void* file, const char* data, unsigned int size);
unsigned int CSharp_MemoryFileNoCopy_Write__SWIG_1(void* file, const wchar_t* data,
                                                   unsigned int size);
unsigned int CSharp_MemoryFileNoCopy_GetSize(void* file);
const char* CSharp_MemoryFileNoCopy_GetPointerConst(void* file);
const char* CSharp_IFile_GetPointer(void* file);
const char* CSharp_IFile_GetPointerConst(void* file);
unsigned int CSharp_IFile_Read__SWIG_1(void* file, char* buffer, unsigned int size);
void CSharp_IFile_Seek(void* file, unsigned int position);

void* CSharp_FileSystem_OpenFile__SWIG_0(const char* path, int mode, int location);
void* CSharp_FileSystem_OpenFile__SWIG_2(const char* path);
void* CSharp_FileSystem_OpenFile__SWIG_6(void* path, int mode, int location);
void* CSharp_FileSystem_OpenFile__SWIG_8(void* path);
void* CSharp_FileSystem_OpenFileAuto__SWIG_0(void* path, int mode);
unsigned int CSharp_FileSystem_IsFile__SWIG_0(void* path, int location);
unsigned int CSharp_FileSystem_IsDirectory__SWIG_0(void* path, int location);
unsigned int CSharp_FileSystem_IsNonEmptyFile__SWIG_0(void* path, int location);
unsigned int CSharp_FileSystem_IsLocal__SWIG_1(void* path);
void CSharp_FileSystem_Copy__SWIG_1(void* source, int sourceLocation, void* destination);
int CSharp_FileSystem_Rename(void* from, void* to, int location);
int CSharp_FileSystem_MkDir(void* path);
void CSharp_FileSystem_Delete(void* path, int location);
void CSharp_FileSystem_GetTimes(void* path, int64_t* creation, int64_t* access, int64_t* write);
unsigned int CSharp_FileSystem_GetFileList__SWIG_1(const char* directory, void* names);
void* CSharp_FileSystem_GetPathFromBytes(const uint8_t* bytes);
void* CSharp_FileSystem_GetAbsolutePath(void* path, int location);
void CSharp_FileSystem_AddArchive(void* archive);
void* CSharp_new_FileSystem();
void CSharp_delete_FileSystem(void* fs);

int CSharp_SHA256_DIGEST_SIZE_get();
void* CSharp_new_SHA256();
void CSharp_delete_SHA256(void* digest);
void CSharp_SHA256_init(void* digest);
void CSharp_SHA256_update(void* digest, const unsigned char* data, unsigned int length);
void CSharp_SHA256_final(void* digest, unsigned char* out);

void* CSharp_new_MemoryReservation();
void CSharp_delete_MemoryReservation(void* reservation);
void* CSharp_MemoryReservation_MakeAReservation(void* reservation, unsigned int size);
void* CSharp_MemoryReservation_SplitOff(void* reservation, unsigned int size);
void CSharp_IMemoryReserverImpl_SetLimit(void* impl, unsigned int limit);
unsigned int CSharp_IMemoryReserverImpl_GetLimit(void* impl);
unsigned int CSharp_IMemoryReserverImpl_GetUsed(void* impl);
void CSharp_IMemoryReserverImpl_Reset(void* impl, void* first, void* second);
void CSharp_delete_IMemoryReserverImpl(void* impl);
}

namespace {

using OvTest::HostRecorder;

// GoogleTest builds a new fixture for each test, so each one starts with its own recorder. The
// recorder is a member, so it lives until the fixture is destroyed, after TearDown.
class HostFileSystem : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_recorder = std::make_unique<HostRecorder>();
  }
  // A handle over a new growable memory file, both made through the exports.
  void* MemoryHandle() {
    // The path is deleted as soon as the handle exists, so the handle may not depend on the
    // caller's path object. The memory file is never deleted separately: the tests delete only the
    // handle.
    void* path = CSharp_new_path("");
    void* handle = CSharp_new_FileHandle__SWIG_1(CSharp_new_MemoryFileAppenable__SWIG_0(), path);
    CSharp_delete_path(path);
    return handle;
  }
  std::unique_ptr<HostRecorder> m_recorder;
};

// The values lie back to back without type tags: int at 0 to 3, byte at 4, bool at 5, int64 at 6
// to 13, double at 14 to 21. The reads must therefore follow the order and widths of the writes.
TEST_F(HostFileSystem, TypedWritesAreLittleEndianAndReadBack) {
  void* h = MemoryHandle();
  ASSERT_EQ(CSharp_FileHandle_Valid(h), 1u);
  EXPECT_EQ(CSharp_FileHandle_WriteInt(h, -2), 1u);
  // This points at the file's own buffer and not at a copy, which is how the bool written later
  // can be seen through it.
  const auto* bytes = static_cast<QF::FileHandle*>(h)->GetPointerConst();
  // -2 is 0xFFFFFFFE in two's complement; with the low byte first that is FE FF FF FF.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(CSharp_FileHandle_WriteByte(h, -3), 1u);
  EXPECT_EQ(CSharp_FileHandle_WriteBool(h, 2), 1u);  // any non-zero is true: one byte 1
  EXPECT_EQ(CSharp_FileHandle_WriteInt64(h, -5), 1u);
  EXPECT_EQ(CSharp_FileHandle_WriteDouble(h, 0.25), 1u);
  EXPECT_EQ(CSharp_FileHandle_Tell(h), 4u + 1 + 1 + 8 + 8);
  // Offset 5 follows the four bytes of the int and the single signed byte. The stored value is 1
  // although 2 was passed in.
  EXPECT_EQ(bytes[5], 1);

  CSharp_FileHandle_Seek(h, 0);
  uint32_t u = 0;
  int8_t b = 0;
  bool flag = false;
  int64_t l = 0;
  double d = 0;
  EXPECT_EQ(CSharp_FileHandle_ReadUInt(h, &u), 1u);
  // The same four bytes that were written as -2, now taken as unsigned: 2^32 - 2 = 4294967294.
  EXPECT_EQ(u, 4294967294u);
  EXPECT_EQ(CSharp_FileHandle_ReadByte(h, &b), 1u);
  EXPECT_EQ(b, -3);
  EXPECT_EQ(CSharp_FileHandle_ReadBool(h, &flag), 1u);
  EXPECT_TRUE(flag);
  EXPECT_EQ(CSharp_FileHandle_ReadInt64(h, &l), 1u);
  EXPECT_EQ(l, -5);
  EXPECT_EQ(CSharp_FileHandle_ReadDouble(h, &d), 1u);
  // 0.25 has an exact binary form, so comparing for equality is enough here.
  EXPECT_EQ(d, 0.25);
  // All 22 bytes have been consumed, so none of the four needed are left. The result is 0, with no
  // exception expected.
  EXPECT_EQ(CSharp_FileHandle_ReadUInt(h, &u), 0u);  // short read at the end

  // A null variable raises its type's message and reads nothing.
  CSharp_FileHandle_Seek(h, 0);
  EXPECT_EQ(CSharp_FileHandle_ReadInt(h, nullptr), 0u);
  OvTest::ExpectRaisedNull("int32_t & type is null");
  EXPECT_EQ(CSharp_FileHandle_Tell(h), 0u);
  CSharp_delete_FileHandle(h);
}

TEST_F(HostFileSystem, StringsAndCompressedBlocks) {
  void* h = MemoryHandle();
  EXPECT_EQ(CSharp_FileHandle_WriteString(h, "abc"), 1u);
  EXPECT_EQ(CSharp_FileHandle_GetSize(h), 3u);  // no length, no terminator
  EXPECT_EQ(CSharp_FileHandle_WriteString(h, nullptr), 0u);
  OvTest::ExpectRaisedNull("null string");

  // ReadString takes a length in front of the text, which WriteString does not put there, so the
  // test writes it by hand: the int 3 at offsets 3 to 6, then xyz at 7 to 9.
  CSharp_FileHandle_Seek(h, 3);
  EXPECT_EQ(CSharp_FileHandle_WriteInt(h, 3), 1u);
  EXPECT_EQ(CSharp_FileHandle_WriteString(h, "xyz"), 1u);
  // Back to the length, not to the text: starting at 7 would take the letters xyz as part of a
  // length.
  CSharp_FileHandle_Seek(h, 3);
  std::string read;
  EXPECT_EQ(CSharp_FileHandle_ReadString(h, &read), 1u);
  EXPECT_EQ(read, "xyz");
  EXPECT_EQ(CSharp_FileHandle_ReadString(h, nullptr), 0u);
  OvTest::ExpectRaisedNull("std::string & type is null");

  // Ten thousand equal bytes shrink to very little, so the limit of 1000 below tells real
  // compression from a plain copy.
  const std::string block(10000, 'q');
  // The start is asked for instead of being written as a number, so the block is found again
  // whatever the steps above have written. It has to be the end of the file, because the size
  // check below subtracts it from the whole size.
  const unsigned int start = CSharp_FileHandle_Tell(h);
  EXPECT_EQ(CSharp_FileHandle_WriteCompressed(h, block.data(), unsigned(block.size())), 1u);
  EXPECT_LT(CSharp_FileHandle_GetSize(h) - start, 1000u);
  CSharp_FileHandle_Seek(h, start);
  // The buffer must already have the uncompressed size, since its size is handed over as the
  // capacity. The caller therefore has to know that size beforehand.
  std::string back(block.size(), '\0');
  EXPECT_EQ(CSharp_FileHandle_ReadCompressed__SWIG_1(h, back.data(), unsigned(back.size())), 1u);
  EXPECT_EQ(back, block);
  CSharp_delete_FileHandle(h);
}

// A handle without a file is refused by the operations that forward to one, instead of
// ending the host; Valid, Close and GetPath still answer.
TEST_F(HostFileSystem, HandleWithoutAFileIsRefusedAndKeepsItsPath) {
  void* empty = CSharp_new_FileHandle__SWIG_0();
  EXPECT_EQ(CSharp_FileHandle_Valid(empty), 0u);
  {
    // The capture has its own scope, so it covers just these refused calls.
    OvTest::LogCapture log;
    char buffer[4];
    EXPECT_EQ(CSharp_FileHandle_Read__SWIG_0(empty, buffer, 4, nullptr), 0u);
    EXPECT_EQ(CSharp_FileHandle_Tell(empty), 0u);
    EXPECT_EQ(CSharp_FileHandle_WriteInt(empty, 1), 0u);
    // Refusals take the zero of the result type: 0 for flags and positions, a null pointer here.
    EXPECT_EQ(CSharp_FileHandle_GetPointer(empty), nullptr);
    EXPECT_TRUE(log.Contains("E: CSharp_FileHandle_Tell: the handle holds no open file"))
        << log.Text();
  }
  // Using an empty handle is reported in the log only; no managed exception may be pending for the
  // host to throw.
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  CSharp_delete_FileHandle(empty);

  const std::filesystem::path file = Home() / "data.bin";
  OvTest::WriteFile(file, "12345");
  void* path = CSharp_new_path(file.string().c_str());
  // Mode 0 reads. Location 9 goes with full paths throughout these tests, unlike location 0, which
  // searches the resource locations.
  void* h = CSharp_FileSystem_OpenFile__SWIG_6(path, 0, 9);
  ASSERT_EQ(CSharp_FileHandle_Valid(h), 1u);
  EXPECT_EQ(CSharp_FileHandle_GetSize(h), 5u);
  CSharp_FileHandle_Close(h);
  EXPECT_EQ(CSharp_FileHandle_Valid(h), 0u);
  EXPECT_STREQ(CSharp_path_string_(CSharp_FileHandle_GetPath(h)), file.string().c_str());
  CSharp_delete_FileHandle(h);
  CSharp_delete_path(path);
}

// Pointer results are text up to the first zero byte, and never past the file's end: the
// host's buffers have no terminator.
TEST_F(HostFileSystem, PointerTextStopsAtZeroAndAtTheEnd) {
  void* file = CSharp_new_MemoryFileAppenable__SWIG_0();
  void* base = CSharp_MemoryFileAppenable_SWIGUpcast(file);
  // The base part sits at the same address as the whole object, which is why the IFile seek on the
  // growable file further down can take the pointer without an upcast.
  EXPECT_EQ(base, file);
  // The length 4 counts the zero byte in the middle, so the file holds A, B, 0 and C while its
  // text form ends after AB.
  EXPECT_EQ(CSharp_MemoryFileAppenable_Write__SWIG_0(file, "AB\0C", 4), 1u);
  EXPECT_STREQ(CSharp_IFile_GetPointer(base), "AB");
  // file and base are one object, so this single delete through the base is the only one.
  CSharp_delete_IFile(base);

  // The sixth byte is a guard outside the lent range: text that ran past the five bytes would read
  // helloX, and a stray write would change the X checked at the end.
  char bytes[6] = {'h', 'e', 'l', 'l', 'o', 'X'};  // five bytes lent, no zero among them
  void* view = CSharp_new_MemoryFileNoCopy(bytes, 5);
  EXPECT_EQ(CSharp_MemoryFileNoCopy_GetSize(view), 5u);
  EXPECT_STREQ(CSharp_MemoryFileNoCopy_GetPointerConst(view), "hello");
  // The view hands out its bytes through the const pointer only; the plain GetPointer gives null
  // even though the file has data.
  EXPECT_EQ(CSharp_IFile_GetPointer(CSharp_MemoryFileNoCopy_SWIGUpcast(view)), nullptr);
  EXPECT_EQ(CSharp_MemoryFileNoCopy_Write__SWIG_0(view, "J", 1), 1u);  // in place
  EXPECT_EQ(bytes[0], 'J');
  EXPECT_EQ(CSharp_MemoryFileNoCopy_Write__SWIG_1(view, L"x", 4), 0u);  // memory files refuse
  // The one-byte write moved the position to 1, so without this seek the read would start at e.
  CSharp_IFile_Seek(view, 0);
  // Three bytes for a read of two: the zeroed last one ends the string for the comparison.
  char first[3] = {};
  EXPECT_EQ(CSharp_IFile_Read__SWIG_1(view, first, 2), 1u);
  EXPECT_STREQ(first, "Je");
  CSharp_delete_MemoryFileNoCopy(view);
  // The array is still the test's own after the view is gone, and the byte after the lent range
  // was never touched.
  EXPECT_EQ(bytes[5], 'X');

  // An adopted malloc buffer: size and capacity as given, position 0; the file frees it.
  void* adopted = std::malloc(10);
  std::memset(adopted, 'z', 10);
  void* grown = CSharp_new_MemoryFileAppenable__SWIG_1(adopted, 10);
  EXPECT_EQ(CSharp_MemoryFileAppenable_Tell(grown), 0u);
  EXPECT_EQ(CSharp_MemoryFileAppenable_GetSize(grown), 10u);
  // An adopted buffer starts at position 0, so writing at once would replace the z bytes. From
  // position 10, ten more bytes give size 20, which is beyond the adopted capacity and makes the
  // file grow. The adopted pointer must not be used after that.
  CSharp_IFile_Seek(grown, 10);
  EXPECT_EQ(CSharp_MemoryFileAppenable_Write__SWIG_0(grown, "0123456789", 10), 1u);
  EXPECT_EQ(CSharp_MemoryFileAppenable_GetSize(grown), 20u);
  CSharp_delete_MemoryFileAppenable(grown);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostFileSystem, StaticOperationsAndTheirDefaults) {
  const std::filesystem::path folder = Home() / "work";
  void* dir = CSharp_new_path(folder.string().c_str());
  // The result tells whether a directory was made: 1 the first time, 0 when it is already there.
  EXPECT_EQ(CSharp_FileSystem_MkDir(dir), 1);
  EXPECT_EQ(CSharp_FileSystem_MkDir(dir), 0);
  EXPECT_EQ(CSharp_FileSystem_IsDirectory__SWIG_0(dir, 9), 1u);

  const std::string source = (folder / "a.txt").string();
  // Mode 1 opens for writing and creates the file, which did not exist before.
  void* h = CSharp_FileSystem_OpenFile__SWIG_0(source.c_str(), 1, 9);
  ASSERT_EQ(CSharp_FileHandle_Valid(h), 1u);
  CSharp_FileHandle_Write__SWIG_0(h, "content", 7);
  // The handle goes before the file is examined and copied, so that writing is finished by then.
  CSharp_delete_FileHandle(h);

  void* a = CSharp_new_path(source.c_str());
  EXPECT_EQ(CSharp_FileSystem_IsFile__SWIG_0(a, 9), 1u);
  EXPECT_EQ(CSharp_FileSystem_IsNonEmptyFile__SWIG_0(a, 9), 1u);
  EXPECT_EQ(CSharp_FileSystem_IsLocal__SWIG_1(a), 1u);
  // Copy's destination location defaults to the working directory: the absolute path is
  // used as given.
  void* b = CSharp_new_path((folder / "b.txt").string().c_str());
  CSharp_FileSystem_Copy__SWIG_1(a, 9, b);
  EXPECT_EQ(OvTest::ReadFile(folder / "b.txt"), "content");
  void* c = CSharp_new_path((folder / "c.txt").string().c_str());
  // The rename removes b.txt, which is why the listing below expects only a.txt and c.txt.
  EXPECT_EQ(CSharp_FileSystem_Rename(b, c, 9), 1);
  EXPECT_TRUE(std::filesystem::exists(folder / "c.txt"));

  int64_t times[3] = {};
  CSharp_FileSystem_GetTimes(c, &times[0], &times[1], nullptr);
  OvTest::ExpectRaisedNull("time_t & type is null");
  // One null variable stops the whole call: the creation time had a valid pointer and still was
  // not written.
  EXPECT_EQ(times[0], 0);
  CSharp_FileSystem_GetTimes(c, &times[0], &times[1], &times[2]);
  EXPECT_GT(times[2], 0);

  std::vector<std::string> names;
  // The argument is a folder plus a wildcard, and the names come back bare, without the folder.
  EXPECT_EQ(CSharp_FileSystem_GetFileList__SWIG_1((folder.string() + "/*.txt").c_str(), &names),
            1u);
  // A directory listing has no promised order, so it is sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(CSharp_FileSystem_GetFileList__SWIG_1(nullptr, &names), 0u);
  OvTest::ExpectRaisedNull("null string");
  EXPECT_EQ(CSharp_FileSystem_GetFileList__SWIG_1("x", nullptr), 0u);
  OvTest::ExpectRaisedNull("std::vector< std::string > & type is null");

  // This removes the file on disk; the path object c stays valid and is deleted with the others at
  // the end.
  CSharp_FileSystem_Delete(c, 9);
  EXPECT_FALSE(std::filesystem::exists(folder / "c.txt"));

  // Null paths: the by-reference and by-value messages, nothing done.
  EXPECT_EQ(CSharp_FileSystem_Rename(nullptr, a, 9), 0);
  OvTest::ExpectRaisedNull("boost::filesystem::path const & type is null");
  EXPECT_EQ(CSharp_FileSystem_IsLocal__SWIG_1(nullptr), 0u);
  OvTest::ExpectRaisedNull("Attempt to dereference null boost::filesystem::path const");
  CSharp_FileSystem_Copy__SWIG_1(a, 9, nullptr);
  OvTest::ExpectRaisedNull("boost::filesystem::path const & type is null");
  // A null path gives no handle at all, unlike a missing file, which gives a handle that is not
  // valid and must still be deleted.
  EXPECT_EQ(CSharp_FileSystem_OpenFile__SWIG_8(nullptr), nullptr);
  OvTest::ExpectRaisedNull("boost::filesystem::path const & type is null");
  CSharp_FileSystem_AddArchive(nullptr);
  OvTest::ExpectRaisedNull("Attempt to dereference null QF::ZipReaderPtr");

  void* fromBytes = CSharp_FileSystem_GetPathFromBytes(
      reinterpret_cast<const uint8_t*>("dir/\xC3\xA9t\xC3\xA9.txt"));
  // C3 A9 is the UTF-8 form of é. The bytes must come back unchanged, with no conversion to
  // another encoding.
  EXPECT_STREQ(CSharp_path_string_(fromBytes), "dir/\xC3\xA9t\xC3\xA9.txt");
  CSharp_delete_path(fromBytes);
  void* absolute = CSharp_FileSystem_GetAbsolutePath(a, 9);
  // A path that is already absolute comes back as it was, but as a new object with its own delete.
  EXPECT_STREQ(CSharp_path_string_(absolute), source.c_str());
  CSharp_delete_path(absolute);

  void* fs = CSharp_new_FileSystem();
  EXPECT_NE(fs, nullptr);
  CSharp_delete_FileSystem(fs);
  for (void* p : {dir, a, b, c}) CSharp_delete_path(p);
}

// The text form with only a name reads from the resource locations (mode 0, location 0),
// like the path form; a missing name gives a handle over no file.
TEST_F(HostFileSystem, OpenFileDefaultsReadFromTheResources) {
  OvTest::WriteFile(Home() / "res" / "probe.txt", "resource");
  // The folder has to be registered before the opens below, which give only a bare name.
  QF::FileSystem::AddResourcesSearchPath((Home() / "res").string());
  void* byText = CSharp_FileSystem_OpenFile__SWIG_2("probe.txt");
  void* name = CSharp_new_path("probe.txt");
  void* byPath = CSharp_FileSystem_OpenFile__SWIG_8(name);
  for (void* h : {byText, byPath}) {
    ASSERT_EQ(CSharp_FileHandle_Valid(h), 1u);
    // The handle is the C++ object itself, so the test can cast it and call a method directly.
    EXPECT_EQ(static_cast<QF::FileHandle*>(h)->ReadToString(), "resource");
    CSharp_delete_FileHandle(h);
  }
  void* automatic = CSharp_FileSystem_OpenFileAuto__SWIG_0(name, 0);
  EXPECT_EQ(CSharp_FileHandle_Valid(automatic), 1u);
  CSharp_delete_FileHandle(automatic);
  // The result is a real handle over no file, so it is deleted like the others.
  void* none = CSharp_FileSystem_OpenFile__SWIG_2("no-such-file.txt");
  EXPECT_EQ(CSharp_FileHandle_Valid(none), 0u);
  CSharp_delete_FileHandle(none);
  CSharp_delete_path(name);
}

TEST_F(HostFileSystem, PathOperations) {
  void* p = CSharp_new_path("folder");
  EXPECT_EQ(CSharp_path_append(p, "file.txt"), p);  // the same handle, changed
  EXPECT_STREQ(CSharp_path_string_(p), "folder/file.txt");
  // Appending empty text changes nothing. std::filesystem::path would add a trailing slash here,
  // so the two cannot be swapped freely.
  CSharp_path_append(p, "");
  EXPECT_STREQ(CSharp_path_string_(p), "folder/file.txt");
  EXPECT_EQ(CSharp_path_append(p, nullptr), nullptr);
  OvTest::ExpectRaisedNull("null string");
  // After the refused null append the path is still intact, as its last element shows.
  void* leaf = CSharp_path_filename(p);
  EXPECT_STREQ(CSharp_path_string_(leaf), "file.txt");
  CSharp_delete_path(leaf);
  EXPECT_EQ(CSharp_path_is_relative(p), 1u);
  EXPECT_EQ(CSharp_path_is_absolute(p), 0u);
  EXPECT_EQ(CSharp_path_has_root_path(p), 0u);
  CSharp_delete_path(p);

  struct Case {
    const char* text;
    unsigned dotDot;
  };
  // The whole last element must be two dots: a/.. and .. match, but b.. merely ends in them and
  // does not.
  for (const Case& c : {Case{"a/..", 1}, Case{"a/b..", 0}, Case{"..", 1}}) {
    void* q = CSharp_new_path(c.text);
    EXPECT_EQ(CSharp_path_filename_is_dot_dot(q), c.dotDot) << c.text;
    CSharp_delete_path(q);
  }
  // The single dot is dropped and b is cancelled by the two dots after it, which leaves /a/c. The
  // result replaces the text in the same object.
  void* n = CSharp_new_path("/a/./b/../c");
  EXPECT_EQ(CSharp_path_normalize(n), n);
  EXPECT_STREQ(CSharp_path_string_(n), "/a/c");
  EXPECT_EQ(CSharp_path_has_root_path(n), 1u);
  CSharp_delete_path(n);
}

TEST_F(HostFileSystem, Sha256OfAbcIsTheStandardDigest) {
  EXPECT_EQ(CSharp_SHA256_DIGEST_SIZE_get(), 32);
  void* digest = CSharp_new_SHA256();
  // Looks at the raw object: its first eight bytes are expected to be zero before init has been
  // called.
  const auto* state = static_cast<const uint8_t*>(digest);
  EXPECT_TRUE(std::all_of(state, state + 8, [](uint8_t b) { return b == 0; }));
  unsigned char out[32];
  for (int round = 0; round < 2; ++round) {  // init starts over
    CSharp_SHA256_init(digest);
    // The length 3 leaves out the literal's terminator, which would change the digest.
    CSharp_SHA256_update(digest, reinterpret_cast<const unsigned char*>("abc"), 3);
    CSharp_SHA256_final(digest, out);
    static const char* kHex = "0123456789abcdef";
    std::string hex;
    // High half first: 0xba gives 11 and 10, so b and a. The 32 bytes make 64 digits.
    for (unsigned char b : out) hex += std::string{kHex[b >> 4], kHex[b & 15]};
    EXPECT_EQ(hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  }
  CSharp_delete_SHA256(digest);
}

TEST_F(HostFileSystem, ReservationsSplitIntoNewSharesAndTheBudgetIsNotTheHosts) {
  // Declared before budget and so destroyed after it, which keeps the reserver alive for as long
  // as its reservation.
  MemoryReserver reserver([] {}, [] {});
  reserver.SetLimit(1 << 20);
  MemoryReservation budget = reserver.MakeReservation(4096);
  // budget is a local C++ object lent by address, so it is never passed to the delete export. The
  // split result is a new object that the test must delete.
  void* split = CSharp_MemoryReservation_SplitOff(&budget, 1024);
  ASSERT_NE(split, nullptr);
  void* made = CSharp_MemoryReservation_MakeAReservation(&budget, 512);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, split);
  CSharp_delete_MemoryReservation(split);
  CSharp_delete_MemoryReservation(made);
  // All three requests together come to 1024 + 512 + 1024 = 2560, within the 4096 of budget, so
  // this does not depend on the deleted shares returning their bytes.
  void* again = CSharp_MemoryReservation_SplitOff(&budget, 1024);  // still usable
  EXPECT_NE(again, nullptr);
  CSharp_delete_MemoryReservation(again);

  // A borrowed pointer: the reserver goes on owning the implementation.
  void* impl = reserver.GetImpl().get();
  CSharp_IMemoryReserverImpl_SetLimit(impl, 2 << 20);
  EXPECT_EQ(CSharp_IMemoryReserverImpl_GetLimit(impl), 2u << 20);
  EXPECT_EQ(CSharp_IMemoryReserverImpl_GetUsed(impl), unsigned(reserver.GetUsed()));
  CSharp_IMemoryReserverImpl_Reset(impl, nullptr, nullptr);
  OvTest::ExpectRaisedNull("Attempt to dereference null std::function< void () >");
  {
    OvTest::LogCapture log;
    // The export only logs the refusal. Deleting the object here would leave the reserver holding
    // a dead implementation.
    CSharp_delete_IMemoryReserverImpl(impl);
    EXPECT_TRUE(log.Contains(
        "E: CSharp_delete_IMemoryReserverImpl: owned by its memory reserver"))
        << log.Text();
  }
  // The limit set through the export is 2 << 20 = 2097152; reading it through the reserver shows
  // that both use the same implementation and that it outlived the delete call.
  EXPECT_EQ(reserver.GetLimit(), 2u << 20);  // still alive
}

}  // namespace
