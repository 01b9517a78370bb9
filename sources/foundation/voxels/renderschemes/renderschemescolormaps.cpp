// The colour maps the scheme file registers: the sixteen built-in maps shipped as PVR
// textures and the user's PNG images in the pictures folder.
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "foundation/voxels/renderschemes/pixelstore.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/sha256.h"

namespace {

constexpr int kBuiltInMaps = 16;
// A palette raster's rows (not 256: the lookup tables of this engine have 255).
constexpr int kPaletteRows = 255;

// A PNG expanded to 8- or 16-bit RGB or RGBA, rows packed, samples as stored (16-bit ones
// most significant byte first).
struct DecodedPng {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 0;
  int bitDepth = 0;
  std::vector<uint8_t> rows;
  // Scratch for the decoder: one pointer per row.
  std::vector<png_bytep> rowPointers;
};

struct PngFailure {
  char message[256] = {};
};

void ColormapOnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message ? message : "");
  png_longjmp(png, 1);
}

void ColormapOnPngWarning(png_structp, png_const_charp) {}

// Decodes the whole file; palette, grey, sub-8-bit and transparency-keyed images come out as
// 8-bit RGB or RGBA. Sides above `largestSide` are refused before the rows are allocated.
// False with `error` set when the file cannot be read or decoded.
bool DecodePng(const std::string& path, int largestSide, DecodedPng& out, std::string& error) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "cannot be opened";
    return false;
  }
  PngFailure failure;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, ColormapOnPngError, ColormapOnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(file);
    error = "out of memory";
    return false;
  }
  // A decoding error jumps back here: whatever has a destructor lives in the caller's `out`.
  volatile bool tooLarge = false;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    error = tooLarge ? "its side exceeds the graphics card's largest texture" : failure.message;
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const uint32_t width = png_get_image_width(png, info);
  const uint32_t height = png_get_image_height(png, info);
  if (width == 0 || height == 0 || width > static_cast<uint32_t>(largestSide) ||
      height > static_cast<uint32_t>(largestSide)) {
    tooLarge = true;
    png_longjmp(png, 1);
  }
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = width;
  out.height = height;
  out.channels = png_get_channels(png, info);
  out.bitDepth = png_get_bit_depth(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  out.rows.assign(rowBytes * height, 0);
  out.rowPointers.resize(height);
  for (uint32_t y = 0; y < height; ++y) out.rowPointers[y] = out.rows.data() + rowBytes * y;
  png_read_image(png, out.rowPointers.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The folder under the user's pictures location, created with its parents when missing.
boost::filesystem::path UserFolder(const std::string& name) {
  boost::filesystem::path folder =
      QF::FileSystem::GetAbsolutePath(name, QF::Location::UserPictures);
  boost::system::error_code ignored;
  if (!boost::filesystem::is_directory(folder, ignored))
    boost::filesystem::create_directories(folder, ignored);
  return folder;
}

// Registers one user map; false with `error` set when the file is not usable.
bool LoadUserColorMap(const std::string& path, int largestSide, std::string& error) {
  DecodedPng png;
  if (!DecodePng(path, largestSide, png, error)) return false;
  if ((png.channels != 3 && png.channels != 4) || (png.bitDepth != 8 && png.bitDepth != 16)) {
    error = "not an RGB or RGBA image after expansion";
    return false;
  }
  // The ID is the digest of the rows as the file stores them.
  const std::string id = sha256(png.rows.data(), png.rows.size());
  const bool wide = png.bitDepth == 16;
  if (wide) {
    for (size_t i = 0; i + 1 < png.rows.size(); i += 2) std::swap(png.rows[i], png.rows[i + 1]);
  }

  const bool alpha = png.channels == 4;
  const GLsizei width = static_cast<GLsizei>(png.width), height = static_cast<GLsizei>(png.height);
  std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
  texture->Bind(0);
  {
    // Packed rows: a 1-pixel-wide RGB row is 3 bytes, which alignment 4 would over-read.
    ScopedPixelAlignment alignment(GL_UNPACK_ALIGNMENT, 1);
    const GLint internal = alpha ? (wide ? GL_RGBA16 : GL_RGBA8) : (wide ? GL_RGB16 : GL_RGB8);
    glTexImage2D(GL_TEXTURE_2D, 0, internal, width, height, 0, alpha ? GL_RGBA : GL_RGB,
                 wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE, png.rows.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  texture->Unbind();
  texture->SetSize(width, height);
  RenderSchemes::GetPalettes().emplace(id, texture);

  const Raster::DataType type =
      alpha ? (wide ? Raster::RGBA16 : Raster::RGBA8) : (wide ? Raster::RGB16 : Raster::RGB8);
  Raster image = Raster::ConstructEmpty(type, glm::ivec3(width, height, 1));
  const size_t rowBytes = png.rows.size() / png.height;
  for (GLsizei y = 0; y < height; ++y)
    std::memcpy(image.GetScanLinePtr(y, 0), png.rows.data() + rowBytes * static_cast<size_t>(y),
                rowBytes);
  RenderSchemes::GetPaletteRaster().emplace(id, image.Resize(glm::ivec3(1, kPaletteRows, 1)));
  return true;
}

}  // namespace

void RenderSchemes::LoadBuiltInColorMaps() {
  if (!QF::GL::IsLoaded()) return;
  for (int i = 1; i <= kBuiltInMaps; ++i) {
    const std::string name = "ColorMap_" + std::to_string(i) + ".pvr";
    std::shared_ptr<QF::Texture> texture =
        QF::TextureManager::GetInstance().GetTexture(name, false);
    GLint width = 0, height = 0;
    if (texture) {
      texture->Bind(0);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    }
    if (width <= 0 || height <= 0) {
      if (texture) texture->Unbind();
      PRINTFUNC_LOCATED(2, "Built-in colour map %d missing", i);
      continue;
    }
    Raster pixels = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(width, height, 1));
    {
      ScopedPixelAlignment alignment(GL_PACK_ALIGNMENT, 4);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.GetScanLinePtr(0, 0));
    }
    texture->Unbind();
    const std::string id = sha256(pixels.GetScanLinePtr(0, 0), pixels.GetDataSize());
    GetPalettes().emplace(id, texture);
    GetOldPalettes().emplace(i - 1, id);
  }
}

void RenderSchemes::LoadUserColorMaps() {
  if (!QF::GL::IsLoaded()) return;
  UserFolder("");
  const boost::filesystem::path folder = UserFolder("OrvantaColorMaps");
  GLint largestSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestSide);
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const boost::filesystem::path& path = entry->path();
    if (Lower(path.extension().string()) != ".png") continue;
    boost::system::error_code ignored;
    if (!boost::filesystem::is_regular_file(path, ignored)) continue;
    std::string reason;
    if (!LoadUserColorMap(path.string(), largestSide, reason))
      PRINTFUNC_LOCATED(1, "Colour map '%s' skipped: %s", path.string().c_str(), reason.c_str());
  }
}
