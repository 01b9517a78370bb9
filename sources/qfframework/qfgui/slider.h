// The horizontal sliders of the in-world GUI. A slider maps the position of a knob element
// (a child whose first constraint is its `Left` edge in GUI units) inside its track onto a
// value between a minimum and a maximum. A knob follows a pointer that pressed inside the
// track, a release inside reports the final value, the wheel steps it; every change made by
// the user is a GUIAction with inProgress true during a drag and false for the final value.
// Values set by code emit nothing.
//
//   Slider, ScrubbingSlider             one value, knob = first child, wheel, "u_value"
//   DoubleSlider, DoubleScrubbingSlider lower (A) and upper (B) value, first two children
//   MultiSlider, MultiScrubbingSlider   one value per handle added at run time, no wheel
//
// The scrubbing classes move the knob by only a fraction of the pointer's motion while the
// pointer is far above or below the track (1 on the track, down to 0.1 from 14.4 track
// heights away) and narrow the knob meanwhile through its `ConstAspect` constraint.
// An empty range (minimum = maximum) places every knob at the start and gives t = 0.
//
// Ownership: as GUIElement. Thread safety: the frame thread.
#pragma once

#include <string>
#include <vector>

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/guielement.h"

class Slider : public GUIElement,
               public QF::EventReceiver<GUIPointerEvent>,
               public QF::EventReceiver<GUIButtonEvent>,
               public QF::EventReceiver<QF::BasicEvents::OnScrollEvent> {
 public:
  Slider() = default;

  void RegisterEvents(QF::EventManager* manager, uint64_t mask) override;
  void UnregisterEvents() override;
  // Base layout, the knob placed for the value, base layout again.
  void Layout(const GUIScreenInfo& screen, float dt, bool recursive) override;
  void SetEnabled(bool enabled) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  virtual void SetValue(float value);
  virtual void DragKnob(int32_t pointer);

  void OnPointer(const GUIPointerEvent& event);
  void OnButton(const GUIButtonEvent& event);
  void OnScroll(const QF::BasicEvents::OnScrollEvent& event);
  void EventReceiver_OnEvent(const GUIPointerEvent& event) override { OnPointer(event); }
  void EventReceiver_OnEvent(const GUIButtonEvent& event) override { OnButton(event); }
  void EventReceiver_OnEvent(const QF::BasicEvents::OnScrollEvent& event) override {
    OnScroll(event);
  }

  void SetRange(float minimum, float maximum);
  // -1: 1 % of the range.
  void SetIncrement(float increment) { m_increment = increment; }
  void SetAction(const std::string& action) { m_action = action; }
  void SetArgument(const std::string& argument) { m_argument = argument; }
  float GetValue() const { return m_value; }
  float GetMin() const { return m_minValue; }
  float GetMax() const { return m_maxValue; }
  bool IsDragging() const { return m_dragging; }
  // One step up or down, clamped to the range; emits nothing.
  void Increment();
  void Decrement();

  std::string m_action;
  std::string m_argument;
  bool m_enabled = true;
  QF::EventManager* m_registeredManager = nullptr;
  bool m_pointerInside[2] = {false, false};
  float m_pointerX[2] = {0.0f, 0.0f};  // from the left edge, GUI units
  float m_value = 0.0f;
  float m_minValue = 0.0f;
  float m_maxValue = 0.0f;
  float m_increment = -1.0f;
  bool m_dragging = false;
  int32_t m_dragPointer = 0;

 protected:
  virtual bool IsScrubbing() const { return false; }
  virtual void BeginPress(int32_t) {}
  virtual void EndDrag(int32_t pointer) { DragKnob(pointer); }
  virtual void TrackPointer(int32_t, float) {}
  float Step() const;
  // The plain step from a knob centre `c` (clamped and returned); sets the value.
  float ApplyKnobCentre(float c);
  void CopySliderTo(Slider& copy) const;
};

class ScrubbingSlider : public Slider {
 public:
  ScrubbingSlider() = default;
  std::unique_ptr<GUIElement> CloneSelf() const override;
  void DragKnob(int32_t pointer) override;

