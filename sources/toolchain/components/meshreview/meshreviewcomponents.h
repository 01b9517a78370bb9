// The mesh review tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class MeshReviewToolLogic : public ToolComponent {
 public:
  explicit MeshReviewToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class MeshReviewToolScene : public ToolScene {
 public:
  explicit MeshReviewToolScene(Tool* tool) : ToolScene(tool) {}
};

class MeshReviewToolMenuHandler : public ToolMenuHandler {
 public:
  explicit MeshReviewToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "MeshReviewToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("MeshReviewToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
