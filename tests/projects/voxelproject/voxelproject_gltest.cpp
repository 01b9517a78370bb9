// Surface meshes of a project's painted masks, end to end on a real context: the block plan,
// the mask-cull pass, marching on the shared pool, welding and post-processing, handed over
// by name; the meshes written as OBJ and read by assimp and open3d.
#include "projects/voxelproject/voxelproject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "platform/gl/glloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "support/defaultsettings.h"
#include "support/glcontext.h"
#include "support/glhook.h"
#include "support/gridproject.h"
#include "support/logcapture.h"
#include "support/maskoctreefile.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

// Label 1: a ball inside one block; label 2: a box across three block borders.
uint16_t Label(const glm::ivec3& p) {
  const glm::vec3 d = glm::vec3(p) - glm::vec3(18.0f, 20.0f, 17.0f);
  if (glm::dot(d, d) < 81.0f) return 1;
  if (p.x >= 38 && p.x < 54 && p.y >= 26 && p.y < 44 && p.z >= 28 && p.z < 45) return 2;
  return 0;
}

class CreateMeshTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    ConfigManager::SetBoolVariable("positiveMask", true);
    ConfigManager::SetFloatVariable("mcDepth", 2.0f);  // the finest level
    OvTest::GridProjectSpec spec;
    spec.blockSize = glm::ivec3(32);
    spec.height = 1;
    spec.voxelSize = glm::vec3(0.5f, 0.5f, 2.0f);
    spec.value = [](const glm::ivec3&, int) { return 100u; };
    m_project = OvTest::WriteGridProject(m_dir.Path(), "sample", spec);
    OvTest::MaskOctreeFile file;
    file.blockSize = glm::ivec3(32);
    file.height = 1;
    file.SetLeaves(spec.blockSize, Label);
    ASSERT_TRUE(file.Write((m_dir.Path() / "sample" / "sample.ovk").string()));
    m_voxels.SetProjectFile(m_project);
    m_voxels.SetIsCurrent(true);
    m_voxels.GetMeshManager()->SetMeshSink(
        [this](std::string name, std::shared_ptr<MarchingCubesMesh> mesh) {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_meshes[name] = std::move(mesh);
        });
  }
  // Runs the frame thread's share until the build ends (at most a minute).
  bool RunBuild() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (m_voxels.GetMeshManager()->GetState()) {
      if (std::chrono::steady_clock::now() > end) return false;
      TaskManager::GetInstance()->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::Project m_project;
  VoxelProject m_voxels;
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<MarchingCubesMesh>> m_meshes;
};

TEST_F(CreateMeshTest, TwoLabelsGiveTwoWatertightMeshes) {
  EXPECT_EQ(m_voxels.GetMaskedTags(), (std::vector<uint16_t>{1, 2}));
  OvTest::LogCapture log;
  m_voxels.CreateMesh();
  ASSERT_TRUE(m_voxels.GetMeshManager()->GetState());
  m_voxels.CreateMesh();
  EXPECT_TRUE(log.Contains("I: [[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]"))
      << log.Text();
  ASSERT_TRUE(RunBuild());
  ASSERT_EQ(m_meshes.size(), 2u) << log.Text();
  const std::regex name("sample_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}_([12])\\.obj");
  std::string script = "import subprocess, sys, open3d as o3d\n";
  for (const auto& [meshName, mesh] : m_meshes) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(meshName, m, name)) << meshName;
    // Physical units: level-grid voxels times the voxel size; the box of label 2 spans
    // x 38..54 voxels, its vertices at the cell-edge midpoints.
    if (m[1] == "2") {
      EXPECT_FLOAT_EQ(mesh->bbMin.x, 38.0f * 0.5f);
      EXPECT_FLOAT_EQ(mesh->bbMax.x, 54.0f * 0.5f);
      EXPECT_FLOAT_EQ(mesh->bbMin.z, 28.0f * 2.0f);
    }
    const fs::path obj = m_dir.Path() / ("label" + std::string(m[1]) + ".obj");
    std::ofstream out(obj);
    for (const auto& v : mesh->vertices)
      out << "v " << v.position.x << " " << v.position.y << " " << v.position.z << "\n";
    for (uint64_t t = 0; t < mesh->triangleCount; ++t)
      out << "f " << mesh->indices[3 * t] + 1 << " " << mesh->indices[3 * t + 1] + 1 << " "
          << mesh->indices[3 * t + 2] + 1 << "\n";
    out.close();
    script +=
        "p = '" + obj.string() + "'\n" +
        "info = subprocess.run(['assimp', 'info', p], capture_output=True, text=True).stdout\n"
        "counts = {l.split(':')[0].strip(): l.split(':')[1].strip() for l in info.splitlines() if "
        "l.startswith(('Vertices:', 'Faces:'))}\n"
        "assert counts == {'Vertices': '" +
        std::to_string(mesh->vertexCount) + "', 'Faces': '" + std::to_string(mesh->triangleCount) +
        "'}, counts\n"
        "t = o3d.io.read_triangle_mesh(p)\n"
        "assert t.is_watertight() and t.is_edge_manifold(), p\n";
  }
  std::string out;
  EXPECT_EQ(OvTest::RunPython(script + "print('ok')\n", &out), 0) << out;
}

TEST_F(CreateMeshTest, ContextsWithoutComputeBuildNothing) {
  // A context that lacks the compute entry points (below 4.3).
  OvTest::ScopedGLHook<PFNGLDISPATCHCOMPUTEPROC> noCompute(glad_glDispatchCompute, nullptr);
  OvTest::LogCapture log;
  m_voxels.CreateMesh();
  m_voxels.CreateMesh();
  EXPECT_FALSE(m_voxels.GetMeshManager()->GetState());
  EXPECT_TRUE(m_meshes.empty());
  size_t lines = 0;
  for (const std::string& line : log.Lines())
    lines += line == "E: Mesh build needs OpenGL 4.3 compute shaders.";
  EXPECT_EQ(lines, 1u) << log.Text();
}

}  // namespace
