// The authority key setting and the custom key file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "projectfileio/index.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectpaths.h"
#include "projectfileio/projectsigning.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/stringconversions.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

class ProjectSigningKeys : public OvTest::TempHomeTest {};

std::string Base64(const std::array<uint8_t, 32>& key) {
  return Base64Encode(key.data(), 32);
}

TEST_F(ProjectSigningKeys, BuiltInKeyIsAFullOrderPoint) {
  const std::string text = *ProjectIO::GetBuiltInVerificationKey();
  ASSERT_EQ(text, "Xbr77PRjXcsusuC7PUq+sbMCQBjQLOU3y3S+jA8oADM=");
  std::string out;
  ASSERT_EQ(OvTest::RunPython("import base64, nacl.bindings as b\n"
                              "print(b.crypto_core_ed25519_is_valid_point(base64.b64decode('" +
                                  text + "')))\n",
                              &out),
            0)
      << out;
  EXPECT_EQ(out, "True\n");
}

TEST_F(ProjectSigningKeys, AuthorityKeyComesFromTheSetting) {
  // A test authority's key (nacl, seed 01..20) and keys that must be refused.
  std::string authority;
  ASSERT_EQ(OvTest::RunPython("import base64\nfrom nacl.signing import SigningKey\n"
                              "print(base64.b64encode(bytes(SigningKey(bytes(range(1, 33)))"
                              ".verify_key)).decode(), end='')\n",
                              &authority),
            0);
  struct Case {
    std::string setting;
    bool valid;
    std::string key;  // expected Base64 when valid
  } cases[] = {
      {"", true, *ProjectIO::GetBuiltInVerificationKey()},
      {authority, true, authority},
      {"AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false, ""},  // 01 00..00: small order
      {"7P///////////////////////////////////////38=", false, ""},  // y = p - 1: small order
      {"7f///////////////////////////////////////38=", false, ""},  // y = p: not canonical
      {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false, ""},
      {authority.substr(0, 43), false, ""},
      {"not base64 at all, not base64 at all, not b", false, ""},
  };
  for (const auto& c : cases) {
    ConfigManager::SetStringVariable("authorityPublicKey", c.setting);
    OvTest::LogCapture log;
    std::array<uint8_t, 32> key{};
    EXPECT_EQ(ProjectIO::GetAuthorityPublicKey(key), c.valid) << c.setting;
    if (c.valid) {
      EXPECT_EQ(Base64(key), c.key) << c.setting;
      EXPECT_EQ(log.Text(), "") << c.setting;
    } else {
      EXPECT_TRUE(log.Contains("authorityPublicKey is not a valid Ed25519 public key."))
          << c.setting;
      // The log line never repeats the value.
      if (!c.setting.empty()) {
        EXPECT_FALSE(log.Contains(c.setting)) << c.setting;
      }
    }
  }
  ConfigManager::SetStringVariable("authorityPublicKey", "");
}

TEST_F(ProjectSigningKeys, CustomKeyFile) {
  const std::filesystem::path file =
      QF::FileSystem::GetAbsolutePath("encryptionKey.txt", QF::Location::ProgramData).string();
  std::filesystem::create_directories(file.parent_path());
  struct Case {
    size_t length;  // 0: no file
    std::filesystem::perms mode;
    ProjectIO::CustomKeyFile state;
  } cases[] = {
      {32, std::filesystem::perms(0600), ProjectIO::CustomKeyFile::Exact},
      {32, std::filesystem::perms(0400), ProjectIO::CustomKeyFile::Exact},
      {31, std::filesystem::perms(0600), ProjectIO::CustomKeyFile::Short},
      {33, std::filesystem::perms(0600), ProjectIO::CustomKeyFile::Long},
      {32, std::filesystem::perms(0644), ProjectIO::CustomKeyFile::NotPrivate},
      {32, std::filesystem::perms(0640), ProjectIO::CustomKeyFile::NotPrivate},
      {0, std::filesystem::perms(0600), ProjectIO::CustomKeyFile::Missing},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file);
    std::string bytes;
    for (size_t i = 0; i < c.length; ++i) bytes += char(i * 13);  // zero bytes included
    if (c.length) {
      OvTest::WriteFile(file, bytes);
      std::filesystem::permissions(file, c.mode);
    }
    std::string key = "stale";
    EXPECT_EQ(ProjectIO::ReadCustomKeyFile(key), c.state) << c.length;
    const bool usable =
        c.state == ProjectIO::CustomKeyFile::Exact || c.state == ProjectIO::CustomKeyFile::Long;
    EXPECT_EQ(key, usable ? bytes.substr(0, 32) : std::string()) << c.length;
    EXPECT_EQ(ProjectIO::IsCustomKeyFileValid(), c.state == ProjectIO::CustomKeyFile::Exact)
        << c.length;
  }
  // A folder of that name is no key.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  std::string key;
  EXPECT_EQ(ProjectIO::ReadCustomKeyFile(key), ProjectIO::CustomKeyFile::NotPrivate);
}

