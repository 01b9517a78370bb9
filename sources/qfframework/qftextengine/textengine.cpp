/*
 * Lays out text as glyph quads, draws them in batches, and measures and wraps text by the same
 * layout. LoadTypefaces builds the chain that the rest depends on: faces, styles, atlas, pipeline
 * and batch. DrawString asks the pipeline for glyph records and queues their quads in the batch;
 * Render later draws the whole queue with the atlas texture bound. GetGlyph rasterises a glyph
 * into the atlas on its first use and answers from a cache afterwards. When the atlas is full it
 * starts over and raises its generation, because older texture positions no longer hold.
 */
#include "qfframework/qftextengine/textengine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfcstream.h"
#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qftextengine/textpipeline.h"
#include "qfframework/qftexture/qftexture.h"

namespace {

// Only a starting size: 2048 quads take 8192 vertices and 12288 indices, and GlyphBatch::Add grows
// both when a frame needs more.
constexpr int kQuadsAtStart = 2048;

// ---- faces through the file system --------------------------------------------------------

unsigned long StreamRead(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count) {
  FILE* file = static_cast<FILE*>(stream->descriptor.pointer);
  // FreeType uses this callback in two ways. With a count of 0 it only seeks, and a non-zero
  // result means failure; otherwise the result is the number of bytes read, so 0 reports the
  // failure.
  if (QF::CStreamSeek(file, long(offset), SEEK_SET) != 0) return count == 0 ? 1 : 0;
  if (count == 0) return 0;
  return static_cast<unsigned long>(QF::CStreamRead(buffer, 1, count, file));
}

void StreamClose(FT_Stream stream) {
  QF::CStreamClose(static_cast<FILE*>(stream->descriptor.pointer));
  // Frees the record that OpenFace allocated. FreeType calls this when the face is released, so
  // the record and the file live exactly as long as the face needs them.
  delete stream;
}

// Opens a face file through the C-stream shim; null when it does not open or is no face.
FT_Face OpenFace(FT_Library library, const std::string& path, FT_Long faceIndex) {
  FILE* file = QF::CStreamOpen(path.c_str(), "rb");
  if (!file) return nullptr;
  // FreeType needs the stream's length up front, so it is found by seeking to the end. The
  // position is then set back, and a failed tell counts as length 0.
  QF::CStreamSeek(file, 0, SEEK_END);
  const long size = QF::CStreamTell(file);
  QF::CStreamSeek(file, 0, SEEK_SET);
  auto* stream = new FT_StreamRec{};
  stream->size = size > 0 ? static_cast<unsigned long>(size) : 0;
  stream->descriptor.pointer = file;
  stream->read = StreamRead;
  stream->close = StreamClose;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = stream;
  FT_Face face = nullptr;
  // On failure FreeType closes the stream it was handed, which frees it.
  if (FT_Open_Face(library, &args, faceIndex, &face) != 0) return nullptr;
  return face;
}

// Names the text: its first 120 bytes, those outside printable ASCII as \xNN, so that the
// line says where it came from.
void ReportInvalidText(const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size() && i < 120; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Backslash and quote are escaped as well, so an escape in the log cannot be confused with the
    // text's own characters: a quote shows as \x22.
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      shown += char(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(c));
      shown += escaped;
    }
  }
  if (text.size() > 120) shown += "...";
  PRINTFUNC_LOCATED(2, "Text is not valid UTF-8: \"%s\"", shown.c_str());
}

}  // namespace

// ---- FontStyleList ------------------------------------------------------------------------

int32_t FontStyleList::Add(const std::string& name, int32_t height, int32_t stroke,
                           int32_t shadow) {
  // A style's index is its position in the list, which Get relies on. Names are not checked for
  // duplicates; IndexOf returns the first match.
  const int32_t index = int32_t(m_styles.size());
  m_styles.push_back({name, index, height, stroke, shadow});
  return index;
}

int32_t FontStyleList::IndexOf(const std::string& name) const {
  for (const FontStyle& style : m_styles) {
    if (style.name == name) return style.index;
  }
  // An unknown name gives the first style's index, so callers cannot tell the two cases apart by
  // the result.
  return 0;
}

int32_t FontStyleList::Resolve(int32_t index) const {
  return index >= 0 && size_t(index) < m_styles.size() ? index : 0;
}

const FontStyle& FontStyleList::Get(int32_t index) const {
  static const FontStyle kFallback{"", 0, 12, 0, 0};
  // Resolve gives 0 even for an empty list, so that case has to be caught before the element
  // access.
  if (m_styles.empty()) return kFallback;
  return m_styles[size_t(Resolve(index))];
}

// ---- GlyphAtlas ---------------------------------------------------------------------------

GlyphAtlas::GlyphAtlas(FT_Library library) : m_staging(131072, 0xFF) {
  // Without a library there is no stroker, and GetGlyph then draws styles with a stroke as plain
  // glyphs.
  if (library) FT_Stroker_New(library, &m_stroker);
  m_texture = QF::Texture::Create();
  if (QF::GL::IsLoaded()) {
    m_texture->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, kSize, kSize, 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
    // Quads are as many pixels wide and high as their cells have texels, so nearest filtering
    // reproduces the rasterised glyphs without blurring.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    m_texture->Unbind();
  }
  m_texture->SetSize(kSize, kSize);
}

GlyphAtlas::~GlyphAtlas() {
  if (m_stroker) FT_Stroker_Done(m_stroker);
}

