// The ray-caster tool over a full Core (no GL): the max distance sections, the width snapped
// to the voxel step, the locked orientations, the trigger release, reset and save, and the
// panel's thresholds, lock list, texts and refresh flags.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"
#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"
#include "toolchain/radialmenucomponent.h"

namespace {

class RayTestProject : public VoxelProject {
 public:
  explicit RayTestProject(Core* core) : VoxelProject(core) {
    OvTest::MemoryProject::Options options;
    options.voxels = glm::vec3(100.0f);
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
};

class RayCasterToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_tool = MakeTool(true, m_controller);
    m_other = MakeTool(false, m_otherController);
    m_project = new RayTestProject(m_core.get());
    m_core->SetProject(m_project);
  }
  void TearDown() override {
    for (auto* tool : {&m_tool, &m_other}) {
      if (GUIElement*& menu = Menu(*tool).menu) {
        menu->UnregisterEvents();
        delete menu;
        menu = nullptr;
      }
      tool->reset();
    }
    m_core.reset();
  }
  std::shared_ptr<Tool> MakeTool(bool primary,
                                 std::shared_ptr<OvTest::FakeController>& controller) {
    auto tool = std::make_shared<Tool>(m_core.get(), "RayCasterTool");
    tool->SetIsPrimary(primary);
    tool->AddComponent<RadialMenuComponent>();
    tool->AddComponent<RayCasterToolLogic>()->Initialize();
    tool->AddComponent<RayCasterToolMenuHandler>();
    tool->SortComponents();
    controller = std::make_shared<OvTest::FakeController>();
    controller->SetIsRightHand(primary);
    tool->SetController(controller);
    return tool;
  }
  RayCasterToolLogic& Logic(const std::shared_ptr<Tool>& tool) {
    return *tool->Find<RayCasterToolLogic>();
  }
  RayCasterToolMenuHandler& Menu(const std::shared_ptr<Tool>& tool) {
    return *dynamic_cast<RayCasterToolMenuHandler*>(tool->GetMenuHandler());
  }
  RayCaster& Caster() { return *m_project->GetRayCaster(); }
  // The voxel step of the test project along x.
  float Step() { return float(1.0 / double(m_project->GetStackSize().x)); }

  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  RayTestProject* m_project = nullptr;
  std::shared_ptr<OvTest::FakeController> m_controller, m_otherController;
  std::shared_ptr<Tool> m_tool, m_other;
};

TEST_F(RayCasterToolTest, HighlightedSectionsChangeTheDistanceWithinItsBounds) {
  RadialMenuComponent& radial = *m_tool->GetRadialMenu();
  EXPECT_EQ(radial.GetButtonLabel(0), "Increase Max Distance");
  EXPECT_EQ(radial.GetButtonLabel(3), "Save Active Site");
  radial.RunButtonCallback(0, RadialButtonEvent::Enter);
  Logic(m_tool).Update(0.01f);
  EXPECT_FLOAT_EQ(Logic(m_tool).GetBoxSize().maxDistance, 0.08f + 0.0025f);
  for (int i = 0; i < 400; ++i) Logic(m_tool).Update(0.01f);
  EXPECT_EQ(Logic(m_tool).GetBoxSize().maxDistance, 0.5f);
  radial.RunButtonCallback(0, RadialButtonEvent::Leave);
  radial.RunButtonCallback(1, RadialButtonEvent::Enter);
  EXPECT_TRUE(Logic(m_tool).IsDecreasing());
  EXPECT_FALSE(Logic(m_tool).IsIncreasing());
  for (int i = 0; i < 400; ++i) Logic(m_tool).Update(0.01f);
  EXPECT_EQ(Logic(m_tool).GetBoxSize().maxDistance, 0.0025f);
  radial.RunButtonCallback(1, RadialButtonEvent::Activate);
  EXPECT_FALSE(Logic(m_tool).IsDecreasing());
}

