// ToolMenu: the menu part of a tool's menu handler: a receiver of the GUI actions and button
// presses of the tool's menu panel, and the root of its loaded menu.
// ToolMenuHandler: the base of every menu-handler component; all of them share a tool's one
// menu-handler slot. The menu manager mounts `LoadMenu`'s tree under the hand's panel mask
// (8 primary, 16 secondary) and subscribes the receivers with that mask, plus 32 for
// broadcast actions and 1 for main-menu actions when the handler asks for them.
// Ownership: `menu` belongs to the GUI it is mounted into, never to the handler.
// Thread safety: the frame thread.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/button.h"
#include "toolchain/tool.h"

class GUIElement;

class ToolMenu : public QF::EventReceiver<QF::BasicEvents::GUIAction>,
                 public QF::EventReceiver<GUIPressEvent> {
 public:
  // Loads the handler's menu layout, keeps its root in `menu` and returns it.
  virtual GUIElement* LoadMenu() = 0;
  // Presses are ignored by every handler but the label tool's.
  void EventReceiver_OnEvent(const GUIPressEvent&) override {}
  using QF::EventReceiver<QF::BasicEvents::GUIAction>::EventReceiver_OnEvent;

  GUIElement* menu = nullptr;
};

class ToolMenuHandler : public ToolComponent, public ToolMenu {
 public:
  using ComponentSlotGroup = ToolMenuHandler;

  explicit ToolMenuHandler(Tool* tool) : ToolComponent(tool) {}

  bool IsSceneless() override { return true; }
  // A new tree that the caller owns; `menu` keeps the tree it had.
  virtual GUIElement* LoadDetachedMenu();
  // Called after a project has been opened.
  virtual void Reset() {}
  // Also hear the programmatic actions of menu states and projects (mask 32).
  virtual bool AcceptsBroadcastActions() { return false; }
  // Also hear the main menu's actions (mask 1).
  virtual bool AcceptsMainMenuActions() { return false; }
  virtual std::vector<glm::vec4> GetColors();
  virtual std::vector<std::string> GetColorNames();

  bool IsPaused() const { return m_isPaused; }
  void SetPaused(bool paused) { m_isPaused = paused; }

 protected:
  // Loads `layout` from the GUI folder into `menu` and returns it (null when it cannot be
  // loaded); the tree is handed to whoever mounts it.
  GUIElement* LoadLayout(const char* layout);
};
