// orvanta-packdata: packs the engine's read-only resources into its data archive.
//
//   orvanta-packdata OUTPUT FOLDER...
//
// Every file below each FOLDER becomes an entry of the same relative name (the shipped
// resources and the ones the build generates share folders such as "shaders/"; the same file
// name in two of them is refused), every folder an entry of its own ahead of what it holds
// (the archive reader places a file only in a folder it has already seen), and
// "buildInfo.txt" ("BUILD: <build number>" and "GIT_DESCRIBE: <description>", as this build
// was configured) is added. Each file is one LZ4 block (method 30), scrambled with the
// archive key. The archive is written beside OUTPUT and renamed over it only when complete,
// so a failed run leaves the earlier archive. Exit 0 on success, 1 with one line on stderr
// else.
#include <cstdio>
#include <map>
#include <string>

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
  if (argc < 3) return Fail("usage: orvanta-packdata OUTPUT FOLDER...");
  const fs::path output = fs::absolute(argv[1]);

  // Entry name -> source file ("" for a folder). In name order a folder ("name/") comes
  // before everything inside it, and the same resources give the same archive.
  std::map<std::string, fs::path> entries;
  for (int i = 2; i < argc; ++i) {
    const fs::path folder = fs::absolute(argv[i]);
    if (!fs::is_directory(folder)) return Fail("not a folder: " + folder.string());
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
      const std::string name = it->path().lexically_relative(folder).generic_string();
      if (fs::is_directory(it->path())) {
        entries.emplace(name + "/", fs::path());
      } else if (fs::is_regular_file(it->path())) {
        if (!entries.emplace(name, it->path()).second)
          return Fail("two files named " + name + " (the second in " + folder.string() + ")");
      }
    }
  }

  const fs::path partial = output.string() + ".partial";
  bool written = false;
  {
    QF::FileHandle file =
        QF::FileSystem::OpenFile(partial, QF::IFile::FILE_WRITE, QF::Location::WorkingDir);
    if (!file.Valid()) return Fail("cannot write " + partial.string());
    QF::ZipWriter writer(file, QF::kArchiveScrambleKey);
    bool ok = true;
    for (const auto& [name, source] : entries) {
      if (source.empty()) {
        ok = writer.AddDirectory(name, true);
      } else {
        QF::FileHandle input =
            QF::FileSystem::OpenFile(source, QF::IFile::FILE_READ, QF::Location::WorkingDir);
        ok = input.Valid() && writer.AddFile(name, input, kLz4Block, true);
      }
      if (!ok) {
        std::fprintf(stderr, "orvanta-packdata: cannot pack %s\n", name.c_str());
        break;
      }
    }
    if (ok) {
      const std::string info = "BUILD: " + Orvanta::GetBuildNumber() +
                               "\nGIT_DESCRIBE: " + Orvanta::GetGitDescribe() + "\n";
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
