/*
 * Turns pointer, button and wheel events into slider values, and values back into knob positions.
 * OnPointer stores each pointer's position and whether it is inside the track; OnButton and
 * OnScroll decide from those stored flags, so a press takes effect only after a pointer event has
 * put that pointer inside. During a drag, OnPointer calls a virtual drag method that ends in
 * ApplyKnobCentre, which writes the knob offset and the value together, and then an action is
 * emitted. Values set by code go the other way, through RangeT and PlaceKnob. The scrubbing
 * classes reuse this flow and override hooks such as TrackPointer and Release. State per pointer
 * sits in arrays of two, so an index has to pass ValidPointer first.
 */
#include "qfframework/qfgui/slider.h"

#include <algorithm>
#include <cmath>

#include "qfframework/qfgui/button.h"
#include "qfframework/qfmaterials/qfmaterial.h"

using GUIWidget::MakeAction;
using GUIWidget::ValidPointer;

namespace SliderMath {

// Half height 10 and a pointer 50 from the centre line: b = (50 - 10) / 20 = 2, so the factor is 1
// - 2 * 0.0625 = 0.875. From b = 14.4 on, the min holds it at 0.1.
float ScrubFactor(float pointerY, float halfHeight) {
  float b = (std::fabs(pointerY) - halfHeight) / (2.0f * halfHeight);
  // The negated test also catches NaN: a track of zero height with the pointer on its centre line
  // computes 0 / 0 and counts as on the track. With b at exactly 0 the result is exactly 1.0f,
  // which the drag methods compare against with ==.
  if (!(b > 0.0f)) b = 0.0f;
  return 1.0f - std::min(b * 0.0625f, 0.9f);
}

}  // namespace SliderMath

namespace {

// t of a value in the range; 0 for an empty range.
float RangeT(float value, float minimum, float maximum) {
  // The result is not clamped, so a value outside the range gives t below 0 or above 1. A reversed
  // range works as well: from 10 to 0, the value 7.5 gives -2.5 / -10 = 0.25.
  const float span = maximum - minimum;
  return span != 0.0f ? (value - minimum) / span : 0.0f;
}

// A missing knob counts as having no width, so the whole track becomes usable.
float KnobHalf(const GUIElement* knob) {
  return knob ? knob->m_halfSize.x : 0.0f;
}

// Writes the knob's left offset into its first constraint.
void PlaceKnob(GUIElement* knob, float trackWidth, float t) {
  if (!knob) return;
  // The left edge can travel the track width less one whole knob. Width 200, half knob 10 and t =
  // 0.5 give an offset of 90, which puts the knob's centre at 100, the middle of the track.
  const float k = knob->m_halfSize.x;
  knob->SetLayoutConstraintValue(0, t * (trackWidth - 2.0f * k));
}

// The knob centre of a pointer position, clamped to the usable track.
float ClampCentre(float c, float trackWidth, float k) {
  // Width 200 and half knob 10 allow centres from 10 to 190. The inner max keeps the upper bound
  // from falling below the lower one when the knob is wider than the track, since std::clamp is
  // undefined for swapped bounds; the centre is then k.
  return std::clamp(c, k, std::max(k, trackWidth - k));
}

// t of a clamped knob centre.
float CentreT(float c, float trackWidth, float k) {
  // Inverse of the offset in PlaceKnob: centre 55 on a track of 200 with half knob 10 gives 45 /
  // 180 = 0.25. A knob that fills the track leaves nothing to divide by and yields 0, the minimum.
  const float usable = trackWidth - 2.0f * k;
  return usable > 0.0f ? (c - k) / usable : 0.0f;
}

void SetMaterialFloat(GUIElement& element, const char* name, float value) {
  // Elements without a material skip the parameter; the value and the knob work without it.
  if (const std::shared_ptr<QF::Material>& material = element.m_renderProxy.GetMaterial())
    material->SetFloatParameter(name, value);
}

bool InsideTrack(const GUIElement& e, float x, float y) {
  // The comparisons are strict, so a point on the border is outside and an element of zero size is
  // never hit.
  return std::fabs(e.m_center.x - x) < e.m_halfSize.x &&
         std::fabs(e.m_center.y - y) < e.m_halfSize.y;
}

bool InsideClip(const GUIElement& e, float x, float y) {
  // x and z are the left and right edges, y the upper and w the lower one, with y growing upwards.
  // If y is not greater than w, the half height is zero or negative and no point is inside.
  const glm::vec4& c = e.m_clipRect;
  return std::fabs((c.x + c.z) * 0.5f - x) < (c.z - c.x) * 0.5f &&
         std::fabs((c.y + c.w) * 0.5f - y) < (c.y - c.w) * 0.5f;
}

}  // namespace

// ---- Slider -------------------------------------------------------------------------------

void Slider::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  // The mask is kept because the slider's own actions are emitted with it later.
  m_eventMask = mask;
  GUIElement::RegisterEvents(manager, mask);
  GUIWidget::Subscribe<GUIPointerEvent, GUIButtonEvent, QF::BasicEvents::OnScrollEvent>(
      this, manager, mask);
  // Emitting is skipped while this pointer is null, so a slider that was never registered still
  // changes its value but reports nothing.
  m_registeredManager = manager;
}

