/*
 * Runs a volume project through its life: setup, per-frame update, drawing, mask and mesh
 * analysis, cut planes and time playback. Update is the hub: it advances the movie clock, lets the
 * octree work, and moves playback on once the frame is complete. LoadFrame sets m_loadState to 1,
 * Update raises it to 2 when no block is missing, and PlaybackStep waits for that 2. Local changes
 * go out through the multiplayer client, and FollowWorldState brings shared ones in without
 * sending them back. Histograms are requested from the octree, whose ready flags
 * SendResultsToTablet polls and clears.
 */
#include "projects/voxelproject/voxelproject.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <tuple>

#include "configsettings/configmanager.h"
#include "core.h"
#include "crosshair.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/headslabmanager/headslabmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"
#include "foundation/voxels/dataslicerenderer.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/liveprojectbuilder.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "inputmanager/inputmanager.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "online/dvidgrabber/dvidgrabber.h"
#include "platform/gl/glloader.h"
#include "presentations/cardmanager.h"
#include "printfunc.h"
#include "projectfileio/maskoctreereader.h"
#include "projectfileio/projectio.h"
#include "projects/usercoordinateframetransformation.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/tablet.h"

namespace {
// Vertices per row and column of the renderer's screen grid.
constexpr int kGridSize = 100;
// Framework key codes of the project's keys: M toggles foveation, F5 the current project.
constexpr int kKeyM = 28;
constexpr int kKeyF5 = 48;
}  // namespace

// The conversion to a base needs the complete class, so these functions let code that sees only a
// declaration of VoxelProject obtain the interface.
IVolumeView* VolumeViewOf(VoxelProject* project) {
  return project;
}
IProjectView* ProjectViewOf(VoxelProject* project) {
  return project;
}

VoxelProject::VoxelProject(Core* core, bool attached)
    : BaseProject(core, attached),
      m_voiceRule(std::make_shared<VoiceCmd::GrammarRule>(VoiceCmd::GrammarRule::Sequence, false)),
      m_meshSet(std::make_shared<MeshSet>()),
      m_dvr(std::make_shared<DenseVoxelRenderer>()),
      m_dataSliceRenderer(std::make_shared<DataSliceRenderer>()) {
  // Mask records go into this project's own mask file.
  GetROIManager()->SetOctreeDriver(&m_octree);
  CreateMultivariateMap();
}

VoxelProject::~VoxelProject() {
  // Held until the base destructor has told the geometry job to keep off.
  LockGeometryForDestruction();
  // The counter's queued jobs must find the run cancelled before the managers, the pool and
  // the octree go.
  m_autoCounter.reset();
  if (m_taskPool) m_taskPool->StopWorkers();
  ReleaseManagersForDestruction();
  if (m_core) {
    // SetIsCurrent puts the scale bar into the scene under these same conditions; this takes it
    // out again.
    if (m_isCurrent && !IsConnected() && ConfigManager::GetBoolVariable("scaleBar"))
      if (ObjectScene* scene = m_core->GetObjectScene())
        if (auto scaleBar = GetMeasuringToolManager()->GetScaleBar())
          scene->Remove(scaleBar, "Default");
    // The handlers from Init capture a raw `this`. Left registered, a key release after this point
    // would call into a destroyed project.
    if (InputManager* input = m_core->GetInputManager()) input->RemoveHandlersOf(this);
    MultiplayerClient* client = Client();
    NarrationPlayer* narration = m_core->GetNarrationPlayer();
    // While a narration is restoring a state, nothing blank is sent, as it could land on top of
    // what is being restored.
    if (client && !(narration && narration->GetIsRestoringState())) SendEmptyState(*client);
  }
  m_transformation.reset();
  if (!m_core) return;
  if (MenuStateMachine* menus = m_core->GetMenuStateMachine()) menus->SetNeedsRefresh(true);
  if (QF::EventManager* events = m_core->GetEventManager()) {
    // The tablet turns to its histogram page.
    QF::BasicEvents::GUIAction action;
    action.action = "histogramTab";
    action.inProgress = false;
    events->Emit(action, 64);
  }
}

// Overwrites the shared record field by field so that peers do not keep what this project sent
// last. The empty value differs by field: project transform and cut planes become zero, meshes and
// ray caster return to the identity, and lists are sent empty.
void VoxelProject::SendEmptyState(MultiplayerClient& client) {
  if (GetIsAttached())
    client.UpdateAttachedProjectTransform(glm::mat4(0.0f));
  else
    client.UpdateProjectTransform(glm::mat4(0.0f));
  client.UpdateCutplanes(std::vector<glm::vec4>(OctreeDriver::kMaxCutPlanes, glm::vec4(0.0f)));
  if (m_meshSet)
    for (const MeshSet::MeshPtr& mesh : m_meshSet->GetMeshes())
      client.UpdateMeshTransforms(mesh->GetName(), glm::mat4(1.0f));
  client.UpdateCountingPoints({});
  client.UpdateCountingPointColorMap({});
  client.UpdateMultiTrackingSeries({});
  client.UpdateMultiTrackingHash("");
  client.UpdateArrowDecorations({});
  client.UpdateBoxDecorations({});
  client.UpdateAngleMeasurements({});
  client.UpdateLengthMeasurements({});
  client.UpdateLabels({});
  client.UpdateSurfaceTagOpacities({});
  client.UpdateRayCasterTransform(glm::mat4(1.0f));
  client.UpdateIsRayCasterSaved(false);
  client.UpdateMVDSource(0);
  ResetMultivariateMap();
}

