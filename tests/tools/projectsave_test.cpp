// The host's writing commands on a project whose folder is full or read-only, each run in a
// mount namespace of its own (a small tmpfs): the command fails with one line, the archive
// stays byte for byte as it was, and what was imported stays in the live database. A
// read-only project still opens for the commands that only read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectpaths.h"
#include "support/tempdir.h"

namespace {

namespace stdfs = std::filesystem;

class ProjectSave : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    if (OvTest::RunCommand("unshare -m true 2>/dev/null") != 0)
      GTEST_SKIP() << "needs mount namespaces (unshare -m)";
    source = Home() / "source";
    stdfs::create_directories(source);
    ProjectIO::Project p = ProjectIO::CreateProject(source.string(), "p");
    p.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 0);
    p.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(8)), 0, 0, MemoryReservation(), false);
    p.FinilizeConversion();
    p.Close();
    mount = Home() / "mnt";
    stdfs::create_directories(mount);
    OvTest::WriteFile(Home() / "in.csv", "color,x,y,z\nRed,1,2,3\nGreen,-1,0,1\nBlue,0,0,0\n");
    OvTest::WriteFile(Home() / "tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  }

  // Runs `commands` (sh) in a mount namespace whose tmpfs at `mount` holds a copy of the
  // project as "p" and is made full or read-only first. Prints what the commands print.
  std::string InNamespace(const std::string& how, const std::string& commands) {
    const std::string m = OvTest::ShellQuote(mount.string());
    std::string prepare = "mount -t tmpfs -o size=2m tmpfs " + m + " && cp -a " +
                          OvTest::ShellQuote((source / "p").string()) + " " + m + "/p && ";
    if (how == "full")
      prepare += "(dd if=/dev/zero of=" + m + "/fill bs=4k 2>/dev/null; true) && ";
    else
      prepare += "mount -o remount,ro " + m + " && ";
    std::string out;
    OvTest::RunCommand("unshare -m sh -c " + OvTest::ShellQuote(prepare + commands) + " 2>&1",
                       &out);
    return out;
  }

  std::string Host(const std::string& args) {
    return OvTest::ShellQuote(OV_HOST_PROGRAM) + " " + args;
  }

  stdfs::path source, mount;
};