void Slider::UnregisterEvents() {
  GUIElement::UnregisterEvents();
  // Needs the manager stored by RegisterEvents, as the caller passes none here.
  GUIWidget::Unsubscribe<GUIPointerEvent, GUIButtonEvent, QF::BasicEvents::OnScrollEvent>(
      this, m_registeredManager);
}

void Slider::SetEnabled(bool enabled) {
  GUIElement::SetEnabled(enabled);
  m_enabled = enabled;
}

// The bounds are ordered before clamping because a range may be given reversed. During a drag the
// value is left alone; the next drag step computes it from the new range.
void Slider::SetRange(float minimum, float maximum) {
  m_minValue = minimum;
  m_maxValue = maximum;
  // Until code sets a value the slider stands at its minimum.
  if (!m_dragging)
    m_value = std::clamp(m_value, std::min(minimum, maximum), std::max(minimum, maximum));
}

// Shared by both CloneSelf methods. A field added to Slider has to be added here too, or clones
// start with its default. The manager pointer is copied, but nothing here subscribes the copy to
// events.
void Slider::CopySliderTo(Slider& copy) const {
  CopyBaseTo(copy);
  copy.m_action = m_action;
  copy.m_argument = m_argument;
  copy.m_enabled = m_enabled;
  copy.m_registeredManager = m_registeredManager;
  for (int i = 0; i < 2; ++i) {
    copy.m_pointerInside[i] = m_pointerInside[i];
    copy.m_pointerX[i] = m_pointerX[i];
  }
  copy.m_value = m_value;
  copy.m_minValue = m_minValue;
  copy.m_maxValue = m_maxValue;
  copy.m_increment = m_increment;
  copy.m_dragging = m_dragging;
  copy.m_dragPointer = m_dragPointer;
}

std::unique_ptr<GUIElement> Slider::CloneSelf() const {
  auto copy = std::make_unique<Slider>();
  CopySliderTo(*copy);
  return copy;
}

// Needed so that a clone keeps the scrubbing type; the inherited version would build a plain
// Slider.
std::unique_ptr<GUIElement> ScrubbingSlider::CloneSelf() const {
  auto copy = std::make_unique<ScrubbingSlider>();
  CopySliderTo(*copy);
  for (int i = 0; i < 2; ++i) {
    copy->m_knobPos[i] = m_knobPos[i];
    copy->m_prevPointerX[i] = m_prevPointerX[i];
    copy->m_pointerY[i] = m_pointerY[i];
  }
  return copy;
}

void Slider::SetValue(float value) {
  m_value = value;
  const float t = RangeT(value, m_minValue, m_maxValue);
  SetMaterialFloat(*this, "u_value", t);
  PlaceKnob(GetChild(0), 2.0f * m_halfSize.x, t);
}

void Slider::Layout(const GUIScreenInfo& screen, float dt, bool recursive) {
  GUIElement::Layout(screen, dt, recursive);
  // The offset depends on the half sizes of track and knob, so it is computed after the first
  // pass; the second pass then lays the knob out with the new constraint. This also brings the
  // knob in line after changes that only touch m_value, such as OnScroll and SetRange.
  PlaceKnob(GetChild(0), 2.0f * m_halfSize.x, RangeT(m_value, m_minValue, m_maxValue));
  GUIElement::Layout(screen, dt, recursive);
}

float Slider::Step() const {
  // The marker is compared exactly, so just -1 selects the default. A range of 0 to 50 then steps
  // by 0.5.
  return m_increment == -1.0f ? (m_maxValue - m_minValue) * 0.01f : m_increment;
}

void Slider::Increment() {
  // The inner max keeps the upper bound at or above the lower one, as std::clamp requires.
  SetValue(std::clamp(m_value + Step(), m_minValue, std::max(m_minValue, m_maxValue)));
}

void Slider::Decrement() {
  SetValue(std::clamp(m_value - Step(), m_minValue, std::max(m_minValue, m_maxValue)));
}

// Turns a wanted knob centre into offset, shader parameter and value in one go. Width 200, half
// knob 10, range 0 to 50: a centre of 250 is clamped to 190, giving offset 180, t = 1 and value
// 50. The clamped centre is returned so that the drag methods can store it.
float Slider::ApplyKnobCentre(float c) {
  GUIElement* knob = GetChild(0);
  const float k = KnobHalf(knob), width = 2.0f * m_halfSize.x;
  c = ClampCentre(c, width, k);
  // Constraint 0 holds the left edge, hence the centre less half the knob.
  if (knob) knob->SetLayoutConstraintValue(0, c - k);
  const float t = CentreT(c, width, k);
  SetMaterialFloat(*this, "u_value", t);
  m_value = m_minValue + t * (m_maxValue - m_minValue);
  return c;
}

