#include "projectfileio/databasearchive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "qfframework/qffilesystem/qfzipwriter.h"

namespace fs = boost::filesystem;

namespace ProjectIO {

namespace {

// The archive's bytes go straight to the replacement's descriptor, each write checked: a
// stream's buffer would let a full disk refuse the tail only when it is pushed out. The
// bytes are hashed on their way, which gives the new archive's identity.
class ReplacementOutput : public QF::IFile {
 public:
  explicit ReplacementOutput(Platform::ReplacementFile& file)
      : m_file(file), m_hash(XXH64_createState()) {
    XXH64_reset(m_hash.get(), 0);
  }
  const uint8_t* GetPointerConst() const override { return nullptr; }
  uint8_t* GetPointer() override { return nullptr; }
  bool Open(const fs::path&, MODE) override { return false; }
  bool Valid() const override { return m_file.Valid(); }
  // The writer only appends; a seek elsewhere would be a fault, and fails the next write.
  void Seek(uint64_t position) const override { m_sought = position != m_size; }
  uint64_t Tell() const override { return m_size; }
  uint64_t GetSize() const override { return m_size; }
  bool Read(void*, uint64_t, uint64_t* count = nullptr) const override {
    if (count) *count = 0;
    return false;
  }
  bool ReadAt(void*, uint64_t, uint64_t, uint64_t* count = nullptr) const override {
    if (count) *count = 0;
    return false;
  }
  bool Write(const wchar_t* data, uint64_t size) override {
    return Write(static_cast<const void*>(data), size);
  }
  bool Write(const void* data, uint64_t size) override {
    if (m_sought || !m_file.WriteAll(data, size)) {
      if (!m_error) m_error = m_sought ? EINVAL : errno;
      return false;
    }
    XXH64_update(m_hash.get(), data, size_t(size));
    m_size += size;
    return true;
  }
  int Error() const { return m_error; }
  ArchiveIdentity Identity() const { return {true, m_size, XXH64_digest(m_hash.get())}; }

 private:
  struct FreeState {
    void operator()(XXH64_state_t* state) const { XXH64_freeState(state); }
  };
  Platform::ReplacementFile& m_file;
  std::unique_ptr<XXH64_state_t, FreeState> m_hash;
  uint64_t m_size = 0;
  mutable bool m_sought = false;
  int m_error = 0;
};

std::string Reason(int error) {
  return error ? std::strerror(error) : std::string("the write failed");
}

// The identity of what `file` holds, read through it from its start.
ArchiveIdentity IdentityOf(const QF::FileHandle& file) {
  ArchiveIdentity identity;
  if (!file.Valid()) return identity;
  identity.exists = true;
  identity.size = file.GetSize();
  XXH64_state_t* state = XXH64_createState();
  XXH64_reset(state, 0);
  std::vector<char> buffer(1 << 20);
  for (uint64_t done = 0; done < identity.size;) {
    uint64_t got = 0;
    file.ReadAt(buffer.data(), std::min<uint64_t>(buffer.size(), identity.size - done), done, &got);
    if (got == 0) break;
    XXH64_update(state, buffer.data(), size_t(got));
    done += got;
  }
  identity.hash = XXH64_digest(state);
  XXH64_freeState(state);
  return identity;
}

// "entry NAME: REASON", or several of them, for the entries a reading found at fault.
std::string DescribeFailures(const std::vector<QF::UnzipFailure>& failures) {
  constexpr size_t kNamed = 4;
  std::string text;
  size_t named = 0;
  for (const QF::UnzipFailure& failure : failures) {
    if (!failure.damaged) continue;
    if (named == kNamed) {
      text += " and others";
      break;
    }
    text += (named == 0 ? "entry " : "; entry ") + failure.entry + ": " + failure.reason;
    ++named;
  }
  return text;
}

// Holds the project folder's lock for a save's last steps (the check that the archive is
// still the one read, the backup and the rename), so that two saves of this machine never
// both pass the check. A file system without such locks goes without.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) {
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) return;  // no locks here: go without
      if (std::chrono::steady_clock::now() > deadline) {
        m_timedOut = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~FolderLock() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool TimedOut() const { return m_timedOut; }

 private:
  int m_fd = -1;
  bool m_timedOut = false;
};

// The backup's new version, a copy of the archive about to be replaced: written and flushed
// first, renamed over the backup only once the new archive is in place.
std::unique_ptr<Platform::ReplacementFile> PrepareBackup(const fs::path& archive,
                                                         const fs::path& backup) {
  const int in = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return nullptr;
  auto copy = std::make_unique<Platform::ReplacementFile>(
      backup.string(), Platform::kContentTag, Platform::ReplacementMode(archive.string()));
  std::vector<char> buffer(1 << 20);
  bool complete = copy->Valid();
  while (complete) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) complete = false;
    if (n <= 0) break;
    complete = copy->WriteAll(buffer.data(), size_t(n));
  }
  ::close(in);
  if (!complete) return nullptr;
  return copy;
}

}  // namespace

