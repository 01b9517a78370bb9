// The coordinate tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class CoordinateReaderScene : public ToolScene {
 public:
  explicit CoordinateReaderScene(Tool* tool) : ToolScene(tool) {}
};

class CoordinateToolMenuHandler : public ToolMenuHandler {
 public:
  explicit CoordinateToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "CoordinateToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("CoordinateToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