void Slider::DragKnob(int32_t pointer) {
  m_pointerX[pointer] = ApplyKnobCentre(m_pointerX[pointer]);
  if (m_registeredManager)
    m_registeredManager->Emit(MakeAction(m_action, m_argument, m_value, 0, true, pointer),
                              m_eventMask);
}

// OnPointer calls this before it overwrites m_pointerX, so the old position is still there to be
// saved. Called afterwards, the motion in DragKnob would be zero every time.
void ScrubbingSlider::TrackPointer(int32_t pointer, float y) {
  m_prevPointerX[pointer] = m_pointerX[pointer];
  m_pointerY[pointer] = y - m_center.y;
}

void ScrubbingSlider::BeginPress(int32_t pointer) {
  // Scrubbing starts from the pressed point, not from the knob's former centre.
  m_knobPos[pointer] = m_pointerX[pointer];
}

void ScrubbingSlider::EndDrag(int32_t pointer) {
  // Makes the motion zero, so the release does not apply the last move a second time. On the track
  // the knob ends at the pointer; away from it, it stays at its scrubbed position.
  m_prevPointerX[pointer] = m_pointerX[pointer];
  DragKnob(pointer);
  // DragKnob may have left the knob narrowed, so its full aspect is restored once the drag is
  // over.
  if (GUIElement* knob = GetChild(0))
    knob->SetLayoutConstraint(LayoutConstraint::ConstAspect, LayoutConstraint::Abs, 1.0f);
}

// Away from the track only the scaled motion is added to the kept knob position. With factor
// 0.875, a pointer moving from 100 to 120 shifts the knob by 17.5. m_pointerX keeps the real
// pointer position here, because the next motion is measured from it.
void ScrubbingSlider::DragKnob(int32_t p) {
  const float c = SliderMath::ScrubFactor(m_pointerY[p], m_halfSize.y);
  const bool onTrack = c == 1.0f;
  const float d = c * (m_pointerX[p] - m_prevPointerX[p]);
  m_knobPos[p] = (onTrack ? m_pointerX[p] : m_knobPos[p]) + d;
  GUIElement* knob = GetChild(0);
  if (knob) knob->SetLayoutConstraint(LayoutConstraint::ConstAspect, LayoutConstraint::Abs, c);
  // Storing the clamped centre drops any overshoot: 185 + 20 becomes 190 on a track whose centres
  // end there, so the knob moves back as soon as the pointer turns round.
  m_knobPos[p] = ApplyKnobCentre(m_knobPos[p]);
  if (m_registeredManager)
    m_registeredManager->Emit(MakeAction(m_action, m_argument, m_value, 0, true, p), m_eventMask);
}

void Slider::OnPointer(const GUIPointerEvent& event) {
  if (!m_enabled || !ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  TrackPointer(p, event.y);
  // Converts to a distance from the left edge: centre 300, half width 100 and x = 250 give 50.
  m_pointerX[p] = event.x - m_center.x + m_halfSize.x;
  m_pointerInside[p] = false;
  // The dragging pointer counts as inside wherever it goes. Without this, OnButton would ignore
  // its release beyond the track and the drag would not end.
  const bool dragger = m_dragging && m_dragPointer == p;
  if ((InsideTrack(*this, event.x, event.y) && InsideClip(*this, event.x, event.y)) || dragger)
    m_pointerInside[p] = true;
  if (dragger) DragKnob(p);
}

void Slider::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  // A button event from a pointer outside cancels the press and reports nothing.
  if (!m_pointerInside[p]) {
    m_pressed = false;
    return;
  }
  // A press only arms the drag. The knob moves with the next pointer event or with the release, so
  // a click without motion still sets the value.
  if (event.pressed) {
    m_pressed = true;
    m_dragging = true;
    m_dragPointer = p;
    BeginPress(p);
    return;
  }
  // The knob takes its last position before the final value is emitted below. A release by the
  // other pointer skips this step but still ends the drag.
  if (m_pressed && p == m_dragPointer) EndDrag(p);
  m_dragging = false;
  m_pressed = false;
  if (m_registeredManager)
    m_registeredManager->Emit(MakeAction(m_action, m_argument, m_value, 0, false, p), m_eventMask);
}

void Slider::OnScroll(const QF::BasicEvents::OnScrollEvent& event) {
  // An event that names a pointer counts only while that pointer is inside; one that names none
  // steps the slider wherever the pointers are.
  if (event.namesPointer && (!ValidPointer(event.pointer) || !m_pointerInside[event.pointer]))
    return;
  const float step = Step();
  m_value = std::clamp(m_value + (event.delta > 0 ? step : -step), m_minValue,
                       std::max(m_minValue, m_maxValue));
  // The wheel ends a running drag, so the value reported below is final. A later release finds
  // m_pressed false and does not move the knob.
  m_dragging = false;
  m_pressed = false;
  if (m_registeredManager)
    m_registeredManager->Emit(MakeAction(m_action, m_argument, m_value, 0, false, event.pointer),
                              m_eventMask);
}

// ---- DoubleSlider -------------------------------------------------------------------------

