// Test helper of the tool tests: a Core (no window) with the shipped layouts and one tool on
// each hand (primary first), each with a fake controller, a radial menu, the tool's logic
// component and its menu handler.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "menustates/menutestcore.h"
#include "support/fakevr.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"

namespace OvToolTest {

template <typename Logic, typename Menu>
class TwoHandToolTest : public OvMenuTest::MenuCoreTest {
 protected:
  struct Hand {
    std::shared_ptr<Tool> tool;
    std::shared_ptr<OvTest::FakeController> controller;
    RadialMenuComponent* radial = nullptr;
    Logic* logic = nullptr;
    Menu* menu = nullptr;
  };

  explicit TwoHandToolTest(std::string toolName) : m_toolName(std::move(toolName)) {}

  void SetUp() override {
    m_guiFolder = GUILoader::GetInstance().GetGUIFolder();
    MenuCoreTest::SetUp();
    Menus().LoadToolLayouts(&Events());
    for (size_t i = 0; i < m_hands.size(); ++i) {
      Hand& hand = m_hands[i];
      hand.tool = std::make_shared<Tool>(m_core.get(), m_toolName);
      hand.tool->SetIsPrimary(i == 0);
      hand.controller = std::make_shared<OvTest::FakeController>();
      hand.tool->SetController(hand.controller);
      hand.radial = hand.tool->template AddComponent<RadialMenuComponent>();
      hand.logic = hand.tool->template AddComponent<Logic>();
      hand.menu = hand.tool->template AddComponent<Menu>();
    }
  }
  void TearDown() override {
    for (Hand& hand : m_hands) {
      Events().template Unsubscribe<QF::BasicEvents::GUIAction>(hand.menu);
      hand.tool.reset();
    }
    MenuCoreTest::TearDown();
    GUILoader::GetInstance().SetGUIFolder(m_guiFolder);
  }
  // Loads both menus and hands them their actions as the menu system does: the widgets and
  // the handler on the hand's mask (8 primary, 16 the other).
  void ShowMenus() {
    for (Hand& hand : m_hands) {
      ASSERT_NE(hand.menu->LoadMenu(), nullptr);
      const uint64_t mask = hand.tool->GetIsPrimary() ? 8 : 16;
      hand.menu->menu->RegisterEvents(&Events(), mask);
      Events().template Subscribe<QF::BasicEvents::GUIAction>(hand.menu, mask);
    }
  }
  // One frame of both hands: the logic, then the menu where one is loaded.
  void Frame(float seconds = 0.016f) {
    for (Hand& hand : m_hands) {
      hand.logic->Update(seconds);
      if (hand.menu->menu) hand.menu->Update(seconds);
    }
  }
  // A GUI action straight to one hand's handler.
  static void Act(Hand& hand, const std::string& action, const std::string& argument = "",
                  float value = 0.0f, bool inProgress = false) {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.value = value;
    event.inProgress = inProgress;
    hand.menu->EventReceiver_OnEvent(event);
  }
  // Answers the shown prompt with option `n` and runs the deferred answer.
  void Answer(int n) {
    QF::BasicEvents::GUIAction event;
    event.action = "promptOption" + std::to_string(n);
    Events().Emit(event, 0x80);
    TaskManager::GetInstance()->Update();
  }
  static float Top(const GUIElement* e) {
    for (const LayoutConstraint& c : e->GetLayoutConstraints())
      if (c.kind == LayoutConstraint::Top) return c.value;
    return -1.0f;
  }

  std::array<Hand, 2> m_hands;

 private:
  std::string m_toolName;
  std::string m_guiFolder;
};

}  // namespace OvToolTest
