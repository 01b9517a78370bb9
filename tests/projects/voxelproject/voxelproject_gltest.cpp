// Surface meshes of a project's painted masks, end to end on a real context: the block plan,
// the mask-cull pass, marching on the shared pool, welding and post-processing, handed over
// by name; the meshes written as OBJ and read by assimp and open3d. The project's life in the
// application: its keys, the switch between main and attached project, the scale bar, and
// what its destruction tells the others.
#include "projects/voxelproject/voxelproject.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "crosshair.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/liveprojectbuilder.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "inputmanager/inputmanager.h"
#include "interactiveobject/objectscene.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "platform/gl/glloader.h"
#include "projects/itransformation.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/histogram.h"
#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "roommanager/roommanager.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "statesync/worldstate.h"
#include "support/blockproject.h"
#include "support/defaultsettings.h"
#include "support/frameapp.h"
#include "support/glcontext.h"
#include "support/glhook.h"
#include "support/gridproject.h"
#include "support/logcapture.h"
#include "support/maskoctreefile.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/progressrecorder.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/tablet.h"

// Reaches the masks whose statistics are still to be taken.
class VoxelProjectTestPeer {
 public:
  static std::vector<uint16_t>& PendingMasks(VoxelProject& project) {
    return project.m_pendingMaskIds;
  }
  static void SetAutoCounter(VoxelProject& project, std::shared_ptr<AutoCounterDisField> counter) {
    project.m_autoCounter = std::move(counter);
  }
  static void SetLiveProjectBuilder(VoxelProject& project,
                                    std::shared_ptr<LiveProjectBuilder> builder) {
    project.m_liveProjectBuilder = std::move(builder);
  }
};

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
    spec.voxelSize = m_voxelSize;
    spec.value = [](const glm::ivec3&, int) { return 100u; };
    m_project = OvTest::WriteGridProject(m_dir.Path(), "sample", spec);
    OvTest::MaskOctreeFile file;
    file.blockSize = glm::ivec3(32);
    file.height = 1;
    file.SetLeaves(spec.blockSize, Label);
    ASSERT_TRUE(file.Write((m_dir.Path() / "sample" / "sample.ovk").string()));
    m_voxels.SetProjectFile(m_project);
    m_voxels.SetIsCurrent(true);
  }
  // The new meshes of the project's set by name.
  std::map<std::string, std::shared_ptr<SurfaceMesh>> Meshes() {
    std::map<std::string, std::shared_ptr<SurfaceMesh>> meshes;
    for (const auto& mesh : m_voxels.GetMeshSetPtr()->GetMeshes()) meshes[mesh->GetName()] = mesh;
    return meshes;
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

  glm::vec3 m_voxelSize{0.5f, 0.5f, 2.0f};
  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::Project m_project;
  VoxelProject m_voxels;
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
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 2u) << log.Text();
  EXPECT_TRUE(log.Contains("I: All new meshes loaded.")) << log.Text();
  EXPECT_EQ(m_voxels.GetMeshSetPtr()->GetUnsavedMeshCount(), 2u);
  const std::regex name("sample_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}_([12])\\.obj");
  std::string script = "import subprocess, sys, numpy as np, open3d as o3d\n";
  for (const auto& [meshName, mesh] : meshes) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(meshName, m, name)) << meshName;
    EXPECT_TRUE(mesh->IsUnsaved());
    // New meshes take the palette colour of their label.
    EXPECT_EQ(m_voxels.GetMeshManager()->GetMeshColor(*mesh) * 255.0f,
              GetPaletteColor(std::stoi(m[1].str())));
    glm::vec3 lo, hi;
    mesh->GetLocalBounds(lo, hi);
    // The volume's voxels from its corner, whatever their size (0.5, 0.5, 2 here): the box
    // of label 2 spans x 38..54 and z 28..45 voxels, its vertices at the cell-edge midpoints.
    if (m[1] == "2") {
      EXPECT_FLOAT_EQ(lo.x, 38.0f);
      EXPECT_FLOAT_EQ(hi.x, 54.0f);
      EXPECT_FLOAT_EQ(lo.z, 28.0f);
      EXPECT_FLOAT_EQ(hi.z, 45.0f);
    }
    const fs::path obj = m_dir.Path() / ("label" + std::string(m[1]) + ".obj");
    std::ofstream out(obj);
    const std::vector<float>& words = mesh->GetVertices();
    const int stride = mesh->GetCpuFloatsPerVertex();
    for (int v = 0; v < mesh->GetVertexCount(); ++v)
      out << "v " << words[size_t(v * stride)] << " " << words[size_t(v * stride + 1)] << " "
          << words[size_t(v * stride + 2)] << "\n";
    auto index = [&](size_t i) -> uint64_t {
      return mesh->GetIndices16().empty() ? mesh->GetIndices32()[i] : mesh->GetIndices16()[i];
    };
    const uint64_t triangles = uint64_t(mesh->GetIndexCount()) / 3;
    for (uint64_t t = 0; t < triangles; ++t)
      out << "f " << index(3 * t) + 1 << " " << index(3 * t + 1) + 1 << " " << index(3 * t + 2) + 1
          << "\n";
    out.close();
    // The stored normals, unpacked, one line per vertex.
    const fs::path normals = m_dir.Path() / ("label" + std::string(m[1]) + ".normals");
    std::ofstream packed(normals);
    for (int v = 0; v < mesh->GetVertexCount(); ++v) {
      int8_t n[4];
      std::memcpy(n, &words[size_t(v * stride + 3)], 4);
      packed << int(n[0]) << " " << int(n[1]) << " " << int(n[2]) << "\n";
    }
    packed.close();
    script +=
        "p = '" + obj.string() + "'\n" +
        "info = subprocess.run(['assimp', 'info', p], capture_output=True, text=True).stdout\n"
        "counts = {l.split(':')[0].strip(): l.split(':')[1].strip() for l in info.splitlines() if "
        "l.startswith(('Vertices:', 'Faces:'))}\n"
        "assert counts == {'Vertices': '" +
        std::to_string(mesh->GetVertexCount()) + "', 'Faces': '" + std::to_string(triangles) +
        "'}, counts\n"
        "t = o3d.io.read_triangle_mesh(p)\n"
        "assert t.is_watertight() and t.is_edge_manifold(), p\n"
        // The normals are those of the surface as it stands in the voxels.
        "rows = [l.split() for l in open(p)]\n"
        "t = o3d.geometry.TriangleMesh(o3d.utility.Vector3dVector([[float(x) for x in r[1:]] "
        "for r in rows if r[0] == 'v']), o3d.utility.Vector3iVector([[int(i) - 1 for i in "
        "r[1:]] for r in rows if r[0] == 'f']))\n"
        "t.compute_vertex_normals()\n"
        "ours = np.loadtxt('" +
        normals.string() +
        "')\n"
        "ours /= np.linalg.norm(ours, axis=1, keepdims=True)\n"
        "cos = np.sum(ours * np.asarray(t.vertex_normals), axis=1)\n"
        "assert np.median(cos) >= 0.99 and cos.min() > 0.5, (p, np.median(cos), cos.min())\n"
        "print(p, 'median cosine %.4f worst %.4f' % (np.median(cos), cos.min()))\n";
  }
  std::string out;
  EXPECT_EQ(OvTest::RunPython(script + "print('ok')\n", &out), 0) << out;
  std::printf("%s", out.c_str());
}