void DoubleSlider::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  m_eventMask = mask;
  GUIElement::RegisterEvents(manager, mask);
  GUIWidget::Subscribe<GUIPointerEvent, GUIButtonEvent, QF::BasicEvents::OnScrollEvent>(
      this, manager, mask);
  m_registeredManager = manager;
}

void DoubleSlider::UnregisterEvents() {
  GUIElement::UnregisterEvents();
  GUIWidget::Unsubscribe<GUIPointerEvent, GUIButtonEvent, QF::BasicEvents::OnScrollEvent>(
      this, m_registeredManager);
}

void DoubleSlider::SetEnabled(bool enabled) {
  GUIElement::SetEnabled(enabled);
  m_enabled = enabled;
}

void DoubleSlider::SetRange(float minimum, float maximum) {
  m_minValue = minimum;
  m_maxValue = maximum;
  const float low = std::min(minimum, maximum), high = std::max(minimum, maximum);
  m_valueA = std::clamp(m_valueA, low, high);
  m_valueB = std::clamp(m_valueB, low, high);
}

// Same rule as CopySliderTo: every new DoubleSlider field needs a line here to reach the clones.
void DoubleSlider::CopyDoubleTo(DoubleSlider& copy) const {
  CopyBaseTo(copy);
  copy.m_action = m_action;
  copy.m_argument = m_argument;
  copy.m_enabled = m_enabled;
  copy.m_registeredManager = m_registeredManager;
  for (int i = 0; i < 2; ++i) {
    copy.m_pointerInside[i] = m_pointerInside[i];
    copy.m_nearA[i] = m_nearA[i];
    copy.m_nearB[i] = m_nearB[i];
    copy.m_pointerX[i] = m_pointerX[i];
  }
  copy.m_valueA = m_valueA;
  copy.m_valueB = m_valueB;
  copy.m_minValue = m_minValue;
  copy.m_maxValue = m_maxValue;
  copy.m_minIncrement = m_minIncrement;
  copy.m_minDecrement = m_minDecrement;
  copy.m_maxIncrement = m_maxIncrement;
  copy.m_maxDecrement = m_maxDecrement;
  copy.m_draggingA = m_draggingA;
  copy.m_draggingB = m_draggingB;
  copy.m_dragPointerA = m_dragPointerA;
  copy.m_dragPointerB = m_dragPointerB;
}

std::unique_ptr<GUIElement> DoubleSlider::CloneSelf() const {
  auto copy = std::make_unique<DoubleSlider>();
  CopyDoubleTo(*copy);
  return copy;
}

std::unique_ptr<GUIElement> DoubleScrubbingSlider::CloneSelf() const {
  auto copy = std::make_unique<DoubleScrubbingSlider>();
  CopyDoubleTo(*copy);
  for (int i = 0; i < 2; ++i) {
    copy->m_knobPos[i] = m_knobPos[i];
    copy->m_prevPointerX[i] = m_prevPointerX[i];
    copy->m_pointerY[i] = m_pointerY[i];
  }
  return copy;
}

void DoubleSlider::PlaceKnobs() {
  const float width = 2.0f * m_halfSize.x;
  PlaceKnob(GetChild(0), width, RangeT(m_valueA, m_minValue, m_maxValue));
  PlaceKnob(GetChild(1), width, RangeT(m_valueB, m_minValue, m_maxValue));
}

void DoubleSlider::SetValueA(float value) {
  m_valueA = value;
  PlaceKnobs();
}

void DoubleSlider::SetValueB(float value) {
  m_valueB = value;
  PlaceKnobs();
}

// Adds the shader parameter to the base behaviour. IncrementA and DecrementA reach it as well,
// since they call the virtual SetValueA.
void DoubleScrubbingSlider::SetValueA(float value) {
  DoubleSlider::SetValueA(value);
  SetMaterialFloat(*this, "u_valueA", RangeT(value, m_minValue, m_maxValue));
}

void DoubleScrubbingSlider::SetValueB(float value) {
  DoubleSlider::SetValueB(value);
  SetMaterialFloat(*this, "u_valueB", RangeT(value, m_minValue, m_maxValue));
}

void DoubleSlider::Layout(const GUIScreenInfo& screen, float dt, bool recursive) {
  GUIElement::Layout(screen, dt, recursive);
  PlaceKnobs();
  GUIElement::Layout(screen, dt, recursive);
}

float DoubleSlider::StepOr(float step) const {
  return step == -1.0f ? (m_maxValue - m_minValue) * 0.01f : step;
}

void DoubleSlider::IncrementA() {
  SetValueA(
      std::clamp(m_valueA + StepOr(m_minIncrement), m_minValue, std::max(m_minValue, m_maxValue)));
}
void DoubleSlider::DecrementA() {
  SetValueA(
      std::clamp(m_valueA - StepOr(m_minDecrement), m_minValue, std::max(m_minValue, m_maxValue)));
}
void DoubleSlider::IncrementB() {
  SetValueB(
      std::clamp(m_valueB + StepOr(m_maxIncrement), m_minValue, std::max(m_minValue, m_maxValue)));
}
void DoubleSlider::DecrementB() {
  SetValueB(
      std::clamp(m_valueB - StepOr(m_maxDecrement), m_minValue, std::max(m_minValue, m_maxValue)));
}