void VoxelProject::Init() {
  m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  // The constructor already made one renderer of each kind, so the pointers are set before Init
  // runs; these fresh ones are the ones that get initialised.
  m_dvr = std::make_shared<DenseVoxelRenderer>();
  m_dvr->Init(kGridSize, kGridSize);
  m_dataSliceRenderer = std::make_shared<DataSliceRenderer>();
  m_dataSliceRenderer->Init();
  m_renderSchemes = std::make_unique<RenderSchemes>();
  m_crosshair = std::make_shared<Crosshair>(m_core);
  m_movieTime = 0.0f;
  m_loadState = 0;
  m_transformation->SetBoundingBox(Box{glm::vec3(-1.0f), glm::vec3(1.0f)});
  if (!m_core) {
    m_dvr->SetVoxelDistortion(false);
    return;
  }
  if (CardManager* cards = m_core->GetCardManager())
    if (cards->GetIsRestoringSharedCard().first) {
      ResetPositionInRoom();
      SetIsTransformationDirty(true);
    }
  if (InputManager* input = m_core->GetInputManager()) {
    constexpr int kRelease = 2;
    // The last argument registers this project as the handler's owner, which is the key the
    // destructor uses to remove both handlers.
    input->AddActionHandler(
        kKeyM, kRelease, new FunctionActionHandler(kRelease, [this] { OnFoveatedToggle(); }), this);
    input->AddActionHandler(
        kKeyF5, kRelease, new FunctionActionHandler(kRelease, [this] { ToggleIsCurrent(); }), this);
  }
  if (VoiceCmd::VoiceCommandManager* voice = m_core->GetVoiceCommandManager()) {
    voice->GetGrammarRuleRegistry()->AddRule(2, m_voiceRule);
    UpdateVCmdGrammarRule();
  }
  // The base project subscribed already; subscribing again keeps one subscription.
  if (QF::EventManager* events = m_core->GetEventManager())
    events->Subscribe<VoiceCmd::VoiceCommandEvent>(this, kVoiceGroups);
  // Foveated rendering serves headsets; the monitor view renders undistorted.
  VRSelector* selector = m_core->GetVRSelector();
  if (!(selector && selector->ShouldUseVirtualDisplay())) m_dvr->SetVoxelDistortion(false);
}

// The steps feed one another. AdvanceMovieClock comes before PlaybackStep, which compares the
// clock with the frame period, and the missing blocks are counted after the octree has updated.
// FollowWorldState runs after playback, so a frame it loads is first worked on by the octree in
// the next Update.
void VoxelProject::Update(float seconds) {
  BaseProject::Update(seconds);
  UpdateMultivariateSource();
  UpdateVoxelAspect();
  if (m_liveProjectBuilder) CheckLiveProject();
  AdvanceMovieClock(seconds);

  KeyFrameManager* keys = m_core ? m_core->GetKeyFrameManager() : nullptr;
  ScreenSaver* saver = m_core ? m_core->GetScreenSaver() : nullptr;
  const bool capturing = keys && keys->GetIsCapturing();
  m_octree.SetUseFakeHeadPosition(capturing);
  m_octree.SetUseHeadClipping(!capturing && !(saver && saver->GetIsScreenSaverOn()));
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (world && world->GetChanged()) ReceiveSharedProjectSettings();
  m_octree.Update();
  // Only a frame that LoadFrame has marked 1 can become 2. PlaybackStep does not move on before
  // that, so a slow load holds the movie on its frame instead of skipping ahead.
  if (m_loadState == 1 && m_octree.GetCountOfMissingBlock() == 0) m_loadState = 2;
  PlaybackStep();
  if (m_citationTexture && ConfigManager::GetBoolVariable("showCitation")) DrawCitationPanel();

  // Cut meshes: the setting, or while a session or narration runs, the shared flag.
  bool cutMeshes = ConfigManager::GetBoolVariable("cutMesh");
  // When the shared state leads but there is no world record, the result is false and not the
  // local setting.
  if (FollowsSharedState())
    cutMeshes = world && world->GetField<bool>(StateSync::RecordOffset::CutMeshes);
  // A count of zero stops the cutting for the meshes alone; the octree keeps its planes, and the
  // meshes get the count back when the setting returns.
  if (m_meshSet) m_meshSet->SetCutPlaneCount(cutMeshes ? m_octree.GetCutPlaneCount() : 0);

  PushRoomLines();
  if (m_autoCounter) UpdateAutoCountingProgress();
  SendResultsToTablet();
  m_dvr->SetTime(float(GetFadeTimer()) * 0.001f);
  QF::VRWorldTransform* vrWorld = m_core ? m_core->GetVRWorldTransform() : nullptr;
  GetSlabManager()->Update(vrWorld, this);
  EnableCutPlaneOption();
  if (m_meshSet) {
    // Without a VR transform the world origin serves as the head position. The viewer is converted
    // because the mesh set is given a position in model space.
    const glm::vec3 head = vrWorld ? vrWorld->GetHeadWorldPosition() : glm::vec3(0.0f);
    const glm::vec3 viewer = m_transformation ? m_transformation->WorldToModel(head) : head;
    m_meshSet->Update(GetGrFront(), viewer, seconds);
  }
  if (m_liveProjectBuilder) m_liveProjectBuilder->Update();
  if (m_crosshair) m_crosshair->Draw();
  FollowWorldState();
  if (m_taskPool) m_taskPool->Update();
}

