// The fixture of the configuration menu's tests: the menu over the empty base state on a Core
// with the shipped layouts and first-run settings, GUI actions of the menu view, frames, the
// shown tab's labels, boxes and sliders, prompt answers and a count of variable-changed
// callbacks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "configsettings/configmanager.h"
#include "menustates/configmenustate/configmenustate.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menutestcore.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "taskmanager/taskmanager.h"

namespace OvMenuTest {

class ConfigMenuTabTest : public MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    // The settings as on a first run: the shipped defaults, saved to the temporary home.
    ConfigManager::LoadConfig();
    // The prompt panel of the resets.
    Menus().LoadToolLayouts(&Events());
    Quiet([&] {
      Menus().PushState<EmptyMenuState>();
      m_menu = Menus().PushState<ConfigMenuState>();
    });
    ConfigManager::SetVariableChangedCallback([this] { ++m_announced; });
  }
  void TearDown() override {
    ConfigManager::SetVariableChangedCallback(nullptr);
    // Frame-thread work the display queued runs while the display still exists.
    TaskManager::GetInstance()->Update();
    MenuCoreTest::TearDown();
  }
  template <typename F>
  void Quiet(F&& f) {
    testing::internal::CaptureStdout();
    f();
    testing::internal::GetCapturedStdout();
  }
  // A GUI action of the menu view; `final` false marks a slider still being dragged.
  void Act(const std::string& action, int checked = 0, float value = 0.0f, bool final = true,
           const std::string& argument = "") {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.checked = checked;
    event.value = value;
    event.inProgress = !final;
    Events().Emit(event, 1);
  }
  // Frames of the menu machine (the top state's update).
  void Frames(int count, float seconds) {
    for (int i = 0; i < count; ++i) Menus().Update(seconds);
  }
  std::string Text(const char* name) {
    auto* label = m_menu->FindAs<Label>(name);
    EXPECT_NE(label, nullptr) << name;
    return label ? label->GetText() : "";
  }
  bool Checked(const char* name) {
    auto* box = m_menu->FindAs<CheckBox>(name);
    EXPECT_NE(box, nullptr) << name;
    return box && box->IsChecked();
  }
  float SliderValue(const char* name) {
    auto* slider = m_menu->FindAs<Slider>(name);
    EXPECT_NE(slider, nullptr) << name;
    return slider ? slider->GetValue() : -1.0f;
  }
  // Answers the shown prompt with option 1 or 2; the answer runs in the next task update.
  void Answer(int option) {
    QF::BasicEvents::GUIAction event;
    event.action = "promptOption" + std::to_string(option);
    Events().Emit(event, 0x80);
    TaskManager::GetInstance()->Update();
  }

  ConfigMenuState* m_menu = nullptr;
  int m_announced = 0;
};

}  // namespace OvMenuTest
