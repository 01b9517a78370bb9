// The host program's view command on an X server of the suite's own: each driver shows a
// sample project for a number of frames and closes; a file that is no project, or no
// display, gives one line and a non-zero exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "projectfileio/projectio.h"
#include "support/hostrun.h"
#include "support/peerprocess.h"
#include "support/privatedisplay.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "support/windowshot.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;

int CountLines(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

class HostView : public OvTest::TempHomeTest {
 protected:
  // The cases read what the program says, not what its window shows: the window is drawn on a
  // screen of the suite's own at 48 dots per inch, where it is 600 x 399 (12.5 x 8.33 inches),
  // and the software renderer draws a quarter of the pixels of a 1200 x 800 window a frame.
  static void SetUpTestSuite() { s_displayStarted = s_display.Start("640x480x24", 48); }
  static void TearDownTestSuite() {
    if (s_displayStarted) s_display.Stop();
    s_displayStarted = false;
  }
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_TRUE(s_displayStarted) << "Xvfb did not start";
    const HostRun sample = RunHost("sample " + OvTest::ShellQuote((Home() / "s.ovg").string()));
    ASSERT_EQ(sample.status, 0) << sample.err;
    m_project = OvTest::ShellQuote((Home() / "s" / "s.ovg").string());
  }
  std::string m_project;
  static inline OvTest::PrivateDisplay s_display;
  static inline bool s_displayStarted = false;
};

TEST_F(HostView, EachDriverShowsTheProjectAndCloses) {
  for (const char* driver : {"manual", "async", "auto"}) {
    SCOPED_TRACE(driver);
    const HostRun view =
        RunHost(std::string("-v view ") + m_project + " --driver " + driver + " --frames 60");
    EXPECT_EQ(view.status, 0) << view.err;
    EXPECT_NE(view.err.find("I: Compiled against GLFW 3.3.8\n"), std::string::npos) << view.err;
    EXPECT_NE(view.err.find("I: OpenGL 4.5 (Compatibility Profile) Mesa "), std::string::npos);
    EXPECT_NE(view.err.find(" GLSL: 4.50\n"), std::string::npos);
    EXPECT_EQ(view.err.find("\nE: "), std::string::npos) << view.err;
    EXPECT_TRUE(view.out.empty()) << view.out;
  }
}

// A suite of its own, so that CTest runs it beside the others: memcheck runs the engine on one
// thread, for minutes, and the view's other checks need only a fraction of that.
class HostViewMemcheck : public HostView {};

// The whole engine started, run, closed and freed under memcheck: no invalid access, no
// block lost (what the system's GL and loader do is suppressed by memcheck.supp). Mesa's
// shader disk cache is off for the checked process: it writes its entries from a thread of
// the driver's own, whose work depends on whether the machine's cache is fresh and on
// whether that thread gets to compress an entry before the process ends. Mesa rasterizes
// on the main thread (LP_NUM_THREADS=0): memcheck runs one thread at a time anyway, and the
// rasterizer threads only added their hand-overs (a sixth of the checked run's time). Mesa
// compiles its shaders without LLVM's optimisation passes (GALLIVM_PERF=nopt): what is
// checked is the engine, and the driver's compiling was most of the checked run, which now
// takes three quarters of the time. The engine runs on a screen of its own at 24 dots per
// inch, where its window (12.5 x 8.33 inches) is 300 x 199: the same code runs, and Mesa
// rasterizes a sixteenth of the pixels of a 1200 x 800 window (at 48 dots per inch the checked
// run took a sixth longer). Three frames: the third is the first to draw the project's volume.
TEST_F(HostViewMemcheck, CleanUnderMemcheck) {
  OvTest::PrivateDisplay display;
  ASSERT_TRUE(display.Start("320x240x24", 24)) << "Xvfb did not start";
  const std::string command =
      "MESA_SHADER_CACHE_DISABLE=true LP_NUM_THREADS=0 GALLIVM_PERF=nopt valgrind -q "
      "--error-exitcode=9 "
      "--leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite "
      "--num-callers=30 --suppressions=" +
      OvTest::ShellQuote(std::string(OV_TEST_SOURCE_DIR) + "/tools/memcheck.supp") + " " +
      OvTest::ShellQuote(OV_HOST_PROGRAM) + " view " + m_project + " --frames 3";
  OvTest::TempDir dir;
  std::string output;
  const int status =
      OvTest::RunCommand(command + " 2>" + OvTest::ShellQuote((dir / "err").string()), &output);
  display.Stop();
  const std::string errors = OvTest::ReadFile(dir / "err");
  EXPECT_EQ(status, 0) << errors;
  EXPECT_EQ(errors.find("=="), std::string::npos) << errors;
}

