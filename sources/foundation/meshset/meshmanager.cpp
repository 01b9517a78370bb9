#include "foundation/meshset/meshmanager.h"

#include <algorithm>
#include <cmath>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/voxels/marchingcubes/meshblockpreparation.h"
#include "foundation/voxels/marchingcubes/meshpostprocessing.h"
#include "foundation/voxels/maskoctreerasterextractor.h"
#include "foundation/voxels/volumetexture.h"
#include "printfunc.h"
#include "projectfileio/blockaccess.h"
#include "projectfileio/maskoctreereader.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "taskmanager/taskmanager.h"

// One build: everything its tasks read, fixed when it starts.
struct MeshManager::Build {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<Records> records;
  std::weak_ptr<MeshSet> set;
  std::shared_ptr<MeshPieceStore> store;
  ProjectIO::Project project;
  QF::Shader* program = nullptr;
  std::vector<int> ids;
  int frame = 0;
  bool bitMode = false;
  bool cullOnly = false;
  bool byIntensity = false;  // the labels are intensity levels, the voxels' own values
  bool components = false;
  bool simplify = false;
  bool positiveMask = false;
  bool splitById = false;   // the cull pass writes labels
  bool labelMarch = false;  // marching per mask id
  int smoothness = 0;
  int level = 0;
  int height = 0;
  int treeK = 8;
  int channel = 0;
  int bytesPerChannel = 1;
  Box region;
  glm::ivec3 blockSize{0};
  glm::ivec3 grid{0};   // the level grid
  glm::ivec3 scale{1};  // finest voxels per level voxel
  std::string baseName;
  MaskOctreeReader masks;
  // Blocks not yet marched; the task that takes it to 0 welds.
  int pending = 0;
  std::mutex pendingMutex;

  Build() = default;
  Build(const Build&) = delete;
  Build& operator=(const Build&) = delete;
};

namespace {

using BuildPtr = std::shared_ptr<MeshManager::Build>;

// One block on its way: its plan, the enlarged raster and the labels over it.
struct BlockWork {
  MeshBlockPlan plan;
  Raster raster;
  Raster labels;
  bool hasMask = false;
  int channel = 0;
  glm::ivec3 origin{0};  // the block's first voxel in the level grid
  MemoryReservation reservation;
};

void Finish(const BuildPtr& build) {
  std::lock_guard<std::mutex> lock(build->shared->mutex);
  build->shared->building = false;
}

// After the last block: weld, post-process and hand over (a worker of the shared pool).
}  // namespace

// One finished mesh of a build: counted as a running task until its completion has put it
// into the set (`AddMesh`).
void MeshManager::HandOver(const std::shared_ptr<Build>& build, const std::string& name,
                           const MarchingCubesMesh& geometry, int ordinal) {
  std::shared_ptr<MeshSet> set = build->set.lock();
  if (!set) return;
  AdjustShared(build->shared, 1);
  auto mesh = std::make_shared<SurfaceMesh>(name);
  bool cancel = false;
  mesh->SetGeometry(geometry, cancel);
  AddMeshTo(build->records, build->shared, set, name, std::move(mesh), ordinal);
}

void MeshManager::Weld(const std::shared_ptr<Build>& build) {
  MeshPieceStore& store = *build->store;
  if (!store.HasPieces()) {
    PrintFunc(0, "No mesh was found.");
    Finish(build);
    return;
  }
  PrintFunc(0, "merging per raster results");
  // Meshes stand in the volume's finest voxels counted from its corner, as the mesh set draws
  // them and as imported models are taken: a unit voxel size maps the level grid there.
  const glm::mat4 toVoxels = LevelToPhysical(glm::vec3(1.0f), build->height, build->level,
                                             build->treeK);
  auto weld = [&](int id, bool components) {
    return build->simplify ? MergeMeshPiecesSimplified(store, components, id, build->grid)
                           : MergeMeshPieces(store, components, id, build->grid);
  };
  if (!build->components) {
    for (int id : build->ids) {
      std::shared_ptr<MarchingCubesMesh> mesh = weld(id, false);
      SmoothMesh(*mesh, build->smoothness);
      if (mesh->vertexCount == 0 || mesh->triangleCount == 0) continue;
      ComputeVertexNormals(*mesh);
      TransformMesh(*mesh, toVoxels, true);
      HandOver(build, build->baseName + "_" + std::to_string(id) + ".obj", *mesh, id);
    }
  } else {
    std::shared_ptr<MarchingCubesMesh> mesh = weld(1, true);
    SmoothMesh(*mesh, build->smoothness);
    ComputeVertexNormals(*mesh);
    TransformMesh(*mesh, toVoxels, false);
    const auto parts = SplitMeshComponents(*mesh);
    for (size_t j = 0; j < parts.size(); ++j)
      HandOver(build, build->baseName + "_" + std::to_string(j) + ".obj", *parts[j], int(j));
  }
  Finish(build);
}

