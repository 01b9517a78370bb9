// MeshCorrectorToolScene: the mesh corrector's controller model, whose touchpad is a dial of
// 50 detents setting the brush size: circling the thumb turns it with a short haptic click per
// detent, and the model's "trackpad" and "arrow" nodes show the turn (a model without either
// node skips it). The dial has two axes; the tool reads axis 1 (50 detents, running around
// after detent 49), to which the dial flips over its first updates. A touch must rest more
// than 0.3 s before the dial follows the thumb, and the dial stays still while the pad is
// clicked (that click opens the radial menu).
// Thread safety: the frame thread.
#pragma once

#include <cstdint>

#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/toolscene.h"

namespace QF {
class Mesh;
}

class MeshCorrectorToolScene : public ToolScene {
 public:
  // The brush radius of detent 0; detent k gives (k + 1) times it.
  static constexpr float kBrushRadiusStep = 0.0008f;

  explicit MeshCorrectorToolScene(Tool* tool);
  ~MeshCorrectorToolScene() override;

  // The controller model, then the dial: axis 1 in the middle of detent 25, flipping to it.
  void LoadParameters(const pugi::xml_node& component) override;
  void SetUpDial();
  // The touch hold and the dial; only while a project is open.
  void Update(float seconds) override;
  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  // The model, then its "trackpad" and "arrow" nodes.
  void LoadControllerModel(bool primary) override;
  // Turns the model's dial nodes with the dial, then places the model.
  void PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                             const ControllerPtr& controller) override;

  // (detent of dial axis 1 + 1) x 0.0008: 0.0008 to 0.04.
  float GetBrushRadius() const { return float(m_dial.index[1] + 1) * kBrushRadiusStep; }
  // 1 while the logic's mesh tasks run (the tool shows as busy), else 0.
  void SetDisplayMode(int32_t mode) { m_displayMode = mode; }
  int32_t GetDisplayMode() const { return m_displayMode; }
  TouchpadDial<2>& GetDial() { return m_dial; }
  const TouchpadDialHold& GetTouch() const { return m_touch; }
  QF::Mesh* GetTrackpadNode() const { return m_trackpadNode; }
  QF::Mesh* GetArrowNode() const { return m_arrowNode; }

 private:
  TouchpadDial<2> m_dial;
  TouchpadDialHold m_touch;
  int32_t m_displayMode = 0;
  QF::Mesh* m_arrowNode = nullptr;
  QF::Mesh* m_trackpadNode = nullptr;
};
