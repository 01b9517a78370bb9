// The cut-plane tool over a full Core (no GL): cutting with the trigger, slots, angle offset,
// axis snapping, the slab dial, reset, the radial labels, the slice label and the menu's cut
// list, tabs and read-outs.
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "keyframes/keyframemanager.h"
#include "projects/cutplanemanager.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "toolchain/components/cutplanetool/cutplane.h"
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"
#include "toolchain/radialmenucomponent.h"

namespace {

// A volume project placed at the origin with unit scale, without GL.
class CutTestProject : public VoxelProject {
 public:
  // The project file lives in memory, 100 x 200 x 240 voxels, so a test picks just the voxel size.
  // The transformation is created here by hand because the constructor gives the project nothing
  // else to place it with.
  CutTestProject(Core* core, const glm::vec3& voxelSize) : VoxelProject(core) {
    OvTest::MemoryProject::Options options;
    options.voxelSize = voxelSize;
    options.voxels = glm::vec3(100.0f, 200.0f, 240.0f);
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
};

// Gives every test a fresh Core with a right-hand (primary) and a left-hand tool, each on its own
// fake controller. No project is open until a test calls Open(), which lets the reset test start
// without one.
class CutPlaneToolTest : public ::testing::Test {
 protected:
  // The resources and the menu folder are set before the tools exist, and the Core before both,
  // since MakeTool hands its raw pointer to each tool.
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_right = MakeTool(true, m_rightController);
    m_left = MakeTool(false, m_leftController);
  }
  // The tools hold a raw pointer to the Core, so they are released before it.
  void TearDown() override {
    m_right.reset();
    m_left.reset();
    m_core.reset();
  }
  // Builds one hand's tool and passes its fake controller back through `controller`, so that a
  // test can move it and count its pulses. The scene is initialized here, but CutPlane is not: a
  // test that depends on its Initialize() calls it itself.
  std::shared_ptr<Tool> MakeTool(bool right, std::shared_ptr<OvTest::FakeController>& controller) {
    auto tool = std::make_shared<Tool>(m_core.get(), "CutplaneTool");
    tool->SetIsPrimary(right);
    tool->AddComponent<RadialMenuComponent>();
    tool->AddComponent<CutPlane>();
    tool->AddComponent<CutPlaneToolScene>()->Initialize();
    tool->AddComponent<CutPlaneToolMenuHandler>();
    tool->SortComponents();
    controller = std::make_shared<OvTest::FakeController>();
    controller->SetIsRightHand(right);
    tool->SetController(controller);
    return tool;
  }
  // The raw project is handed to the Core and the fixture does not delete it. The returned pointer
  // is for use within the test, while that Core is alive.
  CutTestProject* Open(const glm::vec3& voxelSize = glm::vec3(1.0f)) {
    auto* project = new CutTestProject(m_core.get(), voxelSize);
    m_core->SetProject(project);
    return project;
  }
  // The three accessors dereference without a check: they rely on MakeTool having added the logic,
  // the menu handler and the scene.
  CutPlane& Logic(const std::shared_ptr<Tool>& tool) { return *tool->Find<CutPlane>(); }
  CutPlaneToolMenuHandler& Menu(const std::shared_ptr<Tool>& tool) {
    return *dynamic_cast<CutPlaneToolMenuHandler*>(tool->GetMenuHandler());
  }
  CutPlaneToolScene& Scene(const std::shared_ptr<Tool>& tool) {
    return *dynamic_cast<CutPlaneToolScene*>(tool->GetScene());
  }
  // Holds the trigger and runs one frame with the right controller at `orientation`.
  void CutWith(const glm::mat4& orientation, const glm::vec3& position = glm::vec3(0.0f)) {
    // The pose is set before the press, and the single Update while the trigger is held writes the
    // plane. The release ends the cut, so a later Update leaves the slot alone.
    m_rightController->SetOrientation(orientation);
    m_rightController->SetPosition(position);
    Logic(m_right).OnButtonPress(m_rightController, nullptr, QF::VR::IController::Trigger);
    Logic(m_right).Update(0.01f);
    Logic(m_right).OnButtonUnpress(m_rightController, nullptr, QF::VR::IController::Trigger);
  }
  // Menus belong to whoever mounts them: the tests take them down.
  void DropMenu(const std::shared_ptr<Tool>& tool) {
    // A reference to the handler's own pointer, so that setting it to null below reaches the
    // handler too. A second call then returns early instead of deleting twice.
    GUIElement*& menu = Menu(tool).menu;
    if (!menu) return;
    menu->UnregisterEvents();
    delete menu;
    menu = nullptr;
  }
  // Returns a copy: a value taken before a cut can be compared with the slot afterwards. The index
  // is not checked, so `slot` must be 0 to 9.
  glm::vec4 Slot(VoxelProject& project, int slot) {
    return project.GetOctree()->GetCutPlaneList()[size_t(slot)];
  }

