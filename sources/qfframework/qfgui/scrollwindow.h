// ScrollWindow: a clipped viewport onto a strip of content longer than the window along one
// axis. Its children are laid out in a content rectangle of `m_internalLength` points,
// shifted by the scroll offset, drawn through a scissor rectangle and hit-tested against
// the window. The content scrolls by dragging it (after a start threshold, with velocity,
// inertia, a rubber-band return at the ends and optional snapping), by dragging along the
// bar strip at the window's edge, or with the wheel (a 0.075 s drag). The window's quad
// shows the bar through "u_offset", "u_scrollingLength", "u_scrollBarDirection" and
// "u_showBackground".
// ScrollWindowNoDrag: the same without content dragging (bar and wheel only).
//
// Ownership: as GUIElement. A clone keeps its class and fields.
// Thread safety: the frame thread.
#pragma once

#include <cfloat>

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/guielement.h"

namespace QF {
class Material;
}

class ScrollWindow : public GUIElement,
                     public QF::EventReceiver<GUIPointerEvent>,
                     public QF::EventReceiver<GUIButtonEvent>,
                     public QF::EventReceiver<QF::BasicEvents::OnScrollEvent> {
 public:
  ScrollWindow() = default;

  // Flushes the queued text, draws the window and its children through the scissor
  // rectangle, flushes the text again and ends the scissor test. The half screen width is
  // the reciprocal of the projection's x scale.
  void Draw(const glm::mat4& viewProjection, bool recursive) override;
  void RegisterEvents(QF::EventManager* manager, uint64_t mask) override;
  void UnregisterEvents() override;
  void Layout(const GUIScreenInfo& screen, float dt, bool recursive) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  virtual void OnPointer(const GUIPointerEvent& event);
  virtual void OnButton(const GUIButtonEvent& event);
  void OnScroll(const QF::BasicEvents::OnScrollEvent& event);
  void EventReceiver_OnEvent(const GUIPointerEvent& event) override { OnPointer(event); }
  void EventReceiver_OnEvent(const GUIButtonEvent& event) override { OnButton(event); }
  void EventReceiver_OnEvent(const QF::BasicEvents::OnScrollEvent& event) override {
    OnScroll(event);
  }

  void SetHorizontal() { m_isVertical = false; }
  void SetVertical() { m_isVertical = true; }
  void SetInternalLength(float points) { m_internalLength = points; }
  float GetInternalLength() const { return m_internalLength; }
  void SetScrollOffset(float offset) { m_scrollOffset = offset; }
  float GetScrollOffset() const { return m_scrollOffset; }
  // The item pitch in points to settle on.
  void SetSnapSize(float points) { m_snapSize = points; }
  // The drag-start threshold as a fraction of the window's half length.
  void SetIncrement(float increment) { m_increment = increment; }
  void SetInputLocked(bool locked) { m_inputLocked = locked; }
  // The content length in GUI units.
  float GetContentLength() const { return m_internalLength * Axis(m_unitsPerPixel); }

  bool m_dragContent = false;
  bool m_dragBar = false;
  int32_t m_dragPointer = 0;
  bool m_pointerInside[2] = {false, false};
  bool m_inputLocked = false;
  float m_internalLength = 1.0f;  // points
  float m_wheelTimer = 0.0f;
  float m_scrollOffset = 0.0f;  // GUI units
  bool m_isVertical = true;
  QF::EventManager* m_registeredManager = nullptr;
  float m_increment = 0.1f;
  float m_pointerAxisPos[2] = {0.0f, 0.0f};
  float m_prevPointerAxisPos[2] = {0.0f, 0.0f};
  float m_pressAxisPos[2] = {0.0f, 0.0f};
  float m_velocity = 0.0f;
  float m_lastSampleTime = 0.0f;
  float m_clock = 0.0f;
  float m_snapSize = -FLT_MAX;  // points; negative: no snapping
  bool m_childrenDisabled = false;

 protected:
  // The component of `v` along the scroll axis (the axis selector).
  float Axis(const glm::vec2& v) const { return m_isVertical ? v.y : v.x; }
  // GUI units per point along the axis.
  float UnitsPerPoint() const { return Axis(m_unitsPerPixel) / Axis(m_pointsPerPixel); }
  bool IsInsideRect(float x, float y) const;
  bool IsOnBarStrip(float x, float y) const;
  void DragBar(float x, float y);
  void CopyScrollTo(ScrollWindow& copy) const;
  // Sets the bar uniforms; their parameter indices are looked up once per material.
  void SetBarUniforms();

  const QF::Material* m_uniformMaterial = nullptr;
  int32_t m_barUniforms[4] = {-1, -1, -1, -1};
};

class ScrollWindowNoDrag : public ScrollWindow {
 public:
  ScrollWindowNoDrag() = default;
  std::unique_ptr<GUIElement> CloneSelf() const override;
  void OnPointer(const GUIPointerEvent& event) override;
  void OnButton(const GUIButtonEvent& event) override;
};