void GlyphAtlas::Reset() {
  // References returned by earlier GetGlyph calls die here, and texture positions copied from them
  // go stale. The generation raised below is how holders of such copies can notice.
  m_cache.clear();
  if (QF::GL::IsLoaded()) {
    std::vector<uint8_t> zeros(size_t(kSize) * kSize * 2, 0);
    m_texture->Bind(0);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSize, kSize, GL_RG, GL_UNSIGNED_BYTE, zeros.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    m_texture->Unbind();
  }
  // The pen starts 3 texels in from the edge, the same gap that separates neighbouring cells.
  m_penX = m_penY = 3;
  m_rowBottom = 3;
  ++m_generation;
}

const GlyphRecord& GlyphAtlas::GetGlyph(const FontStyleList& styles, TextEngine& engine,
                                        uint32_t glyphIndex, int32_t fontIndex, int32_t styleIndex,
                                        uint16_t salt) {
  const int32_t style = styles.Resolve(styleIndex);
  // The key packs the font into bits 24 to 29, the style into bits 16 to 23 and the glyph into the
  // low 16 bits: font 5, style 2, glyph 36 give 0x05020024. The salt is then XORed into the low 16
  // bits. The style is resolved first, so an out-of-range style shares the entries of style 0.
  const int32_t key = int32_t(((uint32_t(fontIndex) & 0x3F) << 24 | (uint32_t(style) & 0xFF) << 16 |
                               (glyphIndex & 0xFFFF)) ^
                              salt);
  auto cached = m_cache.find(key);
  if (cached != m_cache.end()) return cached->second;

  GlyphRecord record;
  FT_Face face = engine.GetFace(fontIndex);
  const FontStyle& definition = styles.Get(style);
  // Failures are cached as well: the empty record has no size and no advance, and later requests
  // for the key do not try the face again.
  if (!face) return m_cache[key] = record;
  // The face is shared by all styles, so its size must be set again before each load. FreeType
  // takes the height in 64ths of a point: height 12 gives 12 pixels at 72 DPI and 24 at 144.
  FT_Set_Char_Size(face, 0, FT_F26Dot6(definition.height) * 64, FT_UInt(m_dpi.x), FT_UInt(m_dpi.y));
  if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_NO_BITMAP) != 0) return m_cache[key] = record;
  FT_Glyph glyph = nullptr;
  // The error is checked only after the metrics are read, so a glyph that cannot be copied still
  // takes up its space in a line.
  const FT_Error copied = FT_Get_Glyph(face->glyph, &glyph);
  // The outline is hinted, the advance is not: the unhinted advance in 26.6 pixels, so text
  // measures as wide as the common imaging tools lay it out.
  record.advance = float((face->glyph->linearHoriAdvance + 512) >> 10) / 64.0f;
  // FreeType gives these metrics in 64ths of a pixel. The descender is normally negative, so
  // ascender minus descender is the full extent used for placing and measuring.
  record.verticalAdvance = float(face->glyph->advance.y) / 64.0f;
  record.lineHeight = float(face->size->metrics.height) / 64.0f;
  record.ascender = float(face->size->metrics.ascender) / 64.0f;
  record.descender = float(face->size->metrics.descender) / 64.0f;
  if (copied != 0) return m_cache[key] = record;

  FT_Glyph border = nullptr;
  if (definition.stroke > 0 && m_stroker) {
    // The radius is in 64ths of a pixel and does not depend on the DPI: a stroke of 2 reaches 2
    // pixels outward at any text size.
    FT_Stroker_Set(m_stroker, FT_Fixed(definition.stroke) * 64, FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
    // The border is made from a copy because stroking replaces the glyph it is given, and the
    // original is still needed for the fill.
    if (FT_Glyph_Copy(glyph, &border) == 0) {
      if (FT_Glyph_StrokeBorder(&border, m_stroker, false, true) != 0 ||
          (border->format != FT_GLYPH_FORMAT_BITMAP &&
           FT_Glyph_To_Bitmap(&border, FT_RENDER_MODE_NORMAL, nullptr, true) != 0)) {
        // When stroking or rasterising the border fails, the glyph goes on without one instead of
        // being lost.
        FT_Done_Glyph(border);
        border = nullptr;
      }
    }
  }
  const bool rendered = glyph->format == FT_GLYPH_FORMAT_BITMAP ||
                        FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, true) == 0;
  if (rendered) {
    auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
    auto* outline = border ? reinterpret_cast<FT_BitmapGlyph>(border) : nullptr;
    // The limits apply to the larger of fill and border, with the shadow added: a glyph 250 rows
    // high with a shadow of 8 needs 258 rows, so it gets no bitmap, only its advance and line
    // metrics.
    const FT_Bitmap& cell = outline ? outline->bitmap : bitmap->bitmap;
    // Cells are 8-bit and bearings 8-bit signed: a glyph beyond that keeps its advance only.
    const bool fits = bitmap->bitmap.width <= 255 && bitmap->bitmap.rows <= 255 &&
                      cell.width + unsigned(definition.shadow) <= 255 &&
                      cell.rows + unsigned(definition.shadow) <= 255 && bitmap->left >= -127 &&
                      bitmap->left <= 127 && bitmap->top >= -127 && bitmap->top <= 127;
    if (fits) {
      record.left = int8_t(bitmap->left);
      record.top = int8_t(bitmap->top);
      record.width = uint8_t(bitmap->bitmap.width);
      record.rows = uint8_t(bitmap->bitmap.rows);
      if (outline) {
        record.outlineWidth = uint8_t(outline->bitmap.width);
        record.outlineRows = uint8_t(outline->bitmap.rows);
      }
      AddGlyphBitmap(record, bitmap->bitmap, outline ? &outline->bitmap : nullptr,
                     definition.shadow);
    }
  }
  // AddGlyphBitmap has already copied the pixels, so both glyph objects can be released here.
  if (border) FT_Done_Glyph(border);
  FT_Done_Glyph(glyph);
  // Stored only after AddGlyphBitmap, which may have emptied the cache to make room; the record
  // then becomes the first entry of the new generation.
  return m_cache[key] = record;
}