  // Declared first, so it is constructed before the Core and destroyed after it.
  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<OvTest::FakeController> m_rightController, m_leftController;
  std::shared_ptr<Tool> m_right, m_left;
};

TEST_F(CutPlaneToolTest, TheHeldTriggerShapesTheCurrentSlotOnly) {
  CutTestProject* project = Open();
  CutWith(glm::mat4(1.0f));
  const glm::vec4 first = Slot(*project, 0);
  EXPECT_NE(first, glm::vec4(0.0f));
  // Not cutting: moving the controller changes nothing.
  m_rightController->SetOrientation(glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 0, 1)));
  Logic(m_right).Update(0.01f);
  EXPECT_EQ(Slot(*project, 0), first);

  Logic(m_right).NextCut();
  // One pulse in total: the cut made before NextCut() gave none.
  ASSERT_EQ(m_rightController->GetPulses().size(), 1u);
  EXPECT_FLOAT_EQ(m_rightController->GetPulses()[0].milliseconds, 2.0f);
  CutWith(glm::rotate(glm::mat4(1.0f), 0.8f, glm::vec3(1, 0, 0)));
  EXPECT_EQ(Slot(*project, 0), first);
  EXPECT_NE(Slot(*project, 1), glm::vec4(0.0f));
  EXPECT_NE(Slot(*project, 1), first);
  // After slot 9 comes slot 0.
  for (int i = 0; i < 8; ++i) Logic(m_right).NextCut();
  // One NextCut() above and eight in the loop lead from slot 0 to slot 9.
  EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 9);
  Logic(m_right).NextCut();
  EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 0);
  EXPECT_TRUE(project->GetCutPlaneManager()->GetFlags().first);
}

TEST_F(CutPlaneToolTest, AngleOffsetTurnsAndSnappingAlignsThePlane) {
  CutTestProject* project = Open();
  const glm::mat4 tilted = glm::rotate(glm::mat4(1.0f), 0.3f, glm::normalize(glm::vec3(1, 2, 3)));
  CutWith(tilted);
  // The first three components of a slot are the plane's normal; the conversion drops the offset
  // w.
  const glm::vec3 atZero(Slot(*project, 0));
  ConfigManager::SetFloatVariable("cutplaneAngleOffset", 90.0f);
  CutWith(tilted);
  const glm::vec3 atNinety(Slot(*project, 0));
  // A quarter turn makes the new normal perpendicular to the old one, hence a dot product of 0.
  EXPECT_NEAR(glm::dot(atZero, atNinety), 0.0f, 1e-5f);
  EXPECT_NEAR(glm::length(atZero), 1.0f, 1e-5f);

  Logic(m_right).SetSnapToAxis(true);
  for (float angle : {0.2f, 1.1f, 2.5f}) {
    CutWith(glm::rotate(glm::mat4(1.0f), angle, glm::normalize(glm::vec3(3, 1, 2))));
    const glm::vec3 n(Slot(*project, 0));
    // Both checks are needed to prove an axis. (0.6, 0.4, 0) has the sum 1 but the maximum 0.6,
    // and (1, 1, 0) has the maximum 1 but the sum 2; just a single component of 1 or -1 passes
    // both. The 90 degree offset from above still applies here.
    EXPECT_FLOAT_EQ(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f) << angle;
    EXPECT_FLOAT_EQ(std::max({std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)}), 1.0f) << angle;
  }
  EXPECT_NE(Logic(m_right).GetLastSliceLabel().find(" Slice "), std::string::npos);
}

