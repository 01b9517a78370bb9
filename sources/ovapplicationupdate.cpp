// The frame update: every manager advances once, in a fixed order, and the local and the
// shared multi-user state are kept in step.
#include "platform/gl/glloader.h"
#include "platform/openvr/desktopruntime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "aws/s3handler.h"
#include "capture/capturemanager.h"
#include "capture/dronecamera.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/supplementalfilemanager.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/imagearc.h"
#include "foundation/voxels/imagerender.h"
#include "geometryrenderer/confettimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "interactiveobject/objectscene.h"
#include "ipc/ddehandler.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "monitorlaser.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "narration/narrationplayer.h"
#include "ovapplication.h"
#include "presentations/podium.h"
#include "presentations/presentationmanager.h"
#include "presentations/preview.h"
#include "presentations/teleprompter.h"
#include "projectfileio/projectio.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/desktopmousecontroller.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfcamerafreeflightcontroller.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "sharedprojectsync.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/toolchain.h"
#include "tutorial/tutorial.h"
#include "usagereporter/usagereporter.h"
#include "virtualdisplay/flipmenu.h"
#include "virtualdisplay/tablet.h"
#include "virtualdisplay/virtualdisplay.h"
#include "virtualdisplay/wristwatch.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// Update casts the client's state to int and compares it with these two values, so they must keep
// matching the numbering of the client's own state enum.
constexpr int kConnected = 2;
constexpr int kRecording = 3;
// The client's slot mask is a uint32_t tested with 1u << slot, so slots run from 0 to 31 and this
// cannot grow without a wider mask.
constexpr int kUserSlots = 32;
// User names in the monitor's user list are cut to this many code points.
constexpr size_t kListedNameLength = 24;

// The VR back end's tracking space seen in the previous frame (the process has one).
int g_lastVRMode = 1;

// A shared matrix that cannot be applied: a peer (or a damaged update) left a non-finite
// element in it.
bool HasNaN(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      if (!std::isfinite(m[c][r])) return true;
  return false;
}

glm::mat4 ReadMatrix(const StateSync::WorldState& state, uint32_t offset) {
  const auto elements = state.GetField<std::array<float, 16>>(offset);
  glm::mat4 m;
  // glm stores matrices column by column, so elements 12 to 14 land in m[3], the translation that
  // callers read as avatar[3] or presenter[3].
  std::memcpy(&m[0][0], elements.data(), sizeof(m));
  return m;
}

bool IsZero(const glm::mat4& m) {
  return m == glm::mat4(0.0f);
}

// The seating flag of the shared record: users sit around the meeting-room table (mirror
// mode), each in a seat of the room's layout.
bool IsSeated(const StateSync::WorldState& state) {
  return state.GetField<uint8_t>(Offset::IsMirrorModeEnabled) != 0;
}

// The presenter's head pose in the shared record: the head matrix of slot 0, the slot a
// narration's presenter records from.
glm::mat4 PresenterHead(const StateSync::WorldState& state) {
  return ReadMatrix(state, Offset::HeadTransform);
}

// The first `count` code points of a UTF-8 text.
std::string CutToCodePoints(const std::string& text, size_t count) {
  size_t points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a code point and are not counted, so a cut falls only
    // before a lead byte. With count 2 and the bytes a, C3, B1, b, the points are a and C3, B1 is
    // passed over, and at b the text is cut to its first three bytes.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (points++ == count) return text.substr(0, i);
  }
  return text;
}

std::string ReadName(StateSync::WorldState& state, int section) {
  std::string name;
  state.ReadSection(section, name);
  return name;
}

}  // namespace