// Places one glyph in the atlas, filled in rows from left to right. It picks the position, builds
// the cell in the staging buffer with two bytes per texel, uploads it and moves the pen. It also
// widens the record to the stored cell, since GlyphBatch::Add takes the quad's size from there.
void GlyphAtlas::AddGlyphBitmap(GlyphRecord& record, const FT_Bitmap& glyph,
                                const FT_Bitmap* outline, int32_t shadow) {
  int cellWidth = int(record.width), cellRows = int(record.rows);
  if (outline) {
    cellWidth = int(outline->width), cellRows = int(outline->rows);
  } else if (shadow > 0) {
    // A shadow adds half its size in width but its full size in height: a 10 x 12 glyph with a
    // shadow of 4 gets a 12 x 16 cell.
    cellWidth = int(record.width) + shadow / 2, cellRows = int(record.rows) + shadow;
  }
  const int fitWidth = outline ? cellWidth : shadow + int(record.width);
  // The next row starts 3 texels below the lowest cell placed so far, so a tall glyph anywhere in
  // the row above is not overwritten. The width test counts the whole shadow, a little more than
  // the cell uses.
  if (m_penX + fitWidth > kSize) {
    m_penX = 3;
    m_penY = uint16_t(m_rowBottom + 3);
  }
  const int bottom = outline ? m_penY + cellRows : m_penY + int(record.rows) + shadow;
  m_rowBottom = uint16_t(std::max(int(m_rowBottom), bottom));
  if (m_rowBottom > kSize) {
    // Full: start over; layouts made before see a new generation.
    Reset();
    // Reset put the pen at (3, 3) and forgot this cell, so its bottom edge has to be entered
    // again.
    m_rowBottom = uint16_t(3 + cellRows);
  }
  // Read after the row break and the possible reset, since both move the pen.
  record.atlasX = m_penX;
  record.atlasY = m_penY;

  // GetGlyph limits cells to 255 x 255 texels, at most 130050 bytes, which fits the staging buffer
  // of 131072. Only the part in use is cleared; the margin left for a shadow stays 0.
  const size_t bytes = size_t(cellWidth) * size_t(cellRows) * 2;
  std::fill(m_staging.begin(), m_staging.begin() + std::ptrdiff_t(bytes), uint8_t(0));
  auto copyRows = [&](const FT_Bitmap& source, int offsetX, int offsetY, bool red, bool green) {
    const int pitch = std::abs(source.pitch);
    for (unsigned y = 0; y < source.rows; ++y) {
      const int row = offsetY + int(y);
      // Source texels that fall outside the cell are skipped, so an offset that pushes the glyph
      // over an edge clips it instead of writing elsewhere in the buffer.
      if (row < 0 || row >= cellRows) continue;
      for (unsigned x = 0; x < source.width; ++x) {
        const int column = offsetX + int(x);
        if (column < 0 || column >= cellWidth) continue;
        const uint8_t value = source.buffer[size_t(y) * size_t(pitch) + x];
        uint8_t* texel = &m_staging[(size_t(row) * size_t(cellWidth) + size_t(column)) * 2];
        if (red) texel[0] = value;
        if (green) texel[1] = value;
      }
    }
  };
  // Red holds the border's coverage and green the fill's, so a shader can colour them separately.
  // Without a border both channels hold the fill.
  if (outline) {
    copyRows(*outline, 0, 0, true, false);
    // Centres the fill in the border: a border 14 wide around a glyph 10 wide gives an offset of
    // (14 - 10) * 0.5 = 2.
    copyRows(glyph, int(std::roundf((float(outline->width) - float(glyph.width)) * 0.5f)),
             int(std::roundf((float(outline->rows) - float(glyph.rows)) * 0.5f)), false, true);
    record.width = uint8_t(outline->width);
    record.rows = uint8_t(outline->rows);
  } else {
    copyRows(glyph, 0, 0, true, true);
    if (shadow > 0) {
      record.width = uint8_t(cellWidth);
      record.rows = uint8_t(cellRows);
    }
  }
  if (QF::GL::IsLoaded() && cellWidth > 0 && cellRows > 0) {
    m_texture->Bind(0);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows are packed without padding. A cell 5 wide has rows of 10 bytes, and with the default
    // alignment of 4 GL would step 12 bytes per row and shear the glyph.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, m_penX, m_penY, cellWidth, cellRows, GL_RG, GL_UNSIGNED_BYTE,
                    m_staging.data());
    m_texture->Unbind();
    if (alignment != 1) glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  }
  // A glyph without pixels still moves the pen by the gap of 3.
  m_penX = uint16_t(m_penX + cellWidth + 3);
}

// ---- GlyphBatch ---------------------------------------------------------------------------

GlyphBatch::GlyphBatch() {
  m_vertices.resize(size_t(kQuadsAtStart) * 4);
  m_indices.reserve(size_t(kQuadsAtStart) * 6);
  // Vertices 0 to 3 of a quad are top left, top right, bottom left and bottom right. The triangles
  // 0-1-2 and 1-3-2 share the edge from 1 to 2. The pattern never changes, so it is prepared once
  // and reused.
  for (uint32_t quad = 0; quad < uint32_t(kQuadsAtStart); ++quad) {
    for (uint32_t i : {0u, 1u, 2u, 1u, 3u, 2u}) m_indices.push_back(quad * 4 + i);
  }
}

