// The tool scene over a full Core with controller models built in code: the model per headset
// family, the nodes it hides, moving parts from axes and buttons, the indicator, the track pip
// and the highlight request; and the shipped controller models through the engine's reader.
#include "toolchain/toolscene.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "core.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/fakevr.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "toolchain/tool.h"

namespace {

using QFButton = QF::VR::IController::Button;

// Every model parameter has a different value, so the name of the loaded model tells which one was
// picked. The pad part translates from an axis and the trigger part rotates from a button. The
// ghost part names a node and a button that do not exist; loading and placing must go on without
// it.
constexpr const char* kComponent = R"(
<component class="DefaultToolScene">
  <handlePrimary>
    <parameter name="viveModel" type="string" value="vive"/>
    <parameter name="oculusModelLeft" type="string" value="oculusL"/>
    <parameter name="oculusModelRight" type="string" value="oculusR"/>
    <parameter name="windowsModelLeft" type="string" value="wmrL"/>
    <parameter name="windowsModelRight" type="string" value="wmrR"/>
    <parameter name="reverbModelLeft" type="string" value="reverbL"/>
    <parameter name="reverbModelRight" type="string" value="reverbR"/>
    <parameter name="indicator" type="string" value="arrow"/>
    <MovingParts>
      <part name="pad">
        <parameter name="node" type="string" value="pad"/>
        <parameter name="scale" type="float" value="2"/>
        <parameter name="transformType" type="string" value="translate"/>
        <parameter name="input" type="string" value="axis0"/>
        <parameter name="axis_x" type="vec3" value="1 0 0"/>
        <parameter name="axis_y" type="vec3" value="0 1 0"/>
      </part>
      <part name="trigger">
        <parameter name="node" type="string" value="trigger"/>
        <parameter name="scale" type="float" value="0.5"/>
        <parameter name="transformType" type="string" value="rotate"/>
        <parameter name="input" type="string" value="buttonTrigger"/>
        <parameter name="axis" type="vec3" value="1 0 0"/>
      </part>
      <part name="ghost">
        <parameter name="node" type="string" value="nowhere"/>
        <parameter name="input" type="string" value="buttonNope"/>
      </part>
    </MovingParts>
    <node_to_hide name="cover"/>
  </handlePrimary>
</component>)";

// Builds a controller tree named after the path, with the nodes the scene looks for.
QF::Mesh* BuildModel(const std::string& path) {
  auto* root = new QF::Mesh(path);
  for (const char* name : {"pad", "trigger", "cover", "track_pip_group1", "body_highlight",
                           "Plane001", "cutplane_group1"}) {
    auto* node = new QF::Mesh(name);
    // The small z offset gives each node a rest position away from the origin, so a moving part
    // that dropped its rest matrix would show up as z = 0 instead of 0.01.
    node->SetLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.01f)));
    node->AddProxy(QF::RenderProxy());
    root->AddChild(node);
  }
  return root;
}

// Replaces the engine's model loader for the length of each test. SetUp loads no model: a test
// calls LoadControllerModel first, then Place to apply the controller state, then looks at the
// nodes.
class ToolSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The function keeps a pointer to this fixture, so TearDown has to put the previous one back
    // before the fixture is destroyed.
    m_previous = QF::SceneLoader::SetLoadFunction(
        [this](const std::string& path, bool, QF::IMaterialFactory*) -> QF::Mesh* {
          m_loaded.push_back(path);
          return BuildModel(path);
        });
    // The document ends with SetUp, but models are loaded later in the test, so LoadParameters has
    // to keep its own copies of what it reads.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(kComponent));
    m_scene = m_tool->AddComponent<ToolScene>();
    m_scene->LoadParameters(doc.first_child());
    m_controller->SetIsRightHand(true);
    m_tool->SetController(m_controller);
  }
  void TearDown() override { QF::SceneLoader::SetLoadFunction(m_previous); }
  // Needs a loaded model, and looks the node up afresh each time because a new LoadControllerModel
  // replaces the tree. The result is null for an unknown name.
  QF::Mesh* Node(const char* name) { return m_scene->GetControllerModel()->FindByName(name); }
  // Places the model at the controller (queues it into a scene that is then emptied).
  void Place() {
    // Drawing is what moves the parts and updates visibility; the queue itself is of no use here
    // and is cleared so that it does not grow from call to call.
    m_scene->DrawWithController(m_scene->GetModel(), m_controller, m_list);
    m_list.Clear();
  }

  // Declared before the tool, which takes its address: members are built in this order and
  // destroyed in reverse, so the core outlives the tool.
  Core m_core{glm::ivec2(72, 72), true};
  std::shared_ptr<Tool> m_tool = std::make_shared<Tool>(&m_core, "t");
  std::shared_ptr<OvTest::FakeController> m_controller = std::make_shared<OvTest::FakeController>();
  ToolScene* m_scene = nullptr;
  QF::Scene m_list;
  std::vector<std::string> m_loaded;
  QF::SceneLoader::LoadFunction m_previous;
};

}  // namespace

