#include "qfframework/qfgui/label.h"

#include "qfframework/qftextengine/textengine.h"

void Label::Draw(const glm::mat4&, bool) {
  if (!m_visible) return;
  TextEngine::GetInstance().DrawString(m_text, m_colour, m_fontStyle, GetTextPosition(),
                                       m_alignment, m_localEncoding);
}

std::unique_ptr<GUIElement> Label::CloneSelf() const {
  auto copy = std::make_unique<Label>();
  CopyBaseTo(*copy);
  copy->m_text = m_text;
  copy->m_fontStyle = m_fontStyle;
  copy->m_localEncoding = m_localEncoding;
  copy->m_colour = m_colour;
  copy->m_alignment = m_alignment;
  return copy;
}
