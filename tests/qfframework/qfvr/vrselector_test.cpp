// The VR selector over a full Core with the simulated runtimes: the overlay's buttons and
// prompt per state, failing headsets, activation and leaving VR, auto-bind and its reports to
// the cloud-session service, the title's style and fade, and the OpenVR monitor restart.
#include "qfframework/qfvr/vrselector.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cloudxr/cloudxrconcierge.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menustate.h"
#include "menustates/menustatemachine.h"
#include "online/requestservice.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfvr/qfnullvr.h"
#include "qfframework/qfvr/vivevr/vivevr.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/simopenvr.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "tutorial/tutorial.h"

extern char** environ;

namespace {

namespace OpenVR = Platform::OpenVR;

// A menu open over the base, for the tutorial action to close.
class VRSelectorOpenMenu : public MenuState {
 public:
  using MenuState::MenuState;
  void Enter() override {}
  uint8_t GetType() const override { return 2; }
};

class VRSelectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_toolchain = std::make_shared<Toolchain>(&m_core);
    m_toolchain->Init();
    m_selector = m_core.GetVRSelector();
    m_selector->Init(m_core.GetEventManager(), m_core.GetMenuStateMachine(), m_toolchain);
    m_runtime->Add(0, OpenVR::HMD);
  }
  void Action(const std::string& name, int checked = 0) {
    QF::BasicEvents::GUIAction action;
    action.action = name;
    action.checked = checked;
    m_selector->EventReceiver_OnEvent(action);
  }
  bool Shown(const char* name) {
    GUIElement* element = m_selector->GetElement(name);
    return element && element->m_visible;
  }
  void Run(float seconds, float step = 0.5f) {
    for (float t = 0.0f; t < seconds - 1e-4f; t += step)
      m_selector->Update(m_sizes, glm::vec2(1.0f), step);
  }

  OvTest::ScopedOpenVR m_runtime;
  Core m_core{glm::ivec2(72, 72), true};
  std::shared_ptr<Toolchain> m_toolchain;
  VRSelector* m_selector = nullptr;
  QF::ScreenBufferSizes m_sizes{};
};

}  // namespace

TEST_F(VRSelectorTest, EnablingShowsTheChoices) {
  EXPECT_EQ(m_selector->GetCurrentState(), 0);
  EXPECT_FALSE(Shown("vr_oculus"));
  Action("vr_vive");  // nothing in state 0
  EXPECT_EQ(m_selector->GetCurrentState(), 0);
  EXPECT_EQ(m_runtime->inits, 0);

  Action("vr_enable");
  EXPECT_EQ(m_selector->GetCurrentState(), 1);
  EXPECT_EQ(m_selector->GetMessage(), "Select VR device:");
  EXPECT_TRUE(Shown("vr_oculus"));
  EXPECT_TRUE(Shown("vr_vive"));
  EXPECT_EQ(m_selector->GetEnableIcon(), "vr_icon_notselected.pvr");

  Action("vr_enable");
  EXPECT_EQ(m_selector->GetCurrentState(), 0);
  EXPECT_EQ(m_selector->GetMessage(), "");
  EXPECT_FALSE(Shown("vr_vive"));
}

TEST_F(VRSelectorTest, FailingHeadsetsFallBackInRed) {
  m_runtime->initError = OpenVR::kInitErrorNotAvailable;
  Action("vr_enable");
  Action("vr_vive");
  EXPECT_EQ(m_selector->GetCurrentState(), 1);
  EXPECT_EQ(m_selector->GetMessage(), "No HMD detected");
  EXPECT_EQ(m_selector->GetMessageColor(), glm::ivec4(255, 20, 20, 255));
  EXPECT_NE(std::dynamic_pointer_cast<NullVR>(m_selector->GetVR()), nullptr);

  Action("vr_oculus");  // no Oculus runtime in this build
  EXPECT_EQ(m_selector->GetCurrentState(), 1);
  EXPECT_EQ(m_selector->GetMessage(), "No oculus detected");
  EXPECT_NE(std::dynamic_pointer_cast<NullVR>(m_selector->GetVR()), nullptr);
  EXPECT_FALSE(m_selector->ShouldUseVirtualDisplay());
}

TEST_F(VRSelectorTest, ActivationAndLeavingVR) {
  auto* project = new VoxelProject(&m_core, false);
  m_core.SetProject(project);
  auto* attached = new VoxelProject(&m_core, true);
  m_core.SetAttachedProject(attached);

  EXPECT_TRUE(m_selector->TrySetState(3));
  EXPECT_EQ(m_selector->GetCurrentState(), 3);
  EXPECT_TRUE(m_selector->ShouldUseVirtualDisplay());
  auto vive = std::dynamic_pointer_cast<ViveVR>(m_selector->GetVR());
  ASSERT_NE(vive, nullptr);
  EXPECT_EQ(vive->GetRenderSize(), glm::ivec2(64, 48));  // the buffers were made
  EXPECT_TRUE(project->GetIsFoveatedEnabled());
  EXPECT_TRUE(attached->GetIsFoveatedEnabled());
  EXPECT_TRUE(Shown("split_eye"));

  vive.reset();
  EXPECT_TRUE(m_selector->TrySetState(0));
  EXPECT_EQ(m_runtime->shutdowns, 1);
  EXPECT_FALSE(project->GetIsFoveatedEnabled());
  EXPECT_TRUE(attached->GetIsFoveatedEnabled());  // only the current project
  EXPECT_FALSE(Shown("split_eye"));
}

