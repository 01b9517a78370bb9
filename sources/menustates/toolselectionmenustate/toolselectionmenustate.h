// ToolSelectionMenuState: the tool-selection menu (type 8): every tool of the tool manager in
// a grid of eight columns on the menu panel. Choosing a tool ("toolbuttom_action" with the
// tool's name) puts it into the active slot of the hand whose controller chose it (pointer 0,
// the primary controller, is the right hand). Each button shows which hand holds its tool;
// unavailable tools are greyed but stay selectable.
//
// The grid's step is the sum of the button template's first and last layout constraints; tool
// i sits at column i mod 8 (its fourth constraint) and row i div 8, 1.2 steps a row (its
// third constraint). "close_menu" hides the menu view; other actions are reported as unknown.
// Ownership: the machine owns the state; the state owns its tree.
// Thread safety: the frame thread.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "menustates/menustate.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class ToolSelectionMenuState : public MenuState,
                               public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  explicit ToolSelectionMenuState(MenuStateMachine* machine) : MenuState(machine) {}

  // Subscribes the receiver, loads "Toolbar.xml" and builds the grid.
  void Enter() override;
  // The per-button look, every frame.
  void Update(float seconds) override;
  // Asks the tool manager again which tools are unavailable and recolours the buttons.
  void Refresh() override;
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 8; }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;

 private:
  void BuildGrid();
  void StyleButton(GUIElement* button);

  std::map<std::string, std::function<void(const QF::BasicEvents::GUIAction&)>> m_actions;
  GUIElement* m_list = nullptr;
  std::function<void(GUIElement*)> m_style;
};
