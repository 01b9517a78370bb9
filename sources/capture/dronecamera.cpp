/*
 * Films the room from a second viewpoint: each enabled Update settles the focus, restores or
 * remembers the drone's position, aims the render camera, then places the model, the head and the
 * preview. The focus and position must be final before the frame matrix is built from them.
 * SetDroneEnabled saves the viewer's camera before Update first moves it and gives the capture
 * manager a new receiver; UploadPreview later takes the picture from that manager, not from the
 * receiver. The saved position and focus are refreshed by enabled updates outside a narration
 * recording and hold still during one.
 */
#include "capture/dronecamera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/imagerender.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "platform/gl/glloader.h"
#include "presentations/teleprompter.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "statesync/worldstate.h"

namespace {

constexpr int kDroneNarrationRecording = 1;
constexpr int kDroneNarrationPlaying = 2;
// Closer than this to the head the model and its preview would fill the presenter's view.
constexpr float kDroneTooClose = 0.4f;
constexpr glm::ivec2 kDroneDefaultCaptureSize{870, 546};
constexpr const char* kDroneModel = "models/DroneCamera/CameraModel.bdae";
// The mouth follows 16-bit sample amplitudes scaled by 2^-13.
constexpr float kDroneMouthScale = 1.0f / 8192.0f;
constexpr int kDroneClientPaused = 4;

// Forward towards `focus`, a horizontal side axis and up; identity when forward is vertical.
glm::mat3 DroneFrame(const glm::vec3& from, const glm::vec3& focus) {
  // From (0, -2, 0) towards the origin, forward is (0, 1, 0), side (-1, 0, 0) and up (0, 0, 1).
  // Equal points also give identity, since normalizing a zero vector would fill the matrix with
  // NaN.
  const glm::vec3 d = focus - from;
  if (glm::length(d) <= 0.0f) return glm::mat3(1.0f);
  const glm::vec3 forward = glm::normalize(d);
  const glm::vec3 side(-forward.y, forward.x, 0.0f);
  if (glm::length(side) <= 1e-6f) return glm::mat3(1.0f);
  const glm::vec3 s = glm::normalize(side);
  const glm::vec3 up = glm::normalize(glm::cross(forward, s));
  return glm::mat3(s, up, forward);
}

glm::vec3 DroneRecordedHead(const Core* core) {
  const StateSync::WorldState* state = core->GetWorldState();
  if (!state) return glm::vec3(0.0f);
  // The matrix is column-major, so elements 12 to 14 are its translation.
  const auto head = state->GetField<std::array<float, 16>>(StateSync::RecordOffset::HeadTransform);
  return glm::vec3(head[12], head[13], head[14]);
}

glm::vec3 DroneProjectOrigin(Core* core, bool* found) {
  BaseProject* project = core->GetProject();
  *found = project && project->GetTransformation();
  if (!*found) return glm::vec3(0.0f);
  return glm::vec3(project->GetTransformation()->GetTransform() *
                   glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
}

}  // namespace

DroneCamera::DroneCamera(Core* core) : m_core(core) {
  m_dronePosition = ConfigManager::GetVec3Variable("lastDronePosition");
  // An update that begins during a recording restores the saved position, so it must start as the
  // stored one, not zero.
  m_savedDronePosition = m_dronePosition;
  LoadModel();
  m_previewTexture = QF::Texture::Create();
  m_previewQuad = std::make_shared<ImageQuad>();
  m_previewQuad->SetType(2);
  m_previewQuad->SetImage(QF::Texture::Create(), glm::vec2(0.0f));
  m_previewQuad->SetVisible(false);
  if (m_core && m_core->GetImageRender()) m_core->GetImageRender()->AddQuad(m_previewQuad);
}

DroneCamera::~DroneCamera() {
  ConfigManager::SetVec3Variable("lastDronePosition", m_dronePosition);
  if (m_core && m_core->GetImageRender()) m_core->GetImageRender()->RemoveQuad(m_previewQuad);
  m_receiver.reset();
}

void DroneCamera::LoadModel() {
  // Meshes upload their geometry: the model waits for a GL context, then is read once.
  if (m_modelTried || !QF::GL::IsLoaded() || !m_core) return;
  // Set before the attempt, so a file that fails to load is logged once and not tried again at
  // every Update; the drone then runs with a null model.
  m_modelTried = true;
  QF::SceneLoader loader(m_core->GetMaterialFactory());
  try {
    m_model.reset(loader.LoadScene(kDroneModel, false));
  } catch (const std::exception& error) {
    PRINTFUNC_LOCATED(2, "%s: %s", kDroneModel, error.what());
  }
  if (m_model) {
    m_model->SetVisible(false);
    m_model->UpdateProxies(true);
  }
}

glm::mat4 DroneCamera::GetTransform() const {
  const glm::vec3 f = glm::normalize(m_focusPoint - m_dronePosition);
  const glm::vec3 s = glm::normalize(glm::vec3(-f.y, f.x, 0.0f));
  const glm::vec3 u = glm::normalize(glm::cross(f, s));
  return glm::mat4(glm::vec4(s, 0.0f), glm::vec4(u, 0.0f), glm::vec4(f, 0.0f),
                   glm::vec4(m_dronePosition, 1.0f));
}

void DroneCamera::SetDronePosition(const glm::vec3& position) {
  Teleprompter* teleprompter = m_core ? m_core->GetTeleprompter() : nullptr;
  if (teleprompter) {
    // The prompter's offset is taken into the old frame and rebuilt in the new one, so
    // m_dronePosition must keep its old value until the end. With the focus at the origin, a drone
    // moving from (0, -2, 0) to (-2, 0, 0) takes a prompter at (0, -1, 0) to (-1, 0, 0), still one
    // unit ahead.
    const glm::mat3 current = DroneFrame(m_dronePosition, m_focusPoint);
    const glm::mat3 next = DroneFrame(position, m_focusPoint);
    const glm::vec3 d = teleprompter->GetPosition() - m_dronePosition;
    glm::vec3 turned = next * (glm::inverse(current) * d);
    const float length = glm::length(turned);
    // Rounding could change the length a little at each move; scaling it back keeps the distance
    // from drifting.
    if (length > 0.0f) turned *= glm::length(d) / length;
    teleprompter->SetPosition(position + turned);
  }
  m_dronePosition = position;
}

void DroneCamera::SetFocusMode(int mode) {
  // The focus moves at once, even while the drone is off; enabled updates then keep following the
  // head or the project's origin.
  m_focusMode = mode;
  if (!m_core) return;
  if (mode == 1) {
    bool found = false;
    const glm::vec3 origin = DroneProjectOrigin(m_core, &found);
    if (found) m_focusPoint = origin;
  } else if (m_core->GetVRWorldTransform()) {
    m_focusPoint = m_core->GetVRWorldTransform()->GetEyeWorldPosition();
  }
}

void DroneCamera::SetDroneEnabled(bool enabled) {
  KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  const bool capturing = keyFrames && keyFrames->GetIsCapturing();
  CaptureManager* capture = m_core ? m_core->GetCaptureManager() : nullptr;
  QF::Camera* camera = m_core ? m_core->GetCamera() : nullptr;
  if (m_enabled) {
    // A repeated enabling ends here, otherwise the drone's own viewpoint would be saved as the
    // viewer's.
    if (enabled) return;
    m_enabled = false;
    if (!capturing && capture) capture->SetReciever(nullptr);
    // The render camera had the drone's viewpoint: the person's own comes back.
    if (camera && m_viewerSaved) {
      camera->SetPosition(m_viewerPosition);
      camera->SetUpVector(m_viewerUp);
      camera->SetViewDirection(m_viewerDirection);
    }
    m_viewerSaved = false;
    return;
  }
  if (!enabled || capturing) return;
  // A receiver of no size would film nothing, and the window shows what it films.
  glm::ivec2 size(m_captureSize.m_framebufferWidth, m_captureSize.m_framebufferHeight);
  if (size.x <= 0 || size.y <= 0) size = kDroneDefaultCaptureSize;
  m_receiver = std::make_shared<DroneCaptureReciever>(size);
  if (capture) capture->SetReciever(m_receiver);
  if (camera) {
    m_viewerPosition = camera->GetPosition();
    m_viewerDirection = camera->GetViewDirection();
    m_viewerUp = camera->GetUpVector();
    m_viewerSaved = true;
  }
  m_enabled = true;
}

void DroneCamera::Update() {
  KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  const bool capturing = keyFrames && keyFrames->GetIsCapturing();
  // m_tooClose comes from the previous enabled update, so the model reacts one update late, while
  // the quad follows within the same one.
  m_modelVisible = m_enabled && !m_tooClose;
  m_previewVisible = m_enabled && !capturing;
  m_drawAvatarMesh = false;
  LoadModel();
  if (m_model) m_model->SetVisible(m_modelVisible);
  m_previewQuad->SetVisible(m_previewVisible);
  if (m_shouldEnable) {
    SetDroneEnabled(true);
    // Cleared even when the enabling was refused: a request made during a key-frame capture is
    // dropped, not postponed.
    m_shouldEnable = false;
    return;
  }
  if (!m_enabled || !m_core) return;

  if (VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject()))
    project->GetOctree()->SetFakeHeadPosition(m_dronePosition);