std::vector<fs::path> RegularFilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  boost::system::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (fs::is_regular_file(it->path(), error)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

ArchiveCondition InspectArchive(const fs::path& archive, std::string* problem) {
  boost::system::error_code error;
  const fs::file_status status = fs::status(archive, error);
  if (!fs::exists(status)) return ArchiveCondition::kMissing;
  std::string what;
  if (!fs::is_regular_file(status)) {
    what = "not a regular file";
  } else if (fs::file_size(archive, error) == 0 && !error) {
    what = "an empty file";
  } else {
    QF::FileHandle file =
        QF::FileSystem::OpenFile(archive, QF::IFile::FILE_READ, QF::Location::WorkingDir);
    if (!file.Valid()) {
      what = "it cannot be read";
    } else {
      // The damage is reported by the caller, with what it did about it.
      QF::ZipReader reader(file, "", true);
      if (reader.IsValid()) {
        what = DescribeFailures(reader.CheckEntries(5));
        if (what.empty()) return ArchiveCondition::kWhole;
      } else {
        what = reader.GetProblem().empty() ? "not an archive" : reader.GetProblem();
      }
    }
  }
  if (problem) *problem = what;
  return ArchiveCondition::kDamaged;
}

ArchiveIdentity IdentifyArchive(const fs::path& archive) {
  boost::system::error_code error;
  if (!fs::exists(fs::symlink_status(archive, error))) return {};
  QF::FileHandle file =
      QF::FileSystem::OpenFile(archive, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  ArchiveIdentity identity = IdentityOf(file);
  // Something is there even when it cannot be read (a folder, a file of no permission).
  identity.exists = true;
  return identity;
}

namespace {

fs::path OriginFile(const fs::path& liveFolder) {
  fs::path file = liveFolder;
  file += ".origin";
  return file;
}

constexpr const char* kOriginMagic = "orvanta-archive-origin 1";

}  // namespace

void RememberOrigin(const fs::path& liveFolder, const ArchiveOrigin& origin) {
  if (!origin.known) return ForgetOrigin(liveFolder);
  char line[128];
  std::snprintf(line, sizeof line, "\nexists %d\nsize %" PRIu64 "\nhash %016" PRIx64 "\nwhole %d\n",
                origin.archive.exists ? 1 : 0, origin.archive.size, origin.archive.hash,
                origin.readWhole ? 1 : 0);
  std::string damage = origin.damage;
  std::replace(damage.begin(), damage.end(), '\n', ' ');
  const std::string text = kOriginMagic + std::string(line) + "damage " + damage + "\n";
  Platform::ReplaceFileContent(OriginFile(liveFolder).string(), text, 0600);
}

ArchiveOrigin RecallOrigin(const fs::path& liveFolder) {
  ArchiveOrigin origin;
  std::string text;
  bool tooLarge = false;
  if (!Platform::ReadRegularFile(OriginFile(liveFolder).string(), 64 << 10, text, tooLarge))
    return origin;
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kOriginMagic) return origin;
  int fields = 0;
  while (std::getline(lines, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    char* end = nullptr;
    if (key == "exists") {
      origin.archive.exists = value == "1";
    } else if (key == "size") {
      origin.archive.size = std::strtoull(value.c_str(), &end, 10);
    } else if (key == "hash") {
      origin.archive.hash = std::strtoull(value.c_str(), &end, 16);
    } else if (key == "whole") {
      origin.readWhole = value == "1";
    } else if (key == "damage") {
      origin.damage = value;
    } else {
      continue;
    }
    ++fields;
  }
  origin.known = fields == 5;
  return origin;
}

void ForgetOrigin(const fs::path& liveFolder) {
  boost::system::error_code error;
  fs::remove(OriginFile(liveFolder), error);
}

ArchiveReading UnpackArchive(const fs::path& archive, const fs::path& folder) {
  ArchiveReading reading;
  boost::system::error_code error;
  const fs::file_status status = fs::status(archive, error);
  if (!fs::exists(status)) return reading;
  reading.condition = ArchiveCondition::kDamaged;
  reading.identity.exists = true;
  if (!fs::is_regular_file(status)) {
    reading.problem = "not a regular file";
    return reading;
  }
  QF::FileHandle file =
      QF::FileSystem::OpenFile(archive, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!file.Valid()) {
    reading.problem = "it cannot be read";
    return reading;
  }
  // The identity of the bytes read here, from the same open file: a save by another process
  // meanwhile renames a new file into place, which this one does not see.
  reading.identity = IdentityOf(file);
  if (reading.identity.size == 0) {
    reading.problem = "an empty file";
    return reading;
  }
  std::vector<QF::UnzipFailure> failures;
  const auto unpack = [&](const QF::ZipReader& reader) {
    Platform::MakeOwnerOnlyFolder(folder.string());
    reading.whole = reader.UnzipTo(folder, &failures);
    Platform::MakeOwnerOnlyFolder(folder.string());
  };
  bool throughDirectory = false;
  {
    QF::ZipReader reader(file, "", true);
    throughDirectory = reader.IsValid();
    if (throughDirectory) {
      unpack(reader);
      reading.entries = size_t(reader.GetEntryCount());
      reading.problem = DescribeFailures(failures);
      // A file the folder refused says nothing against the archive.
      if (reading.problem.empty()) reading.condition = ArchiveCondition::kWhole;
    } else {
      reading.problem = reader.GetProblem().empty() ? "not an archive" : reader.GetProblem();
    }
  }
  if (!throughDirectory) {
    // No directory to go by: the entries are found from their local headers.
    QF::ZipReader reader(file, QF::ZipReader::LocalHeaders{}, "", true);
    if (reader.GetEntryCount() > 0) unpack(reader);
    reading.entries = std::max<size_t>(reader.GetHeadersFound(), reading.whole);
    if (reader.GetDeclaredEntryCount() >= 0)
      reading.entries = std::max(reading.entries, size_t(reader.GetDeclaredEntryCount()));
    else
      reading.countKnown = false;
    if (const std::string entries = DescribeFailures(failures); !entries.empty())
      reading.problem += "; " + entries;
  }
  for (const QF::UnzipFailure& failure : failures)
    if (!failure.damaged && reading.writeFailure.empty())
      reading.writeFailure =
          "cannot write " + (folder / failure.entry).string() + ": " + failure.reason;
  return reading;
}

bool PackDatabaseFolder(const fs::path& folder, const fs::path& archive, int method,
                        const std::function<void(std::string&)>& transform, std::string* problem,
                        bool keepFolder, ArchiveOrigin* origin, const fs::path& backup) {
  auto fail = [&](const std::string& why) {
    if (problem) *problem = "cannot save " + archive.string() + ": " + why;
    return false;
  };
  const auto damaged = [&](const std::string& damage) {
    return fail("the archive there is damaged (" + damage +
                ") and is kept as it is; the records stay in " + folder.string());
  };
  const bool checksOrigin = origin && origin->known;
  if (!checksOrigin) {
    std::string damage;
    if (InspectArchive(archive, &damage) == ArchiveCondition::kDamaged) return damaged(damage);
  }
  const std::vector<fs::path> files = RegularFilesIn(folder);
  // A database always has files: an empty list is a folder that is gone or cannot be read,
  // which must not become an empty archive.
  if (files.empty()) return fail("the live database " + folder.string() + " holds no files");
  const std::string target = archive.string();
  // What an earlier packing left when its process died.
  Platform::RemoveAbandonedReplacements(target, Platform::kContentTag);
  Platform::ReplacementFile replacement(target, Platform::kContentTag,
                                        Platform::ReplacementMode(target));
  if (!replacement.Valid()) return fail(std::strerror(errno));
  auto* output = new ReplacementOutput(replacement);
  QF::FileHandle out(output, replacement.Path());
  bool complete = true;
  {
    QF::ZipWriter zipfile(out);
    for (const fs::path& path : files) {
      QF::FileHandle file =
          QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
      if (file.Valid() && transform) {
        std::string bytes;
        file.ReadToString(bytes);
        transform(bytes);
        file = QF::FileHandle(new QF::MemoryFile(bytes.data(), bytes.size()), path);
      }
      if (!file.Valid()) return fail("cannot read " + path.string());
      if (!zipfile.AddFile(path.filename().string(), file, method)) {
        complete = false;
        break;
      }
    }
    complete = zipfile.Finish() && complete;
  }
  if (!complete) return fail(Reason(output->Error()));
  const ArchiveIdentity written = output->Identity();

  // The last steps hold the folder's lock: the archive is checked to be the one the records
  // came from, and replaced, with no other save of this machine in between.
  FolderLock lock(archive.parent_path());
  if (lock.TimedOut())
    return fail("another save has held the folder " + archive.parent_path().string() +
                " for 10 s; the records stay in " + folder.string());
  std::unique_ptr<Platform::ReplacementFile> backupCopy;
  if (checksOrigin) {
    const ArchiveIdentity now = IdentifyArchive(archive);
    if (now.exists && !(origin->archive == now))
      return fail(
          "another process (a window or command of another user, machine or mount) has written "
          "it since the records were read from it; they stay in " +
          folder.string() + ": move " + archive.filename().string() +
          " aside and open the project again to save them, or remove that folder to read the "
          "newer archive");
    if (now.exists && !origin->readWhole)
      return damaged(origin->damage.empty() ? "it did not read whole" : origin->damage);
    // The archive replaced was read whole: it becomes the backup, once the new one is there.
    if (now.exists && !backup.empty()) backupCopy = PrepareBackup(archive, backup);
  }
  errno = 0;
  if (!replacement.Commit()) return fail(Reason(errno));
  if (backupCopy && !backupCopy->Commit())
    PrintFunc(2, "The backup %s was not replaced: %s", backup.string().c_str(),
              std::strerror(errno ? errno : EIO));
  if (origin) *origin = ArchiveOrigin{true, written, true, ""};
  if (!keepFolder) {
    boost::system::error_code error;
    fs::remove_all(folder, error);
  }
  return true;
}

std::vector<std::string> RemoveStaleTemporaries(const fs::path& directory,
                                                const std::string& name) {
  std::vector<std::string> removed;
  const fs::path base = directory / name;
  Platform::RemoveAbandonedReplacements(base.string() + ".ovm", Platform::kContentTag, &removed);
  Platform::RemoveAbandonedReplacements(base.string() + ".bak", Platform::kContentTag, &removed);
  Platform::RemoveAbandonedReplacements(base.string() + ".ovg", ".sealing-", &removed);
  for (const std::string& path : removed)
    PrintFunc(1, "Removed %s, left by a save or seal that did not finish", path.c_str());
  return removed;
}

}  // namespace ProjectIO
