/*
 * Loads a picture whole into memory, decodes it with libpng and hands the pixels to a platform
 * window. The constructor does all of this and returns early on a failure, leaving `m_valid`
 * false; `Show` and `Hide` test that flag before they touch `m_window`. One show and one hide are
 * the whole life of the window.
 */
#include "splashscreen/splashscreen.h"

#include <png.h>

#include <cstring>

#include "platform/splashwindow.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

// Far beyond any start-up picture; keeps a damaged header from asking for gigabytes.
constexpr uint32_t kMaxSide = 8192;

// A read position over bytes it does not own; `at` never exceeds `size`.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // Compared with what is left, as `at + count` could overflow.
  if (count > reader->size - reader->at) png_error(png, "truncated picture");
  std::memcpy(out, reader->data + reader->at, count);
  reader->at += count;
}

void Quiet(png_structp, png_const_charp) {}

// libpng's error handler must not return; the jump lands at the `setjmp` in `Decode`.
void FailDecode(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// In a frame of plain data only, so that libpng's error jump leaves nothing to unwind.
bool Decode(MemoryReader& reader, std::vector<uint8_t>& bgra, std::vector<uint8_t>& row, int& width,
            int& height) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailDecode, Quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Any later libpng error comes back here as a non-zero `setjmp`. `bgra` may then be partly
  // filled, while `width` and `height` are untouched.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return false;
  }
  // Set before the header is read, so an oversized picture fails there and `bgra` stays within
  // 8192 * 8192 * 4 bytes, 256 MiB.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
  const bool rgba = type == PNG_COLOR_TYPE_RGB_ALPHA;
  // No libpng conversions are set up, so the file's own layout must fit the loop below: one pass,
  // one byte per channel.
  if (depth != 8 || (type != PNG_COLOR_TYPE_RGB && !rgba) ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  const size_t channels = rgba ? 4 : 3;
  row.resize(size_t(w) * channels);
  bgra.resize(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    png_read_row(png, row.data(), nullptr);
    uint8_t* out = bgra.data() + size_t(y) * w * 4;
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = row.data() + x * channels;
      const unsigned a = rgba ? p[3] : 255u;
      // RGBA (200, 100, 50, 128) is stored as 25, 50, 100, 128: blue is 50 * 128 / 255, rounded
      // down.
      out[4 * x + 0] = uint8_t(p[2] * a / 255u);
      out[4 * x + 1] = uint8_t(p[1] * a / 255u);
      out[4 * x + 2] = uint8_t(p[0] * a / 255u);
      out[4 * x + 3] = uint8_t(a);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  width = int(w);
  height = int(h);
  return true;
}

}  // namespace

bool SplashScreen::DecodePicture(const std::vector<uint8_t>& file, std::vector<uint8_t>& bgra,
                                 int& width, int& height) {
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return false;
  // Starts at 0 because libpng reads the signature again itself.
  MemoryReader reader{file.data(), file.size(), 0};
  std::vector<uint8_t> row;
  return Decode(reader, bgra, row, width, height);
}

SplashScreen::SplashScreen() : SplashScreen("SplashScreen.png") {}

SplashScreen::SplashScreen(const std::string& pictureName) {
  // The DPI-awareness call of other platforms has no counterpart here.
  QF::FileHandle file =
      QF::FileSystem::OpenFile(pictureName, QF::IFile::FILE_READ, QF::Location::Resources);
  if (!file.Valid()) return;
  std::vector<uint8_t> bytes(size_t(file.GetSize()));
  uint64_t count = 0;
  if (!bytes.empty() && !file.Read(bytes.data(), bytes.size(), &count)) return;
  // Cut to what was really read; an empty file then fails the signature check.
  bytes.resize(size_t(count));
  std::vector<uint8_t> bgra;
  int width = 0, height = 0;
  if (!DecodePicture(bytes, bgra, width, height)) return;
  m_window = std::make_unique<Platform::SplashWindow>(bgra, width, height);
  m_valid = m_window->IsValid();
  if (!m_valid) m_window.reset();
}

SplashScreen::~SplashScreen() {
  // An exception leaving a destructor would end the process.
  try {
    Hide();
  } catch (...) {
  }
}

void SplashScreen::Show() {
  if (!m_valid || !m_hidden) return;
  PrintFunc(0, "Show SplashScreen");
  m_window->Show();
  m_hidden = false;
}

void SplashScreen::Hide() {
  if (!m_valid || m_hidden) return;
  PrintFunc(0, "Hide SplashScreen");
  m_window->Hide();
  m_hidden = true;
  m_valid = false;  // the window is gone
}
