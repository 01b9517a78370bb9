// Test helpers of the mesh tool tests: a Core (no window) with the shipped layouts and a
// temporary HOME, volume projects whose mesh sets hold closed box meshes with tags, and a
// tool on a scripted right-hand controller that the virtual display knows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "support/boxmesh.h"
#include "support/fakevr.h"
#include "support/tempdir.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "virtualdisplay/virtualdisplay.h"

// What opening gives a project: the volume renderer and a mesh set that knows the core.
class VoxelProjectTestPeer {
 public:
  static void SetDVR(VoxelProject& project, std::shared_ptr<DenseVoxelRenderer> renderer) {
    project.m_dvr = std::move(renderer);
  }
  static void SetMeshSet(VoxelProject& project, std::shared_ptr<MeshSet> set) {
    project.m_meshSet = std::move(set);
  }
};

namespace MeshToolTest {

// A volume project without a file: its managers, a mesh set over the core, a placement and
// a volume renderer of no voxels.
class Project : public VoxelProject {
 public:
  Project(Core* core, bool attached) : VoxelProject(core, attached) {
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    VoxelProjectTestPeer::SetDVR(*this, std::make_shared<DenseVoxelRenderer>());
    VoxelProjectTestPeer::SetMeshSet(*this, std::make_shared<MeshSet>(core, attached));
  }
};

// A closed box mesh from `lo` to `hi` (mesh space) carrying `tags` of `manager`.
inline std::shared_ptr<SurfaceMesh> BoxMesh(MeshManager* manager, const std::string& name,
                                            const glm::vec3& lo, const glm::vec3& hi,
                                            const std::vector<std::string>& tags = {}) {
  std::shared_ptr<SurfaceMesh> mesh = OvTest::BoxMesh(name, lo, hi);
  std::vector<std::shared_ptr<MeshTag>> own;
  for (const std::string& tag : tags) own.push_back(manager->GetOrAddTag(tag));
  mesh->SetTags(own);
  mesh->SetTagNames(tags);
  return mesh;
}

class Fixture : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    m_guiFolder = GUILoader::GetInstance().GetGUIFolder();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_project = new Project(m_core.get(), false);
    m_core->SetProject(m_project);
    m_controller = std::make_shared<OvTest::FakeController>();
    m_controller->SetIsRightHand(true);
    m_other = std::make_shared<OvTest::FakeController>();
    m_core->GetVirtualDisplay()->SetControllers(m_controller, m_other);
    m_tool = std::make_shared<Tool>(m_core.get(), m_toolName);
    m_tool->SetIsPrimary(true);
    m_tool->AddComponent<RadialMenuComponent>();
    m_tool->AddComponent<LinePointerComponent>();
    m_tool->SetController(m_controller);
  }
  void TearDown() override {
    if (ToolMenuHandler* handler = m_tool ? m_tool->GetMenuHandler() : nullptr) {
      if (handler->menu) {
        handler->menu->UnregisterEvents();
        delete handler->menu;
        handler->menu = nullptr;
      }
    }
    m_tool.reset();
    m_core.reset();
    GUILoader::GetInstance().SetGUIFolder(m_guiFolder);
  }
  MeshSet& Set(VoxelProject* project = nullptr) {
    return *(project ? project : m_project)->GetMeshSetPtr();
  }
  std::shared_ptr<SurfaceMesh> AddBox(const std::string& name, const glm::vec3& lo,
                                      const glm::vec3& hi,
                                      const std::vector<std::string>& tags = {},
                                      VoxelProject* project = nullptr) {
    VoxelProject* p = project ? project : m_project;
    auto mesh = BoxMesh(p->GetMeshManager(), name, lo, hi, tags);
    p->GetMeshSetPtr()->AddMesh(mesh);
    mesh->SetOpacity(1.0f);
    return mesh;
  }
  // Puts the controller's tip (0.07 ahead along -z of an unrotated controller) at `world`.
  void TipAt(const glm::vec3& world) {
    m_controller->SetOrientation(glm::mat4(1.0f));
    m_controller->SetPosition(world + glm::vec3(0.0f, 0.0f, 0.07f));
  }
  void Trigger(int state) { m_controller->SetButton(QF::VR::IController::Trigger, state); }
  // Runs the callback of a radial section as choosing it does.
  void Choose(int section) {
    m_tool->GetRadialMenu()->RunButtonCallback(section, RadialButtonEvent::Activate);
  }

  std::string m_toolName = "MeshTool";
  std::string m_guiFolder;
  std::unique_ptr<Core> m_core;
  VoxelProject* m_project = nullptr;  // owned by the core
  std::shared_ptr<Tool> m_tool;
  std::shared_ptr<OvTest::FakeController> m_controller;
  std::shared_ptr<OvTest::FakeController> m_other;
};

}  // namespace MeshToolTest
