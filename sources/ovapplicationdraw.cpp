// The application's frame drawing: the eyes of the VR back end (or the monitor), the scene
// pass of one eye and the parts drawn around it.
#include "ovapplication.h"

#include "platform/gl/glloader.h"
#include "platform/openvr/desktopruntime.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "capture/capturemanager.h"
#include "capture/dronecamera.h"
#include "capture/keyframevideo.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/primativemeshrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "logratelimit.h"
#include "menustates/configmenustate/configmenutables.h"
#include "menustates/menustatemachine.h"
#include "monitorlaser.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/podium.h"
#include "presentations/presentationmanager.h"
#include "presentations/teleprompter.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfrenderproxy.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfcamerafreeflightcontroller.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/flipmenu.h"
#include "virtualdisplay/tablet.h"
#include "virtualdisplay/displayclock.h"
#include "virtualdisplay/virtualdisplay.h"
#include "virtualdisplay/wristwatch.h"

namespace {

// Eyes are finished with this many samples when "MSAA" is on.
constexpr int kEyeSamples = 16;
// The monitor overlay's dots per inch.
constexpr int kMonitorDPI = 92;
constexpr int kNarrationPaused = 3;
// The client state while a session is recorded into a narration.
constexpr MultiplayerClient::State kClientRecording = MultiplayerClient::State::Recording;
// The shared skybox value carries the keep-floor-and-TV flag as (flag << 3) XOR id.
constexpr int kKeepFloorFactor = 8;
// The sky id of the green screen, a plain colour instead of a cube map.
constexpr int kGreenScreenSky = -2;

// The session's user slots; avatars nearer the viewer than this are not drawn (they would
// fill the view).
constexpr int kAvatarSlots = 32;
constexpr float kNearestAvatar = 0.5f;

bool IsStereoCapture() {
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  return mode == "Stereo for PC" || mode == "Stereo for Phone";
}

// A shared per-slot matrix of the fixed block (32 consecutive mat4).
glm::mat4 SlotMatrix(const StateSync::WorldState& shared, uint32_t offset, int slot) {
  const std::array<float, 16> e =
      shared.GetField<std::array<float, 16>>(offset + uint32_t(slot) * uint32_t(sizeof(glm::mat4)));
  glm::mat4 m;
  std::memcpy(&m[0][0], e.data(), sizeof m);
  return m;
}

glm::ivec3 RGBOf(uint32_t argb) {
  return glm::ivec3(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF));
}

// A badge of 256 x 256 texels on three avatar-space corners of `avatar`.
void AddBadge(GeometryRenderer& renderer, const char* texture, const glm::mat4& avatar,
              const glm::vec3 (&corners)[3]) {
  renderer.SetBillboardTexture(QF::TextureManager::GetInstance().GetTexture(texture, true),
                               glm::ivec4(0, 0, 256, 256));
  for (const glm::vec3& corner : corners)
    renderer.AddVertex(glm::vec3(avatar * glm::vec4(corner, 1.0f)), 0.0f, 255, 255, 255, 255);
  renderer.EndQuads(false);
}

// The other participants of a session (or of a narration) where the shared state puts their
// heads: a model where one is loaded for the slot, else the built-in head, with its hat, the
// three dots of an open menu and the muted and presenter badges.
void DrawParticipants(Core* core, QF::Camera* camera, const glm::vec3& viewer, bool narration) {
  MultiplayerClient* client = core->GetMultiplayerClient();
  const StateSync::WorldState& shared = *core->GetWorldState();
  GeometryRenderer& renderer = *core->GetGeometryRenderer();
  AvatarManager* avatars = core->GetAvatarManager();
  AudioScene* audio = core->GetAudioScene();
  namespace Offset = StateSync::RecordOffset;
  const bool seating = shared.GetField<bool>(Offset::IsMirrorModeEnabled);
  const uint32_t occupied = client->GetClientSlots() | (narration ? 1u : 0u);
  const uint32_t muted = shared.GetField<uint32_t>(Offset::MutedUsers);
  const uint32_t dots = shared.GetField<uint32_t>(Offset::AreMenusOpen);
  const int own = client->GetUserId();
  // The presenter's slot travels in the high byte of the presenter's menu state.
  const int presenter = int(shared.GetField<uint16_t>(Offset::NarrationMenuState) >> 8);
  for (int slot = 0; slot < kAvatarSlots; ++slot) {
    if ((occupied & (1u << slot)) == 0 || (slot == own && !(narration && slot == 0))) continue;
    if (seating && slot > 10) continue;
    glm::mat4 avatar = SlotMatrix(shared, Offset::HeadTransform, slot);
    const glm::vec3 position(avatar[3]);
    if (!seating && glm::distance(position, viewer) < kNearestAvatar) continue;
    if (seating) {
      // A tenth of the user's head turn shows on the seat.
      const glm::quat upright = glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0));
      avatar = glm::mat4_cast(glm::slerp(glm::quat_cast(avatar), upright, 0.9f));
      GetSeatHeadTransform(avatar, slot, own, core->GetRoom());
    }
    const float level = audio ? float(audio->GetUserAmplitude(slot)) / 8192.0f : 0.0f;
    const int state = shared.GetField<uint8_t>(Offset::InactiveUsers + uint32_t(slot)) != 0
                          ? 5
                          : int(shared.GetField<uint8_t>(Offset::UserEmotions + uint32_t(slot)));
    const glm::ivec3 colour =
        RGBOf(shared.GetField<uint32_t>(Offset::UserColors + uint32_t(slot) * 4u));
    if (avatars && avatars->HasUserAvatar(slot)) {
      avatars->Draw(camera, slot, avatar, level, Avatar::Emotion(state));
      if (state == 4) renderer.AddAvatarHat(colour, avatar);
    } else {
      const glm::vec3 toViewer = viewer - glm::vec3(avatar[3]);
      const bool faceSeen =
          (glm::dot(toViewer, glm::vec3(avatar[2])) < 0.0f && glm::length(toViewer) > 0.3f) ||
          seating;
      renderer.AddAvatarHead(colour, avatar, level, faceSeen, state);
    }
    if ((dots & (1u << slot)) != 0) {
      for (float x : {-0.1f, 0.0f, 0.1f})
        renderer.AddVertex(glm::vec3(avatar * glm::vec4(x, 0.2f, 0.0f, 1.0f)), 0.015f, colour.r,
                           colour.g, colour.b, 127);
      renderer.EndSpheres();
    }
    if ((muted & (1u << slot)) != 0)
      AddBadge(renderer, "micOffRed.pvr", avatar,
               {{-0.05f, 0.25f, -0.02f}, {0.05f, 0.25f, -0.02f}, {-0.05f, 0.15f, -0.02f}});
    if (presenter != 0 && slot == presenter)
      AddBadge(renderer, "starGold.pvr", avatar,
               {{-0.1f, 0.225f, -0.02f}, {-0.05f, 0.225f, -0.02f}, {-0.1f, 0.175f, -0.02f}});
  }
}

