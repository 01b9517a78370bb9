// The multivariate data tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class MultivariateDataToolLogic : public ToolComponent {
 public:
  explicit MultivariateDataToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class MultivariateDataToolMenuHandler : public ToolMenuHandler {
 public:
  explicit MultivariateDataToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "MultivariateDataToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("MultivariateDataToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