TEST_F(ToolSceneTest, TheHeadsetFamilyAndHandPickTheModel) {
  auto vr = std::make_shared<OvTest::FakeVR>();
  // Without a headset the family is ignored and an oculus model is used. Family 0 has one model
  // for both hands, 1 to 3 have one for each. Only family 3 hides cutplane_group1 and keeps
  // Plane001 visible; the other rows do the opposite.
  const struct {
    bool vr;
    int family;
    bool right;
    const char* model;
    const char* hiddenPlane;
  } cases[] = {
      {false, 0, true, "oculusR", "Plane001"},        {true, 0, false, "vive", "Plane001"},
      {true, 1, false, "oculusL", "Plane001"},        {true, 2, true, "wmrR", "Plane001"},
      {true, 3, false, "reverbL", "cutplane_group1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    vr->SetHardwareType(c.family);
    m_core.GetVRSelector()->SetVR(c.vr ? vr : nullptr);
    m_scene->LoadControllerModel(c.right);
    ASSERT_NE(m_scene->GetControllerModel(), nullptr);
    EXPECT_EQ(m_scene->GetControllerModel()->GetName(), c.model);
    const std::string other =
        std::string(c.hiddenPlane) == "Plane001" ? "cutplane_group1" : "Plane001";
    EXPECT_FALSE(Node(c.hiddenPlane)->GetVisible());
    EXPECT_TRUE(Node(other.c_str())->GetVisible());
    EXPECT_FALSE(Node("cover")->GetVisible());
    EXPECT_FALSE(Node("body_highlight")->GetVisible());
    // The indicator model hangs below the root under its fixed name.
    EXPECT_NE(Node("indicator"), nullptr);
  }
  m_core.GetVRSelector()->SetVR(nullptr);
}

TEST_F(ToolSceneTest, MovingPartsFollowTheController) {
  m_scene->LoadControllerModel(true);
  const glm::mat4 rest = Node("trigger")->GetLocalMatrix();
  m_controller->SetAxis(glm::vec2(0.5f, -0.25f));
  // State 3 counts as pressed; state 1, used further down, does not.
  m_controller->SetButton(QFButton::Trigger, 3);
  Place();
  // Touchpad x along axis_x, y along axis_y, both times the scale.
  const glm::vec3 pad(Node("pad")->GetLocalMatrix()[3]);
  // 0.5 along x times scale 2 gives 1, and -0.25 along y times 2 gives -0.5. The 0.01 in z comes
  // from the rest matrix.
  EXPECT_NEAR(pad.x, 1.0f, 1e-6f);
  EXPECT_NEAR(pad.y, -0.5f, 1e-6f);
  EXPECT_NEAR(pad.z, 0.01f, 1e-6f);
  // The pressed trigger turns by exactly the scale, and back on release.
  EXPECT_EQ(Node("trigger")->GetLocalMatrix(),
            glm::rotate(rest, 0.5f, glm::vec3(1.0f, 0.0f, 0.0f)));
  m_controller->SetButton(QFButton::Trigger, 1);
  Place();
  // The exact match requires each placement to start from the rest matrix, not from the last one,
  // which would add up turns frame after frame.
  EXPECT_EQ(Node("trigger")->GetLocalMatrix(), rest);
}

TEST_F(ToolSceneTest, TheModelStandsAtTheControllerInTheWorld) {
  m_scene->LoadControllerModel(true);
  m_controller->SetPosition(glm::vec3(1.0f, 2.0f, 3.0f));
  m_scene->DrawWithController(m_scene->GetModel(), m_controller, m_list);
  EXPECT_GT(m_list.GetQueuedCount(), 0u);
  m_list.Clear();
  // The world matrix stays readable after the queue is cleared: 3 from the controller plus the
  // node's own 0.01 gives 3.01.
  const glm::vec3 world((*Node("pad")->GetWorldMatrix())[3]);
  EXPECT_NEAR(world.z, 3.01f, 1e-5f);
  // Without a controller nothing is queued.
  m_scene->DrawWithController(m_scene->GetModel(), nullptr, m_list);
  EXPECT_EQ(m_list.GetQueuedCount(), 0u);
}

TEST_F(ToolSceneTest, IndicatorTrackPipAndHighlightFollowTheirFlags) {
  m_scene->LoadControllerModel(true);
  // Flags and touches show at the next placement, so each change below is followed by Place before
  // the nodes are checked.
  Place();
  EXPECT_FALSE(Node("indicator")->GetVisible());
  EXPECT_FALSE(Node("track_pip_group1")->GetVisible());
  m_scene->SetShowIndicator(true);
  m_scene->OnButtonTouch(m_controller, nullptr, QFButton::Pad);
  Place();
  EXPECT_TRUE(Node("indicator")->GetVisible());
  EXPECT_TRUE(Node("track_pip_group1")->GetVisible());
  m_scene->OnButtonUntouch(m_controller, nullptr, QFButton::Pad);
  Place();
  EXPECT_FALSE(Node("track_pip_group1")->GetVisible());

  EXPECT_FALSE(m_scene->GetHighlightPending());
  m_scene->SetHighlighted(true);
  Place();
  EXPECT_TRUE(m_scene->GetHighlightPending());
  // No GL here: the pass only empties its list.
  m_scene->Draw(m_list, nullptr);
  m_scene->SetHighlighted(false);
  Place();
  EXPECT_FALSE(m_scene->GetHighlightPending());
}

TEST(ControllerMovingPart, InputTexts) {
  // Kind 1 is an axis, 2 a button and 0 an input that was not recognised. A plain "axis" means
  // index 0, and a button needs its prefix: "buttonTrigger" gives code 4, "trigger" alone gives
  // nothing.
  const struct {
    const char* text;
    int kind;
    int index;
    int button;
  } cases[] = {{"axis", 1, 0, 0},       {"axis2", 1, 2, 0},          {"buttonMenu", 2, 0, 0},
               {"buttonGrip", 2, 0, 2}, {"buttonTouchpad", 2, 0, 3}, {"buttonTrigger", 2, 0, 4},
               {"buttonNope", 0, 0, 0}, {"trigger", 0, 0, 0}};
  for (const auto& c : cases) {
    ControllerMovingPart part;
    part.ReadInput(c.text);
    EXPECT_EQ(part.inputKind, c.kind) << c.text;
    if (c.kind == 1) {
      EXPECT_EQ(part.axisIndex, c.index) << c.text;
    }
    if (c.kind == 2) {
      EXPECT_EQ(part.buttonCode, c.button) << c.text;
    }
  }
}

TEST(QFMesh, TreeFindsMovesAndDrawsOnlyVisibleNodes) {
  auto root = std::make_unique<QF::Mesh>("root");
  auto* a = new QF::Mesh("a");
  auto* b = new QF::Mesh("b");
  root->AddChild(a);
  a->AddChild(b);
  EXPECT_EQ(root->FindByName("b"), b);
  EXPECT_EQ(root->FindByName("c"), nullptr);
  // Moving b under the root detaches it from a.
  root->AddChild(b);
  EXPECT_TRUE(a->GetChildren().empty());
  EXPECT_EQ(b->GetParent(), root.get());

  root->SetLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f)));
  b->SetLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 2.0f, 0.0f)));
  root->SetDirty();
  // b now hangs directly below the root, so its world position is (1, 0, 0) + (0, 2, 0) = (1, 2,
  // 0).
  EXPECT_EQ(glm::vec3((*b->GetWorldMatrix())[3]), glm::vec3(1.0f, 2.0f, 0.0f));

  for (QF::Mesh* node : {root.get(), a, b}) node->AddProxy(QF::RenderProxy());
  QF::Scene scene;
  a->SetVisible(false);
  scene.AddMesh(root.get());
  // Each node has one proxy, so the count is the number of nodes queued: root and b. Hiding a
  // costs b nothing, since b is no longer its child.
  EXPECT_EQ(scene.GetQueuedCount(), 2u);
  // With true as second argument a hidden mesh is queued all the same, which brings the count from
  // 2 to 3.
  scene.AddMesh(a, true);
  EXPECT_EQ(scene.GetQueuedCount(), 3u);
  scene.Draw(nullptr);
  EXPECT_EQ(scene.GetQueuedCount(), 0u);
}

