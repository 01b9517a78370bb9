// The proofread tool walks the user through the current project's neuron skeleton node by
// node: the ready node within reach of the tip is highlighted, a short trigger click marks it
// visited (saving the visited list, and moving on from a leaf), a short touchpad click moves
// to the next node to check, and holding the touchpad undoes one visit every 0.75 s. The
// visits, readiness and their file are the skeleton manager's; the tool keeps only its
// button timers and the hovered node.
//
// The scene sets up and turns a two-axis touchpad dial but nothing engages it: it only
// settles into the middle of its detents, and nothing reads it.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>

#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/tool.h"
#include "toolchain/toolscene.h"

namespace QF {
class Mesh;
}

class ProofreadToolLogic : public ToolComponent {
 public:
  // Clicks shorter than this act; the touchpad held this long undoes a visit.
  static constexpr float kClickSeconds = 1.0f;
  static constexpr float kUndoSeconds = 0.75f;
  // Reach from the node's surface, in world units.
  static constexpr float kReach = 0.01f;

  explicit ProofreadToolLogic(Tool* tool) : ToolComponent(tool) {}
  ~ProofreadToolLogic() override = default;

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  // The hovered node as a sphere a little larger than the node.
  void DrawHoveredNode();

  int64_t GetHoveredNode() const { return m_hoveredNode; }
  bool GetUndoDone() const { return m_undoDone; }

 private:
  void TeleportToNextNode();

  int64_t m_hoveredNode = -1;
  bool m_triggerDown = false;
  float m_triggerHoldTime = 0.0f;
  bool m_touchpadDown = false;
  float m_touchpadHoldTime = 0.0f;
  bool m_undoDone = false;
};

class ProofreadToolScene : public ToolScene {
 public:
  explicit ProofreadToolScene(Tool* tool);
  ~ProofreadToolScene() override;

  // The controller model, then Start.
  void LoadParameters(const pugi::xml_node& component) override;
  // The dial: axis 0 with 4 detents and coasting, axis 1 with 50 at a quarter turn.
  void Start();
  void Update(float seconds) override;
  // The model, then its "trackpad" and "arrow" parts.
  void LoadControllerModel(bool primary) override;
  // Turns the dial parts with the dial, then places the model.
  void PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                             const ControllerPtr& controller) override;

  const TouchpadDial<2>& GetDial() const { return m_dial; }

 private:
  TouchpadDial<2> m_dial;
  QF::Mesh* m_arrowNode = nullptr;
  QF::Mesh* m_trackpadNode = nullptr;
  // Nothing hands it a touching controller: the scene has no touch handling of its own.
  TouchpadDialHold m_touch;
};
