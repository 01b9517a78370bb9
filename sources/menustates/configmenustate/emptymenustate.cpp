/*
 * Answers a back request by resetting the virtual display's position; without a core or display
 * nothing happens.
 */
#include "menustates/configmenustate/emptymenustate.h"

#include "configsettings/configmanager.h"
#include "core.h"
#include "virtualdisplay/virtualdisplay.h"

void EmptyMenuState::Back() {
  if (ConfigManager::GetBoolVariable("demoMode")) return;
  if (Core* core = GetCore())
    if (VirtualDisplay* display = core->GetVirtualDisplay()) display->ResetPosition(false);
}