void VoxelProject::UpdateVoxelAspect() {
  if (!m_transformation || m_projectFile.IsEmpty()) return;
  if (ConfigManager::GetBoolVariable("forceIsotropicity")) {
    // The corrected placement multiplies the voxel box by the aspect, so the aspect follows
    // the voxel size itself: a voxel twice as deep is drawn twice as deep. Squared length 3,
    // as (1, 1, 1) has, so that cubic voxels keep their size.
    const glm::vec3 v = m_projectFile.GetVoxelSize();
    const float squared = glm::dot(v, v);
    // Zero, negative and infinite sizes are refused, and so is NaN, since a comparison with NaN is
    // false. Such a file is shown with aspect 1 instead of a collapsed volume.
    const bool usable =
        squared > 0.0f && std::isfinite(squared) && v.x > 0.0f && v.y > 0.0f && v.z > 0.0f;
    // A voxel size of (1, 1, 2) has squared length 6, so the factor is sqrt(0.5) and the aspect
    // about (0.71, 0.71, 1.41), whose squares add up to 3 again.
    m_transformation->SetVoxelAspect(usable ? v * std::sqrt(3.0f / squared) : glm::vec3(1.0f));
  } else {
    m_transformation->SetVoxelAspect(glm::vec3(1.0f));
  }
}

// Polls a project file that is still growing. A change of dimensions is handled before a change of
// frame count, so that the newest frame is loaded into the tree that fits the new box.
void VoxelProject::CheckLiveProject() {
  if (m_projectFile.IsEmpty()) return;
  const glm::vec3 dimensions = GetStackSize();
  if (dimensions != m_stackSize) {
    // The file grew: a new box, a new tree over it, the wrist menu for its channels.
    m_stackSize = dimensions;
    // The box is centred on the model origin: a 512 x 512 x 100 stack spans -256 to 256 and -50 to
    // 50. It is set before the octree is initialised, because the octree receives this
    // transformation.
    if (m_transformation)
      m_transformation->SetBoundingBox(Box{-dimensions / 2.0f, dimensions / 2.0f});
    m_octree.Init(m_projectFile, m_transformation.get(), GetRenderSchemes(), m_dvr.get(), m_core,
                  GetIsAttached());
    if (MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr)
      menus->RebuildWristMenu(int(m_projectFile.GetChannelCount()),
                              m_core->GetAttachedProject() != nullptr);
    ResetPositionInRoom();
  }
  const int frames = GetFrameCount();
  if (frames != m_frameCount) {
    m_frameCount = frames;
    // Jumps to the newest frame: a count of 5 loads frame 4. Should the count drop to 0, LoadFrame
    // refuses frame -1.
    LoadFrame(frames - 1, true);
  }
  RoomManager* room = m_core ? m_core->GetRoom() : nullptr;
  if (!room) return;
  if (m_frameCount > 0)
    room->PushTextline("<c#ff7777ff>Live Project Frames Dropped:<b> %d%%</b></c>",
                       m_liveProjectBuilder->GetDroppedFramesCount() * 100 / m_frameCount);
  const float latency = m_liveProjectBuilder->GetLastFrameSeconds();
  if (latency != -1.0f)
    room->PushTextline("<c#ff7777ff>Latency for Last Frame:<b> %.2f seconds</b></c>",
                       double(latency));
}

