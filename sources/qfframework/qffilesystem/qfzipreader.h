// The engine's archives and their reader.
//
// The layout is PKZIP with its ZIP64 records, in the field order of the PKWARE application
// note, so standard tools list the archives and extract their stored and deflated entries.
// Two things are the engine's own: compression method 30 (one LZ4 block) and scrambled
// entries, flagged by general-purpose bit 0 (which other tools take for encryption), whose
// names and data are XOR-scrambled with a key (qfxorscramble).
//
// `QF::ZipReader` reads the whole directory when it is built and never changes it. Names
// are stored in code page 437 and kept in the tree in Windows-1252; paths given to and
// returned by the reader are UTF-8 and converted at this edge.
// Archives are outside input: every size, count and offset is checked against the file
// before it is used; a bad record is reported and skipped, never read past.
// Every entry is checked as it is unpacked: its data must decode to the size its header
// declares and match its CRC-32, and its local header must agree with its central directory
// record (CRC, method and sizes). An entry whose headers disagree is opened by whichever
// header its data match, and is named as damaged (`GetEntryProblem`); one that matches
// neither does not open.
// An archive whose directory is lost or damaged (a cut or overwritten end) can still be read
// entry by entry from its local headers, in file order (`LocalHeaders`).
// Thread safety: after construction every operation may be called from several threads at
// once. Reads of the archive file are serialised by the reader's mutex; unpacking runs
// outside it, so threads unpack in parallel.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qfframework/qffilesystem/qffilehandle.h"

namespace QF {

enum ZIP_ENUMS : uint32_t {
  LOCAL_HEADER = 0x04034B50,
  CENTRAL_DIRECTORY_FILE_HEADER = 0x02014B50,
  END_OF_CENTRAL_DIRECTORY_SIGN = 0x06054B50,
  END_OF_CENTRAL_DIRECTORY_64_SIGN = 0x06064B50,
  END_OF_CENTRAL_DIRECTORY_64_LOCATOR_SIGN = 0x07064B50,
};
// A 32-bit size or offset field with this value has its real value in the ZIP64 extra field.
inline constexpr uint32_t kZip64Marker = 0xFFFFFFFFu;
// The longest entry name an archive takes, in bytes.
inline constexpr int kMaxZipNameLength = 1023;

#pragma pack(push, 1)
// Local header, followed by the name, the extra field and the data.
struct ZIPFileHeader {
  uint32_t Sig;
  uint16_t VersionToExtract;
  uint16_t GeneralBitFlag;
  uint16_t CompressionMethod;
  uint16_t LastModFileTime;
  uint16_t LastModFileDate;
  uint32_t CRC32;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  uint16_t FilenameLength;
  uint16_t ExtraFieldLength;
};

// The ZIP64 block of a local header.
struct ZIPFileExtendedInformationExtraField {
  uint16_t HeaderID;
  uint16_t SizeOfExtraField;
  uint64_t UncompressedSize;
  uint64_t CompressedSize;
};

// Central directory record, followed by the name, the extra field and the comment.
struct ZIPCDFileHeader {
  uint32_t Sig;
  uint16_t VersionMadeBy;
  uint16_t VersionToExtract;
  uint16_t GeneralBitFlag;
  uint16_t CompressionMethod;
  uint16_t LastModFileTime;
  uint16_t LastModFileDate;
  uint32_t CRC32;
  uint32_t CompressedSize;
  uint32_t UncompressedSize;
  uint16_t FilenameLength;
  uint16_t ExtraFieldLength;
  uint16_t FileCommentLength;
  uint16_t DiskNumberStart;
  uint16_t InternalFileAttributes;
  uint32_t ExternalFileAttributes;
  uint32_t Offset;
};

// The ZIP64 block of a central directory record.
struct ZIPFileCDExtendedInformationExtraField {
  uint16_t HeaderID;
  uint16_t SizeOfExtraField;
  uint64_t UncompressedSize;
  uint64_t CompressedSize;
  uint64_t Offset;
};

struct ZIP64EndOfCD {
  uint32_t Sig;
  uint64_t SizeOfEOCD;
  uint16_t VersionMadeBy;
  uint16_t VersionToExtract;
  uint32_t DiskNumber;
  uint32_t DiskNumberCDStart;
  uint64_t NbRecordsOnThisDisk;
  uint64_t TotalNbRecords;
  uint64_t SizeOfCD;
  uint64_t OffsetOfStartCD;
};

struct ZIP64EndOfCDLocator {
  uint32_t Sig;
  uint32_t DiskNumber;
  uint64_t OffsetOfEndCD;
  uint32_t TotalNbDisks;
};

struct ZIPEndOfCD {
  uint32_t Sig;
  uint16_t DiskNumber;
  uint16_t DiskNumberCDStart;
  uint16_t NbRecordsOnThisDisk;
  uint16_t TotalNbRecords;
  uint32_t SizeOfCD;
  uint32_t OffsetOfStartCD;
  uint16_t FileCommentLength;
};
#pragma pack(pop)

static_assert(sizeof(ZIPFileHeader) == 30);
static_assert(sizeof(ZIPFileExtendedInformationExtraField) == 20);
static_assert(sizeof(ZIPCDFileHeader) == 46);
static_assert(sizeof(ZIPFileCDExtendedInformationExtraField) == 28);
static_assert(sizeof(ZIP64EndOfCD) == 56);
static_assert(sizeof(ZIP64EndOfCDLocator) == 20);
static_assert(sizeof(ZIPEndOfCD) == 22);

// What one header (local or central) declares of an entry's data.
struct ZipEntryData {
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  // False when the sizes are in a ZIP64 block that is missing or cut.
  bool sizesKnown = true;
  bool operator==(const ZipEntryData&) const = default;
};

// One entry as read from its local header, with what the central directory says of it.
struct ZipFileEntry {
  std::string filename;  // Windows-1252, without a folder's trailing "/"
  uint64_t offset = 0;   // of the entry's data in the archive
  ZIPFileHeader header{};
  ZipEntryData local;      // from the local header (and its ZIP64 block)
  bool listed = false;     // read through the central directory
  ZipEntryData directory;  // from the central directory record, when `listed`
};

// An entry that `UnzipTo` did not write whole.
struct UnzipFailure {
  std::string entry;    // the entry's name, UTF-8
  std::string reason;   // in a few words: "its CRC does not match", "No space left on device"
  bool damaged = true;  // the archive's bytes are at fault; false: the folder refused the file
};

class ZipReader {
 public:
  struct Directory {
    std::map<std::string, Directory> m_subdirectories;
    std::map<std::string, int> m_files;  // name -> entry number
  };