// The menus' panels take the nearest depth there is where they stand, so that the volumes,
// drawn after them and stopping their rays at the scene's depth, leave every panel readable
// even where a volume reaches nearer to the eye than the panel.
void DrawMenusIntoDepth(Core* core, QF::Camera* camera, bool captureView) {
  VirtualDisplay* display = core->GetVirtualDisplay();
  if (!display) return;
  const bool open = core->GetMenuStateMachine()->GetAreMenusOpen() && !captureView;
  if (!open && !display->HasHandleMenu()) return;
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glDepthRange(0.0, 0.0);
  display->Draw(camera, open, false);
  glDepthRange(0.0, 1.0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// While a film's frames are drawn off-screen, the eyes of the window drawn between them leave
// each volume's refinement to the film's camera: the blocks a frame shows are those its own
// view and size choose, as when the film is made without a window.
class FilmViewHold {
 public:
  FilmViewHold(Core* core, VoxelProject* project, VoxelProject* attached) {
    if (!core->GetCaptureManager()->IsFilmingOffScreen()) return;
    for (VoxelProject* p : {project, attached}) {
      if (!p || p->GetOctree()->GetViewHeld()) continue;
      p->GetOctree()->SetViewHeld(true);
      m_held.push_back(p->GetOctree());
    }
  }
  ~FilmViewHold() {
    for (OctreeDriver* octree : m_held) octree->SetViewHeld(false);
  }
  FilmViewHold(const FilmViewHold&) = delete;
  FilmViewHold& operator=(const FilmViewHold&) = delete;

 private:
  std::vector<OctreeDriver*> m_held;
};

// Appends `bytes` bytes at `data` to `key`.
void PutBytes(std::vector<uint8_t>& key, const void* data, size_t bytes) {
  const auto* b = static_cast<const uint8_t*>(data);
  key.insert(key.end(), b, b + bytes);
}

// Appends what drawing a mesh tree reads to `key`: every node's visibility and placement, and
// each proxy's material, textures, colours and instance matrices.
void PutMesh(std::vector<uint8_t>& key, QF::Mesh* mesh) {
  const auto put = [&key](const void* data, size_t bytes) { PutBytes(key, data, bytes); };
  const uint8_t present = mesh ? 1 : 0;
  put(&present, 1);
  if (!mesh) return;
  const uint8_t visible = mesh->GetVisible() ? 1 : 0;
  put(&visible, 1);
  put(&mesh->GetLocalMatrix(), sizeof(glm::mat4));
  for (QF::RenderProxy& proxy : mesh->GetProxies()) {
    QF::Material* material = proxy.GetMaterial().get();
    put(&material, sizeof material);
    if (material)
      for (const std::shared_ptr<QF::Texture>& texture : material->GetTextures()) {
        const QF::Texture* t = texture.get();
        put(&t, sizeof t);
      }
    put(proxy.GetColors().data(), proxy.GetColors().size() * sizeof(glm::vec4));
    put(proxy.GetWorldMatrices().data(), proxy.GetWorldMatrices().size() * sizeof(glm::mat4));
  }
  for (const std::unique_ptr<QF::Mesh>& child : mesh->GetChildren()) PutMesh(key, child.get());
}

// The HUD's bar shows how far the film is, with or without a host's progress window; it is
// kept up to date on the frames the window's view is not drawn as well.
void ShowFilmProgressOnHUD(Core* core, float progress) {
  HUD* hud = core->GetHUD();
  if (!hud->GetProgressShown()) hud->ShowProgressBar();
  hud->SetProgressValue(progress);
}

}  // namespace

glm::vec3 ovApplication::SharedVec3(const StateSync::WorldState& shared, uint64_t offset) {
  const std::array<float, 3> v = shared.GetField<std::array<float, 3>>(offset);
  return glm::vec3(v[0], v[1], v[2]);
}

VoxelProject* ovApplication::MainProject(Core* core) {
  BaseProject* project = core ? core->GetProject() : nullptr;
  return project ? project->ToVoxelProject() : nullptr;
}

void ovApplication::SetFOV(float left, float right, float up, float down) {
  QF::Camera* camera = m_core->GetCamera();
  camera->SetFrustum(left, right, up, down);
  const float angle = std::atan(up) + std::atan(down);
  if (angle > 0.0f) camera->SetPixelsPerRadian(float(m_vrViewport.m_framebufferHeight) / angle);
}

void ovApplication::SetCameraTransformation(const glm::vec3& position, const glm::vec3& direction) {
  QF::Camera* camera = m_core->GetCamera();
  camera->SetViewDirection(direction);
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->TurnToLookAlong(direction);
  world->SetPosition(position);
}

void ovApplication::ResetCameraTransformation() {
  if (!m_core || (m_vrSelector && m_vrSelector->ShouldUseVirtualDisplay())) return;
  m_core->GetCamera()->SetViewDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->TurnToLookAlong(glm::vec3(0.0f, 1.0f, 0.0f));
  world->SetPosition(glm::vec3(0.0f, -1.5f, 1.5f));
}

void ovApplication::RefreshOctreeTab() {
  QF::BasicEvents::GUIAction refresh;
  refresh.action = "button_octreeTab";
  refresh.argument = "refresh";
  m_core->GetEventManager()->Emit(refresh, ~uint64_t(0));
}

void ovApplication::ToggleVisibleRoom() {
  if (!m_core) return;
  RoomManager* room = m_core->GetRoom();
  room->SetRoomVisibleState(room->GetRoomVisibilityState() == 0 ? 1 : 0);
  m_core->GetMultiplayerClient()->UpdateIsRoomOn(room->GetRoomVisibilityState() != 0);
  RefreshOctreeTab();
}

void ovApplication::PreDrawGUI() {
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
  glDisable(GL_DEPTH_TEST);
  // The menus render their panels into the virtual display's views, the tablet and the
  // teleprompter their pages.
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  menus->PreDrawGUI();
  menus->PreDrawMirroredMenus();
  m_core->GetTablet()->PreDrawGUI();
  m_core->GetTeleprompter()->PreDrawGUI();
  m_core->GetHUD()->PreDrawGUI();
  QF::GL::DrainErrors();
}

void ovApplication::DrawGUI(bool, bool) {
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  if (m_core) m_core->GetMenuStateMachine()->DrawGUI(m_core->GetCamera());
  QF::GL::DrainErrors();
}

void ovApplication::DrawPostProcessing(bool) {
  m_postProcessing.UpdateFlags();
  ::DrawPostProcessing(m_postProcessing, m_postProcessingCopy, m_vrViewport);
}

void ovApplication::DrawMonitorOnly() {
  glViewport(0, 0, m_screenViewport.m_framebufferWidth, m_screenViewport.m_framebufferHeight);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  TextEngine::GetInstance().SetScreenSize(
      glm::ivec2(m_screenViewport.m_framebufferWidth, m_screenViewport.m_framebufferHeight));
  TextEngine::GetInstance().SetDPI(glm::ivec2(kMonitorDPI));
  if (m_vrSelector) m_vrSelector->Draw(kMonitorDPI);
  QF::GL::DrainErrors();
}

void ovApplication::DrawDebugGUI() {
  glEnable(GL_FRAMEBUFFER_SRGB);
  QF::GL::DrainErrors();
}

void ovApplication::DrawAll() {
  if (!QF::GL::IsLoaded() || !m_core) {
    QF::Shader::s_currentProgram = -1;
    return;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, m_screenViewport.m_framebufferWidth, m_screenViewport.m_framebufferHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // The panels drawn here (menus, tablet, HUD, films) are textures the scene may show.
  const uint64_t feedDraws = QF::GL::DrawCount();
  PreDrawGUI();
  m_core->GetCaptureManager()->DoOffScreenRender(this);
  m_core->GetHUD()->Draw();
  m_sceneFeedDraws += QF::GL::DrawCount() - feedDraws;

  const bool headset = m_vrSelector && m_vrSelector->ShouldUseVirtualDisplay();
  std::shared_ptr<QF::VR::IVR> vr = m_vrSelector ? m_vrSelector->GetVR() : nullptr;
  if ((!m_iconified || headset) && vr) {
    vr->SetWindowSize(m_screenViewport);
    VoxelProject* project = MainProject(m_core);
    VoxelProject* attached = m_core->GetAttachedProject();
    const uint64_t writes = QF::GL::TextureWriteCount();
    if (project) project->GetOctree()->RenderOrthogonalPatches();
    if (attached) attached->GetOctree()->RenderOrthogonalPatches();
    m_sceneBlindTextureWrites += QF::GL::TextureWriteCount() - writes;

    QF::Camera* camera = m_core->GetCamera();
    QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    const FilmViewHold filmView(m_core, project, attached);
    // While a film is made off-screen its frames are drawn once, at the film's size, and the
    // window's own view only now and then: the eyes keep their last picture meanwhile. The
    // view's cost is taken with the card idle before and after it.
    CaptureManager* capture = m_core->GetCaptureManager();
    const bool viewDrawn = capture->IsWindowViewDue();
    const bool filming = capture->IsFilmingOffScreen();
    if (viewDrawn && filming) glFinish();
    const auto viewStart = std::chrono::steady_clock::now();
    const int eyes = vr->GetEyeCount();
    // What eye 0 was drawn with: a later eye of exactly the same view, target and settings (the
    // desktop headset's two eyes) gets eye 0's finished picture copied instead of drawn.
    struct EyeDrawn {
      QF::VR::EyeView view;
      glm::mat4 orientation{1.0f};
      bool msaa = false;
      bool multisampled = false;
      bool Same(const EyeDrawn& o) const {
        return view.width == o.view.width && view.height == o.view.height &&
               view.tanLeft == o.view.tanLeft && view.tanRight == o.view.tanRight &&
               view.tanTop == o.view.tanTop && view.tanBottom == o.view.tanBottom &&
               view.position == o.view.position && orientation == o.orientation && msaa == o.msaa &&
               multisampled == o.multisampled;
      }
    };
    EyeDrawn first;
    for (int i = 0; i < eyes; ++i) {
      QF::VR::EyeView view;
      vr->GetEyeView(i, view);
      SetVRViewportSize(QF::ScreenBufferSizes{view.width, view.height, view.width, view.height});
      SetFOV(view.tanLeft, view.tanRight, view.tanTop, view.tanBottom);
      const bool msaa = ConfigManager::GetBoolVariable("MSAA");
      vr->RefreshSettings();
      glm::mat4 orientation = view.orientation;
      if (!headset) {
        // The monitor looks along the camera's direction; its heading lives in the world's
        // rotation angle.
        const glm::vec3 d = camera->GetViewDirection();
        const float h = std::sqrt(d.x * d.x + d.y * d.y);
        const glm::mat4 look(glm::vec4(0, -1, 0, 0), glm::vec4(-d.z, 0, h, 0),
                             glm::vec4(-h, 0, -d.z, 0), glm::vec4(0, 0, 0, 1));
        orientation =
            glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0, 0, 1)) * look;
      }
      world->SetViewMatrix(orientation);
      world->SetEyePosition(view.position);
      const unsigned depth = vr->GetEyeDepthTexture(i);
      const EyeDrawn drawn{view, orientation, msaa, vr->IsEyeBufferMultisampled()};
      if (i == 0) first = drawn;
      // Also while the view is not redrawn: eye 0 then finishes its last picture again, and
      // this eye's own target may never have been drawn.
      if (i > 0 && drawn.Same(first) && vr->CopyEye(0, i)) {
        // Drawn once already: the camera and the world hold this eye's view from eye 0.
      } else {
        if (viewDrawn) {
          vr->BindEyeTarget();
          NonGUIDraw(int(depth), drawn.multisampled, false, false, 60.0f);
        }
        if (msaa)
          vr->FinishEyeMultisampled(i, kEyeSamples);
        else
          vr->FinishEye(i);
      }
      // The monitor laser unprojects the pointer through the eye it falls on.
      if (MonitorLaser* laser = m_core->GetMonitorLaser()) {
        if (i % 2 == 1)
          laser->SetRightEye(camera->GetPosition(), camera->GetProjectionMatrix());
        else
          laser->SetLeftEye(camera->GetPosition(), camera->GetProjectionMatrix());
      }
    }
    if (!viewDrawn) {
      ShowFilmProgressOnHUD(m_core, FilmProgress(m_core));
    } else if (filming) {
      glFinish();
      capture->SetWindowViewDrawn(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - viewStart).count());
    }
    const glm::mat4 head =
        glm::translate(glm::mat4(1.0f), world->GetHeadWorldPosition()) *
        glm::rotate(glm::mat4(1.0f), world->GetRotationAngle(), glm::vec3(0, 0, 1)) *
        world->GetViewMatrix();
    m_core->GetMultiplayerClient()->UpdateHeadTransform(head);
    // The window shows the drone's film (blitted by its off-screen draw) instead of the eye.
    // At the monitor the window is the person's eye, though: while a hand's radial menu or the
    // menus are open it shows the eye's view, where they stand to be pointed at (the film has
    // no menus, and from the drone they would face away), and the film again once shut.
    VirtualDisplay* display = m_core->GetVirtualDisplay();
    const bool ownMenusShown =
        ConfigManager::GetBoolVariable("desktopHeadset") && headset &&
        (m_core->GetMenuStateMachine()->GetAreMenusOpen() ||
         (display && (display->IsViewVisible(10) || display->IsViewVisible(11))));
    const bool drone = m_core->GetDroneCamera()->GetIsDroneEnabled() &&
                       !m_core->GetKeyFrameManager()->GetIsCapturing() && !ownMenusShown;
    vr->SubmitFrame(drone ? QF::ScreenBufferSizes{} : m_screenViewport);

    m_core->GetCaptureManager()->OnScreenRenderDone(this);
    m_core->GetGeometryRenderer()->Clear(false);
    // The drawings' geometry is rebuilt by the next update.
    for (VoxelProject* p : {project, attached})
      if (p) p->GetDrawingManager()->ClearRenderGeometry();
    // The update clears the overlay geometry of frames that were not drawn.
    m_frameDrawn = true;
    m_core->GetInstancedMeshRenderer()->Clear();
    m_core->GetRoom()->SetHighlightedChair(false, glm::mat4(1.0f));
    if (project) project->ResetDataSliceRenderer();
    if (attached) attached->ResetDataSliceRenderer();
    if (!m_iconified) {
      const uint64_t overlayWrites = QF::GL::TextureWriteCount();
      DrawMonitorOnly();
      m_sceneBlindTextureWrites += QF::GL::TextureWriteCount() - overlayWrites;
    }
  }
  glEnable(GL_FRAMEBUFFER_SRGB);
  QF::GL::DrainErrors();
  // Whatever drew this frame, the next one starts without a program of its own.
  QF::Shader::s_currentProgram = -1;
}

