// The transformation tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class TransformationTool : public ToolComponent {
 public:
  explicit TransformationTool(Tool* tool) : ToolComponent(tool) {}
  // Draws the tool's pointer from its controller in the colour of the participant in user
  // slot `user` (-1 the local user); nothing so far.
  void DrawPointer(int /*user*/) {}
};

class TransformationToolScene : public ToolScene {
 public:
  explicit TransformationToolScene(Tool* tool) : ToolScene(tool) {}
};

class TransformationToolMenuHandler : public ToolMenuHandler {
 public:
  explicit TransformationToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "TransformationToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("TransformationToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
  bool AcceptsBroadcastActions() override { return true; }
};