void GlyphBatch::SetTargetSize(const glm::ivec2& size) {
  m_targetSize = size;
  // Converts pixels to clip units, of which the target spans 2 per axis; y is negated because
  // pixel rows run down. On an 800 x 600 target, 400 pixels across become 1.0. A side of 0 gives a
  // scale of 0 instead of a division by zero.
  m_clipScale =
      glm::vec2(size.x ? 2.0f / float(size.x) : 0.0f, size.y ? -2.0f / float(size.y) : 0.0f);
}

void GlyphBatch::SetAtlasSize(const glm::ivec2& size) {
  m_atlasSize = size;
  m_atlasScale = glm::vec2(1.0f / float(size.x), 1.0f / float(size.y));
}

// Appends quads for one laid-out text to the queue. The pen walks in whole pixels along the
// baseline, and the alignment in `flags` is applied at the end, when the text's width and height
// are known, by shifting the finished vertices.
void GlyphBatch::Add(const std::vector<GlyphRecord>& records, const glm::vec2& position,
                     int32_t flags) {
  // Room for every record; the storage only grows, so warm frames write in place.
  if (m_vertexCount + records.size() * 4 > m_vertices.size())
    m_vertices.resize(std::max(m_vertices.size() * 2, m_vertexCount + records.size() * 4));
  const size_t first = m_vertexCount;
  // Taken after the resize above, which may move the storage.
  Vertex* out = m_vertices.data() + m_vertexCount;
  const int startX = int(position.x);
  int penX = startX, penY = int(position.y), maxPenX = 0;
  float maxExtent = 0.0f, lineHeight = 0.0f, total = 0.0f;
  const float cx = m_clipScale.x, cy = m_clipScale.y, ax = m_atlasScale.x, ay = m_atlasScale.y;
  for (const GlyphRecord& record : records) {
    maxExtent = std::max(maxExtent, record.ascender - record.descender);
    lineHeight = std::max(lineHeight, record.lineHeight);
    // The line feed's own record has already counted towards the line height. A line advances by
    // its tallest record, and the next line starts measuring afresh.
    if (record.code == 10) {
      penX = startX;
      penY += int(lineHeight);
      total += lineHeight;
      lineHeight = 0.0f;
      continue;
    }
    // Tab stops are multiples of the tab's advance counted from the target's left edge, not from
    // the text's start: a pen at 37 with an advance of 16 goes to 48, and a pen already at 48
    // stays.
    if (record.code == 9) {
      // A tab without advance keeps the pen where it is.
      if (record.advance > 0.0f)
        penX = int(std::ceil(float(penX) / record.advance) * record.advance);
      continue;
    }
    // The pen marks the baseline and `top` is the distance from there up to the glyph's first row,
    // so it is subtracted.
    const float x0 = float(penX + record.left) * cx, y0 = float(penY - record.top) * cy;
    const float x1 = x0 + float(record.width) * cx, y1 = y0 + float(record.rows) * cy;
    const float s0 = float(record.atlasX) * ax, t0 = float(record.atlasY) * ay;
    const float s1 = float(record.atlasX + record.width) * ax;
    const float t1 = float(record.atlasY + record.rows) * ay;
    const uint8_t r = record.red, g = record.green, b = record.blue, a = record.alpha;
    out[0] = {x0, y0, s0, t0, r, g, b, a};
    out[1] = {x1, y0, s1, t0, r, g, b, a};
    out[2] = {x0, y1, s0, t1, r, g, b, a};
    out[3] = {x1, y1, s1, t1, r, g, b, a};
    out += 4;
    // The fraction is dropped per glyph, so an advance of 7.9 moves the pen by 7. MeasuredWidth
    // adds the unrounded advances and can come out wider than the drawn line.
    penX += int(record.advance);
    maxPenX = std::max(maxPenX, penX);
  }
  // Line feeds and tabs write no quad, so the count comes from the write pointer, not from the
  // number of records.
  m_vertexCount = size_t(out - m_vertices.data());
  m_indexCount = int32_t(m_vertexCount / 4 * 6);
  // Past the prepared quads the index pattern grows; its capacity is kept.
  for (uint32_t quad = uint32_t(m_indices.size() / 6); quad < m_vertexCount / 4; ++quad) {
    for (uint32_t i : {0u, 1u, 2u, 1u, 3u, 2u}) m_indices.push_back(quad * 4 + i);
  }
  const float width = float(maxPenX - startX);
  float dx = 0.0f, dy = 0.0f;
  if (m_targetSize.x > 0) {
    // Clip units span 2 across the target, so 2 * width / target is the full width and half of
    // that centres. A text 100 pixels wide with 0x20 on an 800 wide target moves by -0.125, which
    // is 50 pixels left. The widest line sets one shift for the whole text, and 0x10 wins over
    // 0x20.
    if (flags & 0x10) {
      dx = -2.0f * width / float(m_targetSize.x);
    } else if (flags & 0x20) {
      dx = -width / float(m_targetSize.x);
    }
  }
  if (m_targetSize.y > 0) {
    // `total` is the height of the finished lines, and a positive shift moves up. One line with an
    // extent of 20 on a 600 high target moves by -20/600, or 10 pixels down, with 0x01, and by
    // half of that with 0x04.
    if (flags & 0x01) {
      dy = (total - maxExtent) / float(m_targetSize.y);
    } else if (flags & 0x04) {
      dy = (total - maxExtent * 0.5f) / float(m_targetSize.y);
    }
  }
  if (dx == 0.0f && dy == 0.0f) return;
  // Starts at this text's first vertex, so texts queued earlier keep their places.
  for (size_t i = first; i < m_vertexCount; ++i) {
    m_vertices[i].x += dx;
    m_vertices[i].y += dy;
  }
}

