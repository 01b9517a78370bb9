/*
 * Poses and draws the model of the controller that holds the tool. `LoadParameters` must run
 * before `LoadControllerModel`, which needs the paths, part descriptions and node names it reads.
 * Each `Draw` then places the model from live input, queues the body if highlighted, runs the
 * highlight pass and draws the scene. Touch events only set a flag, which the next placement turns
 * into the pip's visibility.
 */
#include "toolchain/toolscene.h"

#include <cstdlib>

// The GL loader goes before GLFW's header, which would otherwise pull in the system's gl.h.
#include "platform/gl/glloader.h"

#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>
#include <pugixml.hpp>

#include "core.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "toolchain/toolfactory/toolparametermap.h"

namespace {

const glm::vec4 kHighlightColour(1.0f, 0.6f, 0.02f, 1.0f);
// Headset family when no VR back end runs: the Oculus models.
constexpr int kNoHeadsetFamily = 4;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// `glUniform1f` writes to the program in use, so `Use` has to come first. A negative location
// means the program has no such uniform, and the value is dropped.
void SetFloat(const QF::Shader& program, const char* name, float value) {
  const int location = program.GetUniform(name).location;
  if (location >= 0) glUniform1f(location, value);
}

}  // namespace

// ---- ControllerMovingPart / ControllerModel -----------------------------------------------------

void ControllerMovingPart::ReadInput(const std::string& input) {
  // Reset first, so that an unknown text leaves the part without input and at rest.
  inputKind = None;
  if (StartsWith(input, "axis")) {
    inputKind = Axis;
    // The digits after "axis"; none give 0.
    axisIndex = std::atoi(input.c_str() + 4);
  } else if (StartsWith(input, "button")) {
    // Skips the six letters of "button": "buttonGrip" leaves "Grip", which gives code 2. The rest
    // must match a table entry exactly.
    const std::string name = input.substr(6);
    const std::pair<const char*, int> buttons[] = {
        {"Menu", 0}, {"Grip", 2}, {"Touchpad", 3}, {"Trigger", 4}};
    for (const auto& [text, code] : buttons) {
      if (name == text) {
        inputKind = Button;
        buttonCode = code;
      }
    }
  }
}

void ControllerModel::ReadParameters(const pugi::xml_node& handle) {
  ToolParameterMap parameters;
  parameters.Read(handle);
  // `paths` and `names` run in parallel: a new model needs its entry at the same place in both,
  // and the loop's count raised. A path absent from the list becomes "".
  std::string* paths[] = {&viveModel,        &oculusModelLeft,   &oculusModelRight,
                          &windowsModelLeft, &windowsModelRight, &reverbModelLeft,
                          &reverbModelRight};
  const char* names[] = {"viveModel",        "oculusModelLeft",   "oculusModelRight",
                         "windowsModelLeft", "windowsModelRight", "reverbModelLeft",
                         "reverbModelRight"};
  for (size_t i = 0; i < 7; ++i) *paths[i] = parameters.Get(names[i]).GetString();
  if (parameters.Has("indicator")) indicatorModel = parameters.Get("indicator").GetString();

  // Emptied so that a second read replaces the parts instead of adding to them.
  movingParts.clear();
  for (pugi::xml_node element : handle.child("MovingParts").children("part")) {
    ToolParameterMap p;
    p.Read(element);
    ControllerMovingPart part;
    part.nodeName = p.Get("node").GetString();
    part.scale = p.Get("scale").GetFloat();
    part.transformKind = p.Get("transformType").GetString() == "rotate"
                             ? ControllerMovingPart::Rotate
                             : ControllerMovingPart::Translate;
    part.ReadInput(p.Get("input").GetString());
    const ToolParameter& axis = p.Get("axis");
    // "axis" wins over "axis_x"; if both are absent the axis is zero and the part does not move
    // along or about it.
    part.axis = axis.IsEmpty() ? p.Get("axis_x").GetVec3() : axis.GetVec3();
    part.secondAxis = p.Get("axis_y").GetVec3();
    movingParts.push_back(std::move(part));
  }
  nodesToHide.clear();
  for (pugi::xml_node hide : handle.children("node_to_hide"))
    nodesToHide.push_back(hide.attribute("name").as_string());
}

