// SplashWindow: a borderless, per-pixel translucent picture centred on the screen, for the
// start-up picture.
//
// Linux form: its own X connection; an override-redirect window of class "SplashWindow" with
// a 32-bit ARGB visual when the server offers one (else the default visual, where the
// premultiplied picture shows over black). The picture is the window's background pixmap, so
// the server repaints it without an event loop. The window is centred in the work area
// (_NET_WORKAREA of the root window), else in the screen. X errors are logged, never fatal.
// Without a display the window is not valid.
// Thread safety: one thread (the driver's) creates, shows and hides it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Platform {

class SplashWindow {
 public:
  // `bgra`: width x height pixels, premultiplied blue, green, red, alpha, top row first.
  SplashWindow(const std::vector<uint8_t>& bgra, int width, int height);
  ~SplashWindow();
  SplashWindow(const SplashWindow&) = delete;
  SplashWindow& operator=(const SplashWindow&) = delete;

  bool IsValid() const { return m_window != 0; }
  void Show();
  // Destroys the window and closes the connection: the object is no longer valid.
  void Hide();
  // The X window id (0 when not valid) and its placement.
  unsigned long GetWindowId() const { return m_window; }
  int GetX() const { return m_x; }
  int GetY() const { return m_y; }

 private:
  struct Connection;
  std::unique_ptr<Connection> m_connection;
  unsigned long m_window = 0;
  int m_x = 0;
  int m_y = 0;
};

}  // namespace Platform
