// The label tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class LabelToolLogic : public ToolComponent {
 public:
  explicit LabelToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class LabelToolMenuHandler : public ToolMenuHandler {
 public:
  explicit LabelToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "LabelToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("LabelToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
