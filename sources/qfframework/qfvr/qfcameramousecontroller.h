// QF::CameraMouseController: turning and zooming the current project with the mouse.
//
// So far it keeps its camera, core and the flags its owner sets (disabled, menus open);
// rotating and the wheel zoom come with the input devices. Deleted through its virtual
// destructor.
// Thread safety: the frame thread.
#pragma once

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class Core;

namespace QF {

class Camera;

class CameraMouseController : public EventReceiver<BasicEvents::OnKeyEvent>,
                              public EventReceiver<BasicEvents::OnScrollEvent>,
                              public EventReceiver<BasicEvents::OnMouseButtonEvent>,
                              public EventReceiver<BasicEvents::OnMouseMoveEvent> {
 public:
  CameraMouseController(Camera* camera, bool) : m_camera(camera) {}
  ~CameraMouseController() override = default;
  CameraMouseController(const CameraMouseController&) = delete;
  CameraMouseController& operator=(const CameraMouseController&) = delete;

  void SetCore(Core* core) { m_core = core; }
  void SetDisabled(bool disabled) { m_disabled = disabled; }
  bool GetDisabled() const { return m_disabled; }
  void SetMenusOpen(bool open) { m_menusOpen = open; }
  // Scales the current project by a pending wheel step.
  void ApplyPendingZoom() {}

  void EventReceiver_OnEvent(const BasicEvents::OnKeyEvent&) override {}
  void EventReceiver_OnEvent(const BasicEvents::OnScrollEvent&) override {}
  void EventReceiver_OnEvent(const BasicEvents::OnMouseButtonEvent&) override {}
  void EventReceiver_OnEvent(const BasicEvents::OnMouseMoveEvent&) override {}

 private:
  Camera* m_camera;
  Core* m_core = nullptr;
  bool m_disabled = false;
  bool m_menusOpen = false;
};

}  // namespace QF
