#include "qfframework/qffilesystem/qfzipreader.h"

#include <fcntl.h>
#include <lz4.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <cstring>
#include <new>

#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "qfframework/stringconversions.h"
#include "qfframework/qffilesystem/qfzipnames.h"

namespace QF {

namespace {

// The most a compressed byte can expand to: deflate stops near 1032:1, an LZ4 block at
// kLz4MaxExpansion.
constexpr uint64_t kDeflateMaxRatio = 1032;
constexpr uint64_t kExpansionSlack = 64;
// Inflate hands zlib at most this much at a time: its counters are 32-bit.
constexpr uint64_t kInflateStep = uint64_t(1) << 30;

// Reads `size` bytes at `offset` when they lie wholly inside the archive.
bool ReadAt(const FileHandle& file, uint64_t archiveSize, uint64_t offset, void* destination,
            uint64_t size) {
  if (offset > archiveSize || size > archiveSize - offset) return false;
  file.Seek(offset);
  return file.Read(destination, size);
}

// The 64-bit values of a ZIP64 block (header id 1) in an extra field: each is present only
// where its 32-bit field holds the marker, in the order uncompressed size, compressed size,
// offset. Fields not wanted are left as they are; false when a wanted one is missing.
bool ReadZip64Block(const std::string& extra, bool uncompressed, bool compressed, bool offset,
                    uint64_t& uncompressedSize, uint64_t& compressedSize, uint64_t& offsetValue) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    uint16_t id = 0, length = 0;
    std::memcpy(&id, extra.data() + at, 2);
    std::memcpy(&length, extra.data() + at + 2, 2);
    const size_t start = at + 4;
    const size_t end = std::min(extra.size(), start + length);
    if (id == 1) {
      size_t field = start;
      for (auto [wanted, value] : {std::pair<bool, uint64_t*>{uncompressed, &uncompressedSize},
                                   {compressed, &compressedSize},
                                   {offset, &offsetValue}}) {
        if (!wanted) continue;
        if (field + 8 > end) return false;
        std::memcpy(value, extra.data() + field, 8);
        field += 8;
      }
      return true;
    }
    at = start + length;
  }
  return !uncompressed && !compressed && !offset;
}

// The extra field of `length` bytes at `offset` ("" when it lies outside the archive).
std::string ReadExtraField(const FileHandle& file, uint64_t archiveSize, uint64_t offset,
                           uint16_t length) {
  std::string extra(length, '\0');
  if (!ReadAt(file, archiveSize, offset, extra.data(), length)) extra.clear();
  return extra;
}

// What a local header declares of its data, the sizes from its ZIP64 block where it points
// there. A header that defers to a data descriptor (flag bit 3) declares nothing itself.
ZipEntryData LocalEntryData(const FileHandle& file, uint64_t archiveSize, uint64_t headerAt,
                            const ZIPFileHeader& header) {
  ZipEntryData data;
  data.method = header.CompressionMethod;
  data.crc = header.CRC32;
  data.compressedSize = header.CompressedSize;
  data.uncompressedSize = header.UncompressedSize;
  const bool wantUncompressed = header.UncompressedSize == kZip64Marker;
  const bool wantCompressed = header.CompressedSize == kZip64Marker;
  if (wantUncompressed || wantCompressed) {
    const uint64_t extraAt = headerAt + sizeof header + header.FilenameLength;
    const std::string extra = ReadExtraField(file, archiveSize, extraAt, header.ExtraFieldLength);
    uint64_t unused = 0;
    data.sizesKnown = ReadZip64Block(extra, wantUncompressed, wantCompressed, false,
                                     data.uncompressedSize, data.compressedSize, unused);
  }
  return data;
}