void GlyphBatch::Flush(const QF::Shader& program) {
  if (QF::GL::IsLoaded() && m_indexCount > 0) {
    if (program.m_uTexture.location != -1) glUniform1i(program.m_uTexture.location, 0);
    // With no buffer bound, GL reads the pointers passed below as addresses in client memory; with
    // one bound it would take them as offsets into that buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const GLint pos = program.m_aPos.location, uv = program.m_aUV.location,
                colour = program.m_aColor.location;
    const auto* base = reinterpret_cast<const uint8_t*>(m_vertices.data());
    const GLsizei stride = sizeof(Vertex);
    if (pos != -1) {
      glEnableVertexAttribArray(GLuint(pos));
      glVertexAttribPointer(GLuint(pos), 2, GL_FLOAT, GL_FALSE, stride, base);
    }
    if (uv != -1) {
      glEnableVertexAttribArray(GLuint(uv));
      glVertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, stride, base + 8);
    }
    if (colour != -1) {
      glEnableVertexAttribArray(GLuint(colour));
      // Position takes bytes 0 to 7, texture coordinates 8 to 15 and colour 16 to 19. The colour
      // is not normalised, so the shader receives 0 to 255 rather than 0 to 1.
      glVertexAttribPointer(GLuint(colour), 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, base + 16);
    }
    glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_INT, m_indices.data());
    if (pos != -1) glDisableVertexAttribArray(GLuint(pos));
    if (uv != -1) glDisableVertexAttribArray(GLuint(uv));
    if (colour != -1) glDisableVertexAttribArray(GLuint(colour));
    RenderStatistics::CountDrawCall();
    RenderStatistics::AddTriangles(m_indexCount / 3);
  }
  // The queue is emptied even when nothing could be drawn, so it does not grow from frame to
  // frame. The storage is kept for the next one.
  m_vertexCount = 0;
  m_indexCount = 0;
}

// ---- TextEngine ---------------------------------------------------------------------------

TextEngine& TextEngine::GetInstance() {
  static TextEngine engine;
  return engine;
}

// At unload the C++ parts go with their storage; the faces stay with the library, whose
// streams the file system's shim (gone by then) would have to close.
TextEngine::~TextEngine() = default;

// The order matters: the pipeline holds plain pointers to the segmenter, atlas and styles, so it
// goes before them. The atlas's stroker and the faces belong to the library, so they are released
// before it.
void TextEngine::Release() {
  m_batch.reset();
  m_pipeline.reset();
  m_atlas.reset();
  m_styles.reset();
  m_segmenter.reset();
  for (FontFamily& family : m_families) {
    for (FT_Face& face : family.faces) {
      if (face) FT_Done_Face(face);
      face = nullptr;
    }
  }
  m_families.clear();
  if (m_library) FT_Done_FreeType(m_library);
  m_library = nullptr;
}