TEST_F(ProjectSave, AFullOrReadOnlyFolderFailsTheWriteAndKeepsTheArchive) {
  const std::string p = OvTest::ShellQuote((mount / "p").string());
  const std::string archive = OvTest::ReadFile(source / "p" / "p.ovm");
  ASSERT_FALSE(archive.empty());
  struct Case {
    const char* how;
    std::string write, check, kept;
  } cases[] = {
      {"full", "counts " + p + " --import " + (Home() / "in.csv").string(),
       "counts " + p + " --export " + (Home() / "out.csv").string(), "3 points"},
      {"read-only", "counts " + p + " --import " + (Home() / "in.csv").string(),
       "counts " + p + " --export " + (Home() / "out.csv").string(), "3 points"},
      {"full", "meshes " + p + " import " + (Home() / "tri.obj").string(), "meshes " + p + " list",
       "tri.obj"},
      {"read-only", "meshes " + p + " import " + (Home() / "tri.obj").string(),
       "meshes " + p + " list", "tri.obj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + ": " + c.write);
    // The command's status, its stderr, whether the archive is the same, and then what
    // the live database holds.
    const std::string out = InNamespace(
        c.how, Host(c.write) + " >/dev/null 2>" + OvTest::ShellQuote((Home() / "err").string()) +
                   "; echo status=$?; cmp -s " + p + "/p.ovm " +
                   OvTest::ShellQuote((source / "p" / "p.ovm").string()) +
                   " && echo archive=same; " + Host(c.check) + " 2>&1");
    const std::string err = OvTest::ReadFile(Home() / "err");
    EXPECT_NE(out.find("status=1"), std::string::npos) << out << err;
    EXPECT_NE(out.find("archive=same"), std::string::npos) << out;
    EXPECT_NE(out.find(c.kept), std::string::npos) << "the live database lost it: " << out;
    EXPECT_NE(err.find("cannot save " + (mount / "p" / "p.ovm").string()), std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(OvTest::ReadFile(source / "p" / "p.ovm"), archive);
    // A read-only project's refused import stays in this user's store alone, and says so.
    if (std::string(c.how) == "read-only") {
      EXPECT_NE(out.find("are those kept in this user's store"), std::string::npos) << out;
    }
    // The next case starts from the archive again.
    stdfs::remove_all(ProjectIO::GetLiveDatabaseFolder((mount / "p").string(), "p").string());
  }
}

TEST_F(ProjectSave, AReadOnlyProjectOpensForTheCommandsThatRead) {
  const std::string p = OvTest::ShellQuote((mount / "p").string());
  const std::string out = InNamespace(
      "read-only", Host("info " + p) + "; echo info=$?; " +
                       Host("counts " + p + " --export " + (Home() / "out.csv").string()) +
                       "; echo export=$?");
  EXPECT_NE(out.find("status: PS_VALID"), std::string::npos) << out;
  EXPECT_NE(out.find("info=0"), std::string::npos) << out;
  EXPECT_NE(out.find("0 points"), std::string::npos) << out;
  EXPECT_NE(out.find("export=0"), std::string::npos) << out;
  EXPECT_NE(out.find("changes to it cannot be saved"), std::string::npos) << out;
  EXPECT_FALSE(
      stdfs::exists(ProjectIO::GetLiveDatabaseFolder((mount / "p").string(), "p").string()))
      << "a reading command left its live copy";
}

// A conversion into a folder that cannot be written says so, with the system's reason, before
// it reads any input: whether the folder is there or would have to be made.
TEST_F(ProjectSave, AConversionIntoAReadOnlyFolderSaysItCannotBeWritten) {
  const std::string input = OvTest::ShellQuote((Home() / "in.tif").string());
  struct Case {
    std::string output, says;
  } cases[] = {
      {(mount / "q.ovg").string(), "the folder '" + mount.string() + "' cannot be written: "},
      {(mount / "new" / "q.ovg").string(),
       "cannot create the folder '" + (mount / "new").string() + "': "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out =
        InNamespace("read-only", Host("convert " + input + " " + OvTest::ShellQuote(c.output)) +
                                     "; echo status=$?");
    EXPECT_NE(out.find("status=1"), std::string::npos) << out;
    EXPECT_NE(out.find("orvanta convert: " + c.says + "Read-only file system\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("is not a folder"), std::string::npos) << out;
  }
}

// A user's store too full to unpack the database into: the command says so, naming the file
// the store refused and why, and the project's files stay as they were.
TEST_F(ProjectSave, AFullUserStoreGivesItsRealCause) {
  const std::filesystem::path store = Home() / "store";
  std::filesystem::create_directories(store);
  const std::string s = OvTest::ShellQuote(store.string());
  const std::string p = OvTest::ShellQuote((source / "p").string());
  const std::string archive = OvTest::ReadFile(source / "p" / "p.ovm");
  std::string out;
  OvTest::RunCommand(
      "unshare -m sh -c " +
          OvTest::ShellQuote("mount -t tmpfs -o size=64k tmpfs " + s + " && (dd if=/dev/zero of=" +
                             s + "/fill bs=4k 2>/dev/null; true) && XDG_DATA_HOME=" + s + " " +
                             Host("counts " + p + " --export " + (Home() / "out.csv").string()) +
                             "; echo status=$?") +
          " 2>&1",
      &out);
  EXPECT_NE(out.find("status=1"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot be unpacked into this user's store"), std::string::npos) << out;
  EXPECT_NE(out.find("No space left on device"), std::string::npos) << out;
  EXPECT_EQ(out.find("has no database"), std::string::npos) << out;
  EXPECT_EQ(OvTest::ReadFile(source / "p" / "p.ovm"), archive);
}

// A project open here while another process imports into it: one of another user's store
// (another HOME), or of this user's reaching the folder through a second mount, which has a
// live database of its own. The import is saved; this process's save is refused with its
// line, so the archive keeps the import, and this process's records stay in its store.
TEST_F(ProjectSave, ASaveNeverWritesOverAnImportOfAnotherHomeOrMount) {
  const std::string other = "HOME=" + OvTest::ShellQuote((Home() / "other").string()) + " ";
  const std::string csv = (Home() / "in.csv").string();
  std::filesystem::create_directories(Home() / "other");
  for (const bool throughMount : {false, true}) {
    SCOPED_TRACE(throughMount ? "another mount" : "another home");
    const std::filesystem::path folder = Home() / (throughMount ? "m" : "h") / "p";
    std::filesystem::create_directories(folder.parent_path());
    ASSERT_EQ(OvTest::RunCommand("cp -a " + OvTest::ShellQuote((source / "p").string()) + " " +
                                 OvTest::ShellQuote(folder.string())),
              0);
    const std::string p = folder.string(), q = OvTest::ShellQuote(p);
    const std::string import =
        throughMount ? "unshare -m sh -c " +
                           OvTest::ShellQuote("mount --bind " + q + " " +
                                              OvTest::ShellQuote(mount.string()) + " && " +
                                              Host("counts " + mount.string() + " --import " + csv))
                     : other + Host("counts " + q + " --import " + csv);
    std::string problem;
    {
      ProjectIO::Project open = ProjectIO::OpenProject(p);
      ASSERT_TRUE(open.GetDBAccessor().IsOpen());
      std::string out;
      EXPECT_EQ(OvTest::RunCommand(import + " 2>&1", &out), 0) << out;
      EXPECT_NE(out.find("3 points"), std::string::npos) << out;
      auto* standard =
          dynamic_cast<ProjectIO::ProjectImplStandard*>(open.GetImplementation().get());
      EXPECT_FALSE(standard->SaveDatabase(problem));
    }  // the closing's save is refused too
    EXPECT_NE(problem.find("cannot save " + p + "/p.ovm: another process"), std::string::npos)
        << problem;
    const std::string live = ProjectIO::GetLiveDatabaseFolder(p, "p").string();
    EXPECT_TRUE(std::filesystem::exists(live + "/CURRENT")) << "this process's records went";
    // The archive holds the import, as a process of the other store reads it.
    std::string out;
    EXPECT_EQ(
        OvTest::RunCommand(
            other + Host("counts " + q + " --export " + (Home() / "out.csv").string()) + " 2>&1",
            &out),
        0)
        << out;
    EXPECT_NE(out.find("3 points"), std::string::npos) << out;
  }
}

}  // namespace