void VoxelProject::PushRoomLines() {
  RoomManager* room = m_core ? m_core->GetRoom() : nullptr;
  if (!room) return;
  const std::string name = m_projectFile.IsEmpty() ? std::string() : m_projectFile.GetProjectName();
  room->PushTextline("Project name: <c#a0a010ff>%s</c>", name.c_str());
  room->PushTextline("Current experiment: <c#dd733cff>%s</c>", m_currentExperiment.c_str());
  room->PushTextline("Frame: <c#a0a010ff>%d</c>", m_currentFrameId + 1);
  room->PushTextline("Total number of frames: <c#a0a010ff>%d</c>", GetFrameCount());
  RenderSchemes::Render* render =
      m_renderSchemes ? m_renderSchemes->GetRender(m_renderSchemes->GetCurrentRenderID()) : nullptr;
  const std::string shader = render ? render->GetName() : std::string();
  room->PushTextline("Current shader: <c#a0a010ff>%s</c>", shader.c_str());
}

void VoxelProject::UpdateAutoCountingProgress() {
  RoomManager* room = m_core ? m_core->GetRoom() : nullptr;
  if (!room) return;
  const float progress = m_autoCounter->GetProgress();
  // A finished counter stays at progress 1 while m_autoCounter still exists. The test against 1
  // keeps the bar, closed below on completion, from opening again on the next update.
  if (!room->IsProgressBarOpen() && progress != 1.0f) room->OpenProgressBar("Auto Counting");
  room->UpdateProgressBar(progress);
  if (room->IsProgressBarOpen() && progress >= 1.0f) room->CloseProgressBar();
}

void VoxelProject::SendResultsToTablet() {
  Tablet* tablet = m_core ? m_core->GetTablet() : nullptr;
  if (!tablet) return;
  // While ids wait in m_pendingMaskIds, finished histograms belong to the masks being worked
  // through, so they are held back from the tablet. The ready flag is cleared after display, so
  // one result is not sent again on every update.
  if (m_octree.GetIsHistogramReady() && m_pendingMaskIds.empty()) {
    const glm::vec4 colours[4] = {m_colorMatrix[0], m_colorMatrix[1], m_colorMatrix[2],
                                  m_colorMatrix[3]};
    tablet->DisplayHistogram(m_octree.GetHistogram(), colours);
    tablet->DisplayAverageIntensities(m_octree.GetAverageIntensities(), colours);
    tablet->DisplayPorosity(m_octree.GetPorosity());
    m_octree.SetIsHistogramReady(false);
  }
  if (m_octree.GetIsColocReady()) {
    const glm::vec2 coefficients = m_octree.GetColocCoeff();
    tablet->DisplayColocalization(coefficients);
    m_octree.SetIsColocReady(false);
  }
}

void VoxelProject::EnableCutPlaneOption() {
  RenderSchemes::Render* render = m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
  // Acts only on the step from disabled to enabled, so the shader variant is sent to the peers
  // once and not on each update. This method does not switch the option off when the planes go.
  if (!render || render->IsOptionEnabled("CUT_PLANE") || m_octree.GetCutPlaneCount() < 1) return;
  render->EnableOption("CUT_PLANE", true, false);
  if (MultiplayerClient* client = Client()) {
    if (GetIsAttached())
      client->UpdateAttachedShaderVariant(render->GetActiveVariant());
    else
      client->UpdateShaderVariant(render->GetActiveVariant());
  }
}

void VoxelProject::OnNonUIRender(int depthTexture, bool multisampled, QF::Camera* camera) {
  if (!camera) return;
  m_dataSliceRenderer->Render(*camera, this);
  // An empty set draws nothing and leaves the GL state alone.
  if (m_meshSet && m_meshSet->HasMeshes()) {
    m_meshSet->DrawHighlights(camera);
    m_meshSet->Draw(camera);
  }
  if (m_transformation) GetGrFront()->Draw(camera, m_transformation->GetCorrectedTransform());
  GetDVIDGrabber()->Draw(camera, this);
  // Runs ahead of the octree's draw, so that the mask chosen here is the one in force for that
  // draw. Each call with a camera advances the queue by one step.
  TakeNextMaskStatistics();
  m_octree.Draw(depthTexture, multisampled, camera);
  m_octree.OnDrawFinish();
  if (m_transformation) GetGrMarkers()->Draw(camera, m_transformation->GetCorrectedTransform());
}

