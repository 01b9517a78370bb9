#include "support/windowshot.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "capture/saveimage.h"
#include "foundation/voxels/raster.h"
#include "support/wait.h"

// Last: its macros (None, Status, Bool) would rename the engine's own names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace OvTest {

namespace {

// Xlib reports a failed request to a process-wide handler whose default ends the process;
// the shot installs its own while it runs, one shot at a time.
std::mutex g_handlerLock;
int g_lastError = 0;

int RecordError(Display*, XErrorEvent* event) {
  g_lastError = event->error_code;
  return 0;
}

// The shift that brings the lowest set bit of `mask` to bit 0, and the mask's width.
void MaskShape(unsigned long mask, int& shift, int& bits) {
  shift = 0;
  bits = 0;
  if (mask == 0) return;
  while (!(mask & 1ul)) {
    mask >>= 1;
    ++shift;
  }
  while (mask & 1ul) {
    mask >>= 1;
    ++bits;
  }
}

uint8_t Channel(unsigned long pixel, int shift, int bits) {
  if (bits == 0) return 0;
  const unsigned long value = (pixel >> shift) & ((1ul << bits) - 1);
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  return static_cast<uint8_t>(value * 255 / ((1ul << bits) - 1));
}

}  // namespace

Display* OpenXDisplay() {
  Display* display = nullptr;
  WaitUntil([&] { return (display = XOpenDisplay(nullptr)) != nullptr; },
            std::chrono::seconds(10), {}, std::chrono::milliseconds(100));
  return display;
}

bool WindowShot(const std::string& window, const std::filesystem::path& png) {
  char* end = nullptr;
  const unsigned long id = std::strtoul(window.c_str(), &end, 0);
  if (window.empty() || *end != '\0' || id == 0) {
    std::fprintf(stderr, "WindowShot: \"%s\" is not a window id\n", window.c_str());
    return false;
  }
  Display* display = OpenXDisplay();
  if (!display) {
    std::fprintf(stderr, "WindowShot: cannot open the X display\n");
    return false;
  }
  Raster picture;
  {
    std::lock_guard<std::mutex> lock(g_handlerLock);
    g_lastError = 0;
    XErrorHandler previous = XSetErrorHandler(RecordError);
    XWindowAttributes attributes{};
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, id, &attributes) && attributes.map_state == IsViewable)
      image = XGetImage(display, id, 0, 0, static_cast<unsigned>(attributes.width),
                        static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!image) {
      std::fprintf(stderr, "WindowShot: window %s could not be read (X error %d)\n", window.c_str(),
                   g_lastError);
      XCloseDisplay(display);
      return false;
    }
    int rs, rb, gs, gb, bs, bb;
    MaskShape(image->red_mask, rs, rb);
    MaskShape(image->green_mask, gs, gb);
    MaskShape(image->blue_mask, bs, bb);
    picture =
        Raster::ConstructForOverwrite(Raster::RGB8, glm::ivec3(image->width, image->height, 1));
    for (int y = 0; y < image->height; ++y) {
      // The raster's first row is the picture's bottom.
      uint8_t* row = picture.GetScanLinePtr(image->height - 1 - y, 0);
      for (int x = 0; x < image->width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        row[3 * x] = Channel(pixel, rs, rb);
        row[3 * x + 1] = Channel(pixel, gs, gb);
        row[3 * x + 2] = Channel(pixel, bs, bb);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  if (!WritePngFileNow(picture, png.string())) {
    std::fprintf(stderr, "WindowShot: cannot write %s\n", png.string().c_str());
    return false;
  }
  return true;
}

}  // namespace OvTest
