/*
 * Scrolls a strip of children inside a window by dragging, wheel or bar, with inertia and
 * spring-back. Pointer events record whether a pointer is inside or on the bar strip, and button
 * events decide from those flags which drag starts; a wheel step poses as a short content drag.
 * Layout is the frame step: it advances the clock used for velocities, runs the springs while
 * nothing drags, and places the children in the shifted content rectangle. Offset and velocity are
 * in GUI units, the content length and snap size in points.
 */
#include "qfframework/qfgui/scrollwindow.h"

#include <algorithm>
#include <cmath>

#include "platform/gl/glloader.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qftextengine/textengine.h"

using GUIWidget::ValidPointer;

namespace {
// Fixed values of the scroll physics.
constexpr float kSpring = 60.0f;
constexpr float kSnapSpring = 200.0f;
constexpr float kEndDamping = 10.0f;
constexpr float kCoastDamping = 5.0f;
// Replaces kCoastDamping near a snap point at low speed, so the window settles instead of
// swinging.
constexpr float kRestDamping = 20.0f;
constexpr float kEndShare = 0.7f;
constexpr float kWheelDuration = 0.075f;
}  // namespace

void ScrollWindow::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  GUIElement::RegisterEvents(manager, mask);
  GUIWidget::Subscribe<GUIPointerEvent, GUIButtonEvent, QF::BasicEvents::OnScrollEvent>(
      this, manager, mask);
  m_registeredManager = manager;
}

void ScrollWindow::UnregisterEvents() {
  GUIElement::UnregisterEvents();
  GUIWidget::Unsubscribe<GUIPointerEvent, GUIButtonEvent, QF::BasicEvents::OnScrollEvent>(
      this, m_registeredManager);
  // No release event can arrive after this, so a content drag is ended here; otherwise Layout
  // would keep the springs suspended.
  m_dragContent = false;
  m_inputLocked = false;
}

// A new scroll field has to be added here or clones lose it. The cached uniform indices are not
// copied: a clone starts with a null m_uniformMaterial and looks them up itself.
void ScrollWindow::CopyScrollTo(ScrollWindow& copy) const {
  CopyBaseTo(copy);
  copy.m_dragContent = m_dragContent;
  copy.m_dragBar = m_dragBar;
  copy.m_dragPointer = m_dragPointer;
  copy.m_inputLocked = m_inputLocked;
  copy.m_internalLength = m_internalLength;
  copy.m_wheelTimer = m_wheelTimer;
  copy.m_scrollOffset = m_scrollOffset;
  copy.m_isVertical = m_isVertical;
  copy.m_registeredManager = m_registeredManager;
  copy.m_increment = m_increment;
  for (int i = 0; i < 2; ++i) {
    copy.m_pointerInside[i] = m_pointerInside[i];
    copy.m_pointerAxisPos[i] = m_pointerAxisPos[i];
    copy.m_prevPointerAxisPos[i] = m_prevPointerAxisPos[i];
    copy.m_pressAxisPos[i] = m_pressAxisPos[i];
  }
  copy.m_velocity = m_velocity;
  copy.m_lastSampleTime = m_lastSampleTime;
  copy.m_clock = m_clock;
  copy.m_snapSize = m_snapSize;
  copy.m_childrenDisabled = m_childrenDisabled;
}

std::unique_ptr<GUIElement> ScrollWindow::CloneSelf() const {
  auto copy = std::make_unique<ScrollWindow>();
  CopyScrollTo(*copy);
  return copy;
}

std::unique_ptr<GUIElement> ScrollWindowNoDrag::CloneSelf() const {
  auto copy = std::make_unique<ScrollWindowNoDrag>();
  CopyScrollTo(*copy);
  return copy;
}

bool ScrollWindow::IsInsideRect(float x, float y) const {
  return std::fabs(m_center.x - x) < m_halfSize.x && std::fabs(m_center.y - y) < m_halfSize.y;
}

