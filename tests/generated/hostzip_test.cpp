// The zip archive exports as the managed host calls them: the header records as plain data,
// archives written through the writer's exports checked by outside tools (unzip, Python's
// zipfile and lz4), and the reader's lookups, misses and extraction of hostile names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "generated/hostrecorder.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

extern "C" {
void* CSharp_new_path(const char* text);
void CSharp_delete_path(void* path);
const char* CSharp_path_string_(void* path);
void CSharp_delete_FileHandle(void* handle);
unsigned int CSharp_ZIP_ENUMS_LOCAL_HEADER_get();
unsigned int CSharp_ZIP_ENUMS_CENTRAL_DIRECTORY_FILE_HEADER_get();
unsigned int CSharp_ZIP_ENUMS_END_OF_CENTRAL_DIRECTORY_SIGN_get();
unsigned int CSharp_ZIP_ENUMS_END_OF_CENTRAL_DIRECTORY_64_SIGN_get();
unsigned int CSharp_ZIP_ENUMS_END_OF_CENTRAL_DIRECTORY_64_LOCATOR_SIGN_get();
void* CSharp_new_ZIP_ENUMS();
void CSharp_delete_ZIP_ENUMS(void* e);
void* CSharp_new_ZIPCDFileHeader();
void CSharp_delete_ZIPCDFileHeader(void* h);
void* CSharp_ZIPCDFileHeader_FilenameLength(void* h);
void* CSharp_ZIPCDFileHeader_Offset(void* h);
void* CSharp_new_ZIP64EndOfCD();
void CSharp_delete_ZIP64EndOfCD(void* r);
void* CSharp_ZIP64EndOfCD_OffsetOfStartCD(void* r);
void* CSharp_new_ZipFileEntry();
void CSharp_delete_ZipFileEntry(void* e);
unsigned int CSharp_ZipFileEntry_offset_get(void* e);
void CSharp_ZipFileEntry_offset_set(void* e, unsigned int offset);
const char* CSharp_ZipFileEntry_filename_get(void* e);
void CSharp_ZipFileEntry_filename_set(void* e, const char* name);
void* CSharp_ZipFileEntry_header_get(void* e);
void CSharp_ZipFileEntry_header_set(void* e, void* header);
void* CSharp_new_ZIPFileHeader();
void CSharp_delete_ZIPFileHeader(void* h);
void* CSharp_ZIPFileHeader_CRC32(void* h);
void* CSharp_new_ZipReader__SWIG_0(void* file, const char* key);
void* CSharp_new_ZipReader__SWIG_1(void* file);
void CSharp_delete_ZipReader(void* reader);
unsigned int CSharp_ZipReader_IsValid(void* reader);
unsigned int CSharp_ZipReader_FileExists(void* reader, void* path);
unsigned int CSharp_ZipReader_DirExists(void* reader, void* path);
void* CSharp_ZipReader_GetDirectory(void* reader, void* path);
void* CSharp_ZipReader_GetFilePath(void* reader);
void* CSharp_ZipReader_OpenFile__SWIG_0(void* reader, const char* name);
void* CSharp_ZipReader_OpenFile__SWIG_2(void* reader, void* path);
void CSharp_ZipReader_UnzipTo(void* reader, void* folder);
void* CSharp_ZipReader_Directory_m_files_get(void* directory);
void* CSharp_new_ZipReader_Directory();
void CSharp_delete_ZipReader_Directory(void* directory);
void* CSharp_new_ZipWriter__SWIG_0(void* file, const char* key);
void* CSharp_new_ZipWriter__SWIG_1(void* file);
void CSharp_delete_ZipWriter(void* writer);
unsigned int CSharp_ZipWriter_AddDirectory__SWIG_1(void* writer, const char* name);
unsigned int CSharp_ZipWriter_AddFile__SWIG_0(void* writer, const char* name, void* file,
                                              int method, unsigned int scramble);
unsigned int CSharp_ZipWriter_AddFile__SWIG_1(void* writer, const char* name, void* file,
                                              int method);
unsigned int CSharp_ZipWriter_AddFile__SWIG_5(void* writer, void* name, void* file, int method);
}

