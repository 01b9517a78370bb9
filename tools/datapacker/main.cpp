// orvanta-packdata: packs the engine's read-only resources into its data archive.
//
//   orvanta-packdata OUTPUT RESOURCES_FOLDER
//
// Every file below RESOURCES_FOLDER becomes an entry of the same relative name, and
// "buildInfo.txt" ("BUILD: <build number>" and "GIT_DESCRIBE: <description>", as this build
// was configured) is added; each entry is one LZ4 block (method 30), scrambled with the
// archive key. The archive is written beside OUTPUT and renamed over it only when complete, so
// a failed run leaves the earlier archive. Exit 0 on success, 1 with one line on stderr else.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "buildinfo.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "qfframework/qffixedconstants.h"

namespace fs = boost::filesystem;

namespace {

constexpr int kLz4Block = 30;

int Fail(const std::string& text) {
  std::fprintf(stderr, "orvanta-packdata: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: orvanta-packdata OUTPUT RESOURCES_FOLDER");
  const fs::path output = fs::absolute(argv[1]);
  const fs::path resources = fs::absolute(argv[2]);
  if (!fs::is_directory(resources)) return Fail("not a folder: " + resources.string());

  // Entries in name order, so that the same resources give the same archive.
  std::vector<std::string> names;
  for (fs::recursive_directory_iterator it(resources), end; it != end; ++it)
    if (fs::is_regular_file(it->path()))
      names.push_back(it->path().lexically_relative(resources).generic_string());
  std::sort(names.begin(), names.end());

  const fs::path partial = output.string() + ".partial";
  bool written = false;
  {
    QF::FileHandle file =
        QF::FileSystem::OpenFile(partial, QF::IFile::FILE_WRITE, QF::Location::WorkingDir);
    if (!file.Valid()) return Fail("cannot write " + partial.string());
    QF::ZipWriter writer(file, QF::kArchiveScrambleKey);
    bool ok = true;
    for (const std::string& name : names) {
      QF::FileHandle source = QF::FileSystem::OpenFile(resources / name, QF::IFile::FILE_READ,
                                                       QF::Location::WorkingDir);
      if (!source.Valid() || !writer.AddFile(name, source, kLz4Block, true)) {
        std::fprintf(stderr, "orvanta-packdata: cannot pack %s\n", name.c_str());
        ok = false;
        break;
      }
    }
    if (ok) {
      const std::string info = "BUILD: " + Orvanta::GetBuildNumber() + "\nGIT_DESCRIBE: " +
                               Orvanta::GetGitDescribe() + "\n";
      QF::FileHandle source(new QF::MemoryFile(info.data(), info.size()), "buildInfo.txt");
      ok = writer.AddFile("buildInfo.txt", source, kLz4Block, true);
    }
    written = writer.Finish() && ok;
  }
  boost::system::error_code error;
  if (!written) {
    fs::remove(partial, error);
    return Fail("the archive was not written: " + output.string());
  }
  fs::rename(partial, output, error);
  if (error) return Fail("cannot replace " + output.string() + ": " + error.message());
  return 0;
}
