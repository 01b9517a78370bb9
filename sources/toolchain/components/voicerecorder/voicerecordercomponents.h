// The voice recorder tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class VoiceRecorderToolLogic : public ToolComponent {
 public:
  explicit VoiceRecorderToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class VoiceRecorderToolMenuHandler : public ToolMenuHandler {
 public:
  explicit VoiceRecorderToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "VoiceRecorderToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("VoiceRecorderToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
