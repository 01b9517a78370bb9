// Files and file handles.
//
// `QF::IFile` is the one abstract file object every byte of the framework passes through: a
// file on disk (`QF::DiskFile`), a block of memory (qfmemoryfile.h) or an unpacked archive
// entry. `QF::FileHandle` is the value type that carries one: copies share the file object
// and therefore its position, and the object is destroyed with the last handle that shares
// it. The handle adds typed little-endian reads and writes, length-prefixed strings and
// LZ4-compressed blocks.
//
// Stored layouts (little-endian):
//   length-prefixed string: int32 L, then L bytes (no terminator, no encoding conversion);
//   compressed block:       int32 N, then N bytes of one LZ4 block when N > 0, or the
//                           caller's `size` raw bytes when N <= 0 (written as -1).
//
// Thread safety: neither file objects nor handles lock. Copies of one handle share one
// position, so threads using copies of the same handle must be serialised by the caller.
// Releasing the shared file object is thread-safe.
// No operation throws on an I/O failure: reads and writes report false.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace QF {

// The most bytes one stored byte of an LZ4 block can decode to.
constexpr uint64_t kLz4MaxExpansion = 255;

class MemoryFileBase;

class IFile {
 public:
  // Open modes. A disk file opens with the C mode text shown; a value above
  // FILE_APPEND_UPDATE fails to open.
  enum MODE {
    FILE_READ = 0,           // "rb"
    FILE_WRITE = 1,          // "wb"
    FILE_APPEND = 2,         // "ab"
    FILE_APPEND_PLUS = 3,    // "a+b"
    FILE_READ_UPDATE = 4,    // "r+b"
    FILE_WRITE_UPDATE = 5,   // "w+b"
    FILE_APPEND_UPDATE = 6,  // "a+b": reading and appending, like FILE_APPEND_PLUS
  };

  IFile() = default;
  IFile(const IFile&) = delete;
  IFile& operator=(const IFile&) = delete;
  virtual ~IFile() = default;

  // The whole content as one contiguous buffer, or null when the object has none.
  virtual const uint8_t* GetPointerConst() const = 0;
  // The same, writable; null when the object has no writable buffer.
  virtual uint8_t* GetPointer() = 0;
  // (Re)opens the object on a named file; true on success.
  virtual bool Open(const boost::filesystem::path& path, MODE mode) = 0;
  // True while the object holds an open file or a buffer.
  virtual bool Valid() const = 0;
  // Absolute position from the start. The position is mutable state of a const object.
  virtual void Seek(uint64_t position) const = 0;
  virtual uint64_t Tell() const = 0;
  virtual uint64_t GetSize() const = 0;
  // Reads `size` bytes at the position and advances it. True only when all were read;
  // `count`, when given, receives the number actually read.
  virtual bool Read(void* destination, uint64_t size, uint64_t* count = nullptr) const = 0;
  // Reads up to `size` bytes at the absolute `offset` without using or moving the position.
  // True only when all were read; `count` receives the number actually read. Several threads
  // may read a disk file this way at once, beside one thread that writes and flushes (bytes
  // still in the stream's write buffer are not seen).
  virtual bool ReadAt(void* destination, uint64_t size, uint64_t offset,
                      uint64_t* count = nullptr) const = 0;
  // Writes `size` bytes (not wide characters) from a wide buffer.
  virtual bool Write(const wchar_t* data, uint64_t size) = 0;
  virtual bool Write(const void* data, uint64_t size) = 0;
  virtual void Flush() {}
  // Flushes and makes what was written durable (fsync for a file on disk): false when the
  // stream or the disk refused it (a full disk), so that a writer learns its last bytes were
  // lost. Files in memory have nothing to make durable: true.
  virtual bool Sync() {
    Flush();
    return true;
  }
  // The object as a memory file (qfmemoryfile.h), or null. Readers of many small values
  // (packets, state items) use it to reach the bytes and position without a call per value;
  // it is a field, not a virtual call, for the same reason.
  const MemoryFileBase* AsMemoryFile() const { return m_asMemory; }

 protected:
  // Set by a memory file to itself.
  MemoryFileBase* m_asMemory = nullptr;
};

// A file on disk over a C stream. Paths hold UTF-8.
class DiskFile : public IFile {
 public:
  // Opens at once; a failed open leaves the object invalid.
  DiskFile(const boost::filesystem::path& path, MODE mode);
  ~DiskFile() override;

  const uint8_t* GetPointerConst() const override { return nullptr; }
  uint8_t* GetPointer() override { return nullptr; }
  // Opens a new stream. An already open stream is closed first, so none leaks.
  bool Open(const boost::filesystem::path& path, MODE mode) override;
  bool Valid() const override { return m_file != nullptr; }
  void Seek(uint64_t position) const override;
  uint64_t Tell() const override;
  // Leaves the position where it was.
  uint64_t GetSize() const override;
  bool Read(void* destination, uint64_t size, uint64_t* count = nullptr) const override;
  // pread(2) on the stream's descriptor.
  bool ReadAt(void* destination, uint64_t size, uint64_t offset,
              uint64_t* count = nullptr) const override;
  bool Write(const wchar_t* data, uint64_t size) override;
  bool Write(const void* data, uint64_t size) override;
  void Flush() override;
  bool Sync() override;