void ovApplication::FollowRecordedCamera(bool stereo) {
  const StateSync::WorldState& shared = *m_core->GetWorldState();
  // The narration's camera is its presenter's head, the first user's entry.
  const std::array<float, 16> elements =
      shared.GetField<std::array<float, 16>>(StateSync::RecordOffset::HeadTransform);
  glm::mat4 recorded;
  std::memcpy(&recorded[0][0], elements.data(), sizeof recorded);
  const glm::vec3 recordedPosition(recorded[3]);
  const float fps = float(ConfigManager::GetIntVariable("captureFrameRate"));
  const float s = ConfigManager::GetFloatVariable("cameraSmoothing");
  glm::mat4 matrix = recorded;
  glm::vec3 position = recordedPosition;
  if (m_recordedCameraPreviousPosition != glm::vec3(0.0f) && fps != 0.0f) {
    const float p = ((s - 1.0f) * (1.0f - fps) * 0.25f + fps) / fps;
    const glm::quat from = glm::quat_cast(m_recordedCameraPreviousMatrix);
    const glm::quat to = glm::quat_cast(recorded);
    matrix = glm::mat4_cast(glm::slerp(from, to, p));
    position = m_recordedCameraPreviousPosition +
               (recordedPosition - m_recordedCameraPreviousPosition) * p;
    matrix[3] = glm::vec4(position, 1.0f);
  }
  m_recordedCameraPreviousMatrix = matrix;
  m_recordedCameraPreviousPosition = position;

  QF::Camera* camera = m_core->GetCamera();
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const glm::vec3 viewer = SharedVec3(shared, StateSync::RecordOffset::NarrationViewerPosition);
  if (narration->GetIsThirdPerson()) {
    camera->SetPosition(viewer);
    camera->SetViewDirection(
        SharedVec3(shared, StateSync::RecordOffset::NarrationViewerLookDirection));
    camera->SetUpVector(glm::vec3(0, 0, 1));
  } else if (!stereo) {
    camera->SetPosition(position);
    camera->SetUpVector(glm::vec3(matrix[1]));
    camera->SetViewDirection(-glm::vec3(matrix[2]));
  }
  const glm::vec3 fake = narration->GetIsThirdPerson() ? viewer : position;
  for (VoxelProject* project : {MainProject(m_core), m_core->GetAttachedProject()}) {
    if (!project) continue;
    project->GetOctree()->SetFakeHeadPosition(fake);
    project->GetOctree()->SetUseFakeHeadPosition(true);
  }
}