std::string VoxelSizeName(const ::testing::TestParamInfo<glm::vec3>& info) {
  const char* names[] = {"Cubic", "HalfByTwo", "Mixed"};
  return info.index < 3 ? names[info.index] : "Other" + std::to_string(info.index);
}

// The same masks on cubic and anisotropic voxels: the meshes stand on their voxels counted
// from the volume's corner, the unit the mesh set draws in; exported they are in the
// project's unit from the first voxel's centre, where numpy and skimage put the same voxels,
// and imported again they stand on their voxels still.
class MaskMeshOnVoxelsTest : public CreateMeshTest,
                             public ::testing::WithParamInterface<glm::vec3> {
 protected:
  void SetUp() override {
    m_voxelSize = GetParam();
    CreateMeshTest::SetUp();
  }
};

TEST_P(MaskMeshOnVoxelsTest, MeshesStandOnTheirVoxelsAndComeBackThereFromTheirFile) {
  m_voxels.CreateMesh();
  ASSERT_TRUE(RunBuild());
  std::vector<std::string> names;
  for (const auto& [name, mesh] : Meshes()) names.push_back(name);
  ASSERT_EQ(names.size(), 2u);
  std::sort(names.begin(), names.end());  // label 1, then label 2
  const std::shared_ptr<SurfaceMesh> box = Meshes()[names[1]];
  glm::vec3 lo, hi;
  box->GetLocalBounds(lo, hi);
  EXPECT_EQ(lo, glm::vec3(38.0f, 26.0f, 28.0f));
  EXPECT_EQ(hi, glm::vec3(54.0f, 44.0f, 45.0f));

  // Saved, exported, imported from the file and exported again, as `orvanta meshes` does.
  OvTest::LogCapture log;
  m_voxels.GetMeshManager()->InjectDB(m_project.GetDBAccessor());
  m_voxels.GetMeshManager()->SaveMeshSet(m_voxels.GetMeshSetPtr());
  ASSERT_TRUE(RunBuild());
  MeshManager* meshes = m_voxels.GetMeshManager();
  std::vector<std::string> exported, again;
  for (int label = 1; label <= 2; ++label) {
    exported.push_back((m_dir.Path() / ("label" + std::to_string(label) + ".obj")).string());
    again.push_back((m_dir.Path() / ("again" + std::to_string(label) + ".obj")).string());
  }
  ASSERT_TRUE(meshes->WriteMeshOBJs(names, exported)) << log.Text();
  ASSERT_TRUE(meshes->ImportMeshFiles(exported)) << log.Text();
  ASSERT_TRUE(meshes->WriteMeshOBJs({"label1.obj", "label2.obj"}, again)) << log.Text();

  // numpy over the same voxels: each label's voxels in micrometres (voxel i's centre at i
  // times the voxel size) against the file's vertices as they stand, scaled by nothing. The
  // box's surface spans its voxels' outer faces; the ball's centre is its voxels' centroid,
  // and every vertex lies within half a voxel of skimage's surface of the same voxels.
  const glm::vec3 v = GetParam();
  char size[96];
  std::snprintf(size, sizeof size, "np.array([%.9g, %.9g, %.9g])", double(v.x), double(v.y),
                double(v.z));
  std::string script =
      "import numpy as np, open3d as o3d\n"
      "from scipy.spatial import cKDTree\n"
      "from skimage import measure\n"
      "size = " +
      std::string(size) +
      "\n"
      "x, y, z = np.meshgrid(np.arange(64), np.arange(64), np.arange(64), indexing='ij')\n"
      "ball = (x - 18.0) ** 2 + (y - 20.0) ** 2 + (z - 17.0) ** 2 < 81\n"
      "box = (x >= 38) & (x < 54) & (y >= 26) & (y < 44) & (z >= 28) & (z < 45) & ~ball\n"
      "def verts(p):\n"
      "    m = o3d.io.read_triangle_mesh(p)\n"
      // Closed and manifold: open3d's self-intersection test flags the same surface scaled by
      // the mixed voxels (0.3 x 0.7 x 1.9) though it is free of crossings in voxel units.
      "    assert m.is_edge_manifold(False) and m.is_vertex_manifold(), p\n"
      "    return np.asarray(m.vertices)\n"
      "for p in ('" +
      exported[0] + "', '" + exported[1] +
      "'):\n"
      "    assert open(p).readline().startswith('# frame: physical'), p\n"
      "ballv, boxv = verts('" +
      exported[0] + "'), verts('" + exported[1] +
      "')\n"
      "cells = np.argwhere(box)\n"
      "lo, hi = (cells.min(0) - 0.5) * size, (cells.max(0) + 0.5) * size\n"
      "boxDev = max(np.abs(boxv.min(0) - lo).max(), np.abs(boxv.max(0) - hi).max())\n"
      "centre = np.argwhere(ball).mean(0) * size\n"
      "ballDev = np.linalg.norm(ballv.mean(0) - centre)\n"
      "assert boxDev < 1e-4, (boxDev, boxv.min(0), lo, boxv.max(0), hi)\n"
      "assert ballDev < 0.5 * size.min(), (ballDev, ballv.mean(0), centre)\n"
      "far = 0.0\n"
      "for mask, v in ((ball, ballv), (box, boxv)):\n"
      "    sk, _, _, _ = measure.marching_cubes(np.pad(mask.astype(np.float32), 1), 0.5,\n"
      "                                         spacing=tuple(size))\n"
      "    sk -= size\n"
      "    far = max(far, cKDTree(sk / size).query(v / size)[0].max())\n"
      "assert far <= 0.5 + 1e-4, far\n"
      "back = max(np.abs(np.sort(verts('" +
      again[0] + "'), 0) - np.sort(verts('" + exported[0] +
      "'), 0)).max(), np.abs(np.sort(verts('" + again[1] + "'), 0) - np.sort(verts('" +
      exported[1] +
      "'), 0)).max())\n"
      "assert back < 1e-4, back\n"
      "print('voxel %s: box extent %.2g um, ball centre %.2g um, farthest from skimage %.3g "
      "voxels, re-imported %.2g um' % (size, boxDev, ballDev, far, back))\n";
  std::string out;
  EXPECT_EQ(OvTest::RunPython(script, &out), 0) << out;
  std::printf("%s", out.c_str());
}

