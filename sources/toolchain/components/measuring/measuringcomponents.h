// The measuring tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class MeasuringToolLogic : public ToolComponent {
 public:
  explicit MeasuringToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class MeasuringToolScene : public ToolScene {
 public:
  explicit MeasuringToolScene(Tool* tool) : ToolScene(tool) {}
};

class MeasuringToolMenuHandler : public ToolMenuHandler {
 public:
  explicit MeasuringToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "MeasuringToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("MeasuringToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
  bool AcceptsBroadcastActions() override { return true; }
};
