// The region-of-interest tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class RoiToolLogic : public ToolComponent {
 public:
  explicit RoiToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class RoiToolScene : public ToolScene {
 public:
  explicit RoiToolScene(Tool* tool) : ToolScene(tool) {}
};

class RoiToolMenuHandler : public ToolMenuHandler {
 public:
  explicit RoiToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "RoiToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("RoiToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
  bool AcceptsBroadcastActions() override { return true; }
  bool AcceptsMainMenuActions() override { return true; }
};
