// SplashScreen: the picture "SplashScreen.png" shown centred in a borderless, per-pixel
// translucent window while the engine starts.
//
// The picture comes through the virtual file system (archives, then resource folders) and
// must be 8-bit RGB or RGBA; anything else, a missing picture or no display leaves the object
// not valid, silently: Show and Hide then do nothing. RGBA pixels are premultiplied by their
// alpha. The window itself is the platform's (platform/splashwindow.h). The driver shows it
// before the window system starts and deletes it, which hides it, at the first frame; hiding
// ends it for good.
// Thread safety: the driver's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {
class SplashWindow;
}

class SplashScreen {
 public:
  // Reads "SplashScreen.png" and creates the (unmapped) window.
  SplashScreen();
  // The same for a picture of another name (tests).
  explicit SplashScreen(const std::string& pictureName);
  ~SplashScreen();
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  void Show();
  void Hide();
  bool IsValid() const { return m_valid; }
  bool IsHidden() const { return m_hidden; }
  const Platform::SplashWindow* GetWindow() const { return m_window.get(); }

  // Decodes an 8-bit RGB or RGBA PNG into premultiplied BGRA rows (top first); false for any
  // other format or a damaged file.
  static bool DecodePicture(const std::vector<uint8_t>& file, std::vector<uint8_t>& bgra,
                            int& width, int& height);

 private:
  bool m_valid = false;
  bool m_hidden = true;
  std::unique_ptr<Platform::SplashWindow> m_window;
};
