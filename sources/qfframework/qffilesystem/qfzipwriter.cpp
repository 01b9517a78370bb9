#include "qfframework/qffilesystem/qfzipwriter.h"

#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "printfunc.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "qfframework/stringconversions.h"
#include "qfframework/qffilesystem/qfzipnames.h"

namespace QF {

namespace {

constexpr uint16_t kVersion = 62;
// The version needed to extract: 4.5 (ZIP64) for what standard tools can unpack, stored and
// deflated entries and folders, since they refuse any entry that claims more than they
// support (Info-ZIP's unzip stops at 4.6); the LZ4 entries, which are the engine's own, keep
// the writer's version.
constexpr uint16_t kVersionNeededZip64 = 45;
uint16_t VersionNeeded(int method) {
  return method == 30 ? kVersion : kVersionNeededZip64;
}
// zlib's counters are 32-bit: larger inputs are fed and drained in steps of this size.
constexpr uint64_t kDeflateStep = uint64_t(1) << 30;

uint32_t Crc32(const uint8_t* data, uint64_t size) {
  // zlib's CRC-32 is the reflected zip CRC (polynomial 0x04C11DB7, initial value and final
  // complement 0xFFFFFFFF), computed several bytes at a time.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    uInt step = static_cast<uInt>(std::min<uint64_t>(size, kDeflateStep));
    crc = crc32(crc, data, step);
    data += step;
    size -= step;
  }
  return static_cast<uint32_t>(crc);
}

// Raw deflate at level 9 of the whole input; false when zlib fails.
bool Deflate(const uint8_t* in, uint64_t inSize, std::vector<uint8_t>& out) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.assign(deflateBound(&stream, inSize), 0);
  uint64_t inLeft = inSize;
  uint8_t* next = out.data();
  int result = Z_OK;
  while (result == Z_OK) {
    if (stream.avail_in == 0) {
      uint64_t step = std::min(inLeft, kDeflateStep);
      stream.next_in = const_cast<Bytef*>(in);
      stream.avail_in = static_cast<uInt>(step);
      in += step;
      inLeft -= step;
    }
    const uint64_t room = out.data() + out.size() - next;
    stream.next_out = next;
    stream.avail_out = static_cast<uInt>(std::min(room, kDeflateStep));
    const uInt before = stream.avail_out;
    result = deflate(&stream, inLeft == 0 ? Z_FINISH : Z_NO_FLUSH);
    next += before - stream.avail_out;
    if (result == Z_BUF_ERROR && room == 0) break;
    if (result == Z_BUF_ERROR) result = Z_OK;  // needs another round of buffers
  }
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return false;
  out.resize(static_cast<size_t>(next - out.data()));
  return true;
}

}  // namespace

ZipWriter::ZipWriter(const FileHandle& output, const char* key)
    : m_output(output), m_key(key ? key : "") {}

ZipWriter::~ZipWriter() {
  if (!m_finished) Finish();
}

bool ZipWriter::Put(const void* data, uint64_t size) {
  if (m_failed) return false;
  if (!m_output.Valid() || !m_output.Write(data, size)) m_failed = true;
  return !m_failed;
}

bool ZipWriter::EncodeName(const std::string& utf8, std::string& stored, const char* what) {
  std::string ansi;
  if (!Utf8ToAnsi(utf8, ansi) || ansi.empty() || ansi.size() > size_t(kMaxZipNameLength)) {
    PRINTFUNC_LOCATED(2,
                      "Cannot add %s %s to zip: the name must be 1 to 1023 Windows-1252 characters",
                      what, utf8.c_str());
    return false;
  }
  stored = AnsiToOem(ansi);
  return true;
}

bool ZipWriter::AddFile(const boost::filesystem::path& name, const FileHandle& source, int method,
                        bool scramble) {
  return AddFile(name.generic_string(), source, method, scramble);
}