INSTANTIATE_TEST_SUITE_P(VoxelSizes, MaskMeshOnVoxelsTest,
                         ::testing::Values(glm::vec3(1.0f), glm::vec3(0.5f, 0.5f, 2.0f),
                                           glm::vec3(0.3f, 0.7f, 1.9f)),
                         VoxelSizeName);

TEST_F(CreateMeshTest, ContextsWithoutComputeBuildNothing) {
  // A context that lacks the compute entry points (below 4.3).
  OvTest::ScopedGLHook<PFNGLDISPATCHCOMPUTEPROC> noCompute(glad_glDispatchCompute, nullptr);
  OvTest::LogCapture log;
  m_voxels.CreateMesh();
  m_voxels.CreateMesh();
  EXPECT_FALSE(m_voxels.GetMeshManager()->GetState());
  EXPECT_TRUE(Meshes().empty());
  size_t lines = 0;
  for (const std::string& line : log.Lines())
    lines += line == "E: Mesh build needs OpenGL 4.3 compute shaders.";
  EXPECT_EQ(lines, 1u) << log.Text();
}

// Meshes by intensity: one per level present, each around the voxels of exactly that value,
// in those voxels whatever their size; the project has no masks at all.
class IntensityMeshTest : public CreateMeshTest, public ::testing::WithParamInterface<glm::vec3> {
 protected:
  void SetUp() override {
    m_voxelSize = GetParam();
    OvTest::GLContextTest::SetUp();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    ConfigManager::SetFloatVariable("mcDepth", 2.0f);
    // Components on: levels are meshed one by one all the same.
    ConfigManager::SetBoolVariable("mcConnectedComponents", true);
    OvTest::GridProjectSpec spec;
    spec.blockSize = glm::ivec3(32);
    spec.height = 1;
    spec.voxelSize = m_voxelSize;
    spec.value = [](const glm::ivec3& p, int) -> uint32_t {
      if (p.x >= 4 && p.x < 20 && p.y >= 6 && p.y < 22 && p.z >= 8 && p.z < 24) return 60;
      if (p.x >= 36 && p.x < 60 && p.y >= 30 && p.y < 50 && p.z >= 10 && p.z < 40) return 200;
      return 0;
    };
    m_project = OvTest::WriteGridProject(m_dir.Path(), "levels", spec);
    m_voxels.SetProjectFile(m_project);
    m_voxels.SetIsCurrent(true);
  }
};