// Which of the declared values two headers of one entry disagree on, "" for none.
std::string HeaderDisagreement(const ZipEntryData& local, const ZipEntryData& listed) {
  std::vector<std::string> fields;
  if (local.crc != listed.crc) fields.push_back("CRC");
  if (local.method != listed.method) fields.push_back("method");
  if (local.sizesKnown != listed.sizesKnown || local.compressedSize != listed.compressedSize ||
      local.uncompressedSize != listed.uncompressedSize)
    fields.push_back("sizes");
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i)
    text += (i == 0 ? "" : i + 1 == fields.size() ? " and " : ", ") + fields[i];
  return text.empty() ? text
                      : "its local header and its central directory record disagree on its " + text;
}

// The components of a name, split on "/".
std::vector<std::string> Split(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    parts.push_back(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return parts;
    start = slash + 1;
  }
}

// A name that may become part of a path: every component names something inside the folder.
bool IsSafeName(const std::string& name) {
  for (const std::string& part : Split(name))
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

// Splits "a/b/c" into "a/b" and "c"; a name without "/" has an empty parent.
void SplitParent(const std::string& name, std::string& parent, std::string& leaf) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    parent.clear();
    leaf = name;
  } else {
    parent = name.substr(0, slash);
    leaf = name.substr(slash + 1);
  }
}

// Inflates raw deflate data into exactly `outSize` bytes, in steps zlib's 32-bit counters
// can take. False when the data are broken or decode to another length.
bool Inflate(const uint8_t* in, uint64_t inSize, uint8_t* out, uint64_t outSize) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  uint64_t inLeft = inSize, outLeft = outSize;
  int result = Z_OK;
  for (;;) {
    if (stream.avail_in == 0 && inLeft > 0) {
      uint64_t step = std::min(inLeft, kInflateStep);
      stream.next_in = const_cast<Bytef*>(in);
      stream.avail_in = static_cast<uInt>(step);
      in += step;
      inLeft -= step;
    }
    if (stream.avail_out == 0 && outLeft > 0) {
      uint64_t step = std::min(outLeft, kInflateStep);
      stream.next_out = out;
      stream.avail_out = static_cast<uInt>(step);
      out += step;
      outLeft -= step;
    }
    if (!stream.next_out) stream.next_out = out;  // zlib wants a buffer even for no output
    const uInt inBefore = stream.avail_in, outBefore = stream.avail_out;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) break;
    if (stream.avail_in == inBefore && stream.avail_out == outBefore) break;  // no progress
  }
  const uint64_t produced = stream.total_out;
  inflateEnd(&stream);
  // Only a stream that ends is whole: one that stops when the buffer is full may hold more
  // than the declared size. Empty input for an empty entry is the one exception.
  const bool decoded = result == Z_STREAM_END || (inSize == 0 && outSize == 0);
  return decoded && produced == outSize;
}

}  // namespace