namespace {

void BlockDone(const BuildPtr& build) {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(build->pendingMutex);
    last = --build->pending == 0;
  }
  if (last) MeshManager::Weld(build);
}

// Marching (a worker).
void March(const BuildPtr& build, std::shared_ptr<BlockWork> work) {
  const MeshBlockPlan& p = work->plan;
  if (build->labelMarch)
    MarchLabelBlock(work->raster, p.cellMin, p.cellMax, build->ids, work->origin, build->grid,
                    *build->store, build->bitMode);
  else
    MarchByteBlock(work->raster, p.cellMin, p.cellMax, work->origin, build->grid, *build->store,
                   work->channel * build->bytesPerChannel);
  work.reset();  // the block's buffers go back before the weld needs memory
  BlockDone(build);
}

// The cull pass (the frame thread).
void Cull(const BuildPtr& build, std::shared_ptr<BlockWork> work) {
  try {
    VolumeTexture maskTexture;
    if (work->hasMask) maskTexture.SetRaster(work->labels);
    MaskCullPass pass;
    pass.program = build->program;
    pass.mask = work->hasMask ? &maskTexture : nullptr;
    pass.rangeMin = work->plan.rangeMin;
    pass.rangeMax = work->plan.rangeMax;
    pass.region = build->region;
    pass.block = work->plan.box;
    pass.channel = work->channel;
    pass.bytesPerChannel = build->bytesPerChannel;
    pass.splitById = build->splitById;
    pass.cullOnly = build->cullOnly;
    pass.intensityLabels = build->byIntensity;
    pass.maskType = work->hasMask;
    pass.positiveMask = build->positiveMask;
    if (!RunMaskCullPass(work->raster, pass)) {
      PRINTFUNC_LOCATED(2, "Mask cull pass failed for block %d.", work->plan.node);
      BlockDone(build);
      return;
    }
  } catch (...) {
    PRINTFUNC_LOCATED(2, "Mask cull pass failed for block %d.", work->plan.node);
    BlockDone(build);
    return;
  }
  work->labels = Raster();
  TaskManager::GetInstance()->AddTask(
      new TaskManager::Task([build, work]() mutable { March(build, std::move(work)); }));
}