void DoubleSlider::Emit(bool inProgress, int32_t pointer) {
  if (m_registeredManager)
    m_registeredManager->Emit(
        MakeAction(m_action, m_argument, m_valueA, m_valueB, inProgress, pointer), m_eventMask);
}

// Returns the clamped centre, not the value: the drag methods store the result as a position. The
// value itself goes straight into m_valueA or m_valueB.
float DoubleSlider::ApplyKnobCentre(int index, float c) {
  GUIElement* knob = GetChild(size_t(index));
  const float k = KnobHalf(knob), width = 2.0f * m_halfSize.x;
  c = ClampCentre(c, width, k);
  if (knob) knob->SetLayoutConstraintValue(0, c - k);
  const float value = m_minValue + CentreT(c, width, k) * (m_maxValue - m_minValue);
  (index == 0 ? m_valueA : m_valueB) = value;
  return c;
}

void DoubleSlider::DragKnobA(int32_t p) {
  m_pointerX[p] = ApplyKnobCentre(0, m_pointerX[p]);
  Emit(true, p);
}

void DoubleSlider::DragKnobB(int32_t p) {
  m_pointerX[p] = ApplyKnobCentre(1, m_pointerX[p]);
  Emit(true, p);
}

// Same scrub step as ScrubbingSlider::DragKnob, for either knob. The kept position belongs to the
// pointer, not to the knob, so one pointer can scrub only one knob at a time.
void DoubleScrubbingSlider::ScrubKnob(int index, int32_t p) {
  const float c = SliderMath::ScrubFactor(m_pointerY[p], m_halfSize.y);
  const float d = c * (m_pointerX[p] - m_prevPointerX[p]);
  m_knobPos[p] = (c == 1.0f ? m_pointerX[p] : m_knobPos[p]) + d;
  if (GUIElement* knob = GetChild(size_t(index)))
    knob->SetLayoutConstraint(LayoutConstraint::ConstAspect, LayoutConstraint::Abs, c);
  m_knobPos[p] = ApplyKnobCentre(index, m_knobPos[p]);
  const float value = index == 0 ? m_valueA : m_valueB;
  SetMaterialFloat(*this, index == 0 ? "u_valueA" : "u_valueB",
                   RangeT(value, m_minValue, m_maxValue));
  Emit(true, p);
}

void DoubleScrubbingSlider::DragKnobA(int32_t p) {
  ScrubKnob(0, p);
}

void DoubleScrubbingSlider::DragKnobB(int32_t p) {
  ScrubKnob(1, p);
}

void DoubleScrubbingSlider::TrackPointer(int32_t p, float y) {
  m_prevPointerX[p] = m_pointerX[p];
  m_pointerY[p] = y - m_center.y;
}

void DoubleScrubbingSlider::BeginPress(int32_t p) {
  m_knobPos[p] = m_pointerX[p];
}

void DoubleSlider::OnPointer(const GUIPointerEvent& event) {
  if (!m_enabled || !ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  TrackPointer(p, event.y);
  m_pointerX[p] = event.x - m_center.x + m_halfSize.x;
  m_pointerInside[p] = false;
  const bool dragger = (m_draggingA && m_dragPointerA == p) || (m_draggingB && m_dragPointerB == p);
  if (InsideTrack(*this, event.x, event.y) || dragger) m_pointerInside[p] = true;
  // Centre of a knob, rebuilt from its left edge constraint. A missing knob or one without
  // constraints counts as standing at 0.
  auto centre = [this](size_t i) {
    const GUIElement* knob = GetChild(i);
    return knob && !knob->m_constraints.empty() ? knob->m_constraints[0].value + knob->m_halfSize.x
                                                : 0.0f;
  };
  // Exactly one of the two flags is set. On a tie B wins, so when both knobs stand together the
  // upper one is picked up.
  m_nearB[p] = std::fabs(centre(0) - m_pointerX[p]) >= std::fabs(centre(1) - m_pointerX[p]);
  m_nearA[p] = !m_nearB[p];
  if (m_draggingA && p == m_dragPointerA) DragKnobA(p);
  if (m_draggingB && p == m_dragPointerB) DragKnobB(p);
}

void DoubleSlider::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  if (!m_pointerInside[p]) {
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    m_pressed = true;
    if (m_nearA[p]) {
      m_draggingA = true;
      // Lets go of the other knob if this pointer held it, because a scrubbing pointer keeps a
      // single m_knobPos. Release skips the -1 through ValidPointer.
      if (IsScrubbing() && m_dragPointerB == p) m_dragPointerB = -1;
      m_dragPointerA = p;
    }
    if (m_nearB[p]) {
      m_draggingB = true;
      if (IsScrubbing() && m_dragPointerA == p) m_dragPointerA = -1;
      m_dragPointerB = p;
    }
    BeginPress(p);
    return;
  }
  Release(p);
}