TEST_F(RayCasterToolTest, WidthsSnapToWholeVoxelSteps) {
  struct Case {
    double steps;
    double snapped;
  };
  const double step = 0.01;
  const Case cases[] = {{2.6, 3.0}, {2.4, 2.0}, {0.3, 1.0}, {1.0, 1.0}, {7.5, 8.0}};
  for (const Case& c : cases)
    EXPECT_NEAR(RayCasterToolLogic::SnapToStep(float(c.steps * step), step), c.snapped * step, 1e-6)
        << c.steps;
  for (double bad : {0.0, -1.0, double(INFINITY), double(NAN)})
    EXPECT_FLOAT_EQ(RayCasterToolLogic::SnapToStep(0.0123f, bad), 0.0123f);
  // The tool snaps its own width and depth to the project's step.
  Logic(m_tool).SetBoxWidth(2.6f * Step());
  EXPECT_NEAR(Logic(m_tool).GetBoxWidth(), 3.0f * Step(), 1e-6f);
  EXPECT_EQ(Logic(m_tool).GetBoxSize().depth, Logic(m_tool).GetBoxWidth());
}

TEST_F(RayCasterToolTest, AxialLockFlipsWhenPointingAlongTheThirdAxis) {
  Logic(m_tool).SetLockMode(1);
  // The pointing direction is the controller's -y: along +z of the (unrotated) project.
  glm::mat4 alongZ(1.0f);
  alongZ[1] = glm::vec4(0.0f, 0.0f, -1.0f, 0.0f);
  alongZ[2] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
  m_controller->SetOrientation(alongZ);
  Logic(m_tool).Update(0.01f);
  EXPECT_TRUE(Logic(m_tool).IsFlipped());
  glm::mat4 against(1.0f);
  against[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
  against[2] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
  m_controller->SetOrientation(against);
  Logic(m_tool).Update(0.01f);
  EXPECT_FALSE(Logic(m_tool).IsFlipped());
  // The box stands about the tip, 7 cm ahead of the controller along its pointing axis (its
  // pose's -z, here the room's +y), as the other tools' tip: not at the controller itself.
  // Its rays run through the tip from the entry face a max distance before it to the exit
  // face as far beyond, so that both surfaces of what the tip is on lie in it.
  m_controller->SetPosition(glm::vec3(0.1f, 0.2f, 0.3f));
  Logic(m_tool).SetLockMode(0);
  Logic(m_tool).Update(0.01f);
  const glm::mat4 box = Logic(m_tool).GetBoxTransform();
  const glm::vec3 tip(0.1f, 0.27f, 0.3f);
  EXPECT_NEAR(glm::length(glm::vec3(box * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)) - tip), 0.0f, 1e-5f);
  const glm::vec3 entry(box * glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
  const glm::vec3 exit(box * glm::vec4(0.0f, -1.0f, 0.0f, 1.0f));
  EXPECT_NEAR(glm::length(entry - tip), glm::length(exit - tip), 1e-5f);
  EXPECT_GT(glm::length(entry - tip), 0.0f);
}

TEST_F(RayCasterToolTest, ReleasePlacesTheSiteAndResetOrSaveClearIt) {
  Logic(m_tool).Update(0.01f);
  Caster().SetMenuRefreshFlags({false, false});
  EXPECT_TRUE(Logic(m_tool).OnButtonUnpress(m_controller, nullptr, QF::VR::IController::Trigger));
  EXPECT_TRUE(Caster().GetIsCastPending());
  EXPECT_EQ(Caster().GetBoxTransform(), Logic(m_tool).GetBoxTransform());
  EXPECT_TRUE(m_project->GetOctree()->GetGetIntenVsDis());
  EXPECT_EQ(Caster().GetMenuRefreshFlags(), (RayCaster::MenuRefreshFlags{true, true}));
  EXPECT_FALSE(Logic(m_tool).OnButtonUnpress(m_controller, nullptr, QF::VR::IController::Grip));

  RayCasterToolLogic::BoxSize grown;
  grown.maxDistance = 0.3f;
  Logic(m_tool).SetBoxSize(grown);
  Logic(m_tool).ResetRayCaster();
  EXPECT_FALSE(Caster().GetIsCastPending());
  EXPECT_EQ(Logic(m_tool).GetBoxSize().maxDistance, 0.08f);
  ASSERT_EQ(m_controller->GetPulses().size(), 1u);

  // Saving needs an active site; it keeps the size it was saved with.
  Logic(m_tool).SetBoxSize(grown);
  Logic(m_tool).SaveActiveSite();
  EXPECT_EQ(Logic(m_tool).GetSavedSize().maxDistance, 0.08f);
  Logic(m_tool).OnButtonUnpress(m_controller, nullptr, QF::VR::IController::Trigger);
  Logic(m_tool).SaveActiveSite();
  EXPECT_EQ(Caster().GetSites().size(), 1u);
  EXPECT_FALSE(Caster().GetIsCastPending());
  EXPECT_EQ(Logic(m_tool).GetSavedSize().maxDistance, 0.3f);
}

TEST_F(RayCasterToolTest, RecordingSendsAndAppliesLocally) {
  QF::FileHandle stream = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  client->Record(stream);
  ASSERT_EQ(client->GetState(), MultiplayerClient::State::Recording);
  Logic(m_tool).Update(0.01f);
  EXPECT_TRUE(Logic(m_tool).OnButtonUnpress(m_controller, nullptr, QF::VR::IController::Trigger));
  EXPECT_TRUE(Caster().GetIsCastPending());
  EXPECT_GT(client->GetCurrentUpdatePacket().Tell(), 34u);
}

TEST_F(RayCasterToolTest, PanelThresholdsTextsAndRefreshFlags) {
  RayCasterToolMenuHandler& menu = Menu(m_tool);
  ASSERT_NE(menu.LoadMenu(), nullptr);
  menu.EventReceiver_OnEvent({"ray_distance_thresholds", "", 0, 0.8f, 0.2f});
  EXPECT_EQ(Caster().GetDistanceThresholds(), glm::vec2(0.2f, 0.8f));
  EXPECT_EQ(Caster().GetMenuRefreshFlags(), (RayCaster::MenuRefreshFlags{false, true}));
  auto* thickness = dynamic_cast<Label*>(menu.menu->FindElement("ThicknessText"));
  ASSERT_NE(thickness, nullptr);
  // No unit: "units"; the box is gone, so the thickness is 0.
  EXPECT_EQ(thickness->GetText(), "Thickness: 0.00 units");
  auto* scale = dynamic_cast<Label*>(menu.menu->FindElement("boxScaleValue"));
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(scale->GetText().substr(scale->GetText().size() - 6), "units2");

  // The other hand's panel refreshes at its update and clears its flag; this hand's stays.
  Caster().SetShowRays(false);
  Menu(m_other).LoadMenu();
  menu.EventReceiver_OnEvent({"show_rays", "", 1, 0.0f});
  EXPECT_TRUE(Caster().GetShowRays());
  Menu(m_other).Update(0.01f);
  auto* box = dynamic_cast<CheckBox*>(Menu(m_other).menu->FindElement("show_ray_checkbox"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsChecked());
  EXPECT_EQ(Caster().GetMenuRefreshFlags(), (RayCaster::MenuRefreshFlags{false, false}));

  // Text values that are no whole decimal ints change nothing.
  for (const char* bad : {"", "x", "1.0", "7", "99999999999"})
    menu.EventReceiver_OnEvent({"select_ray_lock_mode", bad, 0, 0.0f});
  EXPECT_EQ(Logic(m_tool).GetLockMode(), 0);
  menu.EventReceiver_OnEvent({"select_ray_lock_mode", "2", 0, 0.0f});
  EXPECT_EQ(Logic(m_tool).GetLockMode(), 2);
  menu.EventReceiver_OnEvent({"cast_ray_on_launching", "", 1, 0.0f});
  EXPECT_TRUE(ConfigManager::GetBoolVariable("rayCastOnLaunch"));
}

}  // namespace