// Advances the client early so that the steps after it see its current state, then the managers
// and the project, and applies shared transforms and the VR pose near the end. Several steps on
// the way read the shared changed flag, which is lowered only after them.
void ovApplication::Update(float dt) {
  // Without the full set of managers (no window) there is nothing to advance.
  if (!m_core || !m_core->GetEventManager()) return;
  // What the managers draw while they advance (labels, panels) may show in the scene; the
  // volumes' own passes do not.
  struct FeedDraws {
    uint64_t& sum;
    const uint64_t start = QF::GL::DrawCount();
    ~FeedDraws() { sum += QF::GL::DrawCount() - start; }
  } feedDraws{m_sceneFeedDraws};
  Core* core = m_core;
  MultiplayerClient* client = core->GetMultiplayerClient();
  StateSync::WorldState* shared = core->GetWorldState();
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  NarrationPlayer* narration = core->GetNarrationPlayer();
  MenuStateMachine* menus = core->GetMenuStateMachine();
  QF::VRWorldTransform* world = core->GetVRWorldTransform();

  // A frame that was not drawn (the window is not in the foreground) never emptied the
  // overlay geometry that the previous frame added: it would pile up frame after frame.
  if (!m_frameDrawn) core->GetGeometryRenderer()->Clear(false);
  m_frameDrawn = false;

  m_usageReporter->Update(dt);
  client->Update(dt);
  if (client->GetShowTCPWarning()) {
    core->GetHUD()->ShowWarning("Check Firewall (TCP)", 5000);
    client->SetShowTCPWarning(false);
  }
  // What a person must know about a project's database (a save that failed, records read
  // back from a damaged archive, a project that cannot be saved) shows where they look.
  const std::string unsaved = ProjectIO::TakeDatabaseWarning();
  if (!unsaved.empty()) core->GetHUD()->ShowWarning(unsaved, 15000);
  const int clientState = static_cast<int>(client->GetState());
  if (clientState != m_lastClientState) {
    // On leaving a session the mirrored menu state goes back to 0 in the shared record and in the
    // local menus. Otherwise the last state received would stay, as the mirroring below runs only
    // while connected.
    if (m_lastClientState == kConnected) {
      shared->SetField<uint16_t>(Offset::NarrationMenuState, 0);
      menus->MirrorMenuState(0);
    }
    m_lastClientState = clientState;
    menus->SetNeedsRefresh(true);
  }
  core->GetConfettiManager()->Update(dt, core);
  const int userId = client->GetUserId();
  if (userId != m_lastUserId) {
    // An id of -1 means none is assigned, so losing the id does not reset the camera, and neither
    // does gaining one while a narration is recorded.
    if (userId != -1 && narration->GetState() != NarrationPlayer::Recording)
      keyFrames->ResetCameraTransformation();
    m_lastUserId = userId;
  }
  core->GetAudioScene()->Update(dt);

  // Taken once, before keyFrames->Update, and it also counts a capture that is only requested.
  // Steps that ask GetIsCapturing directly still run while the request is waiting.
  const bool capturing = keyFrames->GetIsCapturing() || keyFrames->GetShouldStartCapture();
  const bool narrationPlaying = narration->GetState() == NarrationPlayer::Playing;
  const bool connected = clientState == kConnected;
  if (narrationPlaying || connected) {
    core->GetAudioScene()->SetListenerPosition(world->GetHeadWorldPosition());
    core->GetAudioScene()->SetListenerOrientation(core->GetCamera()->GetViewDirection(),
                                                  glm::vec3(0.0f, 0.0f, 1.0f));
  }
  world->Update(dt);
  const bool useVirtualDisplay = m_vrSelector->ShouldUseVirtualDisplay();
  m_cameraController->m_disabled = useVirtualDisplay;
  if (useVirtualDisplay) m_cameraController->ClearMovementKeys();
  Tutorial::GetInstance().Update(dt);
  core->GetObjectScene()->RemoveUnreferenced();
  RenderStatistics::EndFrame(dt);
  TaskManager::GetInstance()->Update();
  if (!capturing) m_cameraController->Update(dt, false);

  core->GetVirtualDisplay()->Update(dt);
  core->GetTablet()->Update(dt);
  m_toolchain->UpdateWristDisplay();
  core->GetWristwatch()->Update();
  core->GetFlipMenu()->Update();
  if (!keyFrames->GetIsCapturing()) {
    narration->Update(dt);
    core->GetLearningModuleState()->Update(dt);
  }
  core->GetPresentationManager()->Update(dt);
  if (connected && !narrationPlaying)
    menus->MirrorMenuState(shared->GetField<uint16_t>(Offset::NarrationMenuState));
  // While capturing, shared project changes are followed only if a narration is playing, so the
  // volume is not exchanged in the middle of any other capture.
  if (shared->GetChanged() && (!capturing || narrationPlaying))
    SyncSharedProjects(narrationPlaying);

  core->GetCaptureManager()->Update(dt);
  core->GetPodium()->Update(dt);
  if (Preview* preview = core->GetPreview()) preview->Update(dt);
  core->GetImageArc()->Update();
  core->GetImageRender()->Update();
  core->GetAvatarManager()->Update(dt);
  keyFrames->Update(dt);

  // Fetched only now: SyncSharedProjects may have closed or replaced the project, and a pointer
  // taken earlier would then be stale.
  BaseProject* project = core->GetProject();
  m_mouseController->SetDisabled(!project || useVirtualDisplay);
  m_mouseController->SetMenusOpen(menus->GetAreMenusOpen());
  PushMonitorText(project != nullptr, connected);
  if (project) {
    // The volumes' streaming writes their own textures, none of the scene's.
    const uint64_t writes = QF::GL::TextureWriteCount(), draws = QF::GL::DrawCount();
    project->Update(dt);
    if (VoxelProject* attached = core->GetAttachedProject()) attached->Update(dt);
    m_sceneBlindTextureWrites += QF::GL::TextureWriteCount() - writes;
    // Takes the volumes' own draws back out of what feedDraws adds when Update ends. The sum may
    // dip below zero in between, which unsigned arithmetic undoes: from 3, with 5 of 12 draws made
    // here, 3 - 5 wraps and adding 12 gives 10.
    m_sceneFeedDraws -= QF::GL::DrawCount() - draws;
    m_mouseController->Update();
  }
  if (core->GetScreenSaver()->GetIsExhibitMode()) core->GetScreenSaver()->Update(dt);

  RoomManager* room = core->GetRoom();
  MultiplayerServer* server = core->GetLocalServer();
  if (server->IsRunning()) {
    room->PushTextline("<b>Running server: %s</b>", server->GetServerName().c_str());
    room->PushTextline("Users:");
    for (const MultiplayerServer::ClientInfo& info : server->GetClientInfo()) {
      char address[16];
      std::snprintf(address, sizeof address, "%u.%u.%u.%u", info.ip >> 24, (info.ip >> 16) & 0xFFu,
                    (info.ip >> 8) & 0xFFu, info.ip & 0xFFu);
      room->PushTextline("%s:%d \t loss: %d%% \t %s", address, info.port, info.loss,
                         info.name.c_str());
    }
  }
  if (connected)
    room->PushTextline("<b>Connected to Orvanta Server:</b>");
  else if (clientState == kRecording)
    room->PushTextline("<b>Recording...</b>");

  // Needs the changed flag still up, and runs after the project's own update so that a transform
  // marked dirty there goes out in this frame.
  SyncTransformations();
  if (useVirtualDisplay) m_toolchain->Update(dt);
  if (connected) UpdateAvatarLabels();

  std::shared_ptr<QF::VR::IVR> vr = m_vrSelector->GetVR();
  // The id indexes a field of one byte per user, so it must lie within the slots. The type is sent
  // only when it differs from the shared one, not in every frame.
  if (vr && userId >= 0 && userId < kUserSlots && client->IsActiveState()) {
    const int hardware = vr->GetHardwareType();
    if (hardware != shared->GetField<uint8_t>(Offset::HardwareType + uint32_t(userId)))
      client->UpdateHardwareType(static_cast<uint8_t>(hardware));
  }
  core->GetUserGeometrySync()->Send();
  core->GetUserGeometrySync()->ApplyRemote();

  menus->Update(dt, core->GetCamera());
  m_voiceCommandManager->Update(dt, core->GetEventManager());
  core->GetDroneCamera()->Update();
  core->GetTeleprompter()->Update(dt);
  // Points per pixel: 96 dpi gives 0.75 and 144 dpi gives 0.5. A resolution of 0 leaves the scale
  // at 1 instead of dividing by zero.
  const float scaleX = m_dpiX > 0 ? 72.0f / float(m_dpiX) : 1.0f;
  const float scaleY = m_dpiY > 0 ? 72.0f / float(m_dpiY) : 1.0f;
  m_vrSelector->Update(m_screenViewport, glm::vec2(scaleX, scaleY), dt);
  room->Update(dt);
  core->GetSupplementalFileManager()->Update();
  core->GetMonitorLaser()->Update();

  if (vr) {
    const std::string captureMode = ConfigManager::GetStringVariable("videoCaptureMode");
    const bool stereo = captureMode == "Stereo for PC" || captureMode == "Stereo for Phone";
    // During a capture the headset advances only without high data quality and outside the two
    // stereo modes. The head position below is passed on either way.
    if (!keyFrames->GetIsCapturing() ||
        (!ConfigManager::GetBoolVariable("useHighDataQuality") && !stereo)) {
      vr->Update(dt);
      vr->DispatchEvents(*m_toolchain);
    }
    world->SetHeadPosition(vr->GetHeadPosition());
  }
  if (IsSeated(*shared)) {
    // Sets the position so that adding the eye position gives the fixed point: an eye at (0, 0.1,
    // 1.2) yields (0, -1.0, 0.1). This is repeated every frame, so other movement does not last
    // while seated, but FollowPresenter runs afterwards and may still override it.
    world->SetPosition(glm::vec3(0.0f, -0.9f, 1.3f) - world->GetEyePosition());
    world->SetRotationAngle(0.0f);
  }
  FollowPresenter();

  if (vr) {
    const int mode = vr->GetTrackingSpace();
    // Acts only on a change of tracking space. 0 locks free flight, 1 and 2 release it, and
    // another value leaves the lock as it was. As g_lastVRMode starts at 1, a first frame in space
    // 1 changes nothing.
    if (mode != g_lastVRMode) {
      if (mode == 0)
        m_cameraController->m_flightLocked = true;
      else if (mode == 1 || mode == 2)
        m_cameraController->m_flightLocked = false;
      m_cameraController->UpdateCameraFromWorldTransform();
      keyFrames->ResetCameraTransformation();
      if (capturing) keyFrames->SetTime(0, true);
      g_lastVRMode = mode;
    }
  }
  // Lowered late, as SyncSharedProjects and SyncTransformations both depend on it. During a
  // capture or while a narration restores its state it stays up, so that a change skipped now can
  // still be taken up later.
  if (!keyFrames->GetIsCapturing() && !narration->GetIsRestoringState()) shared->SetChanged(false);
  core->GetS3Handler()->Update();
  core->GetDDEHandler()->CheckForPrivateServerLaunch();
  core->GetDDEHandler()->CheckForQuilloraLaunch();
}

