// Finding projects behind paths and the in-use probe. The probe is checked against real
// holders: a python3 child holding fcntl.lockf on "LOCK", and python3-plyvel holding the
// database itself.
#include <gtest/gtest.h>

#include <leveldb/db.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "projectfileio/projectio.h"
#include "projectfileio/projectpaths.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace stdfs = std::filesystem;

class ProjectLocate : public OvTest::TempHomeTest {};

TEST_F(ProjectLocate, PathsAndFolders) {
  const std::string magic = "ovrn\x02\0\0\0";
  OvTest::WriteFile(Home() / "lone" / "a.ovg", magic);
  OvTest::WriteFile(Home() / "two" / "a.ovg", magic);
  OvTest::WriteFile(Home() / "two" / "b.ovg", magic);
  OvTest::WriteFile(Home() / "own" / "own.ovg", magic);
  OvTest::WriteFile(Home() / "own" / "x.ovg", magic);
  OvTest::WriteFile(Home() / "caps" / "N.OVG", magic);
  OvTest::WriteFile(Home() / "ims" / "m.ims", "hdf");
  OvTest::WriteFile(Home() / "bad" / "bad.ovg", "nope");
  struct Case {
    stdfs::path path;
    bool found;
    stdfs::path folder;
    std::string name;
    bool imaris, project;
  } cases[] = {
      {Home() / "lone", true, Home() / "lone", "a", false, true},
      {Home() / "lone" / "a.ovg", true, Home() / "lone", "a", false, true},
      {Home() / "two", false, "", "", false, false},
      {Home() / "own", true, Home() / "own", "own", false, true},
      {Home() / "caps", false, "", "", false, false},
      {Home() / "caps" / "N.OVG", false, "", "", false, false},
      {Home() / "ims", true, Home() / "ims", "m", true, true},
      {Home() / "bad", true, Home() / "bad", "bad", false, false},
      {Home() / "none", false, "", "", false, false},
      {Home() / "none.ovg", true, Home(), "none", false, false},
  };
  for (const auto& c : cases) {
    boost::filesystem::path folder;
    std::string name;
    bool imaris = true;
    EXPECT_EQ(ProjectIO::LocateProjectFile(c.path.string(), folder, name, imaris), c.found)
        << c.path;
    if (c.found) {
      EXPECT_EQ(folder.string(), c.folder.string()) << c.path;
      EXPECT_EQ(name, c.name) << c.path;
      EXPECT_EQ(imaris, c.imaris) << c.path;
    }
    EXPECT_EQ(ProjectIO::IsAProjectFile(c.path.string()), c.project) << c.path;
  }
}

class ProjectProbe : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::WriteFile(Home() / "p" / "p.ovg", "ovrn");
    m_live = stdfs::path(ProjectIO::GetLiveDatabaseFolder((Home() / "p").string(), "p").string());
  }
  bool Probe() { return ProjectIO::WasProjectFileOpened((Home() / "p").string()); }
  void MakeDatabase() {
    stdfs::create_directories(m_live.parent_path());
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* db = nullptr;
    ASSERT_TRUE(leveldb::DB::Open(options, m_live.string(), &db).ok());
    delete db;
  }
  // Starts a python3 child that runs `body` (with `path` bound to the live folder), prints
  // "ready" and then sleeps until killed.
  pid_t Hold(const std::string& body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      const std::string script = "import sys,time,fcntl\npath=sys.argv[1]\n" + body +
                                 "\nprint('ready',flush=True)\ntime.sleep(60)\n";
      execl("/usr/bin/python3", "python3", "-c", script.c_str(), m_live.c_str(), nullptr);
      _exit(127);
    }
    close(fds[1]);
    char buffer[6] = {};
    EXPECT_EQ(read(fds[0], buffer, 5), 5);
    close(fds[0]);
    return pid;
  }
  void Release(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  bool PlyvelCanOpen() {
    return OvTest::RunCommand(
               "/usr/bin/python3 -c 'import plyvel,sys; plyvel.DB(sys.argv[1]).close()' " +
               OvTest::ShellQuote(m_live.string()) + " 2>/dev/null") == 0;
  }
  stdfs::path m_live;
};

TEST_F(ProjectProbe, AnswersFromTheLockHolders) {
  EXPECT_FALSE(Probe()) << "no live folder";
  stdfs::create_directories(m_live);
  EXPECT_FALSE(Probe()) << "no LOCK";
  MakeDatabase();
  EXPECT_FALSE(Probe()) << "nobody holds it";
  EXPECT_TRUE(PlyvelCanOpen()) << "the probe left no lock behind";

  pid_t child = Hold("f=open(path+'/LOCK','r+')\nfcntl.lockf(f,fcntl.LOCK_EX|fcntl.LOCK_NB)");
  EXPECT_TRUE(Probe());
  Release(child);
  child = Hold("import plyvel\ndb=plyvel.DB(path)");
  EXPECT_TRUE(Probe());
  Release(child);
  EXPECT_FALSE(Probe());
  EXPECT_FALSE(ProjectIO::WasProjectFileOpened((Home() / "nothing").string()));
}

