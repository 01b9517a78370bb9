// The measuring tool over a full Core (no GL): polylines and their live values, the
// line-segment and cut-plane rules, deleting and finishing, anchor drags, the dashed lines,
// the screen's texts and the menu's prompts and settings.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "support/testdb.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/measuring/measuringcomponents.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using CtrlButton = QF::VR::IController::Button;

class MeasureTestProject : public VoxelProject {
 public:
  explicit MeasureTestProject(Core* core) : VoxelProject(core) {
    SetProjectFile(OvTest::MemoryProject::Handle(
        OvTest::MemoryProject::Create(OvTest::MemoryProject::Options())));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    m_transformation->SetScale(1.0f);
  }
};

struct MeasureHand {
  std::shared_ptr<Tool> tool;
  MeasuringToolLogic* logic = nullptr;
  MeasuringToolScene* scene = nullptr;
  MeasuringToolMenuHandler* menu = nullptr;
  std::shared_ptr<OvTest::FakeController> controller;
};

class MeasuringToolTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_right = MakeHand(true);
    m_left = MakeHand(false);
    m_project = new MeasureTestProject(m_core.get());
    m_core->SetProject(m_project);
    // Most cases build a polyline point by point: "Separate line segments" off.
    m_shippedLineSegments = ConfigManager::GetBoolVariable("measureLineSegments");
    ConfigManager::SetBoolVariable("measureLineSegments", false);
  }
  void TearDown() override {
    for (MeasureHand* hand : {&m_right, &m_left})
      if (GUIElement*& menu = hand->menu->menu) {
        menu->UnregisterEvents();
        delete menu;
        menu = nullptr;
      }
    m_right = {};
    m_left = {};
    m_core.reset();
  }
  MeasureHand MakeHand(bool right) {
    MeasureHand hand;
    hand.tool = std::make_shared<Tool>(m_core.get(), "MeasuringTool");
    hand.tool->SetIsPrimary(right);
    hand.tool->AddComponent<RadialMenuComponent>();
    hand.logic = hand.tool->AddComponent<MeasuringToolLogic>();
    hand.scene = hand.tool->AddComponent<MeasuringToolScene>();
    hand.menu = hand.tool->AddComponent<MeasuringToolMenuHandler>();
    hand.tool->SortComponents();
    hand.scene->Start();
    hand.logic->Start();
    hand.controller = std::make_shared<OvTest::FakeController>();
    hand.tool->SetController(hand.controller);
    return hand;
  }
  MeasuringToolManager& Manager() { return *m_project->GetMeasuringToolManager(); }
  void TipAt(const glm::vec3& p) {
    m_right.controller->SetPosition(m_project->GetTransformation()->ModelToWorld(p) +
                                    glm::vec3(0, 0, 0.07f));
  }
  void Frame() {
    m_right.logic->Update(0.01f);
    m_right.scene->Update(0.01f);
  }
  void Press(CtrlButton b) {
    m_right.controller->SetButton(b, 3);
    m_right.logic->OnButtonPress(m_right.controller, nullptr, b);
  }
  void Release(CtrlButton b) {
    m_right.controller->SetButton(b, 0);
    m_right.logic->OnButtonUnpress(m_right.controller, nullptr, b);
  }
  // A click at project point `p`, with a frame before it.
  void ClickAt(const glm::vec3& p) {
    TipAt(p);
    Frame();
    Press(CtrlButton::Trigger);
    Release(CtrlButton::Trigger);
  }
  std::vector<std::string> ScreenTexts() {
    std::vector<std::string> texts;
    for (const auto& line : m_right.scene->GetScreenLines()) texts.push_back(line.text);
    return texts;
  }

  OvTest::DefaultSettings m_settings;
  bool m_shippedLineSegments = false;
  std::unique_ptr<Core> m_core;
  MeasureHand m_right, m_left;
  MeasureTestProject* m_project = nullptr;
};

