// TextPipeline: turns a text into glyph records. It decodes UTF-8 into code points, parses
// the markup ("<b>...</b>" bold, "<i>...</i>" italic, "<c#rrggbbaa>...</c>" colour, "<n>"
// line break; tags nest, there is no escape for "<"), picks for each character a family that
// has it (FontRunSegmenter), fetches each glyph from the atlas and caches the result under
// XXH32 hashes of the text, style, colour and DPI. Markup errors are logged and parsing goes
// on; an unknown tag ends the level it appears on.
//
// Ownership: owned by the TextEngine; the segmenter, atlas and styles are the engine's.
// Thread safety: the engine's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qftextengine/textengine.h"

// One character of a font run.
struct ShapedGlyph {
  uint32_t codePoint = 0;
  uint16_t glyphIndex = 0;
  uint16_t indexInRun = 0;
  FT_Face face = nullptr;
  int32_t fontIndex = 0;
};

class FontRunSegmenter {
 public:
  explicit FontRunSegmenter(TextEngine* engine) : m_engine(engine) {}
  // One glyph per code point of [start, end), in runs of one font; valid until the next call.
  const std::vector<ShapedGlyph>& Segment(const std::vector<uint32_t>& codePoints, int32_t start,
                                          int32_t end, bool bold, bool italic);

 private:
  void EmitRun(int32_t fontIndex);

  TextEngine* m_engine;
  std::vector<ShapedGlyph> m_output;
  std::vector<int32_t> m_runGlyphIndices;
  std::vector<ShapedGlyph> m_runEntries;
  std::vector<uint32_t> m_runCodePoints;
};

class TextPipeline {
 public:
  TextPipeline(FontRunSegmenter* segmenter, GlyphAtlas* atlas, TextEngine* engine,
               FontStyleList* styles)
      : m_segmenter(segmenter), m_atlas(atlas), m_engine(engine), m_styles(styles) {}

  // The cache's bound: at most this many layouts and records in all, the oldest going first.
  // A layout of more records than kMaxKeptLayoutRecords is never kept.
  static constexpr size_t kMaxCachedLayouts = 1024;
  static constexpr size_t kMaxCachedRecords = 128 * 1024;
  static constexpr size_t kMaxKeptLayoutRecords = 16 * 1024;

  // The records of the text; valid until the next call. Throws utfcpp's exceptions for text
  // that is not valid UTF-8 (nothing is cached then). Without `keep` the layout is not cached
  // (a measurement that will not be asked for again).
  const std::vector<GlyphRecord>& Layout(const std::string& text, const glm::ivec4& colour,
                                         int32_t style, int32_t dpiX, bool fromCodePage, bool bold,
                                         bool italic, bool keep = true);
  size_t GetCachedLayoutCount() const { return m_cache.size(); }
  size_t GetCachedRecordCount() const { return m_cachedRecords; }

 private:
  void ParseContent();
  bool ParseText();
  bool ParseTag();
  void ExpectChar(uint32_t expected);
  void ExpectString(const char* expected);
  uint32_t Current() const { return m_codePoints[size_t(m_position)]; }

  FontRunSegmenter* m_segmenter;
  GlyphAtlas* m_atlas;
  TextEngine* m_engine;
  FontStyleList* m_styles;
  int32_t m_position = 0;
  int32_t m_count = 0;
  std::vector<uint32_t> m_codePoints;
  std::vector<GlyphRecord> m_output;
  std::map<int32_t, std::vector<GlyphRecord>> m_cache;
  std::deque<int32_t> m_cacheOrder;  // the cached keys, oldest first
  size_t m_cachedRecords = 0;
  bool m_bold = false, m_italic = false;
  int32_t m_style = 0;
  glm::ivec4 m_colour{0};
  uint16_t m_salt = 0;
  uint32_t m_cacheGeneration = 0;
};