void TextEngine::LoadTypefaces(const std::vector<Typeface>& typefaces) {
  // A second load starts afresh: the first library, its faces and parts go.
  Release();
  m_typefaces = typefaces;
  // A failed start leaves the library null. The rest is still built, so later calls find their
  // parts but no faces, and glyphs come out empty.
  if (FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
  LoadFaces(typefaces);
  m_segmenter = std::make_unique<FontRunSegmenter>(this);
  // The style list starts empty after every load. Styles have to be added after LoadTypefaces, and
  // indices obtained before it no longer apply.
  m_styles = std::make_unique<FontStyleList>();
  m_atlas = std::make_unique<GlyphAtlas>(m_library);
  m_atlas->SetDPI(m_glyphDpi.x > 0 ? m_glyphDpi : glm::ivec2(72));
  m_pipeline =
      std::make_unique<TextPipeline>(m_segmenter.get(), m_atlas.get(), this, m_styles.get());
  m_batch = std::make_unique<GlyphBatch>();
  m_batch->SetAtlasSize(glm::ivec2(GlyphAtlas::kSize));
  // The screen size may have been set before the batch existed, so the stored value is passed on
  // here, like the DPI above.
  m_batch->SetTargetSize(m_screenSize);
}

void TextEngine::LoadFaces(const std::vector<Typeface>& typefaces) {
  m_defaultFamily = 0;
  for (const Typeface& typeface : typefaces) {
    FontFamily family;
    for (size_t i = 0; i < 4; ++i) {
      if (!typeface[i].empty() && m_library) {
        family.faces[i] = OpenFace(m_library, typeface[i], 0);
        if (family.faces[i]) FT_Set_Pixel_Sizes(family.faces[i], 0, 16);
      }
    }
    // Added even when none of its files opened, so a family's index equals its typeface's position
    // in the list. The four slots follow the bits used by FindFontForChar: 1 for bold, 2 for
    // italic.
    m_families.push_back(family);
  }
}

void TextEngine::Shutdown() {
  Release();
  m_typefaces.clear();
  m_shader = nullptr;
}

int32_t TextEngine::AddFontStyle(const std::string& name, int32_t height, int32_t stroke,
                                 int32_t shadow) {
  if (!m_styles) m_styles = std::make_unique<FontStyleList>();
  return m_styles->Add(name, height, stroke, shadow);
}

int32_t TextEngine::GetFontStyleIndex(const std::string& name) const {
  return m_styles ? m_styles->IndexOf(name) : 0;
}

const std::vector<FontStyle>& TextEngine::GetFontStyles() const {
  static const std::vector<FontStyle> kNone;
  return m_styles ? m_styles->GetStyles() : kNone;
}

void TextEngine::SetDPI(int32_t x, int32_t y) {
  m_dpi = glm::ivec2(x, y);
  UpdateGlyphDpi();
}

void TextEngine::SetTextScale(float scale, float least) {
  m_textScale = std::isfinite(scale) && scale > 0.0f ? std::clamp(scale, 0.25f, 4.0f) : 1.0f;
  // The upper limit is the scale just set, so the order of these lines matters. That scale is at
  // least 0.25, which keeps the clamp's bounds in order. A scale of 5 with a least value of 0.1 is
  // stored as 4 and 0.25.
  m_leastTextScale = std::isfinite(least) ? std::clamp(least, 0.25f, m_textScale) : m_textScale;
  UpdateGlyphDpi();
}

void TextEngine::UpdateGlyphDpi() {
  // A DPI of 72 with a scale of 1.25 gives 90. Only glyph sizes use this value; DrawString
  // converts positions with the unscaled DPI, so scaled text grows without moving its anchor.
  m_glyphDpi = glm::ivec2(int32_t(std::lround(float(m_dpi.x) * m_textScale)),
                          int32_t(std::lround(float(m_dpi.y) * m_textScale)));
  if (m_atlas) m_atlas->SetDPI(m_glyphDpi);
}

void TextEngine::SetScreenSize(const glm::ivec2& size) {
  m_screenSize = size;
  if (m_batch) m_batch->SetTargetSize(size);
}

namespace {
// Returns the face in the wanted slot, or else the first one the family has, and reports which
// slot it came from. A family with only a regular face thus serves bold and italic requests too.
// With no face at all the result is null and the slot 0.
FT_Face ChooseFace(const FontFamily& family, int bits, int* chosen) {
  if (family.faces[size_t(bits)]) {
    *chosen = bits;
    return family.faces[size_t(bits)];
  }
  for (int i = 0; i < 4; ++i) {
    if (family.faces[size_t(i)]) {
      *chosen = i;
      return family.faces[size_t(i)];
    }
  }
  *chosen = 0;
  return nullptr;
}
}  // namespace

int32_t TextEngine::FindFontForChar(uint32_t codePoint, bool bold, bool italic,
                                    uint32_t& glyphIndex) const {
  const int bits = (bold ? 1 : 0) + (italic ? 2 : 0);
  if (m_families.empty()) return 0;
  int chosen = 0;
  const size_t home = size_t(m_defaultFamily) < m_families.size() ? size_t(m_defaultFamily) : 0;
  FT_Face asked = ChooseFace(m_families[home], bits, &chosen);
  if (asked) glyphIndex = FT_Get_Char_Index(asked, codePoint);
  // A font index is family * 4 + slot: the bold italic slot 3 of family 2 gives 11. GetFace takes
  // it apart again as 11 >> 2 = 2 and 11 & 3 = 3.
  if (asked && glyphIndex != 0) return int32_t(home) * 4 + chosen;
  for (size_t family = 0; family < m_families.size(); ++family) {
    FT_Face face = ChooseFace(m_families[family], bits, &chosen);
    // Other families are tried in load order. The face already asked is skipped, since it is known
    // to lack the character.
    if (!face || face == asked) continue;
    const FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index != 0) {
      glyphIndex = index;
      return int32_t(family) * 4 + chosen;
    }
  }
  // No face has the character. `glyphIndex` is then 0, the font's missing-glyph index, if the
  // default family had a face; otherwise it keeps the caller's value.
  return 0;
}

FT_Face TextEngine::GetFace(int32_t fontIndex) const {
  if (fontIndex < 0) return nullptr;
  const size_t family = size_t(fontIndex >> 2);
  if (family >= m_families.size()) return nullptr;
  int chosen = 0;
  return ChooseFace(m_families[family], fontIndex & 3, &chosen);
}

void TextEngine::DrawString(const std::string& text, const glm::ivec4& colour, int32_t style,
                            const glm::vec2& position, int32_t flags, bool fromCodePage) {
  if (!m_pipeline || !m_batch) return;
  try {
    const std::vector<GlyphRecord>& records =
        m_pipeline->Layout(text, colour, style, m_glyphDpi.x, fromCodePage, false, false);
    // Positions are in points, 72 to the inch, and 0.013888889 is 1/72: x = 36 at 144 DPI becomes
    // pixel 72.
    const glm::vec2 pixels(position.x * float(m_dpi.x) * 0.013888889f,
                           position.y * float(m_dpi.y) * 0.013888889f);
    m_batch->Add(records, pixels, flags);
  } catch (const utf8::exception&) {
    // The layout failed before anything was added, so the queue is unchanged and texts queued
    // earlier are still drawn.
    ReportInvalidText(text);
  }
}

void TextEngine::Render() {
  if (!m_batch || !m_atlas) return;
  if (!m_shader || !QF::GL::IsLoaded()) {
    static const QF::Shader kNoProgram;  // nothing to draw with: the queue is dropped
    m_batch->Flush(kNoProgram);
    return;
  }
  // The program has to be current before Flush, whose sampler upload goes to the current program.
  // The texture is bound to unit 0, the unit that upload names.
  m_shader->Use();
  m_atlas->GetTexture()->Bind(0);
  // The glyph quads turn clockwise on the target (y runs down): culled back faces, which a
  // frame's last pass may have left on, would drop every one of them.
  const bool culling = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
  if (culling) glDisable(GL_CULL_FACE);
  m_batch->Flush(*m_shader);
  if (culling) glEnable(GL_CULL_FACE);
  m_atlas->GetTexture()->Unbind();
}