  float m_knobPos[2] = {0.0f, 0.0f};
  float m_prevPointerX[2] = {0.0f, 0.0f};
  float m_pointerY[2] = {0.0f, 0.0f};

 protected:
  bool IsScrubbing() const override { return true; }
  void BeginPress(int32_t pointer) override;
  void EndDrag(int32_t pointer) override;
  void TrackPointer(int32_t pointer, float y) override;
};

class DoubleSlider : public GUIElement,
                     public QF::EventReceiver<GUIPointerEvent>,
                     public QF::EventReceiver<GUIButtonEvent>,
                     public QF::EventReceiver<QF::BasicEvents::OnScrollEvent> {
 public:
  DoubleSlider() = default;

  void RegisterEvents(QF::EventManager* manager, uint64_t mask) override;
  void UnregisterEvents() override;
  void Layout(const GUIScreenInfo& screen, float dt, bool recursive) override;
  void SetEnabled(bool enabled) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  virtual void SetValueA(float value);
  virtual void SetValueB(float value);
  virtual void DragKnobA(int32_t pointer);
  virtual void DragKnobB(int32_t pointer);

  void OnPointer(const GUIPointerEvent& event);
  void OnButton(const GUIButtonEvent& event);
  void OnScroll(const QF::BasicEvents::OnScrollEvent& event);
  void EventReceiver_OnEvent(const GUIPointerEvent& event) override { OnPointer(event); }
  void EventReceiver_OnEvent(const GUIButtonEvent& event) override { OnButton(event); }
  void EventReceiver_OnEvent(const QF::BasicEvents::OnScrollEvent& event) override {
    OnScroll(event);
  }

  void SetRange(float minimum, float maximum);
  void SetMinIncrement(float step) { m_minIncrement = step; }
  void SetMinDecrement(float step) { m_minDecrement = step; }
  void SetMaxIncrement(float step) { m_maxIncrement = step; }
  void SetMaxDecrement(float step) { m_maxDecrement = step; }
  void SetAction(const std::string& action) { m_action = action; }
  void SetArgument(const std::string& argument) { m_argument = argument; }
  float GetValueA() const { return m_valueA; }
  float GetValueB() const { return m_valueB; }
  // Steps clamped to the range (not against the other value); emit nothing.
  void IncrementA();
  void DecrementA();
  void IncrementB();
  void DecrementB();
  void PlaceKnobs();

  std::string m_action;
  std::string m_argument;
  bool m_enabled = true;
  QF::EventManager* m_registeredManager = nullptr;
  bool m_pointerInside[2] = {false, false};
  bool m_nearA[2] = {false, false};
  bool m_nearB[2] = {false, false};
  float m_pointerX[2] = {0.0f, 0.0f};
  float m_valueA = 0.0f;
  float m_valueB = 0.0f;
  float m_minValue = 0.0f;
  float m_maxValue = 0.0f;
  float m_minIncrement = -1.0f;
  float m_minDecrement = -1.0f;
  float m_maxIncrement = -1.0f;
  float m_maxDecrement = -1.0f;
  bool m_draggingA = false;
  bool m_draggingB = false;
  int32_t m_dragPointerA = -1;
  int32_t m_dragPointerB = -1;

 protected:
  virtual bool IsScrubbing() const { return false; }
  virtual void TrackPointer(int32_t, float) {}
  virtual void BeginPress(int32_t) {}
  virtual void Release(int32_t pointer);
  // A step of -1 means 1 % of the range.
  float StepOr(float step) const;
  // The plain step of knob `index` (0 A, 1 B) from centre `c`; returns the new value.
  float ApplyKnobCentre(int index, float c);
  void Emit(bool inProgress, int32_t pointer);
  void CopyDoubleTo(DoubleSlider& copy) const;
};

class DoubleScrubbingSlider : public DoubleSlider {
 public:
  DoubleScrubbingSlider() = default;
  std::unique_ptr<GUIElement> CloneSelf() const override;
  void SetValueA(float value) override;
  void SetValueB(float value) override;
  void DragKnobA(int32_t pointer) override;
  void DragKnobB(int32_t pointer) override;