TEST_F(CutPlaneToolTest, TheDialThinsAndThickensTheSlab) {
  CutTestProject* project = Open(glm::vec3(0.5f, 0.25f, 1.0f));
  ConfigManager::SetBoolVariable("useSlabClippingR", true);
  ProjectIO::Project file = project->GetProjectFile();
  // The width ranges from the smallest voxel edge, here 0.25, to a fifth of the project's
  // diagonal, and one detent is a hundredth of that range.
  const float step = (0.2f * glm::length(file.GetProjectDimensions()) - 0.25f) * 0.01f;
  EXPECT_FLOAT_EQ(Logic(m_right).GetSlabWidthStep(), step);
  // Forty steps above the lower limit, so that the turns below are not clamped.
  const float start = 0.25f + 40.0f * step;
  ConfigManager::SetFloatVariable("slabWidthR", start);

  CutPlaneToolScene& scene = Scene(m_right);
  // A full turn in radians split into 25 detents, about 0.2513 each.
  const float detent = 6.2831855f / 25.0f;
  const auto turnTo = [&](int k) {
    // Aims at the middle of detent k, so rounding cannot land on a neighbour: k = 1 gives 1.5 *
    // 0.2513, about 0.377. The scene is updated before the logic, and one call must carry the turn
    // through to the stored width.
    scene.GetDial().value[0] = (float(k) + 0.5f) * detent;
    scene.Update(0.0f);
    Logic(m_right).Update(0.0f);
  };
  struct Case {
    int to;
    float change;
  };
  // From 0: forward to 1, back to 0, back across the wrap to 24, forward across it to 0.
  const Case cases[] = {{1, -1.0f}, {0, 1.0f}, {24, 1.0f}, {0, -1.0f}, {0, 0.0f}};
  // Forward thins and backward thickens, so the widths run start - step, start, start + step,
  // start, start. From 0 to 24 counts as one detent back, not 24 forward, and staying on a detent
  // changes nothing.
  float expected = start;
  for (const Case& c : cases) {
    turnTo(c.to);
    expected += c.change * step;
    EXPECT_NEAR(ConfigManager::GetFloatVariable("slabWidthR"), expected, 1e-5f) << c.to;
  }
  // The width stays in its range.
  ConfigManager::SetFloatVariable("slabWidthR", 0.25f);
  // The dial rests at 0, so this is one detent forward and would thin the slab below the limit.
  turnTo(1);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("slabWidthR"), 0.25f);
}

TEST_F(CutPlaneToolTest, ASlabTakesTwoOpposedSlotsAWidthApart) {
  CutTestProject* project = Open();
  ConfigManager::SetBoolVariable("useSlabClippingR", true);
  ConfigManager::SetFloatVariable("slabWidthR", 0.3f);
  CutWith(glm::mat4(1.0f), glm::vec3(0.1f, 0.2f, 0.3f));
  const glm::vec4 a = Slot(*project, 0), b = Slot(*project, 1);
  // With planes written as n.p + w = 0, the first lies at n.p = -a.w and the second, whose normal
  // is -n, at n.p = b.w. Their distance is therefore a.w + b.w.
  EXPECT_EQ(glm::vec3(a), -glm::vec3(b));
  // The planes are 0.3 apart along their normal.
  EXPECT_NEAR(a.w + b.w, 0.3f, 1e-5f);
  // Slot 1 was filled as well, yet the current slot stays the first of the pair.
  EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 0);
}

TEST_F(CutPlaneToolTest, ResetSendsTenZeroPlanesEvenWithoutAProject) {
  StateSync::WorldState* state = m_core->GetWorldState();
  // A plane takes 16 bytes, four floats, so slot 9 starts 144 bytes after Cutplanes. Filling all
  // ten with ones first proves that the zeros read back were written by the reset.
  for (int i = 0; i < 10; ++i)
    state->SetField(StateSync::RecordOffset::Cutplanes + uint32_t(i) * 16,
                    std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f});
  Logic(m_right).ResetCuts();
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ((state->GetField<std::array<float, 4>>(StateSync::RecordOffset::Cutplanes +
                                                     uint32_t(i) * 16)),
              (std::array<float, 4>{}));
  EXPECT_EQ(m_rightController->GetPulses().size(), 1u);

  CutTestProject* project = Open();
  project->SetHasOnScreenCutPlaneConfig(true);
  CutWith(glm::mat4(1.0f));
  Logic(m_right).ResetCuts();
  EXPECT_EQ(Slot(*project, 0), glm::vec4(0.0f));
  EXPECT_FALSE(project->HasOnScreenCutPlaneConfig());
}