  // Reads the whole directory of the archive behind `archive`. With `quiet` its faults are
  // information lines only (for callers that report them themselves, with GetProblem).
  explicit ZipReader(const FileHandle& archive, const char* key = "", bool quiet = false);
  // Reads the entries from their local headers alone, from the start of the file on: a
  // damaged header or a stretch of garbage is skipped up to the next local header, and the
  // entries found are opened only when whole (their CRC-32 matches). `IsValid` is false.
  struct LocalHeaders {};
  ZipReader(const FileHandle& archive, LocalHeaders, const char* key = "", bool quiet = false);
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // True when the directory was read without a structural fault.
  bool IsValid() const { return m_valid; }
  // The first structural fault found, in a few words ("" for none): "no end of central
  // directory", "a central directory record is cut", "a local header is missing", "an entry
  // name of N bytes", "not an archive".
  const std::string& GetProblem() const { return m_problem; }

  bool FileExists(const boost::filesystem::path& path) const;
  bool DirExists(const boost::filesystem::path& path) const;
  // The folder's node, the root's for an empty path; null when there is none.
  const Directory* GetDirectory(const boost::filesystem::path& path) const;

  // The entry's unpacked bytes in a memory file, with the entry's name (UTF-8) as path;
  // a handle without a file object when the entry is missing or cannot be unpacked.
  FileHandle OpenFile(const boost::filesystem::path& path) const;
  FileHandle OpenFile(const char* name) const;

  // The archive's own path.
  const boost::filesystem::path& GetFilePath() const { return m_file.GetPath(); }

  // Extracts every entry into `folder`, creating it. Entries whose stored name has an
  // empty, "." or ".." component are reported and skipped, so nothing lands outside it;
  // an entry that cannot be opened is skipped. Returns the number of files written whole;
  // `failures`, when given, receives every entry that was not.
  size_t UnzipTo(const boost::filesystem::path& folder,
                 std::vector<UnzipFailure>* failures = nullptr) const;
  // Opens every entry (each one read and checked whole) and lists those that do not open
  // or whose headers disagree, at most `limit` of them.
  std::vector<UnzipFailure> CheckEntries(size_t limit = SIZE_MAX) const;

  // The number of file entries (folders are not entries).
  int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
  const ZipFileEntry& GetEntry(int id) const { return m_entries[static_cast<size_t>(id)]; }
  // Opens an entry by its number; `problem`, when given, receives why it did not open.
  FileHandle OpenFile(int id, std::string* problem = nullptr) const;
  // Why the entry's headers disagree ("" when they agree or only one was read).
  std::string GetEntryProblem(int id) const;
  // How many entries the archive's end record declares (-1 when it cannot be read).
  int64_t GetDeclaredEntryCount() const { return m_declared; }
  // How many local headers the LocalHeaders reader found, the cut and damaged ones as well.
  size_t GetHeadersFound() const { return m_headersFound; }

 private:
  bool ReadLocalHeader(uint64_t offset, uint64_t archiveSize, const ZipEntryData* listed = nullptr);
  // The entry's bytes unpacked as `data` declares them; null with `why` set when they do not
  // decode to that size or match that CRC.
  FileHandle Unpack(const ZipFileEntry& entry, const ZipEntryData& data, std::string& why,
                    std::string& report) const;
  // The first fault is kept; the reader is not valid from then on.
  void Fault(const std::string& problem);
  // Where the entry at `offset` ends (its data's end), 0 when its header cannot say.
  uint64_t EntryEnd(uint64_t offset, uint64_t archiveSize) const;
  const Directory* FindDirectory(const std::string& path1252) const;
  int FindFile(const std::string& path1252) const;
  size_t UnzipDirectory(const Directory& directory, const boost::filesystem::path& folder,
                        std::vector<UnzipFailure>* failures) const;

  Directory m_root;
  std::vector<ZipFileEntry> m_entries;
  FileHandle m_file;
  std::string m_key;
  mutable std::mutex m_mutex;
  std::string m_problem;
  bool m_valid = false;
  // The level of the reader's own report lines: 2 (errors), or 0 when quiet.
  int m_reportLevel = 2;
  int64_t m_declared = -1;
  size_t m_headersFound = 0;
};

using ZipReaderPtr = std::shared_ptr<ZipReader>;

}  // namespace QF