TEST_P(IntensityMeshTest, EachLevelGivesItsOwnMesh) {
  m_voxels.CreateMeshByIntensity();
  ASSERT_FALSE(m_voxels.GetMeshManager()->GetState()) << "the first call only asks";
  OctreeDriverTestPeer driver(*m_voxels.GetOctree());
  EXPECT_EQ(driver.HistogramMode(), 3);
  // What the intensity-list pass finds in an 8-bit volume; the driver calls back.
  driver.SetIntensityList({60, 200});
  m_voxels.GetOctree()->SetIsIntensityListReady(true);
  OvTest::LogCapture log;
  m_voxels.CreateMeshByIntensity();
  EXPECT_FALSE(m_voxels.GetOctree()->GetIsIntensityListReady());
  EXPECT_FALSE(m_voxels.GetMeshManager()->GetIntensityRequestPending());
  ASSERT_TRUE(RunBuild());
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 2u) << log.Text();
  // 8-bit levels read as 16-bit values: 60 << 8 and 200 << 8.
  const std::regex name("levels_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}_(15360|51200)\\.obj");
  for (const auto& [meshName, mesh] : meshes) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(meshName, m, name)) << meshName;
    glm::vec3 lo, hi;
    mesh->GetLocalBounds(lo, hi);
    // In voxels: the level-60 box spans x 4..20 and z 8..24, the level-200 box (across two
    // block borders) x 36..60 and z 10..40.
    const bool low = m[1] == "15360";
    EXPECT_FLOAT_EQ(lo.x, low ? 4.0f : 36.0f) << meshName;
    EXPECT_FLOAT_EQ(hi.x, low ? 20.0f : 60.0f) << meshName;
    EXPECT_FLOAT_EQ(lo.z, low ? 8.0f : 10.0f) << meshName;
    EXPECT_FLOAT_EQ(hi.z, low ? 24.0f : 40.0f) << meshName;
    EXPECT_EQ(m_voxels.GetMeshManager()->GetMeshColor(*mesh) * 255.0f,
              GetPaletteColor(std::stoi(m[1].str())));
  }
}

INSTANTIATE_TEST_SUITE_P(VoxelSizes, IntensityMeshTest,
                         ::testing::Values(glm::vec3(1.0f), glm::vec3(0.5f, 0.5f, 2.0f),
                                           glm::vec3(0.3f, 0.7f, 1.9f)),
                         VoxelSizeName);

// ---- The project in the application ---------------------------------------------------------

// Records the GUI actions emitted on the groups it listens to.
class ActionLog : public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  ActionLog(QF::EventManager* events, uint64_t groups) {
    events->Subscribe<QF::BasicEvents::GUIAction>(this, groups);
  }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& event) override {
    actions.push_back(event.action + "(" + event.argument + ")");
    EXPECT_FALSE(event.inProgress);
    EXPECT_EQ(event.value, 0.0f);
  }
  std::vector<std::string> actions;
};

glm::mat4 Matrix(const StateSync::WorldState& state, uint32_t offset) {
  const auto elements = state.GetField<std::array<float, 16>>(offset);
  glm::mat4 m;
  std::memcpy(&m[0][0], elements.data(), sizeof(m));
  return m;
}

