// The SWC tracing tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class SWCToolScene : public ToolScene {
 public:
  explicit SWCToolScene(Tool* tool) : ToolScene(tool) {}
};

class SWCToolLogic : public ToolComponent {
 public:
  explicit SWCToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class SWCToolMenuHandler : public ToolMenuHandler {
 public:
  explicit SWCToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "SWCToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("SWCToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
  bool AcceptsBroadcastActions() override { return true; }
};
