#include "projectfileio/sealing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/filereplace.h"
#include "printfunc.h"
#include "projectfileio/projectpaths.h"
#include "projectfileio/record.h"
#include "qfframework/qfassert.h"
#include "qfframework/sha256.h"

namespace ProjectIO {

namespace {

constexpr size_t kCopyBuffer = size_t(1) << 20;

// A descriptor that closes itself.
struct Fd {
  explicit Fd(int fd) : fd(fd) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

bool ReadAt(int fd, void* data, size_t length, uint64_t offset) {
  char* p = static_cast<char*>(data);
  while (length > 0) {
    const ssize_t n = pread(fd, p, length, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

template <typename T>
T Load(const uint8_t* bytes) {
  T v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// The sealed file as it is written: buffered, and hashed as it goes for the full hash.
class SealedWriter {
 public:
  explicit SealedWriter(Platform::ReplacementFile& file) : m_file(file) {
    m_buffer.reserve(kCopyBuffer);
    m_sha.init();
  }
  bool Write(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
      const size_t n = std::min(length, kCopyBuffer - m_buffer.size());
      m_buffer.insert(m_buffer.end(), p, p + n);
      p += n;
      length -= n;
      if (m_buffer.size() == kCopyBuffer && !Flush()) return false;
    }
    return true;
  }
  // Copies [from, to) of the source file.
  bool Copy(int source, uint64_t from, uint64_t to) {
    std::vector<uint8_t> chunk(size_t(std::min<uint64_t>(kCopyBuffer, to - from)));
    while (from < to) {
      const size_t n = size_t(std::min<uint64_t>(chunk.size(), to - from));
      if (!ReadAt(source, chunk.data(), n, from) || !Write(chunk.data(), n)) return false;
      from += n;
    }
    return true;
  }
  bool Flush() {
    if (m_buffer.empty()) return true;
    m_sha.update(m_buffer.data(), unsigned(m_buffer.size()));
    const bool ok = m_file.WriteAll(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok;
  }
  // The digest of everything written so far, as lowercase hex.
  std::string Digest() {
    Flush();
    unsigned char digest[SHA256::DIGEST_SIZE];
    m_sha.final(digest);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) {
      text += hex[b >> 4];
      text += hex[b & 15];
    }
    return text;
  }

 private:
  Platform::ReplacementFile& m_file;
  std::vector<uint8_t> m_buffer;
  SHA256 m_sha;
};

struct RecordSpan {
  uint64_t offset;
  uint32_t size;
  int32_t path;
};

// The read-only pass: every block of every time point has a whole record inside
// [36, indexOffset), and distinct records do not overlap. Fills the distinct records in file
// order.
bool CheckRecords(int fd, const MainHeader& mainHeader, const Index& index,
                  std::vector<RecordSpan>& records) {
  const int64_t frames = mainHeader.frameCount;
  const int64_t perFrame = index.blocksPerFrame;
  if (frames < 0 || perFrame <= 0 || frames * perFrame > int64_t(index.offsets.size()))
    return false;
  records.clear();
  for (int64_t t = 0; t < frames; ++t) {
    for (int64_t p = 0; p < perFrame; ++p) {
      const uint64_t offset = index.offsets[size_t(t * perFrame + p)];
      if (offset < HEADERS_SIZE || offset + RECORD_OVERHEAD > index.indexOffset) return false;
      uint8_t header[RECORD_HEADER_SIZE];
      if (!ReadAt(fd, header, sizeof header, offset)) return false;
      const int32_t size = Load<int32_t>(header + 4);
      if (Load<uint32_t>(header) != BlockStart || size < 1 || size > MAX_RECORD_SIZE) return false;
      const uint64_t end = offset + RECORD_HEADER_SIZE + uint64_t(size);
      if (end + 4 > index.indexOffset) return false;
      uint32_t marker = 0;
      if (!ReadAt(fd, &marker, 4, end) || marker != BlockEnd) return false;
      records.push_back({offset, uint32_t(size), int32_t(p)});
    }
  }
  // Time points that share records (a repeated time point of a live project) are scrambled
  // once: scrambling twice would restore the bytes.
  std::stable_sort(records.begin(), records.end(),
                   [](const RecordSpan& a, const RecordSpan& b) { return a.offset < b.offset; });
  records.erase(
      std::unique(records.begin(), records.end(),
                  [](const RecordSpan& a, const RecordSpan& b) { return a.offset == b.offset; }),
      records.end());
  for (size_t i = 1; i < records.size(); ++i)
    if (records[i - 1].offset + RECORD_OVERHEAD + records[i - 1].size > records[i].offset)
      return false;
  return true;
}

bool WriteSealed(int fd, uint64_t fileSize, const FirstHeader& first, const Index& index,
                 const std::vector<RecordSpan>& records, const SealingPlan& plan, int archive,
                 Platform::ReplacementFile& out) {
  SealedWriter w(out);
  uint8_t headers[HEADERS_SIZE];
  if (!ReadAt(fd, headers, sizeof headers, 0)) return false;
  std::memcpy(headers, &first.magicInt, 4);
  std::memcpy(headers + 4, &first.version, 4);
  if (!w.Write(headers, sizeof headers)) return false;

  uint64_t position = HEADERS_SIZE;
  std::vector<uint8_t> payload;
  for (const RecordSpan& r : records) {
    const uint64_t payloadAt = r.offset + RECORD_HEADER_SIZE;
    if (!w.Copy(fd, position, payloadAt)) return false;
    payload.resize(r.size);
    if (!ReadAt(fd, payload.data(), r.size, payloadAt)) return false;
    ScrambleBuffer(payload.data(), r.size, plan.blockKey.data(), r.path, true);
    if (!w.Write(payload.data(), r.size)) return false;
    position = payloadAt + r.size;
  }
  if (!w.Copy(fd, position, index.indexOffset)) return false;

  std::vector<uint8_t> region(size_t(fileSize - index.indexOffset));
  if (!ReadAt(fd, region.data(), region.size(), index.indexOffset)) return false;
  ScrambleBuffer(region.data(), region.size() - 12, plan.blockKey.data(), 0, true);
  if (!w.Write(region.data(), region.size())) return false;
  std::vector<uint8_t>().swap(region);

  if (plan.signatureBlock && !w.Write(plan.signatureBlock->data(), 160)) return false;
  if (archive >= 0) {
    struct stat st {};
    if (fstat(archive, &st) != 0) return false;
    const uint64_t length = uint64_t(st.st_size);
    if (!w.Copy(archive, 0, length) || !w.Write(&length, 8)) return false;
    std::string field = w.Digest();
    field.resize(256, '\0');
    if (!w.Write(field.data(), field.size())) return false;
  }
  return w.Flush();
}

}  // namespace

namespace {

// Opens the file and runs the read-only pass; `source` keeps the descriptor for writing.
bool OpenAndCheck(const std::string& path, const MainHeader& mainHeader, const Index& index,
                  int& source, struct stat& st, FirstHeader& first,
                  std::vector<RecordSpan>& records) {
  source = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0 || fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
    PrintFunc(2, "Cannot open the project file %s for sealing.", path.c_str());
    return false;
  }
  const uint64_t fileSize = uint64_t(st.st_size);
  // The file must end with the index the caller read, and hold nothing sealed yet.
  uint8_t tail[12] = {};
  bool result =
      fileSize >= HEADERS_SIZE + INDEX_FIXED_SIZE && ReadAt(source, &first.magicInt, 4, 0) &&
      ReadAt(source, &first.version, 4, 4) && ReadAt(source, tail, sizeof tail, fileSize - 12) &&
      Load<uint64_t>(tail) == index.indexOffset &&
      Load<uint32_t>(tail + 8) == IO_INDEX_TABLE_DONE &&
      index.indexOffset + INDEX_FIXED_SIZE + 8 * uint64_t(index.offsets.size()) == fileSize &&
      (first.Flags() & (IO_ANY_SIGNATURE | HAS_EMBEDDED_OVM | HAS_FULL_HASH)) == 0;
  result = result && CheckRecords(source, mainHeader, index, records);
  OVASSERT(result, "Specified file is corrupted.");
  return result;
}

}  // namespace

bool CheckSealable(const boost::filesystem::path& projectFile, const MainHeader& mainHeader,
                   const Index& index) {
  int fd = -1;
  struct stat st {};
  FirstHeader first;
  std::vector<RecordSpan> records;
  const bool ok = OpenAndCheck(projectFile.string(), mainHeader, index, fd, st, first, records);
  if (fd >= 0) close(fd);
  return ok;
}

bool SealProjectFile(const boost::filesystem::path& projectFile, const MainHeader& mainHeader,
                     const Index& index, const SealingPlan& plan) {
  const std::string path = projectFile.string();
  int fd = -1;
  struct stat st {};
  FirstHeader first;
  std::vector<RecordSpan> records;
  const bool checked = OpenAndCheck(path, mainHeader, index, fd, st, first, records);
  Fd source(fd);
  if (!checked) return false;
  const uint64_t fileSize = uint64_t(st.st_size);

  std::unique_ptr<Fd> archive;
  if (!plan.archives.empty()) {
    for (const auto& candidate : plan.archives) {
      auto fd = std::make_unique<Fd>(open(candidate.string().c_str(), O_RDONLY | O_CLOEXEC));
      struct stat ast {};
      if (fd->fd >= 0 && fstat(fd->fd, &ast) == 0 && S_ISREG(ast.st_mode)) {
        archive = std::move(fd);
        break;
      }
    }
    const bool zipfileValid = archive != nullptr;
    OVASSERT(zipfileValid, "Can not open file %s", plan.archives.front().string().c_str());
  }

  first.version |= plan.kindFlag;
  if (archive) first.version |= HAS_EMBEDDED_OVM | HAS_FULL_HASH;

  // What an earlier seal left when its process died.
  std::vector<std::string> stale;
  Platform::RemoveAbandonedReplacements(path, ".sealing-", &stale);
  for (const std::string& file : stale)
    PrintFunc(1, "Removed %s, left by a seal that did not finish", file.c_str());
  Platform::ReplacementFile out(path, ".sealing-", unsigned(st.st_mode));
  const bool written = out.Valid() &&
                       WriteSealed(source.fd, fileSize, first, index, records, plan,
                                   archive ? archive->fd : -1, out) &&
                       out.Commit();
  if (!written) PrintFunc(2, "Sealing %s failed; the file is unchanged.", path.c_str());
  return written;
}

}  // namespace ProjectIO