bool ZipWriter::AddFile(const std::string& name, const FileHandle& source, int method,
                        bool scramble) {
  if (m_failed || m_finished) return false;
  if (method != 0 && method != 8 && method != 30) {
    PRINTFUNC_LOCATED(2, "Cannot add file %s to zip: unsupported compression method %d",
                      name.c_str(), method);
    return false;
  }
  std::string stored;
  if (!EncodeName(name, stored, "file")) return false;
  if (!source.Valid()) {
    PRINTFUNC_LOCATED(2, "Cannot add file %s to zip: the source cannot be read", name.c_str());
    return false;
  }

  const uint64_t size = source.GetSize();
  if (method == 30 && size > static_cast<uint64_t>(LZ4_MAX_INPUT_SIZE)) {
    PRINTFUNC_LOCATED(2, "Passing maximum LZ4 compression size while zipping %s", name.c_str());
    return false;  // one LZ4 block cannot hold more
  }
  if (method == 8 && size > 0xFFFFFFFFu)
    PRINTFUNC_LOCATED(2, "Passing maximum deflate compression size while zipping %s", name.c_str());

  // A memory source read from its start is used in place; others are read into a buffer
  // (no zero-filling: the read covers it). Stored data that gets scrambled needs its own copy.
  std::unique_ptr<uint8_t[]> copy;
  const uint8_t* data = nullptr;
  std::unique_ptr<uint8_t[]> packed;
  uint64_t packedSize = 0;
  try {
    const uint8_t* memory = source.GetPointerConst();
    if (memory && source.Tell() == 0 && !(method == 0 && scramble)) {
      data = memory;
    } else {
      copy.reset(new uint8_t[size]);
      if (size > 0 && !source.Read(copy.get(), size)) {
        PRINTFUNC_LOCATED(2, "Cannot add file %s to zip: the source reads short", name.c_str());
        return false;
      }
      data = copy.get();
    }
    if (method == 30) {
      const int bound = LZ4_compressBound(static_cast<int>(size));
      packed.reset(new uint8_t[static_cast<size_t>(bound)]);
      int length = 0;
      if (size > 0) {
        length = LZ4_compress_HC(reinterpret_cast<const char*>(data),
                                 reinterpret_cast<char*>(packed.get()), static_cast<int>(size),
                                 bound, 9);
        if (length <= 0) {
          PRINTFUNC_LOCATED(2, "Cannot add file %s to zip: LZ4 compression failed", name.c_str());
          return false;
        }
      }
      packedSize = static_cast<uint64_t>(length);
    } else if (method == 8) {
      std::vector<uint8_t> deflated;
      if (!Deflate(data, size, deflated)) {
        PRINTFUNC_LOCATED(2, "Cannot add file %s to zip: deflate failed", name.c_str());
        return false;
      }
      packedSize = deflated.size();
      packed.reset(new uint8_t[packedSize]);
      std::memcpy(packed.get(), deflated.data(), packedSize);
    }
  } catch (const std::bad_alloc&) {
    PRINTFUNC_LOCATED(2, "Cannot add file %s to zip: out of memory", name.c_str());
    return false;
  }
  uint8_t* body = method == 0 ? const_cast<uint8_t*>(data) : packed.get();
  const uint64_t compressedSize = method == 0 ? size : packedSize;
  const uint32_t crc = Crc32(data, size);
  const uint16_t flag = scramble ? 1 : 0;
  const uint16_t nameLength = static_cast<uint16_t>(stored.size());

  ZIPCDFileHeader record{};
  record.Sig = CENTRAL_DIRECTORY_FILE_HEADER;
  record.VersionMadeBy = kVersion;
  record.VersionToExtract = VersionNeeded(method);
  record.GeneralBitFlag = flag;
  record.CompressionMethod = static_cast<uint16_t>(method);
  record.CRC32 = crc;
  record.CompressedSize = kZip64Marker;
  record.UncompressedSize = kZip64Marker;
  record.FilenameLength = nameLength;
  record.ExtraFieldLength = sizeof(ZIPFileCDExtendedInformationExtraField);
  record.Offset = kZip64Marker;
  ZIPFileCDExtendedInformationExtraField extra{1, 24, size, compressedSize, m_nextHeaderOffset};

  if (scramble) XorScramble(stored.data(), stored.size(), m_key.c_str());

  ZIPFileHeader header{};
  header.Sig = LOCAL_HEADER;
  header.VersionToExtract = VersionNeeded(method);
  header.GeneralBitFlag = flag;
  header.CompressionMethod = static_cast<uint16_t>(method);
  header.CRC32 = crc;
  header.CompressedSize = kZip64Marker;
  header.UncompressedSize = kZip64Marker;
  header.FilenameLength = nameLength;
  header.ExtraFieldLength = sizeof(ZIPFileExtendedInformationExtraField);
  ZIPFileExtendedInformationExtraField localExtra{1, 16, size, compressedSize};

  // Header, name and ZIP64 block go out in one write, then the data.
  std::string head(reinterpret_cast<const char*>(&header), sizeof header);
  head += stored;
  head.append(reinterpret_cast<const char*>(&localExtra), sizeof localExtra);
  if (scramble) XorScramble(body, compressedSize, m_key.c_str());
  if (!Put(head.data(), head.size()) || !Put(body, compressedSize)) return false;

  m_records.push_back(record);
  m_extraFields.push_back(extra);
  m_names.push_back(stored);
  m_centralDirectorySize += nameLength + 74;
  m_nextHeaderOffset += nameLength + compressedSize + 50;
  return true;
}