ZipReader::ZipReader(const FileHandle& archive, const char* key, bool quiet)
    : m_file(archive), m_key(key ? key : ""), m_reportLevel(quiet ? 0 : 2) {
  if (!m_file.Valid()) return;
  const uint64_t size = m_file.GetSize();
  uint32_t signature = 0;
  if (!ReadAt(m_file, size, 0, &signature, 4) || signature != LOCAL_HEADER) {
    m_problem = "not an archive";
    return;
  }
  m_valid = true;
  const std::string path = m_file.GetPath().string();

  ZIPEndOfCD end{};
  if (size < sizeof end || !ReadAt(m_file, size, size - sizeof end, &end, sizeof end) ||
      end.Sig != END_OF_CENTRAL_DIRECTORY_SIGN) {
    PRINTFUNC_LOCATED(m_reportLevel, "Zip file %s missing end of central directory sign.", path.c_str());
    Fault("no end of central directory");
    return;
  }
  int64_t count = end.TotalNbRecords;
  m_declared = count;
  uint64_t directory = end.OffsetOfStartCD;
  if (directory == kZip64Marker) {
    ZIP64EndOfCDLocator locator{};
    const uint64_t locatorAt = size - sizeof end - sizeof locator;
    if (size >= sizeof end + sizeof locator &&
        ReadAt(m_file, size, locatorAt, &locator, sizeof locator) &&
        locator.Sig == END_OF_CENTRAL_DIRECTORY_64_LOCATOR_SIGN) {
      ZIP64EndOfCD end64{};
      if (ReadAt(m_file, size, locator.OffsetOfEndCD, &end64, sizeof end64) &&
          end64.Sig == END_OF_CENTRAL_DIRECTORY_64_SIGN) {
        directory = end64.OffsetOfStartCD;
        count = static_cast<int32_t>(end64.TotalNbRecords);
        m_declared =
            end64.TotalNbRecords > uint64_t(INT64_MAX) ? -1 : int64_t(end64.TotalNbRecords);
      }
    }
  }

  // Each record takes at least 46 bytes, so the count can never exceed that many.
  count = std::min<int64_t>(count, static_cast<int64_t>(size / sizeof(ZIPCDFileHeader)));
  uint64_t position = directory;
  for (int64_t i = 0; i < count; ++i) {
    ZIPCDFileHeader record{};
    if (!ReadAt(m_file, size, position, &record, sizeof record)) {
      // A record that cannot be read: the directory ends here.
      PRINTFUNC_LOCATED(m_reportLevel, "Zip file %s missing central directory file header.", path.c_str());
      Fault("a central directory record is cut");
      break;
    }
    const uint64_t extraAt = position + sizeof record + record.FilenameLength;
    uint64_t localHeader = record.Offset;
    bool readable = true;
    ZipEntryData listed;
    listed.method = record.CompressionMethod;
    listed.crc = record.CRC32;
    listed.compressedSize = record.CompressedSize;
    listed.uncompressedSize = record.UncompressedSize;
    if (record.Sig == CENTRAL_DIRECTORY_FILE_HEADER &&
        (record.Offset == kZip64Marker || record.CompressedSize == kZip64Marker ||
         record.UncompressedSize == kZip64Marker)) {
      const std::string extra = ReadExtraField(m_file, size, extraAt, record.ExtraFieldLength);
      listed.sizesKnown =
          ReadZip64Block(extra, record.UncompressedSize == kZip64Marker,
                         record.CompressedSize == kZip64Marker, record.Offset == kZip64Marker,
                         listed.uncompressedSize, listed.compressedSize, localHeader);
      readable = record.Offset != kZip64Marker || listed.sizesKnown;
    }
    position = extraAt + record.ExtraFieldLength + record.FileCommentLength;
    if (record.Sig != CENTRAL_DIRECTORY_FILE_HEADER || !readable) {
      PRINTFUNC_LOCATED(m_reportLevel, "Zip file %s missing central directory file header.", path.c_str());
      Fault("a central directory record is damaged");
      if (!readable) break;
      continue;
    }
    ReadLocalHeader(localHeader, size, &listed);
  }
}

ZipReader::ZipReader(const FileHandle& archive, LocalHeaders, const char* key, bool quiet)
    : m_file(archive), m_key(key ? key : ""), m_reportLevel(quiet ? 0 : 2) {
  if (!m_file.Valid()) return;
  const uint64_t size = m_file.GetSize();
  // The end record, when it survived, says how many entries there were.
  ZIPEndOfCD endRecord{};
  if (size >= sizeof endRecord &&
      ReadAt(m_file, size, size - sizeof endRecord, &endRecord, sizeof endRecord) &&
      endRecord.Sig == END_OF_CENTRAL_DIRECTORY_SIGN && endRecord.TotalNbRecords != 0xFFFF)
    m_declared = endRecord.TotalNbRecords;
  // Scanned in windows: a signature may straddle two of them, so each starts 3 bytes early.
  constexpr uint64_t kWindow = 1 << 16;
  std::vector<uint8_t> window(kWindow);
  uint64_t offset = 0;
  while (offset + sizeof(ZIPFileHeader) <= size) {
    uint32_t signature = 0;
    if (!ReadAt(m_file, size, offset, &signature, 4)) break;
    if (signature == LOCAL_HEADER) {
      ++m_headersFound;
      const uint64_t end = EntryEnd(offset, size);
      // A header whose entry reaches past the file is cut: its data cannot be whole.
      if (end != 0 && end <= size && ReadLocalHeader(offset, size)) {
        offset = end;
        continue;
      }
    }
    // Up to the next local header after this offset.
    uint64_t next = 0;
    for (uint64_t at = offset + 1; at + 4 <= size && next == 0;) {
      const uint64_t length = std::min<uint64_t>(kWindow, size - at);
      if (!ReadAt(m_file, size, at, window.data(), length)) break;
      for (uint64_t i = 0; i + 4 <= length; ++i) {
        uint32_t word = 0;
        std::memcpy(&word, window.data() + i, 4);
        if (word == LOCAL_HEADER) {
          next = at + i;
          break;
        }
      }
      if (length < 4 || at + length >= size) break;
      at += length - 3;
    }
    if (next == 0) break;
    offset = next;
  }
  m_valid = false;
}

