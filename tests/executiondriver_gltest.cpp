// The execution driver on the X server of the test run: start-up in each mode with the built
// data archive, what start-up leaves in the settings and in Core, the window as the X server
// sees it through the window states, the archive's icon on the window, frames on request, and
// a display that is not there, and a GLFW that another user started, which outlives the driver.
#include "executiondriver.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "interactiveobject/objectscene.h"
#include "ipc/ddehandler.h"
#include "platform/glfwstart.h"
#include "platform/knownfolders.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfscene/qfscene.h"
#include "support/coregetters.h"
#include "support/enginerun.h"
#include "support/framecounter.h"
#include "support/freshprocess.h"
#include "support/logcapture.h"
#include "support/mountedarchive.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

using OvTest::FrameCounter;

class ExecutionDriverTest : public OvTest::EngineTest {
 protected:
  static unsigned long WindowOf(ExecutionDriver& driver) { return OvTest::WindowOf(driver); }
};

TEST_F(ExecutionDriverTest, ManualStartUpAndTheWindowStates) {
  ConfigManager::LoadConfig();
  ConfigManager::SetIntVariable("skyboxID", -5);
  ConfigManager::SetStringVariable("avatarName", "");
  ConfigManager::SetBoolVariable("dvrStressTest", true);
  ConfigManager::SetBoolVariable("childWindow", true);

  OvTest::LogCapture log;
  ExecutionDriver driver;
  ASSERT_EQ(driver.Initialize(), 0) << log.Text();  // with the crash reports
  EXPECT_TRUE(log.Contains("I: Compiled against GLFW 3.3.8\n")) << log.Text();
  EXPECT_TRUE(log.Contains("I: OpenGL 4.5 (Compatibility Profile) Mesa ")) << log.Text();
  EXPECT_TRUE(log.Contains(" GLSL: 4.50\n")) << log.Text();
  EXPECT_TRUE(log.Contains("I: Reading Font File: fonts/fonts.xml")) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;

  ovApplication* app = driver.GetApp();
  Core* core = app->GetCore();
  ASSERT_NE(core, nullptr);
  for (const void* manager : OvTest::CoreManagers(*core)) EXPECT_NE(manager, nullptr);
  for (const void* library : OvTest::CoreLibraries(*core)) EXPECT_NE(library, nullptr);
  EXPECT_NE(core->GetCardManager(), nullptr);
  // Both virtual displays' handles, the tablet's, the flip menu's four buttons, the key
  // frames' rotation handle, and the podium's 20 buttons and four handles.
  EXPECT_EQ(core->GetObjectScene()->GetGroup("Default").size(), 32u);
  EXPECT_EQ(core->GetHWND(), driver.GetHWND());
  std::vector<std::string> actors;
  for (const auto& [name, prototype] : GUILoader::GetInstance().GetActorPrototypes()) {
    EXPECT_NE(prototype, nullptr) << name;
    actors.push_back(name);
  }
  EXPECT_EQ(actors,
            (std::vector<std::string>{"HighlightGrowButton", "NavBarButton", "SlidingButton",
                                      "TransparentBackgroundButton", "VRSelectorButtom"}));
  EXPECT_EQ(GUILoader::GetInstance().GetGUIFolder(), "Menus/");
  // Crash reports go under the user's documents, in a folder of the user's alone.
  const std::filesystem::path product =
      std::filesystem::path(Platform::GetKnownFolder(Platform::KnownFolder::Documents)) / "Orvanta";
  struct stat info {};
  ASSERT_EQ(::stat(product.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(driver.GetHWND(), nullptr);

  // The free video memory query: the one the driver lists (llvmpipe lists neither).
  std::string extensions;
  ASSERT_EQ(OvTest::RunCommand("glxinfo", &extensions), 0);
  const int query = extensions.find("GL_NVX_gpu_memory_info") != std::string::npos ? 0x9049
                    : extensions.find("GL_ATI_meminfo") != std::string::npos       ? 0x87FC
                                                                                   : 0;
  EXPECT_EQ(core->GetVRamSizeGLint(), query);
  EXPECT_GE(core->GetBuildNumber(), 20200101);   // the configuration date of this build
  EXPECT_EQ(app->GetDPI(), glm::ivec2(72, 72));  // 96 DPI on the test server

  EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), -1);
  ASSERT_NE(app->GetScene(), nullptr);
  EXPECT_EQ(app->GetScene()->GetSkyboxID(), -1);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("dvrStressTest"));
  EXPECT_FALSE(ConfigManager::GetBoolVariable("childWindow"));
  std::string user;
  ASSERT_EQ(OvTest::RunCommand("id -un", &user), 0);
  EXPECT_EQ(ConfigManager::GetStringVariable("avatarName") + "\n", user);

  log.Clear();
  EXPECT_EQ(driver.Initialize(false), 1);  // reported; the running engine stays as it is
  EXPECT_TRUE(log.Contains("Execution Driver was previously initialized")) << log.Text();
  log.Clear();
  driver.RequestUpdate();
  EXPECT_TRUE(log.Contains("Execution Driver is not in async mode")) << log.Text();

  // The window: hidden until brought to the foreground, 12.5 x 8.333 inches at 96 DPI.
  const unsigned long window = WindowOf(driver);
  EXPECT_EQ(OvTest::QueryXWindow(window).mapState, "IsUnMapped");
  driver.Update();
  EXPECT_EQ(OvTest::QueryXWindow(window).mapState, "IsUnMapped");
  driver.BringForeground();
  EXPECT_TRUE(driver.IsGoingToEnterForeground());
  driver.Update();
  EXPECT_TRUE(driver.IsRunningForeground());
  OvTest::XWindowInfo shown = OvTest::QueryXWindow(window);
  EXPECT_EQ(shown.mapState, "IsViewable");
  EXPECT_EQ(shown.width, 1200);
  EXPECT_EQ(shown.height, 799);

  driver.BringBackground();
  EXPECT_TRUE(driver.IsGoingToEnterBackground());
  driver.Update();
  EXPECT_TRUE(driver.IsRunningBringBackground());
  EXPECT_EQ(OvTest::QueryXWindow(window).mapState, "IsUnMapped");

  driver.Close();
  EXPECT_TRUE(driver.IsGoingToExit());

  // A second start beside the engine it holds is refused.
  for (int async = 0; async < 2; ++async) {
    SCOPED_TRACE(async ? "RunAsync" : "Initialize");
    log.Clear();
    EXPECT_EQ(async ? driver.RunAsync(false, false, false) : driver.Initialize(false), 1);
    EXPECT_EQ(app->GetCore(), core);
    EXPECT_EQ(WindowOf(driver), window);
  }
  // Terminating a Manual driver ends it without an assertion: the engine goes on this
  // thread, which owns it.
  log.Clear();
  driver.Terminate();
  EXPECT_FALSE(log.Contains("nothing to terminate")) << log.Text();
  EXPECT_FALSE(log.Contains("OVASSERT")) << log.Text();
  EXPECT_EQ(driver.GetApp()->GetCore(), nullptr);
}

