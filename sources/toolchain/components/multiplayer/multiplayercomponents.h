// The multi-user tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class MultiplayerToolLogic : public ToolComponent {
 public:
  explicit MultiplayerToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class MultiplayerToolMenuHandler : public ToolMenuHandler {
 public:
  explicit MultiplayerToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "MultiplayerToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("MultiplayerToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
  bool AcceptsBroadcastActions() override { return true; }
};