uint64_t ZipReader::EntryEnd(uint64_t offset, uint64_t archiveSize) const {
  ZIPFileHeader header{};
  if (!ReadAt(m_file, archiveSize, offset, &header, sizeof header) || header.Sig != LOCAL_HEADER)
    return 0;
  const uint64_t dataAt = offset + sizeof header + header.FilenameLength + header.ExtraFieldLength;
  const ZipEntryData data = LocalEntryData(m_file, archiveSize, offset, header);
  if (!data.sizesKnown) return 0;
  // A stored entry is read for its uncompressed size.
  uint64_t compressed = data.compressedSize;
  if (header.CompressionMethod == 0) compressed = std::max(compressed, data.uncompressedSize);
  if (compressed > UINT64_MAX - dataAt) return 0;
  return dataAt + compressed;
}

void ZipReader::Fault(const std::string& problem) {
  if (m_problem.empty()) m_problem = problem;
  m_valid = false;
}

bool ZipReader::ReadLocalHeader(uint64_t offset, uint64_t archiveSize, const ZipEntryData* listed) {
  const std::string path = m_file.GetPath().string();
  ZipFileEntry entry;
  entry.header = {};
  if (!ReadAt(m_file, archiveSize, offset, &entry.header, sizeof entry.header) ||
      entry.header.Sig != LOCAL_HEADER) {
    PRINTFUNC_LOCATED(m_reportLevel, "Zip file %s missing local header.", path.c_str());
    Fault("a local header is missing");
    return false;
  }
  const int length = static_cast<int16_t>(entry.header.FilenameLength);
  if (length <= 0 || length > kMaxZipNameLength) {
    PRINTFUNC_LOCATED(m_reportLevel, "Zip file %s has a header with filename of length %d.", path.c_str(),
                      length);
    Fault("an entry name of " + std::to_string(entry.header.FilenameLength) + " bytes");
    return false;
  }
  std::string name(static_cast<size_t>(length), '\0');
  if (!ReadAt(m_file, archiveSize, offset + sizeof entry.header, name.data(), name.size())) {
    PRINTFUNC_LOCATED(m_reportLevel, "Zip file %s missing local header.", path.c_str());
    Fault("a local header is cut");
    return false;
  }
  if (entry.header.GeneralBitFlag & 1) XorScramble(name.data(), name.size(), m_key.c_str());
  const bool folder = name.back() == '/';
  if (folder) name.pop_back();
  name.resize(strnlen(name.c_str(), name.size()));
  name = OemToAnsi(name);
  entry.offset = offset + sizeof entry.header + entry.header.FilenameLength +
                 entry.header.ExtraFieldLength;
  entry.local = LocalEntryData(m_file, archiveSize, offset, entry.header);
  if (listed) {
    entry.listed = true;
    entry.directory = *listed;
    // A header that defers to a data descriptor leaves the values to the directory.
    if (entry.header.GeneralBitFlag & 8) entry.local = *listed;
  }

  std::string parent, leaf;
  SplitParent(name, parent, leaf);
  Directory* parentDirectory = const_cast<Directory*>(FindDirectory(parent));
  if (folder) {
    if (!parentDirectory) {
      PRINTFUNC_LOCATED(m_reportLevel, "Cannot add directory to zip; parent directory not found");
      return true;
    }
    parentDirectory->m_subdirectories[leaf] = Directory{};
    return true;
  }
  entry.filename = name;
  m_entries.push_back(entry);
  if (!parentDirectory) {
    PRINTFUNC_LOCATED(m_reportLevel, "Cannot add file to zip; directory not found");
    return true;
  }
  parentDirectory->m_files[leaf] = static_cast<int>(m_entries.size() - 1);
  return true;
}