namespace {

// Bytes of text laid out at a time when a long text is measured.
constexpr size_t kMeasureBlockBytes = 4096;

// The width rule of measuring: the widest line truncated, + 4, + 1 more when that is even.
int32_t WidthRule(float widest) {
  // 10.7 becomes 10 and then 15, 11 also gives 15, and 12 gives 17. The result never falls as the
  // width grows, which FitsWidth needs for stopping early. An empty text measures 5.
  const int32_t w = int32_t(widest);
  return w + 4 + (w % 2 == 0 ? 1 : 0);
}

// The text without its markup, as the pattern "<[^->]*>*" removes it: from each "<" up to
// its first "-" or ">", with every ">" right after. `kept`, when given, receives the offset in
// `text` of each byte kept.
std::string StripMarkup(std::string_view text, std::vector<uint32_t>* kept = nullptr) {
  // "a<b>c" becomes "ac" with the offsets 0 and 4. A "-" ends the removed part but is itself kept:
  // "a<b-c>d" becomes "a-c>d". A "<" with neither character after it removes the rest of the text.
  std::string visible;
  visible.reserve(text.size());
  if (kept) kept->clear();
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '<') {
      visible += text[i];
      if (kept) kept->push_back(uint32_t(i));
      ++i;
      continue;
    }
    ++i;
    while (i < text.size() && text[i] != '-' && text[i] != '>') ++i;
    while (i < text.size() && text[i] == '>') ++i;
  }
  return visible;
}

// The end of the block of at most kMeasureBlockBytes from `from`, at a code point boundary.
size_t BlockEnd(const std::string& text, size_t from) {
  size_t end = std::min(text.size(), from + kMeasureBlockBytes);
  // Bytes of the form 10xxxxxx continue a character, so the end moves back to a first byte. For a
  // three-byte character at 4094 to 4096, a block from 0 ends at 4094 and the next one starts with
  // that character.
  while (end > from && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  // If stepping back used up the whole block, which valid UTF-8 cannot cause, the full length is
  // taken so that the callers' loops still advance.
  return end > from ? end : std::min(text.size(), from + kMeasureBlockBytes);
}

}  // namespace

int32_t TextEngine::MeasuredWidth(const std::vector<GlyphRecord>& records) {
  float widest = 0.0f, line = 0.0f;
  for (const GlyphRecord& record : records) {
    if (record.code == 10) {
      widest = std::max(widest, line);
      line = 0.0f;
      continue;
    }
    line += record.advance;
  }
  return WidthRule(std::max(widest, line));
}

glm::ivec2 TextEngine::MeasureString(const std::string& text, const glm::ivec4& colour,
                                     int32_t style, float* lineHeight) {
  // The same width that an empty text measures by WidthRule.
  if (!m_pipeline) return glm::ivec2(5, 0);
  try {
    const std::vector<GlyphRecord>& records =
        m_pipeline->Layout(text, colour, style, m_glyphDpi.x, true, false, false);
    float broken = 0.0f, lineMax = 0.0f, extent = 0.0f;
    for (const GlyphRecord& record : records) {
      extent = std::max(extent, record.ascender - record.descender);
      lineMax = std::max(lineMax, record.lineHeight);
      if (record.code == 10) {
        broken += lineMax;
        lineMax = 0.0f;
      }
    }
    if (lineHeight) *lineHeight = extent;
    // The height is the sum of the finished lines plus the tallest extent for the last one: two
    // lines with a line height of 20 and an extent of 18 measure 38. `lineHeight` receives that
    // extent and is written only on this path.
    return glm::ivec2(MeasuredWidth(records), int32_t(broken + extent));
  } catch (const utf8::exception&) {
    ReportInvalidText(text);
    return glm::ivec2(0);
  }
}

// Expects the pipeline to exist; GetWordWrappedString checks that before its helpers run. The
// colour passed is a dummy, since only advances are read.
int32_t TextEngine::WidthOf(const std::string& text, int32_t style) {
  return MeasuredWidth(m_pipeline->Layout(text, glm::ivec4(0), style, m_glyphDpi.x, true, false, false));
}

bool TextEngine::FitsWidth(const std::string& visible, int32_t maxWidth, int32_t style) {
  if (visible.size() <= kMeasureBlockBytes) return WidthOf(visible, style) <= maxWidth;
  // Advances only add up: once a block's end is too wide, the rest cannot make it fit.
  float widest = 0.0f, line = 0.0f;
  for (size_t from = 0; from < visible.size();) {
    // Long text is laid out block by block. `line` carries over from one block to the next, so a
    // line crossing a boundary is measured whole.
    const size_t end = BlockEnd(visible, from);
    const std::vector<GlyphRecord>& records = m_pipeline->Layout(
        visible.substr(from, end - from), glm::ivec4(0), style, m_glyphDpi.x, true, false, false, false);
    for (const GlyphRecord& record : records) {
      if (record.code == 10) {
        widest = std::max(widest, line);
        line = 0.0f;
      } else {
        line += record.advance;
      }
    }
    if (WidthRule(std::max(widest, line)) > maxWidth) return false;
    from = end;
  }
  return true;
}