// Gives each queued mask its own histogram request, one per draw, taken from the back of the list.
// With ids 3 and 7 queued, the first call takes 7, the second 3, and the third returns to the mask
// selected in the ROI manager and asks for its histogram. m_maskStatisticsPending makes that
// return happen once.
void VoxelProject::TakeNextMaskStatistics() {
  if (!m_pendingMaskIds.empty()) {
    const uint16_t id = m_pendingMaskIds.back();
    m_pendingMaskIds.pop_back();
    m_octree.SetMaskID(id);
    m_octree.SetCreateHistogram(true, 0, true);
    m_maskStatisticsPending = true;
  } else if (m_maskStatisticsPending) {
    m_octree.SetMaskID(GetROIManager()->GetMaskID());
    CreateHistogram();
    m_maskStatisticsPending = false;
  }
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

// Creates the schemes on demand, so they can be asked for before Init. Init replaces the object,
// so a pointer fetched earlier must not be kept across it.
RenderSchemes* VoxelProject::GetRenderSchemes() {
  if (!m_renderSchemes) m_renderSchemes = std::make_unique<RenderSchemes>();
  return m_renderSchemes.get();
}

TaskManager* VoxelProject::GetTaskManager() {
  // The pool exists only after the first request, which is why Update and the destructor test
  // m_taskPool before using it.
  if (!m_taskPool) m_taskPool = std::make_unique<SteppedTaskManager>();
  return m_taskPool.get();
}

void VoxelProject::TiledConvolution(bool tiled) {
  // The test is on the pointer and not on progress: a counter that has finished also blocks a new
  // run until ResetAutoCounter clears it.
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
  // The lower limit is one step of an 8-bit intensity, so a zero threshold does not reach the
  // counter. Without a current render the threshold is still 0 here and becomes 1/255.
  threshold = std::clamp(threshold, 1.0f / 255.0f, 1.0f);
  m_autoCounter = std::make_shared<AutoCounterDisField>(this, GetTaskManager(), threshold, tiled);
  m_autoCounter->Run();
}

void VoxelProject::ResetAutoCounter() {
  m_autoCounter.reset();
}

bool VoxelProject::AreClimbersDone() {
  return !m_autoCounter || GetCountingPointManager()->GetDrawTempPoints();
}

// Lists the mask ids that occur in the volume, in ascending order and without 0. It visits each
// cell of the finest grid, marks the ids found in the block that covers it, and reads the marks
// out at the end, so duplicates cost nothing in the result. This reads voxel data on the calling
// thread and takes time in proportion to the volume.
std::vector<uint16_t> VoxelProject::GetMaskedTags() {
  std::vector<uint16_t> tags;
  if (m_projectFile.IsEmpty()) return tags;
  ProjectIO::Project& project = m_projectFile;
  const int H = std::max(0, project.GetPyramidHeight());
  const int K = project.GetTreeK() == 4 ? 4 : 8;
  const glm::ivec3 bs = project.GetBlockSize();
  // The height limit bounds the walk below: at H = 10 the grid already has 1024 cells along a
  // side. A block size of zero or less would give no cells to address.
  if (glm::any(glm::lessThanEqual(bs, glm::ivec3(0))) || H > 10) return tags;
  MaskOctreeReader reader;
  // The block size is rounded up to a multiple of 4 on each axis: 30 becomes 33 / 4 * 4 = 32,
  // while 32 stays 32.
  reader.Init(project, int(project.GetDataType()), int(project.GetChannelCount()), (bs + 3) / 4 * 4,
              0, H);
  // Every finest block's mask, each stored block read once (a coarser one stands for many).
  std::bitset<65536> present;
  std::set<std::tuple<int, float, float, float>> seen;
  const int n = 1 << H;
  // A tree with eight children halves all three axes; one with four leaves z whole, so a single
  // layer of cells covers it.
  const glm::ivec3 cells(n, n, K == 8 ? n : 1);
  for (int z = 0; z < cells.z; ++z)
    for (int y = 0; y < cells.y; ++y)
      for (int x = 0; x < cells.x; ++x) {
        // The level is passed as a variable and read back for the key, because the reader may
        // answer with a coarser block than was asked for. In an octree of height 3, a block at
        // level 2 answers for eight cells and is scanned for the first of them only.
        int level = H;
        auto [block, origin] =
            reader.GetBlockByPoint(0, level, glm::vec3(glm::ivec3(x, y, z) * bs));
        if (!block.Valid() || !seen.insert({level, origin.x, origin.y, origin.z}).second) continue;
        // Limits the scan to the unrounded block size, so that rows and columns added by the
        // rounding are not read as mask data.
        const glm::ivec3 size = glm::min(block.GetSize(), bs);
        for (int bz = 0; bz < size.z; ++bz)
          for (int by = 0; by < size.y; ++by) {
            const uint8_t* row = block.GetScanLinePtr(by, bz);
            for (int bx = 0; bx < size.x; ++bx) {
              uint16_t v;
              // Mask voxels are two bytes wide in a byte buffer; copying them avoids a misaligned
              // or wrongly typed read.
              std::memcpy(&v, row + 2 * bx, 2);
              present.set(v);
            }
          }
      }
  // The counter is an int on purpose: a uint16_t would wrap from 65535 to 0 and the loop would not
  // end.
  for (int id = 1; id < 65536; ++id)
    if (present.test(size_t(id))) tags.push_back(uint16_t(id));
  return tags;
}

// Gathers the limits that decide which voxels are visible, passes them to the culling program as
// uniforms, and then hands program, mask ids and frame to the mesh manager. It needs a current
// project with a file, and it declines while the manager reports earlier work.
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
  RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
  const bool multiChannel = int(m_projectFile.GetChannelCount()) > 1;
  if (render) threshold = render->GetNativeThreshold(channel, multiChannel);
  threshold = glm::clamp(threshold, glm::vec2(0.0f), glm::vec2(1.0f));
  const bool colourMap = render && render->IsOptionEnabled("COLORMAP");

  QF::Shader* program = QF::ShaderManager::GetInstance().GetComputeProgram("MaskCull.cs");
  // The glUniform calls below write to the program in use, so this has to come before the first of
  // them.
  program->Use();
  auto setInt = [&](const char* name, int v) {
    // A negative location means the linked program has no such active uniform, and the value is
    // skipped.
    const GLint at = program->GetUniform(name).location;
    if (at >= 0) glUniform1i(at, v);
  };
  auto setFloat = [&](const char* name, float v) {
    const GLint at = program->GetUniform(name).location;
    if (at >= 0) glUniform1f(at, v);
  };
  auto setVec2 = [&](const char* name, const glm::vec2& v) {
    const GLint at = program->GetUniform(name).location;
    if (at >= 0) glUniform2f(at, v.x, v.y);
  };
  setInt("u_overlapMask", 0);
  setInt("u_useColorMap", colourMap ? 1 : 0);
  setVec2("u_nativeThreshold", threshold);
  setInt("u_cullPaint", 0);
  if (colourMap) {
    // The mesh keeps to what the colour map shows: the render's contrast, intensity,
    // threshold and window, per channel where the project has several.
    const int c = std::clamp(channel, 0, 3);
    float contrast = SliderValueOr(render->GetFloatSlider("Contrast"), "Contrast", 1.0f);
    // The intensity sliders are named "Brightness" in the shipped schemes.
    auto floatNamed = [&](const char* first, const char* second) {
      RenderSlider<float>* slider = render->GetFloatSlider(first);
      return slider ? slider : render->GetFloatSlider(second);
    };
    float intensity = SliderValueOr(floatNamed("Intensity", "Brightness"), "Intensity", 1.0f);
    glm::vec2 range =
        SliderValueOr(render->GetVec2Slider("Threshold"), "Threshold", glm::vec2(0, 1));
    glm::vec2 window = SliderValueOr(render->GetVec2Slider("Window"), "Window", glm::vec2(0, 1));
    if (multiChannel) {
      contrast *= SliderValueOr(render->GetVec4Slider("Contrast"), "Contrast", glm::vec4(1.0f))[c];
      // The channel's contrast multiplies the global one, but its intensity replaces the global
      // value. Channels 0 to 2 come from a three-part slider; the fourth has no place there and
      // uses a slider of its own.
      intensity = c == 3 ? SliderValueOr(floatNamed("Intensity  Ch. 4", "Brightness  Ch. 4"),
                                         "Intensity  Ch. 4", 1.0f)
                         : SliderValueOr(render->GetVec3Slider("Intensity")
                                             ? render->GetVec3Slider("Intensity")
                                             : render->GetVec3Slider("Brightness"),
                                         "Intensity", glm::vec3(1.0f))[c];
      // Intersects the channel's range with the global one: 0.2 to 0.6 within 0.3 to 1 gives 0.3
      // to 0.6.
      auto within = [&](const char* low, const char* high, glm::vec2 global) {
        glm::vec2 r(
            std::max(SliderValueOr(render->GetVec4Slider(low), low, glm::vec4(0.0f))[c], global.x),
            std::min(SliderValueOr(render->GetVec4Slider(high), high, glm::vec4(1.0f))[c],
                     global.y));
        // Ranges that do not overlap would come out reversed. 0.7 to 0.9 within 0 to 0.5 gives 0.7
        // to 0.5, which is closed to the single value 0.5.
        if (r.x > r.y) r.x = r.y;
        return r;
      };
      range = within("RGBA Threshold Low", "RGBA Threshold High", range);
      window = within("RGBA Window Low", "RGBA Window High", window);
    }
    setFloat("u_contrast", contrast);
    setFloat("u_intensity", intensity);
    setVec2("u_threshold", range);
    setVec2("u_window", window);
  }
  meshes.CreateMeshes(m_meshSet, m_projectFile, program, GetMaskedTags(),
                      std::max(0, m_currentFrameId), 0);
}

