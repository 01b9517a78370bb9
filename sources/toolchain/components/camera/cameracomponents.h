// The camera tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class CameraToolLogic : public ToolComponent {
 public:
  explicit CameraToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class CameraToolMenuHandler : public ToolMenuHandler {
 public:
  explicit CameraToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "CameraToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("CameraToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