// The strip is the last 0.1 units at the right edge, or at the bottom edge of a horizontal window:
// centred at 0 with half size 0.5, that is x > 0.4 or y < -0.4. The outer side is not bounded
// here.
bool ScrollWindow::IsOnBarStrip(float x, float y) const {
  if (m_isVertical) return m_halfSize.x - (x - m_center.x) < 0.1f;
  return m_halfSize.y - (y - m_center.y) > 2.0f * m_halfSize.y - 0.1f;
}

void ScrollWindow::DragBar(float x, float y) {
  // The fraction runs from the top or left edge: centre 0, half size 0.5 and y = 0.25 give t =
  // 0.25, which for 4 units of content is an offset of 1.
  float t = m_isVertical ? ((m_center.y + m_halfSize.y) - y) / (2.0f * m_halfSize.y)
                         : (x - (m_center.x - m_halfSize.x)) / (2.0f * m_halfSize.x);
  // A window of zero size divides by zero, and clamp would let a NaN through.
  if (!std::isfinite(t)) t = 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  m_scrollOffset = t * m_internalLength * UnitsPerPoint();
}

void ScrollWindow::OnPointer(const GUIPointerEvent& event) {
  if (m_inputLocked || !ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  const float x = event.x, y = event.y;
  m_prevPointerAxisPos[p] = m_pointerAxisPos[p];
  // The value grows when the pointer moves up or left, as the content does for a growing offset,
  // so a difference of two positions can be added to m_scrollOffset directly.
  m_pointerAxisPos[p] =
      Axis(glm::vec2(m_halfSize.x - (x - m_center.x), (y - m_center.y) - m_halfSize.y));
  m_pointerInside[p] = false;
  m_hovered[p] = false;
  if (!IsInsideRect(x, y) && !m_dragContent && !m_dragBar) return;
  m_hovered[p] = IsOnBarStrip(x, y);
  m_pointerInside[p] = true;
  if (m_dragContent && m_dragPointer == p) {
    if (m_lastSampleTime == m_clock) return;  // at most one step per frame
    const float h = Axis(m_halfSize);
    const float d = m_pointerAxisPos[p] - m_prevPointerAxisPos[p];
    // With the default increment 0.1 and a half length of 0.5 the drag starts after 0.05 units.
    // Once started, m_childrenDisabled keeps it going, even when the pointer returns to the press
    // point.
    if (std::fabs(m_pressAxisPos[p] - m_pointerAxisPos[p]) > m_increment * h ||
        m_childrenDisabled) {
      if (!m_childrenDisabled) {
        // Past the threshold: buttons under the finger must not fire.
        m_childrenDisabled = true;
        SetEnabled(false);
      }
      m_scrollOffset += d;
      m_velocity = d / (m_clock - m_lastSampleTime);
      m_lastSampleTime = m_clock;
    }
  } else if (m_dragBar && m_dragPointer == p) {
    DragBar(x, y);
  }
}

void ScrollWindow::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  if (m_hovered[p]) {
    if (event.pressed) {
      m_dragBar = true;
      m_dragPointer = p;
    } else {
      m_dragContent = m_dragBar = false;
      m_pressed = false;
    }
  } else if (m_pointerInside[p]) {
    // Stops the wheel countdown; otherwise Layout would end the drag that starts here.
    m_wheelTimer = 0.0f;
    if (event.pressed) {
      m_childrenDisabled = false;
      SetEnabled(true);
      m_pressed = true;
      m_dragContent = true;
      m_dragPointer = p;
      m_velocity = 0.0f;
      m_prevPointerAxisPos[p] = m_pressAxisPos[p] = m_pointerAxisPos[p];
      m_lastSampleTime = m_clock;
    } else {
      m_dragContent = m_dragBar = false;
      m_pressed = false;
    }
  } else {
    m_pressed = false;
  }
}