// ---- Current project ----------------------------------------------------------------------------

void VoxelProject::SetIsCurrent(bool current) {
  if (current == m_isCurrent) return;
  m_isCurrent = current;
  // The flag has already changed at this point; everything below concerns only the scale bar,
  // which is left alone during a session.
  if (!m_core || IsConnected()) return;
  if (!ConfigManager::GetBoolVariable("scaleBar")) return;
  ObjectScene* scene = m_core->GetObjectScene();
  MeasuringToolManager* tools = GetMeasuringToolManager();
  if (!scene) return;
  if (!current) {
    if (auto scaleBar = tools->GetScaleBar()) scene->Remove(scaleBar, "Default");
    return;
  }
  tools->SetUpScaleBar();
  scene->Add(tools->GetScaleBar(), "Default");
}

void VoxelProject::ToggleIsCurrent() {
  if (!m_core) return;
  VRSelector* selector = m_core->GetVRSelector();
  if (selector && selector->ShouldUseVirtualDisplay()) return;
  DilateMasks(false);
  // With no second project there is nothing to switch to, so the key can only make this one
  // current and cannot turn it off.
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

// The id is held by the ROI manager, the octree and the renderer, and the three are set together
// so that statistics and picture refer to the same mask. TakeNextMaskStatistics later changes the
// octree's copy alone and restores it from the ROI manager.
void VoxelProject::SetMaskID(uint16_t id, bool count) {
  GetROIManager()->SetMaskID(id);
  m_octree.SetMaskID(id);
  m_dvr->SetMaskID(id);
  if (count) {
    // Requested before the histogram, so that the pass started by CreateHistogram finds the volume
    // count switched on.
    m_octree.SetCountVolume(true);
    CreateHistogram();
  } else if (m_octree.GetMaskedVolumeByID(id) != 0.0f) {
    CreateHistogram();
  } else {
    // An empty mask has an empty histogram: shown at once, nothing to compute.
    m_octree.ResetHistogram();
    m_octree.SetIsHistogramReady(true);
  }
  CalculateColoc();
}

// ---- Cut planes
// -----------------------------------------------------------------------------------

void VoxelProject::SetCutPlaneObject(const glm::vec4& plane, bool broadcast) {
  // A slab occupies two planes. Setting a single plane ends it, and both are cleared first so that
  // the second one does not go on cutting.
  if (m_slabActive) {
    m_octree.ResetCutplane(true);
    m_slabActive = false;
  }
  SetPlaneOnDriverAndMeshes(plane, broadcast);
}

void VoxelProject::SetPlaneOnDriverAndMeshes(const glm::vec4& plane, bool broadcast) {
  m_octree.SetCutPlaneObject(plane, broadcast);
  // The index is read after the driver has taken the plane, so that meshes and volume keep it
  // under the same number.
  if (m_meshSet) m_meshSet->SetCutPlane(plane, m_octree.GetCutplaneIndex());
}

void VoxelProject::ResetCutPlaneObject() {
  m_octree.ResetCutplane(true);
  m_slabActive = false;
  if (m_meshSet) m_meshSet->SetCutPlaneCount(0);
}

// Builds the slab from two ordinary planes. The reset clears older ones, the first plane goes in
// at the current index and the second at the next, and stepping back leaves the first selected.
void VoxelProject::SetSlab(const glm::vec4& first, const glm::vec4& second, bool broadcast) {
  ResetCutPlaneObject();
  if (m_meshSet) m_meshSet->SetCutPlaneCount(2);
  SetPlaneOnDriverAndMeshes(first, broadcast);
  NextCutplaneObject();
  SetPlaneOnDriverAndMeshes(second, broadcast);
  PreviousCutplaneObject();
  if (MultiplayerClient* client = Client()) client->UpdateCutplanes(m_octree.GetCutPlaneList());
  // Set last, because ResetCutPlaneObject above clears it. SetCutPlaneObject relies on it to know
  // that two planes have to go.
  m_slabActive = true;
}

// ---- Frames and playback
// ----------------------------------------------------------------------------

MultiplayerClient* VoxelProject::Client() const {
  return m_core ? m_core->GetMultiplayerClient() : nullptr;
}

bool VoxelProject::IsConnected() const {
  MultiplayerClient* client = Client();
  return client && client->GetState() == MultiplayerClient::State::Connected;
}

bool VoxelProject::FollowsSharedState() const {
  NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
  return IsConnected() || (narration && narration->GetState() == 2);
}

int VoxelProject::GetFrameCount() {
  return m_projectFile.IsEmpty() ? 0 : std::max(0, m_projectFile.GetFrameCount());
}

void VoxelProject::LoadFrame(int frame, bool notify) {
  // Asking for the frame already shown does nothing, so a repeated request does not put a complete
  // frame back into the loading state.
  if (frame < 0 || frame >= GetFrameCount() || frame == m_currentFrameId) return;
  m_currentFrameId = frame;
  // A position within half a frame of the new frame stays: stepping keeps its fraction.
  if (std::abs(float(frame) - std::round(m_framePosition)) >= 1.0f) m_framePosition = float(frame);
  m_octree.SetFrame(frame);
  m_loadState = 1;
  // During playback single frames are not sent; peers get the play flag and advance on their own.
  // FollowWorldState passes false for notify, so a frame received from the session is not sent out
  // again.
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
  // Called with the position before it is wrapped, because the test below compares the resulting
  // time with the end of the timeline.
  UpdateKeyFrameTime();
  // Without a key-frame manager the timeline is the one UpdateKeyFrameTime would have set.
  KeyFrameManager* keys = m_core ? m_core->GetKeyFrameManager() : nullptr;
  const int t = keys ? keys->GetTime() : FrameTimeMs();
  const int e = keys ? keys->GetEndTime() : 0;
  // With five frames, stepping past frame 4 gives f = 5. Beyond the timeline's end that becomes 0
  // when looping and 4 otherwise; with time left, 5 goes through and the modulo below turns it
  // into 0. Stepping back from 0 gives -1, which becomes 4 when looping and 0 otherwise.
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
    // Stopping sends the frame reached, since LoadFrame stayed silent while playing. The lower
    // limit matters because -1 cast to uint32_t would become 4294967295.
    if (!playing) client->UpdateAttachedTimepointID(uint32_t(std::max(0, m_currentFrameId)));
  } else {
    client->UpdateIsMoviePlaying(playing);
    if (!playing) client->UpdateTimepointID(uint32_t(std::max(0, m_currentFrameId)));
  }
}

