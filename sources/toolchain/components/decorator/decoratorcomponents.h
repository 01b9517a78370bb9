// The decorator tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class DecoratorToolScene : public ToolScene {
 public:
  explicit DecoratorToolScene(Tool* tool) : ToolScene(tool) {}
};

class DecoratorToolLogic : public ToolComponent {
 public:
  explicit DecoratorToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class DecoratorToolMenuHandler : public ToolMenuHandler {
 public:
  explicit DecoratorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "DecoratorToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("DecoratorToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
  bool AcceptsBroadcastActions() override { return true; }
};