  if (m_captureSizeChanged) {
    // One zero side replaces both, so 0 x 1080 becomes 870 x 546. While the drone is off the
    // change waits in the flag; a live receiver is resized in place.
    if (m_captureSize.m_framebufferWidth == 0 || m_captureSize.m_framebufferHeight == 0) {
      m_captureSize.m_framebufferWidth = m_captureSize.m_windowWidth = kDroneDefaultCaptureSize.x;
      m_captureSize.m_framebufferHeight = m_captureSize.m_windowHeight = kDroneDefaultCaptureSize.y;
    }
    if (m_receiver)
      m_receiver->SetSize(
          glm::ivec2(m_captureSize.m_framebufferWidth, m_captureSize.m_framebufferHeight));
    m_captureSizeChanged = false;
  }

  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  const int narrationState = narration ? narration->GetState() : 0;
  const bool narrationPlaying = narrationState == kDroneNarrationPlaying;
  const bool recording = narrationState == kDroneNarrationRecording;
  const bool connected = client && client->GetState() == MultiplayerClient::State::Connected;
  const QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  // Playback takes the head from the recorded state, but a connected session uses the live head
  // even then.
  const bool recordedHead = narrationPlaying && !connected;
  const glm::vec3 head = recordedHead ? DroneRecordedHead(m_core)
                         : world      ? world->GetHeadWorldPosition()
                                      : glm::vec3(0.0f);
  if (m_focusMode != 1) {
    // Overwrites what SetFocusPoint stored; while the drone is on, a point set by hand lasts only
    // in mode 1 with no project origin to be found.
    m_focusPoint = head;
  } else {
    bool found = false;
    const glm::vec3 origin = DroneProjectOrigin(m_core, &found);
    if (found) m_focusPoint = origin;
  }
  if (recording) {
    // Undoes moves made through SetDronePosition during a recording, so that the whole take is
    // filmed from one place.
    m_dronePosition = m_savedDronePosition;
  } else {
    m_savedFocusPoint = m_focusPoint;
    m_savedDronePosition = m_dronePosition;
  }

