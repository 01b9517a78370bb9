// KeyFrameToolLogic: the key-frame tool's input. The trigger records a key frame of the live
// world state at the current time on the user track (1) of the key-frame manager; the radial
// menu turns key frames on and off (up), copies the previous key frame's camera into a new one
// (down) and, while its left or right section stays selected, moves the time back or forward
// by 100 ms per 50 ms held. In move mode (the menu's check box) the time changes move the key
// frame under the time along with them.
//
// All key-frame data lives in the manager: the tool holds only input state. Recording and
// copying are refused while a key-frame video is captured or no project is open; the trigger
// is then not consumed.
// Thread safety: the frame thread.
#pragma once

#include <memory>

#include "toolchain/tool.h"

class KeyFrameManager;

class KeyFrameToolLogic : public ToolComponent {
 public:
  explicit KeyFrameToolLogic(Tool* tool) : ToolComponent(tool) {}
  ~KeyFrameToolLogic() override;

  // The icons and the radial menu's sections.
  void LoadParameters(const pugi::xml_node&) override { Initialize(); }
  void Initialize();
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  // The held section's stepping and section 0's mirror of the key-frames-active state.
  void Update(float seconds) override;

  // Section 0: key frames on or off.
  void ToggleKeyFrames();
  // Section 1: a key frame at the current time with the camera of the key frame before it.
  void CopyPreviousKeyFrame();

  bool GetMoveKeyFrame() const { return m_moveKeyFrame; }
  void SetMoveKeyFrame(bool move) { m_moveKeyFrame = move; }
  bool IsIncreasing() const { return m_increasing; }
  bool IsDecreasing() const { return m_decreasing; }
  float GetHeldTime() const { return m_heldTime; }

 private:
  KeyFrameManager* Manager() const;
  // The shared steps before a key frame is added: false (nothing done) while capturing or
  // without a project; else key frames on, the projects' settings shared and no spin.
  bool PrepareKeyFrame();
  // Section 0's icon and label for key frames `active`.
  void ShowFramesActive(bool active);
  void StopStepping();

  bool m_moveKeyFrame = false;
  bool m_increasing = false;
  bool m_decreasing = false;
  bool m_framesActiveShown = false;
  float m_heldTime = 0.0f;
  std::shared_ptr<QF::Texture> m_showIcon, m_hideIcon, m_nextIcon, m_previousIcon, m_captureIcon;
};