// Reading and enlarging a block (a worker).
void Load(const BuildPtr& build, const MeshBlockPlan& plan) {
  auto work = std::make_shared<BlockWork>();
  work->plan = plan;
  try {
    ProjectIO::Project& project = build->project;
    const glm::ivec3 n = build->blockSize;
    const Raster::DataType type =
        ProjectIO::DataTypeAndChannelToRasterType(project.GetDataType(), project.GetChannelCount());
    const uint64_t blockBytes = Raster::GetPaddedLength(type, n);
    const uint64_t enlargedBytes = Raster::GetPaddedLength(type, n + 1);
    const uint64_t labelBytes = Raster::GetPaddedLength(Raster::R16, n + 1);
    // The enlarged raster and the labels stay with the block until it is marched; each block
    // read holds its record and its decoded block while it lasts.
    work->reservation = project.GetReserver().MakeReservation(enlargedBytes + labelBytes);
    auto read = [&](int node) {
      return project.GetBlockSynchronous(
          build->frame, node, project.GetReserver().MakeReservation(2 * blockBytes + 64), false);
    };
    Raster enlarged = Raster::ConstructEmpty(type, n + 1);
    enlarged.Place(read(plan.node), glm::ivec3(0));
    for (int d = 0; d < 7; ++d) {
      if (!plan.neighbour[d]) continue;
      const int node = NeighbourNodeIndex(plan.node, d, build->treeK);
      if (node < 0) continue;  // the volume's far side: the layer stays zero
      const NeighbourLayer layer = NeighbourSlab(n, d);
      Raster neighbour = read(node);
      if (neighbour.Valid())
        enlarged.Place(neighbour.Crop(glm::ivec3(0), layer.size), layer.position);
    }
    work->channel = build->channel;
    if (build->splitById && enlarged.GetDataType() != Raster::R16 &&
        enlarged.GetDataType() != Raster::RHF) {
      enlarged = enlarged.ConvertToR16Bit(build->channel);
      work->channel = 0;
    } else if (build->splitById) {
      work->channel = 0;
    }
    enlarged.AssignMemoryReservation(work->reservation);
    work->raster = enlarged;

    const glm::vec3 origin =
        GetBlockOffset(project, build->frame, build->level, plan.localIndex);  // finest voxels
    work->origin = glm::ivec3(origin) / build->scale;
    // Levels are the voxels' own values: the masks play no part.
    if (!build->byIntensity)
      work->labels = MaskOctreeRasterExtractor::GetCustomBlock(
          build->masks, project, build->frame, build->level, origin,
          glm::vec3((n + 1) * build->scale), &work->hasMask);
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "Mesh block %d could not be read: %s", plan.node, e.what());
    BlockDone(build);
    return;
  }
  TaskManager::GetInstance()->AddMainThreadTask(
      new std::function<void()>([build, work] { Cull(build, work); }));
}

}  // namespace

MeshManager::MeshManager()
    : m_shared(std::make_shared<Shared>()),
      m_records(NewRecords(m_shared)),
      m_store(std::make_shared<MeshPieceStore>()) {}

MeshManager::~MeshManager() {
  // A running IO job ends first (it is not cancelled); then loads stop early and every
  // completion still queued finds the manager gone. A build under way finishes on its own
  // state and hands nothing over.
  if (m_ioThread && m_ioThread->joinable()) m_ioThread->join();
  CancelLoads();
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  m_shared->alive = false;
}

TaskManager* MeshManager::GetTaskManager() const {
  return TaskManager::GetInstance();
}

void MeshManager::AddMesh(const std::shared_ptr<MeshSet>& set, const std::string& name,
                          std::shared_ptr<SurfaceMesh> mesh, int ordinal) {
  AddMeshTo(m_records, m_shared, set, name, std::move(mesh), ordinal);
}


void MeshManager::SetMeshRoi(const Box& roi) {
  m_roi = roi;
}

bool MeshManager::GetState() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->building || m_shared->taskCount != 0;
}

void MeshManager::AdjustTaskCount(int delta) {
  AdjustShared(m_shared, delta);
}

void MeshManager::AdjustShared(const std::shared_ptr<Shared>& shared, int delta) {
  std::lock_guard<std::mutex> lock(shared->mutex);
  shared->taskCount += delta;
}

bool MeshManager::CreateMeshes(std::shared_ptr<MeshSet> set, ProjectIO::Project project,
                               QF::Shader* cullProgram, std::vector<uint16_t> labels, int frame,
                               uint8_t bitLabels) {
  return StartBuild(std::move(set), std::move(project), cullProgram, std::move(labels), frame,
                    bitLabels, false);
}

bool MeshManager::CreateMeshByIntensity(std::shared_ptr<MeshSet> set, ProjectIO::Project project,
                                        QF::Shader* cullProgram,
                                        std::vector<uint16_t> intensities, int frame) {
  return StartBuild(std::move(set), std::move(project), cullProgram, std::move(intensities), frame,
                    0, true);
}

