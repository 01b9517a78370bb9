// TextEngine: every drawn or measured text (faces, styles, glyph atlas, markup).
//
// So far it keeps what it is given: the text program, the typefaces (four font files each:
// regular, bold, italic, bold-italic) and the named styles, as the font configuration hands
// them over. Loading faces, layout, measuring and drawing come with the text engine itself;
// until then a measured text has no extent and every style name is index 0.
// Thread safety: the frame thread (it holds GL objects once it draws).
#pragma once

#include <array>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace QF {
class Shader;
}

class TextEngine {
 public:
  using Typeface = std::array<std::string, 4>;  // regular, bold, italic, bold-italic
  struct FontStyle {
    std::string name;
    int height = 0;
    int stroke = 0;
    int shadow = 0;
  };

  static TextEngine& GetInstance();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  void SetShader(QF::Shader* shader) { m_shader = shader; }
  QF::Shader* GetShader() const { return m_shader; }
  // Replaces the typefaces.
  void LoadTypefaces(const std::vector<Typeface>& typefaces) { m_typefaces = typefaces; }
  void AddFontStyle(const std::string& name, int height, int stroke, int shadow) {
    m_styles.push_back({name, height, stroke, shadow});
  }
  int GetFontStyleIndex(const std::string&) const { return 0; }
  glm::ivec2 MeasureString(const std::string&, int /*style*/) const { return glm::ivec2(0); }
  // Releases the program, typefaces and styles.
  void Shutdown();
  // The size of the target text is drawn into and the dots per inch points convert with;
  // every user sets both before it draws.
  void SetTargetSize(const glm::ivec2& size) { m_targetSize = size; }
  void SetDPI(const glm::ivec2& dpi) { m_dpi = dpi; }
  glm::ivec2 GetTargetSize() const { return m_targetSize; }
  glm::ivec2 GetDPI() const { return m_dpi; }

  const std::vector<Typeface>& GetTypefaces() const { return m_typefaces; }
  const std::vector<FontStyle>& GetFontStyles() const { return m_styles; }

 private:
  TextEngine() = default;
  QF::Shader* m_shader = nullptr;
  std::vector<Typeface> m_typefaces;
  std::vector<FontStyle> m_styles;
  glm::ivec2 m_targetSize{0};
  glm::ivec2 m_dpi{72};
};