const ZipReader::Directory* ZipReader::FindDirectory(const std::string& path1252) const {
  const Directory* current = &m_root;
  const std::vector<std::string> parts = Split(path1252);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    // "." (and the empty element a trailing separator leaves) ends the walk here.
    if (part == "." || (part.empty() && i + 1 == parts.size())) return current;
    auto found = current->m_subdirectories.find(part);
    if (found == current->m_subdirectories.end()) return nullptr;
    current = &found->second;
  }
  return current;
}

int ZipReader::FindFile(const std::string& path1252) const {
  std::string parent, leaf;
  SplitParent(path1252, parent, leaf);
  const Directory* directory = FindDirectory(parent);
  if (!directory) return -1;
  auto found = directory->m_files.find(leaf);
  return found == directory->m_files.end() ? -1 : found->second;
}

const ZipReader::Directory* ZipReader::GetDirectory(const boost::filesystem::path& path) const {
  std::string name;
  if (!Utf8ToAnsi(path.generic_string(), name)) return nullptr;
  return FindDirectory(name);
}

bool ZipReader::FileExists(const boost::filesystem::path& path) const {
  std::string name;
  return Utf8ToAnsi(path.generic_string(), name) && FindFile(name) >= 0;
}

bool ZipReader::DirExists(const boost::filesystem::path& path) const {
  return GetDirectory(path) != nullptr;
}

FileHandle ZipReader::OpenFile(const boost::filesystem::path& path) const {
  std::string name;
  if (!Utf8ToAnsi(path.generic_string(), name)) return FileHandle();
  int id = FindFile(name);
  return id < 0 ? FileHandle() : OpenFile(id);
}

FileHandle ZipReader::OpenFile(const char* name) const {
  return name ? OpenFile(boost::filesystem::path(name)) : FileHandle();
}

FileHandle ZipReader::OpenFile(int id, std::string* problem) const {
  if (id < 0 || static_cast<size_t>(id) >= m_entries.size()) {
    PRINTFUNC_LOCATED(m_reportLevel, "Zip file %s has no ID %d to open.",
                      m_file.GetPath().string().c_str(), id);
    if (problem) *problem = "there is no such entry";
    return FileHandle();
  }
  const ZipFileEntry& entry = m_entries[static_cast<size_t>(id)];
  std::string why, report;
  FileHandle file = Unpack(entry, entry.local, why, report);
  // Headers that disagree: the data may still be whole by the central directory's account.
  if (!file.Valid() && entry.listed && !(entry.directory == entry.local)) {
    std::string otherWhy, otherReport;
    file = Unpack(entry, entry.directory, otherWhy, otherReport);
  }
  if (file.Valid()) return file;
  PRINTFUNC_LOCATED(m_reportLevel, "%s", report.c_str());
  if (problem) *problem = why;
  return FileHandle();
}

std::string ZipReader::GetEntryProblem(int id) const {
  if (id < 0 || static_cast<size_t>(id) >= m_entries.size()) return "";
  const ZipFileEntry& entry = m_entries[static_cast<size_t>(id)];
  return entry.listed ? HeaderDisagreement(entry.local, entry.directory) : std::string();
}

