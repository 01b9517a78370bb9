// The drawing tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class DrawingToolLogic : public ToolComponent {
 public:
  explicit DrawingToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class DrawingToolMenuHandler : public ToolMenuHandler {
 public:
  explicit DrawingToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "DrawingToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("DrawingToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
