#include "projectfileio/databasearchive.h"

#include <algorithm>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipwriter.h"

namespace fs = boost::filesystem;

namespace ProjectIO {

std::vector<fs::path> RegularFilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  boost::system::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (fs::is_regular_file(it->path(), error)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

bool PackDatabaseFolder(const fs::path& folder, const fs::path& archive, int method,
                        const std::function<void(std::string&)>& transform) {
  boost::system::error_code error;
  // Packed into a temporary archive first, so that a failure keeps the previous archive.
  fs::path temporary = archive;
  temporary += ".tmp";
  bool complete = false;
  {
    QF::FileHandle out =
        QF::FileSystem::OpenFile(temporary, QF::IFile::FILE_WRITE, QF::Location::WorkingDir);
    OVASSERT(out.Valid(), "Can not create zip file!.");
    if (!out.Valid()) return false;
    QF::ZipWriter zipfile(out);
    complete = true;
    for (const fs::path& path : RegularFilesIn(folder)) {
      QF::FileHandle file =
          QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
      OVASSERT(file.Valid(), "Can not create zip file!.");
      if (file.Valid() && transform) {
        std::string bytes;
        file.ReadToString(bytes);
        transform(bytes);
        file = QF::FileHandle(new QF::MemoryFile(bytes.data(), bytes.size()), path);
      }
      if (!file.Valid() || !zipfile.AddFile(path.filename().string(), file, method)) {
        complete = false;
        break;
      }
    }
    complete = zipfile.Finish() && complete;
  }
  if (complete && fs::exists(temporary, error)) {
    fs::rename(temporary, archive, error);
    complete = !error;
  }
  if (complete) {
    fs::remove_all(folder, error);
  } else {
    fs::remove(temporary, error);
  }
  return complete;
}

}  // namespace ProjectIO