FileHandle ZipReader::Unpack(const ZipFileEntry& entry, const ZipEntryData& data, std::string& why,
                             std::string& report) const {
  const std::string name = AnsiToUtf8(entry.filename);
  const int method = data.method;
  const auto refuse = [&](const std::string& reason, const std::string& line) {
    why = reason;
    report = line;
    return FileHandle();
  };
  if (method != 0 && method != 8 && method != 30)
    return refuse("it uses compression method " + std::to_string(method) + ", which is unknown",
                  "file has unsupported compression method. " + name);
  const bool scrambled = entry.header.GeneralBitFlag & 1;
  const uint64_t uncompressed = data.uncompressedSize;
  const uint64_t compressed = data.compressedSize;
  uint64_t archiveSize = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    archiveSize = m_file.GetSize();
  }
  const std::string broken = "Error decompressing " + name;
  // Nothing is allocated for sizes the archive cannot hold.
  const uint64_t available = entry.offset <= archiveSize ? archiveSize - entry.offset : 0;
  const uint64_t ratio = method == 8 ? kDeflateMaxRatio : kLz4MaxExpansion;
  bool plausible = data.sizesKnown;
  if (method == 0) {
    plausible = plausible && uncompressed <= available;
  } else {
    plausible = plausible && compressed <= available &&
                (compressed > (UINT64_MAX - kExpansionSlack) / ratio ||
                 uncompressed <= compressed * ratio + kExpansionSlack);
  }
  if (!plausible) return refuse("its sizes do not fit the archive", broken);
  if (method == 30 && uncompressed > 0x7FFFFFFFu)  // an LZ4 block decodes to 2 GiB at most
    return refuse("its sizes do not fit the archive",
                  "Passing maximum LZ4 compression size while unzipping " + name);
  if (method == 8 && uncompressed > 0xFFFFFFFFu)
    PRINTFUNC_LOCATED(m_reportLevel, "Passing maximum defalte compression size while unzipping %s",
                      name.c_str());

  // Buffers are allocated outside the lock; only the seek and read need it.
  std::unique_ptr<MemoryFile> unpacked;
  std::unique_ptr<uint8_t[]> packed;
  bool read = false;
  try {
    unpacked = std::make_unique<MemoryFile>(nullptr, uncompressed);
    if (method == 30 && uncompressed == 0 && data.crc == 0)
      return FileHandle(unpacked.release(), name);
    if (method != 0) packed.reset(new uint8_t[compressed]);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_file.Seek(entry.offset);
    read = method == 0 ? m_file.Read(unpacked->GetPointer(), uncompressed)
                       : m_file.Read(packed.get(), compressed);
  } catch (const std::bad_alloc&) {
    return refuse("there is not enough memory to unpack it", broken);
  }
  if (!read) return refuse("it cannot be read", broken);

  // Unscrambling, decoding and the CRC run outside the lock.
  if (method == 0) {
    if (scrambled) XorScramble(unpacked->GetPointer(), uncompressed, m_key.c_str());
  } else {
    if (scrambled) XorScramble(packed.get(), compressed, m_key.c_str());
    bool decoded = false;
    if (method == 8) {
      decoded = Inflate(packed.get(), compressed, unpacked->GetPointer(), uncompressed);
    } else if (compressed <= static_cast<uint64_t>(LZ4_MAX_INPUT_SIZE)) {
      const int result =
          LZ4_decompress_safe(reinterpret_cast<const char*>(packed.get()),
                              reinterpret_cast<char*>(unpacked->GetPointer()),
                              static_cast<int>(compressed), static_cast<int>(uncompressed));
      decoded = result >= 0 && static_cast<uint64_t>(result) == uncompressed;
    }
    if (!decoded) return refuse("it does not decompress to its declared size", broken);
  }
  uLong crc = crc32(0L, Z_NULL, 0);
  const uint8_t* bytes = unpacked->GetPointer();
  for (uint64_t done = 0; done < uncompressed;) {
    const uInt step = static_cast<uInt>(std::min<uint64_t>(uncompressed - done, kInflateStep));
    crc = crc32(crc, bytes + done, step);
    done += step;
  }
  if (crc != data.crc)
    return refuse("its CRC does not match", "Zip file " + m_file.GetPath().string() + ": entry " +
                                                name + " is damaged (its CRC does not match)");
  return FileHandle(unpacked.release(), name);
}

