// Test and benchmark helpers: volume projects opened on files and placed in the world, and a
// core that hands out a current and an attached project, for the readers and the counter that
// read projects from the scene.
#pragma once

#include <memory>
#include <string>

#include "foundation/voxels/ioctreecore.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/defaultsettings.h"
#include "support/octreedriverpeer.h"
#include "support/tempdir.h"

namespace OvTest {

// A volume project on the file at `path`, placed by a fixed box and model matrix, with the
// octree driver's block access bound to the file (no renderer, no GL context needed). The
// default box is the project's own, centred: +-dimensions / 2.
class PlacedProject : public VoxelProject {
 public:
  explicit PlacedProject(const std::string& path, const glm::mat4& model = glm::mat4(1.0f)) {
    ProjectIO::Project file = ProjectIO::OpenProject(path);
    opened = file.GetStatus() == ProjectIO::PS_VALID;
    if (opened) SetProjectFile(file);
    const glm::vec3 half = GetProjectFile().GetProjectDimensions() * 0.5f;
    m_transformation = std::make_unique<FixedTransformation>(Box{-half, half}, model);
    if (opened)
      GetOctree()->Init(file, m_transformation.get(), GetRenderSchemes(), nullptr, nullptr, false);
  }
  FixedTransformation& Placement() { return static_cast<FixedTransformation&>(*m_transformation); }
  bool opened = false;
};

// The application core as the readers see it.
class SceneCore : public IOctreeCore {
 public:
  QF::VRWorldTransform* GetVRWorldTransform() override { return nullptr; }
  BaseProject* GetProject() override { return current; }
  VoxelProject* GetAttachedProject() override { return attached; }
  Tablet* GetTablet() override { return nullptr; }
  int GetVRamSizeGLint() override { return 0; }
  void SetVRamSizeGLint(int) override {}
  VoxelProject* GetCurrentProject() const override {
    return current ? current->ToVoxelProject() : nullptr;
  }
  NarrationPlayer* GetNarrationPlayer() const override { return nullptr; }
  MultiplayerClient* GetMultiplayerClient() const override { return nullptr; }

  BaseProject* current = nullptr;
  VoxelProject* attached = nullptr;
};

// A test with a temporary home and the shipped settings, for projects written and opened there.
class SceneProjectsTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    m_settings = std::make_unique<DefaultSettings>();
  }
  std::unique_ptr<DefaultSettings> m_settings;
};

}  // namespace OvTest
