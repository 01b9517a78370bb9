// The data archive packer: the archive the build made, read by Python's zipfile (every
// entry scrambled, every file one LZ4 block) and by the engine's reader (the build
// information as generated, resources byte for byte); refusals that leave an earlier
// archive as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "buildinfo.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "qfframework/qffixedconstants.h"
#include "support/enginerun.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPacker = fs::path(OV_HOST_PROGRAM).parent_path() / "orvanta-packdata";

// The entries the packer makes of the folders: every file and every folder (with its "/"),
// and the build information.
std::set<std::string> ExpectedEntries(const std::vector<fs::path>& folders) {
  std::set<std::string> names{"buildInfo.txt"};
  for (const fs::path& folder : folders)
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      names.insert(entry.path().lexically_relative(folder).generic_string() +
                   (entry.is_directory() ? "/" : ""));
  return names;
}

std::unique_ptr<QF::ZipReader> OpenArchive(const fs::path& archive) {
  QF::FileHandle file =
      QF::FileSystem::OpenFile(archive.string(), QF::IFile::FILE_READ, QF::Location::WorkingDir);
  return std::make_unique<QF::ZipReader>(file, QF::kArchiveScrambleKey);
}

std::string Content(QF::ZipReader& reader, const std::string& name) {
  QF::FileHandle file = reader.OpenFile(name);
  std::string text;
  if (!file.Valid() || !file.ReadToString(text)) return "<missing>";
  return text;
}

int Pack(const std::vector<std::string>& arguments, std::string* output) {
  std::string command = OvTest::ShellQuote(kPacker.string());
  for (const std::string& argument : arguments) command += " " + OvTest::ShellQuote(argument);
  return OvTest::RunCommand(command + " 2>&1", output);
}

TEST(DataPacker, TheBuiltArchive) {
  const fs::path archive = OvTest::BuiltDataArchive();
  const std::set<std::string> expected =
      ExpectedEntries({OV_RESOURCES_DIR, OV_GENERATED_RESOURCES_DIR});
  size_t expectedFiles = 0;
  for (const std::string& name : expected) expectedFiles += name.back() != '/';

  // The names are scrambled too, so zipfile is asked for counts: entries, files (entries
  // with content), scrambled entries, files of method 30.
  std::string output;
  ASSERT_EQ(OvTest::RunPythonIn(archive.string(),
                                "import sys, zipfile\n"
                                "entries = zipfile.ZipFile(sys.argv[1]).infolist()\n"
                                "files = [i for i in entries if i.file_size > 0]\n"
                                "print(len(entries), len(files),\n"
                                "      sum(1 for i in entries if i.flag_bits & 1),\n"
                                "      sum(1 for i in files if i.compress_type == 30))\n",
                                &output),
            0)
      << output;
  std::ostringstream counts;
  counts << expected.size() << " " << expectedFiles << " " << expected.size() << " "
         << expectedFiles << "\n";
  EXPECT_EQ(output, counts.str());

  std::unique_ptr<QF::ZipReader> reader = OpenArchive(archive);
  ASSERT_TRUE(reader->IsValid());
  EXPECT_EQ(Content(*reader, "buildInfo.txt"), "BUILD: " + Orvanta::GetBuildNumber() +
                                                   "\nGIT_DESCRIBE: " + Orvanta::GetGitDescribe() +
                                                   "\n");
  for (const std::string& name : expected) {
    if (name.back() == '/' || name == "buildInfo.txt") continue;
    const fs::path shipped = fs::path(OV_RESOURCES_DIR) / name;
    const fs::path source =
        fs::exists(shipped) ? shipped : fs::path(OV_GENERATED_RESOURCES_DIR) / name;
    EXPECT_EQ(Content(*reader, name), OvTest::ReadFile(source)) << name;
  }
}

TEST(DataPacker, RefusalsKeepTheEarlierArchive) {
  OvTest::TempDir dir;
  OvTest::WriteFile(dir / "a" / "shaders" / "x.vs", "first");
  OvTest::WriteFile(dir / "b" / "shaders" / "y.vs", "second");
  OvTest::WriteFile(dir / "c" / "shaders" / "x.vs", "again");
  const fs::path archive = dir / "data.qf";
  std::string output;
  ASSERT_EQ(Pack({archive.string(), (dir / "a").string(), (dir / "b").string()}, &output), 0)
      << output;
  const std::string packed = OvTest::ReadFile(archive);
  {
    // Folders shared by two resource trees are one entry; their files are all there.
    std::unique_ptr<QF::ZipReader> reader = OpenArchive(archive);
    EXPECT_EQ(Content(*reader, "shaders/x.vs"), "first");
    EXPECT_EQ(Content(*reader, "shaders/y.vs"), "second");
  }

  struct Case {
    std::vector<std::string> arguments;
    const char* mentions;
  };
  const Case cases[] = {
      {{archive.string(), (dir / "a").string(), (dir / "c").string()},
       "two files named shaders/x.vs"},
      {{archive.string(), (dir / "missing").string()}, "not a folder"},
      {{archive.string()}, "usage"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pack(c.arguments, &output), 1) << c.mentions;
    EXPECT_NE(output.find(c.mentions), std::string::npos) << output;
    EXPECT_EQ(OvTest::ReadFile(archive), packed) << c.mentions;
  }
  EXPECT_FALSE(fs::exists(dir / "data.qf.partial"));
}

}  // namespace