namespace {

using OvTest::HostRecorder;

// Text contents made up to be told apart: entry i holds `size` bytes of a repeating pattern.
std::string Contents(int i, size_t size) {
  std::string s(size, '\0');
  for (size_t k = 0; k < size; ++k) s[k] = char('a' + (k * 7 + size_t(i) * 3) % 26);
  return s;
}

QF::FileHandle MemorySource(const std::string& bytes) {
  return QF::FileHandle(new QF::MemoryFile(bytes.data(), bytes.size()), "");
}

QF::FileHandle DiskOutput(const std::filesystem::path& path) {
  return QF::FileHandle(new QF::DiskFile(path.string(), QF::IFile::FILE_WRITE), path.string());
}

class HostZip : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_recorder = std::make_unique<HostRecorder>();
  }
  std::unique_ptr<HostRecorder> m_recorder;
};

TEST_F(HostZip, SignaturesAndRecordsAreFieldsAtTheirDiskOffsets) {
  EXPECT_EQ(CSharp_ZIP_ENUMS_LOCAL_HEADER_get(), 0x04034b50u);
  EXPECT_EQ(CSharp_ZIP_ENUMS_CENTRAL_DIRECTORY_FILE_HEADER_get(), 0x02014b50u);
  EXPECT_EQ(CSharp_ZIP_ENUMS_END_OF_CENTRAL_DIRECTORY_SIGN_get(), 0x06054b50u);
  EXPECT_EQ(CSharp_ZIP_ENUMS_END_OF_CENTRAL_DIRECTORY_64_SIGN_get(), 0x06064b50u);
  EXPECT_EQ(CSharp_ZIP_ENUMS_END_OF_CENTRAL_DIRECTORY_64_LOCATOR_SIGN_get(), 0x07064b50u);
  void* enums = CSharp_new_ZIP_ENUMS();
  EXPECT_NE(enums, nullptr);
  CSharp_delete_ZIP_ENUMS(enums);

  // A new central record is all zeros; FilenameLength is the 16 bits at offset 28 and the
  // header offset the last 32 bits, so writing one changes nothing else.
  void* record = CSharp_new_ZIPCDFileHeader();
  const auto* bytes = static_cast<const uint8_t*>(record);
  EXPECT_EQ(std::count(bytes, bytes + 46, 0), 46);
  auto* nameLength = static_cast<uint16_t*>(CSharp_ZIPCDFileHeader_FilenameLength(record));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(nameLength) - bytes, 28);
  *nameLength = 46;
  EXPECT_EQ(*static_cast<uint16_t*>(CSharp_ZIPCDFileHeader_FilenameLength(record)), 46);
  EXPECT_EQ(std::count(bytes, bytes + 46, 0), 45);
  EXPECT_EQ(static_cast<const uint8_t*>(CSharp_ZIPCDFileHeader_Offset(record)) - bytes, 42);
  CSharp_delete_ZIPCDFileHeader(record);

  void* end64 = CSharp_new_ZIP64EndOfCD();
  EXPECT_EQ(static_cast<const uint8_t*>(CSharp_ZIP64EndOfCD_OffsetOfStartCD(end64)) -
                static_cast<const uint8_t*>(end64),
            48);
  CSharp_delete_ZIP64EndOfCD(end64);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostZip, EntryOffsetCrossesAsItsLow32BitsAndTheHeaderIsCopied) {
  void* entry = CSharp_new_ZipFileEntry();
  auto* native = static_cast<QF::ZipFileEntry*>(entry);
  EXPECT_EQ(CSharp_ZipFileEntry_offset_get(entry), 0u);
  EXPECT_STREQ(CSharp_ZipFileEntry_filename_get(entry), "");

  CSharp_ZipFileEntry_offset_set(entry, 0xFFFFFFFFu);
  EXPECT_EQ(native->offset, 0xFFFFFFFFull);
  EXPECT_EQ(CSharp_ZipFileEntry_offset_get(entry), 0xFFFFFFFFu);
  // The host sets 32 bits: the high half is cleared.
  native->offset = (1ull << 32) + 77;
  CSharp_ZipFileEntry_offset_set(entry, 5);
  EXPECT_EQ(native->offset, 5u);
  {
    OvTest::LogCapture log;
    native->offset = (1ull << 32) + 5;
    EXPECT_EQ(CSharp_ZipFileEntry_offset_get(entry), 5u);
    EXPECT_TRUE(log.Contains("does not fit 32 bits")) << log.Text();
  }

  void* header = CSharp_new_ZIPFileHeader();
  *static_cast<uint32_t*>(CSharp_ZIPFileHeader_CRC32(header)) = 0xCAFEF00Du;
  CSharp_ZipFileEntry_header_set(entry, header);
  CSharp_delete_ZIPFileHeader(header);
  EXPECT_EQ(native->header.CRC32, 0xCAFEF00Du);
  EXPECT_EQ(CSharp_ZipFileEntry_header_get(entry), &native->header);

  CSharp_ZipFileEntry_filename_set(entry, nullptr);
  OvTest::ExpectRaisedNull("null string");
  CSharp_ZipFileEntry_filename_set(entry, "a/b.txt");
  EXPECT_EQ(native->filename, "a/b.txt");
  CSharp_delete_ZipFileEntry(entry);
}

