// The drone director tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class DroneDirectorToolLogic : public ToolComponent {
 public:
  explicit DroneDirectorToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class DroneDirectorToolScene : public ToolScene {
 public:
  explicit DroneDirectorToolScene(Tool* tool) : ToolScene(tool) {}
};

class DroneDirectorToolMenuHandler : public ToolMenuHandler {
 public:
  explicit DroneDirectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "DroneDirectorToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("DroneDirectorToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
