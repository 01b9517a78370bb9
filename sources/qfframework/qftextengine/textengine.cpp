#include "qfframework/qftextengine/textengine.h"

TextEngine& TextEngine::GetInstance() {
  static TextEngine engine;
  return engine;
}

void TextEngine::Shutdown() {
  m_shader = nullptr;
  m_typefaces.clear();
  m_styles.clear();
}
