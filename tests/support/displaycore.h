// A GL test fixture for the in-world displays: a real context, the shipped resources (menus,
// shaders, textures) and a full Core over them, destroyed before the context goes.
#pragma once

#include <memory>

#include "core.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/glcontext.h"
#include "support/tempdir.h"

namespace OvTest {

class DisplayCoreGLTest : public GLContextTest {
 protected:
  void SetUp() override {
    GLContextTest::SetUp();
    AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
  }
  void TearDown() override {
    m_core.reset();
    GLContextTest::TearDown();
  }
  std::unique_ptr<Core> m_core;
};

}  // namespace OvTest
