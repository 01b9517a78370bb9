// DesktopMouseController: turning, scaling and cutting the current project with the mouse on
// the monitor.
//
// A middle-button drag turns the project with an arcball; each wheel step (accumulated
// offsets of magnitude 1) scales it by 2 per cent, at most one step per frame. While left
// Shift is held the same drag turns the on-screen cut plane, the wheel moves it (fraction of
// the project's half range, steps of 0.02 within -1..1), Space flips it to its other side, and
// every frame the plane is drawn as a handle and applied to the project and shared with the
// other users. Pressing the middle button aims the camera at the project's origin (look-at
// mode until release) and carries the heading change into the VR world transform.
//
// It works on `Core::GetCurrentProject` at the moment of each event. The plane's normal and
// fraction are kept here (shared by all projects); each project remembers whether the plane
// was sized to it. The unit sits beside the camera in the framework but reaches the
// application's projects through `Core`.
// Thread safety: the frame thread (events come synchronously from the window callbacks).
#pragma once

#include <glm/glm.hpp>

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class Core;
class VoxelProject;

namespace QF {
class Camera;
}

class DesktopMouseController : public QF::EventReceiver<QF::BasicEvents::OnKeyEvent>,
                               public QF::EventReceiver<QF::BasicEvents::OnScrollEvent>,
                               public QF::EventReceiver<QF::BasicEvents::OnMouseButtonEvent>,
                               public QF::EventReceiver<QF::BasicEvents::OnMouseMoveEvent> {
 public:
  // REQUIRES: `camera` outlives the controller.
  explicit DesktopMouseController(QF::Camera* camera) : m_camera(camera) {}
  ~DesktopMouseController() override = default;
  DesktopMouseController(const DesktopMouseController&) = delete;
  DesktopMouseController& operator=(const DesktopMouseController&) = delete;

  void SetCore(Core* core) { m_core = core; }
  // Disabling also releases Shift.
  void SetDisabled(bool disabled);
  bool GetDisabled() const { return m_disabled; }
  void SetMenusOpen(bool open) { m_menusOpen = open; }
  // Once per frame with a current project: the on-screen cut plane while Shift is held, then
  // a pending scale step.
  void Update();

  // The on-screen cut plane in the project's model space: normal . x + fraction x half range
  // = 0.
  const glm::vec3& GetCutPlaneNormal() const { return m_cutPlaneNormal; }
  float GetCutPlaneFraction() const { return m_cutPlaneFraction; }
  float GetCutPlaneHalfRange() const { return m_cutPlaneHalfRange; }

  void EventReceiver_OnEvent(const QF::BasicEvents::OnKeyEvent& event) override;
  void EventReceiver_OnEvent(const QF::BasicEvents::OnScrollEvent& event) override;
  void EventReceiver_OnEvent(const QF::BasicEvents::OnMouseButtonEvent& event) override;
  void EventReceiver_OnEvent(const QF::BasicEvents::OnMouseMoveEvent& event) override;

 private:
  VoxelProject* CurrentProject() const;
  // Sizes the plane to the project once, draws its handle and applies it.
  void UpdateOnScreenCutPlane(VoxelProject& project);

  Core* m_core = nullptr;
  QF::Camera* m_camera;
  glm::vec4 m_previousPoint{0.0f, 0.0f, -1.0f, 1.0f};
  glm::vec3 m_cutPlaneNormal{-1.0f, 0.0f, 0.0f};
  bool m_buttonHeld = false;
  bool m_hasPreviousPoint = false;
  bool m_shiftHeld = false;
  bool m_scaleStepPending = false;
  bool m_scaleStepUp = false;
  bool m_disabled = false;
  bool m_menusOpen = false;
  float m_scrollAccumulator = 0.0f;
  float m_cutPlaneHalfRange = 0.0f;
  float m_cutPlaneFraction = 0.6f;
};
