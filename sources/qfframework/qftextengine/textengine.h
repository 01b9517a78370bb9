// TextEngine: every screen-space text of the program. Users queue strings with
// `DrawString` (position in points, markup allowed) and draw the queue with `Render`; the
// engine also measures and word-wraps text.
//
// It owns a FreeType library with the faces of the configured typefaces (four faces per
// family: regular, bold, italic, bold italic; a font index is family * 4 + style bits), the
// named font styles (size in points, outline, shadow), a 1024 x 1024 glyph atlas (red: outline
// coverage, green: glyph coverage) with its glyph cache, the layout stage (TextPipeline:
// markup, font runs and a layout cache) and a batch of glyph quads drawn with the text
// program in one call. Faces are read through the file system's C-stream shim, so fonts are
// found in the archives and search paths like every other resource.
// Text is UTF-8 (the code page of this platform); text that is not valid UTF-8 is logged
// ("E: Text is not valid UTF-8: "TEXT"", its bytes outside printable ASCII as \xNN) and
// draws, measures and wraps to nothing.
// DPI and target size are shared state: every user sets both before its DrawString calls
// and draws with Render before another user takes over.
//
// Ownership: the engine owns everything it builds; `Shutdown` releases it (faces, atlas,
// pipeline, batch, styles) and forgets the typefaces.
// Thread safety: only the thread that owns the GL context; the singleton's creation is
// thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace QF {
class Shader;
class Texture;
}  // namespace QF

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct FT_StrokerRec_;
struct FT_Bitmap_;
using FT_Library = FT_LibraryRec_*;
using FT_Face = FT_FaceRec_*;
using FT_Stroker = FT_StrokerRec_*;

class TextPipeline;
class FontRunSegmenter;

// One laid-out glyph. Code 10 marks a line break, 9 a tab.
struct GlyphRecord {
  uint32_t code = 0;
  float advance = 0.0f;          // pixels
  float verticalAdvance = 0.0f;  // pixels
  float lineHeight = 0.0f;       // pixels
  float ascender = 0.0f;         // pixels
  float descender = 0.0f;        // pixels, negative below the baseline
  uint16_t atlasX = 0, atlasY = 0;
  int8_t left = 0;              // bearing, pixels
  int8_t top = 0;               // from the baseline up to the bitmap's top row
  uint8_t width = 0, rows = 0;  // the cell in the atlas
  uint8_t outlineWidth = 0, outlineRows = 0;
  uint8_t red = 0, green = 0, blue = 0, alpha = 0;

  void Clear() { *this = GlyphRecord{}; }
};

struct FontStyle {
  std::string name;
  int32_t index = 0;
  int32_t height = 0;  // points
  int32_t stroke = 0;  // outline radius in pixels; 0: none
  int32_t shadow = 0;  // margin right of and below each glyph, pixels (without outline)
};

// The named styles, in definition order. Names are not checked for duplicates.
class FontStyleList {
 public:
  int32_t Add(const std::string& name, int32_t height, int32_t stroke, int32_t shadow);
  // The first style of that name; 0 when there is none.
  int32_t IndexOf(const std::string& name) const;
  // The style at `index`; style 0 for an index outside the list, and a 12-point style when
  // the list is empty.
  const FontStyle& Get(int32_t index) const;
  int32_t Resolve(int32_t index) const;
  const std::vector<FontStyle>& GetStyles() const { return m_styles; }

 private:
  std::vector<FontStyle> m_styles;
};

struct FontFamily {
  std::array<FT_Face, 4> faces{};  // none, bold, italic, bold italic; null when absent
};

class TextEngine;

// The glyph cache and the atlas texture its cells live in, filled in shelves from the
// top-left, 3 texels apart. A full atlas is emptied (cache and texture) and starts over;
// each reset increments `GetGeneration`.
class GlyphAtlas {
 public:
  static constexpr int kSize = 1024;

