// CutPlaneToolScene: the cut-plane tool's per-hand scene: the controller model, the slab-width
// dial (25 detents with wrap, no coasting; engaged by a touchpad touch while the hand's slab
// clipping is on, every button event then consumed) and the raw-data patch, a 512 x 512
// picture of the volume on the cut beside the controller.
// Thread safety: the frame thread (the patch: with the GL context current).
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/toolscene.h"

namespace QF {
class FBO;
}

class CutPlaneToolScene : public ToolScene {
 public:
  explicit CutPlaneToolScene(Tool* tool);
  ~CutPlaneToolScene() override;

  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  // The controller model, then the dial's detents and the patch target.
  void LoadParameters(const pugi::xml_node& component) override;
  void Initialize();
  // Advances the dial; the logic compares the two steps.
  void Update(float seconds) override;

  // Renders the volume on the square of side `size` centred at object point `centre` in the
  // x-z plane of `frame` (object space) and hands it to the project's slice renderer.
  void RenderRawDataPatch(const glm::vec3& centre, const glm::mat4& frame, float size);

  int GetCurrentStep() const { return m_currentStep; }
  int GetPreviousStep() const { return m_previousStep; }
  TouchpadDial<1>& GetDial() { return m_dial; }

 private:
  bool SlabClipping(const ControllerPtr& controller) const;

  TouchpadDial<1> m_dial;
  int m_currentStep = 0;
  int m_previousStep = 0;
  std::unique_ptr<QF::FBO> m_patchBuffer;
};