TEST_F(VRSelectorTest, AutoBindLocalRetriesEveryThreeSeconds) {
  m_runtime->initError = OpenVR::kInitErrorNotAvailable;
  m_selector->SetAutoBindSteamVRLocal(true);
  Run(2.5f);
  EXPECT_EQ(m_runtime->inits, 0);
  Run(0.5f);
  EXPECT_EQ(m_runtime->inits, 1);
  Run(6.0f);
  EXPECT_EQ(m_runtime->inits, 3);
  EXPECT_EQ(m_selector->GetCurrentState(), 1);
  EXPECT_EQ(m_core.GetCloudXRConcierge()->GetErrorMessage(),
            "VR runtime is not available in this build");
}

TEST_F(VRSelectorTest, ACameraResetPostedByAutoBindLocalReachesNoCoreGoneMeanwhile) {
  // A second Core of the process, whose selector retries once and posts the camera's reset
  // for the next frame; the Core goes before that frame.
  m_runtime->initError = OpenVR::kInitErrorNotAvailable;
  auto core = std::make_unique<Core>(glm::ivec2(72, 72), true);
  auto toolchain = std::make_shared<Toolchain>(core.get());
  toolchain->Init();
  VRSelector* selector = core->GetVRSelector();
  selector->Init(core->GetEventManager(), core->GetMenuStateMachine(), toolchain);
  selector->SetAutoBindSteamVRLocal(true);
  for (int i = 0; i < 6; ++i) selector->Update(m_sizes, glm::vec2(1.0f), 0.5f);
  EXPECT_EQ(m_runtime->inits, 1);
  toolchain.reset();
  core.reset();
  // The next frame of the shared pool runs the reset: its selector is gone, nothing is reached.
  TaskManager::GetInstance()->Update();
  EXPECT_EQ(m_runtime->inits, 1);
}

TEST_F(VRSelectorTest, AutoBindRestartsTheMonitorAndReports) {
  Json::Value routes = OvTest::JsonOf(R"({})");
  auto stub = OvTest::StartTrustedStub(routes);
  ASSERT_TRUE(stub);
  ConfigManager::m_variables.SetStringVariable("conciergeBaseUrl", stub->BaseUrl() + "/");

  // A child of our own named "vrmonitor".
  OvTest::TempDir bin;
  const std::string program = (bin / "vrmonitor").string();
  std::filesystem::copy_file("/bin/sleep", program);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  m_runtime->initError = OpenVR::kInitErrorNotAvailable;
  m_selector->SetAutoBindSteamVR(true);
  // Requests go out on workers: wait for each before the next so that their order holds.
  const auto seen = [&](size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stub->Paths().size() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return stub->Paths();
  };
  OvTest::LogCapture log;
  Run(35.0f);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(log.Contains("task kill vrmonitor.exe"));
  EXPECT_TRUE(log.Contains(std::to_string(child)));
  EXPECT_EQ(m_core.GetCloudXRConcierge()->GetErrorMessage(), "task kill vrmonitor.exe");
  ASSERT_EQ(seen(1).size(), 1u);
  EXPECT_EQ(stub->Paths()[0].rfind("/v1/serverApp/acceptMacAddress/", 0), 0u);

  Run(35.0f);  // state 1: ready
  ASSERT_EQ(seen(2).size(), 2u);
  EXPECT_EQ(stub->Paths()[1], "/v1/serverApp/acceptServerStatus/Ready/");
  m_runtime->initError = OpenVR::kInitErrorNone;
  EXPECT_TRUE(m_selector->TrySetState(3));
  Run(35.0f);  // state 3: active
  ASSERT_EQ(seen(3).size(), 3u);
  EXPECT_EQ(stub->Paths()[2], "/v1/serverApp/acceptServerStatus/Active/");
  // The headset stays off for 1200 s: the last report of the run is stale.
  Run(1190.0f, 5.0f);
  const std::vector<std::string> paths = seen(3 + 34);
  ASSERT_EQ(paths.size(), 37u);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/v1/serverApp/acceptServerStatus/Stale/"), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/v1/serverApp/acceptServerStatus/Active/"), 34);
  WebUtils::Service::GetInstance()->CancelAll();
  ConfigManager::m_variables.SetStringVariable("conciergeBaseUrl", "");
  ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
}

