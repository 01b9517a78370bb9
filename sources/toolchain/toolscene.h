// ToolScene: the base of every scene component (registered as `DefaultToolScene`): draws the
// model of the controller that holds the tool at the controller's pose every frame, with its
// buttons, trigger and touchpad moving with the live controller, an optional indicator model,
// and an orange highlight of the controller body while the hand hovers or holds an object.
//
// The model comes from the component's `handlePrimary` element of the tool list: one model
// path per headset family and hand, the moving parts and the nodes to hide:
//   <handlePrimary>
//     <parameter name="viveModel" type="string" value="..."/>   (and oculusModelLeft/Right,
//        windowsModelLeft/Right, reverbModelLeft/Right; optional "indicator")
//     <MovingParts><part name="trigger">
//       <parameter name="node" .../> "scale" (float), "transformType" ("rotate" or any other
//       text: translate), "input" ("axis<n>" or "button<Menu|Grip|Touchpad|Trigger>"),
//       "axis" (vec3, else "axis_x"), "axis_y" (vec3)
//     </part></MovingParts>
//     <node_to_hide name="..."/>
//   </handlePrimary>
// Nodes the model lacks are skipped, as are parts whose axis the controller does not have;
// a part naming no known input does not move.
//
// Every scene class shares the one scene slot of a tool; derived scenes call these
// operations and add their own geometry.
// Ownership: the scene owns its model tree (through a shared handle that others may copy).
// Thread safety: the frame thread (drawing: the thread that owns the GL context).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfscene/qfscene.h"
#include "toolchain/tool.h"

namespace QF {
class Camera;
class IMaterialFactory;
class Mesh;
class Shader;
}  // namespace QF

// One animated node of a controller model.
struct ControllerMovingPart {
  enum Transform : int { Rotate = 0, Translate = 1 };
  enum Input : int { None = 0, Axis = 1, Button = 2 };

  std::string nodeName;
  QF::Mesh* node = nullptr;
  // Radians per unit (rotate) or model units per unit (translate).
  float scale = 0.0f;
  glm::vec3 axis{0.0f};
  glm::vec3 secondAxis{0.0f};
  int transformKind = Translate;
  int inputKind = None;
  int buttonCode = 0;
  glm::mat4 restMatrix{1.0f};
  int axisIndex = 0;

  // The input kind, axis index and button code of an `input` text.
  void ReadInput(const std::string& input);
};

struct ControllerModel {
  std::shared_ptr<QF::Mesh> mesh;
  QF::Mesh* trackPipNode = nullptr;
  QF::Mesh* bodyHighlightNode = nullptr;
  QF::Mesh* indicatorNode = nullptr;
  std::vector<ControllerMovingPart> movingParts;
  std::string viveModel, oculusModelLeft, oculusModelRight, windowsModelLeft, windowsModelRight,
      reverbModelLeft, reverbModelRight;
  std::string indicatorModel;
  std::vector<std::string> nodesToHide;
  bool touchpadTouched = false;
  bool highlighted = false;

  // Reads a `handlePrimary` element (see the file comment).
  void ReadParameters(const pugi::xml_node& handle);
  // Loads the model of headset `family` (0 Vive, 2 Windows, 3 Reverb, else Oculus) and hand
  // (true: right) with `factory`'s materials, and prepares its nodes.
  void Load(QF::IMaterialFactory* factory, int family, bool right);
};

class ToolScene : public ToolComponent {
 public:
  using ComponentSlotGroup = ToolScene;

  explicit ToolScene(Tool* tool) : ToolComponent(tool) {}
  ~ToolScene() override;

  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  // Reads `handlePrimary` and looks up the highlight program.
  void LoadParameters(const pugi::xml_node& component) override;
  bool IsSceneless() override { return false; }
  bool IsUnavailable() override { return false; }

  // Loads the controller model of the hand (true: right) for the active headset family (4,
  // the Oculus models, without a VR back end).
  virtual void LoadControllerModel(bool primary);
  // Places the model at the tool's controller, draws the highlight pass, then draws and
  // empties `scene`.
  virtual void Draw(QF::Scene& scene, QF::Camera* camera);
  virtual std::shared_ptr<QF::Mesh> GetControllerModel() { return m_model.mesh; }
  virtual void SetHighlighted(bool highlighted) { m_model.highlighted = highlighted; }
  virtual bool IsHighlighted() { return m_model.highlighted; }
  virtual void SetShowIndicator(bool show) { m_showIndicator = show; }
  // The indicator's visibility, the model at the controller, and the body queued for the
  // highlight pass when highlighted.
  virtual void DrawWithController(ControllerModel& model, const ControllerPtr& controller,
                                  QF::Scene& scene);
  // The root at the controller's world pose, the moving parts from the controller's axes and
  // buttons, the track pip while touched; the root queued into `scene`. Nothing without a
  // controller or a model.
  virtual void PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                                     const ControllerPtr& controller);
  virtual void SetTouchpadTouched(const ControllerPtr& controller, bool touched);
  // The queued body twice with the highlight program, depth test always and culling off
  // (u_mode 1: the outline, then u_mode 0); the GL state is restored after.
  virtual void DrawHighlight(QF::Camera* camera);

  // A display-mode value for the controller model (1: the tool is busy); kept, not drawn yet.
  void SetDisplayMode(int mode) { m_displayMode = mode; }
  int GetDisplayMode() const { return m_displayMode; }
  void SetMaterialFactory(QF::IMaterialFactory* factory) { m_materialFactory = factory; }
  QF::IMaterialFactory* GetMaterialFactory() const { return m_materialFactory; }
  bool GetShowIndicator() const { return m_showIndicator; }
  ControllerModel& GetModel() { return m_model; }
  bool GetHighlightPending() const { return m_highlightPending; }
  // The hand the model was last loaded for, and how often the scene was drawn.
  bool GetLoadedForPrimary() const { return m_loadedForPrimary; }
  int GetDrawCount() const { return m_draws; }

 private:
  QF::IMaterialFactory* m_materialFactory = nullptr;
  bool m_showIndicator = false;
  int m_displayMode = 0;
  ControllerModel m_model;
  QF::Shader* m_highlightProgram = nullptr;
  QF::Scene m_highlightList;
  bool m_highlightPending = false;
  bool m_loadedForPrimary = false;
  int m_draws = 0;
};
