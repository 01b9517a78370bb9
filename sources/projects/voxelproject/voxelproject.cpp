#include "projects/voxelproject/voxelproject.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "foundation/voxels/dataslicerenderer.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projectfileio/maskoctreereader.h"
#include "projectfileio/projectio.h"
#include "projects/usercoordinateframetransformation.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "taskmanager/taskmanager.h"

namespace {
// Vertices per row and column of the renderer's screen grid.
constexpr int kGridSize = 100;
// The renders whose channel-colour option follows the project's channel count.
constexpr int kColourRenders[] = {0, 1, 3};
}  // namespace

VoxelProject::VoxelProject(IOctreeCore* core, bool attached)
    : m_core(core),
      m_meshSet(std::make_shared<MeshSet>()),
      m_dvr(std::make_shared<DenseVoxelRenderer>()),
      m_dataSliceRenderer(std::make_shared<DataSliceRenderer>()) {
  SetIsAttached(attached);
}

VoxelProject::~VoxelProject() {
  // The counter's queued jobs must find the run cancelled before the pool and the octree go.
  m_autoCounter.reset();
  if (m_taskPool) m_taskPool->StopWorkers();
}

void VoxelProject::Init() {
  m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  m_renderSchemes = std::make_unique<RenderSchemes>();
  m_dvr = std::make_shared<DenseVoxelRenderer>();
  m_dvr->Init(kGridSize, kGridSize);
  // Foveated rendering serves headsets; the monitor view renders undistorted.
  m_dvr->SetVoxelDistortion(false);
  m_dataSliceRenderer = std::make_shared<DataSliceRenderer>();
  m_dataSliceRenderer->Init();
}

void VoxelProject::OpenProjectFile(const char* path, bool /*isAttached*/, bool shareWithPeers) {
  ProjectIO::Project project = ProjectIO::OpenProject(path ? path : "");
  // A damaged or unknown file gives a handle, not an exception: it must not be drawn from.
  if (project.GetStatus() != ProjectIO::PS_VALID)
    throw std::runtime_error(std::string("Project file could not be opened: ") +
                             (path ? path : ""));
  m_projectFile = project;
  SetProjectName(m_projectFile.GetProjectName());
  RenderSchemes* schemes = GetRenderSchemes();
  m_octree.Init(m_projectFile, m_transformation.get(), schemes, m_dvr.get(), m_core,
                GetIsAttached());
  schemes->LoadShaderSettings(m_projectFile, 0);
  // A project that stored no palette is shown with the first built-in map (grey).
  if (schemes->GetCurrentPaletteID().empty()) schemes->SetCurrentPalette(0);
  const bool colour = int(m_projectFile.GetChannelCount()) > 1;
  for (int index : kColourRenders)
    if (RenderSchemes::Render* render = schemes->GetRender(index))
      render->EnableOption("COLORRGB", colour, false);
  m_stackSize = GetStackSize();
  if (m_transformation)
    m_transformation->SetBoundingBox(Box{-m_stackSize / 2.0f, m_stackSize / 2.0f});
  if (shareWithPeers) ResetPositionInRoom();
  m_dvr->SetVoxelSize(m_projectFile.GetVoxelSize());
}

void VoxelProject::Update(float seconds) {
  m_time += seconds;
  m_dvr->SetTime(m_time);
  m_octree.Update();
}

void VoxelProject::OnNonUIRender(int depthTexture, bool multisampled, QF::Camera* camera) {
  if (!camera) return;
  m_dataSliceRenderer->Render(*camera, this);
  m_octree.Draw(depthTexture, multisampled, camera);
}

void VoxelProject::ResetDataSliceRenderer() {
  if (m_dataSliceRenderer) m_dataSliceRenderer->Reset();
}

glm::vec3 VoxelProject::GetStackSize() {
  if (m_projectFile.IsEmpty()) return glm::vec3(0.0f);
  return m_projectFile.GetProjectDimensions();
}

bool VoxelProject::GetIsFoveatedEnabled() const {
  return m_dvr && m_dvr->GetIsFoveatedEnabled();
}

void VoxelProject::SetFoveated(bool foveated) {
  if (m_dvr) m_dvr->SetVoxelDistortion(foveated);
}

boost::filesystem::path VoxelProject::GetPathToProjectFile() {
  return m_projectFile.IsEmpty() ? boost::filesystem::path() : m_projectFile.GetPathToOvgFile();
}

RenderSchemes* VoxelProject::GetRenderSchemes() {
  if (!m_renderSchemes) m_renderSchemes = std::make_unique<RenderSchemes>();
  return m_renderSchemes.get();
}