bool ZipWriter::AddDirectory(const std::string& name, bool scramble) {
  if (m_failed || m_finished) return false;
  std::string stored;
  if (!EncodeName(name, stored, "folder")) return false;
  const uint16_t flag = scramble ? 1 : 0;
  const uint16_t nameLength = static_cast<uint16_t>(stored.size());

  ZIPCDFileHeader record{};
  record.Sig = CENTRAL_DIRECTORY_FILE_HEADER;
  record.VersionMadeBy = kVersion;
  record.VersionToExtract = kVersionNeededZip64;
  record.GeneralBitFlag = flag;
  // Both 32-bit sizes say "in the ZIP64 block": other readers take a ZIP64 field to be present
  // only for a 0xFFFFFFFF value, and would otherwise read the block's zero size as the offset.
  record.CompressedSize = kZip64Marker;
  record.UncompressedSize = kZip64Marker;
  record.FilenameLength = nameLength;
  record.ExtraFieldLength = sizeof(ZIPFileCDExtendedInformationExtraField);
  record.Offset = kZip64Marker;
  ZIPFileCDExtendedInformationExtraField extra{1, 24, 0, 0, m_nextHeaderOffset};

  if (scramble) XorScramble(stored.data(), stored.size(), m_key.c_str());

  ZIPFileHeader header{};
  header.Sig = LOCAL_HEADER;
  header.VersionToExtract = kVersionNeededZip64;
  header.GeneralBitFlag = flag;
  header.FilenameLength = nameLength;
  std::string head(reinterpret_cast<const char*>(&header), sizeof header);
  head += stored;
  if (!Put(head.data(), head.size())) return false;

  m_records.push_back(record);
  m_extraFields.push_back(extra);
  m_names.push_back(stored);
  m_centralDirectorySize += nameLength + 74;
  m_nextHeaderOffset += nameLength + 30;
  return true;
}

bool ZipWriter::Finish() {
  if (m_finished) return !m_failed;
  m_finished = true;
  if (!m_failed) {
    std::string directory;
    directory.reserve(static_cast<size_t>(m_centralDirectorySize));
    for (size_t i = 0; i < m_records.size(); ++i) {
      directory.append(reinterpret_cast<const char*>(&m_records[i]), sizeof m_records[i]);
      directory += m_names[i];
      directory.append(reinterpret_cast<const char*>(&m_extraFields[i]), sizeof m_extraFields[i]);
    }
    Put(directory.data(), directory.size());
  }
  if (!m_failed) {
    const uint64_t count = m_records.size();
    const uint64_t endAt = m_output.Tell();
    ZIP64EndOfCD end64{END_OF_CENTRAL_DIRECTORY_64_SIGN, 44, kVersion, kVersionNeededZip64, 0, 0,
                       count, count, m_centralDirectorySize, m_nextHeaderOffset};
    ZIP64EndOfCDLocator locator{END_OF_CENTRAL_DIRECTORY_64_LOCATOR_SIGN, 0, endAt, 1};
    ZIPEndOfCD end{END_OF_CENTRAL_DIRECTORY_SIGN, 0, 0, static_cast<uint16_t>(count),
                   static_cast<uint16_t>(count), kZip64Marker, kZip64Marker, 0};
    std::string tail(reinterpret_cast<const char*>(&end64), sizeof end64);
    tail.append(reinterpret_cast<const char*>(&locator), sizeof locator);
    tail.append(reinterpret_cast<const char*>(&end), sizeof end);
    Put(tail.data(), tail.size());
  }
  if (!m_failed) {
    // A disk file keeps the last writes in its stream buffer, and a full device refuses them
    // only when they are pushed out; a file shorter than what was written is incomplete.
    const uint64_t end = m_output.Tell();
    m_output.Flush();
    if (m_output.GetSize() < end) {
      m_failed = true;
      PRINTFUNC_LOCATED(2, "Cannot finish zip %s: the output did not take every byte",
                        m_output.GetPath().string().c_str());
    }
  }
  m_output = FileHandle();
  return !m_failed;
}

}  // namespace QF
