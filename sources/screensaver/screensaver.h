// ScreenSaver: the screen saver and exhibit mode.
//
// So far it keeps the toolchain it is given and reports exhibit mode off; the slide show of
// projects comes with the rendering framework.
// Thread safety: the frame thread.
#pragma once

#include <memory>

class Core;
class Toolchain;

class ScreenSaver {
 public:
  explicit ScreenSaver(Core* core) : m_core(core) {}
  ScreenSaver(const ScreenSaver&) = delete;
  ScreenSaver& operator=(const ScreenSaver&) = delete;
  void SetToolchain(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }
  bool GetIsExhibitMode() const { return m_exhibitMode; }
  // Turning exhibit mode on hides views 1 and 4 of the virtual display and puts both hands
  // back to the transform tool.
  void SetIsExhibitMode(bool exhibit);
  // Whether the screen saver shows (so far only set by whoever turns it on).
  bool GetIsScreenSaverOn() const { return m_screenSaverOn; }
  void SetIsScreenSaverOn(bool on) { m_screenSaverOn = on; }
  void Update(float) {}

 private:
  Core* m_core = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  bool m_exhibitMode = false;
  bool m_screenSaverOn = false;
};
