#include "screensaver/screensaver.h"

#include "toolchain/toolchain.h"

void ScreenSaver::SetIsExhibitMode(bool exhibit) {
  m_exhibitMode = exhibit;
  if (exhibit && m_toolchain) m_toolchain->ResetHandsToTransformTool();
}
