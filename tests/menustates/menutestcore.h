// Test helpers of the menu tests: a Core (no window) with the shipped layouts, its menu
// manager, displays and event manager, and a GUI action sent on a group mask.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "support/tempdir.h"
#include "virtualdisplay/virtualdisplay.h"

namespace OvMenuTest {

// Core with a temporary HOME (settings written by the menus land there).
class MenuCoreTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
  }
  void TearDown() override { m_core.reset(); }

  Core& TheCore() { return *m_core; }
  MenuStateMachine& Menus() { return *m_core->GetMenuStateMachine(); }
  VirtualDisplay& Display() { return *m_core->GetVirtualDisplay(); }
  QF::EventManager& Events() { return *m_core->GetEventManager(); }
  // A GUI action as a widget of the group `mask` sends it.
  void Send(const std::string& action, uint64_t mask, const std::string& argument = "",
            float value = 0.0f, int32_t pointer = 0) {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.value = value;
    event.pointer = pointer;
    Events().Emit(event, mask);
  }

  std::unique_ptr<Core> m_core;
};

}  // namespace OvMenuTest
