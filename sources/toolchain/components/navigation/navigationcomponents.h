// The navigation tool's components as the tool framework creates them by name.
//
// So far each is built over its tool with the base behaviour; the tool's own work comes
// with the tool.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>

#include "toolchain/tool.h"

class TeleportComponent : public ToolComponent {
 public:
  explicit TeleportComponent(Tool* tool) : ToolComponent(tool) {}
};

class SwipeControlComponent : public ToolComponent {
 public:
  // Derived swipe controls live in this slot too: a tool has one.
  using ComponentSlotGroup = SwipeControlComponent;
  explicit SwipeControlComponent(Tool* tool) : ToolComponent(tool) {}
  // True while the touchpad-position handler is active; false without a handler.
  virtual bool IsPositionMode() { return false; }
  // 0 none, 1 up, 2 down, 3 left, 4 right; 0 without a handler.
  int GetSwipeDirection() { return 0; }
  // Drops the touchpad gesture in progress; nothing without a handler.
  void NotifyHandler() {}
};