void DoubleSlider::Release(int32_t p) {
  if (m_pressed) {
    // Moves a knob one last time only if the released pointer took it and it was the nearer one at
    // the last pointer event.
    if (m_nearA[p] && p == m_dragPointerA) DragKnobA(p);
    if (m_nearB[p] && p == m_dragPointerB) DragKnobB(p);
  }
  m_draggingA = m_draggingB = false;
  m_pressed = false;
  Emit(false, p);
}

void DoubleScrubbingSlider::Release(int32_t p) {
  if (m_pressed) {
    // Finishes both knobs, each with the pointer recorded for it, whichever pointer was released.
    // The equal positions make the motion zero, as in ScrubbingSlider::EndDrag.
    for (int index = 0; index < 2; ++index) {
      const int32_t q = index == 0 ? m_dragPointerA : m_dragPointerB;
      if (!ValidPointer(q)) continue;
      m_prevPointerX[q] = m_pointerX[q];
      ScrubKnob(index, q);
      if (GUIElement* knob = GetChild(size_t(index)))
        knob->SetLayoutConstraint(LayoutConstraint::ConstAspect, LayoutConstraint::Abs, 1.0f);
    }
  }
  m_draggingA = m_draggingB = false;
  m_pressed = false;
  Emit(false, p);
}

void DoubleSlider::OnScroll(const QF::BasicEvents::OnScrollEvent& event) {
  if (event.namesPointer && (!ValidPointer(event.pointer) || !m_pointerInside[event.pointer]))
    return;
  const int p = ValidPointer(event.pointer) ? event.pointer : 0;
  // Used when the side's own step is -1. It comes from the lower value's increment, so the upper
  // value falls back to that first and to 1 % of the range only if that is -1 too.
  const float fallback = StepOr(m_minIncrement);
  const double x = m_pointerX[p], hw = m_halfSize.x;
  const bool up = event.delta > 0;
  // The pointer's half of the track selects the value. With half width 100, positions below 95
  // step A and those above 105 step B; between them no value changes, but the action is still
  // emitted. Here the values limit each other: A stops at B and B stops at A.
  if (x < 0.95 * hw) {
    float step = fallback;
    if (up && m_minIncrement != -1.0f) step = m_minIncrement;
    if (event.delta < 0 && m_minDecrement != -1.0f) step = m_minDecrement;
    m_valueA =
        std::clamp(m_valueA + (up ? step : -step), m_minValue, std::max(m_minValue, m_valueB));
    m_draggingA = false;
  } else if (x > 1.05 * hw) {
    float step = fallback;
    if (up && m_maxIncrement != -1.0f) step = m_maxIncrement;
    if (event.delta < 0 && m_maxDecrement != -1.0f) step = m_maxDecrement;
    m_valueB =
        std::clamp(m_valueB + (up ? step : -step), std::min(m_valueA, m_maxValue), m_maxValue);
    m_draggingB = false;
  }
  m_pressed = false;
  Emit(false, event.pointer);
}

// ---- MultiSlider --------------------------------------------------------------------------

void MultiSlider::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  m_eventMask = mask;
  GUIElement::RegisterEvents(manager, mask);
  GUIWidget::Subscribe<GUIPointerEvent, GUIButtonEvent>(this, manager, mask);
  m_registeredManager = manager;
}

void MultiSlider::UnregisterEvents() {
  GUIElement::UnregisterEvents();
  GUIWidget::Unsubscribe<GUIPointerEvent, GUIButtonEvent>(this, m_registeredManager);
}

void MultiSlider::SetEnabled(bool enabled) {
  GUIElement::SetEnabled(enabled);
  m_enabled = enabled;
}

// Stores the limits only; handle values are not clamped. The knobs follow at the next Layout.
void MultiSlider::SetRange(float minimum, float maximum) {
  m_minValue = minimum;
  m_maxValue = maximum;
}

void MultiSlider::CopyMultiTo(MultiSlider& copy) const {
  CopyBaseTo(copy);
  copy.m_action = m_action;
  copy.m_argument = m_argument;
  copy.m_enabled = m_enabled;
  copy.m_registeredManager = m_registeredManager;
  for (int i = 0; i < 2; ++i) {
    copy.m_pointerInside[i] = m_pointerInside[i];
    copy.m_pointerX[i] = m_pointerX[i];
  }
  copy.m_handleCount = m_handleCount;
  copy.m_nearHandle = m_nearHandle;
  copy.m_values = m_values;
  copy.m_minValue = m_minValue;
  copy.m_maxValue = m_maxValue;
  copy.m_handleDragging = m_handleDragging;
  copy.m_handleDragPointer = m_handleDragPointer;
}

std::unique_ptr<GUIElement> MultiSlider::CloneSelf() const {
  auto copy = std::make_unique<MultiSlider>();
  CopyMultiTo(*copy);
  return copy;
}