void VoxelProject::SetFrameHzIndex(int index, bool notify) {
  // The remainder of a negative number is negative in C++, so the count is added before the second
  // modulo. Index -1 gives the last rate and kFrameHzCount the first.
  m_frameHzIndex = ((index % kFrameHzCount) + kFrameHzCount) % kFrameHzCount;
  UpdateKeyFrameTime();
  if (notify) SendFrameHz();
}

void VoxelProject::ResetFrameHz() {
  m_frameHzIndex = m_defaultFrameHzIndex;
  SendFrameHz();
}

void VoxelProject::SendFrameHz() {
  if (MultiplayerClient* client = Client()) {
    if (GetIsAttached())
      client->UpdateAttachedFrameHz(uint8_t(m_frameHzIndex));
    else
      client->UpdateFrameHz(uint8_t(m_frameHzIndex));
  }
}

int VoxelProject::FrameTimeMs() const {
  // Rounded up: the clock reads its frame back as floor(rate * time), and a truncated time
  // (7 frames at 3 Hz: 2333 ms) would read as the frame before.
  return int(std::ceil(m_framePosition * 1000.0f / GetFrameHzValue()));
}

void VoxelProject::UpdateKeyFrameTime() {
  KeyFrameManager* keys = m_core ? m_core->GetKeyFrameManager() : nullptr;
  if (!keys) return;
  const int t = FrameTimeMs();
  // An intro, a key-frame sequence or a capture drives the timeline itself, and setting the time
  // here would pull it off course.
  if (keys->GetPlayIntroSequence() || keys->GetPlayKeyFrameSequence() || keys->GetIsCapturing())
    return;
  keys->SetTime(t, false);
  keys->SetAreMenusDirty(true, true);
}

