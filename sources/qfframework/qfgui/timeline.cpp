#include "qfframework/qfgui/timeline.h"

#include <cmath>
#include <cstdio>

#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfmaterials/qfmaterialdefinition.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"

using GUIWidget::ValidPointer;

Timeline::~Timeline() {
  m_onScrub = nullptr;
}

void Timeline::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  GUIElement::RegisterEvents(manager, mask);
  GUIWidget::Subscribe<GUIPointerEvent, GUIButtonEvent>(this, manager, mask);
  m_registeredManager = manager;
}

void Timeline::UnregisterEvents() {
  GUIElement::UnregisterEvents();
  GUIWidget::Unsubscribe<GUIPointerEvent, GUIButtonEvent>(this, m_registeredManager);
}

void Timeline::SetVisibleRect(const glm::vec2& topLeft, const glm::vec2& bottomRight) {
  m_visibleTopLeft = topLeft;
  m_visibleBottomRight = bottomRight;
}

std::unique_ptr<GUIElement> Timeline::CloneSelf() const {
  auto copy = std::make_unique<Timeline>();
  CopyBaseTo(*copy);
  copy->m_registeredManager = m_registeredManager;
  copy->m_durationMs = m_durationMs;
  copy->m_tickStep = m_tickStep;
  copy->m_baseWidth = m_baseWidth;
  copy->m_zoom = m_zoom;
  copy->m_visibleTopLeft = m_visibleTopLeft;
  copy->m_visibleBottomRight = m_visibleBottomRight;
  copy->m_scrubbing = m_scrubbing;
  copy->m_scrubPointer = m_scrubPointer;
  copy->m_pointerTimeMs[0] = m_pointerTimeMs[0];
  copy->m_pointerTimeMs[1] = m_pointerTimeMs[1];
  copy->m_onScrub = m_onScrub;
  copy->m_ticksRebuilt = m_ticksRebuilt;
  return copy;
}

void Timeline::SetDuration(int32_t milliseconds) {
  const bool changed = milliseconds != m_durationMs;
  m_durationMs = milliseconds;
  RebuildTickMarks(changed);
}

void Timeline::SetBaseWidth(float width) {
  m_baseWidth = width;
  RebuildTickMarks(false);
}

void Timeline::SetZoom(float zoom) {
  m_zoom = zoom;
  RebuildTickMarks(false);
  for (LayoutConstraint& constraint : m_constraints) {
    if (constraint.kind == LayoutConstraint::Width) {
      constraint.value = zoom * m_baseWidth;
      break;
    }
  }
}

void Timeline::RebuildTickMarks(bool force) {
  // A duration of a second or less has no ticks to place (and would divide by zero).
  if (!(m_baseWidth >= 0.0f) || m_durationMs <= 0 || !(m_zoom >= 0.0f)) return;
  const float seconds = float(m_durationMs) * 0.001f;
  const int32_t n = int32_t(m_baseWidth / seconds * m_zoom);
  const int32_t target = std::max(int32_t(std::ceil(30.0 * std::pow(0.95, n))), 1);
  const int32_t u = int32_t(seconds);
  const int32_t intervals = std::max(u / target, 1);
  const int32_t step = std::max(u / intervals, 1);
  const int32_t r = u % intervals;
  const int32_t first = r == 0 ? step : int32_t(std::ceil((step + r) / 2.0));
  if (step == m_tickStep && !force) return;
  m_ticksRebuilt = true;
  ForEachChild([this](GUIElement* child) {
    if (child->m_name.find("tickMark") != std::string::npos) RemoveChild(child);
  });
  m_tickStep = step;
  for (int32_t s = first; s < u; s += step) AddTickMark(s);
}

void Timeline::AddTickMark(int32_t second) {
  const std::string name = m_name + "_tickMark_" + std::to_string(second);
  QF::RenderProxy proxy;
  auto quad = std::make_shared<QF::Quad>();
  quad->Rebuild(glm::vec2(0.0f), glm::vec2(1.0f));
  proxy.SetMesh(quad);
  QF::Shader* program = QF::ShaderManager::GetInstance().GetProgram("Sprite.fs", "Sprite.vs", "");
  std::shared_ptr<QF::MaterialDefinition> definition =
      QF::MaterialLibrary::GetInstance().CreateDefinition(name + "_material", program);
  proxy.SetMaterial(definition->CreateMaterial(name + "_material"));
  if (!m_renderProxy.GetColors().empty()) proxy.SetColor(m_renderProxy.GetColor());
  auto tick = std::make_unique<GUIElement>();
  tick->AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Pt, 3.0f);
  tick->AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Rel, 30.0f);
  tick->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Rel, 35.0f);
  tick->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel,
                            100000.0f / float(m_durationMs) * float(second));
  tick->SetRenderProxy(proxy);
  tick->SetNameAndActor(name, nullptr);

  auto label = std::make_unique<Label>();
  char text[24];
  std::snprintf(text, sizeof text, " %d ", second);
  label->m_text = text;
  label->m_fontStyle = TextEngine::GetInstance().GetFontStyleIndex("Medium");
  label->m_localEncoding = true;
  label->m_alignment = 2;
  label->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt, -7.5f);
  label->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, -7.5f);
  label->AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Abs, 0.0f);
  label->AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Abs, 0.0f);
  label->SetNameAndActor(name + "_label", nullptr);
  tick->AddChild(std::move(label));
  AddChild(std::move(tick));
}

void Timeline::OnPointer(const GUIPointerEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  if (m_center.y - m_halfSize.y < event.y && event.y < m_center.y + m_halfSize.y &&
      m_visibleTopLeft.x < event.x && event.x < m_visibleBottomRight.x) {
    m_pointerTimeMs[p] = int32_t((event.x - m_center.x + m_halfSize.x) * float(m_durationMs) *
                                 (0.5f / m_halfSize.x));
    if (m_scrubbing && p == m_scrubPointer && m_onScrub) m_onScrub(m_pointerTimeMs[p]);
  } else {
    m_pointerTimeMs[p] = -1;
  }
}

void Timeline::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int p = event.pointer;
  if (event.pressed && m_pointerTimeMs[p] > 0) {
    m_scrubbing = true;
    m_scrubPointer = p;
    if (m_onScrub) m_onScrub(m_pointerTimeMs[p]);
  } else {
    m_scrubbing = false;
  }
}
