// The DVID slice tool over a full Core (no GL) and the simulated DVID source: placement at
// the controller, the cut plane, sliding, the dial, hiding, the hint and the menu.
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "online/dvidgrabber/dvidgrabber.h"
#include "platform/dvid/simulateddvidsource.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "support/testdb.h"
#include "toolchain/components/dvidslice/dvidslicecomponents.h"

namespace {

using namespace std::chrono_literals;

// A volume project at the origin with world scale `scale`, recording the cut planes it gets.
class SliceTestProject : public VoxelProject {
 public:
  // Sets up a project in memory with 64 voxels a side, unrotated at the world's origin, so that
  // only `scale` separates world from project coordinates.
  SliceTestProject(Core* core, float scale) : VoxelProject(core) {
    OvTest::MemoryProject::Options options;
    options.voxels = glm::vec3(64.0f);
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    auto transformation = std::make_unique<UserCoordinateFrameTransformation>();
    transformation->SetWorldPosition(glm::vec3(0.0f));
    transformation->SetWorldRotation(glm::mat4(1.0f));
    transformation->SetScale(scale);
    m_transformation = std::move(transformation);
  }
  // Records the plane before passing it on, so the normal behaviour stays and the list holds one
  // entry for each call.
  void SetCutPlaneObject(const glm::vec4& plane, bool broadcast) override {
    cutPlanes.push_back(plane);
    VoxelProject::SetCutPlaneObject(plane, broadcast);
  }
  std::vector<glm::vec4> cutPlanes;
};

// One right-hand tool over a Core that starts without a project. Tests that need one call Open,
// and the first check of the hint test relies on there being none.
class DVIDSliceToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    // Installed before the Core is built, so that any source made from then on is the simulated
    // one. The earlier maker is kept for TearDown.
    m_previous = Platform::SetDvidSourceMaker([this](const Platform::DvidConfig& config) {
      // Keeps a shared pointer to the latest source, so that tests can count the requests that
      // reached it.
      m_source = std::make_shared<Platform::SimulatedDvidSource>(config, glm::ivec3(64));
      return m_source;
    });
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_tool = std::make_shared<Tool>(m_core.get(), "DVIDSliceTool");
    m_tool->SetIsPrimary(true);
    m_tool->AddComponent<DVIDSliceToolLogic>();
    m_tool->AddComponent<DVIDSliceToolScene>()->Initialize();
    m_tool->AddComponent<DVIDSliceToolMenuHandler>();
    m_tool->SortComponents();
    m_controller = std::make_shared<OvTest::FakeController>();
    m_controller->SetIsRightHand(true);
    m_tool->SetController(m_controller);
  }
  void TearDown() override {
    // Bound by reference, so that the handler's pointer is null after the delete; the elements are
    // unregistered first so that no event reaches them.
    if (GUIElement*& menu = Menu().menu) {
      menu->UnregisterEvents();
      delete menu;
      menu = nullptr;
    }
    m_tool.reset();
    m_core.reset();
    // The maker is shared by the whole program and the lambda points at this fixture, so it must
    // not outlive the test. It is put back after the Core has gone.
    Platform::SetDvidSourceMaker(m_previous);
  }
  // Opens a project; with `source` its database names a DVID node.
  SliceTestProject* Open(bool source, float scale = 1.0f) {
    auto* project = new SliceTestProject(m_core.get(), scale);
    // The Core takes the raw pointer and the fixture never deletes it. The pointer returned below
    // is for looking at the recorded planes while the Core lives.
    m_core->SetProject(project);
    if (source) {
      EXPECT_TRUE(OvTest::OpenNewDB(m_db, m_dir.Path() / "db"));
      // Written before the database is handed to the grabber, so that the node's name is there to
      // be read.
      m_db.WriteExperimentString("dvid_uuid", "a1b2");
      project->GetDVIDGrabber()->SetProjectDB(m_db);
    }
    return project;
  }
  // Needs an open project, since the grabber belongs to it.
  DVIDGrabber& Grabber() { return *m_core->GetProject()->GetDVIDGrabber(); }
  void Settle() {
    // Waits up to five seconds for the fetches; the Update after it then lets the grabber take in
    // their results on this thread. A failed ASSERT leaves only this helper, and the test goes on.
    ASSERT_TRUE(Grabber().WaitForFetches(5000ms));
    Grabber().Update(0.0f);
  }
  DVIDSliceToolLogic& Logic() { return *m_tool->Find<DVIDSliceToolLogic>(); }
  DVIDSliceToolScene& Scene() { return *dynamic_cast<DVIDSliceToolScene*>(m_tool->GetScene()); }
  DVIDSliceToolMenuHandler& Menu() {
    return *dynamic_cast<DVIDSliceToolMenuHandler*>(m_tool->GetMenuHandler());
  }
  // Press and release with no update between them, so no holding time builds up. On the touchpad
  // this toggles the lock and does not hide the slice.
  void Click(QF::VR::IController::Button button) {
    Logic().OnButtonPress(m_controller, nullptr, button);
    Logic().OnButtonUnpress(m_controller, nullptr, button);
  }
  // Places the slice with the controller at `position` (identity orientation) and waits
  // for its fetch.
  void PlaceAt(const glm::vec3& position) {
    m_controller->SetOrientation(glm::mat4(1.0f));
    m_controller->SetPosition(position);
    Click(QF::VR::IController::Trigger);
    Settle();
  }
  // Turns the dial to rest in `detent` and runs the scene's frame.
  void DialTo(int detent) {
    TouchpadDial<1>& dial = Scene().GetDial();
    // The dial's value is an angle in radians, with six detents to the turn. Adding a half aims at
    // the middle of a detent, away from its borders: detent 0 is at about 0.52 and detent 5 at
    // about 5.76.
    dial.value[0] = (float(detent) + 0.5f) * 6.2831853f / 6.0f;
    // The detent index is worked out from the angle in this update, and the slice steps when it
    // changes.
    Scene().Update(0.0f);
    ASSERT_EQ(dial.index[0], detent);
  }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  // Declared after the folder, so the database object is destroyed before the folder that holds
  // its file.
  ProjectIO::DBAccessor m_db;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<Tool> m_tool;
  std::shared_ptr<OvTest::FakeController> m_controller;
  std::shared_ptr<Platform::SimulatedDvidSource> m_source;
  Platform::DvidSourceMaker m_previous;
};

