/* `QF::ScreenBufferSizes`: the pixel sizes of one drawn target (frame buffer and window), a
 * plain record the host makes, fills and frees.
 */

%{
#include "qfframework/qfscreenbuffersizes.h"
%}

namespace QF {

struct ScreenBufferSizes {
  ScreenBufferSizes();
  int m_framebufferWidth;
  int m_framebufferHeight;
  int m_windowWidth;
  int m_windowHeight;
};

}  // namespace QF
