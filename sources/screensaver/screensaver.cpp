/*
 * Switches exhibit mode on or off; turning it off only clears the flag, and the views and hand
 * tools stay as they are.
 */
#include "screensaver/screensaver.h"

#include "core.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

void ScreenSaver::SetIsExhibitMode(bool exhibit) {
  m_exhibitMode = exhibit;
  if (!exhibit) return;
  if (VirtualDisplay* display = m_core ? m_core->GetVirtualDisplay() : nullptr) {
    display->SetViewVisible(1, false);
    display->SetViewVisible(4, false);
  }
  if (m_toolchain) m_toolchain->ResetHandsToTransformTool();
}
