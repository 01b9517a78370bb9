// KeyFrameToolScene: the key-frame tool's controller model, its touchpad dial and the small
// screen on the controller's "display" part.
//
// The dial has 12 detents with wrap and no coasting; a thumb circling it scrubs the time in
// 100 ms steps (one detent down: later, one detent up: earlier; a jump of several detents
// counts as one step), applied at once, or moving the key frame under the time in move mode.
// The screen, a 150 x 75 frame buffer, shows the time in seconds and the number of the key
// frame under it.
// Thread safety: the frame thread (drawing: with the GL context current).
#pragma once

#include <memory>
#include <string>

#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/toolscene.h"

namespace QF {
class FBO;
class Shader;
}  // namespace QF

class KeyFrameToolScene : public ToolScene {
 public:
  static constexpr int kDialDetents = 12;

  explicit KeyFrameToolScene(Tool* tool);
  ~KeyFrameToolScene() override;

  // The controller model, then the dial and the screen.
  void LoadParameters(const pugi::xml_node& component) override;
  void Initialize();
  // The touchpad engages the dial; every button is consumed.
  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  // The dial's step and the screen.
  void Update(float seconds) override;
  // The model, then the display part alone with the screen's picture.
  void Draw(QF::Scene& scene, QF::Camera* camera) override;
  // The model of the hand, and its "display" part.
  void LoadControllerModel(bool primary) override;

  // Renders the screen's text into its frame buffer (nothing without GL).
  void DrawScreen();
  // " #n " for the n-th key frame (in time order) under the time, else "None".
  std::string GetFrameLabel() const;
  // The time step of a dial move from detent `from` to `to` of `detents`: +100 one detent
  // down (with the wrap from 0 to the last), -100 one up (with the wrap back), else 0.
  static int DialStep(int from, int to, int detents);

  TouchpadDial<1>& GetDial() { return m_dial; }
  int GetLastDetent() const { return m_lastDetent; }
  int GetPreviousDetent() const { return m_previousDetent; }
  QF::Mesh* GetDisplayNode() const { return m_display; }
  // The picture the display part shows; null without GL.
  QF::FBO* GetScreen() const { return m_screen.get(); }

 private:
  TouchpadDial<1> m_dial;
  int m_lastDetent = 0;
  int m_previousDetent = 0;
  QF::Mesh* m_display = nullptr;
  QF::Shader* m_screenProgram = nullptr;
  std::unique_ptr<QF::FBO> m_screen;
  glm::ivec2 m_screenSize{150, 75};
};