bool MeshManager::StartBuild(std::shared_ptr<MeshSet> set, ProjectIO::Project project,
                             QF::Shader* cullProgram, std::vector<uint16_t> labels, int frame,
                             uint8_t bitLabels, bool byIntensity) {
  if (!set || project.IsEmpty() || cullProgram == nullptr) return false;
  if (!MaskCullPassSupported()) {
    if (!m_reportedNoCompute) PRINTFUNC_LOCATED(2, "Mesh build needs OpenGL 4.3 compute shaders.");
    m_reportedNoCompute = true;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->building) return false;
    m_shared->building = true;
  }
  auto build = std::make_shared<Build>();
  build->shared = m_shared;
  build->records = m_records;
  build->set = set;
  build->store = m_store;
  build->project = project;
  build->program = cullProgram;
  build->frame = frame;
  build->bitMode = bitLabels == 1;
  build->byIntensity = byIntensity;
  build->cullOnly = m_cullOnly && !byIntensity;
  // Levels are meshed one by one: one surface split into components would lose them.
  build->components = !byIntensity && ConfigManager::GetBoolVariable("mcConnectedComponents");
  build->simplify = ConfigManager::GetBoolVariable("mcSimpl");
  build->positiveMask = ConfigManager::GetBoolVariable("positiveMask");
  build->smoothness =
      m_smoothness >= 0
          ? m_smoothness
          : std::max(0, int(std::lround(ConfigManager::GetFloatVariable("mcSmoothness"))));
  const bool watertight = ConfigManager::GetBoolVariable("watertight");
  build->height = std::max(0, project.GetPyramidHeight());
  build->treeK = project.GetTreeK() == 4 ? 4 : 8;
  const float depth = std::clamp(ConfigManager::GetFloatVariable("mcDepth"), 0.0f, 2.0f);
  // A flat tree is meshed in one block: its levels never divide z.
  const int wanted = m_level >= 0 ? m_level : int(std::lround(float(build->height) * depth * 0.5f));
  build->level = build->treeK == 4 ? 0 : std::clamp(wanted, 0, build->height);
  build->blockSize = project.GetBlockSize();
  const int s = 1 << (build->height - build->level);
  build->scale = glm::ivec3(s, s, build->treeK == 8 ? s : 1);
  const int blocksPerAxis = 1 << build->level;
  build->grid = build->blockSize *
                glm::ivec3(blocksPerAxis, blocksPerAxis, build->treeK == 8 ? blocksPerAxis : 1);
  build->region = m_roi;
  build->channel = m_channel;
  for (uint16_t id : labels) build->ids.push_back(id);
  const bool anyForm = build->positiveMask || build->cullOnly || byIntensity;
  build->labelMarch = anyForm && !build->ids.empty() && !build->components;
  if (!build->labelMarch) build->ids = {1};
  build->splitById =
      (build->positiveMask && !build->components) || build->cullOnly || byIntensity;
  const ProjectIO::DataType type = project.GetDataType();
  build->bytesPerChannel =
      build->splitById || type == ProjectIO::UINT16 || type == ProjectIO::HALF_FLOAT ? 2
      : type == ProjectIO::UINT32 || type == ProjectIO::FLOAT                        ? 4
                                                                                     : 1;
  // A ':' would cut the name when it is read back from its keys.
  std::string projectName = project.GetProjectName();
  std::replace(projectName.begin(), projectName.end(), ':', '_');
  build->baseName = projectName + "_" + QF::FileSystem::GenDateTimeSecStr();
  build->masks.Init(project, int(type), int(project.GetChannelCount()),
                    (build->blockSize + 3) / 4 * 4, 0, build->height);
  m_store->Reset(build->labelMarch ? 65535 : 1);

  const std::vector<MeshBlockPlan> plans =
      PlanMeshBlocks(build->region, build->level, build->treeK, build->blockSize, watertight);
  if (plans.empty() || !EdgeKeysFit(build->grid) || (byIntensity && labels.empty())) {
    if (!plans.empty())
      PRINTFUNC_LOCATED(2, "Mesh grid %d x %d x %d is too large for edge keys.", build->grid.x,
                        build->grid.y, build->grid.z);
    PrintFunc(0, "No mesh was found.");
    Finish(build);
    return true;
  }
  build->pending = int(plans.size());
  for (const MeshBlockPlan& plan : plans) {
    PrintFunc(0, "Raster %d has been pushed to queue.", plan.node);
    TaskManager::GetInstance()->AddTask(
        new TaskManager::Task([build, plan] { Load(build, plan); }));
  }
  return true;
}
