// Timeline: a horizontal time ruler of a given duration. It builds its own tick marks (thin
// quads with a seconds label under each) at a spacing that adapts to how wide a second is,
// and while a pointer button is held over it calls `onScrub` with the time under the
// pointer in milliseconds. It sits inside a ScrollWindow, which tells it its visible part;
// a timeline that was never given one does not react.
//
// Tick marks are ordinary children named <timeline>_tickMark_<second>, each holding a label
// <tick>_label; every child whose name contains "tickMark" is replaced at a rebuild. A
// rebuild happens on a new duration, and when the base width or zoom change the spacing.
// Ownership: as GUIElement. Thread safety: the frame thread.
#pragma once

#include <functional>

#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/guielement.h"

class Timeline : public GUIElement,
                 public QF::EventReceiver<GUIPointerEvent>,
                 public QF::EventReceiver<GUIButtonEvent> {
 public:
  Timeline() = default;
  ~Timeline() override;

  void RegisterEvents(QF::EventManager* manager, uint64_t mask) override;
  void UnregisterEvents() override;
  void SetVisibleRect(const glm::vec2& topLeft, const glm::vec2& bottomRight) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  void OnPointer(const GUIPointerEvent& event);
  void OnButton(const GUIButtonEvent& event);
  void EventReceiver_OnEvent(const GUIPointerEvent& event) override { OnPointer(event); }
  void EventReceiver_OnEvent(const GUIButtonEvent& event) override { OnButton(event); }

  // A changed duration always rebuilds the ticks; a duration of 0 s or less builds none.
  void SetDuration(int32_t milliseconds);
  void SetBaseWidth(float width);
  // Rebuilds when the spacing changes and scales the first `Width` constraint.
  void SetZoom(float zoom);
  int32_t GetDuration() const { return m_durationMs; }
  float GetBaseWidth() const { return m_baseWidth; }
  bool GetTicksRebuilt() const { return m_ticksRebuilt; }
  void SetTicksRebuilt(bool rebuilt) { m_ticksRebuilt = rebuilt; }
  void SetOnScrub(std::function<void(int32_t)> onScrub) { m_onScrub = std::move(onScrub); }
  void RebuildTickMarks(bool force);
  int32_t GetTickStep() const { return m_tickStep; }

  QF::EventManager* m_registeredManager = nullptr;
  int32_t m_durationMs = 0;
  int32_t m_tickStep = 0;
  float m_baseWidth = -1.0f;  // negative until the loader sets it: no ticks before
  float m_zoom = 1.0f;
  glm::vec2 m_visibleTopLeft{0.0f};
  glm::vec2 m_visibleBottomRight{0.0f};
  bool m_scrubbing = false;
  int32_t m_scrubPointer = 0;
  int32_t m_pointerTimeMs[2] = {-1, -1};
  std::function<void(int32_t)> m_onScrub;
  bool m_ticksRebuilt = false;

 private:
  void AddTickMark(int32_t second);
};