// The blocks of a project, as bytes, in path order.
std::vector<std::string> AllBlocks(ProjectIO::Project& p) {
  std::vector<std::string> blocks;
  for (int b = 0; b < ProjectIO::BlocksPerFrame(8, p.GetPyramidHeight()); ++b) {
    Raster r = p.GetBlockSynchronous(0, b, MemoryReservation(), false);
    blocks.emplace_back(reinterpret_cast<const char*>(r.GetScanLinePtr(0, 0)), r.GetDataSize());
  }
  return blocks;
}

TEST_F(ProjectSigningKeys, SealedProjectsServeTheSameBlocksAndRecords) {
  const std::string key = std::string("k\0y", 3) + std::string(29, 'z');  // a zero byte too
  const std::filesystem::path keyFile =
      QF::FileSystem::GetAbsolutePath("encryptionKey.txt", QF::Location::ProgramData).string();
  std::filesystem::create_directories(keyFile.parent_path());
  OvTest::WriteFile(keyFile, key);
  std::filesystem::permissions(keyFile, std::filesystem::perms(0600));
  for (const bool custom : {false, true}) {
    const std::string dir = (Home() / (custom ? "c" : "s")).string();
    ASSERT_EQ(OvTest::RunCommand(OvTest::ShellQuote(OV_HOST_PROGRAM) + " sample " + dir +
                                 ".ovg >/dev/null 2>&1"),
              0);
    const std::string path = dir + "/" + (custom ? "c" : "s") + ".ovg";
    std::vector<std::string> before;
    {
      ProjectIO::Project p = ProjectIO::OpenProject(path);
      ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
      before = AllBlocks(p);
      ASSERT_TRUE(p.GetDBAccessor().Put("default::sealingProbe", "kept"));
      p.Close();
    }
    ASSERT_TRUE(custom ? ProjectIO::SignWithCustomKey(path) : ProjectIO::Sign(path)) << custom;
    ProjectIO::Project p =
        custom ? ProjectIO::OpenProjectWithKey(path, key) : ProjectIO::OpenProject(path);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID) << custom;
    EXPECT_EQ(AllBlocks(p), before) << custom;
    std::string probe;
    EXPECT_TRUE(p.GetDBAccessor().Get("default::sealingProbe", probe)) << custom;
    EXPECT_EQ(probe, "kept") << custom;
    p.Close();
    if (custom) {
      // Without its key a custom-keyed project gives only the handle for importing.
      ProjectIO::Project plain = ProjectIO::OpenProject(path);
      EXPECT_NE(plain.GetStatus(), ProjectIO::PS_VALID);
      plain.Close();
    }
  }
}

