#include "qfframework/qffilesystem/qffilehandle.h"

#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>

#include <lz4hc.h>
#include <cerrno>

#include <cstring>
#include <memory>

#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace QF {

namespace {

// The C mode text of each open mode. Binary throughout: no text translation.
const char* ModeText(IFile::MODE mode) {
  static const char* const kModes[] = {"rb", "wb", "ab", "a+b", "r+b", "w+b", "a+b"};
  const int index = static_cast<int>(mode);
  return (index >= 0 && index <= 6) ? kModes[index] : nullptr;
}

FILE* OpenStream(const boost::filesystem::path& path, IFile::MODE mode) {
  const char* text = ModeText(mode);
  if (!text) return nullptr;
  FILE* file = std::fopen(path.c_str(), text);
  // glibc opens folders for reading; a folder is not a file, and callers (the file system's
  // folder names) rely on it being reported as not valid.
  struct stat info;
  if (file && (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode))) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// DiskFile

DiskFile::DiskFile(const boost::filesystem::path& path, MODE mode)
    : m_file(OpenStream(path, mode)) {}

DiskFile::~DiskFile() {
  if (m_file) std::fclose(m_file);
}

bool DiskFile::Open(const boost::filesystem::path& path, MODE mode) {
  if (m_file) {
    std::fclose(m_file);
    m_file = nullptr;
  }
  m_file = OpenStream(path, mode);
  return m_file != nullptr;
}

void DiskFile::Seek(uint64_t position) const {
  if (m_file) fseeko(m_file, static_cast<off_t>(position), SEEK_SET);
}

uint64_t DiskFile::Tell() const {
  if (!m_file) return 0;
  const off_t position = ftello(m_file);
  return position < 0 ? 0 : static_cast<uint64_t>(position);
}

uint64_t DiskFile::GetSize() const {
  if (!m_file) return 0;
  const off_t here = ftello(m_file);
  fseeko(m_file, 0, SEEK_END);
  const off_t end = ftello(m_file);
  fseeko(m_file, here < 0 ? 0 : here, SEEK_SET);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

bool DiskFile::Read(void* destination, uint64_t size, uint64_t* count) const {
  const size_t read = m_file ? std::fread(destination, 1, size, m_file) : 0;
  if (count) *count = read;
  return read == size;
}

bool DiskFile::ReadAt(void* destination, uint64_t size, uint64_t offset, uint64_t* count) const {
  uint64_t done = 0;
  if (m_file) {
    const int fd = fileno(m_file);
    while (done < size) {
      const ssize_t n = pread(fd, static_cast<uint8_t*>(destination) + done, size_t(size - done),
                              off_t(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += uint64_t(n);
    }
  }
  if (count) *count = done;
  return done == size;
}

bool DiskFile::Write(const wchar_t* data, uint64_t size) {
  return Write(static_cast<const void*>(data), size);
}

bool DiskFile::Write(const void* data, uint64_t size) {
  if (!m_file) return false;
  return std::fwrite(data, 1, size, m_file) == size;
}

void DiskFile::Flush() {
  if (m_file) std::fflush(m_file);
}

bool DiskFile::Sync() {
  if (!m_file || std::fflush(m_file) != 0) return false;
  int result = 0;
  do {
    result = fsync(fileno(m_file));
  } while (result != 0 && errno == EINTR);
  // A file system that cannot sync (a pipe, some special files) has nothing more to lose.
  return result == 0 || errno == EINVAL || errno == EROFS;
}

// ---------------------------------------------------------------------------------------
// FileHandle

FileHandle::FileHandle(IFile* file, const boost::filesystem::path& path)
    : m_file(file), m_path(path) {}

FileHandle FileHandle::FileHandle_FromFile(IFile* file, const boost::filesystem::path& path) {
  return FileHandle(file, path);
}

void FileHandle::Close() {
  m_file.reset();
}

bool FileHandle::Open(const boost::filesystem::path& path, IFile::MODE mode) {
  // A handle without a file object (new, or closed) has nothing to open with.
  return m_file && m_file->Open(path, mode);
}
bool FileHandle::ReadAt(void* destination, uint64_t size, uint64_t offset, uint64_t* count) const {
  return m_file->ReadAt(destination, size, offset, count);
}
bool FileHandle::Write(const wchar_t* data, uint64_t size) {
  return m_file->Write(data, size);
}
bool FileHandle::Write(const void* data, uint64_t size) {
  return m_file->Write(data, size);
}
void FileHandle::Flush() {
  m_file->Flush();
}
bool FileHandle::Sync() {
  return m_file && m_file->Sync();
}

// Every supported platform is little-endian, so a value's own bytes are its stored form.
static_assert(sizeof(float) == 4 && sizeof(double) == 8 && sizeof(bool) == 1);

bool FileHandle::ReadBool(bool& value) const {
  // Any stored byte but 0 reads as true: a byte from a file is never put into a bool as it
  // is, since only 0 and 1 are bool values.
  uint8_t byte = 0;
  if (!Read(&byte, 1)) return false;
  value = byte != 0;
  return true;
}
bool FileHandle::ReadByte(int8_t& value) const {
  return Read(&value, sizeof value);
}
bool FileHandle::ReadInt16(int16_t& value) const {
  return Read(&value, sizeof value);
}
bool FileHandle::ReadUInt16(uint16_t& value) const {
  return Read(&value, sizeof value);
}
bool FileHandle::ReadInt(int32_t& value) const {
  return Read(&value, sizeof value);
}
bool FileHandle::ReadUInt(uint32_t& value) const {
  return Read(&value, sizeof value);
}
bool FileHandle::ReadInt64(int64_t& value) const {
  return Read(&value, sizeof value);
}
bool FileHandle::ReadUInt64(uint64_t& value) const {
  return Read(&value, sizeof value);
}
bool FileHandle::ReadFloat(float& value) const {
  return Read(&value, sizeof value);
}
bool FileHandle::ReadDouble(double& value) const {
  return Read(&value, sizeof value);
}

bool FileHandle::WriteBool(bool value) {
  const uint8_t byte = value ? 1 : 0;
  return Write(&byte, 1);
}
bool FileHandle::WriteByte(int8_t value) {
  return Write(&value, sizeof value);
}
bool FileHandle::WriteInt16(int16_t value) {
  return Write(&value, sizeof value);
}
bool FileHandle::WriteUInt16(uint16_t value) {
  return Write(&value, sizeof value);
}
bool FileHandle::WriteInt(int32_t value) {
  return Write(&value, sizeof value);
}
bool FileHandle::WriteUInt(uint32_t value) {
  return Write(&value, sizeof value);
}
bool FileHandle::WriteInt64(int64_t value) {
  return Write(&value, sizeof value);
}
bool FileHandle::WriteUInt64(uint64_t value) {
  return Write(&value, sizeof value);
}
bool FileHandle::WriteFloat(float value) {
  return Write(&value, sizeof value);
}
bool FileHandle::WriteDouble(double value) {
  return Write(&value, sizeof value);
}

namespace {

uint64_t BytesLeft(const FileHandle& handle) {
  const uint64_t size = handle.GetSize();
  const uint64_t position = handle.Tell();
  return position < size ? size - position : 0;
}

}  // namespace

bool FileHandle::ReadString(std::string& value) const {
  int32_t length = 0;
  if (!ReadInt(length)) return false;
  // The length comes from the file: check it against what is there before allocating.
  if (length < 0 || static_cast<uint64_t>(length) > BytesLeft(*this)) {
    PrintFunc(1, "ReadString: stored length %d does not fit the file", length);
    return false;
  }
  value.resize(static_cast<size_t>(length));
  return Read(value.data(), value.size());
}

bool FileHandle::WriteString(const std::string& value) {
  return Write(value.data(), value.size());
}

bool FileHandle::WriteCompressed(const void* data, uint64_t size) {
  OVASSERT(size < LZ4_MAX_INPUT_SIZE, "Block of %llu bytes is too large to compress",
           static_cast<unsigned long long>(size));
  // LZ4 cannot take the block; writing a header for it would leave an unreadable record.
  if (size >= LZ4_MAX_INPUT_SIZE) return false;

  const int inputSize = static_cast<int>(size);
  const int capacity = LZ4_compressBound(inputSize) + 4;
  // Uninitialised: the compressor writes what is used.
  std::unique_ptr<char[]> scratch(new char[static_cast<size_t>(capacity)]);
  const int compressed = inputSize == 0 ? 0
                                        : LZ4_compress_HC(static_cast<const char*>(data),
                                                          scratch.get(), inputSize, capacity, 9);
  if (compressed > 0 && compressed < inputSize) {
    const bool header = WriteInt(compressed);
    const bool payload = Write(scratch.get(), static_cast<uint64_t>(compressed));
    return header && payload;
  }
  // Not smaller (incompressible or empty): stored raw behind the header -1.
  const bool header = WriteInt(-1);
  const bool payload = size == 0 ? true : Write(data, size);
  return header && payload;
}

bool FileHandle::ReadCompressed(void* data, uint64_t size, uint64_t* count) const {
  OVASSERT(size < LZ4_MAX_INPUT_SIZE, "Block of %llu bytes is too large to decompress",
           static_cast<unsigned long long>(size));
  if (size >= LZ4_MAX_INPUT_SIZE) return false;

  int32_t stored = 0;
  if (!ReadInt(stored)) return false;
  if (stored <= 0) return Read(data, size, count);  // any non-positive header means raw

  // The header comes from the file: a block of `size` bytes never compresses to more than
  // the bound, and the payload cannot be longer than what remains.
  const uint64_t storedSize = static_cast<uint64_t>(stored);
  const uint64_t bound = static_cast<uint64_t>(LZ4_compressBound(static_cast<int>(size)));
  if (storedSize > bound || storedSize > BytesLeft(*this)) {
    PrintFunc(1, "ReadCompressed: stored length %d does not fit a block of %llu bytes", stored,
              static_cast<unsigned long long>(size));
    return false;
  }

  // A memory file is decoded in place; other files are read into a buffer first.
  const char* source = nullptr;
  std::unique_ptr<char[]> compressed;
  if (const uint8_t* base = GetPointerConst()) {
    const uint64_t position = Tell();
    source = reinterpret_cast<const char*>(base + position);
    Seek(position + storedSize);
    if (count) *count = storedSize;
  } else {
    compressed.reset(new char[storedSize]);
    uint64_t read = 0;
    const bool ok = Read(compressed.get(), storedSize, &read);
    if (count) *count = read;
    if (!ok) return false;
    source = compressed.get();
  }
  // The safe decoder never reads past the N stored bytes nor writes past `size`; its result
  // (the bytes the compressed payload gave) must be exactly the caller's size.
  const int uncompressedSize = static_cast<int>(size);
  const int compressedSize =
      LZ4_decompress_safe(source, static_cast<char*>(data), stored, uncompressedSize);
  OVASSERT(uncompressedSize == compressedSize, "Compressed block decoded to %d bytes instead of %d",
           compressedSize, uncompressedSize);
  return uncompressedSize == compressedSize;
}

bool FileHandle::CompressedBlockFits(uint64_t size) const {
  if (size >= LZ4_MAX_INPUT_SIZE || !Valid()) return false;
  const uint64_t position = Tell();
  int32_t stored = 0;
  const bool header = ReadInt(stored);
  const uint64_t left = BytesLeft(*this);
  Seek(position);
  if (!header) return false;
  if (stored <= 0) return size <= left;
  const uint64_t storedSize = static_cast<uint64_t>(stored);
  return storedSize <= left && size <= storedSize * kLz4MaxExpansion;
}

std::string FileHandle::ReadToString() const {
  std::string out;
  ReadToString(out);
  return out;
}

bool FileHandle::ReadToString(std::string& out) const {
  out.clear();
  if (!Valid()) return false;
  const uint64_t position = Tell();
  const uint64_t size = GetSize();
  Seek(0);
  out.resize(static_cast<size_t>(size));
  uint64_t read = 0;
  const bool ok = Read(out.data(), size, &read);
  out.resize(static_cast<size_t>(read));
  Seek(position);
  return ok;
}

}  // namespace QF