void ovApplication::SyncSharedProjects(bool narrationPlaying) {
  StateSync::WorldState& shared = *m_core->GetWorldState();
  const SharedProjectSync sync = DecideSharedProjectSync(
      ReadName(shared, 0), ReadName(shared, 1), m_core->GetProject(), m_core->GetAttachedProject(),
      narrationPlaying, *m_core->GetVolumeLibrary(), *m_core->GetPresentationManager());
  if (sync.action == SharedProjectSync::None) return;
  // An action other than None closes what is open, and Open then loads the new pair, so the old
  // project is closed before the new one is opened.
  CloseOpenedProject();
  if (sync.action == SharedProjectSync::Open)
    OpenProjectByPath(sync.mainPath, sync.attachedPath, sync.placeholder);
}

// An open project gets the notice in demo mode and nothing otherwise. Without a project, the
// welcome appears only outside a session, with the notice inside it in demo mode.
void ovApplication::PushMonitorText(bool projectOpen, bool connected) {
  RoomManager* room = m_core->GetRoom();
  const bool demo = ConfigManager::GetBoolVariable("demoMode");
  auto pushDemoNotice = [room] {
    room->PushTextline("<b><c#FF3333FF>Demo Mode</c></b>");
    room->PushTextline("<c#FF4444FF>No annotations will save.</c>");
    room->PushTextline(
        "<c#FF4444FF>Press the <b>O</b> key on your keyboard to exit demo mode.</c>");
  };
  if (projectOpen && demo) {
    pushDemoNotice();
    room->PushTextline("<n>");
  } else if (!projectOpen && !connected) {
    room->PushTextline("<b>Welcome to Orvanta!</b>");
    if (demo) {
      room->PushTextline("<n>");
      pushDemoNotice();
    }
    room->PushTextline("<n>");
    room->PushTextline(
        "Press the menu button to open the Project Menu.<n>In 2D mode, the keyboard menu button "
        "is the <b>CTRL</b> button.");
    room->PushTextline(
        "Launch VR mode at the bottom-right corner of this screen,<n>or move around with the "
        "<b>WASD</b> or <b>Arrow</b> keys and mouse. ");
  }
}