TEST_F(MeasuringToolTest, APolylineShowsTipToLastWhileAimingAndFinishes) {
  ClickAt({0, 0, 0});
  EXPECT_EQ(m_right.logic->GetPointCount(), 1);
  EXPECT_EQ(m_right.logic->GetSegmentLengths(), std::vector<float>{0.0f});
  EXPECT_FLOAT_EQ(m_right.logic->GetTotalLength(), 0.0f);
  TipAt({0.3f, 0.4f, 0});
  Frame();
  EXPECT_FLOAT_EQ(m_right.scene->GetSegmentLength(), 0.5f);
  EXPECT_FLOAT_EQ(m_right.scene->GetTotalLength(), 0.5f);
  EXPECT_EQ(ScreenTexts(), (std::vector<std::string>{"Distance Mode", "Local: <c#a0a010ff>0.50</c>",
                                                     "Total: <c#a0a010ff>0.50</c>"}));
  ClickAt({0.3f, 0.4f, 0});
  EXPECT_FLOAT_EQ(m_right.logic->GetTotalLength(), 0.5f);

  // Finish stores it; the next release places nothing.
  m_right.tool->GetRadialMenu()->RunButtonCallback(3, 2);
  ASSERT_EQ(Manager().GetLengthMeasurements().size(), 1u);
  EXPECT_EQ(Manager().GetLengthMeasurements()[0].size(), 2u);
  Release(CtrlButton::Trigger);
  EXPECT_EQ(m_right.logic->GetPointCount(), 0);
  // A single point is dropped by the finish button.
  ClickAt({1, 1, 1});
  m_right.logic->FinishMeasurement();
  EXPECT_EQ(Manager().GetLengthMeasurements().size(), 1u);

  // Without a project the screen asks for one.
  m_core->SetProject(nullptr);
  m_project = nullptr;
  m_right.scene->Update(0.01f);
  ASSERT_EQ(m_right.scene->GetScreenLines().size(), 1u);
  EXPECT_EQ(m_right.scene->GetScreenLines()[0].text, "Load Project");
  EXPECT_EQ(m_right.scene->GetScreenLines()[0].colour, glm::ivec4(255, 0, 0, 255));
}

TEST_F(MeasuringToolTest, WithTheShippedSettingsTwoClicksAreOneStoredMeasurement) {
  ConfigManager::SetBoolVariable("measureLineSegments", m_shippedLineSegments);
  ClickAt({0, 0, 0});
  ClickAt({3, 4, 0});
  ASSERT_EQ(Manager().GetLengthMeasurements().size(), 1u);
  EXPECT_FLOAT_EQ(Manager().GetLengthMeasurements()[0].back().totalLength, 5.0f);
  EXPECT_EQ(m_right.logic->GetPointCount(), 0);
}

TEST_F(MeasuringToolTest, APolylineInProgressIsLabelledAndKeptWhenTheToolIsPutAway) {
  const auto& requests = m_core->GetLabelTextureFactory()->GetRequests();
  ClickAt({0, 0, 0});
  ClickAt({3, 4, 0});
  // The running length to the tip, 5 + 12, in the project's unit (voxels without one).
  TipAt({3, 4, 12});
  Frame();
  std::string texts;
  for (const auto& [text, request] : requests) texts += " '" + text + "'";
  EXPECT_EQ(requests.count("17.00 voxels"), 1u) << texts;
  EXPECT_TRUE(Manager().GetLengthMeasurements().empty());
  m_right.tool->FinishWorkInProgress();
  ASSERT_EQ(Manager().GetLengthMeasurements().size(), 1u);
  EXPECT_EQ(Manager().GetLengthMeasurements()[0].size(), 2u);
  EXPECT_FLOAT_EQ(Manager().GetLengthMeasurements()[0].back().totalLength, 5.0f);
  EXPECT_EQ(m_right.logic->GetPointCount(), 0);
  // Taken up again, the next click starts a new polyline; a single point is dropped.
  Press(CtrlButton::Trigger);
  Release(CtrlButton::Trigger);
  EXPECT_EQ(m_right.logic->GetPointCount(), 1);
  m_right.tool->FinishWorkInProgress();
  EXPECT_EQ(m_right.logic->GetPointCount(), 0);
  EXPECT_EQ(Manager().GetLengthMeasurements().size(), 1u);

  // An angle in progress is dropped; an anchor being dragged stays where it is.
  Manager().SetAngleMode(true);
  ClickAt({0, 0, 0});
  m_right.tool->FinishWorkInProgress();
  EXPECT_EQ(m_right.logic->GetAngleClicks(), 0);
  Manager().SetAngleMode(false);
  TipAt({3, 4, 0});
  Frame();
  Press(CtrlButton::Trigger);
  ASSERT_TRUE(m_right.logic->IsMovingAnchor());
  TipAt({6, 8, 0});
  Frame();
  m_right.tool->FinishWorkInProgress();
  EXPECT_FALSE(m_right.logic->IsMovingAnchor());
  EXPECT_TRUE(Manager().GetFollowWorldState());
  EXPECT_FLOAT_EQ(Manager().GetLengthMeasurements()[0].back().totalLength, 10.0f);
  // The release of that press places nothing.
  Release(CtrlButton::Trigger);
  EXPECT_EQ(m_right.logic->GetPointCount(), 0);
}