void ControllerModel::Load(QF::IMaterialFactory* factory, int family, bool right) {
  QF::SceneLoader loader(factory);
  std::string plane = "Plane001";
  const std::string* path = nullptr;
  switch (family) {
    case 0:
      path = &viveModel;
      break;
    case 2:
      path = right ? &windowsModelRight : &windowsModelLeft;
      break;
    case 3:
      path = right ? &reverbModelRight : &reverbModelLeft;
      plane = "cutplane_group1";
      break;
    default:
      path = right ? &oculusModelRight : &oculusModelLeft;
      break;
  }
  mesh.reset(loader.LoadScene(*path, true));
  // These point into the previous tree, which the reset may have freed. They are cleared before
  // the early return because `DrawWithController` uses the indicator and body nodes without
  // checking the mesh.
  trackPipNode = bodyHighlightNode = indicatorNode = nullptr;
  touchpadTouched = false;
  highlighted = false;
  if (!mesh) return;
  if (!indicatorModel.empty()) {
    if (QF::Mesh* indicator = loader.LoadScene(indicatorModel, true)) {
      // The name is what the lookup below finds the indicator by, so it must be set and the mesh
      // attached before then.
      indicator->SetName("indicator");
      mesh->AddChild(indicator);
    }
  }
  mesh->UpdateProxies();
  for (ControllerMovingPart& part : movingParts) {
    part.node = mesh->FindByName(part.nodeName);
    // The rest pose is taken once, at load; every frame starts from it, so movements do not add
    // up.
    if (part.node) part.restMatrix = part.node->GetLocalMatrix();
  }
  for (const std::string& name : nodesToHide) {
    if (QF::Mesh* node = mesh->FindByName(name)) node->SetVisible(false);
  }
  indicatorNode = mesh->FindByName("indicator");
  trackPipNode = mesh->FindByName("track_pip_group1");
  bodyHighlightNode = mesh->FindByName("body_highlight");
  if (trackPipNode) trackPipNode->SetVisible(false);
  if (bodyHighlightNode) bodyHighlightNode->SetVisible(false);
  if (QF::Mesh* planeNode = mesh->FindByName(plane)) planeNode->SetVisible(false);
}

// ---- ToolScene ----------------------------------------------------------------------------------

ToolScene::~ToolScene() = default;

bool ToolScene::OnButtonTouch(ControllerPtr controller, ControllerPtr, Button button) {
  if (button == QF::VR::IController::Pad) SetTouchpadTouched(controller, true);
  return false;
}

bool ToolScene::OnButtonUntouch(ControllerPtr controller, ControllerPtr, Button button) {
  if (button == QF::VR::IController::Pad) SetTouchpadTouched(controller, false);
  return false;
}

void ToolScene::LoadParameters(const pugi::xml_node& component) {
  // Both hands read the same element; which hand's model is used is decided at load.
  m_model.ReadParameters(component.child("handlePrimary"));
  m_highlightProgram = QF::ShaderManager::GetInstance().GetProgram("HighlightedSurface.fs",
                                                                   "HighlightedSurface.vs", "");
}

void ToolScene::LoadControllerModel(bool primary) {
  m_loadedForPrimary = primary;
  int family = kNoHeadsetFamily;
  Core* core = m_tool->GetCore();
  VRSelector* selector = core ? core->GetVRSelector() : nullptr;
  if (selector && selector->GetVR()) family = selector->GetHeadsetFamily();
  m_model.Load(m_materialFactory, family, primary);
}

// Placement comes first because it fills both queues. The highlight ignores depth, so drawing it
// after the scene would paint it over everything.
void ToolScene::Draw(QF::Scene& scene, QF::Camera* camera) {
  ++m_draws;
  DrawWithController(m_model, m_tool->GetController(), scene);
  DrawHighlight(camera);
  scene.Draw(camera);
}

void ToolScene::DrawWithController(ControllerModel& model, const ControllerPtr& controller,
                                   QF::Scene& scene) {
  if (model.indicatorNode) model.indicatorNode->SetVisible(m_showIndicator);
  PlaceNodeAtController(model, scene, controller);
  // Worked out anew each frame, so the highlight ends with the first frame in which the flag is
  // off.
  m_highlightPending = model.highlighted && model.bodyHighlightNode;
  // The body node is hidden in the model: only the highlight pass draws it.
  if (m_highlightPending) m_highlightList.AddMesh(model.bodyHighlightNode, true);
}

