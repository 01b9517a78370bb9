#include "projects/voxelproject/voxelproject.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <set>
#include <tuple>

#include "foundation/meshset/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/dataslicerenderer.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projectfileio/maskoctreereader.h"
#include "projects/usercoordinateframetransformation.h"
#include "qfframework/qfshader/qfshadermanager.h"

namespace {
// Vertices per row and column of the renderer's screen grid.
constexpr int kGridSize = 100;
}  // namespace

VoxelProject::VoxelProject()
    : m_meshSet(std::make_shared<MeshSet>()),
      m_dvr(std::make_shared<DenseVoxelRenderer>()),
      m_dataSliceRenderer(std::make_shared<DataSliceRenderer>()) {}

VoxelProject::~VoxelProject() = default;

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

void VoxelProject::ResetDataSliceRenderer() {
  if (m_dataSliceRenderer) m_dataSliceRenderer->Reset();
}

boost::filesystem::path VoxelProject::GetPathToProjectFile() {
  return m_projectFile.IsEmpty() ? boost::filesystem::path() : m_projectFile.GetPathToOvgFile();
}

RenderSchemes* VoxelProject::GetRenderSchemes() {
  if (!m_renderSchemes) m_renderSchemes = std::make_unique<RenderSchemes>();
  return m_renderSchemes.get();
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