// A measurement's labels read where the person stands: near the eye a texel is 1.2 mm, on
// the volume metres away a texel spans 1/400 radian (digits some 10 window pixels high in the
// desktop headset, where 1.2 mm at 2.5 m drew them 4 pixels high). The running length's label
// (Core's renderer, in the world) and the stored measurement's (the project's renderer drawn
// after the volume, in the project's space), each seen from 10 cm and from 4 m.
TEST_F(MeasuringToolTest, LabelsReadOnTheVolumeAsAtArmsLength) {
  QF::Camera& camera = *m_core->GetCamera();
  ITransformation& placement = *m_project->GetTransformation();
  GeometryRenderer& world = *m_core->GetGeometryRenderer();
  GeometryRenderer front(10), over(10);
  const auto drawStored = [&] {
    front.Clear(false);
    over.Clear(false);
    Manager().Update(&front, m_project, m_core->GetLabelTextureFactory(), &over);
    EXPECT_TRUE(front.GetBillboards().empty()) << "a label drawn under the volume";
  };
  const auto runningFrame = [&] {
    world.Clear(false);
    Frame();
  };
  // The label's vertex in the renderer and where it stands in the world.
  const auto label = [&](GeometryRenderer& renderer, bool model) {
    EXPECT_EQ(renderer.GetBillboards().size(), 1u);
    const GeometryRenderer::Vertex& v =
        renderer.GetVertices().at(size_t(renderer.GetBillboards().at(0).vertex));
    return std::make_pair(model ? placement.ModelToWorld(v.position) : v.position, v.size);
  };
  ClickAt({0, 0, 0});
  ClickAt({3, 4, 0});
  TipAt({3, 4, 12});
  for (bool stored : {false, true}) {
    if (stored) {
      m_right.tool->FinishWorkInProgress();
      ASSERT_EQ(Manager().GetLengthMeasurements().size(), 1u);
    }
    GeometryRenderer& renderer = stored ? over : world;
    stored ? drawStored() : runningFrame();
    const glm::vec3 at = label(renderer, stored).first;
    for (const float distance : {0.1f, 4.0f}) {
      camera.SetPosition(at + glm::vec3(0.0f, -distance, 0.0f));
      stored ? drawStored() : runningFrame();
      const float texel = label(renderer, stored).second;
      EXPECT_NEAR(texel, std::max(0.0012f, distance / 400.0f), 1e-5f)
          << (stored ? "stored" : "running") << " label seen from " << distance << " m";
    }
  }
}