class VoxelLifecycleTest : public OvTest::FrameAppTest {
 protected:
  void TearDown() override {
    ConfigManager::SetBoolVariable("scaleBar", false);
    if (NarrationPlayer* narration = AppCore()->GetNarrationPlayer())
      narration->SetIsRestoringState(false);
    OvTest::FrameAppTest::TearDown();
  }
  Core* AppCore() { return App().GetCore(); }
  // A main project (and an attached one) made as the menus make them.
  VoxelProject* Open(bool attached) {
    auto* project = new VoxelProject(AppCore(), attached);
    project->Init();
    if (attached)
      AppCore()->SetAttachedProject(project);
    else
      AppCore()->SetProject(project);
    return project;
  }
};

// The mask display mode reaches the renderer and, through the session's shared state, the
// other users: 0 and 4 show masks filled (2), 1 carved (1), 2 hides them (0).
TEST_F(VoxelLifecycleTest, TheMaskDisplayModeIsSharedWithTheOthers) {
  OvTest::TempDir folder;
  OvTest::BlockProjectSpec spec;
  spec.blockSize = glm::ivec3(16);
  spec.height = 0;
  OvTest::MakeBlockProject(folder.Str(), "shown", spec, [](const glm::ivec3&, int, int) {
    return 50u;
  }).Close();
  VoxelProject* project = Open(false);
  project->OpenProjectFile((folder.Path() / "shown" / "shown.ovg").string().c_str(), false, true);
  StateSync::WorldState& world = *AppCore()->GetWorldState();
  for (auto [mode, shown] : {std::pair{1, 1}, {2, 0}, {0, 2}, {4, 2}}) {
    project->GetOctree()->SetMaskRenderingMode(mode);
    EXPECT_EQ(world.GetField<int32_t>(StateSync::RecordOffset::IsShowingMasks), shown) << mode;
  }
  AppCore()->CloseProjects();
}

TEST_F(VoxelLifecycleTest, KeysAndTheCurrentProject) {
  InputManager* input = AppCore()->GetInputManager();
  const size_t m0 = input->GetHandlerCount(28), f0 = input->GetHandlerCount(48);
  VoxelProject* main = Open(false);
  EXPECT_EQ(input->GetHandlerCount(28), m0 + 1);
  EXPECT_EQ(input->GetHandlerCount(48), f0 + 1);
  ActionLog log(AppCore()->GetEventManager(), 32);

  // M on release flips foveation; a press does nothing.
  const bool foveated = main->GetIsFoveatedEnabled();
  input->Dispatch(28, 1);
  EXPECT_EQ(main->GetIsFoveatedEnabled(), foveated);
  input->Dispatch(28, 2);
  EXPECT_EQ(main->GetIsFoveatedEnabled(), !foveated);

  // F5 alone: stays current, fades its box in, tells the wrist menu "0".
  main->StopFadingBoundingBox();
  input->Dispatch(48, 2);
  EXPECT_TRUE(main->GetIsCurrent());
  EXPECT_TRUE(main->GetIsBoundingBoxFading());
  EXPECT_EQ(log.actions, std::vector<std::string>{"wrist_selection_action(0)"});

  // With an attached project each F5 flips both (each project has its handler); the one that
  // stops being current stops fading.
  VoxelProject* attached = Open(true);
  attached->SetIsCurrent(false);
  log.actions.clear();
  input->Dispatch(48, 2);
  EXPECT_FALSE(main->GetIsCurrent());
  EXPECT_FALSE(main->GetIsBoundingBoxFading());
  EXPECT_TRUE(attached->GetIsCurrent());
  EXPECT_TRUE(attached->GetIsBoundingBoxFading());
  EXPECT_EQ(AppCore()->GetCurrentProject(), attached);
  EXPECT_EQ(log.actions,
            (std::vector<std::string>{"wrist_selection_action(0)", "wrist_selection_action(1)"}));

  // Closing removes every handler the projects registered.
  AppCore()->CloseProjects();
  EXPECT_EQ(input->GetHandlerCount(28), m0);
  EXPECT_EQ(input->GetHandlerCount(48), f0);
}