// Settles, for the main and the attached project, whose transform counts. A local change wins and
// is sent; otherwise the shared one is applied if the record changed. The project and its mesh set
// are decided separately by the same rule.
void ovApplication::SyncTransformations() {
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  StateSync::WorldState& shared = *m_core->GetWorldState();
  const bool received = shared.GetChanged();
  struct Slot {
    BaseProject* project;
    uint32_t transformField;
    uint32_t meshField;
    void (MultiplayerClient::*sendTransform)(const glm::mat4&);
    void (MultiplayerClient::*sendMesh)(const glm::mat4&);
  };
  const Slot slots[2] = {
      {m_core->GetProject(), Offset::ProjectTransformation, Offset::MeshTransformation,
       &MultiplayerClient::UpdateProjectTransform, &MultiplayerClient::UpdateMeshTransform},
      {m_core->GetAttachedProject(), Offset::AttachedProjectTransformation,
       Offset::AttachedMeshTransformation, &MultiplayerClient::UpdateAttachedProjectTransform,
       &MultiplayerClient::UpdateAttachedMeshTransform}};
  for (const Slot& slot : slots) {
    if (!slot.project) continue;
    const glm::mat4 sharedTransform = ReadMatrix(shared, slot.transformField);
    ITransformation* transformation = slot.project->GetTransformation();
    // A non-finite shared matrix is answered by sending the local one, as if that had changed. The
    // dirty flag is lowered even when there is no transformation to send.
    if (slot.project->GetIsTransformationDirty() || HasNaN(sharedTransform)) {
      if (transformation) (client->*slot.sendTransform)(transformation->GetTransform());
      slot.project->SetIsTransformationDirty(false);
    } else if (received && !IsZero(sharedTransform) && transformation) {
      transformation->SetTransform(sharedTransform);
    }
    VoxelProject* voxel = slot.project->ToVoxelProject();
    std::shared_ptr<MeshSet> meshSet = voxel ? voxel->GetMeshSetPtr() : nullptr;
    // Skips the rest of the slot, which is mesh work alone; a step meant for all projects must go
    // above this line.
    if (!meshSet) continue;
    const glm::mat4 sharedMesh = ReadMatrix(shared, slot.meshField);
    if (meshSet->GetIsTransformationDirty() || HasNaN(sharedMesh)) {
      (client->*slot.sendMesh)(meshSet->GetTransform());
      meshSet->SetIsTransformationDirty(false);
    } else if (received && !IsZero(sharedMesh)) {
      meshSet->SetTransform(sharedMesh);
    }
  }
}

