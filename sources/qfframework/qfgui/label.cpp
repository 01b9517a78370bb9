#include "qfframework/qfgui/label.h"

#include "qfframework/qftextengine/textengine.h"

glm::vec2 Label::GetTextPosition() const {
  // The text engine checks RIGHT before HCENTER and TOP before VCENTER: so does the anchor.
  glm::vec2 anchor = m_cornerOffset;
  if (m_alignment & 16)
    anchor.x += 2.0f * m_halfSize.x;
  else if (m_alignment & 32)
    anchor.x += m_halfSize.x;
  // The offset's y runs down from the frame's top, the box's size up.
  if (m_alignment & 1)
    anchor.y -= 2.0f * m_halfSize.y;
  else if (m_alignment & 4)
    anchor.y -= m_halfSize.y;
  return anchor / m_unitsPerPixel * m_pointsPerPixel;
}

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
