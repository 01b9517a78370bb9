// HelpMenuState: the help menu (type 6): a scrolling list of training topics, each of which
// plays its training presentation ("training/<topic>.ovp"), and a button that offers to open
// the online tutorials (the setting "onlineTutorialsUrl") in the system's browser.
//
// Its receiver hears the GUI actions of every group: "help_menu_action" (play the topic named
// by the argument), "help_exit" (pop), "close_menu" (hide the menu view) and
// "online_tutorials" (ask first); any other action is reported as an unknown event.
// Ownership: the machine owns the state; the state owns its tree and the topic template.
// Thread safety: the frame thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "menustates/menustate.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class HelpMenuState : public MenuState, public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  // The topics in list order: the button text and the file under "training/".
  static constexpr const char* kTopics[6][2] = {
      {"Introduction", "Introduction.ovp"},
      {"Basic Controls", "Basic Controls.ovp"},
      {"Menu Management", "Menu Management.ovp"},
      {"Visualization Menu", "Visualization Menu.ovp"},
      {"Tools and Tool Menus", "Tools and Tool Menus.ovp"},
      {"Delete Mode", "Delete Mode.ovp"}};
  // Points between two topics.
  static constexpr float kTopicPitch = 85.0f;

  // Loads the topic template "HelpMenuButtonTemplate.xml".
  explicit HelpMenuState(MenuStateMachine* machine);
  ~HelpMenuState() override;

  // Subscribes the receiver, loads "HelpMenu.xml" and fills the topic list.
  void Enter() override;
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 6; }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;

 private:
  void FillTopics();
  void PlayTopic(const std::string& path);
  void OfferOnlineTutorials();

  std::unique_ptr<GUIElement> m_template;
  std::map<std::string, std::function<void(const QF::BasicEvents::GUIAction&)>> m_actions;
};