 private:
  FILE* m_file = nullptr;
};

class FileHandle {
 public:
  // An empty handle: no file object, empty path.
  FileHandle() = default;
  // Takes ownership of `file` (which may be null).
  FileHandle(IFile* file, const boost::filesystem::path& path);
  FileHandle(const FileHandle&) = default;
  FileHandle& operator=(const FileHandle&) = default;
  FileHandle(FileHandle&&) = default;
  FileHandle& operator=(FileHandle&&) = default;
  ~FileHandle() = default;

  // A handle that owns `file` and keeps `path` (empty for memory files).
  static FileHandle FileHandle_FromFile(IFile* file, const boost::filesystem::path& path);

  // Lets go of this handle's share of the file object; the path stays.
  void Close();

  // False for an empty handle, otherwise the file object's Valid.
  bool Valid() const { return m_file && m_file->Valid(); }
  const boost::filesystem::path& GetPath() const { return m_path; }

  // Forwarding operations. REQUIRES: the handle holds a file object.
  bool Open(const boost::filesystem::path& path, IFile::MODE mode);  // the stored path stays
  // The frequent ones are inline: readers of packets call them once per value.
  void Seek(uint64_t position) const { m_file->Seek(position); }
  uint64_t Tell() const { return m_file->Tell(); }
  uint64_t GetSize() const { return m_file->GetSize(); }
  bool Read(void* destination, uint64_t size, uint64_t* count = nullptr) const {
    return m_file->Read(destination, size, count);
  }
  bool ReadAt(void* destination, uint64_t size, uint64_t offset, uint64_t* count = nullptr) const;
  bool Write(const wchar_t* data, uint64_t size);
  bool Write(const void* data, uint64_t size);
  void Flush();
  // The file's Sync: false when its last bytes did not reach the disk. False for an empty
  // handle.
  bool Sync();
  uint8_t* GetPointer() { return m_file->GetPointer(); }
  const uint8_t* GetPointerConst() const { return m_file->GetPointerConst(); }
  // The file object as a memory file, or null (also for an empty handle).
  const MemoryFileBase* GetMemoryFile() const { return m_file ? m_file->AsMemoryFile() : nullptr; }
  // The same, for writing: the handle's file object is not const, only the query is.
  MemoryFileBase* GetMemoryFile() {
    return m_file ? const_cast<MemoryFileBase*>(m_file->AsMemoryFile()) : nullptr;
  }

  // Typed reads and writes: the value's own bytes, little-endian, true only when all bytes
  // moved. A failed read leaves the destination as far as it was read. ReadBool takes any
  // stored byte but 0 as true.
  bool ReadBool(bool& value) const;
  bool ReadByte(int8_t& value) const;
  bool ReadInt16(int16_t& value) const;
  bool ReadUInt16(uint16_t& value) const;
  bool ReadInt(int32_t& value) const;
  bool ReadUInt(uint32_t& value) const;
  bool ReadInt64(int64_t& value) const;
  bool ReadUInt64(uint64_t& value) const;
  bool ReadFloat(float& value) const;
  bool ReadDouble(double& value) const;
  bool WriteBool(bool value);  // 1 for true, 0 for false
  bool WriteByte(int8_t value);
  bool WriteInt16(int16_t value);
  bool WriteUInt16(uint16_t value);
  bool WriteInt(int32_t value);
  bool WriteUInt(uint32_t value);
  bool WriteInt64(int64_t value);
  bool WriteUInt64(uint64_t value);
  bool WriteFloat(float value);
  bool WriteDouble(double value);

  // Reads a length-prefixed string. A negative length, or one beyond the bytes left, fails
  // without allocating and leaves `value` unchanged.
  bool ReadString(std::string& value) const;
  // Writes the characters only: no length prefix, no terminator (text output). A
  // length-prefixed string is WriteInt(length) followed by WriteString.
  bool WriteString(const std::string& value);

  // Writes `size` bytes as one compressed block (LZ4 HC level 9, raw when that is not
  // smaller). True when header and payload were both written.
  // REQUIRES: size < LZ4_MAX_INPUT_SIZE.
  bool WriteCompressed(const void* data, uint64_t size);
  // Reads one compressed block that decodes to exactly `size` bytes into `data`. `count`,
  // when given, receives the payload bytes taken after the header. A header larger than the
  // block could be or than the bytes left is refused without allocating; a block that does
  // not decode to exactly `size` bytes is reported and fails.
  // REQUIRES: size < LZ4_MAX_INPUT_SIZE.
  bool ReadCompressed(void* data, uint64_t size, uint64_t* count = nullptr) const;
  // True when a compressed block of `size` bytes can start at the current position: `size`
  // is below LZ4_MAX_INPUT_SIZE, the block's header and stored bytes lie inside the file, and
  // a compressed payload is long enough to decode to `size` bytes. The position stays; use it
  // before allocating for a size that came from the file.
  bool CompressedBlockFits(uint64_t size) const;

  // The whole content read from the start; the position is restored. An empty or invalid
  // handle gives "" (and false).
  std::string ReadToString() const;
  bool ReadToString(std::string& out) const;

 private:
  std::shared_ptr<IFile> m_file;
  boost::filesystem::path m_path;
};

}  // namespace QF