TaskManager* VoxelProject::GetTaskManager() {
  if (!m_taskPool) m_taskPool = std::make_unique<SteppedTaskManager>();
  return m_taskPool.get();
}

void VoxelProject::TiledConvolution(bool tiled) {
  if (m_autoCounter) {
    PrintFunc(0, "========== Auto counter running. ==========");
    return;
  }
  float threshold = 0.0f;
  RenderSchemes* schemes = GetRenderSchemes();
  if (RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr) {
    const int channel = std::clamp(ConfigManager::GetIntVariable("autoCountChn"), 0, 3);
    const bool perChannel = !m_projectFile.IsEmpty() && int(m_projectFile.GetChannelCount()) > 1;
    threshold = render->GetNativeThreshold(channel, perChannel).x;
  }
  threshold = std::clamp(threshold, 1.0f / 255.0f, 1.0f);
  m_autoCounter = std::make_shared<AutoCounterDisField>(this, GetTaskManager(), threshold, tiled);
  m_autoCounter->Run();
}

void VoxelProject::ResetAutoCounter() { m_autoCounter.reset(); }

bool VoxelProject::AreClimbersDone() {
  return !m_autoCounter || GetCountingPointManager()->GetDrawTempPoints();
}

std::vector<uint16_t> VoxelProject::GetMaskedTags() {
  std::vector<uint16_t> tags;
  if (m_projectFile.IsEmpty()) return tags;
  ProjectIO::Project& project = m_projectFile;
  const int H = std::max(0, project.GetPyramidHeight());
  const int K = project.GetTreeK() == 4 ? 4 : 8;
  const glm::ivec3 bs = project.GetBlockSize();
  if (glm::any(glm::lessThanEqual(bs, glm::ivec3(0))) || H > 10) return tags;
  MaskOctreeReader reader;
  reader.Init(project, int(project.GetDataType()), int(project.GetChannelCount()), (bs + 3) / 4 * 4,
              0, H);
  // Every finest block's mask, each stored block read once (a coarser one stands for many).
  std::bitset<65536> present;
  std::set<std::tuple<int, float, float, float>> seen;
  const int n = 1 << H;
  const glm::ivec3 cells(n, n, K == 8 ? n : 1);
  for (int z = 0; z < cells.z; ++z)
    for (int y = 0; y < cells.y; ++y)
      for (int x = 0; x < cells.x; ++x) {
        int level = H;
        auto [block, origin] =
            reader.GetBlockByPoint(0, level, glm::vec3(glm::ivec3(x, y, z) * bs));
        if (!block.Valid() || !seen.insert({level, origin.x, origin.y, origin.z}).second) continue;
        const glm::ivec3 size = glm::min(block.GetSize(), bs);
        for (int bz = 0; bz < size.z; ++bz)
          for (int by = 0; by < size.y; ++by) {
            const uint8_t* row = block.GetScanLinePtr(by, bz);
            for (int bx = 0; bx < size.x; ++bx) {
              uint16_t v;
              std::memcpy(&v, row + 2 * bx, 2);
              present.set(v);
            }
          }
      }
  for (int id = 1; id < 65536; ++id)
    if (present.test(size_t(id))) tags.push_back(uint16_t(id));
  return tags;
}

void VoxelProject::CreateMesh() {
  if (!m_isCurrent || m_projectFile.IsEmpty()) return;
  MeshManager& meshes = *GetMeshManager();
  if (meshes.GetState()) {
    PrintFunc(0, "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]");
    return;
  }
  const int channel = meshes.GetMeshChannel();
  meshes.SetMeshRoi(GetROIManager()->GetNormalizedRoiForMarchingCubes());
  glm::vec2 threshold(0.0f, 1.0f);
  RenderSchemes* schemes = GetRenderSchemes();
  if (RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr)
    threshold = render->GetNativeThreshold(channel, int(m_projectFile.GetChannelCount()) > 1);
  threshold = glm::clamp(threshold, glm::vec2(0.0f), glm::vec2(1.0f));

  QF::Shader* program = QF::ShaderManager::GetInstance().GetComputeProgram("MaskCull.cs");
  program->Use();
  auto setInt = [&](const char* name, int v) {
    const GLint at = program->GetUniform(name).location;
    if (at >= 0) glUniform1i(at, v);
  };
  setInt("u_overlapMask", 0);
  setInt("u_useColorMap", 0);
  setInt("u_cullPaint", 0);
  const GLint at = program->GetUniform("u_nativeThreshold").location;
  if (at >= 0) glUniform2f(at, threshold.x, threshold.y);
  meshes.CreateMeshes(m_projectFile, program, GetMaskedTags(), 0, 0);
}