std::unique_ptr<GUIElement> MultiScrubbingSlider::CloneSelf() const {
  auto copy = std::make_unique<MultiScrubbingSlider>();
  CopyMultiTo(*copy);
  for (int i = 0; i < 2; ++i) {
    copy->m_knobPos[i] = m_knobPos[i];
    copy->m_prevPointerX[i] = m_prevPointerX[i];
    copy->m_pointerY[i] = m_pointerY[i];
  }
  return copy;
}

// Handle i is described by entry i of each list and by child i, so the lists must grow together
// and the handles must be the first children. m_nearHandle takes two entries, one for each
// pointer.
void MultiSlider::AddHandle(std::unique_ptr<GUIElement> handle, float value) {
  AddChild(std::move(handle));
  m_handleDragging.push_back(false);
  m_handleDragPointer.push_back(0);
  m_nearHandle.push_back(false);
  m_nearHandle.push_back(false);
  m_values.push_back(value);
  ++m_handleCount;
}

void MultiSlider::RemoveHandle(int32_t index) {
  if (index < 0 || index >= m_handleCount || size_t(index) >= m_values.size()) return;
  // Erases one handle's block from a list with `per` entries per handle: index 2 with two entries
  // removes positions 4 and 5. Until the caller removes the element too, GetChild and m_values do
  // not line up.
  const auto at = [index](auto& list, size_t per) {
    list.erase(list.begin() + std::ptrdiff_t(size_t(index) * per),
               list.begin() + std::ptrdiff_t(size_t(index) * per + per));
  };
  at(m_handleDragging, 1);
  at(m_handleDragPointer, 1);
  at(m_nearHandle, 2);
  at(m_values, 1);
  --m_handleCount;
}

void MultiSlider::PlaceKnobs() {
  const float width = 2.0f * m_halfSize.x;
  for (size_t i = 0; i < m_values.size(); ++i)
    PlaceKnob(GetChild(i), width, RangeT(m_values[i], m_minValue, m_maxValue));
}

void MultiSlider::Layout(const GUIScreenInfo& screen, float dt, bool recursive) {
  GUIElement::Layout(screen, dt, recursive);
  PlaceKnobs();
  GUIElement::Layout(screen, dt, recursive);
}

float MultiSlider::KnobCentre(size_t handle) const {
  const GUIElement* knob = GetChild(handle);
  return knob && !knob->m_constraints.empty() ? knob->m_constraints[0].value + knob->m_halfSize.x
                                              : 0.0f;
}

float MultiSlider::ApplyKnobCentre(size_t handle, float c) {
  GUIElement* knob = GetChild(handle);
  const float k = KnobHalf(knob), width = 2.0f * m_halfSize.x;
  c = ClampCentre(c, width, k);
  if (knob) knob->SetLayoutConstraintValue(0, c - k);
  if (handle < m_values.size())
    m_values[handle] = m_minValue + CentreT(c, width, k) * (m_maxValue - m_minValue);
  return c;
}

// The action carries the values of the first two handles, whichever one moved; a handle that does
// not exist reports 0.
void MultiSlider::DragHandle(int32_t handle, int32_t p) {
  if (handle < 0 || size_t(handle) >= m_values.size()) return;
  m_pointerX[p] = ApplyKnobCentre(size_t(handle), m_pointerX[p]);
  if (m_registeredManager)
    m_registeredManager->Emit(
        MakeAction(m_action, m_argument, GetHandleValue(0), GetHandleValue(1), true, p),
        m_eventMask);
}

// Compares the first two handles only, and a tie goes to the second. Flags are stored at handle *
// 2 + pointer, so handle 1 and pointer 1 use entry 3.
void MultiSlider::FindNear(int32_t p) {
  for (size_t i = 0; i < m_values.size(); ++i) m_nearHandle[i * 2 + size_t(p)] = false;
  if (m_values.empty()) return;
  const bool second = m_values.size() > 1 && std::fabs(KnobCentre(1) - m_pointerX[p]) <=
                                                 std::fabs(KnobCentre(0) - m_pointerX[p]);
  m_nearHandle[(second ? 1 : 0) * 2 + size_t(p)] = true;
}

// Searches all handles. The strict comparison leaves a tie with the lowest index.
void MultiScrubbingSlider::FindNear(int32_t p) {
  for (size_t i = 0; i < m_values.size(); ++i) m_nearHandle[i * 2 + size_t(p)] = false;
  size_t best = 0;
  for (size_t i = 1; i < m_values.size(); ++i) {
    if (std::fabs(KnobCentre(i) - m_pointerX[p]) < std::fabs(KnobCentre(best) - m_pointerX[p]))
      best = i;
  }
  if (!m_values.empty()) m_nearHandle[best * 2 + size_t(p)] = true;
}

void MultiScrubbingSlider::TrackPointer(int32_t p, float y) {
  m_prevPointerX[p] = m_pointerX[p];
  m_pointerY[p] = y - m_center.y;
}