void ToolScene::PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                                      const ControllerPtr& controller) {
  if (!controller || !model.mesh) return;
  const QF::VRWorldTransform& world = *m_tool->GetCore()->GetVRWorldTransform();
  // The model turns about its own origin and is then moved to the controller, hence translation
  // times orientation.
  const glm::vec3 position = world.TransformPointToWorld(controller->GetPosition());
  model.mesh->SetLocalMatrix(glm::translate(glm::mat4(1.0f), position) *
                             world.TransformMatrixToWorld(controller->GetOrientation()));
  model.mesh->SetDirty();

  const std::vector<glm::vec2>& axes = controller->GetAxes();
  const std::vector<int32_t>& buttons = controller->GetButtonStates();
  for (ControllerMovingPart& part : model.movingParts) {
    if (!part.node) continue;
    // Stays zero when the part has no known input or its axis is out of range, which leaves the
    // part in its rest pose.
    glm::vec2 input(0.0f);
    if (part.inputKind == ControllerMovingPart::Axis) {
      if (part.axisIndex >= 0 && size_t(part.axisIndex) < axes.size())
        input = axes[size_t(part.axisIndex)];
    } else if (part.inputKind == ControllerMovingPart::Button) {
      const size_t code = size_t(part.buttonCode);
      // Only the bit of value 2 counts: a state of 3 gives 1.0, a state of 1 gives 0. A code past
      // the end of the list also gives 0.
      input.x = code < buttons.size() && (buttons[code] & 2) != 0 ? 1.0f : 0.0f;
    }
    glm::mat4 local = part.restMatrix;
    // Turning uses the first input component only: 0.5 at scale 0.4 turns the part by 0.2 radians.
    // glm normalises the axis, so one of zero length would fill the matrix with invalid numbers.
    if (part.transformKind == ControllerMovingPart::Rotate) {
      // A part without an axis has nothing to turn about.
      if (glm::dot(part.axis, part.axis) > 0.0f)
        local = glm::rotate(local, input.x * part.scale, part.axis);
    } else {
      // Both shifts run along the part's own rest axes. An input of (0.5, -1) at scale 0.01 moves
      // it 0.005 along `axis` and -0.01 along `secondAxis`; a button leaves the second shift at
      // zero.
      local = glm::translate(local, input.x * part.scale * part.axis);
      local = glm::translate(local, input.y * part.scale * part.secondAxis);
    }
    part.node->SetLocalMatrix(local);
    part.node->SetDirty();
  }
  if (model.trackPipNode) model.trackPipNode->SetVisible(model.touchpadTouched);
  scene.AddMesh(model.mesh.get());
}

void ToolScene::SetTouchpadTouched(const ControllerPtr&, bool touched) {
  m_model.touchpadTouched = touched;
}

void ToolScene::DrawHighlight(QF::Camera* camera) {
  if (!m_highlightPending) return;
  if (!m_highlightProgram || !QF::GL::IsLoaded() || glfwGetCurrentContext() == nullptr) {
    // Without a program or a GL context the queue is still emptied, or bodies would pile up until
    // drawing becomes possible.
    m_highlightList.Clear();
    return;
  }
  // The current depth function is saved because the pass replaces it and the scene drawn next
  // relies on it.
  GLint depthFunction = GL_LESS;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  glDisable(GL_CULL_FACE);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_TRUE);
  const QF::Shader& program = *m_highlightProgram;
  program.Use();
  SetFloat(program, "u_instanced", 1.0f);
  const int colour = program.GetUniform("u_highlightColor").location;
  if (colour >= 0) glUniform4fv(colour, 1, &kHighlightColour[0]);
  // Both passes draw the same queued body; only `u_mode` changes between them, so it must be set
  // before each draw.
  SetFloat(program, "u_mode", 1.0f);
  m_highlightList.DrawWithMaterial(camera, m_highlightProgram, false);
  SetFloat(program, "u_mode", 0.0f);
  m_highlightList.DrawWithMaterial(camera, m_highlightProgram, true);
  glEnable(GL_CULL_FACE);
  glDepthFunc(static_cast<GLenum>(depthFunction));
}