TEST_F(MeasuringToolTest, AProjectOfAnisotropicVoxelsMeasuresInItsUnit) {
  // The project's space counts voxels of 0.5 x 0.5 x 2 um, as a volume project's does: 10
  // voxels along x and 10 along z are 5 and 20 um.
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, Home() / "db"));
  db.WriteVec3("voxelSize", {0.5f, 0.5f, 2.0f});
  Manager().SetPositionsInVoxels(true);
  Manager().LoadMeasurements(db);
  const float length = std::sqrt(5.0f * 5.0f + 20.0f * 20.0f);
  ClickAt({0, 0, 0});
  TipAt({10, 0, 10});
  Frame();
  EXPECT_NEAR(m_right.scene->GetSegmentLength(), length, 1e-4f);
  ClickAt({10, 0, 10});
  EXPECT_NEAR(m_right.logic->GetTotalLength(), length, 1e-4f);
  m_right.logic->FinishMeasurement();
  ASSERT_EQ(Manager().GetLengthMeasurements().size(), 1u);
  EXPECT_NEAR(Manager().GetLengthMeasurements()[0].back().totalLength, length, 1e-4f);
}

TEST_F(MeasuringToolTest, OnlyAReleaseOfAPressItSawPlacesAPoint) {
  // The trigger was pressed with another tool in the hand (taken up while it was held).
  TipAt({0, 0, 0});
  Frame();
  Release(CtrlButton::Trigger);
  EXPECT_EQ(m_right.logic->GetPointCount(), 0);
  ClickAt({1, 0, 0});
  EXPECT_EQ(m_right.logic->GetPointCount(), 1);
  // A second release of the same press places nothing either.
  Release(CtrlButton::Trigger);
  EXPECT_EQ(m_right.logic->GetPointCount(), 1);
}

TEST_F(MeasuringToolTest, LineSegmentsAndCutPlanesRuleWherePointsGo) {
  ConfigManager::SetBoolVariable("measureLineSegments", true);
  for (float x : {0.0f, 1.0f, 2.0f, 3.0f}) ClickAt({x, 0, 0});
  ConfigManager::SetBoolVariable("measureLineSegments", false);
  EXPECT_EQ(Manager().GetLengthMeasurements().size(), 2u);

  // The kept side of the plane x >= 1: (tip + w n) . n < 0 is cut away.
  m_project->GetOctree()->SetCutPlaneObject(glm::vec4(1, 0, 0, -1), false);
  ConfigManager::SetBoolVariable("measureWithinCutplanes", true);
  m_right.controller->ClearPulses();
  ClickAt({0.5f, 0, 0});
  EXPECT_EQ(m_right.logic->GetPointCount(), 0);
  EXPECT_EQ(m_right.controller->GetPulses().size(), 1u);
  ClickAt({1.5f, 0, 0});
  EXPECT_EQ(m_right.logic->GetPointCount(), 1);
  ConfigManager::SetBoolVariable("measureWithinCutplanes", false);
}

TEST_F(MeasuringToolTest, GripWithReleaseDiscardsAndAnyPressShowsTheMeasurements) {
  ClickAt({0, 0, 0});
  ClickAt({1, 0, 0});
  Manager().SetVisible(false);
  Press(CtrlButton::Grip);
  TipAt({5, 5, 5});
  Frame();
  Press(CtrlButton::Trigger);
  EXPECT_TRUE(Manager().IsVisible());
  Release(CtrlButton::Trigger);
  EXPECT_EQ(m_right.logic->GetPointCount(), 0);
  EXPECT_TRUE(Manager().GetLengthMeasurements().empty());
}

TEST_F(MeasuringToolTest, DraggingAnAnchorRewritesAtTheRelease) {
  Manager().AddDistance({{0, 0, 0}, {1, 0, 0}}, {0, 1});
  TipAt({1, 0, 0});
  Frame();
  Press(CtrlButton::Trigger);
  EXPECT_TRUE(m_right.logic->IsMovingAnchor());
  EXPECT_FALSE(Manager().GetFollowWorldState());
  TipAt({3, 0, 0});
  Frame();
  EXPECT_FLOAT_EQ(Manager().GetLengthMeasurements()[0][1].totalLength, 3.0f);
  EXPECT_FLOAT_EQ(m_right.scene->GetTotalLength(), 3.0f);
  Release(CtrlButton::Trigger);
  EXPECT_FALSE(m_right.logic->IsMovingAnchor());
  EXPECT_TRUE(Manager().GetFollowWorldState());
  EXPECT_EQ(Manager().GetLengthMeasurements()[0][1].position, glm::vec3(3, 0, 0));
  EXPECT_EQ(m_right.logic->GetPointCount(), 0);  // the release placed nothing
}