// A database record that does not read (here the experiment list) refuses the seal with a
// report instead of throwing out of a function that answers by its result.
TEST_F(ProjectSigningKeys, ADamagedExperimentListRefusesTheSeal) {
  const std::string dir = (Home() / "d").string();
  ASSERT_EQ(OvTest::RunCommand(OvTest::ShellQuote(OV_HOST_PROGRAM) + " sample " + dir +
                               ".ovg >/dev/null 2>&1"),
            0);
  {
    ProjectIO::Project p = ProjectIO::OpenProject(dir);
    ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
    ASSERT_TRUE(p.GetDBAccessor().Put("::dirs::second", "\x7f\x7f\x7f\x7f"));
    p.Close();
  }
  const std::string before = OvTest::ReadFile(dir + "/d.ovg");
  OvTest::LogCapture log;
  bool signedIt = true;
  EXPECT_NO_THROW(signedIt = ProjectIO::Sign(dir));
  EXPECT_FALSE(signedIt);
  EXPECT_TRUE(log.Contains("E: Can not seal")) << log.Text();
  EXPECT_EQ(OvTest::ReadFile(dir + "/d.ovg"), before);
}

// Each opening of a sealed file unpacks its database through a private temporary file of
// its own: two sealed projects of one name never read each other's records, whether they
// are opened together in one process or at the same moment by two, and nothing is left in
// the temporary folder.
TEST_F(ProjectSigningKeys, SealedProjectsOfOneNameUnpackApart) {
  const std::filesystem::path temporary =
      std::filesystem::path(QF::FileSystem::GetAbsolutePath("s.ovm", QF::Location::Temp).string())
          .parent_path();
  for (const char* folder : {"one", "two"}) {
    const std::string dir = (Home() / folder).string();
    ASSERT_EQ(OvTest::RunCommand(OvTest::ShellQuote(OV_HOST_PROGRAM) + " sample " + dir +
                                 "/s.ovg >/dev/null 2>&1"),
              0);
    {
      ProjectIO::Project p = ProjectIO::OpenProject(dir + "/s");
      ASSERT_EQ(p.GetStatus(), ProjectIO::PS_VALID);
      p.SetVoxelUnit(folder);
      p.Close();
    }
    ASSERT_TRUE(ProjectIO::Sign(dir + "/s")) << folder;
  }
  auto headersRead = [&](const char* folder) {
    auto impl = std::make_shared<ProjectIO::ProjectImplStandard>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    impl->SetProjectPaths((Home() / folder / "s").string(), "s");
    impl->OpenProjectFile(QF::IFile::FILE_READ);
    impl->CreateIndex();
    return impl;
  };
  {
    auto one = headersRead("one");
    auto two = headersRead("two");
    const std::filesystem::path a = one->GetArchivePath().string();
    const std::filesystem::path b = two->GetArchivePath().string();
    EXPECT_NE(a, b);
    for (const auto& archive : {a, b}) {
      EXPECT_EQ(archive.parent_path(), temporary) << archive;
      ASSERT_TRUE(std::filesystem::is_regular_file(archive)) << archive;
      EXPECT_EQ(std::filesystem::status(archive).permissions(), std::filesystem::perms(0600));
    }
    EXPECT_NE(OvTest::ReadFile(a), OvTest::ReadFile(b));
    two->DropTemporaryArchive();
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(a));
  }
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
  // Two processes opening the two projects at once, several times over.
  const std::string host = OvTest::ShellQuote(OV_HOST_PROGRAM);
  for (int round = 0; round < 8; ++round) {
    std::string out;
    ASSERT_EQ(OvTest::RunCommand("cd " + OvTest::ShellQuote(Home().string()) + " && (" + host +
                                     " info one/s > one.txt & " + host +
                                     " info two/s > two.txt & wait) && grep -h unit one.txt "
                                     "two.txt",
                                 &out),
              0);
    EXPECT_EQ(out, "voxel unit: one\nvoxel unit: two\n") << round;
  }
  for (const char* folder : {"one", "two"}) {
    ProjectIO::Project p = ProjectIO::OpenProject((Home() / folder / "s").string());
    EXPECT_EQ(p.GetVoxelUnit(), folder);
    p.Close();
  }
  EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

}  // namespace
