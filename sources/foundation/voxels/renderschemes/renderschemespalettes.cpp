// Palettes of a render-scheme set: selection, cycling, added palettes, binding and read-back.
#include <charconv>

#include "foundation/voxels/renderschemes/pixelstore.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "qfframework/qffbo.h"
#include "qfframework/qftexture/qftexture.h"

namespace {

// IDs that are not legacy indices are at least this long (digests have 64 characters).
constexpr size_t kShortestID = 32;

// Texture unit the volume shaders read their palette from.
constexpr int kPaletteUnit = 5;

// The whole text must be a number: "7" gives 7, while "7a", " 7", "+7" and an empty string fail. A
// minus sign parses, so the caller must cope with negative indices.
bool ParseIndex(const std::string& text, int& index) {
  const char* end = text.data() + text.size();
  auto [last, error] = std::from_chars(text.data(), end, index);
  return error == std::errc() && last == end;
}

}  // namespace

// Sorts the text into four cases: empty, the transfer function, a legacy index (shorter than 32
// characters), or a full ID. Only a short text that is not a number is refused, and that happens
// before any member changes.
void RenderSchemes::ApplyPaletteText(const std::string& text) {
  const bool legacy =
      !text.empty() && text != k_transferFunctionPaletteID && text.size() < kShortestID;
  int index = 0;
  if (legacy && !ParseIndex(text, index)) {
    PRINTFUNC_LOCATED(1, "Render settings member '%s' ignored: %s", "Palette",
                      "a short palette name must be a legacy index");
    return;
  }
  m_currentPaletteID = text;
  if (text.empty()) return;
  if (text == k_transferFunctionPaletteID) {
    m_transferFunction.Apply();
    return;
  }
  if (legacy) {
    auto mapped = m_oldPalettes.find(index);
    // A number without a map, such as 16 or -1, ends with no current palette rather than keeping
    // the previous one.
    m_currentPaletteID = mapped == m_oldPalettes.end() ? std::string() : mapped->second;
  }
  ReadBackPalette(m_currentPaletteID);
}

void RenderSchemes::ReadBackPalette(const std::string& id) {
  auto found = m_palettes.find(id);
  if (found == m_palettes.end() || !found->second || !QF::GL::IsLoaded()) return;
  QF::Texture& texture = *found->second;
  texture.Bind(0);
  // The size GL holds, not the recorded one: the read-back must fit the raster.
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  if (width > 0 && height > 0) {
    m_raster = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
    // RGBA8 rows are multiples of 4 bytes, so alignment 4 adds no padding. A larger alignment left
    // set by other code would: at 8, a row 3 pixels wide would advance by 16 bytes instead of 12
    // and overrun the raster.
    ScopedPixelAlignment alignment(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, m_raster.GetScanLinePtr(0, 0));
  }
  texture.Unbind();
}

bool RenderSchemes::TakePaletteIntoTransferFunction() {
  // Points the user has already placed are never replaced; one colour or opacity point is enough
  // to refuse.
  if (m_currentPaletteID.empty() || m_currentPaletteID == k_transferFunctionPaletteID ||
      !m_transferFunction.GetColorPoints().empty() ||
      !m_transferFunction.GetOpacityPoints().empty())
    return false;
  // The texture holds what the volume is drawn with; a set without GL keeps its raster.
  ReadBackPalette(m_currentPaletteID);
  return m_transferFunction.TakePalette(m_raster);
}