TEST_F(MeasuringToolTest, DashesAlternateDimThenBright) {
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  renderer.Clear(false);
  m_right.logic->DrawDashedLine({0, 0, 0}, {0.05f, 0, 0}, 0.02f, 0.001f, {0, 240, 15, 255});
  const auto& v = renderer.GetVertices();
  ASSERT_EQ(v.size(), 6u);  // three dashes, the last one short
  EXPECT_EQ(v[0].colour, glm::u8vec4(0, 120, 7, 127));
  EXPECT_EQ(v[2].colour, glm::u8vec4(0, 240, 15, 255));
  EXPECT_EQ(v[4].colour, glm::u8vec4(0, 120, 7, 127));
  EXPECT_FLOAT_EQ(v[5].position.x, 0.05f);
  EXPECT_EQ(v[1].position, v[2].position);
}

TEST_F(MeasuringToolTest, MenuPromptsModeAndSettingsAcrossHands) {
  ASSERT_NE(m_right.menu->LoadMenu(), nullptr);
  ASSERT_NE(m_left.menu->LoadMenu(), nullptr);
  m_right.menu->EventReceiver_OnEvent({"angle_tool", "", 1, 0.0f});
  EXPECT_TRUE(Manager().GetAngleMode());
  m_right.scene->Update(0.01f);
  EXPECT_EQ(ScreenTexts(), (std::vector<std::string>{"Angle Mode", "Angle: <c#a0a010ff>0.00</c>"}));
  EXPECT_EQ(m_right.tool->GetRadialMenu()->GetButtonLabel(2), "Angle Mode");
  m_right.menu->EventReceiver_OnEvent({"angle_tool", "", 0, 0.0f});

  // A setting set on the right hand reaches the left hand's box on its next update.
  m_right.menu->EventReceiver_OnEvent({"measure_line_segments", "", 1, 0.0f});
  EXPECT_TRUE(ConfigManager::GetBoolVariable("measureLineSegments"));
  auto* leftBox =
      dynamic_cast<CheckBox*>(m_left.menu->menu->FindElement("measure_line_segments_checkbox"));
  ASSERT_NE(leftBox, nullptr);
  EXPECT_FALSE(leftBox->IsChecked());
  m_left.menu->Update(0.01f);
  EXPECT_TRUE(leftBox->IsChecked());
  ConfigManager::SetBoolVariable("measureLineSegments", false);

  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  menus->LoadToolLayouts(m_core->GetEventManager());
  auto text = [&](const char* name) {
    auto* label =
        dynamic_cast<::Label*>(menus->GetPanel(MenuStateMachine::kPrompt)->FindElement(name));
    return label ? label->GetText() : std::string("(none)");
  };
  m_right.scene->SetSegmentLength(2.0f);
  m_right.scene->SetTotalLength(3.0f);
  m_right.menu->EventReceiver_OnEvent({"measuring_undo", "", 0, 0.0f});
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  EXPECT_EQ(text("promptTitle"), "Delete the last measurement?");
  EXPECT_EQ(text("promptLabel"), "This cannot be undone.");
  menus->EventReceiver_OnEvent(QF::BasicEvents::GUIAction{"promptOption2", "", 0, 0.0f});
  TaskManager::GetInstance()->Update();
  EXPECT_FLOAT_EQ(m_right.scene->GetSegmentLength(), 0.0f);
  EXPECT_FLOAT_EQ(m_right.scene->GetTotalLength(), 0.0f);
}

}  // namespace