TEST_F(VoxelLifecycleTest, VoiceWordsReachTheProjectOnce) {
  VoxelProject* project = Open(false);
  RoomManager* room = AppCore()->GetRoom();
  // The room the word hides is the program's: shown again as found at the end.
  const int found = room->GetRoomVisibilityState();
  struct Case {
    std::string word;
    bool room;         // the room's visibility flips
    bool annotations;  // tracings and counting points flip
  };
  const std::vector<Case> cases = {{"room", true, false},
                                   {"rooms", false, false},
                                   {"Annotation", false, false},
                                   {"annotation", false, true},
                                   {"", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const int visible = room->GetRoomVisibilityState();
    const bool swc = project->GetSWCManager()->GetShowSWC();
    const bool counts = project->GetCountingPointManager()->GetShowCount();
    // Subscribed by the base project and again by Init: still heard once.
    AppCore()->GetEventManager()->Emit(VoiceCmd::VoiceCommandEvent{5, {c.word, c.word}}, 1);
    EXPECT_EQ(room->GetRoomVisibilityState() != visible, c.room);
    EXPECT_EQ(project->GetSWCManager()->GetShowSWC() != swc, c.annotations);
    EXPECT_EQ(project->GetCountingPointManager()->GetShowCount() != counts, c.annotations);
  }
  room->SetRoomVisibleState(found);
}

TEST_F(VoxelLifecycleTest, ScaleBarFollowsTheCurrentFlag) {
  ObjectScene* scene = AppCore()->GetObjectScene();
  const size_t before = scene->GetGroup("Default").size();
  struct Case {
    bool scaleBar;
    size_t whenCurrent;
  };
  for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
    SCOPED_TRACE(c.scaleBar);
    ConfigManager::SetBoolVariable("scaleBar", c.scaleBar);
    VoxelProject* project = Open(false);
    project->SetIsCurrent(true);  // already current: nothing registered
    EXPECT_EQ(scene->GetGroup("Default").size(), before);
    project->SetIsCurrent(false);
    project->SetIsCurrent(true);
    project->SetIsCurrent(true);
    EXPECT_EQ(scene->GetGroup("Default").size(), before + c.whenCurrent);
    if (c.scaleBar) {
      EXPECT_EQ(scene->GetGroup("Default").back(),
                project->GetMeasuringToolManager()->GetScaleBar());
    }
    // Destroyed while current: the scale bar leaves the scene with it.
    AppCore()->CloseProjects();
    EXPECT_EQ(scene->GetGroup("Default").size(), before);
  }
}

TEST_F(VoxelLifecycleTest, DestructionTellsTheOthersTheStateIsEmpty) {
  StateSync::WorldState& world = *AppCore()->GetWorldState();
  MultiplayerClient* client = AppCore()->GetMultiplayerClient();
  ASSERT_EQ(client->GetState(), MultiplayerClient::State::NotInitialised);
  namespace Offset = StateSync::RecordOffset;
  struct Case {
    const char* name;
    bool attached;
    bool narrationRestores;
  };
  for (const Case& c : {Case{"main", false, false}, Case{"attached", true, false},
                        Case{"narration restores", false, true}}) {
    SCOPED_TRACE(c.name);
    if (c.attached) Open(false);
    VoxelProject* project = Open(c.attached);
    // What the others were shown of the project.
    const glm::mat4 placed = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
    client->UpdateProjectTransform(placed);
    client->UpdateAttachedProjectTransform(placed);
    client->UpdateCutplanes(std::vector<glm::vec4>(3, glm::vec4(0, 0, 1, 0.5f)));
    client->UpdateCountingPoints({CountingPointManager::ColorPoint{glm::vec3(1), 2, 3}});
    client->UpdateRayCasterTransform(placed);
    client->UpdateIsRayCasterSaved(true);
    AppCore()->GetNarrationPlayer()->SetIsRestoringState(c.narrationRestores);
    AppCore()->GetMenuStateMachine()->SetNeedsRefresh(false);
    ActionLog log(AppCore()->GetEventManager(), 64);
    (void)project;
    AppCore()->CloseProjects();

    const glm::mat4 transform = Matrix(
        world, c.attached ? Offset::AttachedProjectTransformation : Offset::ProjectTransformation);
    std::vector<CountingPointManager::ColorPoint> points;
    world.ReadSection(7, points);
    const auto plane = world.GetField<std::array<float, 4>>(Offset::Cutplanes);
    if (c.narrationRestores) {
      EXPECT_EQ(transform, placed);
      EXPECT_EQ(plane[2], 1.0f);
      EXPECT_EQ(points.size(), 1u);
      EXPECT_EQ(Matrix(world, Offset::RayCasterTransform), placed);
    } else {
      EXPECT_EQ(transform, glm::mat4(0.0f));
      using Plane = std::array<float, 4>;
      for (int i = 0; i < 10; ++i)
        EXPECT_EQ(world.GetField<Plane>(Offset::Cutplanes + 16 * i), Plane({0, 0, 0, 0}));
      EXPECT_TRUE(points.empty());
      EXPECT_EQ(Matrix(world, Offset::RayCasterTransform), glm::mat4(1.0f));
      EXPECT_FALSE(world.GetField<bool>(Offset::IsRayCasterSaved));
      EXPECT_EQ(world.GetField<uint8_t>(Offset::MVDSource), 0);
    }
    EXPECT_TRUE(AppCore()->GetMenuStateMachine()->GetNeedsRefresh());
    // One page switch per destroyed project.
    EXPECT_EQ(log.actions, std::vector<std::string>(c.attached ? 2 : 1, "histogramTab()"));
  }
}