namespace {
// The farthest a participant's name stands from the eye of the desktop headset at its usual
// size: its "Large" capitals (17.5 texels of 0.65 mm) are 10 window pixels high there through
// the eye's 80 degrees in a window 800 high.
constexpr float kReadableNameDistance = 0.54f;
}  // namespace

// Draws a name billboard for other participants and lists everyone, self included, on the monitor.
// The slot number ties the data together: it is the bit in the client's mask and the index of the
// names, head matrices and colours.
void ovApplication::UpdateAvatarLabels() {
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  StateSync::WorldState& shared = *m_core->GetWorldState();
  RoomManager* room = m_core->GetRoom();
  std::vector<std::string> names;
  std::vector<std::string> secondLines;
  shared.ReadSection(11, names);
  shared.ReadSection(12, secondLines);
  const uint32_t slots = client->GetClientSlots();
  const int self = client->GetUserId();
  const bool seated = IsSeated(shared);
  const glm::vec3 head = m_core->GetVRWorldTransform()->GetHeadWorldPosition();
  const bool desktop = Platform::OpenVR::DesktopRuntime::IsDesktopActive();
  auto entry = [](const std::vector<std::string>& list, int slot) {
    return size_t(slot) < list.size() ? list[size_t(slot)] : std::string();
  };

  TextEngine& text = TextEngine::GetInstance();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  for (int slot = 0; slot < kUserSlots; ++slot) {
    if (!(slots & (1u << slot)) || slot == self) continue;
    // A head matrix takes 16 floats of 4 bytes, so slot 3 starts 192 bytes into the field.
    glm::mat4 avatar = ReadMatrix(shared, Offset::HeadTransform + 64u * uint32_t(slot));
    // A name within half a metre of the viewer's head is left out. When seated this test does not
    // count, since the label is not placed by the shared pose: GetSeatHeadTransform adjusts it
    // below.
    if (glm::distance(head, glm::vec3(avatar[3])) < 0.5f && !seated) continue;
    std::string label = "<b>" + entry(names, slot) + "</b>";
    const std::string second = entry(secondLines, slot);
    if (!second.empty()) label += "<n>" + second;
    const int style = text.GetFontStyleIndex("Large");
    const glm::ivec2 size = text.MeasureString(label, glm::ivec4(255), style) + glm::ivec2(25);
    std::shared_ptr<QF::Texture> texture = m_core->GetLabelTextureFactory()->GetLabelTexture(
        label, glm::ivec4(221, 221, 221, 255), glm::vec4(0.005f, 0.005f, 0.005f, 1.0f), style,
        size);
    if (seated) GetSeatHeadTransform(avatar, slot, self, room);
    renderer->SetBillboardTexture(texture, glm::ivec4(size, size / 2));
    const glm::vec3 at = glm::vec3(avatar[3]) + glm::vec3(0.1f, 0.0f, -0.3f);
    // The desktop headset's window shows the name's capitals 9 pixels high or more at any
    // distance: beyond kReadableNameDistance the name grows with it.
    const float grown = desktop ? std::max(1.0f, glm::distance(head, at) / kReadableNameDistance)
                                : 1.0f;
    // The size is metres per texel: on the desktop headset, 1.08 from the head makes grown 2 and
    // the size 0.0013, while at 0.3 it stays 0.00065.
    renderer->AddVertex(at, 0.00065f * grown, 0, 0, 0, 255);
    renderer->EndBillboards();
  }
  for (int slot = 0; slot < kUserSlots; ++slot) {
    if (!(slots & (1u << slot))) continue;
    uint32_t colour;
    std::string name;
    if (slot == self) {
      colour = static_cast<uint32_t>(ConfigManager::GetIntVariable("avatarColorARGB"));
      name = ConfigManager::GetStringVariable("avatarName");
    } else {
      colour = shared.GetField<uint32_t>(Offset::UserColors + 4u * uint32_t(slot));
      name = entry(names, slot);
    }
    const std::string line = "<b><c#" + argbInt2rgbaHexStr(colour) + ">" +
                             CutToCodePoints(name, kListedNameLength) + " </c></b>";
    // PushTextline takes a format, so the line goes in as an argument; a percent sign in a name
    // would otherwise be read as a conversion.
    room->PushTextline("%s", line.c_str());
  }
}

