#include "projectfileio/databasearchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "platform/filereplace.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "qfframework/qffilesystem/qfzipwriter.h"

namespace fs = boost::filesystem;

namespace ProjectIO {

namespace {

// The archive's bytes go straight to the replacement's descriptor, each write checked: a
// stream's buffer would let a full disk refuse the tail only when it is pushed out.
class ReplacementOutput : public QF::IFile {
 public:
  explicit ReplacementOutput(Platform::ReplacementFile& file) : m_file(file) {}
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
    m_size += size;
    return true;
  }
  int Error() const { return m_error; }

 private:
  Platform::ReplacementFile& m_file;
  uint64_t m_size = 0;
  mutable bool m_sought = false;
  int m_error = 0;
};

std::string Reason(int error) {
  return error ? std::strerror(error) : std::string("the write failed");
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
      if (reader.IsValid()) return ArchiveCondition::kWhole;
      what = reader.GetProblem().empty() ? "not an archive" : reader.GetProblem();
    }
  }
  if (problem) *problem = what;
  return ArchiveCondition::kDamaged;
}

size_t RecoverArchive(const fs::path& archive, const fs::path& folder, size_t& found) {
  found = 0;
  QF::FileHandle file =
      QF::FileSystem::OpenFile(archive, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!file.Valid()) return 0;
  QF::ZipReader reader(file, QF::ZipReader::LocalHeaders{}, "", true);
  found = size_t(reader.GetEntryCount());
  if (found == 0) return 0;
  Platform::MakeOwnerOnlyFolder(folder.string());
  const size_t written = reader.UnzipTo(folder);
  Platform::MakeOwnerOnlyFolder(folder.string());
  return written;
}

bool CopyArchive(const fs::path& archive, const fs::path& backup) {
  const int in = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  Platform::ReplacementFile copy(backup.string(), Platform::kContentTag,
                                 Platform::ReplacementMode(backup.string()));
  std::vector<char> buffer(1 << 20);
  bool complete = copy.Valid();
  while (complete) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) complete = false;
    if (n <= 0) break;
    complete = copy.WriteAll(buffer.data(), size_t(n));
  }
  ::close(in);
  return complete && copy.Commit();
}

bool PackDatabaseFolder(const fs::path& folder, const fs::path& archive, int method,
                        const std::function<void(std::string&)>& transform, std::string* problem,
                        bool keepFolder) {
  auto fail = [&](const std::string& why) {
    if (problem) *problem = "cannot save " + archive.string() + ": " + why;
    return false;
  };
  std::string damage;
  if (InspectArchive(archive, &damage) == ArchiveCondition::kDamaged)
    return fail("the archive there is damaged (" + damage +
                ") and is kept as it is; the records "
                "stay in " +
                folder.string());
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
  errno = 0;
  if (!replacement.Commit()) return fail(Reason(errno));
  if (!keepFolder) {
    boost::system::error_code error;
    fs::remove_all(folder, error);
  }
  return true;
}

}  // namespace ProjectIO