  float m_knobPos[2] = {0.0f, 0.0f};
  float m_prevPointerX[2] = {0.0f, 0.0f};
  float m_pointerY[2] = {0.0f, 0.0f};

 protected:
  bool IsScrubbing() const override { return true; }
  void TrackPointer(int32_t pointer, float y) override;
  void BeginPress(int32_t pointer) override;
  void Release(int32_t pointer) override;
  void ScrubKnob(int index, int32_t pointer);
};

class MultiSlider : public GUIElement,
                    public QF::EventReceiver<GUIPointerEvent>,
                    public QF::EventReceiver<GUIButtonEvent> {
 public:
  MultiSlider() = default;

  void RegisterEvents(QF::EventManager* manager, uint64_t mask) override;
  void UnregisterEvents() override;
  void Layout(const GUIScreenInfo& screen, float dt, bool recursive) override;
  void SetEnabled(bool enabled) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  virtual void DragHandle(int32_t handle, int32_t pointer);

  void OnPointer(const GUIPointerEvent& event);
  void OnButton(const GUIButtonEvent& event);
  void EventReceiver_OnEvent(const GUIPointerEvent& event) override { OnPointer(event); }
  void EventReceiver_OnEvent(const GUIButtonEvent& event) override { OnButton(event); }

  void SetRange(float minimum, float maximum);
  void SetAction(const std::string& action) { m_action = action; }
  void SetArgument(const std::string& argument) { m_argument = argument; }
  // Appends the element as handle `m_handleCount`; the caller registers its events.
  void AddHandle(std::unique_ptr<GUIElement> handle, float value);
  // Forgets handle `index` (the caller removes the element); a bad index is ignored.
  void RemoveHandle(int32_t index);
  float GetHandleValue(int32_t index) const {
    return index >= 0 && size_t(index) < m_values.size() ? m_values[size_t(index)] : 0.0f;
  }
  void PlaceKnobs();

  std::string m_action;
  std::string m_argument;
  bool m_enabled = true;
  QF::EventManager* m_registeredManager = nullptr;
  bool m_pointerInside[2] = {false, false};
  int32_t m_handleCount = 0;
  std::vector<bool> m_nearHandle;  // two per handle: pointer 0, pointer 1
  float m_pointerX[2] = {0.0f, 0.0f};
  std::vector<float> m_values;
  float m_minValue = 0.0f;
  float m_maxValue = 0.0f;
  std::vector<bool> m_handleDragging;
  std::vector<int32_t> m_handleDragPointer;

 protected:
  virtual void TrackPointer(int32_t, float) {}
  virtual void FindNear(int32_t pointer);
  virtual void Press(int32_t pointer);
  virtual void Release(int32_t pointer);
  bool Near(size_t handle, int32_t pointer) const {
    return m_nearHandle[handle * 2 + size_t(pointer)];
  }
  float KnobCentre(size_t handle) const;
  float ApplyKnobCentre(size_t handle, float c);
  void CopyMultiTo(MultiSlider& copy) const;
};

class MultiScrubbingSlider : public MultiSlider {
 public:
  MultiScrubbingSlider() = default;
  std::unique_ptr<GUIElement> CloneSelf() const override;
  void DragHandle(int32_t handle, int32_t pointer) override;

  float m_knobPos[2] = {0.0f, 0.0f};
  float m_prevPointerX[2] = {0.0f, 0.0f};
  float m_pointerY[2] = {0.0f, 0.0f};

 protected:
  void TrackPointer(int32_t pointer, float y) override;
  void FindNear(int32_t pointer) override;
  void Press(int32_t pointer) override;
  void Release(int32_t pointer) override;
};

namespace SliderMath {
// The scrub factor for a pointer `pointerY` from the track's centre line on a track of half
// height `halfHeight`: 1 on the track, 1 - b/16 beyond it (b in track heights), at least 0.1.
float ScrubFactor(float pointerY, float halfHeight);
}  // namespace SliderMath
