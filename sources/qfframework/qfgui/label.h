// Label: a GUI element that draws one text through the text engine at its own corner. It has
// no quad of its own and receives no input.
//
// The text is queued with `TextEngine::DrawString` at the point of the element's box that
// its alignment names, measured from the frame's top-left corner, in points: the left edge
// (LEFT or no horizontal flag), the right edge (RIGHT) or the middle (HCENTER), and the bottom
// edge (BOTTOM or no vertical flag), the top edge (TOP) or the middle (VCENTER). The text
// engine aligns the text to that point, so a right-aligned or centred text stays inside its
// box; a label of no size (tick marks) draws at its corner whatever its alignment. The text
// appears when the text engine draws its queue. Code changes a label with `SetText` or
// `SetTextAndStyle`.
// Ownership: as GUIElement. Thread safety: the frame thread.
#pragma once

#include <string>

#include "qfframework/qfgui/guielement.h"

class Label : public GUIElement {
 public:
  Label() = default;

  // Queues the text unless the label is hidden; children are not drawn.
  void Draw(const glm::mat4& viewProjection, bool recursive) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  // Each also sets `m_localEncoding`.
  void SetText(const std::string& text) {
    m_text = text;
    m_localEncoding = true;
  }
  void SetTextAndStyle(const std::string& text, int32_t fontStyle) {
    m_text = text;
    m_fontStyle = fontStyle;
    m_localEncoding = true;
  }
  const std::string& GetText() const { return m_text; }
  // Where the text is queued, in points (see above).
  glm::vec2 GetTextPosition() const;

  std::string m_text;
  int32_t m_fontStyle = -1;  // -1: the text engine's default style
  bool m_localEncoding = true;
  glm::ivec4 m_colour{255};
  // 1 top, 2 bottom, 4 vertical centre, 8 left, 16 right, 32 horizontal centre.
  int32_t m_alignment = 0;
};