// Every controller model the shipped tool list names, read by the engine's own model reader:
// each tool's scene finds the moving parts the list gives it, the indicator and the highlight
// body, and the touchpad controller its track pip.
TEST(ShippedControllerModels, EveryToolSceneLoadsEachModelWithItsMovingParts) {
  OvTest::AddShippedResources();
  pugi::xml_document list;
  ASSERT_TRUE(list.load_file((std::string(OV_RESOURCES_DIR) + "/Toolchain.xml").c_str()));
  Core core{glm::ivec2(72, 72), true};
  auto vr = std::make_shared<OvTest::FakeVR>();
  core.GetVRSelector()->SetVR(vr);
  const struct {
    int family;
    bool right;
    const char* file;
  } cases[] = {{0, true, "vive_controller"},           {1, false, "oculus_controller_left"},
               {1, true, "oculus_controller_right"},   {2, false, "windows_controller_left"},
               {2, true, "windows_controller_right"},  {3, false, "reverb_controller_left"},
               {3, true, "reverb_controller_right"}};
  int scenes = 0;
  for (pugi::xml_node tool : list.child("tools").children("tool")) {
    // Picks the tool's first component with a handlePrimary element; a tool without one has no
    // controller model to check and is not counted.
    const pugi::xml_node component = tool.find_child(
        [](const pugi::xml_node& c) { return bool(c.child("handlePrimary")); });
    if (!component) continue;
    ++scenes;
    auto owner = std::make_shared<Tool>(&core, tool.attribute("name").as_string());
    ToolScene* scene = owner->AddComponent<ToolScene>();
    scene->LoadParameters(component);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tool.attribute("name").as_string()) + " " + c.file);
      EXPECT_NE(scene->GetModel().oculusModelLeft.find("Models/Controllers/"), std::string::npos);
      vr->SetHardwareType(c.family);
      // Started anew for each model and before the load, so an error line found here belongs to
      // this model.
      OvTest::LogCapture log;
      scene->LoadControllerModel(c.right);
      EXPECT_FALSE(log.Contains("E: "));
      const ControllerModel& model = scene->GetModel();
      ASSERT_NE(model.mesh, nullptr);
      // An empty list would let the loop below pass without checking anything.
      ASSERT_FALSE(model.movingParts.empty());
      for (const ControllerMovingPart& part : model.movingParts) {
        ASSERT_NE(part.node, nullptr) << part.nodeName;
        EXPECT_EQ(part.node->GetName(), part.nodeName);
        // Nothing has been drawn yet, so no part has moved and its node still has the recorded
        // rest matrix.
        EXPECT_EQ(part.restMatrix, part.node->GetLocalMatrix());
        EXPECT_FALSE(part.node->GetProxies().empty()) << part.nodeName;
      }
      EXPECT_NE(model.indicatorNode, nullptr);
      ASSERT_NE(model.bodyHighlightNode, nullptr);
      EXPECT_FALSE(model.bodyHighlightNode->GetVisible());
      EXPECT_EQ(model.trackPipNode != nullptr, c.family == 0);
    }
  }
  // Guards against a list in which no tool matches, where the checks in the loop would all be
  // skipped.
  EXPECT_GE(scenes, 3);
  core.GetVRSelector()->SetVR(nullptr);
}