void ScrollWindowNoDrag::OnPointer(const GUIPointerEvent& event) {
  if (m_inputLocked || !ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  m_pointerInside[p] = false;
  m_hovered[p] = false;
  if (!IsInsideRect(event.x, event.y) && !m_dragBar) return;
  m_hovered[p] = IsOnBarStrip(event.x, event.y);
  m_pointerInside[p] = true;
  if (m_dragBar && m_dragPointer == p) DragBar(event.x, event.y);
}

void ScrollWindowNoDrag::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  if (m_hovered[p]) {
    if (event.pressed) {
      m_dragBar = true;
      m_dragPointer = p;
    } else {
      m_dragBar = false;
      m_pressed = false;
    }
  } else if (m_pointerInside[p]) {
    m_wheelTimer = 0.0f;
    if (!event.pressed) {
      // With the timer at zero, Layout no longer ends a wheel step's drag, so the release does it.
      m_dragContent = m_dragBar = false;
      m_pressed = false;
    }
  } else {
    m_pressed = false;
  }
}

void ScrollWindow::OnScroll(const QF::BasicEvents::OnScrollEvent& event) {
  if (event.namesPointer && (!ValidPointer(event.pointer) || !m_pointerInside[event.pointer]))
    return;
  const float h = Axis(m_halfSize);
  const float length = m_internalLength * UnitsPerPoint();
  // Delta 1 gives -0.15, towards the start; delta 2 would give -0.3 and is held at -0.2.
  const float step = std::clamp(-0.15f * event.delta, -0.2f, 0.2f);
  const float g = kEndShare * h;
  // Near or past an end the wheel may only lead back. A step from just inside the start may still
  // overshoot, and Layout's spring then returns it.
  if ((m_scrollOffset < 0.0f && step < 0.0f) || (m_scrollOffset > length - g && step > 0.0f))
    return;
  m_dragContent = true;
  m_wheelTimer = kWheelDuration;
  m_scrollOffset += step;
  // Two steps in one frame keep the velocity instead of dividing by a zero interval.
  const float interval = m_clock - m_lastSampleTime;
  if (interval > 0.0f) m_velocity = std::clamp(step / interval, -15.0f, 15.0f);
  m_lastSampleTime = m_clock;
}

void ScrollWindow::Layout(const GUIScreenInfo& screen, float dt, bool recursive) {
  m_clock += dt;
  if (m_dragContent && m_wheelTimer > 0.0f) {
    m_wheelTimer -= dt;
    if (!(m_wheelTimer > 0.0f)) m_dragContent = false;
  }
  // Limits the step after a long frame, so that the springs cannot throw the content far; the
  // clock above still takes the full dt.
  const float step = std::min(dt, 0.1f);
  const float h = Axis(m_halfSize);
  float length = m_internalLength * UnitsPerPoint();
  if (length < 2.0f * h) {
    length = 2.0f * h;
    m_scrollOffset = 0.0f;
  }
  if (!m_dragContent && !m_dragBar) {
    const float snap = m_snapSize > 0.0f ? m_snapSize * UnitsPerPoint() : 0.0f;
    const float g = kEndShare * h;
    // The end stop moves in by whole snap pitches: g = 0.7 and a pitch of 0.2 give k = 0.6.
    // Without snapping k is 0.
    const float k = snap > 0.0f ? g - std::fmod(g, snap) : 0.0f;
    float o = m_scrollOffset, v = m_velocity;
    if (o < 0.0f) {
      v -= kSpring * o * step;
      v -= kEndDamping * v * step;
    } else if (o > length - k) {
      v += kSpring * (length - k - o) * step;
      v -= kEndDamping * v * step;
    } else {
      // Signed distance to the nearest multiple of the pitch: with a pitch of 0.2, 0.25 gives 0.05
      // and 0.35 gives -0.05, so the spring pulls to 0.2 or 0.4.
      const float f = snap > 0.0f ? std::fmod(snap / 2.0f + o, snap) - snap / 2.0f : 0.0f;
      v -= kSnapSpring * f * step;
      const float c = (snap > 0.0f && std::fabs(f) < 0.3f * snap && std::fabs(v) < 0.1f)
                          ? kRestDamping
                          : kCoastDamping;
      v -= c * v * step;
    }
    m_velocity = v;
    m_scrollOffset = o + v * step;
    if (m_childrenDisabled) {
      m_childrenDisabled = false;
      SetEnabled(true);
    }
  }
  // Not recursive, because the children need the content rectangle built below as their parent
  // rectangle.
  GUIElement::Layout(screen, step, false);

  const float left = m_center.x - m_halfSize.x, right = m_center.x + m_halfSize.x;
  const float top = m_center.y + m_halfSize.y, bottom = m_center.y - m_halfSize.y;
  const float o = m_scrollOffset;
  const float contentLength = std::max(m_internalLength * UnitsPerPoint(), 2.0f * Axis(m_halfSize));
  // In the order left, top, right, bottom. With top 0.5, offset 1 and content length 4, vertical
  // content runs from 1.5 down to -2.5.
  glm::vec4 content = m_isVertical ? glm::vec4(left, top + o, right, top + o - contentLength)
                                   : glm::vec4(left - o, top, left - o + contentLength, bottom);
  if (recursive) {
    for (const std::unique_ptr<GUIElement>& child : m_children) {
      child->m_parentRect = content;
      child->SetVisibleRect(glm::vec2(left, top), glm::vec2(right, bottom));
      child->Layout(screen, step, true);
    }
  }
  SetClipRect(glm::vec2(left, top), glm::vec2(right, bottom));

  SetBarUniforms();
}