std::vector<uint8_t> ovApplication::SceneKey(int depthTexture, uint32_t eyeTarget, int skybox,
                                             bool watchShown) {
  Core* core = m_core;
  std::vector<uint8_t> key;
  const auto put = [&key](const void* data, size_t bytes) { PutBytes(key, data, bytes); };
  const QF::Camera* camera = core->GetCamera();
  const QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::mat4 matrices[3] = {camera->GetViewMatrix(), camera->GetProjectionMatrix(),
                                 world->GetViewMatrix()};
  put(matrices, sizeof matrices);
  const MenuStateMachine* menus = core->GetMenuStateMachine();
  const RoomManager* room = core->GetRoom();
  const float brightness = ConfigManager::GetFloatVariable("skyboxBrightness");
  // What the scene is drawn from but the camera: the eye target and its size, the sky, the
  // room's state, the menus' stack, and the counts of every setting stored, every event sent
  // (input among them) and every texture written but by the volumes.
  const int64_t values[] = {
      int64_t(eyeTarget),
      depthTexture,
      m_vrViewport.m_framebufferWidth,
      m_vrViewport.m_framebufferHeight,
      m_vrViewport.m_windowWidth,
      m_vrViewport.m_windowHeight,
      skybox,
      room->GetRoomVisibilityState(),
      room->GetKeepTVandFloor() ? 1 : 0,
      room->GetWindowsHidden() ? 1 : 0,
      room->GetChairSelected() ? 1 : 0,
      int64_t(room->GetHighlightedChairs().size()),
      int64_t(menus->GetStateCount()),
      int64_t(ConfigManager::m_variables.GetChangeCount()),
      int64_t(core->GetEventManager()->GetEmitCount()),
      int64_t(m_sceneFeedDraws),
      int64_t(QF::GL::TextureWriteCount() - m_sceneBlindTextureWrites),
  };
  put(values, sizeof values);
  put(&brightness, sizeof brightness);
  const float roomBrightness = room->GetBrightness();
  put(&roomBrightness, sizeof roomBrightness);
  // The room's meshes as they stand: walls, windows and TVs, tables and chairs.
  RoomManager* roomNodes = core->GetRoom();
  PutMesh(key, roomNodes->GetNode());
  PutMesh(key, roomNodes->GetTable());
  PutMesh(key, roomNodes->GetRoundTable());
  PutMesh(key, roomNodes->GetChair());
  const std::vector<glm::mat4> chairs = roomNodes->GetChairTransforms();
  put(chairs.data(), chairs.size() * sizeof(glm::mat4));
  const std::vector<glm::mat4>& highlighted = roomNodes->GetHighlightedChairs();
  put(highlighted.data(), highlighted.size() * sizeof(glm::mat4));
  // The hands, where the handle menu and the watch are drawn, their tools, and the watch's
  // minute.
  if (m_toolchain) {
    for (const std::string* tool :
         {&m_toolchain->GetPrimaryToolName(), &m_toolchain->GetSecondaryToolName()}) {
      put(tool->data(), tool->size());
      put("", 1);
    }
    for (const Toolchain::ControllerPtr& hand :
         {m_toolchain->GetPrimaryController(), m_toolchain->GetSecondaryController()}) {
      if (!hand) continue;
      const glm::mat4 pointer = hand->GetPointerMatrix();
      const glm::vec3 origin = hand->GetPointerOrigin();
      put(&pointer, sizeof pointer);
      put(&origin, sizeof origin);
    }
  }
  if (watchShown) {
    const glm::mat4 watch = core->GetWristwatch()->GetTransform();
    const DisplayClock::TimeOfDay now = DisplayClock::GetLocalTime();
    const int32_t minute[2] = {now.hour, now.minute};
    put(&watch, sizeof watch);
    put(minute, sizeof minute);
  }
  return key;
}

