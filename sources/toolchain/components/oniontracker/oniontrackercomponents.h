// The onion tracker tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class OnionTrackerToolLogic : public ToolComponent {
 public:
  explicit OnionTrackerToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class OnionTrackerToolScene : public ToolScene {
 public:
  explicit OnionTrackerToolScene(Tool* tool) : ToolScene(tool) {}
};

class OnionTrackerToolMenuHandler : public ToolMenuHandler {
 public:
  explicit OnionTrackerToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "OnionTrackerToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("OnionTrackerToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