void ScrollWindow::SetBarUniforms() {
  const std::shared_ptr<QF::Material>& material = m_renderProxy.GetMaterial();
  if (!material) return;
  if (material.get() != m_uniformMaterial) {
    m_uniformMaterial = material.get();
    const char* const kNames[4] = {"u_offset", "u_scrollingLength", "u_scrollBarDirection",
                                   "u_showBackground"};
    for (int i = 0; i < 4; ++i) m_barUniforms[i] = material->GetParameterIndex(kNames[i]);
  }
  QF::MaterialDefinition& definition = *material->GetDefinition();
  float* values = material->GetValues();
  // An index of -1 gives an inert parameter.
  definition.GetParameter(m_barUniforms[0])->SetFloat(values, m_scrollOffset);
  definition.GetParameter(m_barUniforms[1])->SetFloat(values, m_internalLength * UnitsPerPoint());
  definition.GetParameter(m_barUniforms[2])->SetInt(values, m_isVertical ? 1 : 0);
  definition.GetParameter(m_barUniforms[3])->SetInt(values, (m_hovered[0] || m_hovered[1]) ? 1 : 0);
}

void ScrollWindow::Draw(const glm::mat4& viewProjection, bool recursive) {
  TextEngine& text = TextEngine::GetInstance();
  // Text queued earlier must go out before the scissor test is on, or it would be clipped to this
  // window.
  text.Render();
  const bool gl = QF::GL::IsLoaded();
  if (gl) {
    const float halfScreenWidth = 1.0f / viewProjection[0][0];
    const float left = m_center.x - m_halfSize.x, bottom = m_center.y - m_halfSize.y;
    glEnable(GL_SCISSOR_TEST);
    // Moves the origin to the lower left corner of the screen, then converts to pixels: at 2 /
    // 1080 units per pixel, bottom = -0.5 gives 0.5 / (2 / 1080) = 270.
    glScissor(GLint((left + halfScreenWidth) / m_unitsPerPixel.x),
              GLint((bottom + 1.0f) / m_unitsPerPixel.y),
              GLsizei(2.0f * m_halfSize.x / m_unitsPerPixel.x),
              GLsizei(2.0f * m_halfSize.y / m_unitsPerPixel.y));
  }
  GUIElement::Draw(viewProjection, recursive);
  // The window's own text has to be flushed while the scissor test is still on.
  text.Render();
  if (gl) glDisable(GL_SCISSOR_TEST);
}
