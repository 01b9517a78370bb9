// The narrator tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class NarratorToolLogic : public ToolComponent {
 public:
  explicit NarratorToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class NarratorToolMenuHandler : public ToolMenuHandler {
 public:
  explicit NarratorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "NarratorToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("NarratorToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
