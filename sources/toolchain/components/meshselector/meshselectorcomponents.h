// The mesh selector tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class MeshSelectorToolLogic : public ToolComponent {
 public:
  explicit MeshSelectorToolLogic(Tool* tool) : ToolComponent(tool) {}
  // Hover and selection of project `index` (0 current, 1 attached); nothing so far.
  void UpdateHover(int /*index*/, bool /*remote*/) {}
  void DrawSelection(int /*index*/) {}
};

class MeshSelectorToolMenuHandler : public ToolMenuHandler {
 public:
  explicit MeshSelectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "MeshSelectorToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("MeshSelectorToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
  bool AcceptsBroadcastActions() override { return true; }
};

class MeshMover : public ToolComponent {
 public:
  explicit MeshMover(Tool* tool) : ToolComponent(tool) {}
};
