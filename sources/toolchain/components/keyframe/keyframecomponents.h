// The key-frame tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class KeyFrameToolLogic : public ToolComponent {
 public:
  explicit KeyFrameToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class KeyFrameToolScene : public ToolScene {
 public:
  explicit KeyFrameToolScene(Tool* tool) : ToolScene(tool) {}
};

class KeyFrameToolMenuHandler : public ToolMenuHandler {
 public:
  explicit KeyFrameToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "KeyFrameToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("KeyFrameToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
