// The mesh corrector tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class MeshCorrectorToolLogic : public ToolComponent {
 public:
  explicit MeshCorrectorToolLogic(Tool* tool) : ToolComponent(tool) {}
};

class MeshCorrectorToolScene : public ToolScene {
 public:
  explicit MeshCorrectorToolScene(Tool* tool) : ToolScene(tool) {}
};

class MeshCorrectorToolMenuHandler : public ToolMenuHandler {
 public:
  explicit MeshCorrectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "MeshCorrectorToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("MeshCorrectorToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
  bool AcceptsBroadcastActions() override { return true; }
};
