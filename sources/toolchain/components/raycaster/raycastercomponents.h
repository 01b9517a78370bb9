// The ray caster tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class RayCasterToolLogic : public ToolComponent {
 public:
  explicit RayCasterToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class RayCasterToolMenuHandler : public ToolMenuHandler {
 public:
  explicit RayCasterToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "RayCasterToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("RayCasterToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
