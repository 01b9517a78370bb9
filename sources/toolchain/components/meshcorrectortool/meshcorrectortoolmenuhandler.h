// MeshCorrectorToolMenuHandler: the mesh corrector's menu ("MeshCorrectorToolMenu.xml"). It
// hands "mesh_bounded_slice" and the wrist menu's "wrist_selection_action" to the tool's logic
// and logs every other action it hears as unexpected (it hears the wrist menu's as well as its
// own); opening a project resets the logic.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/toolmenuhandler.h"

class MeshCorrectorToolLogic;

class MeshCorrectorToolMenuHandler : public ToolMenuHandler {
 public:
  explicit MeshCorrectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}

  // No element of the layout is looked up.
  GUIElement* LoadMenu() override { return LoadLayout("MeshCorrectorToolMenu.xml"); }
  // Actions without a logic on the tool do nothing.
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  void Reset() override;
  bool AcceptsBroadcastActions() override { return true; }

 private:
  MeshCorrectorToolLogic* Logic() const;
};
