#include "qfframework/qfgui/label.h"

#include "qfframework/qftextengine/textengine.h"

#include <algorithm>
#include <string>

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
  TextEngine& engine = TextEngine::GetInstance();
  const float scale = engine.GetTextScale(), least = engine.GetLeastTextScale();
  if (least >= scale || m_halfSize.x <= 0.0f || m_text.empty()) {
    engine.DrawString(m_text, m_colour, m_fontStyle, GetTextPosition(), m_alignment,
                      m_localEncoding);
    return;
  }
  // The text grown past its size may be wider than its box, which fits it at its size: it
  // breaks at spaces where the box holds the lines, else it is drawn smaller, down to the
  // least scale, and past that it overruns.
  const glm::vec2 dpi(engine.GetDPI());
  const glm::vec2 box = 2.0f * m_halfSize / m_unitsPerPixel * m_pointsPerPixel * dpi / 72.0f;
  const auto width = [&](const std::string& text) {
    return float(engine.MeasureString(text, m_colour, m_fontStyle).x - 4);
  };
  const float wide = width(m_text);
  glm::vec2 position = GetTextPosition();
  if (wide <= box.x) {
    engine.DrawString(m_text, m_colour, m_fontStyle, position, m_alignment, m_localEncoding);
    return;
  }
  if (m_text.find(' ') != std::string::npos) {
    const std::string broken = engine.GetWordWrappedString(m_text, int32_t(box.x), m_fontStyle);
    float lineHeight = 0.0f;
    const glm::ivec2 size = engine.MeasureString(broken, m_colour, m_fontStyle, &lineHeight);
    const auto count = [](const std::string& text, const std::string& what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    // Whole words only (no word split with a hyphen), all of them within the box.
    const size_t breaks = count(broken, "<n>") - count(m_text, "<n>");
    if (!broken.empty() && breaks > 0 && count(broken, "-") == count(m_text, "-") &&
        float(size.y) <= box.y && width(broken) <= box.x) {
      // The first line stays at the top, the block about the middle, or the last line's
      // baseline where the line's was.
      if (!(m_alignment & 5)) position.y -= float(breaks) * lineHeight * 72.0f / dpi.y;
      engine.DrawString(broken, m_colour, m_fontStyle, position, m_alignment, m_localEncoding);
      return;
    }
  }
  float fitted = std::max(least, scale * box.x / wide);
  engine.SetTextScale(fitted, least);
  // The glyphs' DPI is whole: a second step when the first rounded up.
  if (const float again = width(m_text); again > box.x && fitted > least) {
    fitted = std::max(least, fitted * box.x / again);
    engine.SetTextScale(fitted, least);
  }
  engine.DrawString(m_text, m_colour, m_fontStyle, position, m_alignment, m_localEncoding);
  engine.SetTextScale(scale, least);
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
