// MeshSelectorToolMenuHandler: the mesh selector tool's menu ("MeshSelectorToolMenu.xml"):
// one opacity slider per mesh tag of the current project ("MeshSelectorItemTemplate.xml",
// 165 points apart), an "All Surfaces" entry for the opacity of every surface, and whether a
// mesh with several tags takes the lowest or the highest of their opacities.
//
// Opacities live in the project's `MeshManager`; a tag's value is stored only with the final
// (not dragging) event of its slider. The two hands' menus tell each other through the
// manager's refresh flags (low byte: the right hand's menu, high byte: the left hand's).
// While a slider is dragged everything but that slider fades away (the tool panel, the other
// items and the virtual display's other views) and comes back with the final event; when
// the menu is taken down during a drag (no final event comes), the views come back with the
// handler's next update or the next build of its menu.
// Thread safety: the frame thread.
#pragma once

#include <string>

#include "toolchain/toolmenuhandler.h"

class MeshSelectorToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr const char* kAllSurfaces = "<b>All Surfaces</b>";
  static constexpr float kItemStep = 165.0f;

  explicit MeshSelectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}

  // The layout with the precedence options and, with a project, the tag list.
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  // The other hand's refresh request, and emptying the list once after the project closed.
  void Update(float seconds) override;
  // Also the wrist menu's actions.
  bool AcceptsBroadcastActions() override { return true; }

  // Rebuilds the items from the manager's tag opacities (empties the list without a project).
  void BuildTagList();
  // Values only: every item's slider and percentage from the manager.
  void RefreshTagValues();
  // Fades everything but the item of `tag` while `dragging`; restores it otherwise.
  void SetDragFocus(const std::string& tag, bool dragging);
  // Asks the other hand's menu to refresh its values.
  void NotifyOtherHand();

  // Whether a drag has faded the virtual display's views (one flag for the process).
  static bool IsFaded();

 private:
  bool Right() const { return m_tool->GetIsPrimary(); }
  void FadeViews(bool dragging);

  bool m_builtWithoutProject = false;
};