TEST_F(CutPlaneToolTest, RadialLabelsFollowTheStoredSettings) {
  // Initialize() takes the labels from the stored settings. A label names what pressing the button
  // will do, not the present state: with slab clipping on it offers plane cuts.
  for (bool on : {false, true}) {
    ConfigManager::SetBoolVariable("useSlabClippingR", on);
    ConfigManager::SetBoolVariable("showPatchR", on);
    Logic(m_right).Initialize();
    RadialMenuComponent& radial = *m_right->GetRadialMenu();
    EXPECT_EQ(radial.GetButtonLabel(3), on ? "Use Plane Cuts" : "Use Slab Clipping");
    EXPECT_EQ(radial.GetButtonLabel(1), on ? "Hide Raw Data Patch" : "Show Raw Data Patch");
    EXPECT_EQ(radial.GetButtonLabel(0), "Next Cutplane");
    EXPECT_EQ(radial.GetButtonLabel(2), "Reset Cuts");
    EXPECT_EQ(radial.GetButtonLabel(4), "Cancel");
  }
  // The toggles store, relabel and tick the menu.
  Menu(m_right).LoadMenu();
  // The loop ended with both settings on, so each toggle below switches its setting off.
  Logic(m_right).ToggleSlabClipping();
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useSlabClippingR"));
  EXPECT_EQ(m_right->GetRadialMenu()->GetButtonLabel(3), "Use Slab Clipping");
  auto* box = dynamic_cast<CheckBox*>(Menu(m_right).menu->FindElement("slab_clipping_checkbox"));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->IsChecked());
  Logic(m_right).TogglePatch();
  EXPECT_FALSE(ConfigManager::GetBoolVariable("showPatchR"));
  EXPECT_EQ(m_right->GetRadialMenu()->GetButtonLabel(1), "Show Raw Data Patch");
  DropMenu(m_right);
}

TEST_F(CutPlaneToolTest, CutsUpdateTheWorldStateKeyFrameWhileEditing) {
  Open();
  KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
  auto track = std::dynamic_pointer_cast<WorldStateTrack>(keyFrames->GetKeyFrameTrack(1));
  ASSERT_NE(track, nullptr);
  // A marker in the live state shows whether the key frame at 2 (hold 500) was recorded again.
  StateSync::WorldState* live = m_core->GetWorldState();
  // Cutting does not alter this field, so a changed value in the key frame can come just from
  // recording the live state again.
  const uint32_t marker = StateSync::RecordOffset::SurfaceGlobalOpacity;
  live->SetField(marker, 0.125f);
  track->AddKeyFrame(2, 500, true);
  const auto recorded = [&] { return track->Evaluate(2).GetField<float>(marker); };
  // The key frame covers 2 to 502. The three cuts try time 1000 with key frames inactive, 1000
  // with them active, and 300 with them active; the last alone records again.
  keyFrames->SetTime(1000, false);
  live->SetField(marker, 0.25f);
  CutWith(glm::mat4(1.0f));
  EXPECT_EQ(recorded(), 0.125f);
  keyFrames->SetAreKeyFramesActive(true);
  CutWith(glm::mat4(1.0f));
  EXPECT_EQ(recorded(), 0.125f);
  keyFrames->SetTime(300, false);
  CutWith(glm::mat4(1.0f));
  EXPECT_EQ(recorded(), 0.25f);
  // Recording again replaced the key frame in place: no second one appeared at 300, and the hold
  // is unchanged.
  EXPECT_EQ(track->GetKeyFrameTimes(), (std::map<int, int>{{2, 500}}));
}

TEST(CutPlaneSliceLabel, NamesTheAxisPlaneAndClampsTheSlice) {
  struct Case {
    glm::vec3 n, c;
    const char* text;
  };
  // The normal's largest component picks the axis, whatever its sign, and the slice counts from
  // the volume's low side. For y, 10.4 + 200 / 2 = 110.4 gives 110; for x, -80 + 50 = -30 is
  // clamped to 0. The upper limit is the voxel count itself, 240, and NaN gives 0.
  const glm::ivec3 voxels(100, 200, 240);
  const Case cases[] = {{{0, 0, 1}, {0, 0, 0}, "XY Slice 120"},
                        {{0.1f, -0.9f, 0}, {0, 10.4f, 0}, "XZ Slice 110"},
                        {{1, 0, 0}, {-80, 0, 0}, "YZ Slice 0"},
                        {{0, 0, -1}, {0, 0, 1e9f}, "XY Slice 240"},
                        {{0, 0, 1}, {0, 0, NAN}, "XY Slice 0"}};
  for (const Case& c : cases)
    EXPECT_EQ(CutPlane::SliceLabel(c.n, c.c, voxels, glm::vec3(1.0f)), c.text);
}

