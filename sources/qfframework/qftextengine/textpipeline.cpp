/*
 * Layout is a recursive-descent parser over one buffer of code points, with a cache in front of
 * it. On a miss it decodes the text, resets the parse state and calls ParseContent, which
 * alternates ParseText and ParseTag; ParseTag calls ParseContent again for what lies inside a tag.
 * They share m_position and the current bold, italic and colour members, and append to m_output.
 */
#include "qfframework/qftextengine/textpipeline.h"

#include <utf8.h>
#include <xxhash.h>

#include <cstdlib>
#include <cstring>

#include "printfunc.h"

// ---- FontRunSegmenter ---------------------------------------------------------------------

const std::vector<ShapedGlyph>& FontRunSegmenter::Segment(const std::vector<uint32_t>& codePoints,
                                                          int32_t start, int32_t end, bool bold,
                                                          bool italic) {
  m_output.clear();
  m_runGlyphIndices.clear();
  m_runEntries.clear();
  m_runCodePoints.clear();
  // -1 means no run is open, so an empty range emits nothing. Fonts 0, 0, 1 give a run of two
  // glyphs, then one, with indexInRun 0, 1, 0.
  int32_t previous = -1;
  for (int32_t i = start; i < end; ++i) {
    const uint32_t codePoint = codePoints[size_t(i)];
    uint32_t glyphIndex = 0;
    const int32_t font = m_engine->FindFontForChar(codePoint, bold, italic, glyphIndex);
    if (previous != -1 && font != previous) {
      // The run must be emitted under the previous font before its buffers are emptied; EmitRun
      // itself leaves them filled.
      EmitRun(previous);
      m_runCodePoints.clear();
      m_runGlyphIndices.clear();
    }
    m_runCodePoints.push_back(codePoint);
    m_runGlyphIndices.push_back(int32_t(glyphIndex));
    previous = font;
  }
  if (previous != -1) EmitRun(previous);
  return m_output;
}

void FontRunSegmenter::EmitRun(int32_t fontIndex) {
  FT_Face face = m_engine->GetFace(fontIndex);
  for (size_t i = 0; i < m_runGlyphIndices.size(); ++i) {
    ShapedGlyph glyph;
    glyph.codePoint = m_runCodePoints[i];
    glyph.glyphIndex = uint16_t(m_runGlyphIndices[i]);
    glyph.indexInRun = uint16_t(i);
    glyph.face = face;
    glyph.fontIndex = fontIndex;
    m_output.push_back(glyph);
  }
}

// ---- TextPipeline -------------------------------------------------------------------------

const std::vector<GlyphRecord>& TextPipeline::Layout(const std::string& text,
                                                     const glm::ivec4& colour, int32_t style,
                                                     int32_t dpiX, bool, bool bold, bool italic,
                                                     bool keep) {
  // An atlas reset moved or cleared the cells that cached layouts point at.
  if (m_atlas->GetGeneration() != m_cacheGeneration) {
    m_cache.clear();
    m_cacheOrder.clear();
    m_cachedRecords = 0;
    m_cacheGeneration = m_atlas->GetGeneration();
  }
  // The buffers of one huge text are not held on to for the small ones that follow.
  if (m_output.capacity() > kMaxKeptLayoutRecords) std::vector<GlyphRecord>().swap(m_output);
  if (m_codePoints.capacity() > kMaxKeptLayoutRecords) std::vector<uint32_t>().swap(m_codePoints);
  const int32_t components[4] = {colour.r, colour.g, colour.b, colour.a};
  const uint32_t colourHash = XXH32(components, sizeof components, 0);
  // Repeats the low byte of the DPI in both halves: 96 is 0x60 and gives 0x6060. The salt enters
  // the cache key and is also passed to the atlas.
  const uint16_t salt = uint16_t((dpiX & 0xFF) * 0x101);
  // Style and flags form the hash seed: style 3 with bold and no italic gives 12 | 2 = 14.
  const uint32_t textHash =
      XXH32(text.data(), text.size(), uint32_t(style * 4 | (bold ? 2 : 0) | (italic ? 1 : 0)));
  const int32_t key = int32_t(textHash ^ salt ^ colourHash);
  auto cached = m_cache.find(key);
  // A hit skips the parse and refers into the map, where a later call may evict the entry.
  if (cached != m_cache.end()) return cached->second;

  m_codePoints.clear();
  m_output.clear();
  m_bold = bold;
  m_italic = italic;
  m_style = style;
  m_colour = colour;
  m_salt = salt;
  m_position = 0;
  // Text of this platform's code page is UTF-8 already.
  for (auto it = text.begin(); it != text.end();)
    m_codePoints.push_back(utf8::next(it, text.end()));
  m_count = int32_t(m_codePoints.size());
  // The terminator lets Current() be read without a bounds check: parsing stops at 0 and does not
  // move past it. A zero character inside the text ends the layout too.
  m_codePoints.push_back(0);
  ParseContent();
  // A layout during which the atlas was reset points at cleared cells: not kept.
  if (!keep || m_atlas->GetGeneration() != m_cacheGeneration ||
      m_output.size() > kMaxKeptLayoutRecords)
    return m_output;
  // Both bounds count the new layout in: 130000 cached records plus 2000 exceed 131072, so old
  // layouts go. A kept layout has at most 16384 records, so it fits once the cache is empty.
  while (!m_cacheOrder.empty() && (m_cache.size() >= kMaxCachedLayouts ||
                                   m_cachedRecords + m_output.size() > kMaxCachedRecords)) {
    auto oldest = m_cache.find(m_cacheOrder.front());
    m_cacheOrder.pop_front();
    if (oldest == m_cache.end()) continue;
    m_cachedRecords -= oldest->second.size();
    m_cache.erase(oldest);
  }
  m_cacheOrder.push_back(key);
  m_cachedRecords += m_output.size();
  return m_cache[key] = m_output;
}

