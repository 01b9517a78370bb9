// Fixtures of the render-scheme tests: a real GL context, a temporary HOME (the user colour
// maps live in its pictures folder), and the process-wide registries emptied or filled from
// the shipped scheme file. Loading the shipped file compiles every variant, so it is loaded
// once and kept for the tests that only read it; tests that load their own scheme files
// empty the registries first. The registries a test found (those of the program's started
// application, support/frameapp.h, when one runs) are put back when it ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/glcontext.h"
#include "support/tempdir.h"

namespace OvTest {

// What the render-scheme registries hold; renders and palette textures are shared by copies.
struct SchemeRegistries {
  std::vector<RenderSchemes::Render> renders;
  RenderSchemes::PaletteMap palettes;
  std::map<std::string, Raster> rasters;
  std::map<int, std::string> oldPalettes;
  static SchemeRegistries Now() {
    return {RenderSchemes::GetRenderArray(), RenderSchemes::GetPalettes(),
            RenderSchemes::GetPaletteRaster(), RenderSchemes::GetOldPalettes()};
  }
  void Put() const {
    RenderSchemes::GetRenderArray() = renders;
    RenderSchemes::GetPalettes() = palettes;
    RenderSchemes::GetPaletteRaster() = rasters;
    RenderSchemes::GetOldPalettes() = oldPalettes;
  }
};

class SchemeTest : public GLContextTest {
 protected:
  using Registries = SchemeRegistries;

  void SetUp() override {
    GLContextTest::SetUp();
    m_found = Registries::Now();
    UseTemporaryHome(m_env, m_home.Path());
    AddShippedResources();
    QF::FileSystem::AddResourcesSearchPath(m_resources.Path().string());
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
  }

  void TearDown() override {
    m_found.Put();
    GLContextTest::TearDown();
  }

  // Empties the render array and the palette registries.
  static void ClearRegistries() { Registries().Put(); }
  // The registries as the shipped scheme file fills them (read at most once per program and
  // kept to its end, as the registries themselves are).
  static void UseShippedScheme() {
    static const Registries* const shipped = [] {
      ClearRegistries();
      RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
      return new Registries(Registries::Now());
    }();
    shipped->Put();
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
  Registries m_found;
};

}  // namespace OvTest
