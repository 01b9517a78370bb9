// The coordinate tool over a full Core (no GL): the readout's texts and units, the system
// switch, the crosshair and the tip point.
#include <memory>

#include <gtest/gtest.h>

#include "core.h"
#include "crosshair.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "toolchain/components/coordinate/coordinatecomponents.h"

namespace {

// A project on an in-memory file, with a transformation of its own that the cases can move. Its
// unit, "um", differs from the world's "m", so a switch of system shows in the unit.
class CoordTestProject : public VoxelProject {
 public:
  explicit CoordTestProject(Core* core) : VoxelProject(core) {
    OvTest::MemoryProject::Options options;
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
  std::string GetProjectUnit() const override { return "um"; }
};

// Drives the reader scene directly: a case places the controller, sends button releases and calls
// Update, after which the texts, the reading and the drawn vertices can be checked.
class CoordinateToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_tool = std::make_shared<Tool>(m_core.get(), "CoordinateTool");
    m_scene = m_tool->AddComponent<CoordinateReaderScene>();
    // The components are sorted before the scene is started, and the controller is attached last.
    m_tool->SortComponents();
    m_scene->Start();
    m_controller = std::make_shared<OvTest::FakeController>();
    m_tool->SetController(m_controller);
  }
  void TearDown() override {
    // The tool holds a bare pointer to the Core, so it goes first.
    m_tool.reset();
    m_core.reset();
  }
  // Places the controller so that its tip (0.07 along -z) is at `tip`.
  void TipAt(const glm::vec3& tip) { m_controller->SetPosition(tip + glm::vec3(0, 0, 0.07f)); }
  // The returned pointer is for use while the project is the Core's current one; the fixture never
  // deletes it.
  CoordTestProject* Open() {
    auto* project = new CoordTestProject(m_core.get());
    m_core->SetProject(project);
    return project;
  }
  // The cases send no press, since the tool acts on the release.
  void Release(QF::VR::IController::Button button) {
    m_scene->OnButtonUnpress(m_controller, nullptr, button);
  }

  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<Tool> m_tool;
  CoordinateReaderScene* m_scene = nullptr;
  std::shared_ptr<OvTest::FakeController> m_controller;
};

TEST_F(CoordinateToolTest, ScreenShowsTheSystemUnitAndTwoDecimals) {
  Open();
  // Rounded to two decimals these read 0.12, 1.50 and -0.03: the zero is padded and the sign kept.
  TipAt({0.123f, 1.5f, -0.031f});
  m_scene->Update(0.01f);
  EXPECT_EQ(m_scene->GetSystemText(), "CoordSys: <c#a0a010ff>World / m</c>");
  EXPECT_EQ(m_scene->GetReadingText(),
            "<c#a0a010ff>0.12</c><n><c#a0a010ff>1.50</c><n><c#a0a010ff>-0.03</c>");
}

TEST_F(CoordinateToolTest, TouchpadSwitchesSystemsAndTheUnitFollowsOnTheNextUpdate) {
  CoordTestProject* project = Open();
  TipAt({0.2f, 0.3f, 0.4f});
  Release(QF::VR::IController::Pad);
  // The system changes with the release itself, but the unit is still the old one until Update
  // runs.
  EXPECT_EQ(m_scene->GetCoordSys(), "Object");
  EXPECT_EQ(m_scene->GetUnit(), "m");
  m_scene->Update(0.01f);
  EXPECT_EQ(m_scene->GetUnit(), "um");
  const glm::vec3 tip = m_scene->GetReading();
  EXPECT_EQ(tip, project->GetTransformation()->WorldToModel({0.2f, 0.3f, 0.4f}));
  // Moving the project changes the reading of a tip that stands still.
  project->GetTransformation()->SetWorldPosition({1, 0, 0});
  m_scene->Update(0.01f);
  EXPECT_NE(m_scene->GetReading(), tip);

  // There are two systems, so a second release returns to World. The reading is then the tip's own
  // position again, untouched by the project's move to x = 1.
  Release(QF::VR::IController::Pad);
  EXPECT_EQ(m_scene->GetCoordSys(), "World");
  m_scene->Update(0.01f);
  EXPECT_EQ(m_scene->GetUnit(), "m");
  EXPECT_EQ(m_scene->GetReading(), glm::vec3(0.2f, 0.3f, 0.4f));
}

TEST_F(CoordinateToolTest, TriggerMovesTheCrosshairAndCapturingHidesTheTipPoint) {
  // Without a project nothing moves and nothing is drawn.
  TipAt({0.5f, 0.5f, 0.5f});
  Release(QF::VR::IController::Trigger);
  m_scene->Update(0.01f);
  GeometryRenderer& renderer = *m_core->GetGeometryRenderer();
  EXPECT_TRUE(renderer.GetVertices().empty());

  // A project not set up for drawing has no crosshair: the release passes over it.
  CoordTestProject* project = Open();
  // Makes sure that the release below really meets a null crosshair.
  ASSERT_EQ(project->GetCrosshair(), nullptr);
  Release(QF::VR::IController::Trigger);

  m_scene->Update(0.01f);
  ASSERT_EQ(renderer.GetVertices().size(), 1u);
  EXPECT_EQ(renderer.GetVertices()[0].colour, glm::u8vec4(255, 0, 0, 255));
  EXPECT_FLOAT_EQ(renderer.GetVertices()[0].size, 0.0025f);
  m_core->GetKeyFrameManager()->SetIsCapturing(true);
  m_scene->Update(0.01f);
  m_core->GetKeyFrameManager()->SetIsCapturing(false);
  // Vertices pile up between updates, since nothing clears the renderer here. A count still at 1
  // means that the update during the capture added none; a drawn tip point would have made it 2.
  EXPECT_EQ(renderer.GetVertices().size(), 1u);
}

}  // namespace
