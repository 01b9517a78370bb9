// QF::ScreenBufferSizes: the pixel sizes of one drawn target. The driver fills it each drawn
// frame; the application keeps one for the screen and one for the VR viewport. A plain value.
#pragma once

#include <cstdint>

namespace QF {

struct ScreenBufferSizes {
  int32_t m_framebufferWidth = 0;
  int32_t m_framebufferHeight = 0;
  int32_t m_windowWidth = 0;
  int32_t m_windowHeight = 0;
};

}  // namespace QF