void RenderSchemes::AddPalette(std::string& name, Raster& raster) {
  const glm::ivec3 size = raster.GetSize();
  const Raster::DataType type = raster.GetDataType();
  // Stays 0 when GL is not loaded, so the size test below then refuses every raster and no GL call
  // is reached.
  GLint largest = 0;
  if (QF::GL::IsLoaded()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  const char* refusal = nullptr;
  if (type != Raster::RGB8 && type != Raster::RGBA8)
    refusal = "only 8-bit RGB and RGBA rasters are palettes";
  else if (size.x <= 0 || size.y <= 0 || size.x > largest || size.y > largest)
    refusal = "its size is outside what the graphics card takes";
  else if (raster.GetDataSize() < Raster::GetPaddedLength(type, glm::ivec3(size.x, size.y, 1)))
    refusal = "its buffer is shorter than its rows";
  if (refusal) {
    PRINTFUNC_LOCATED(1, "Palette '%s' refused: %s", name.c_str(), refusal);
    return;
  }

  QF::FBO& fbo = *m_paletteFBO;
  // An ID of -1 marks a frame buffer that has not been initialised. Copies of the set share the
  // object, so whichever copy adds a palette first initialises it for all of them.
  if (fbo.GetFramebufferID() == static_cast<uint32_t>(-1)) {
    // The first palette sizes the frame buffer; its set-up must not disturb the caller's.
    GLint draw = 0, read = 0, viewport[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_VIEWPORT, viewport);
    fbo.Init(size.x, size.y, false, true, false, true);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  } else {
    fbo.Resize(size.x, size.y);
  }
  const std::shared_ptr<QF::Texture> texture = fbo.GetColorTexture();
  if (!texture) return;
  texture->Bind(0);
  {
    // With alignment 4, GL steps an RGB row 5 pixels wide by 16 bytes, not 15, so the raster's
    // rows must be padded to match.
    ScopedPixelAlignment alignment(GL_UNPACK_ALIGNMENT, 4);
    const bool rgb = type == Raster::RGB8;
    // Defines the level's format and size anew, so RGB and RGBA palettes can follow each other in
    // the same texture.
    glTexImage2D(GL_TEXTURE_2D, 0, rgb ? GL_RGB8 : GL_RGBA8, size.x, size.y, 0,
                 rgb ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, raster.GetScanLinePtr(0, 0));
  }
  texture->Unbind();
  texture->SetSize(size.x, size.y);

  m_currentPaletteID = name;
  m_raster = raster;
  // Only the frame buffer's texture is the previous added palette: an add under the ID of a
  // palette the set already had registered nothing of its own, and that palette stays.
  auto previous = m_palettes.find(m_addedPaletteID);
  if (previous != m_palettes.end() && previous->second == texture) m_palettes.erase(previous);
  // `emplace` never overwrites: a name that is still registered keeps the texture it had.
  m_palettes.emplace(name, texture);
  m_addedPaletteID = name;
}

void RenderSchemes::ApplyCurrentPalette() {
  if (m_currentPaletteID == k_transferFunctionPaletteID) {
    m_transferFunction.Apply();
    return;
  }
  // With no palette chosen, unit 5 keeps whatever is bound there.
  if (m_currentPaletteID.empty() || !QF::GL::IsLoaded()) return;
  QF::Texture* texture = nullptr;
  auto found = m_palettes.find(m_currentPaletteID);
  if (found != m_palettes.end() && found->second) {
    texture = found->second.get();
  } else {
    // An ID from another machine or a palette that went: it stays current (it works again
    // once the palette is back), and the first built-in map stands in meanwhile.
    if (m_missingPalettes.insert(m_currentPaletteID).second)
      PRINTFUNC_LOCATED(1, "Palette '%s' has no texture", m_currentPaletteID.c_str());
    // Two lookups, index 0 to ID and ID to texture; either can fail when the built-in map did not
    // load.
    auto legacy = m_oldPalettes.find(0);
    auto standIn =
        legacy == m_oldPalettes.end() ? m_palettes.end() : m_palettes.find(legacy->second);
    if (standIn != m_palettes.end() && standIn->second) texture = standIn->second.get();
  }
  if (!texture) {
    // Unbinding keeps the shaders from sampling a palette left over from an earlier draw.
    glActiveTexture(GL_TEXTURE0 + kPaletteUnit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    return;
  }
  texture->Bind(kPaletteUnit);
  // Wrap modes belong to the bound texture, so they are set after the bind. Under repeat, linear
  // filtering at one end of the palette would blend in colours from the other end.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Later texture calls that do not select a unit would otherwise act on the palette's unit.
  glActiveTexture(GL_TEXTURE0);
}

bool RenderSchemes::HasPalette(const std::string& id) const {
  return m_palettes.count(id) > 0;
}

// Steps in the map's key order, which is the sorted order of the IDs and not the legacy numbering.
// A current ID that is not registered, for instance after an unknown legacy index, leaves the
// selection as it is. The raster is not updated.
void RenderSchemes::NextPalette() {
  auto current = m_palettes.find(m_currentPaletteID);
  if (current == m_palettes.end()) return;
  ++current;
  if (current == m_palettes.end()) current = m_palettes.begin();
  m_currentPaletteID = current->first;
}

void RenderSchemes::PreviousePalette() {
  auto current = m_palettes.find(m_currentPaletteID);
  if (current == m_palettes.end()) return;
  // Stepping back from `end()` is valid because the map holds at least the current entry; with IDs
  // a, b, c, going back from a gives c.
  if (current == m_palettes.begin()) current = m_palettes.end();
  --current;
  m_currentPaletteID = current->first;
}

// Unlike the overload taking an ID, this one leaves `m_raster` unchanged.
void RenderSchemes::SetCurrentPalette(int legacyIndex) {
  auto mapped = m_oldPalettes.find(legacyIndex);
  if (legacyIndex < 0 || mapped == m_oldPalettes.end() || !m_palettes.count(mapped->second)) return;
  m_currentPaletteID = mapped->second;
}

void RenderSchemes::SetCurrentPalette(std::string id) {
  auto raster = m_paletteRasters.find(id);
  m_raster = raster == m_paletteRasters.end() ? Raster() : raster->second;
  m_currentPaletteID = std::move(id);
}

std::shared_ptr<QF::Texture> RenderSchemes::GetCurrentPalette() const {
  auto found = m_palettes.find(m_currentPaletteID);
  return found == m_palettes.end() ? nullptr : found->second;
}

int RenderSchemes::GetCurrentPaletteIDint() const {
  // The map iterates in ascending index order, so if indices 2 and 5 share an ID the answer is 2.
  for (const auto& [index, id] : m_oldPalettes)
    if (id == m_currentPaletteID) return index;
  // Also the answer for palettes without a legacy index, so 0 alone does not prove that the first
  // built-in map is current.
  return 0;
}
