// Test helper: the text engine's state (typefaces, styles, DPI, target size, program) kept
// when the fixture is made and put back when its test ends. The text engine is one per process and
// the program's one started application (support/frameapp.h) draws its captions and labels with it:
// a test that loads faces of its own or shuts the engine down would otherwise leave every later
// test of the application without its text. Thread safety: the test's thread, with the context
// current that the engine draws on.
#pragma once

#include <glm/glm.hpp>

#include <array>
#include <string>
#include <vector>

#include "qfframework/qftextengine/textengine.h"

namespace OvTest {

class KeptTextEngine {
 public:
  KeptTextEngine();
  KeptTextEngine(const KeptTextEngine&) = delete;
  KeptTextEngine& operator=(const KeptTextEngine&) = delete;
  // Leaves the engine as a program of its own starts it: no faces, no styles, no DPI, no
  // target size, no program.
  void StartFresh();
  // Loads the kept typefaces and styles again (or shuts the engine down when none were
  // loaded) and sets the kept DPI, target size and program.
  void Restore();

 private:
  std::vector<TextEngine::Typeface> m_typefaces;
  std::vector<FontStyle> m_styles;
  glm::ivec2 m_dpi{0};
  glm::ivec2 m_screenSize{0};
  QF::Shader* m_shader = nullptr;
};

}  // namespace OvTest
