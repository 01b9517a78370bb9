/*
 * Uploads a picture into a server-side pixmap and makes it the background of an unmanaged X
 * window. The constructor does all the preparation and leaves the window unmapped until `Show`.
 * `Hide` undoes everything, and the destructor relies on it too. Between the two, the process-wide
 * Xlib error handler is replaced by one that logs.
 */
#include "platform/splashwindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

#include "printfunc.h"

namespace Platform {

namespace {

// Xlib's default handler ends the process; returning from this one lets it go on. Xlib ignores the
// value returned.
int LogXError(Display* display, XErrorEvent* event) {
  char text[256] = {0};
  XGetErrorText(display, event->error_code, text, sizeof text);
  PrintFunc(1, "Splash screen X error: %s (request %d)", text, int(event->request_code));
  return 0;
}

// The first work area of the root window, when the window manager publishes one.
bool WorkArea(Display* display, Window root, long area[4]) {
  // True asks for an existing atom only: None means that no client has ever named this property.
  const Atom property = XInternAtom(display, "_NET_WORKAREA", True);
  if (property == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, property, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) != Success)
    return false;
  const bool ok = data && type == XA_CARDINAL && format == 32 && count >= 4;
  // Xlib hands over format 32 data as an array of long, even where long has 64 bits, so it must
  // not be read as 32-bit integers.
  if (ok)
    for (int k = 0; k < 4; ++k) area[k] = reinterpret_cast<long*>(data)[k];
  if (data) XFree(data);
  return ok && area[2] > 0 && area[3] > 0;
}

}  // namespace

// Zero marks a resource not created yet, which lets `Hide` release a half-built window.
struct SplashWindow::Connection {
  Display* display = nullptr;
  Colormap colormap = 0;
  Pixmap pixmap = 0;
  int (*previousHandler)(Display*, XErrorEvent*) = nullptr;
};

SplashWindow::SplashWindow(const std::vector<uint8_t>& bgra, int width, int height) {
  // A 400 x 300 picture needs at least 480000 bytes. Multiplying as size_t avoids int overflow.
  if (width <= 0 || height <= 0 || bgra.size() < size_t(width) * size_t(height) * 4) return;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return;
  Display* display = XOpenDisplay(name);
  if (!display) return;
  // Stored before anything else is created, so that after an early return the destructor still
  // frees the resources and closes the display.
  m_connection = std::make_unique<Connection>();
  m_connection->display = display;
  m_connection->previousHandler = XSetErrorHandler(LogXError);

  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  XVisualInfo info{};
  Visual* visual = DefaultVisual(display, screen);
  int depth = DefaultDepth(display, screen);
  if (XMatchVisualInfo(display, screen, 32, TrueColor, &info)) {
    visual = info.visual;
    depth = 32;
  }
  // A window whose visual differs from its parent's needs a colormap of that visual; the inherited
  // one would give BadMatch.
  m_connection->colormap = XCreateColormap(display, root, visual, AllocNone);

  long area[4] = {0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
  WorkArea(display, root, area);
  // A 600 x 300 picture in a 1920 x 1053 area starting at (0, 27) lands at x = 660, y = 376 + 27 =
  // 403.
  m_x = int((area[2] - width) / 2 + area[0]);
  m_y = int((area[3] - height) / 2 + area[1]);

  // The picture as the window's background pixmap.
  m_connection->pixmap =
      XCreatePixmap(display, root, unsigned(width), unsigned(height), unsigned(depth));
  // XDestroyImage releases the pixels with free, so they must be a malloc copy and not the
  // caller's vector.
  char* pixels = static_cast<char*>(std::malloc(bgra.size()));
  if (!pixels) return;
  std::memcpy(pixels, bgra.data(), bgra.size());
  XImage* image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, pixels,
                               unsigned(width), unsigned(height), 32, width * 4);
  if (!image) {
    std::free(pixels);
    return;
  }
  GC gc = XCreateGC(display, m_connection->pixmap, 0, nullptr);
  XPutImage(display, m_connection->pixmap, gc, image, 0, 0, 0, 0, unsigned(width),
            unsigned(height));
  XFreeGC(display, gc);
  XDestroyImage(image);  // frees the pixel copy

  XSetWindowAttributes attributes{};
  // Keeps the window manager from placing or decorating the window.
  attributes.override_redirect = True;
  attributes.background_pixmap = m_connection->pixmap;
  // Needed even without a border: the default copies the parent's border, which fails when the
  // depths differ.
  attributes.border_pixel = 0;
  attributes.colormap = m_connection->colormap;
  m_window = XCreateWindow(
      display, root, m_x, m_y, unsigned(width), unsigned(height), 0, depth, InputOutput, visual,
      CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWColormap, &attributes);
  if (m_window) {
    XClassHint hint{};
    hint.res_name = const_cast<char*>("SplashWindow");
    hint.res_class = const_cast<char*>("SplashWindow");
    XSetClassHint(display, m_window, &hint);
  }
  // Requests are buffered; waiting here brings their errors to `LogXError` now.
  XSync(display, False);
}

SplashWindow::~SplashWindow() {
  Hide();
}

void SplashWindow::Show() {
  if (!m_window) return;
  XMapRaised(m_connection->display, m_window);
  XSync(m_connection->display, False);
}

void SplashWindow::Hide() {
  // A second call, such as the destructor's after an explicit `Hide`, ends here.
  if (!m_connection) return;
  Display* display = m_connection->display;
  if (m_window) XDestroyWindow(display, m_window);
  if (m_connection->pixmap) XFreePixmap(display, m_connection->pixmap);
  if (m_connection->colormap) XFreeColormap(display, m_connection->colormap);
  // Errors from the requests above must arrive before the previous handler returns, as it may end
  // the process.
  XSync(display, False);
  XSetErrorHandler(m_connection->previousHandler);
  XCloseDisplay(display);
  m_connection.reset();
  m_window = 0;
}

}  // namespace Platform
