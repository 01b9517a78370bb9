// MeshReviewToolMenuHandler: the mesh review tool's menu ("MeshReviewToolMenu.xml"): starts
// the review of the current project's meshes, picks the marker colour (the seven colours and
// the eraser, index 7), switches laser placement and colouring meshes by label. Nothing
// happens without a current project.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/toolmenuhandler.h"

class MeshReviewToolMenuHandler : public ToolMenuHandler {
 public:
  explicit MeshReviewToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // The layout with the scene's colour selected and the label-colouring setting.
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;

 private:
  // Pops the menus down to the volume menu (or an empty stack) and, when no mesh is still
  // loading, loads the review and shows the review menu.
  void BeginReview();
};
