// Fixtures of the render-scheme tests: a real GL context, a temporary HOME (the user colour
// maps live in its pictures folder), and the process-wide registries emptied or filled from
// the shipped scheme file. Loading the shipped file compiles every variant, so it is loaded
// once and kept for the tests that only read it; tests that load their own scheme files
// empty the registries first.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/glcontext.h"
#include "support/tempdir.h"

namespace OvTest {

class SchemeTest : public GLContextTest {
 protected:
  void SetUp() override {
    GLContextTest::SetUp();
    UseTemporaryHome(m_env, m_home.Path());
    AddShippedResources();
    QF::FileSystem::AddResourcesSearchPath(m_resources.Path().string());
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
  }

  // Empties the render array and the palette registries.
  static void ClearRegistries() {
    RenderSchemes::GetRenderArray().clear();
    RenderSchemes::Free();
    RenderSchemes::GetOldPalettes().clear();
    RenderSchemes::GetPaletteRaster().clear();
    s_shippedLoaded = false;
  }
  // The registries as the shipped scheme file fills them (loaded at most once per program,
  // unless a test emptied them since).
  static void UseShippedScheme() {
    if (s_shippedLoaded) return;
    ClearRegistries();
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    s_shippedLoaded = true;
  }

  // A folder of this test's own resources, searched after the shipped ones.
  const std::filesystem::path& Resources() const { return m_resources.Path(); }
  // Writes a file under this test's resources.
  void WriteResource(const std::string& name, const std::string& text) const {
    WriteFile(m_resources.Path() / name, text);
  }
  // The user colour-map folder under the temporary HOME.
  std::filesystem::path UserColorMaps() const {
    return QF::FileSystem::GetAbsolutePath("OrvantaColorMaps", QF::Location::UserPictures).string();
  }
  const std::filesystem::path& Home() const { return m_home.Path(); }

 private:
  TempDir m_home;
  TempDir m_resources;
  ScopedEnv m_env;
  inline static bool s_shippedLoaded = false;
};

}  // namespace OvTest