TEST_F(DVIDSliceToolTest, TheTriggerPlacesTheSliceWithItsCornerAtTheTip) {
  ConfigManager::SetIntVariable("sliceSizeR", 512);
  ConfigManager::SetIntVariable("sliceDistR", 0);
  Open(true);
  const glm::vec3 tip(0.25f, 1.5f, -0.5f);
  PlaceAt(tip);
  const DVIDGrabber::SliceParameters slice = Grabber().GetSlice();
  EXPECT_EQ(slice.width, 512);
  EXPECT_EQ(slice.height, 512);
  // Left (-x) and forward (-z) of an unturned controller; its up axis is the normal.
  EXPECT_EQ(slice.dim1, glm::vec3(-1, 0, 0));
  EXPECT_EQ(slice.dim2, glm::vec3(0, 0, -1));
  EXPECT_EQ(slice.normal, glm::vec3(0, 1, 0));
  // The centre lies half the size along both in-plane axes: 256 to the left and 256 forward give
  // (-255.75, 1.5, -256.5).
  const glm::vec3 expected = tip + glm::vec3(-256.0f, 0.0f, -256.0f);
  EXPECT_NEAR(glm::distance(slice.center, expected), 0.0f, 1e-3f);
  EXPECT_TRUE(Grabber().IsVisible());
  EXPECT_TRUE(Grabber().IsSliceLocked());
}

TEST_F(DVIDSliceToolTest, TheCutPlaneLiesTheDistanceInWorldUnitsBeyondTheSlice) {
  ConfigManager::SetIntVariable("sliceSizeR", 16);
  ConfigManager::SetIntVariable("sliceDistR", 10);
  // With scale 0.5 a world length is twice as long in project units, so a mix-up of the two spaces
  // shows in the numbers.
  SliceTestProject* project = Open(true, 0.5f);
  PlaceAt(glm::vec3(1.0f, 2.0f, 3.0f));
  // One placement sets the cut plane exactly once.
  ASSERT_EQ(project->cutPlanes.size(), 1u);
  const glm::vec4 plane = project->cutPlanes[0];
  const DVIDGrabber::SliceParameters slice = Grabber().GetSlice();
  // World scale 0.5: the tip (1, 2, 3) is at (2, 4, 6) in the project.
  EXPECT_NEAR(glm::distance(slice.center, glm::vec3(2 - 8, 4, 6 - 8)), 0.0f, 1e-4f);
  // The plane faces against the slice's normal. With n = (0, -1, 0), the equation n . p + w = 0
  // gives w = y, here 4 + 0.2 = 4.2. That 0.2 in the project is 0.1 in the world, which is what
  // the setting of 10 yields.
  EXPECT_EQ(glm::vec3(plane), glm::vec3(0, -1, 0));
  // The plane through centre + 0.2 n.
  EXPECT_NEAR(plane.w, slice.center.y + 0.2f, 1e-5f);
}

