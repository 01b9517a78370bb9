#include "support/textenginestate.h"

namespace OvTest {

KeptTextEngine::KeptTextEngine() {
  const TextEngine& text = TextEngine::GetInstance();
  m_typefaces = text.GetTypefaces();
  m_styles = text.GetFontStyles();
  m_dpi = text.GetDPI();
  m_screenSize = text.GetScreenSize();
  m_shader = text.GetShader();
}

void KeptTextEngine::StartFresh() {
  TextEngine& text = TextEngine::GetInstance();
  text.Shutdown();
  text.SetDPI(0, 0);
  text.SetScreenSize(glm::ivec2(0));
}

void KeptTextEngine::Restore() {
  TextEngine& text = TextEngine::GetInstance();
  if (m_typefaces.empty()) {
    text.Shutdown();
  } else {
    text.LoadTypefaces(m_typefaces);
    for (const FontStyle& style : m_styles)
      text.AddFontStyle(style.name, style.height, style.stroke, style.shadow);
  }
  text.SetShader(m_shader);
  if (m_dpi.x > 0 && m_dpi.y > 0) text.SetDPI(m_dpi);
  text.SetScreenSize(m_screenSize);
}

}  // namespace OvTest