TEST_F(VoxelLifecycleTest, AFrameOfTheProject) {
  OvTest::TempDir dir;
  OvTest::GridProjectSpec spec;
  spec.frames = 3;
  spec.voxelSize = glm::vec3(1.0f, 1.0f, 2.0f);
  spec.value = [](const glm::ivec3&, int) { return 50u; };
  VoxelProject* project = Open(false);
  project->SetProjectFile(OvTest::WriteGridProject(dir.Path(), "grid", spec));
  project->LoadFirstFrame();
  // The settings are the program's: put back as found, so that later tests draw their
  // volumes with the voxel shape the shipped settings give.
  const bool isotropic = ConfigManager::GetBoolVariable("forceIsotropicity");
  const bool cutMesh = ConfigManager::GetBoolVariable("cutMesh");
  ConfigManager::SetBoolVariable("forceIsotropicity", true);
  ConfigManager::SetBoolVariable("cutMesh", true);
  RoomManager* room = AppCore()->GetRoom();
  room->Update(0.0f);

  // A plane whose shader option was switched off behind the project's back; a crosshair.
  project->SetCutPlaneObject(glm::vec4(0.0f, 0.0f, 1.0f, 0.0f), false);
  RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  render->EnableOption("CUT_PLANE", false, false);
  StateSync::WorldState& world = *AppCore()->GetWorldState();
  AppCore()->GetMultiplayerClient()->UpdateShaderVariant(-5);
  project->GetCrosshair()->SetVisible(true);
  project->GetCrosshair()->SetPosition(glm::vec3(1.0f, 2.0f, 3.0f));
  GeometryRenderer* shared = AppCore()->GetGeometryRenderer();
  const size_t vertices = shared->GetVertices().size(), lines = shared->GetLineIndices().size();
  // An empty mask shows an empty histogram at once.
  Tablet* tablet = AppCore()->GetTablet();
  const glm::vec4 colours[4] = {};
  tablet->DisplayHistogram({glm::vec4(1.0f)}, colours);
  project->SetMaskID(9, false);

  project->Update(0.016f);
  room->Update(0.0f);

  const glm::vec3 aspect = project->GetTransformation()->GetVoxelAspect();
  // Voxels of 1 x 1 x 2 are drawn twice as deep as wide: (1, 1, 2) scaled to length sqrt(3).
  EXPECT_NEAR(aspect.x, 0.7071f, 1e-4f);
  EXPECT_NEAR(aspect.y, 0.7071f, 1e-4f);
  EXPECT_NEAR(aspect.z, 1.4142f, 1e-4f);
  const std::string& text = room->GetShownText();
  for (const std::string& line :
       std::vector<std::string>{"Project name: <c#a0a010ff>grid</c>", "Frame: <c#a0a010ff>1</c>",
                                "Total number of frames: <c#a0a010ff>3</c>",
                                "Current shader: <c#a0a010ff>" + render->GetName() + "</c>"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_TRUE(render->IsOptionEnabled("CUT_PLANE"));
  EXPECT_EQ(world.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant),
            render->GetActiveVariant());
  EXPECT_EQ(project->GetMeshSetPtr()->GetCutPlaneCount(), 1);
  EXPECT_EQ(shared->GetVertices().size(), vertices + 6);
  EXPECT_EQ(shared->GetLineIndices().size(), lines + 6);  // three strokes of one segment
  // Arms of 0.025 either way along each axis, around the point placed in the room.
  const glm::vec3 centre = project->GetTransformation()->ModelToWorld(glm::vec3(1.0f, 2.0f, 3.0f));
  const GeometryRenderer::Vertex& first = shared->GetVertices()[vertices];
  EXPECT_NEAR(glm::distance(first.position, centre + glm::vec3(0.025f, 0.0f, 0.0f)), 0.0f, 1e-6f);
  EXPECT_EQ(glm::ivec4(first.colour), glm::ivec4(100, 10, 10, 255));
  // Mask 9 is empty: its histogram is shown at once, every bin 0.
  auto* histogram = dynamic_cast<Histogram*>(tablet->GetPage()->FindElement("HistogramContent"));
  ASSERT_NE(histogram, nullptr);
  for (const glm::vec4& bin : histogram->GetBins()) EXPECT_EQ(bin, glm::vec4(0.0f));
  EXPECT_FALSE(project->GetOctree()->GetIsHistogramReady());
  EXPECT_EQ(project->GetROIManager()->GetMaskID(), 9);
  EXPECT_EQ(project->GetDVR().lock()->GetMaskID(), 9);

  ConfigManager::SetBoolVariable("cutMesh", false);
  project->Update(0.016f);
  EXPECT_EQ(project->GetMeshSetPtr()->GetCutPlaneCount(), 0);

  // Drawing takes one pending mask's statistics per frame, the last first, then the selected
  // mask again; the front geometry is drawn in the corrected placement every time.
  VoxelProjectTestPeer::PendingMasks(*project) = {3, 5};
  GeometryRenderer* front = project->GetGrFront();
  front->AddVertex(glm::vec3(0.0f), 0.01f, 255, 0, 0, 255);
  front->EndPoints();
  std::vector<int> masks;
  int pointDraws = 0;
  for (int frame = 0; frame < 3; ++frame) {
    const int triangles = RenderStatistics::GetTriangles();
    project->OnNonUIRender(0, false, AppCore()->GetCamera());
    pointDraws += RenderStatistics::GetTriangles() > triangles ? 1 : 0;
    masks.push_back(project->GetOctree()->GetMaskID());
  }
  EXPECT_EQ(masks, (std::vector<int>{5, 3, 9}));
  EXPECT_EQ(pointDraws, 3);  // the front geometry is drawn every time
  EXPECT_EQ(front->GetPointIndices().size(), 1u);
  ConfigManager::SetBoolVariable("forceIsotropicity", isotropic);
  ConfigManager::SetBoolVariable("cutMesh", cutMesh);
}

TEST_F(VoxelLifecycleTest, ALiveProjectFollowsItsFile) {
  OvTest::MemoryProject::Options options;
  options.frames = 2;
  std::shared_ptr<OvTest::MemoryProject> file = OvTest::MemoryProject::Create(options);
  VoxelProject* project = Open(false);
  project->SetProjectFile(OvTest::MemoryProject::Handle(file));
  VoxelProjectTestPeer::SetLiveProjectBuilder(
      *project,
      std::make_shared<LiveProjectBuilder>(project->GetProjectFile(), project->GetOctree()));
  RoomManager* room = AppCore()->GetRoom();
  MenuStateMachine* menus = AppCore()->GetMenuStateMachine();
  menus->RebuildWristMenu(0, true);
  room->Update(0.0f);

  // First frame: the file's size and frames are new; the newest frame shows.
  project->Update(0.016f);
  room->Update(0.0f);
  const glm::vec3 half = project->GetStackSize() / 2.0f;
  EXPECT_EQ(project->GetTransformation()->GetBoundingBox().max, half);
  EXPECT_EQ(menus->GetWristMenuRequest(), (std::pair<int, bool>(1, false)));
  EXPECT_EQ(project->GetCurrentFrameId(), 1);
  const std::string& text = room->GetShownText();
  EXPECT_NE(text.find("<c#ff7777ff>Live Project Frames Dropped:<b> 0%</b></c>"), std::string::npos)
      << text;
  // No conversion has finished yet.
  EXPECT_EQ(text.find("Latency for Last Frame"), std::string::npos) << text;

  // The file grows by three frames: the newest is shown.
  file->SetFrameCount(5);
  project->Update(0.016f);
  EXPECT_EQ(project->GetCurrentFrameId(), 4);
}

// A counter that reports the progress it is given and counts nothing.
class SteeredCounter : public AutoCounterDisField {
 public:
  explicit SteeredCounter(VoxelProject* project)
      : AutoCounterDisField(project, project->GetTaskManager(), 0.5f, false) {}
  float GetProgress() override { return progress; }
  float progress = 0.0f;
};

TEST_F(VoxelLifecycleTest, AutomaticCountingShowsItsProgressInTheRoom) {
  std::shared_ptr<OvTest::MemoryProject> file = OvTest::MemoryProject::Create({});
  VoxelProject* project = Open(false);
  project->SetProjectFile(OvTest::MemoryProject::Handle(file));
  RoomManager* room = AppCore()->GetRoom();
  OvTest::ProgressRecorder progress(*room);
  EXPECT_TRUE(project->AreClimbersDone());  // no counter
  auto counter = std::make_shared<SteeredCounter>(project);
  VoxelProjectTestPeer::SetAutoCounter(*project, counter);
  EXPECT_FALSE(project->AreClimbersDone());  // its points are not shown yet

  struct Step {
    float progress;
    bool open;
    float shown;
  };
  for (const Step& step : {Step{0.25f, true, 0.25f}, Step{0.5f, true, 0.5f},
                           Step{1.0f, false, 0.0f}, Step{1.0f, false, 0.0f}}) {
    SCOPED_TRACE(step.progress);
    counter->progress = step.progress;
    project->Update(0.016f);
    EXPECT_EQ(room->IsProgressBarOpen(), step.open);
    EXPECT_FLOAT_EQ(room->GetProgressBarValue(), step.shown);
    if (step.open) {
      EXPECT_EQ(room->GetProgressBarCaption(), "Auto Counting");
    }
  }
  project->GetCountingPointManager()->SetDrawTempPoints(true);
  EXPECT_TRUE(project->AreClimbersDone());
}

}  // namespace
