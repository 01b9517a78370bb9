// The DVID slice tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class DVIDSliceToolLogic : public ToolComponent {
 public:
  explicit DVIDSliceToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class DVIDSliceToolScene : public ToolScene {
 public:
  explicit DVIDSliceToolScene(Tool* tool) : ToolScene(tool) {}
};

class DVIDSliceToolMenuHandler : public ToolMenuHandler {
 public:
  explicit DVIDSliceToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "DvidSliceToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("DvidSliceToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