TEST_F(CutPlaneToolTest, DeletingACutKeepsTheOthersAndTheirColours) {
  CutTestProject* project = Open();
  for (int i = 0; i < 3; ++i) {
    // SetCutPlaneObject fills the current slot, so the slot is selected first. The offsets -0.1,
    // -0.2 and -0.3 tell the three cuts apart later.
    project->GetOctree()->SelectCutplaneIndex(i);
    project->SetCutPlaneObject(glm::vec4(0, 0, 1, -0.1f * float(i + 1)), false);
  }
  CutPlaneManager* colours = project->GetCutPlaneManager();
  const glm::vec4 third = colours->GetColor(2);
  CutPlaneToolMenuHandler& menu = Menu(m_right);
  menu.LoadMenu();
  menu.EventReceiver_OnEvent({"cutsTab", "", 0, 0.0f});
  menu.Update(0.0f);
  auto* list = dynamic_cast<ScrollWindow*>(menu.menu->FindElement("cut_list_container"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetChildCount(), 3u);
  // Cleared so that the flag found after the deletion must come from the deletion.
  colours->SetFlags({false, false});

  // The deleted slot is also the current one. The cut in slot 2 moves down to slot 1 with its
  // colour, slot 2 becomes empty, and slot 0 becomes current.
  project->GetOctree()->SelectCutplaneIndex(1);
  menu.EventReceiver_OnEvent({"delete_cut_item", "1", 0, 0.0f});
  EXPECT_EQ(Slot(*project, 1), glm::vec4(0, 0, 1, -0.3f));
  EXPECT_EQ(Slot(*project, 2), glm::vec4(0.0f));
  EXPECT_EQ(colours->GetColor(1), third);
  EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 0);
  EXPECT_EQ(list->GetChildCount(), 2u);
  EXPECT_EQ(colours->GetFlags(), std::make_pair(false, true));
  // Deleting another cut leaves the first free slot current; bad arguments change nothing.
  menu.EventReceiver_OnEvent({"delete_cut_item", "1", 0, 0.0f});
  EXPECT_EQ(project->GetOctree()->GetCutplaneIndex(), 1);
  // Empty, not a number, trailing characters, negative, one past the last slot, and too large for
  // an integer. Slot 0 holds the last cut left, so a bad text taken for 0 would delete it and fail
  // the check below.
  for (const char* bad : {"", "x", "1.5", "-1", "10", "99999999999999999999"})
    menu.EventReceiver_OnEvent({"delete_cut_item", bad, 0, 0.0f});
  EXPECT_EQ(Slot(*project, 0), glm::vec4(0, 0, 1, -0.1f));
  DropMenu(m_right);
}

TEST_F(CutPlaneToolTest, AngleChangeRefreshesTheOtherHandAndKeepsItsOwn) {
  CutTestProject* project = Open();
  CutPlaneManager* manager = project->GetCutPlaneManager();
  Menu(m_right).LoadMenu();
  // The first flag is raised beforehand to show that the right hand's change keeps it and adds the
  // second.
  manager->SetFlags({true, false});
  // 44.6 is rounded to the nearest degree, 45; cutting off the fraction would give 44.
  Menu(m_right).EventReceiver_OnEvent({"cutplane_angle_offset", "", 0, 44.6f});
  EXPECT_EQ(manager->GetFlags(), std::make_pair(true, true));
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("cutplaneAngleOffset"), 45.0f);
  auto* value =
      dynamic_cast<Label*>(Menu(m_right).menu->FindElement("cutplane_angle_offset_value"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->GetText(), "45");
  DropMenu(m_right);
}

TEST_F(CutPlaneToolTest, StoredSlabWidthIsClampedAndWrittenBack) {
  CutTestProject* project = Open(glm::vec3(0.5f));
  const float high = 0.2f * glm::length(project->GetProjectFile().GetProjectDimensions());
  for (auto [stored, kept] :
       {std::pair{0.1f, 0.5f}, std::pair{1e6f, high}, std::pair{1.0f, 1.0f}}) {
    // Loading the menu does the clamping: 0.1 rises to the voxel edge 0.5, 1e6 falls to a fifth of
    // the diagonal, and 1.0 is kept. The menu is dropped after each pass so that the next one
    // loads anew.
    ConfigManager::SetFloatVariable("slabWidthR", stored);
    Menu(m_right).LoadMenu();
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("slabWidthR"), kept) << stored;
    DropMenu(m_right);
  }
  EXPECT_EQ(CutPlaneToolMenuHandler::FormatSlabWidth(2.5f, "\xCE\xBCm"), "2.50 \xCE\xBCm");
  EXPECT_EQ(CutPlaneToolMenuHandler::FormatSlabWidth(2.5f, "mm"), "2.50 mm");
}

}  // namespace