  explicit GlyphAtlas(FT_Library library);
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // The cached record of a glyph, rendered and packed on first use.
  const GlyphRecord& GetGlyph(const FontStyleList& styles, TextEngine& engine, uint32_t glyphIndex,
                              int32_t fontIndex, int32_t styleIndex, uint16_t salt);
  void SetDPI(const glm::ivec2& dpi) { m_dpi = dpi; }
  const std::shared_ptr<QF::Texture>& GetTexture() const { return m_texture; }
  uint32_t GetGeneration() const { return m_generation; }
  size_t GetCachedGlyphCount() const { return m_cache.size(); }

 private:
  void AddGlyphBitmap(GlyphRecord& record, const FT_Bitmap_& glyph, const FT_Bitmap_* outline,
                      int32_t shadow);
  void Reset();

  std::map<int32_t, GlyphRecord> m_cache;
  std::shared_ptr<QF::Texture> m_texture;
  uint16_t m_penX = 3, m_penY = 3;
  uint16_t m_rowBottom = 3;
  std::vector<uint8_t> m_staging;
  glm::ivec2 m_dpi{72, 72};
  FT_Stroker m_stroker = nullptr;
  uint32_t m_generation = 0;
};

// The queued glyph quads of one Render, in pixels times the clip scale.
class GlyphBatch {
 public:
  struct Vertex {
    float x, y;          // "a_pos"
    float u, v;          // "a_uv"
    uint8_t r, g, b, a;  // "a_color", 0..255 unnormalised
  };

  GlyphBatch();
  // Queues the records from the pixel position with the alignment flags.
  void Add(const std::vector<GlyphRecord>& records, const glm::vec2& position, int32_t flags);
  // Draws the queue with the program (current, atlas bound on unit 0) and empties it.
  void Flush(const QF::Shader& program);
  void SetTargetSize(const glm::ivec2& size);
  void SetAtlasSize(const glm::ivec2& size);
  size_t GetQuadCount() const { return m_vertexCount / 4; }
  // The queued vertices are the first 4 x GetQuadCount() entries.
  const std::vector<Vertex>& GetVertices() const { return m_vertices; }

 private:
  // Sized to its capacity; `m_vertexCount` entries are queued.
  std::vector<Vertex> m_vertices;
  size_t m_vertexCount = 0;
  // 0, 1, 2, 1, 3, 2 per quad; grown when more quads are queued (capacity kept).
  std::vector<uint32_t> m_indices;
  int32_t m_indexCount = 0;
  glm::vec2 m_clipScale{0.0f};
  glm::vec2 m_atlasScale{0.0f};
  glm::ivec2 m_targetSize{0};
  glm::ivec2 m_atlasSize{0};
};

class TextEngine {
 public:
  using Typeface = std::array<std::string, 4>;  // regular, bold, italic, bold-italic paths
  using FontStyle = ::FontStyle;

  static TextEngine& GetInstance();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;
  ~TextEngine();

  // Builds the faces, styles list, atlas, pipeline and batch. A second call releases what
  // the first built (the styles must then be added again). A missing face file leaves its
  // slot empty.
  void LoadTypefaces(const std::vector<Typeface>& typefaces);
  int32_t AddFontStyle(const std::string& name, int32_t height, int32_t stroke, int32_t shadow);
  int32_t GetFontStyleIndex(const std::string& name) const;
  void SetShader(QF::Shader* shader) { m_shader = shader; }
  QF::Shader* GetShader() const { return m_shader; }
  void SetDPI(int32_t x, int32_t y);
  void SetDPI(const glm::ivec2& dpi) { SetDPI(dpi.x, dpi.y); }
  glm::ivec2 GetDPI() const { return m_dpi; }
  // Glyphs drawn and measured this many times their style's size, about the positions they
  // are queued at (which stay in points at the DPI): 1 unless a target that is seen small asks
  // for more. Kept between 0.25 and 4; not finite or not positive is 1.
  void SetTextScale(float scale) { SetTextScale(scale, scale); }
  // With the least scale a caption too wide for its box may be drawn at (see Label), kept
  // between 0.25 and the scale; the scale alone allows none less.
  void SetTextScale(float scale, float least);
  float GetTextScale() const { return m_textScale; }
  float GetLeastTextScale() const { return m_leastTextScale; }
  // The size of the target about to be drawn into.
  void SetScreenSize(const glm::ivec2& size);
  glm::ivec2 GetScreenSize() const { return m_screenSize; }

