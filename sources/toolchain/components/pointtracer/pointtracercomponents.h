// The point tracer tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class PointTracerLogic : public ToolComponent {
 public:
  explicit PointTracerLogic(Tool* tool) : ToolComponent(tool) {}
};

class PointTracerToolScene : public ToolScene {
 public:
  explicit PointTracerToolScene(Tool* tool) : ToolScene(tool) {}
};

class PointTracerToolMenuHandler : public ToolMenuHandler {
 public:
  explicit PointTracerToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "PointTracerToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("PointTracerToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
