// VRSelector: chooses the VR back end (none, or a headset's runtime) and its monitor overlay.
//
// So far it runs the null back end from `Init` on and never uses the virtual display
// (state 0); choosing and starting headsets and the overlay come with the VR input.
// Thread safety: the frame thread.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfscreenbuffersizes.h"
#include "qfframework/qfvr/qfivr.h"

class Core;
class MenuStateMachine;
class Toolchain;

class VRSelector : public QF::EventReceiver<QF::BasicEvents::OnMouseButtonEvent>,
                   public QF::EventReceiver<QF::BasicEvents::OnMouseMoveEvent>,
                   public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  explicit VRSelector(Core*) {}
  ~VRSelector() override = default;
  VRSelector(const VRSelector&) = delete;
  VRSelector& operator=(const VRSelector&) = delete;

  // Starts the null back end.
  void Init(QF::EventManager* events, MenuStateMachine* menus,
            std::shared_ptr<Toolchain> toolchain);
  // True in states 2 and 3, while a headset is in use.
  bool ShouldUseVirtualDisplay() const { return m_state == 2 || m_state == 3; }
  int GetCurrentState() const { return m_state; }
  // The active back end; empty before `Init`.
  std::shared_ptr<QF::VR::IVR> GetVR() const { return m_vr; }
  // Replaces the back end (a host's or a test's own); the old one goes with its last holder.
  void SetVR(std::shared_ptr<QF::VR::IVR> vr) { m_vr = std::move(vr); }
  // The selector's state: 0 monitor, 2 and 3 a headset in use. A change of state asks the
  // tool manager to set the tools' scenes up again.
  void SetCurrentState(int state);
  // The headset family of the active back end: 0 HTC, 1 Oculus, 2 Windows Mixed Reality,
  // 3 the same with Reverb controllers, 4 another (also without a back end or for a value
  // outside 0-5), 5 no headset.
  int GetHeadsetFamily() const;
  // The desktop window's full-screen and hidden flags (stored so far).
  bool GetFullscreen() const { return m_fullscreen; }
  void SetFullscreen(bool fullscreen) { m_fullscreen = fullscreen; }
  bool GetIsHidden() const { return m_hidden; }
  void SetIsHidden(bool hidden) { m_hidden = hidden; }
  // Draws the monitor overlay at `dpi`; nothing so far.
  void Draw(int /*dpi*/) {}
  void Update(const QF::ScreenBufferSizes&, const glm::vec2& /*pointerScale*/, float /*seconds*/) {}

  void EventReceiver_OnEvent(const QF::BasicEvents::OnMouseButtonEvent&) override {}
  void EventReceiver_OnEvent(const QF::BasicEvents::OnMouseMoveEvent&) override {}
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}

 private:
  std::shared_ptr<QF::VR::IVR> m_vr;
  std::shared_ptr<Toolchain> m_toolchain;
  int m_state = 0;
  bool m_fullscreen = false;
  bool m_hidden = false;
};