void TextPipeline::ParseContent() {
  // Each success consumes at least one code point, so the loop ends; at 0, at a closing tag or at
  // an unknown tag both return false.
  while (ParseText() || ParseTag()) {
  }
}

bool TextPipeline::ParseText() {
  const uint32_t first = Current();
  if (first == '<' || first == 0) return false;
  const int32_t start = m_position;
  while (Current() != '<' && Current() != 0) ++m_position;
  const std::vector<ShapedGlyph>& glyphs =
      m_segmenter->Segment(m_codePoints, start, m_position, m_bold, m_italic);
  for (const ShapedGlyph& glyph : glyphs) {
    if (!glyph.face) continue;  // no face at all: no glyph
    GlyphRecord record =
        m_atlas->GetGlyph(*m_styles, *m_engine, glyph.glyphIndex, glyph.fontIndex, m_style, m_salt);
    record.code = glyph.codePoint;
    record.red = uint8_t(m_colour.r);
    record.green = uint8_t(m_colour.g);
    record.blue = uint8_t(m_colour.b);
    record.alpha = uint8_t(m_colour.a);
    m_output.push_back(record);
  }
  return true;
}

void TextPipeline::ExpectChar(uint32_t expected) {
  if (Current() == expected) {
    ++m_position;
    return;
  }
  PRINTFUNC_LOCATED(2, "Expected %c, recieved %c", char(expected), char(Current()));
}

// Characters matched before a mismatch stay consumed: when a bold tag is closed by the italic
// one's end, "</" is taken and "i>" is laid out as text of the outer level.
void TextPipeline::ExpectString(const char* expected) {
  for (const char* c = expected; *c; ++c) {
    if (Current() != uint32_t(uint8_t(*c))) {
      PRINTFUNC_LOCATED(2, "Expected %s, recieved %c", c, char(Current()));
      return;
    }
    ++m_position;
  }
}

bool TextPipeline::ParseTag() {
  if (Current() != '<') return false;
  ++m_position;
  switch (Current()) {
    case 'b':
    case 'i': {
      const bool isBold = Current() == 'b';
      ++m_position;
      ExpectChar('>');
      bool& flag = isBold ? m_bold : m_italic;
      // Restoring the saved value instead of clearing the flag keeps the outer bold on after a
      // nested bold tag closes.
      const bool saved = flag;
      flag = true;
      ParseContent();
      flag = saved;
      ExpectString(isBold ? "</b>" : "</i>");
      return true;
    }
    case 'n': {
      ++m_position;
      ExpectChar('>');
      GlyphRecord lineBreak;
      lineBreak.code = 10;
      m_output.push_back(lineBreak);
      return true;
    }
    case 'c': {
      ++m_position;
      ExpectChar('#');
      glm::ivec4 colour;
      for (int component = 0; component < 4; ++component) {
        char digits[3] = {0, 0, 0};
        for (int d = 0; d < 2; ++d) {
          if (Current() == 0) break;  // the terminator is not stepped over
          digits[d] = char(Current() & 0xFF);
          ++m_position;
        }
        // Two hex digits per component: "ff8000ff" gives 255, 128, 0, 255, and a pair that does
        // not start with a number gives 0.
        colour[component] = int(uint8_t(std::strtol(digits, nullptr, 16)));
      }
      ExpectChar('>');
      const glm::ivec4 saved = m_colour;
      m_colour = colour;
      ParseContent();
      m_colour = saved;
      ExpectString("</c>");
      return true;
    }
    case '/':
      // A closing tag: the enclosing tag's check reads it.
      --m_position;
      return false;
    // The '<' stays consumed, so an enclosing level resumes at the character after it; on the
    // outermost level the rest of the text is not laid out.
    default:
      return false;
  }
}