TEST_F(HostView, RefusalsGiveOneLine) {
  OvTest::WriteFile(Home() / "plain.txt", "not a project");
  struct Case {
    std::string args;
    int status;
    const char* mentions;
  };
  const Case cases[] = {
      {"view " + OvTest::ShellQuote((Home() / "plain.txt").string()), 1, "not a project"},
      {"view /definitely/not/here.ovg", 1, "the file does not exist: /definitely/not/here.ovg"},
      {"view", 2, "usage"},
      {"view " + m_project + " --driver sideways", 2, "usage"},
      {"view " + m_project + " --frames many", 2, "--frames"},
      {"env -u DISPLAY " + std::string(OV_HOST_PROGRAM) + " view " + m_project, 1,
       "DISPLAY environment variable is missing"},
      {"env -u DISPLAY " + std::string(OV_HOST_PROGRAM) + " view " + m_project + " --driver auto",
       1, "DISPLAY environment variable is missing"},
      // A display that never answers: asked again for a while, then one line.
      {"env DISPLAY=:65000 " + std::string(OV_HOST_PROGRAM) + " view " + m_project, 1,
       "no window can be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    HostRun run;
    if (c.args.rfind("env ", 0) == 0) {
      // The program itself runs under env: the helper's program name goes in front.
      OvTest::TempDir dir;
      run.status =
          OvTest::RunCommand(c.args + " 2>" + OvTest::ShellQuote((dir / "err").string()), &run.out);
      run.err = OvTest::ReadFile(dir / "err");
    } else {
      run = RunHost(c.args);
    }
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(CountLines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
  }
}

// A project whose database archive reads back nothing is refused by the window: the run ends
// with 1 and the reason, and the archive stays as it was.
TEST_F(HostView, AProjectThatCannotBeOpenedEndsWithOne) {
  OvTest::WriteFile(Home() / "s" / "s.ovm", "");
  const HostRun run = RunHost("view " + m_project + " --frames 20");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("orvanta view: the project could not be opened: "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find((Home() / "s" / "s.ovm").string() + " is damaged (an empty file)"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(Home() / "s" / "s.ovm"));
  EXPECT_EQ(std::filesystem::file_size(Home() / "s" / "s.ovm"), 0u);
}

// A window whose project cannot be saved when it closes (its folder is full; a mount
// namespace of its own with a small tmpfs) ends with 1 and the line that says why; the
// archive stays as it was and the records the window held stay in the live database.
TEST_F(HostView, AProjectThatCannotBeSavedAtClosingEndsWithOneAndKeepsItsRecords) {
  if (OvTest::RunCommand("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs mount namespaces (unshare -m)";
  const std::filesystem::path mount = Home() / "mnt";
  std::filesystem::create_directories(mount);
  OvTest::WriteFile(Home() / "in.csv", "color,x,y,z\nRed,1,2,3\nGreen,-1,0,1\nBlue,0,0,0\n");
  const std::string m = OvTest::ShellQuote(mount.string());
  const std::string p = OvTest::ShellQuote((mount / "s" / "s.ovg").string());
  const std::string host = OvTest::ShellQuote(OV_HOST_PROGRAM);
  const std::string err = OvTest::ShellQuote((Home() / "err").string());
  uintmax_t size = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Home() / "s"))
    if (entry.is_regular_file()) size += entry.file_size();
  // The import fails on the full folder and leaves its points in the live database; the
  // window opens them from there and cannot pack them back either.
  const std::string commands =
      "mount -t tmpfs -o size=" + std::to_string(size / 1024 + 512) + "k tmpfs " + m +
      " && cp -a " + OvTest::ShellQuote((Home() / "s").string()) + " " + m +
      "/s && (dd if=/dev/zero of=" + m + "/fill bs=4k 2>/dev/null; true) && " + host + " counts " +
      p + " --import " + OvTest::ShellQuote((Home() / "in.csv").string()) +
      " >/dev/null 2>&1; echo import=$?; " + host + " view " + p + " --frames 20 2>" + err +
      "; echo view=$?; cmp -s " + m + "/s/s.ovm " +
      OvTest::ShellQuote((Home() / "s" / "s.ovm").string()) + " && echo archive=same; " + host +
      " counts " + p + " --export " + OvTest::ShellQuote((Home() / "out.csv").string()) +
      " 2>/dev/null";
  std::string out;
  OvTest::RunCommand("unshare -m sh -c " + OvTest::ShellQuote(commands) + " 2>&1", &out);
  const std::string said = OvTest::ReadFile(Home() / "err");
  EXPECT_NE(out.find("import=1"), std::string::npos) << out;
  EXPECT_NE(out.find("view=1"), std::string::npos) << out << said;
  EXPECT_NE(said.find("orvanta view: cannot save " + (mount / "s" / "s.ovm").string()),
            std::string::npos)
      << said;
  EXPECT_NE(out.find("archive=same"), std::string::npos) << out;
  EXPECT_NE(out.find("3 points"), std::string::npos) << "the live database lost them: " << out;
}

// A picture of a project on a read-only file system is an ordinary picture: nothing is
// written and nothing is complained about (the mask file is read as it is, or not at all).
TEST_F(HostView, ARenderOfAReadOnlyProjectWritesAndComplainsOfNothing) {
  if (OvTest::RunCommand("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs mount namespaces (unshare -m)";
  const std::filesystem::path mount = Home() / "mnt";
  std::filesystem::create_directories(mount);
  const std::string m = OvTest::ShellQuote(mount.string());
  const std::string picture = OvTest::ShellQuote((Home() / "ro.png").string());
  const std::string commands =
      "mount -t tmpfs -o size=64m tmpfs " + m + " && cp -a " +
      OvTest::ShellQuote((Home() / "s").string()) + " " + m + "/s && mount -o remount,ro " + m +
      " && " + OvTest::ShellQuote(OV_HOST_PROGRAM) + " render " + m + "/s/s.ovg " + picture +
      " 2>" + OvTest::ShellQuote((Home() / "err").string()) + "; echo status=$?";
  std::string out;
  OvTest::RunCommand("unshare -m sh -c " + OvTest::ShellQuote(commands) + " 2>&1", &out);
  const std::string said = OvTest::WithoutProgress(OvTest::ReadFile(Home() / "err"));
  EXPECT_NE(out.find("status=0"), std::string::npos) << out << said;
  EXPECT_EQ(said.find("E: "), std::string::npos) << said;
  EXPECT_EQ(said.find("Mask file"), std::string::npos) << said;
  // The volume is drawn: the picture has the sample's grey values, not an empty frame.
  std::string grey;
  EXPECT_EQ(OvTest::RunPythonIn(Home().string(), R"PY(
import sys, numpy as np
from PIL import Image
p = np.asarray(Image.open(sys.argv[1] + '/ro.png').convert('L'))
print((p > 40).mean())
assert (p > 40).mean() > 0.05
)PY",
                                &grey),
            0)
      << grey;
}

// Mesa keeps its shader disk cache in the user's cache folder and writes it through a mapped
// file: on a full disk that killed the engine at its first shader. A cache folder that is full
// (here a 1 MiB tmpfs, filled) or read-only turns the cache off for the run with one warning,
// and the window starts and shows the volume; so does a picture.
TEST_F(HostView, AFullOrReadOnlyCacheFolderTurnsTheShaderCacheOff) {
  if (OvTest::RunCommand("unshare -m true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs mount namespaces (unshare -m)";
  const std::filesystem::path cache = Home() / "cache";
  std::filesystem::create_directories(cache);
  const std::string c = OvTest::ShellQuote(cache.string());
  const std::string host = OvTest::ShellQuote(OV_HOST_PROGRAM);
  // The window shows the volume: a band of the sample's greys down the window's middle,
  // where the room has its dark ceiling, blue windows and carpet.
  const std::string window =
      "mount -t tmpfs -o size=1m tmpfs " + c + " && (dd if=/dev/zero of=" + c +
      "/fill bs=4k 2>/dev/null; true) && exec env -u " +
      "MESA_SHADER_CACHE_DIR XDG_CACHE_HOME=" + c + " " + host + " view " + m_project;
  {
    OvTest::PeerProcess view({"unshare", "-m", "sh", "-c", window}, (Home() / "view.log").string());
    ASSERT_TRUE(view.Started());
    std::string id;
    OvTest::RunCommand("timeout 60 xdotool search --sync --onlyvisible --pid " +
                           std::to_string(view.Pid()) + " 2>/dev/null | head -n 1",
                       &id);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
    ASSERT_FALSE(id.empty()) << view.Output();
    const std::filesystem::path shot = Home() / "shot.png";
    std::string band;
    const bool shown = OvTest::WaitUntil(
        [&] {
          if (!OvTest::WindowShot(id, shot)) return false;
          band.clear();
          OvTest::RunPythonIn(Home().string(), R"PY(
import sys, numpy as np
from PIL import Image
a = np.asarray(Image.open(sys.argv[1] + '/shot.png').convert('RGB')).astype(int)
column = a[:, a.shape[1] // 2 - 4: a.shape[1] // 2 + 4]
grey = (np.ptp(column, axis=2) < 12) & (column.max(axis=2) > 90)
print('%.2f' % grey.mean())
)PY",
                              &band);
          return std::atof(band.c_str()) > 0.4;
        },
        std::chrono::seconds(60), {}, std::chrono::milliseconds(500));
    EXPECT_TRUE(shown) << "the share of grey down the middle: " << band << view.Output();
    EXPECT_EQ(RunHost("send 10").status, 0);
    EXPECT_TRUE(OvTest::WaitUntil([&] { return !view.Running(); }, std::chrono::seconds(30), {},
                                  std::chrono::milliseconds(50)));
    EXPECT_EQ(view.WaitStatus(), 0) << view.Output();
    const std::string said = view.Output();
    size_t warnings = 0;
    for (size_t at = said.find("the shader disk cache is off"); at != std::string::npos;
         at = said.find("the shader disk cache is off", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, 1u) << said;
    EXPECT_NE(said.find("W: The shader cache folder " + cache.string() +
                        "/mesa_shader_cache cannot be written (only "),
              std::string::npos)
        << said;
  }
  const std::string picture = (Home() / "ro.png").string();
  std::string out;
  OvTest::RunCommand("unshare -m sh -c " +
                         OvTest::ShellQuote("mount -t tmpfs -o size=1m,ro tmpfs " + c +
                                            " && env -u MESA_SHADER_CACHE_DIR XDG_CACHE_HOME=" + c +
                                            " " + host + " render " + m_project + " " +
                                            OvTest::ShellQuote(picture) + "; echo status=$?") +
                         " 2>&1",
                     &out);
  EXPECT_NE(out.find("status=0"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot be written (Read-only file system): the shader disk cache is off"),
            std::string::npos)
      << out;
  EXPECT_TRUE(std::filesystem::exists(picture));
}

// A project that another process of the same user holds (this test, as a window would): a
// second window and the database commands are refused with the one line the README gives, and
// exit 1; neither the database library's lock error nor an assertion reaches the person.
TEST_F(HostView, ASecondWindowOnAProjectHeldElsewhereIsRefused) {
  const std::string path = (Home() / "s" / "s.ovg").string();
  ProjectIO::Project held = ProjectIO::OpenProject(path);
  ASSERT_TRUE(held.GetDBAccessor().IsOpen());
  const std::string line =
      "the project is open in another process (an Orvanta window or command); close it there "
      "and try again: " +
      path;
  const HostRun view = RunHost("view " + m_project + " --frames 20");
  EXPECT_EQ(view.status, 1) << view.err;
  EXPECT_NE(view.err.find("orvanta view: the project could not be opened: " + path + " (" + line +
                          ")\n"),
            std::string::npos)
      << view.err;
  OvTest::WriteFile(Home() / "tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const HostRun meshes =
      RunHost("meshes " + m_project + " import " + OvTest::ShellQuote((Home() / "tri.obj").string()));
  EXPECT_EQ(meshes.status, 1) << meshes.err;
  EXPECT_EQ(meshes.err, "orvanta meshes: " + line + "\n");
  for (const std::string& err : {view.err, meshes.err})
    for (const char* noise : {"lock", "OVASSERT", "report it"})
      EXPECT_EQ(err.find(noise), std::string::npos) << noise << ": " << err;
}

}  // namespace

// `orvanta send` against a viewing engine of the same user, then with none.
TEST_F(HostView, SendTalksToTheRunningEngineAndFailsWithoutOne) {
  const std::string socket = (Home() / ".local/state/Orvanta.ipc").string();
  // What the engine replied: while it still holds the place of the peer before (on a busy
  // machine it lets go late) the dialer says, once per attempt, that it waits.
  const auto replied = [](std::string out) {
    const std::string waiting = "Attempting to connect to Orvanta, please wait...\n";
    while (out.rfind(waiting, 0) == 0) out.erase(0, waiting.size());
    return out;
  };
  {
    OvTest::PeerProcess view({OV_HOST_PROGRAM, "view", (Home() / "s" / "s.ovg").string()},
                             (Home() / "view.log").string());
    ASSERT_TRUE(view.Started());
    OvTest::WaitUntil([&] { return std::filesystem::exists(socket) || !view.Running(); },
                      std::chrono::seconds(60), {}, std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(socket)) << view.Output();
    const HostRun sent = RunHost("send 11");
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(replied(sent.out), "Closed opened projects.\n");
    EXPECT_TRUE(sent.err.empty()) << sent.err;
    const HostRun unknown = RunHost("send 99 text");
    EXPECT_EQ(unknown.status, 0) << unknown.err;
    EXPECT_EQ(replied(unknown.out), "");
    // A second engine beside it says once, in one information line, that the first keeps
    // the channels and the card database, and reports nothing else about them.
    const std::string picture = (Home() / "beside.png").string();
    ASSERT_EQ(RunHost("sample " + OvTest::ShellQuote((Home() / "t.ovg").string())).status, 0);
    const std::string other = OvTest::ShellQuote((Home() / "t" / "t.ovg").string());
    const HostRun quiet = RunHost("render " + other + " " + OvTest::ShellQuote(picture));
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(OvTest::WithoutProgress(quiet.err), "") << quiet.err;
    const HostRun told = RunHost("-v render " + other + " " + OvTest::ShellQuote(picture));
    EXPECT_EQ(told.status, 0) << told.err;
    size_t said = 0;
    for (size_t at = told.err.find("Another Orvanta engine"); at != std::string::npos;
         at = told.err.find("Another Orvanta engine", at + 1))
      ++said;
    EXPECT_EQ(said, 1u) << told.err;
    for (const char* noise : {"NNG", "did not open", "DDE", "\nW: ", "\nE: "})
      EXPECT_EQ(told.err.find(noise), std::string::npos) << noise << ": " << told.err;
    // Command 10 closes the viewing engine, as it says.
    const HostRun shut = RunHost("send 10");
    EXPECT_EQ(shut.status, 0) << shut.err;
    EXPECT_EQ(replied(shut.out), "Orvanta is shutting down.\n");
    EXPECT_TRUE(OvTest::WaitUntil([&] { return !view.Running(); }, std::chrono::seconds(30), {},
                                  std::chrono::milliseconds(50)))
        << view.Output();
    EXPECT_EQ(view.WaitStatus(), 0) << view.Output();
    EXPECT_EQ(view.Output().find("no close callback"), std::string::npos) << view.Output();
  }
  const HostRun none = RunHost("send 11");
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "orvanta send: No running Orvanta engine.\n");
  EXPECT_EQ(RunHost("send eleven").status, 2);
}