// Fills two parallel lists with one entry per character of `visible`: its advance and the byte
// where it starts. The wrapping code can then try cut positions by adding numbers instead of
// laying out every candidate piece.
void TextEngine::Advances(const std::string& visible, int32_t style, std::vector<float>& advances,
                          std::vector<uint32_t>& starts) {
  advances.clear();
  starts.clear();
  for (size_t from = 0; from < visible.size();) {
    const size_t end = BlockEnd(visible, from);
    const std::string block = visible.substr(from, end - from);
    const std::vector<GlyphRecord>& records =
        m_pipeline->Layout(block, glm::ivec4(0), style, m_glyphDpi.x, true, false, false, false);
    // One record per code point, in order, except for characters no face has.
    size_t next = 0;
    for (auto it = block.begin(); it != block.end();) {
      starts.push_back(uint32_t(from + size_t(it - block.begin())));
      const uint32_t code = utf8::next(it, block.end());
      // The record is used up only when its code matches. If no face has X, "aXb" yields records
      // for a and b only; X then gets 0 and b still finds its own record.
      if (next < records.size() && records[next].code == code)
        advances.push_back(records[next++].advance);
      else
        advances.push_back(0.0f);
    }
    from = end;
  }
}

// Wraps greedily: words join the current line while it fits, and a word too wide for a line of its
// own is cut with hyphens. Widths are measured without markup, but the lines keep it. Without a
// pipeline, for invalid UTF-8 or for a width too small to cut in, the result is an empty string.
std::string TextEngine::GetWordWrappedString(const std::string& text, int32_t maxWidth,
                                             int32_t style) {
  if (!m_pipeline) return std::string();
  try {
    // Words at every space and line feed, adjacent separators counting as one.
    std::vector<std::string> words;
    {
      size_t start = 0;
      while (true) {
        const size_t at = text.find_first_of(" \n", start);
        if (at == std::string::npos) {
          words.push_back(text.substr(start));
          break;
        }
        words.push_back(text.substr(start, at - start));
        start = text.find_first_not_of(" \n", at);
        if (start == std::string::npos) {
          // Text ending in a separator yields a final empty word, and text starting with one
          // yields an empty first word; "a  b" is just "a" and "b".
          words.emplace_back();
          break;
        }
      }
    }
    std::vector<std::string> lines;
    std::string current;
    size_t next = 0;
    std::vector<uint32_t> kept, starts;
    std::vector<float> advances;
    while (next < words.size()) {
      const std::string& word = words[next];
      // Line feeds were removed by the split, so a carriage return left in a word marks a forced
      // break: "a\r\nb" arrives as "a\r" and "b". The line is closed, a line holding only a line
      // feed follows, and the same word is tried again on an empty line.
      if (current.find('\r') != std::string::npos) {
        lines.push_back(current);
        lines.emplace_back("\n");
        current.clear();
        continue;
      }
      std::string candidate = current + word;
      // The space is appended after the test, so it counts only once another word follows it.
      if (FitsWidth(StripMarkup(candidate), maxWidth, style)) {
        current = std::move(candidate) + " ";
        ++next;
        continue;
      }
      // `next` is not advanced: the word is tried again on an empty line, and only if it fails
      // there too is it cut below.
      if (!current.empty()) {
        while (!current.empty() && std::isspace(static_cast<unsigned char>(current.back())))
          current.pop_back();
        lines.push_back(current);
        current.clear();
        continue;
      }
      // The word alone is too wide: cut it at character boundaries, each piece as long as
      // fits with a hyphen, in one pass over its laid-out characters; the last piece is the
      // rest that fits without one.
      const std::string visible = StripMarkup(word, &kept);
      Advances(visible, style, advances, starts);
      const std::vector<GlyphRecord>& hyphenRecords =
          m_pipeline->Layout("-", glm::ivec4(0), style, m_glyphDpi.x, true, false, false);
      // Copied out at once, so the loop below does not depend on the layout's records.
      const float hyphen = hyphenRecords.empty() ? 0.0f : hyphenRecords.front().advance;
      const size_t count = advances.size();
      size_t first = 0;      // the piece's first character
      size_t firstByte = 0;  // where the piece starts in the word, its markup included
      for (;;) {
        float width = 0.0f;
        size_t cut = first;
        while (cut < count && WidthRule(width + advances[cut] + hyphen) <= maxWidth)
          width += advances[cut++];
        // Continues from the hyphenated cut without reserving the hyphen. With maxWidth 29,
        // advances of 8 and a hyphen of 4, "abcde" fits two characters with a hyphen (20 gives
        // 25), so "ab-" is cut; the remaining three fit without one (24 gives 29) and end the
        // loop.
        size_t end = cut;
        float rest = width;
        while (end < count && WidthRule(rest + advances[end]) <= maxWidth) rest += advances[end++];
        if (end == count) break;
        // Not even one character fits beside a hyphen, so no cut could make progress and the loop
        // would never end.
        if (cut == first) {
          PRINTFUNC_LOCATED(2,
                            "TextEngine::GetWordWrappedString failed: maxWidth must accomodate at "
                            "least 2 characters.");
          return std::string();
        }
        // Goes from character to byte in the visible text, then to byte in the word. In "<b>abcd"
        // a cut before c has start 2 and kept offset 5, so the piece is "<b>ab" plus the hyphen,
        // with the markup preserved.
        const size_t cutByte = kept[starts[cut]];
        lines.push_back(word.substr(firstByte, cutByte - firstByte) + "-");
        first = cut;
        firstByte = cutByte;
      }
      // The rest of the word opens the next line, so following words can still join it.
      current = word.substr(firstByte) + " ";
      ++next;
    }
    if (!current.empty()) lines.push_back(current);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
      joined += lines[i];
      // The break mark goes between lines only. The last line keeps the space added after its
      // final word: the example above gives "ab-<n>cde ".
      if (i + 1 < lines.size()) joined += "<n>";
    }
    return joined;
  } catch (const utf8::exception&) {
    ReportInvalidText(text);
    return std::string();
  }
}