// In demo mode, turns and moves the viewer to the presenter's head when that pose changes; between
// changes the viewer is left where it is.
void ovApplication::FollowPresenter() {
  const glm::mat4 presenter = PresenterHead(*m_core->GetWorldState());
  const bool isPose = presenter != glm::mat4(1.0f) && !IsZero(presenter);
  // Outside a session, and but for a narration played back, the presenter's slot holds this
  // engine's own head (the draw writes it there every frame): following it would turn and
  // move the room anew in every frame, and the volume would leave the view for good.
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const bool someoneElse =
      (client && (client->GetState() == MultiplayerClient::State::Connected ||
                  client->GetState() == MultiplayerClient::State::Paused)) ||
      (narration && (narration->GetState() == NarrationPlayer::Playing ||
                     narration->GetState() == NarrationPlayer::Paused));
  if (isPose && someoneElse && ConfigManager::GetBoolVariable("demoMode") &&
      presenter != m_lastPresenterHead) {
    QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    // Only the horizontal parts count for a heading, so the presenter's z axis and the direction
    // taken from the local view matrix are both cut to x and y.
    glm::vec2 a(presenter * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
    glm::vec2 b(world->GetViewMatrix() * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f));
    // A view along the vertical gives no heading to turn to.
    if (glm::length(a) >= 1e-6f && glm::length(b) >= 1e-6f) {
      a = glm::normalize(a);
      b = glm::normalize(b);
      // The cross product of two unit vectors is the sine of the angle from b to a. The clamp
      // keeps a rounding excess past 1 from making asin return NaN.
      float angle = std::asin(glm::clamp(a.y * b.x - a.x * b.y, -1.0f, 1.0f));
      // asin covers only -90 to 90 degrees, so a negative dot product mirrors the result. For b =
      // (1, 0) and a = (-0.6, -0.8) the sine is -0.8, asin gives about -53 degrees, and 180 + 53 =
      // 233 is the full turn.
      if (a.x * b.x + a.y * b.y < 0.0f) angle = float(M_PI) - angle;
      world->SetRotationAngle(angle);
    }
    // Shifts the position by the gap between the two heads: with the presenter at x 3, the own
    // head at 1 and the position at 0.5, the new x is 2.5. The head is read after the rotation is
    // set, because turning may move it.
    world->SetPosition(glm::vec3(presenter[3]) - world->GetHeadWorldPosition() +
                       world->GetPosition());
    world->StopAnimations();
  }
  // Kept even when nothing was followed, so turning demo mode on does not jump to an old pose but
  // waits for the presenter's next move.
  m_lastPresenterHead = presenter;
}
