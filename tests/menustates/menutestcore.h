// Test helpers of the menu tests: a Core (no window) with the shipped layouts, its menu
// manager, displays and event manager, and a GUI action sent on a group mask; and a Core over
// a real OpenGL context with the shipped layouts, shaders and textures.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/glcontext.h"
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

// Core over the test's OpenGL context (Xvfb), with a temporary HOME.
class MenuGLCoreTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::UseTemporaryHome(m_env, m_home.Path());
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
  }
  void TearDown() override {
    m_core.reset();
    OvTest::GLContextTest::TearDown();
  }

  OvTest::TempDir m_home;
  OvTest::ScopedEnv m_env;
  std::unique_ptr<Core> m_core;
};

}  // namespace OvMenuTest