// Methods 0 and 8 through the writer's exports (text and path names): unzip and Python's
// zipfile find every entry whole, with its CRC and the ZIP64 extra field.
TEST_F(HostZip, WrittenArchivePassesUnzipAndPythonZipfile) {
  const std::filesystem::path archive = Home() / "written.zip";
  QF::FileHandle output = DiskOutput(archive);
  void* writer = CSharp_new_ZipWriter__SWIG_1(&output);
  ASSERT_NE(writer, nullptr);
  output.Close();  // the writer keeps its own share
  QF::FileHandle stored = MemorySource(Contents(0, 5000));
  QF::FileHandle deflated = MemorySource(Contents(1, 70000));
  EXPECT_EQ(CSharp_ZipWriter_AddDirectory__SWIG_1(writer, "docs/"), 1u);
  EXPECT_EQ(CSharp_ZipWriter_AddFile__SWIG_0(writer, "docs/stored.txt", &stored, 0, 0), 1u);
  void* name = CSharp_new_path("docs/deflated.txt");
  EXPECT_EQ(CSharp_ZipWriter_AddFile__SWIG_5(writer, name, &deflated, 8), 1u);
  CSharp_delete_path(name);
  CSharp_delete_ZipWriter(writer);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  std::string out;
  EXPECT_EQ(OvTest::RunCommand("unzip -t " + OvTest::ShellQuote(archive.string()) + " 2>&1", &out),
            0)
      << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;

  const std::string script = R"(
import sys, zipfile, zlib
def contents(i, size):
    return bytes(ord('a') + (k * 7 + i * 3) % 26 for k in range(size))
with zipfile.ZipFile(sys.argv[1] + '/written.zip') as z:
    assert z.testzip() is None
    infos = {i.filename: i for i in z.infolist()}
    assert sorted(infos) == ['docs/', 'docs/deflated.txt', 'docs/stored.txt'], sorted(infos)
    for name, i, size, method in (('docs/stored.txt', 0, 5000, 0),
                                  ('docs/deflated.txt', 1, 70000, 8)):
        info = infos[name]
        data = z.read(name)
        assert info.compress_type == method, (name, info.compress_type)
        assert data == contents(i, size), name
        assert info.CRC == zlib.crc32(data), name
        assert info.extra[:2] == b'\x01\x00', (name, info.extra)
    assert infos['docs/deflated.txt'].compress_size < 70000
print('ok')
)";
  EXPECT_EQ(OvTest::RunPythonIn(Home().string(), script, &out), 0) << out;
}

// An LZ4 entry (method 30) is one LZ4 block that python3-lz4 decodes to the source bytes.
TEST_F(HostZip, Lz4EntryDecodesWithPythonLz4) {
  const std::filesystem::path archive = Home() / "lz4.zip";
  QF::FileHandle output = DiskOutput(archive);
  void* writer = CSharp_new_ZipWriter__SWIG_0(&output, "");
  QF::FileHandle source = MemorySource(Contents(2, 100000));
  EXPECT_EQ(CSharp_ZipWriter_AddFile__SWIG_1(writer, "block.bin", &source, 30), 1u);
  CSharp_delete_ZipWriter(writer);

  const std::string script = R"(
import sys, struct, zipfile, zlib, lz4.block
def contents(i, size):
    return bytes(ord('a') + (k * 7 + i * 3) % 26 for k in range(size))
path = sys.argv[1] + '/lz4.zip'
with zipfile.ZipFile(path) as z:
    info = z.getinfo('block.bin')
assert info.compress_type == 30, info.compress_type
raw = open(path, 'rb').read()
o = info.header_offset
assert raw[o:o + 4] == b'PK\x03\x04'
name_len, extra_len = struct.unpack('<HH', raw[o + 26:o + 30])
start = o + 30 + name_len + extra_len
data = lz4.block.decompress(raw[start:start + info.compress_size],
                            uncompressed_size=info.file_size)
assert data == contents(2, 100000)
assert zlib.crc32(data) == info.CRC
assert info.compress_size < info.file_size
print('ok')
)";
  std::string out;
  EXPECT_EQ(OvTest::RunPythonIn(Home().string(), script, &out), 0) << out;
}