TEST_F(DVIDSliceToolTest, AnUnlockedSliceSlidesByWholeUnitsPerFrame) {
  ConfigManager::SetIntVariable("sliceSizeR", 8);
  Open(true);
  PlaceAt(glm::vec3(10.0f, 10.0f, 10.0f));
  const glm::vec3 placed = Grabber().GetSlice().center;
  Logic().Update(0.01f);  // the tip of this frame
  // A placed slice is locked, so one short click on the touchpad frees it.
  Click(QF::VR::IController::Pad);
  ASSERT_FALSE(Grabber().IsSliceLocked());
  // The tip rises 2.7 since the last frame, and only the whole part, 2, moves the slice.
  m_controller->SetPosition(glm::vec3(10.0f, 12.7f, 10.0f));
  Logic().Update(0.01f);
  Settle();
  EXPECT_NEAR(glm::distance(Grabber().GetSlice().center, placed + glm::vec3(0, 2, 0)), 0.0f,
              1e-4f);
  // Below a unit per frame: the shown slice is requested again, unmoved.
  const size_t before = m_source->GetRequests().size();
  // A rise of 0.9 is less than a unit. The 0.7 left from the frame before is not carried over: 0.7
  // + 0.9 = 1.6 would have moved the slice by one.
  m_controller->SetPosition(glm::vec3(10.0f, 13.6f, 10.0f));
  Logic().Update(0.01f);
  Settle();
  EXPECT_EQ(m_source->GetRequests().size(), before + 1);
  EXPECT_NEAR(glm::distance(Grabber().GetSlice().center, placed + glm::vec3(0, 2, 0)), 0.0f,
              1e-4f);
  // Locked again: no movement follows the controller.
  Click(QF::VR::IController::Pad);
  // A rise of 6.4 would move a free slice by six units; a locked one must not even send a request.
  m_controller->SetPosition(glm::vec3(10.0f, 20.0f, 10.0f));
  Logic().Update(0.01f);
  Settle();
  EXPECT_EQ(m_source->GetRequests().size(), before + 1);
}

TEST_F(DVIDSliceToolTest, EachDetentOfTheDialMovesALockedSliceOneUnit) {
  ConfigManager::SetIntVariable("sliceSizeR", 8);
  Open(true);
  PlaceAt(glm::vec3(10.0f, 10.0f, 10.0f));
  struct Case {
    int from, to;
    float moved;
  };
  // The dial wraps, so 0 to 5 is one step back and 5 to 0 one step forward. A jump of two detents,
  // 1 to 3, has no clear single step and moves nothing.
  for (const Case& c : {Case{0, 5, -1.0f}, Case{5, 0, 1.0f}, Case{1, 3, 0.0f}, Case{2, 3, 1.0f}}) {
    DialTo(c.from);
    Settle();
    // Read only after the dial has settled at its start, because turning it there may itself have
    // moved the slice. The y axis is enough: it is the normal of a slice placed with an unturned
    // controller.
    const float start = Grabber().GetSlice().center.y;
    DialTo(c.to);
    Settle();
    EXPECT_NEAR(Grabber().GetSlice().center.y - start, c.moved, 1e-4f)
        << c.from << " -> " << c.to;
  }
}

TEST_F(DVIDSliceToolTest, HoldingTheTouchpadHidesTheSliceWithOnePulse) {
  ConfigManager::SetIntVariable("sliceSizeR", 8);
  Open(true);
  PlaceAt(glm::vec3(10.0f, 10.0f, 10.0f));
  // Drops any pulses from the placement, so that the count below belongs to the hold alone.
  m_controller->ClearPulses();
  Logic().OnButtonPress(m_controller, nullptr, QF::VR::IController::Pad);
  // Four quarters add up to exactly 1.0 in floating point. The slice is still visible, so the hold
  // has to last longer than one second.
  for (int frame = 0; frame < 4; ++frame) Logic().Update(0.25f);
  EXPECT_TRUE(Grabber().IsVisible());  // one second: not yet
  Logic().Update(0.1f);                // 1.1 s
  EXPECT_FALSE(Grabber().IsVisible());
  // Two more seconds of holding must neither show the slice again nor add a pulse.
  for (int frame = 0; frame < 20; ++frame) Logic().Update(0.1f);
  ASSERT_EQ(m_controller->GetPulses().size(), 1u);
  EXPECT_FLOAT_EQ(m_controller->GetPulses()[0].milliseconds, 0.5f);
  // The release still toggles the lock.
  Logic().OnButtonUnpress(m_controller, nullptr, QF::VR::IController::Pad);
  EXPECT_FALSE(Grabber().IsSliceLocked());
}

