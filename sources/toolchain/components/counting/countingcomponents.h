// The counting tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class CountingToolScene : public ToolScene {
 public:
  explicit CountingToolScene(Tool* tool) : ToolScene(tool) {}
};

class CountingToolLogic : public ToolComponent {
 public:
  explicit CountingToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class CountingToolMenuHandler : public ToolMenuHandler {
 public:
  explicit CountingToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "CountingToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("CountingToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
  bool AcceptsBroadcastActions() override { return true; }
};