void VoxelProject::AdvanceMovieClock(float seconds) {
  KeyFrameManager* keys = m_core ? m_core->GetKeyFrameManager() : nullptr;
  NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
  const int rate = ConfigManager::GetIntVariable("captureFrameRate");
  // A captured narration advances by a fixed step, 1/30 s at a rate of 30, however long the frame
  // took to render. A rate of zero or less falls back to real time, which also avoids the division
  // by zero.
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
  // The clock is cleared and not reduced by the period, so lost time is not made up: at 4 Hz, an
  // update lasting one second still moves one frame and not four.
  m_movieTime = 0.0f;
  // Checked at the first tick after a frame change, so the flag says whether blocks were still
  // missing when the next frame was due. It keeps that value until the frame changes or playback
  // stops.
  if (m_currentFrameId != m_lastCheckedFrameId) {
    m_isMovieStalling = m_octree.GetCountOfMissingBlock() != 0;
    m_lastCheckedFrameId = m_currentFrameId;
  }
  const int n = GetFrameCount();
  // A tick that finds the frame incomplete is dropped, and the next attempt comes a full period
  // later, as the clock has already been cleared.
  if (n <= 1 || m_loadState != 2) return;
  if (m_isLooping) {
    LoadNextFrame();
  } else if (m_playForward) {
    // Without looping, playback runs back and forth: three frames give 0, 1, 2, 1, 0, 1. The turn
    // loads the neighbouring frame in the same step, so the end frame is not held for a second
    // period.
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

// Applies the shared playback state in one direction only. The play flag and rate are written
// straight to the members and not through SetPlayState or SetFrameHzIndex with notify, so what
// arrives from the session is not sent back to it.
void VoxelProject::FollowWorldState() {
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (!world || !FollowsSharedState()) return;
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
  // The shared frame counts only while stopped. During playback it is not updated for each frame,
  // and following it would pull the movie back to an old position.
  if (!m_isPlaying && frame != m_currentFrameId) {
    LoadFrame(frame, false);
    m_areMovieControlsDirty = true;
  }
}