TEST_F(ProjectProbe, ThisProcessesDatabasesAnswerWithoutLosingTheirLock) {
  MakeDatabase();
  leveldb::Options options;
  leveldb::DB* db = nullptr;
  ASSERT_TRUE(leveldb::DB::Open(options, m_live.string(), &db).ok());
  std::unique_ptr<leveldb::DB> holder(db);
  ProjectIO::NoteLiveDatabaseOpened(m_live.string());
  EXPECT_TRUE(Probe());
  EXPECT_TRUE(Probe());
  EXPECT_FALSE(PlyvelCanOpen()) << "our lock still holds";
  ProjectIO::NoteLiveDatabaseClosed(m_live.string());
  holder.reset();
  EXPECT_FALSE(Probe());
}

// A closing holder (another process, or this one's last task packing the database) removes
// the live folder while the probe looks at its "LOCK": a file that went is nobody's lock.
TEST_F(ProjectProbe, AnswersWhileTheHolderRemovesTheLiveFolder) {
  const stdfs::path lock = m_live / "LOCK";
  std::atomic<bool> stop{false};
  std::thread closer([&] {
    std::error_code ignored;
    while (!stop) {
      stdfs::create_directories(m_live, ignored);
      std::ofstream{lock};
      stdfs::remove_all(m_live, ignored);
    }
  });
  int probes = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  try {
    while (std::chrono::steady_clock::now() < end) {
      EXPECT_FALSE(Probe()) << "after " << probes << " probes";
      ++probes;
    }
  } catch (const std::exception& error) {
    ADD_FAILURE() << "the probe threw after " << probes << " probes: " << error.what();
  }
  stop = true;
  closer.join();
}

}  // namespace

namespace {

namespace stdfs = std::filesystem;
using namespace ProjectIO;

class ProjectDatabaseByPath : public OvTest::TempHomeTest {
 protected:
  // A finished one-block project D/name with the voxel unit `unit`.
  void Make(const stdfs::path& folder, const std::string& name, const std::string& unit) {
    Project p = CreateProject(folder.string(), name);
    p.Init(UINT8, SingleChannel, glm::ivec3(4), 1, 0);
    p.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(4)), 0, 0, MemoryReservation(), false);
    p.FinilizeConversion();
    p.SetVoxelUnit(unit);
  }
  stdfs::path Live(const stdfs::path& folder, const std::string& name) {
    return stdfs::path(GetLiveDatabaseFolder(folder.string(), name).string());
  }
};

// Archive entries that climb out of the live folder are skipped; the rest unpacks.
TEST_F(ProjectDatabaseByPath, ArchiveEntriesStayInsideTheLiveFolder) {
  const stdfs::path project = Home() / "p";
  Make(Home(), "p", "kept");
  const stdfs::path live = Live(project, "p");
  const std::string entries[] = {"../escape", "../../escape2", "sub/../../escape3"};
  std::string add;
  for (const std::string& e : entries) add += "z.writestr(zipfile.ZipInfo('" + e + "'), b'x')\n";
  ASSERT_EQ(OvTest::RunCommand(
                "/usr/bin/python3 -c " +
                OvTest::ShellQuote("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'a')\n" +
                                   add + "z.close()\n") +
                " " + OvTest::ShellQuote((project / "p.ovm").string())),
            0);
  {
    Project p = OpenProject(project.string());
    ASSERT_EQ(p.GetStatus(), PS_VALID);
    EXPECT_EQ(p.GetVoxelUnit(), "kept");
    EXPECT_TRUE(stdfs::exists(live / "CURRENT"));
  }
  for (const char* name : {"escape", "escape2", "escape3"}) {
    EXPECT_FALSE(stdfs::exists(live.parent_path() / name)) << name;
    EXPECT_FALSE(stdfs::exists(live.parent_path().parent_path() / name)) << name;
    EXPECT_FALSE(stdfs::exists(live / name)) << name;
  }
}

// The live folder unpacked from the archive is the user's alone, whatever the umask.
TEST_F(ProjectDatabaseByPath, AnUnpackedLiveFolderIsTheOwnersAlone) {
  const stdfs::path project = Home() / "p";
  Make(Home(), "p", "kept");
  const stdfs::path live = Live(project, "p");
  ASSERT_FALSE(stdfs::exists(live)) << "the closing packed the database";
  const mode_t saved = umask(0);
  Project p = OpenProject(project.string());
  umask(saved);
  ASSERT_EQ(p.GetStatus(), PS_VALID);
  EXPECT_EQ(p.GetVoxelUnit(), "kept");
  struct stat info {};
  ASSERT_EQ(stat(live.c_str(), &info), 0);
  // What LevelDB writes after the unpacking is behind the folder's mode.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(stdfs::exists(live / "CURRENT"));
}