TEST_F(HostZip, ReaderFindsEntriesAndGivesInvalidHandlesForMisses) {
  const std::filesystem::path archive = Home() / "read.zip";
  {
    QF::FileHandle output = DiskOutput(archive);
    void* writer = CSharp_new_ZipWriter__SWIG_1(&output);
    QF::FileHandle a = MemorySource("first entry");
    QF::FileHandle b = MemorySource(Contents(3, 4000));
    CSharp_ZipWriter_AddFile__SWIG_1(writer, "top.txt", &a, 8);
    CSharp_ZipWriter_AddDirectory__SWIG_1(writer, "sub/");  // the reader needs folder entries
    CSharp_ZipWriter_AddFile__SWIG_1(writer, "sub/inner.bin", &b, 30);
    CSharp_delete_ZipWriter(writer);
  }
  QF::FileHandle file(new QF::DiskFile(archive.string(), QF::IFile::FILE_READ), archive.string());
  void* reader = CSharp_new_ZipReader__SWIG_1(&file);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(CSharp_ZipReader_IsValid(reader), 1u);

  void* filePath = CSharp_ZipReader_GetFilePath(reader);
  EXPECT_STREQ(CSharp_path_string_(filePath), archive.string().c_str());
  CSharp_delete_path(filePath);

  struct Lookup {
    const char* name;
    unsigned file, dir;
  };
  for (const Lookup& c : {Lookup{"top.txt", 1, 0}, Lookup{"sub/inner.bin", 1, 0},
                          Lookup{"sub", 0, 1}, Lookup{"missing.txt", 0, 0},
                          Lookup{"sub/missing", 0, 0}}) {
    SCOPED_TRACE(c.name);
    void* p = CSharp_new_path(c.name);
    EXPECT_EQ(CSharp_ZipReader_FileExists(reader, p), c.file);
    EXPECT_EQ(CSharp_ZipReader_DirExists(reader, p), c.dir);
    EXPECT_EQ(CSharp_ZipReader_GetDirectory(reader, p) != nullptr, c.dir == 1);
    // Text and path forms answer alike: a handle over the contents, or one over no file.
    for (void* h : {CSharp_ZipReader_OpenFile__SWIG_0(reader, c.name),
                    CSharp_ZipReader_OpenFile__SWIG_2(reader, p)}) {
      ASSERT_NE(h, nullptr);
      auto* handle = static_cast<QF::FileHandle*>(h);
      EXPECT_EQ(handle->Valid(), c.file == 1);
      if (c.file) {
        EXPECT_EQ(handle->ReadToString(),
                  std::string(c.name) == "top.txt" ? "first entry" : Contents(3, 4000));
      }
      CSharp_delete_FileHandle(h);
    }
    CSharp_delete_path(p);
  }
  void* sub = CSharp_new_path("sub");
  void* subDirectory = CSharp_ZipReader_GetDirectory(reader, sub);
  ASSERT_NE(subDirectory, nullptr);
  const auto* files = static_cast<const std::map<std::string, int>*>(
      CSharp_ZipReader_Directory_m_files_get(subDirectory));
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->begin()->first, "inner.bin");
  CSharp_delete_path(sub);

  // An opened entry outlives its reader.
  void* kept = CSharp_ZipReader_OpenFile__SWIG_0(reader, "top.txt");
  CSharp_delete_ZipReader(reader);
  EXPECT_EQ(static_cast<QF::FileHandle*>(kept)->ReadToString(), "first entry");
  CSharp_delete_FileHandle(kept);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  void* directory = CSharp_new_ZipReader_Directory();
  EXPECT_EQ(static_cast<QF::ZipReader::Directory*>(directory)->m_files.size(), 0u);
  CSharp_delete_ZipReader_Directory(directory);
}