TEST_F(DVIDSliceToolTest, WithoutASourceTheToolIsDimmedAndShowsTheHint) {
  // No project: not dimmed, nothing happens.
  EXPECT_FALSE(Logic().IsUnavailable());
  // The release is not consumed when there is no project to place a slice in.
  EXPECT_FALSE(Logic().OnButtonUnpress(m_controller, nullptr, QF::VR::IController::Trigger));
  Logic().Update(0.01f);

  SliceTestProject* project = Open(false);
  // An open project whose database names no node is what makes the tool unavailable; having no
  // project at all does not.
  EXPECT_TRUE(Logic().IsUnavailable());
  // The hint floats a centimetre above the tip, wherever the world has been moved.
  m_core->GetVRWorldTransform()->SetPosition(glm::vec3(5.0f, 0.0f, 0.0f));
  m_controller->SetPosition(glm::vec3(0.5f));
  m_controller->SetOrientation(glm::mat4(1.0f));
  Logic().Update(0.01f);
  const auto& vertices = m_core->GetGeometryRenderer()->GetVertices();
  ASSERT_FALSE(vertices.empty());
  // The world's shift adds 5 to x, 0.5 + 0.01 gives the height, and the last vertex lies 0.07
  // further along -z: (5.5, 0.51, 0.43).
  EXPECT_NEAR(glm::distance(vertices.back().position, glm::vec3(5.5f, 0.51f, 0.43f)), 0.0f, 1e-5f);
  EXPECT_EQ(vertices.back().colour, glm::u8vec4(255, 0, 0, 255));
  // Moved back, so that the placement below happens in an unshifted world.
  m_core->GetVRWorldTransform()->SetPosition(glm::vec3(0.0f));
  const auto& requests = m_core->GetLabelTextureFactory()->GetRequests();
  // The label requests are keyed by their text, so finding the hint shows that its texture was
  // asked for.
  const auto hint = requests.find(DVIDSliceToolLogic::kHint);
  ASSERT_NE(hint, requests.end());
  EXPECT_EQ(hint->second.size, glm::ivec2(200, 20));
  // A placement still cuts, locks and shows, while the grabber ignores the request.
  PlaceAt(glm::vec3(0.5f));
  EXPECT_EQ(project->cutPlanes.size(), 1u);
  EXPECT_TRUE(Grabber().IsVisible());
  // A width of 0 shows that the grabber never took over the slice's parameters.
  EXPECT_EQ(Grabber().GetSlice().width, 0);
}

TEST_F(DVIDSliceToolTest, TheMenuShowsAndStoresThisHandsValues) {
  ConfigManager::SetIntVariable("sliceSizeR", 300);
  ConfigManager::SetIntVariable("sliceDistR", 7);
  // Differs from the right hand's value, so reading or writing the wrong hand's setting would be
  // noticed.
  ConfigManager::SetIntVariable("sliceSizeL", 100);
  GUIElement* root = Menu().LoadMenu();
  ASSERT_NE(root, nullptr);
  EXPECT_FLOAT_EQ(dynamic_cast<Slider*>(root->FindElement("slice_size_slider"))->GetValue(), 300);
  EXPECT_EQ(dynamic_cast<Label*>(root->FindElement("slice_size_value"))->GetText(), " 300 ");
  EXPECT_EQ(dynamic_cast<Label*>(root->FindElement("slice_dist_value"))->GetText(), " 7 ");

  QF::BasicEvents::GUIAction action;
  action.action = "slice_size";
  // The slider's fraction is cut off, not rounded: 640.7 is stored as 640.
  action.value = 640.7f;
  Menu().EventReceiver_OnEvent(action);
  EXPECT_EQ(ConfigManager::GetIntVariable("sliceSizeR"), 640);
  EXPECT_EQ(ConfigManager::GetIntVariable("sliceSizeL"), 100);
  // The label shows the stored whole number straight after the event, without an update of the
  // menu.
  EXPECT_EQ(dynamic_cast<Label*>(root->FindElement("slice_size_value"))->GetText(), " 640 ");
  action.action = "slice_dist";
  action.value = 12.0f;
  // The second action goes through the same handler and must reach the distance setting of this
  // hand.
  Menu().EventReceiver_OnEvent(action);
  EXPECT_EQ(ConfigManager::GetIntVariable("sliceDistR"), 12);
}

}  // namespace