void ovApplication::NonGUIDraw(int depthTexture, bool multisample, bool offscreen, bool captureView,
                               float fieldOfView) {
  Core* core = m_core;
  QF::Camera* camera = core->GetCamera();
  NarrationPlayer* narration = core->GetNarrationPlayer();
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  CaptureManager* capture = core->GetCaptureManager();
  RoomManager* room = core->GetRoom();
  HUD* hud = core->GetHUD();
  MultiplayerClient* client = core->GetMultiplayerClient();
  const bool capturing = keyFrames->GetIsCapturing();
  const int narrationState = narration->GetState();
  const bool narrationPlaying = narrationState == NarrationPlayer::Playing;
  const bool narrationPaused = narrationState == kNarrationPaused;
  const bool thumbnail = capture->GetIsThumbnailCapture();
  const bool stereo = IsStereoCapture();
  const bool hmd = m_vrSelector && m_vrSelector->ShouldUseVirtualDisplay();
  VoxelProject* project = MainProject(core);
  VoxelProject* attached = core->GetAttachedProject();
  const bool intro = !hmd && project && !project->AreClimbersDone();
  const bool drone = core->GetDroneCamera()->GetIsDroneEnabled();
  const bool screenSaver = core->GetScreenSaver()->GetIsScreenSaverOn();
  const bool recordedCamera =
      offscreen && captureView && narrationPlaying && capturing && !stereo && !thumbnail;
  // At the monitor the menus stand at reading distance (see VirtualDisplay); films and
  // captures keep the display where it is placed.
  if (VirtualDisplay* display = core->GetVirtualDisplay()) {
    display->SetReadingView(!hmd && !offscreen && !captureView);
    display->SetDesktopHeadset(hmd && Platform::OpenVR::DesktopRuntime::IsDesktopActive());
  }

  // 1, 2. Multisampling and the capture display.
  if (multisample)
    glEnable(GL_MULTISAMPLE);
  else
    glDisable(GL_MULTISAMPLE);
  if (captureView) {
    room->DisplaySlideRaster();
  } else if (capturing) {
    // How far the film is: the key frames' clock, the presentation's or the narration's.
    const float progress = FilmProgress(core);
    // The room's screens show the frames being filmed.
    room->DisplayOffscreenCapture(capture->GetLastRaster(), progress);
    ShowFilmProgressOnHUD(core, progress);
  }

  // 3. The eye's GL state.
  glEnable(GL_STENCIL_TEST);
  glViewport(0, 0, m_vrViewport.m_framebufferWidth, m_vrViewport.m_framebufferHeight);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glStencilOp(GL_KEEP, GL_REPLACE, GL_REPLACE);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glStencilMask(0);

  // 4. The camera.
  glm::mat4 savedPlacement(1.0f);
  const glm::vec3 savedDirection = camera->GetViewDirection();
  bool placedForThumbnail = false;
  const auto pin = [&] {
    camera->SetUpVector(glm::vec3(0, 0, 1));
    camera->SetViewDirection(glm::vec3(0, 1, 0));
    camera->SetPosition(glm::vec3(0, 1.5f, 2.0f));
  };
  if (hmd && !offscreen && !captureView && !screenSaver) {
    if (capturing && (ConfigManager::GetBoolVariable("useHighDataQuality") || stereo)) pin();
    if (m_cameraController) m_cameraController->UpdateCameraFromWorldTransform();
  } else if (intro) {
    pin();
  } else {
    if (thumbnail && project && project->GetTransformation()) {
      savedPlacement = project->GetTransformation()->GetTransform();
      placedForThumbnail = true;
      project->ResetPositionInRoom();
      const glm::vec3 size = project->GetStackSize();
      const glm::vec3 eye = size.x <= size.y && size.x <= size.z ? glm::vec3(-1.0f, 0.0f, 1.4f)
                            : size.y <= size.z                   ? glm::vec3(0.0f, -1.0f, 1.4f)
                                                                 : glm::vec3(0.0f, -0.001f, 2.4f);
      camera->SetPosition(eye);
      camera->SetViewDirection(glm::vec3(0.0f, 0.0f, 1.4f) - eye);
    }
    if (!offscreen || (captureView && (!narrationPlaying || stereo)) || thumbnail)
      camera->SetUpVector(glm::vec3(0, 0, 1));
    if (recordedCamera) {
      FollowRecordedCamera(stereo);
    } else {
      m_recordedCameraPreviousPosition = glm::vec3(0.0f);
      m_recordedCameraPreviousMatrix = glm::mat4(1.0f);
    }
    const float height = float(std::max(m_vrViewport.m_framebufferHeight, 1));
    camera->SetPerspective(fieldOfView, float(m_vrViewport.m_framebufferWidth) / height);
    camera->SetPixelsPerRadian(height * kPixelsPerRadianPerPixel);
  }
  camera->Update();

  // 5. The scale bar.
  if ((offscreen || captureView) && !stereo && ConfigManager::GetBoolVariable("renderScaleBar"))
    hud->DrawScaleBar();

  // 6. Room and skybox.
  const bool connected = client->GetState() == MultiplayerClient::State::Connected;
  int skybox = ConfigManager::GetIntVariable("skyboxID");
  if (connected || narrationPlaying || narrationPaused) {
    const StateSync::WorldState& shared = *core->GetWorldState();
    room->SetRoomVisibleState(shared.GetField<bool>(StateSync::RecordOffset::IsRoomOn) ? 1 : 0);
    // As the configuration menu reads it: the remainder keeps the negative ids (none -1,
    // green screen -2), a non-zero quotient is the keep-floor-and-TV flag.
    const int32_t value = shared.GetField<int32_t>(StateSync::RecordOffset::SkyboxID);
    const int sharedSkybox = value % kKeepFloorFactor;
    // A peer's id that names none of the skies here would ask for a cube map that is not
    // there at every change: the own sky stays. The names' table holds the cube maps 0, 1,
    // ... and then "None" (-1) and "Green Screen" (-2).
    const int cubeMaps = int(ConfigMenuTables::kSkyboxNames.size()) - 2;
    const bool known = sharedSkybox >= -2 && sharedSkybox < cubeMaps;
    if (known) {
      skybox = sharedSkybox;
    } else if (sharedSkybox != m_refusedSkybox) {
      static LogRateLimit limit;
      PrintFuncLimited(limit, 2, "The session's sky %d is none of this engine's; the own sky stays",
                       sharedSkybox);
    }
    m_refusedSkybox = known ? 0 : sharedSkybox;
    const bool keep = value / kKeepFloorFactor != 0;
    if (keep != room->GetKeepTVandFloor()) room->KeepFloorAndTV(keep);
  }
  if (client->GetState() != kClientRecording && skybox != m_skyboxCache) {
    room->HideWindows(skybox < 0);
    RefreshOctreeTab();
    m_skyboxCache = skybox;
  }
  // The scene, steps 6 (the sky) to 14, copied back from the frame before when nothing it is
  // drawn from changed (see SceneKey); else drawn, and kept when the frame before drew the same.
  // Nothing in the scene may change by itself: no participants, films, open menus, panels,
  // drawings or overlay geometry (the HUD's among them) this frame.
  const bool watchShown =
      m_toolchain && (ConfigManager::GetBoolVariable("isPrimaryWristHand")
                          ? m_toolchain->GetSecondaryController() != nullptr
                          : m_toolchain->GetPrimaryController() != nullptr);
  QF::Mesh* droneNode = core->GetDroneCamera()->GetNode();
  bool drawings = false;
  for (VoxelProject* p : {project, attached})
    if (p && p->GetDrawingManager()->GetRenderStrokeCount() > 0) drawings = true;
  const bool still = !drawings &&
                     !core->GetMenuStateMachine()->GetAreMenusOpen() &&
                     !core->GetTablet()->IsVisible() && !(droneNode && droneNode->GetVisible()) &&
                     core->GetGeometryRenderer()->IsEmpty() &&
                     core->GetInstancedMeshRenderer()->IsEmpty() && !m_postProcessing.IsAnyEnabled();
  const bool quiet = still && !hmd && !offscreen && !captureView && !capturing && !thumbnail && !intro &&
                     !drone && !screenSaver && !narrationPlaying && !narrationPaused &&
                     !multisample && client->GetState() != MultiplayerClient::State::Connected &&
                     client->GetState() != MultiplayerClient::State::Paused &&
                     client->GetState() != kClientRecording;
  GLint eyeTarget = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &eyeTarget);
  const int eyeWidth = m_vrViewport.m_framebufferWidth, eyeHeight = m_vrViewport.m_framebufferHeight;
  const std::vector<uint8_t> sceneKey =
      quiet ? SceneKey(depthTexture, uint32_t(eyeTarget), skybox, watchShown)
            : std::vector<uint8_t>{};
  // The frame before drew this very scene: its depth too, which the volumes may rely on.
  const bool sceneAgain = m_keptScene.DrewLast(sceneKey);
  const uint64_t keepWrites = QF::GL::TextureWriteCount();
  const bool restored =
      !sceneKey.empty() && m_keptScene.Restore(sceneKey, uint32_t(eyeTarget), eyeWidth, eyeHeight);
  if (sceneKey.empty()) m_keptScene.Drop();
  m_sceneBlindTextureWrites += QF::GL::TextureWriteCount() - keepWrites;
  if (!restored) {
    // 6. The sky. The green screen is a clear of the colour: it comes first. A cube map is
    // drawn after the room (below).
    const bool skyFirst = skybox == kGreenScreenSky;
    if (!thumbnail && m_scene && skyFirst) m_scene->DrawSkybox(camera, skybox);

    // 7. The room node, shown for a capture or the intro even while the room is hidden.
    if (m_scene) {
      const bool forced = (capturing || intro) && room->GetRoomVisibilityState() == 0;
      if (forced) room->SetRoomVisibleState(1);
      QF::Mesh* roomNode = room->GetNode();
      if (forced) room->SetRoomVisibleState(0);
      if (roomNode) {
        m_scene->AddMesh(roomNode);
        m_scene->Draw(camera);
      }
    }
    // The sky's cube map lies on the far plane and writes no depth, and the room is drawn
    // without blending over whatever is under it: drawn after the room, the sky gives the
    // same pixels as drawn before it, but those the room covers fail the depth test before
    // the cube map is sampled for them.
    if (!thumbnail && m_scene && !skyFirst) m_scene->DrawSkybox(camera, skybox);

    // 7 - 9. The drone's camera model, seen from outside its own view; the podium in the
    // headset while shown, and the play button on the hand while a narration waits paused;
    // meshes have nothing to draw yet. The menus: the shared display with the other
    // participants' radial menus, then the menu that draws in the scene. The tools: the local ones
    // with a headset, then the other participants'. Last in step 10 Core's overlay geometry draws:
    // always outside a capture or in third person, else not in a thumbnail.
    if (QF::Mesh* droneModel = core->GetDroneCamera()->GetNode();
        m_scene && droneModel && droneModel->GetVisible() && !captureView) {
      m_scene->AddMesh(droneModel);
      m_scene->Draw(camera);
    }
    Podium* podium = core->GetPodium();
    if (m_scene && hmd && podium->IsShown()) podium->DrawNonUI(*m_scene);
    if (QF::Mesh* play = podium->GetPlayButtonMesh();
        m_scene && play && play->GetVisible() && narrationPaused) {
      m_scene->AddMesh(play);
      m_scene->Draw(camera);
    }
    // Off-screen pictures (captures, films) show menus and tools only when asked to.
    const bool interfaces = !offscreen || ConfigManager::GetBoolVariable("RenderToolsForScreenshot");
    MenuStateMachine* menus = core->GetMenuStateMachine();
    if (!thumbnail && interfaces && !narration->InterfacesShouldHide()) {
      menus->DrawRemoteRadialMenus(camera);
      menus->NonGUIDraw(camera);
    }
    const bool drawTools = interfaces && (!captureView || drone || recordedCamera);
    if (drawTools && hmd && m_toolchain) m_toolchain->Draw(camera);
    if (drawTools && m_toolchain) m_toolchain->DrawRemoteTools(camera);
    // The in-world displays: the watch while a wrist hand exists, the flip menu on it (it shows
    // itself only in the headset) and the tablet while shown.
    if (drawTools && m_toolchain) {
      const bool leftWrist = ConfigManager::GetBoolVariable("isPrimaryWristHand");
      if (leftWrist ? m_toolchain->GetSecondaryController() : m_toolchain->GetPrimaryController())
        core->GetWristwatch()->Draw();
      if (m_scene) core->GetFlipMenu()->Draw(*m_scene);
    }
    core->GetTablet()->Draw();
    // 10. The other participants, and in a film of the drone camera the presenter's own head.
    const bool avatarsShown = !capturing || narration->GetIsThirdPerson();
    if (avatarsShown) {
      const MultiplayerClient::State session = client->GetState();
      const bool live = session == MultiplayerClient::State::Connected ||
                        session == MultiplayerClient::State::Paused;
      const glm::vec3 viewer =
          captureView ? camera->GetPosition() : core->GetVRWorldTransform()->GetHeadWorldPosition();
      if ((live || narrationPlaying || narrationPaused) && !thumbnail)
        DrawParticipants(core, camera, viewer, narrationPlaying || narrationPaused);
      DroneCamera* droneCamera = core->GetDroneCamera();
      if (captureView && droneCamera->GetShouldDrawAvatarMesh() && !recordedCamera) {
        QF::VRWorldTransform* world = core->GetVRWorldTransform();
        const glm::mat4 head = glm::translate(glm::mat4(1.0f), world->GetHeadWorldPosition()) *
                               world->GetRotatedViewMatrix();
        const int emotion = ConfigManager::GetIntVariable("avatarEmotion");
        core->GetAvatarManager()->Draw(camera, -1, head, droneCamera->GetAvatarMouthOpen(),
                                       Avatar::Emotion(emotion));
        if (emotion == 4)
          core->GetGeometryRenderer()->AddAvatarHat(
              RGBOf(uint32_t(ConfigManager::GetIntVariable("avatarColorARGB"))), head);
      }
    }
    if (avatarsShown || !thumbnail) core->GetGeometryRenderer()->Draw(camera);
    // The free-hand drawings of both projects, blended over the depth-tested scene.
    for (VoxelProject* p : {project, attached})
      if (p) p->GetDrawingManager()->Draw(camera);

    // 11. Post-processing of the eye.
    if (!captureView && !offscreen) DrawPostProcessing(false);

    // 12. The GUI.
    if (!thumbnail && interfaces && !narration->InterfacesShouldHide()) {
      DrawGUI(!captureView, false);
      DrawMenusIntoDepth(core, camera, captureView);
    }

    // 13. The tables of the seating, then the chairs.
    if (m_scene) {
      for (QF::Mesh* table : {room->GetTable(), room->GetRoundTable()}) {
        if (!table || !table->GetVisible()) continue;
        m_scene->AddMesh(table);
        m_scene->Draw(camera);
      }
      room->RenderNodes(m_scene);
    }

    // 14. The instanced spheres, over everything of the scene.
    glDisable(GL_DEPTH_TEST);
    core->GetInstancedMeshRenderer()->Draw(m_scene);
    glEnable(GL_DEPTH_TEST);
    if (!sceneKey.empty()) {
      const uint64_t before = QF::GL::TextureWriteCount();
      m_keptScene.Drawn(sceneKey, uint32_t(eyeTarget), eyeWidth, eyeHeight);
      m_sceneBlindTextureWrites += QF::GL::TextureWriteCount() - before;
    }
  }

  // 15. The volumes, back to front.
  if (project) {
    if (drone || screenSaver) {
      for (VoxelProject* p : {project, attached})
        if (p) p->GetOctree()->SetUseFakeHeadPosition(captureView || screenSaver);
    }
    const glm::vec3 eye = core->GetVRWorldTransform()->GetEyeWorldPosition();
    std::vector<VoxelProject*> order = {project};
    if (attached) {
      const auto distance = [&](VoxelProject* p) {
        ITransformation* t = p->GetTransformation();
        return t ? glm::length(t->GetWorldPosition() - eye) : 0.0f;
      };
      // The farther one first; on a tie the current project first.
      const bool attachedFirst =
          distance(attached) > distance(project) ||
          (distance(attached) == distance(project) && attached->GetIsCurrent());
      order = attachedFirst ? std::vector<VoxelProject*>{attached, project}
                            : std::vector<VoxelProject*>{project, attached};
    }
    const uint64_t writes = QF::GL::TextureWriteCount();
    for (VoxelProject* p : order) {
      const std::shared_ptr<DenseVoxelRenderer> renderer = p->GetDVR().lock();
      if (renderer) renderer->SetSceneUnchanged(sceneAgain);
      p->OnNonUIRender(depthTexture, multisample, camera);
      // Only for this frame's volume render (a project that drew none keeps no word).
      if (renderer) renderer->SetSceneUnchanged(false);
    }
    m_sceneBlindTextureWrites += QF::GL::TextureWriteCount() - writes;
  }

  // 17. A thumbnail puts the project and the camera back.
  if (placedForThumbnail) {
    project->GetTransformation()->SetTransform(savedPlacement);
    if (!hmd) camera->SetViewDirection(savedDirection);
  }

  // 18.
  QF::GL::DrainErrors();
  glStencilMask(0xFF);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
}