  const glm::mat4 frame = GetTransform();
  // Outside a recording the saved pair was refreshed just above and equals the live one, so the
  // choice changes the view only during a recording: the camera then keeps looking at the focus
  // from before it, though the head moves on. The model is not moved for as long as this is true.
  const bool fromSaved = (!narrationPlaying || connected) && (capturing || recording);
  if (QF::Camera* camera = m_core->GetCamera()) {
    const glm::vec3 position = fromSaved ? m_savedDronePosition : m_dronePosition;
    const glm::vec3 focus = fromSaved ? m_savedFocusPoint : m_focusPoint;
    camera->SetPosition(position);
    if (glm::length(focus - position) > 0.0f) camera->LookAt(focus);
  }
  if (!fromSaved && m_model) {
    m_model->SetLocalMatrix(frame);
    m_model->SetDirty();
    m_model->UpdateProxies(true);
  }

  m_tooClose = glm::distance(head, m_dronePosition) < kDroneTooClose;
  const int clientState = client ? static_cast<int>(client->GetState()) : 0;
  DrawHead(narrationPlaying, capturing, recording, connected, clientState == kDroneClientPaused,
           head);

  m_previewVisible = !m_tooClose && !capturing;
  m_previewQuad->SetVisible(!m_tooClose);
  UploadPreview();
  if (!recording) {
    // Under and in front of the drone, turned with it; the quad hangs from its position.
    const glm::vec3 forward(frame[2]), up(frame[1]);
    glm::mat4 rotation = frame;
    // The position is set separately, so the translation is cleared and only the turn is left.
    rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    m_previewQuad->SetRotation(rotation);
    // A drone at (0, 0, 1.5) looking along +y puts the quad at (0, 0.01, 1.425).
    m_previewQuad->SetPosition(m_dronePosition + 0.01f * forward - 0.075f * up);
  }
}