// The same project reached through a symlinked folder is the same live database: the second
// opening gets no database and leaves the first one's alone.
TEST_F(ProjectDatabaseByPath, ASymlinkedSecondSpellingLeavesTheFirstDatabaseIntact) {
  stdfs::create_directories(Home() / "real");
  Make(Home() / "real", "p", "first");
  stdfs::create_directory_symlink(Home() / "real", Home() / "link");
  const stdfs::path live = Live(Home() / "real" / "p", "p");
  ASSERT_EQ(live, Live(Home() / "link" / "p", "p"));
  {
    Project first = OpenProject((Home() / "real" / "p").string());
    ASSERT_EQ(first.GetStatus(), PS_VALID);
    first.SetVoxelUnit("changed");
    {
      Project second = OpenProject((Home() / "link" / "p").string());
      EXPECT_EQ(second.GetStatus(), PS_VALID);
      EXPECT_FALSE(second.GetDBAccessor().IsOpen());
    }
    EXPECT_TRUE(stdfs::exists(live / "CURRENT")) << "the second closing removed nothing";
    EXPECT_EQ(first.GetVoxelUnit(), "changed");
    EXPECT_TRUE(WasProjectFileOpened((Home() / "link" / "p").string()));
    EXPECT_NE(
        OvTest::RunCommand("/usr/bin/python3 -c 'import plyvel,sys; plyvel.DB(sys.argv[1])' " +
                           OvTest::ShellQuote(live.string()) + " 2>/dev/null"),
        0)
        << "the first database still holds its lock";
  }
  Project again = OpenProject((Home() / "real" / "p").string());
  EXPECT_EQ(again.GetVoxelUnit(), "changed");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Closings still pending when the process exits.

namespace {

// The child side: run only as the child of the test below (the environment names its
// folder and how the last handle goes), it never returns.
TEST(ProjectExitChild, DropsItsLastHandleAndExitsAtOnce) {
  const char* folder = std::getenv("OV_EXIT_CHILD_FOLDER");
  const char* mode = std::getenv("OV_EXIT_CHILD_MODE");
  if (!folder || !mode) GTEST_SKIP() << "runs as the child of ProjectClosingAtExit";
  ProjectIO::Project project = ProjectIO::CreateProject(folder, "p");
  project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(64), 1, 1);
  for (int path = 0; path < 9; ++path) {
    Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(64));
    std::memset(block.GetScanLinePtr(0, 0), path, block.GetDataSize());
    project.AddBlock(block, 0, path, MemoryReservation(), false);
  }
  project.FinilizeConversion();
  project.Close();
  project = ProjectIO::OpenProject(std::string(folder) + "/p");
  project.GetDBAccessor().Put("default::exitProbe", mode);
  if (std::string(mode) == "pool task") {
    // The shared pool drops the last handle, maybe after exit has begun.
    TaskManager::GetInstance()->AddTask(new TaskManager::Task(
        [held = std::move(project)]() mutable { held = ProjectIO::Project(); }));
  } else {
    // Its own read task holds the last reference, still at work when exit begins, and
    // hands it to the shared pool when it ends.
    project.GetBlock(0, 1, true, [] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return true;
    });
    project = ProjectIO::Project();
  }
  std::exit(0);
}

class ProjectClosingAtExit : public OvTest::TempHomeTest {};

// A record written just before the last handle goes is in the packed archive, however the
// closing was handed on when the process exited.
TEST_F(ProjectClosingAtExit, PendingClosingsFinishAndPackTheDatabase) {
  for (const char* mode : {"pool task", "own tasks"}) {
    SCOPED_TRACE(mode);
    const stdfs::path folder = Home() / (std::string(mode) == "pool task" ? "a" : "b");
    stdfs::create_directories(folder);
    std::string out;
    const int status = OvTest::RunCommand(
        "OV_EXIT_CHILD_FOLDER=" + OvTest::ShellQuote(folder.string()) + " OV_EXIT_CHILD_MODE=" +
            OvTest::ShellQuote(mode) + " /proc/" + std::to_string(getpid()) +
            "/exe --gtest_filter=ProjectExitChild.DropsItsLastHandleAndExitsAtOnce 2>&1",
        &out);
    ASSERT_EQ(status, 0) << out;
    const stdfs::path ovm = folder / "p" / "p.ovm";
    ASSERT_TRUE(stdfs::is_regular_file(ovm)) << out;
    std::string record;
    ASSERT_EQ(OvTest::RunCommand(
                  "cd " + OvTest::ShellQuote(folder.string()) + " && /usr/bin/python3 -c " +
                      OvTest::ShellQuote("import plyvel, sys, zipfile\n"
                                         "zipfile.ZipFile(sys.argv[1]).extractall('unpacked')\n"
                                         "db = plyvel.DB('unpacked')\n"
                                         "print(db.get(b'default::exitProbe'))\n") +
                      " " + OvTest::ShellQuote(ovm.string()) + " 2>&1",
                  &record),
              0)
        << record;
    EXPECT_EQ(record, "b'" + std::string(mode) + "'\n");
  }
}

}  // namespace