TEST_F(HostZip, NullArgumentsRaiseAndDoNothing) {
  EXPECT_EQ(CSharp_new_ZipReader__SWIG_1(nullptr), nullptr);
  OvTest::ExpectRaisedNull("QF::FileHandle const & type is null");
  EXPECT_EQ(CSharp_new_ZipWriter__SWIG_0(nullptr, ""), nullptr);
  OvTest::ExpectRaisedNull("QF::FileHandle const & type is null");

  QF::FileHandle empty;
  void* reader = CSharp_new_ZipReader__SWIG_0(&empty, "key");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(CSharp_ZipReader_IsValid(reader), 0u);
  EXPECT_EQ(CSharp_ZipReader_FileExists(reader, nullptr), 0u);
  OvTest::ExpectRaisedNull("boost::filesystem::path const & type is null");
  EXPECT_EQ(CSharp_ZipReader_OpenFile__SWIG_2(reader, nullptr), nullptr);
  OvTest::ExpectRaisedNull("boost::filesystem::path const & type is null");
  CSharp_ZipReader_UnzipTo(reader, nullptr);
  OvTest::ExpectRaisedNull("boost::filesystem::path const & type is null");
  CSharp_delete_ZipReader(reader);

  const std::filesystem::path archive = Home() / "nulls.zip";
  QF::FileHandle output = DiskOutput(archive);
  void* writer = CSharp_new_ZipWriter__SWIG_1(&output);
  EXPECT_EQ(CSharp_ZipWriter_AddFile__SWIG_1(writer, "x", nullptr, 0), 0u);
  OvTest::ExpectRaisedNull("Attempt to dereference null QF::FileHandle");
  EXPECT_EQ(CSharp_ZipWriter_AddFile__SWIG_5(writer, nullptr, nullptr, 0), 0u);
  OvTest::ExpectRaisedNull("boost::filesystem::path const & type is null");
  CSharp_delete_ZipWriter(writer);

  // The refused adds wrote no entry.
  QF::FileHandle file(new QF::DiskFile(archive.string(), QF::IFile::FILE_READ), archive.string());
  QF::ZipReader check(file);
  EXPECT_EQ(check.GetEntryCount(), 0);
}

// Entries named to climb out of the target ("../x", an absolute path) are skipped; the rest
// is extracted with its folders.
TEST_F(HostZip, UnzipToWritesNothingOutsideTheTarget) {
  const std::filesystem::path target = Home() / "out" / "target";
  const std::filesystem::path absolute = Home() / "abs_escape.txt";
  const std::string script = R"(
import sys, zipfile
folder = sys.argv[1]
with zipfile.ZipFile(folder + '/hostile.zip', 'w') as z:
    z.writestr('ok/', b'')
    z.writestr('ok/in.txt', b'inside')
    z.writestr('../x', b'climbed')
    z.writestr('../../y', b'climbed')
    z.writestr(')" + absolute.string() + R"(', b'absolute')
    z.writestr('top.txt', b'top')
print('ok')
)";
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(Home().string(), script, &out), 0) << out;
  const std::filesystem::path archive = Home() / "hostile.zip";
  QF::FileHandle file(new QF::DiskFile(archive.string(), QF::IFile::FILE_READ), archive.string());
  void* reader = CSharp_new_ZipReader__SWIG_1(&file);
  void* folder = CSharp_new_path(target.string().c_str());
  {
    OvTest::LogCapture log;
    CSharp_ZipReader_UnzipTo(reader, folder);
  }
  CSharp_delete_path(folder);
  CSharp_delete_ZipReader(reader);

  EXPECT_EQ(OvTest::ReadFile(target / "ok" / "in.txt"), "inside");
  EXPECT_EQ(OvTest::ReadFile(target / "top.txt"), "top");
  EXPECT_FALSE(std::filesystem::exists(Home() / "out" / "x"));
  EXPECT_FALSE(std::filesystem::exists(Home() / "y"));
  EXPECT_FALSE(std::filesystem::exists(absolute));
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Home() / "out"))
    files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

}  // namespace