TEST_F(VRSelectorTest, MessagesWithATimeGoAway) {
  Action("catalogue");
  EXPECT_EQ(m_selector->GetMessage(), "Saving image...");
  m_selector->Update(m_sizes, glm::vec2(1.0f), 1.5f);
  EXPECT_EQ(m_selector->GetMessage(), "Saving image...");
  m_selector->Update(m_sizes, glm::vec2(1.0f), 0.5f);
  EXPECT_EQ(m_selector->GetMessage(), "");

  m_selector->SetVrOffTimer(1.0f);
  m_selector->SetCurrentState(3);
  m_selector->Update(m_sizes, glm::vec2(1.0f), 1.0f);
  EXPECT_EQ(m_selector->GetCurrentState(), 0);
}

// A red hint for a button that does nothing in this state goes after a few seconds: it stayed
// through every later tool.
TEST_F(VRSelectorTest, RedHintsGoAway) {
  const struct {
    int state;
    const char* action;
    const char* hint;
  } cases[] = {{2, "catalogue", "Use VR camera tool"},
               {3, "catalogue", "Use VR camera tool"},
               {0, "vr_tutorial", "No tutorial available"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hint);
    m_selector->SetCurrentState(c.state);
    Action(c.action);
    EXPECT_EQ(m_selector->GetMessage(), c.hint);
    EXPECT_EQ(m_selector->GetMessageColor(), VRSelector::kRed);
    Run(1.0f);
    EXPECT_EQ(m_selector->GetMessage(), c.hint);
    Run(4.0f);
    EXPECT_EQ(m_selector->GetMessage(), "");
  }
  m_selector->SetCurrentState(0);
}

TEST_F(VRSelectorTest, TheTutorialActionStartsTheTourOnlyInOpenVR) {
  Tutorial& tutorial = Tutorial::GetInstance();
  struct Reset {
    // No steps: the next update ends any run, so other tests find the tutorial inactive.
    ~Reset() {
      Tutorial::GetInstance().LoadFromText("");
      Tutorial::GetInstance().Update(0.0f);
    }
  } reset;
  tutorial.LoadFromText(R"(<tutorial>
    <step endevent="TeleportPress"><var name="NoObjectMover" value="1"/></step>
    <step endevent="MenuMoveStep"/>
  </tutorial>)");
  MenuStateMachine* menus = m_core.GetMenuStateMachine();
  testing::internal::CaptureStdout();  // the stack's push and pop lines
  menus->PushState<EmptyMenuState>();
  menus->PushState<VRSelectorOpenMenu>();

  for (int state : {0, 1, 2}) {
    m_selector->SetCurrentState(state);
    Action("vr_tutorial");
    EXPECT_EQ(m_selector->GetMessage(), "No tutorial available") << state;
    EXPECT_EQ(m_selector->GetMessageColor(), VRSelector::kRed) << state;
    EXPECT_FALSE(tutorial.IsActive()) << state;
    EXPECT_EQ(menus->GetStateTypes(), std::vector<uint8_t>({0, 2})) << state;
  }

  m_selector->SetCurrentState(3);
  tutorial.Update(0.25f);  // the clock runs while inactive; a start sets it back
  Action("vr_tutorial");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m_selector->GetMessage(), "");
  EXPECT_EQ(m_selector->GetMessageColor(), VRSelector::kWhite);
  EXPECT_EQ(menus->GetStateTypes(), std::vector<uint8_t>({0}));
  EXPECT_TRUE(tutorial.IsActive());
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  EXPECT_EQ(tutorial.GetElapsed(), 0);
  EXPECT_TRUE(tutorial.GetVariable("NoObjectMover"));

  // Started again part-way through, the tour begins at its first step.
  tutorial.OnEvent("TeleportPress");
  ASSERT_EQ(tutorial.GetCurrentStep(), 1);
  Action("vr_tutorial");
  EXPECT_EQ(tutorial.GetCurrentStep(), 0);
  EXPECT_TRUE(tutorial.IsActive());
}

TEST(VRSelectorTitle, StyleAndFade) {
  const std::pair<double, const char*> styles[] = {{1000000.0, "Large"},    {150000.0, "Regular"},
                                                   {1200001.0, "Heading2"}, {149999.0, "Small"},
                                                   {999999.0, "Medium"},    {1200000.0, "Large"}};
  for (const auto& [area, style] : styles)
    EXPECT_STREQ(VRSelector::TitleStyle(area), style) << area;
  EXPECT_EQ(VRSelector::TitleAlpha(0.0f), 200);
  EXPECT_EQ(VRSelector::TitleAlpha(1.0f), 50);
  EXPECT_EQ(VRSelector::TitleAlpha(1.7778f), 0);
  EXPECT_EQ(VRSelector::TitleAlpha(5.0f), 0);
}