size_t ZipReader::UnzipTo(const boost::filesystem::path& folder,
                          std::vector<UnzipFailure>* failures) const {
  return UnzipDirectory(m_root, folder, failures);
}

std::vector<UnzipFailure> ZipReader::CheckEntries(size_t limit) const {
  std::vector<UnzipFailure> failures;
  for (int id = 0; id < GetEntryCount() && failures.size() < limit; ++id) {
    const std::string name = AnsiToUtf8(m_entries[size_t(id)].filename);
    std::string why;
    if (!OpenFile(id, &why).Valid())
      failures.push_back({name, why, true});
    else if (const std::string disagreement = GetEntryProblem(id); !disagreement.empty())
      failures.push_back({name, disagreement, true});
  }
  return failures;
}

namespace {

// Writes `size` bytes as a new file at `path` (the umask gives its mode); "" on success,
// else the system's reason.
std::string WriteUnpackedFile(const boost::filesystem::path& path, const uint8_t* data,
                              uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::strerror(errno);
  std::string failure;
  for (uint64_t done = 0; done < size && failure.empty();) {
    const ssize_t n = ::write(fd, data + done, size_t(std::min<uint64_t>(size - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      failure = n < 0 ? std::strerror(errno) : "the write failed";
    else
      done += uint64_t(n);
  }
  if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  return failure;
}

}  // namespace

size_t ZipReader::UnzipDirectory(const Directory& directory, const boost::filesystem::path& folder,
                                 std::vector<UnzipFailure>* failures) const {
  const auto fail = [failures](const std::string& entry, const std::string& reason, bool damaged) {
    if (failures) failures->push_back({entry, reason, damaged});
  };
  boost::system::error_code error;
  boost::filesystem::create_directories(folder, error);
  if (error) {
    PRINTFUNC_LOCATED(m_reportLevel, "Cannot create folder %s", folder.string().c_str());
    for (const auto& [leaf, id] : directory.m_files)
      fail(AnsiToUtf8(m_entries[size_t(id)].filename), error.message(), false);
    return 0;
  }
  size_t count = 0;
  for (const auto& [leaf, id] : directory.m_files) {
    const std::string& stored = m_entries[static_cast<size_t>(id)].filename;
    const std::string name = AnsiToUtf8(stored);
    if (!IsSafeName(stored)) {
      PRINTFUNC_LOCATED(m_reportLevel,
                        "Skipping archive entry %s: its name leaves the target folder",
                        name.c_str());
      fail(name, "its name leaves the folder", true);
      continue;
    }
    std::string why;
    FileHandle content = OpenFile(id, &why);
    if (!content.Valid()) {
      fail(name, why, true);
      continue;
    }
    const boost::filesystem::path target = folder / AnsiToUtf8(leaf);
    const std::string failure =
        WriteUnpackedFile(target, content.GetPointerConst(), content.GetSize());
    if (!failure.empty()) {
      PRINTFUNC_LOCATED(m_reportLevel, "Cannot write %s", target.string().c_str());
      fail(name, failure, false);
      continue;
    }
    ++count;
    // Whole by one header's account, but the other says otherwise.
    if (const std::string disagreement = GetEntryProblem(id); !disagreement.empty())
      fail(name, disagreement, true);
  }
  for (const auto& [leaf, sub] : directory.m_subdirectories) {
    if (!IsSafeName(leaf)) {
      PRINTFUNC_LOCATED(m_reportLevel, "Skipping archive folder %s: its name leaves the target folder",
                        AnsiToUtf8(leaf).c_str());
      fail(AnsiToUtf8(leaf) + "/", "its name leaves the folder", true);
      continue;
    }
    count += UnzipDirectory(sub, folder / AnsiToUtf8(leaf), failures);
  }
  return count;
}

}  // namespace QF