  // Queues the text (markup allowed) in the colour and style at `position` (points from the
  // target's top-left, y down). Flags: 1 top, 4 vertical centre (relative to the position),
  // 16 right, 32 horizontal centre. `fromCodePage`: the text is in the system code page.
  void DrawString(const std::string& text, const glm::ivec4& colour, int32_t style,
                  const glm::vec2& position, int32_t flags, bool fromCodePage);
  // Draws the queue into the bound frame buffer and empties it; nothing without a program.
  // Face culling is off for the draw and as it was afterwards.
  void Render();
  // The laid-out size in pixels at the current DPI: the widest line truncated, + 4, + 1 more
  // when that is even; the height of the broken lines plus the largest glyph extent, which
  // `lineHeight` also receives.
  glm::ivec2 MeasureString(const std::string& text, const glm::ivec4& colour, int32_t style,
                           float* lineHeight = nullptr);
  // The text with "<n>" between lines no wider than `maxWidth` pixels; "" (reported) when
  // the width cannot hold one character and a hyphen.
  std::string GetWordWrappedString(const std::string& text, int32_t maxWidth, int32_t style);
  // Releases the faces and everything LoadTypefaces built, and forgets the typefaces.
  void Shutdown();

  // The font index of a code point (the first family with a glyph for it), writing the
  // glyph index; 0 and an unchanged glyph index when no family has it.
  int32_t FindFontForChar(uint32_t codePoint, bool bold, bool italic, uint32_t& glyphIndex) const;
  FT_Face GetFace(int32_t fontIndex) const;

  const std::vector<Typeface>& GetTypefaces() const { return m_typefaces; }
  const std::vector<FontStyle>& GetFontStyles() const;
  const std::vector<FontFamily>& GetFamilies() const { return m_families; }
  GlyphAtlas* GetAtlas() const { return m_atlas.get(); }
  GlyphBatch* GetBatch() const { return m_batch.get(); }
  TextPipeline* GetPipeline() const { return m_pipeline.get(); }

 private:
  TextEngine() = default;
  void LoadFaces(const std::vector<Typeface>& typefaces);
  void Release();
  // The width rule of measuring over laid-out records.
  static int32_t MeasuredWidth(const std::vector<GlyphRecord>& records);
  int32_t WidthOf(const std::string& text, int32_t style);
  // Whether text without markup measures at most `maxWidth`; a long text is laid out a block
  // at a time and only as far as the answer needs.
  bool FitsWidth(const std::string& visible, int32_t maxWidth, int32_t style);
  // The advance of each code point of text without markup and where it starts in the text
  // (0 for a character that no face has), laid out a block at a time and not cached.
  void Advances(const std::string& visible, int32_t style, std::vector<float>& advances,
                std::vector<uint32_t>& starts);

  std::vector<FontFamily> m_families;
  int32_t m_defaultFamily = 0;
  FT_Library m_library = nullptr;
  std::unique_ptr<FontRunSegmenter> m_segmenter;
  std::unique_ptr<FontStyleList> m_styles;
  std::unique_ptr<GlyphAtlas> m_atlas;
  std::unique_ptr<TextPipeline> m_pipeline;
  std::unique_ptr<GlyphBatch> m_batch;
  void UpdateGlyphDpi();
  glm::ivec2 m_dpi{0};
  // The DPI glyphs are rendered and laid out at: m_dpi times m_textScale.
  glm::ivec2 m_glyphDpi{0};
  float m_textScale = 1.0f;
  float m_leastTextScale = 1.0f;
  QF::Shader* m_shader = nullptr;
  glm::ivec2 m_screenSize{0};
  std::vector<Typeface> m_typefaces;
};
