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
#include "configsettings/configmanager.h"
#include "core.h"
#include "inputmanager/inputmanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "qfframework/qfbasicevents.h"
#include "statesync/worldstate.h"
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

VoxelProject::VoxelProject(Core* core, bool attached)
    : BaseProject(core, attached),
      m_core(core),
      m_meshSet(std::make_shared<MeshSet>()),
      m_dvr(std::make_shared<DenseVoxelRenderer>()),
      m_dataSliceRenderer(std::make_shared<DataSliceRenderer>()) {}

VoxelProject::~VoxelProject() {
  // Held until the base destructor has told the geometry job to keep off.
  LockGeometryForDestruction();
  // The counter's queued jobs must find the run cancelled before the pool and the octree go.
  m_autoCounter.reset();
  if (m_taskPool) m_taskPool->StopWorkers();
  if (!m_core) return;
  if (InputManager* input = m_core->GetInputManager()) input->RemoveHandlersOf(this);
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  if (client && !(narration && narration->GetIsRestoringState())) {
    // The other users drop what they showed of this project.
    if (GetIsAttached())
      client->UpdateAttachedProjectTransform(glm::mat4(0.0f));
    else
      client->UpdateProjectTransform(glm::mat4(0.0f));
    client->UpdateCutplanes(std::vector<glm::vec4>(10, glm::vec4(0.0f)));
  }
  m_transformation.reset();
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->SetNeedsRefresh(true);
  if (QF::EventManager* events = m_core->GetEventManager()) {
    QF::BasicEvents::GUIAction action;
    action.action = "histogramTab";
    action.inProgress = false;
    events->Emit(action, 64);
  }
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
  BaseProject::Update(seconds);
  if (m_transformation && !m_projectFile.IsEmpty()) {
    if (ConfigManager::GetBoolVariable("forceIsotropicity")) {
      // Squared length 3: the aspect evens the voxels out without changing the overall scale.
      const glm::vec3 v = m_projectFile.GetVoxelSize();
      const glm::vec3 inv = 1.0f / (v * v);
      const float scale = 1.0f / ((inv.x + inv.y + inv.z) * 0.33333334f);
      m_transformation->SetVoxelAspect(glm::sqrt(inv * scale));
    } else {
      m_transformation->SetVoxelAspect(glm::vec3(1.0f));
    }
  }
  AdvanceMovieClock(seconds);
  m_time += seconds;
  m_dvr->SetTime(m_time);
  m_octree.Update();
  if (m_loadState == 1 && m_octree.GetCountOfMissingBlock() == 0) m_loadState = 2;
  PlaybackStep();
  FollowWorldState();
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

// ---- Current project ----------------------------------------------------------------------------

void VoxelProject::ToggleIsCurrent() {
  if (!m_core) return;
  if (!m_core->GetAttachedProject()) {
    SetIsCurrent(true);
    FadeBoundingBox();
  } else {
    SetIsCurrent(!GetIsCurrent());
    if (GetIsCurrent()) {
      CreateHistogram();
      CalculateColoc();
      FadeBoundingBox();
    } else {
      StopFadingBoundingBox();
    }
  }
  if (QF::EventManager* events = m_core->GetEventManager()) {
    QF::BasicEvents::GUIAction action;
    action.action = "wrist_selection_action";
    action.argument = GetIsAttached() ? "1" : "0";
    action.inProgress = false;
    events->Emit(action, 32);
  }
}

// ---- Cut planes -----------------------------------------------------------------------------------

void VoxelProject::SetCutPlaneObject(const glm::vec4& plane, bool broadcast) {
  if (m_slabActive) {
    m_octree.ResetCutplane(true);
    m_slabActive = false;
  }
  m_octree.SetCutPlaneObject(plane, broadcast);
}

void VoxelProject::ResetCutPlaneObject() {
  m_octree.ResetCutplane(true);
  m_slabActive = false;
}

void VoxelProject::SetSlab(const glm::vec4& first, const glm::vec4& second, bool broadcast) {
  ResetCutPlaneObject();
  m_octree.SetCutPlaneObject(first, broadcast);
  NextCutplaneObject();
  m_octree.SetCutPlaneObject(second, broadcast);
  PreviousCutplaneObject();
  if (MultiplayerClient* client = Client()) client->UpdateCutplanes(m_octree.GetCutPlaneList());
  m_slabActive = true;
}

// ---- Frames and playback ----------------------------------------------------------------------------

MultiplayerClient* VoxelProject::Client() const {
  return m_core ? m_core->GetMultiplayerClient() : nullptr;
}

int VoxelProject::GetFrameCount() {
  return m_projectFile.IsEmpty() ? 0 : std::max(0, m_projectFile.GetFrameCount());
}

void VoxelProject::LoadFrame(int frame, bool notify) {
  if (frame < 0 || frame >= GetFrameCount() || frame == m_currentFrameId) return;
  m_currentFrameId = frame;
  // A position within half a frame of the new frame stays: stepping keeps its fraction.
  if (std::abs(float(frame) - std::round(m_framePosition)) >= 1.0f) m_framePosition = float(frame);
  m_octree.SetFrame(frame);
  m_loadState = 1;
  if (notify && !m_isPlaying)
    if (MultiplayerClient* client = Client()) {
      if (GetIsAttached())
        client->UpdateAttachedTimepointID(uint32_t(frame));
      else
        client->UpdateTimepointID(uint32_t(frame));
    }
}

void VoxelProject::LoadFirstFrame() {
  if (GetFrameCount() > 0) LoadFrame(0, true);
}

void VoxelProject::SwitchFrame(bool forward) {
  const int n = GetFrameCount();
  if (n == 1) {
    PRINTFUNC_LOCATED(1, "Can not load next frame! There only one frame.");
    return;
  }
  // A file without frames has nothing to step through (and f mod 0 would not be defined).
  if (n <= 0) return;
  m_framePosition += forward ? 1.0f : -1.0f;
  int f = int(std::round(m_framePosition));
  UpdateKeyFrameTime();
  // Without a key-frame manager the timeline is the one UpdateKeyFrameTime would have set.
  KeyFrameManager* keys = m_core ? m_core->GetKeyFrameManager() : nullptr;
  const int t = keys ? keys->GetTime() : int(m_framePosition * 1000.0f / GetFrameHzValue());
  const int e = keys ? keys->GetEndTime() : 0;
  if (f >= n && t > e)
    f = m_isLooping ? 0 : n - 1;
  else if (f < 0)
    f = m_isLooping ? n - 1 : 0;
  LoadFrame(((f % n) + n) % n, true);
}

void VoxelProject::SetPlayState(bool playing, bool notify) {
  m_isPlaying = playing;
  if (!notify) return;
  MultiplayerClient* client = Client();
  if (!client) return;
  if (GetIsAttached()) {
    client->UpdateIsAttachedMoviePlaying(playing);
    if (!playing) client->UpdateAttachedTimepointID(uint32_t(std::max(0, m_currentFrameId)));
  } else {
    client->UpdateIsMoviePlaying(playing);
    if (!playing) client->UpdateTimepointID(uint32_t(std::max(0, m_currentFrameId)));
  }
}

void VoxelProject::SetFrameHzIndex(int index, bool notify) {
  m_frameHzIndex = ((index % kFrameHzCount) + kFrameHzCount) % kFrameHzCount;
  UpdateKeyFrameTime();
  if (!notify) return;
  if (MultiplayerClient* client = Client()) {
    if (GetIsAttached())
      client->UpdateAttachedFrameHz(uint8_t(m_frameHzIndex));
    else
      client->UpdateFrameHz(uint8_t(m_frameHzIndex));
  }
}

void VoxelProject::ResetFrameHz() {
  m_frameHzIndex = m_defaultFrameHzIndex;
  if (MultiplayerClient* client = Client()) {
    if (GetIsAttached())
      client->UpdateAttachedFrameHz(uint8_t(m_frameHzIndex));
    else
      client->UpdateFrameHz(uint8_t(m_frameHzIndex));
  }
}

void VoxelProject::UpdateKeyFrameTime() {
  KeyFrameManager* keys = m_core ? m_core->GetKeyFrameManager() : nullptr;
  if (!keys) return;
  const int t = int(m_framePosition * 1000.0f / GetFrameHzValue());
  if (keys->GetPlayIntroSequence() || keys->GetPlayKeyFrameSequence() || keys->GetIsCapturing())
    return;
  keys->SetTime(t, false);
  keys->SetAreMenusDirty(true, true);
}

void VoxelProject::AdvanceMovieClock(float seconds) {
  KeyFrameManager* keys = m_core ? m_core->GetKeyFrameManager() : nullptr;
  NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
  const int rate = ConfigManager::GetIntVariable("captureFrameRate");
  if (keys && keys->GetIsCapturing() && narration && narration->GetState() == 2 && rate > 0)
    m_movieTime += 1.0f / float(rate);
  else
    m_movieTime += seconds;
}

void VoxelProject::PlaybackStep() {
  const float period = 1.0f / GetFrameHzValue();
  if (m_movieTime <= period || !m_isPlaying) {
    if (!m_isPlaying) m_isMovieStalling = false;
    return;
  }
  m_movieTime = 0.0f;
  if (m_currentFrameId != m_lastCheckedFrameId) {
    m_isMovieStalling = m_octree.GetCountOfMissingBlock() != 0;
    m_lastCheckedFrameId = m_currentFrameId;
  }
  const int n = GetFrameCount();
  if (n <= 1 || m_loadState != 2) return;
  if (m_isLooping) {
    LoadNextFrame();
  } else if (m_playForward) {
    if (m_currentFrameId < n - 1) {
      LoadNextFrame();
    } else {
      m_playForward = false;
      LoadPreviousFrame();
    }
  } else if (m_currentFrameId > 0) {
    LoadPreviousFrame();
  } else {
    m_playForward = true;
    LoadNextFrame();
  }
}

void VoxelProject::FollowWorldState() {
  MultiplayerClient* client = Client();
  NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (!world) return;
  const bool connected = client && client->GetState() == MultiplayerClient::State::Connected;
  if (!connected && !(narration && narration->GetState() == 2)) return;
  namespace Offset = StateSync::RecordOffset;
  const bool attached = GetIsAttached();
  const bool playing =
      world->GetField<bool>(attached ? Offset::IsAttachedMoviePlaying : Offset::IsMoviePlaying);
  if (playing != m_isPlaying) {
    m_isPlaying = playing;
    m_areMovieControlsDirty = true;
  }
  const int rate = world->GetField<uint8_t>(attached ? Offset::AttachedFrameHz : Offset::FrameHz);
  if (rate != m_frameHzIndex) {
    m_frameHzIndex = rate % kFrameHzCount;
    UpdateKeyFrameTime();
    m_areMovieControlsDirty = true;
  }
  const int frame =
      int(world->GetField<uint32_t>(attached ? Offset::AttachedTimepointID : Offset::TimepointID));
  if (!m_isPlaying && frame != m_currentFrameId) {
    LoadFrame(frame, false);
    m_areMovieControlsDirty = true;
  }
}