void MultiSlider::OnPointer(const GUIPointerEvent& event) {
  if (!m_enabled || !ValidPointer(event.pointer)) return;
  // A scrubbing slider without handles ignores the pointer entirely; a plain one still records its
  // position and whether it is inside.
  if (dynamic_cast<MultiScrubbingSlider*>(this) && m_values.empty()) return;
  const int p = event.pointer;
  TrackPointer(p, event.y);
  m_pointerX[p] = event.x - m_center.x + m_halfSize.x;
  m_pointerInside[p] = false;
  bool dragger = false;
  for (size_t i = 0; i < m_values.size(); ++i)
    dragger = dragger || (m_handleDragging[i] && m_handleDragPointer[i] == p);
  if (InsideTrack(*this, event.x, event.y) || dragger) m_pointerInside[p] = true;
  // Runs before the drag below, so nearness is judged by where the knobs stood before this event.
  FindNear(p);
  for (size_t i = 0; i < m_values.size(); ++i) {
    if (m_handleDragging[i] && m_handleDragPointer[i] == p) DragHandle(int32_t(i), p);
  }
}

void MultiSlider::Press(int32_t p) {
  if (m_values.empty()) return;
  m_pressed = true;
  for (size_t i = 0; i < m_values.size(); ++i) {
    if (Near(i, p)) {
      m_handleDragging[i] = true;
      m_handleDragPointer[i] = p;
    }
  }
}

void MultiScrubbingSlider::Press(int32_t p) {
  if (m_values.empty()) return;
  m_pressed = true;
  m_knobPos[p] = m_pointerX[p];
  for (size_t i = 0; i < m_values.size(); ++i) {
    if (!Near(i, p)) continue;
    m_handleDragging[i] = true;
    m_handleDragPointer[i] = p;
    // One handle per pointer: the others this pointer held are let go.
    for (size_t j = 0; j < m_values.size(); ++j) {
      // With -1 the handle matches no pointer: OnPointer no longer drags it and Release passes
      // over it, even if its dragging flag is still set.
      if (j != i && m_handleDragPointer[j] == p) m_handleDragPointer[j] = -1;
    }
  }
}

void MultiSlider::Release(int32_t p) {
  if (m_pressed) {
    for (size_t i = 0; i < m_values.size(); ++i) {
      if (Near(i, p) && m_handleDragPointer[i] == p) DragHandle(int32_t(i), p);
    }
  }
  // Ends the drags of every handle, including one held by the other pointer.
  std::fill(m_handleDragging.begin(), m_handleDragging.end(), false);
  m_pressed = false;
  if (m_registeredManager)
    m_registeredManager->Emit(
        MakeAction(m_action, m_argument, GetHandleValue(0), GetHandleValue(1), false, p),
        m_eventMask);
}

// Finishes each handle that has a valid pointer recorded, with zero motion and the full aspect
// restored. The final action names the last of them by index in its argument and carries that
// handle's value; if none was moved, it reports handle 0.
void MultiScrubbingSlider::Release(int32_t p) {
  int32_t reported = 0;
  bool any = false;
  if (m_pressed) {
    for (size_t i = 0; i < m_values.size(); ++i) {
      const int32_t q = m_handleDragPointer[i];
      if (!ValidPointer(q)) continue;
      m_prevPointerX[q] = m_pointerX[q];
      DragHandle(int32_t(i), q);
      if (GUIElement* knob = GetChild(i))
        knob->SetLayoutConstraint(LayoutConstraint::ConstAspect, LayoutConstraint::Abs, 1.0f);
      reported = int32_t(i);
      any = true;
    }
  }
  std::fill(m_handleDragging.begin(), m_handleDragging.end(), false);
  m_pressed = false;
  if (m_registeredManager)
    m_registeredManager->Emit(MakeAction(m_action, std::to_string(any ? reported : 0),
                                         GetHandleValue(reported), 0, false, p),
                              m_eventMask);
}

void MultiSlider::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  if (!m_pointerInside[p]) {
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    Press(p);
  } else {
    Release(p);
  }
}

// Scrubs like ScrubbingSlider::DragKnob, but the action's argument is the handle index as text in
// place of m_argument, with that handle's value alone. A listener must read it differently from a
// plain MultiSlider's action.
void MultiScrubbingSlider::DragHandle(int32_t handle, int32_t p) {
  if (handle < 0 || size_t(handle) >= m_values.size()) return;
  const size_t i = size_t(handle);
  const float c = SliderMath::ScrubFactor(m_pointerY[p], m_halfSize.y);
  const float d = c * (m_pointerX[p] - m_prevPointerX[p]);
  m_knobPos[p] = (c == 1.0f ? m_pointerX[p] : m_knobPos[p]) + d;
  if (GUIElement* knob = GetChild(i))
    knob->SetLayoutConstraint(LayoutConstraint::ConstAspect, LayoutConstraint::Abs, c);
  m_knobPos[p] = ApplyKnobCentre(i, m_knobPos[p]);
  if (m_registeredManager)
    m_registeredManager->Emit(MakeAction(m_action, std::to_string(handle), m_values[i], 0, true, p),
                              m_eventMask);
}