void DroneCamera::DrawHead(bool narrationPlaying, bool capturing, bool recording,
                           bool connected, bool paused, const glm::vec3& headPosition) {
  glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("AccentSolid");
  glm::ivec3 colour(int(accent.r * 255.0f), int(accent.g * 255.0f), int(accent.b * 255.0f));
  if (connected || (narrationPlaying && capturing) || recording) {
    const int argb = ConfigManager::GetIntVariable("avatarColorARGB");
    colour = glm::ivec3((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
  }
  float mouth = 0.0f;
  if (AudioScene* audio = m_core->GetAudioScene()) {
    // An amplitude of 4096 gives 0.5; nothing clamps the result, so 32767 gives nearly 4. In
    // playback without a capture, connection or pause the mouth stays at 0.
    if (connected || paused)
      mouth = float(audio->GetCaptureAmplitude()) * kDroneMouthScale;
    else if (!narrationPlaying || capturing)
      mouth = float(audio->GetUserAmplitude(0)) * kDroneMouthScale;
  }
  glm::mat4 head(1.0f);
  const StateSync::WorldState* state = m_core->GetWorldState();
  if (narrationPlaying && capturing && state) {
    const auto e = state->GetField<std::array<float, 16>>(StateSync::RecordOffset::HeadTransform);
    // Both sides are 64 bytes of column-major floats, so the whole pose comes from the record and
    // headPosition is not used.
    std::memcpy(&head[0][0], e.data(), sizeof head);
  } else if (const QF::VRWorldTransform* world = m_core->GetVRWorldTransform()) {
    head = glm::translate(glm::mat4(1.0f), headPosition) *
           glm::rotate(glm::mat4(1.0f), world->GetRotationAngle(), glm::vec3(0, 0, 1)) *
           world->GetViewMatrix();
  }
  AvatarManager* avatars = m_core->GetAvatarManager();
  if (avatars && avatars->HasUserAvatar(-1)) {
    // Update clears this flag first, so it is true only when a user avatar replaces the built-in
    // head; the mouth opening is stored either way.
    m_drawAvatarMesh = true;
    m_mouthOpen = mouth;
    return;
  }
  m_mouthOpen = mouth;
  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer())
    renderer->AddAvatarHead(colour, head, mouth, true, ConfigManager::GetIntVariable("avatarEmotion"));
}

void DroneCamera::UploadPreview() {
  CaptureManager* capture = m_core->GetCaptureManager();
  if (!capture) return;
  const Raster frame = capture->GetLastRaster();
  if (!frame.Valid() || !m_previewTexture || !QF::GL::IsLoaded()) return;
  const glm::ivec3 size = frame.GetSize();
  const bool rgba = frame.GetDataType() == Raster::RGBA8;
  const bool grey = frame.GetDataType() == Raster::R8;
  const int channels = rgba ? 4 : 3;
  // GL rows are 4-byte aligned by default; pack the picture tightly instead.
  std::vector<uint8_t>& pixels = m_previewPixels;  // kept: one upload per frame
  pixels.resize(size_t(size.x) * size_t(size.y) * size_t(channels));
  // Rows are fetched one by one because the raster may pad them: 870 RGB pixels take 2610 bytes
  // packed, but 2612 when padded to 4.
  for (int y = 0; y < size.y; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(frame.GetScanLinePtr(y, 0));
    uint8_t* out = pixels.data() + size_t(y) * size_t(size.x) * size_t(channels);
    if (grey) {
      for (int x = 0; x < size.x; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
    } else {
      std::copy(row, row + size_t(size.x) * size_t(channels), out);
    }
  }
  m_previewTexture->Bind(0);
  // At an alignment of 4, GL would step 2612 bytes for that 2610-byte row, skewing the picture and
  // reading past the end of the pixels.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_SRGB8_ALPHA8 : GL_SRGB8, size.x, size.y, 0,
               rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps; without this the
  // texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  m_previewSize = glm::ivec2(size.x, size.y);
  m_previewQuad->SetImage(m_previewTexture, glm::vec2(m_previewSize));
  m_previewQuad->SetScale(ConfigManager::GetFloatVariable("mirrorSize"));
}