TEST_F(ExecutionDriverTest, AsyncRunsOneFramePerRequest) {
  const int threadsBefore = OvTest::ThreadCount();
  OvTest::LogCapture log;
  {
    ExecutionDriver driver;
    ASSERT_EQ(driver.RunAsync(false, false, false), 0) << log.Text();
    FrameCounter counter;
    for (int i = 0; i < 3; ++i) {
      driver.RequestUpdate();
      driver.Wait();
    }
    EXPECT_EQ(counter.Frames(), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(counter.Frames(), 3);

    log.Clear();
    driver.Update();
    EXPECT_TRUE(log.Contains("\"Update\" should not be called if in async mode")) << log.Text();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(counter.Frames(), 3);

    driver.Terminate();
    EXPECT_EQ(OvTest::ThreadCount(), threadsBefore);
    // The worker freed the application on its own thread before it ended.
    EXPECT_EQ(driver.GetApp()->GetCore(), nullptr);
  }
  EXPECT_EQ(OvTest::ThreadCount(), threadsBefore);
}

// The launch-request service is the process's: an engine that found it running (another
// engine of this process started it) leaves it, and its listener, to that engine.
TEST_F(ExecutionDriverTest, TheServiceOfAnotherEngineOutlivesTheDriver) {
  ASSERT_EQ(DDEHandler::Init(), 1);
  const int threadsBefore = OvTest::ThreadCount();
  {
    ExecutionDriver driver;
    ASSERT_EQ(driver.Initialize(false), 0);
    EXPECT_FALSE(driver.GetApp()->GetCore()->IsSecondEngine());
    driver.Terminate();
  }
  EXPECT_TRUE(DDEHandler::IsServing());
  EXPECT_EQ(OvTest::ThreadCount(), threadsBefore);
  EXPECT_EQ(DDEHandler::Free(), 1);
}

TEST_F(ExecutionDriverTest, AsyncAutoRunsFramesUntilTheWindowCloses) {
  const int threadsBefore = OvTest::ThreadCount();
  ExecutionDriver driver;
  ASSERT_EQ(driver.RunAsync(false, true, false), 0);
  FrameCounter counter;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (counter.Frames() < 5 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(counter.Frames(), 5);
  driver.Close();
  // The worker stops at the end of its frame and frees the application there.
  while (OvTest::ThreadCount() != threadsBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(OvTest::ThreadCount(), threadsBefore);
  EXPECT_TRUE(driver.IsGoingToExit());
  driver.Wait();  // nothing to wait for: the worker has stopped
  EXPECT_EQ(driver.GetApp()->GetCore(), nullptr);
}

// Both checks run in a process of their own: GLFW, once running in a test program (a GL
// fixture's window), stays running and would answer any later glfwInit, display or not.
void CheckWithoutADisplayNothingStarts() {
  OvTest::ScopedEnv env;
  env.Unset("DISPLAY");
  env.Unset("WAYLAND_DISPLAY");
  const int threadsBefore = OvTest::ThreadCount();
  {
    OvTest::LogCapture log;
    ExecutionDriver driver;
    EXPECT_EQ(driver.Initialize(false), 1);
    EXPECT_TRUE(log.Contains("GLFW Error: 65544, X11: The DISPLAY environment variable is missing"))
        << log.Text();
    EXPECT_TRUE(log.Contains("E: Failed to initialize GLFW\nFile:sources/executiondriver.cpp"))
        << log.Text();
  }
  {
    ExecutionDriver driver;
    EXPECT_EQ(driver.RunAsync(false, true, false), 1);
    EXPECT_EQ(OvTest::ThreadCount(), threadsBefore);
  }
  EXPECT_EQ(OvTest::ThreadCount(), threadsBefore);
}

// A host that runs GLFW itself (by glfwInit, or by Platform::StartGlfw as a second engine or
// the tests' GL fixture does) and starts a driver beside its own window: once the driver has
// gone, GLFW still runs and the host's window and context still work.
void CheckAnotherUsersGlfwOutlivesTheDriver(bool throughPlatform) {
  ASSERT_TRUE(throughPlatform ? Platform::StartGlfw() : glfwInit() == GLFW_TRUE);
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* host = glfwCreateWindow(32, 24, "host", nullptr, nullptr);
  ASSERT_NE(host, nullptr);
  {
    ExecutionDriver driver;
    ASSERT_EQ(driver.Initialize(false), 0);
    driver.Update();
  }
  glfwGetError(nullptr);
  (void)glfwGetTime();
  ASSERT_EQ(glfwGetError(nullptr), GLFW_NO_ERROR) << "the driver ended the host's GLFW";
  int width = 0, height = 0;
  glfwGetWindowSize(host, &width, &height);
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 24);
  glfwMakeContextCurrent(host);
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(glfwGetProcAddress("glGetString"));
  ASSERT_NE(getString, nullptr);
  const unsigned char* version = getString(0x1F02);  // GL_VERSION
  EXPECT_TRUE(version && *version) << "the host's context answers no more";
  glfwMakeContextCurrent(nullptr);
  glfwDestroyWindow(host);
  if (throughPlatform)
    Platform::StopGlfw();
  else
    glfwTerminate();
}

TEST_F(ExecutionDriverTest, WithoutADisplayNothingStarts) {
  OV_EXPECT_IN_FRESH_PROCESS(CheckWithoutADisplayNothingStarts());
}

TEST_F(ExecutionDriverTest, AGlfwThatAnotherUserStartedOutlivesTheDriver) {
  OV_EXPECT_IN_FRESH_PROCESS(CheckAnotherUsersGlfwOutlivesTheDriver(false));
  OV_EXPECT_IN_FRESH_PROCESS(CheckAnotherUsersGlfwOutlivesTheDriver(true));
}

TEST_F(ExecutionDriverTest, ClosingTheWindow) {
  struct Case {
    const char* name;
    std::function<void(ExecutionDriver&)> prepare;
    bool goesToExit;
  };
  const Case cases[] = {
      {"no close callback", [](ExecutionDriver&) {}, true},
      {"close to background", [](ExecutionDriver& d) { d.SetCloseToBackground(true); }, false},
      {"a child window", [](ExecutionDriver& d) { d.SetIsChildWindow(true); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExecutionDriver driver;
    ASSERT_EQ(driver.Initialize(false), 0);
    c.prepare(driver);
    driver.BringForeground();
    driver.Update();
    ASSERT_TRUE(driver.IsRunningForeground());
    ASSERT_TRUE(OvTest::SendCloseRequest(WindowOf(driver)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (driver.IsRunningForeground() && std::chrono::steady_clock::now() < deadline)
      driver.Update();
    EXPECT_EQ(driver.IsGoingToExit(), c.goesToExit);
    EXPECT_EQ(driver.IsRunningBringBackground(), !c.goesToExit);
    EXPECT_EQ(OvTest::QueryXWindow(WindowOf(driver)).mapState, "IsUnMapped");
  }
}

TEST_F(ExecutionDriverTest, ClosingInAsyncAutoEndsTheWorker) {
  const int threadsBefore = OvTest::ThreadCount();
  ExecutionDriver driver;
  ASSERT_EQ(driver.RunAsync(false, true, false), 0);
  driver.BringForeground();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!driver.IsRunningForeground() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(driver.IsRunningForeground());
  ASSERT_TRUE(OvTest::SendCloseRequest(WindowOf(driver)));
  while (OvTest::ThreadCount() != threadsBefore && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(driver.IsGoingToExit());
  EXPECT_EQ(OvTest::ThreadCount(), threadsBefore);
  EXPECT_EQ(driver.GetApp()->GetCore(), nullptr);
}

TEST_F(ExecutionDriverTest, ClosingMovesTheWindowIntoTheHostsWindow) {
  OvTest::XHostWindow host(640, 480);
  ExecutionDriver driver;
  ASSERT_EQ(driver.Initialize(false), 0);
  driver.SetIsChildWindow(false);
  driver.BringForeground();
  driver.Update();
  const unsigned long window = WindowOf(driver);
  const unsigned long root = OvTest::QueryXWindow(window).parent;

  // Without the host's property closing only keeps the window open where it is.
  ASSERT_TRUE(OvTest::SendCloseRequest(window));
  for (int i = 0; i < 20; ++i) driver.Update();
  EXPECT_TRUE(driver.IsRunningForeground());
  EXPECT_EQ(OvTest::QueryXWindow(window).parent, root);

  ASSERT_EQ(
      OvTest::RunCommand("xprop -id " + std::to_string(window) +
                         " -f ORVANTA_PARENT 32x -set ORVANTA_PARENT " + std::to_string(host.Id())),
      0);
  ASSERT_TRUE(OvTest::SendCloseRequest(window));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  OvTest::XWindowInfo info;
  do {
    driver.Update();
    info = OvTest::QueryXWindow(window);
  } while (info.parent != host.Id() && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(info.parent, host.Id());
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_TRUE(driver.IsRunningForeground());
  EXPECT_EQ(info.mapState, "IsViewable");
}

// A PNG of `width` x `height` pixels, all of one RGBA colour.
std::string SolidPng(int width, int height, uint32_t rgba) {
  std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = static_cast<unsigned char>(rgba >> 24);
    pixels[i + 1] = static_cast<unsigned char>(rgba >> 16);
    pixels[i + 2] = static_cast<unsigned char>(rgba >> 8);
    pixels[i + 3] = static_cast<unsigned char>(rgba);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
  std::string bytes(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
  bytes.resize(size);
  return bytes;
}

// The window's icon as the X server holds it ("_NET_WM_ICON"): width, height and the first
// pixel (ARGB), in hexadecimal; nothing when the window has none.
std::string IconOf(unsigned long window) {
  std::string text;
  OvTest::RunCommand("xprop -id " + std::to_string(window) +
                         " -f _NET_WM_ICON 32x ' = $0, $1, $2\\n' _NET_WM_ICON",
                     &text);
  const size_t equals = text.find(" = ");
  if (equals == std::string::npos) return "";
  return text.substr(equals + 3, text.find('\n', equals) - equals - 3);
}

TEST_F(ExecutionDriverTest, TheArchivesIconBecomesTheWindowsIconWhenItCanBeRead) {
  ExecutionDriver driver;
  ASSERT_EQ(driver.Initialize(false), 0);
  const unsigned long window = WindowOf(driver);
  std::string bad = SolidPng(16, 24, 0x00FF00FFu);
  bad.resize(bad.size() / 2);
  struct Case {
    const char* name;
    std::string icon;
    std::string expected;  // what the window shows afterwards
  };
  const Case cases[] = {
      {"no icon", "", ""},
      {"cut short", bad, ""},
      {"not a picture", "GIF89a", ""},
      {"16 x 24, red", SolidPng(16, 24, 0xFF0000FFu), "0x10, 0x18, 0xffff0000"},
      // One that cannot be read leaves the icon shown before.
      {"cut short after one", bad, "0x10, 0x18, 0xffff0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> files;
    if (!c.icon.empty()) files["icon.png"] = c.icon;
    OvTest::MountedArchive archive(files);
    // The icon is read whenever the window comes to the foreground.
    driver.BringForeground();
    driver.Update();
    ASSERT_TRUE(driver.IsRunningForeground());
    EXPECT_EQ(IconOf(window), c.expected);
    driver.BringBackground();
    driver.Update();
  }
}

}  // namespace
