#include "roommanager/roommanager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "hud/hud.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "platform/csharpcallback.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "qfframework/qffbo.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexture.h"
#include "statesync/worldstate.h"

namespace {

constexpr float kDim = 0.4f;
constexpr float kFadeSeconds = 3.0f;

}  // namespace

RoomManager::RoomManager() = default;
RoomManager::~RoomManager() = default;

bool RoomManager::FollowsSession() const {
  if (m_followsSession) return m_followsSession();
  if (!m_core) return false;
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const int played = narration ? narration->GetState() : 0;
  return (client && client->GetState() == MultiplayerClient::State::Connected) || played == 2 ||
         played == 3;
}

bool RoomManager::ProjectOpen() const {
  if (m_projectOpen) return m_projectOpen();
  return m_core && m_core->GetProject() != nullptr;
}

void RoomManager::Init(Core* core) {
  m_core = core;
  // The room, its tables and chair are drawn from models the scene loader reads; until it
  // can, the room has no node to draw and the chairs are laid out without one.
  static bool s_warned = false;
  if (!s_warned) {
    s_warned = true;
    PrintFunc(0, "The meeting room's models are not available; the room is not drawn");
  }
  HideWindows(ConfigManager::GetIntVariable("skyboxID") < 0);
  if (QF::GL::Detail::g_loaded.load()) {
    m_fontStyle = TextEngine::GetInstance().GetFontStyleIndex("Regular");
    m_frameBuffer = std::make_unique<QF::FBO>();
    m_frameBuffer->Init(kTvWidth, kTvHeight, false, true, false, true);
  }
  m_brightnessState = 0;
  m_displayState = 0;
  m_brightness = 1.0f;
  m_phaseTime = 0.0f;
  m_chairCount = 0;
}

QF::Mesh* RoomManager::GetNode() {
  if (!m_room) return nullptr;
  bool on = m_roomVisible;
  int skybox = ConfigManager::GetIntVariable("skyboxID");
  if (FollowsSession() && m_core) {
    const StateSync::WorldState* state = m_core->GetWorldState();
    on = state->GetField<uint8_t>(StateSync::RecordOffset::IsRoomOn) != 0;
    skybox = state->GetField<int32_t>(StateSync::RecordOffset::SkyboxID);
  }
  if (!m_keepTVandFloor && (!on || skybox == -2)) return nullptr;
  return m_room;
}

void RoomManager::SetRoomVisibleState(int state) {
  const bool visible = state != 0;
  if (visible == m_roomVisible) return;
  m_roomVisible = visible;
  bool keep = m_keepTVandFloor;
  if (FollowsSession() && m_core)
    keep = m_core->GetWorldState()->GetField<int32_t>(StateSync::RecordOffset::SkyboxID) / 8 != 0;
  KeepFloorAndTV(keep);
}

void RoomManager::KeepFloorAndTV(bool keep) {
  int skybox = ConfigManager::GetIntVariable("skyboxID");
  if (FollowsSession() && m_core)
    skybox = m_core->GetWorldState()->GetField<int32_t>(StateSync::RecordOffset::SkyboxID) % 8;
  const bool hidden = !m_roomVisible || skybox == -2;
  if (!hidden || !keep) HideWindows(skybox < 0);
  m_keepTVandFloor = keep;
}

void RoomManager::HideWindows(bool hide) {
  m_windowsHidden = hide;
  ++m_hideWindowsCalls;
}

void RoomManager::SetBrightness(float brightness) {
  // The TVs keep 1.0; every other node of the room takes the brightness once the room's
  // nodes are there.
  m_brightness = brightness;
}

void RoomManager::UpdateBrightness(float seconds) {
  m_phaseTime += seconds;
  bool automatic = ConfigManager::GetBoolVariable("useAutoRoomBrightness");
  const bool session = FollowsSession() && m_core;
  const StateSync::WorldState* state = session ? m_core->GetWorldState() : nullptr;
  if (state) {
    automatic = state->GetField<uint8_t>(StateSync::RecordOffset::UseAutoBrightness) != 0;
    m_tableMode = state->GetField<uint8_t>(StateSync::RecordOffset::FurnitureSettingID);
    m_chairCount = state->GetField<uint8_t>(StateSync::RecordOffset::ChairCount);
  }
  if (!automatic) {
    m_brightnessState = 4;
    m_manualLatch = true;
  } else if (m_manualLatch) {
    m_brightnessState = ProjectOpen() ? 0 : 2;
    m_manualLatch = false;
  }
  const bool open = ProjectOpen();
  // Each state's step may go on into the next state's check in the same frame; a check
  // that reverses a fade reflects the phase time, so that the brightness stays continuous.
  auto checkBright = [&] {
    if (!open) return;
    m_brightnessState = 1;
    m_phaseTime = std::max(kFadeSeconds - m_phaseTime, 0.0f);
  };
  auto checkDim = [&] {
    if (open) return;
    m_brightnessState = 3;
    m_phaseTime = std::max(kFadeSeconds - m_phaseTime, 0.0f);
  };
  switch (m_brightnessState) {
    case 0:
      checkBright();
      break;
    case 1:
      if (m_phaseTime > kFadeSeconds) {
        m_brightnessState = 2;
        SetBrightness(kDim);
      } else {
        SetBrightness(1.0f + (m_phaseTime / kFadeSeconds) * (kDim - 1.0f));
      }
      checkDim();
      break;
    case 2:
      checkDim();
      break;
    case 3:
      if (m_phaseTime > kFadeSeconds) {
        m_brightnessState = 0;
        SetBrightness(1.0f);
      } else {
        SetBrightness(kDim + (m_phaseTime / kFadeSeconds) * (1.0f - kDim));
      }
      checkBright();
      break;
    case 4: {
      const float value = state ? state->GetField<float>(StateSync::RecordOffset::RoomBrightness)
                                : ConfigManager::GetFloatVariable("roomBrightness");
      if (value != m_brightness) SetBrightness(value);
      break;
    }
    default:
      break;
  }
}

void RoomManager::Update(float seconds) {
  UpdateBrightness(seconds);
  if (m_displayState == 0) {
    int width = 0, height = 0;
    if (m_frameBuffer) m_frameBuffer->GetSize(width, height);
    if (m_frameBuffer && (width != kTvWidth || height != kTvHeight))
      m_frameBuffer->Resize(kTvWidth, kTvHeight);
    UpdateDisplayContent();
  }
  // Both texts keep their capacity, so a frame's text allocates only while it grows.
  m_shownText.swap(m_tvText);
  m_tvText.clear();
  LayoutChairs();
}

void RoomManager::LayoutChairs() {
  if (m_tableMode < 1 || m_tableMode > 3) return;
  const int count = std::clamp(m_chairCount, 0, kMaxChairs);
  m_chairTransforms.clear();
  const glm::vec3 z(0.0f, 0.0f, 1.0f);
  auto place = [this, &z](float angle, const glm::vec3& position) {
    m_chairTransforms.push_back(glm::rotate(glm::translate(glm::mat4(1.0f), position), angle, z));
  };
  const float half = float(M_PI) / 2.0f;
  if (m_tableMode == 1) {
    for (int i = 0; i < (count + 1) / 2; ++i) place(-half, glm::vec3(float(i) - 2.0f, -1.0f, 0.0f));
    for (int i = 0; i < count / 2; ++i) place(half, glm::vec3(float(i) - 2.0f, 1.0f, 0.0f));
  } else if (m_tableMode == 2) {
    for (int i = 0; i < count; ++i) {
      const glm::vec3 p = glm::vec3(glm::rotate(glm::mat4(1.0f), float(i) * float(M_PI) / 6.0f, z) *
                                    glm::vec4(0.0f, -1.3f, 0.0f, 1.0f));
      const glm::vec3 n = glm::normalize(-p);
      glm::mat4 m(1.0f);
      m[0] = glm::vec4(n.y, -n.x, 0.0f, 0.0f);
      m[1] = glm::vec4(n, 0.0f);
      m[2] = glm::vec4(z, 0.0f);
      m[3] = glm::vec4(p, 1.0f);
      m_chairTransforms.push_back(glm::rotate(m, -half, z));
    }
  } else {
    place(-half, glm::vec3(0.0f, -1.0f, 0.0f));
    place(half, glm::vec3(0.0f, 1.0f, 0.0f));
  }
}

void RoomManager::SetHighlightedChair(bool add, const glm::mat4& chair) {
  if (add) {
    m_highlighted.push_back(chair);
    m_highlightActive = true;
  } else {
    m_highlighted.clear();
    m_highlightActive = false;
  }
}

void RoomManager::SetSelectedChairTransform(const glm::mat4& chair) {
  m_selectedChair = chair;
  m_chairSelected = true;
}

void RoomManager::MoveTransformToFrontOfChair(ITransformation* transform) {
  if (!m_chairSelected || !transform) return;
  transform->SetTransform(m_selectedChair);
  const glm::vec3 p = transform->GetWorldPosition();
  const glm::mat4 r = transform->GetWorldRotation();
  const glm::mat4 inverse = glm::inverse(r);
  // e(c, r) is column c, row r of the inverse.
  glm::vec3 d(inverse[0][3] - inverse[0][0], inverse[1][3] - inverse[1][0],
              inverse[2][3] - inverse[2][0]);
  if (glm::length(d) > 0.0f) d = glm::normalize(d);
  transform->SetWorldPosition(p + d);
  transform->SetWorldRotation(glm::rotate(r, float(M_PI) / 2.0f, glm::vec3(0.0f, 0.0f, 1.0f)));
}

// ---- TVs ---------------------------------------------------------------------------------------

void RoomManager::PushTextline(const char* format, ...) {
  char line[kLineBytes];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  m_tvText += '\n';
  m_tvText += line;
}

void RoomManager::ShowOnTVs(bool) {
  // The TV nodes' first render proxies take the frame buffer's texture once the room's
  // nodes are there.
}

void RoomManager::UpdateDisplayContent() {
  if (!m_frameBuffer || !QF::GL::Detail::g_loaded.load()) return;
  m_frameBuffer->Bind();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_DEPTH_TEST);
  glViewport(0, 0, kTvWidth, kTvHeight);
  TextEngine& text = TextEngine::GetInstance();
  text.SetDPI(72, 72);
  text.SetScreenSize(glm::ivec2(kTvWidth, kTvHeight));
  text.DrawString(m_tvText, glm::ivec4(255), m_fontStyle, glm::vec2(30.0f, 10.0f), 0, false);
  text.Render();
  m_frameBuffer->Unbind();
  ShowOnTVs(false);
}

void RoomManager::ClearFrameBuffer() {
  if (!m_frameBuffer || !QF::GL::Detail::g_loaded.load()) return;
  m_frameBuffer->Bind();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  m_frameBuffer->Unbind();
}

Raster RoomManager::ToDisplayRaster(const Raster& raster) {
  const Raster::DataType type = raster.GetDataType();
  const glm::ivec3 size = raster.GetSize();
  if (type == Raster::RGB8 || type == Raster::RGBA8) return raster;
  if (type == Raster::R8) return Raster::Combine(raster, raster, raster);
  if (!raster.Valid() || size.x <= 0 || size.y <= 0) return Raster();
  // Every other type: 8-bit RGB, sample by sample.
  const int channels = int(type) < 12 ? int(type) / 3 + 1 : (int(type) - 12) % 4 + 1;
  const uint32_t sampleBytes = raster.GetBytesPerVoxel() / uint32_t(channels);
  const bool isFloat = type >= Raster::RF && type <= Raster::RGBAF;
  const bool isHalf = type >= Raster::RHF;
  auto sample = [&](const uint8_t* at) -> uint8_t {
    if (isFloat || isHalf) {
      float v = 0.0f;
      if (isFloat) {
        std::memcpy(&v, at, 4);
      } else {
        uint16_t h;
        std::memcpy(&h, at, 2);
        v = glm::unpackHalf1x16(h);
      }
      if (!(v > 0.0f)) return 0;  // NaN and negatives
      return uint8_t(std::min(v, 1.0f) * 255.0f);
    }
    // Integers keep their most significant byte.
    return at[sampleBytes - 1];
  };
  Raster rgb = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(size.x, size.y, 1));
  for (int y = 0; y < size.y; ++y) {
    const uint8_t* in = raster.GetScanLinePtr(y, 0);
    uint8_t* out = rgb.GetScanLinePtr(y, 0);
    for (int x = 0; x < size.x; ++x) {
      const uint8_t* voxel = in + uint64_t(x) * raster.GetBytesPerVoxel();
      for (int c = 0; c < 3; ++c)
        out[3 * x + c] = c < channels ? sample(voxel + uint64_t(c) * sampleBytes) : 0;
      // One channel is grey.
      if (channels == 1) out[3 * x + 1] = out[3 * x + 2] = out[3 * x];
    }
  }
  return rgb;
}

void RoomManager::DisplayRaster(const Raster& raster, bool store) {
  const Raster shown = ToDisplayRaster(raster);
  const glm::ivec3 size = shown.GetSize();
  if (m_frameBuffer && QF::GL::Detail::g_loaded.load() && shown.Valid() && size.x > 0 &&
      size.y > 0) {
    m_frameBuffer->Resize(size.x, size.y);
    const GLenum format = shown.GetDataType() == Raster::RGBA8 ? GL_RGBA : GL_RGB;
    m_frameBuffer->BindColorTexture(0);
    // Rows start on 4-byte boundaries, as the raster keeps them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.x, size.y, format, GL_UNSIGNED_BYTE,
                    shown.GetScanLinePtr(0, 0));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  ShowOnTVs(true);
  m_displayState = 1;
  if (store) m_storedRaster = raster;
}

void RoomManager::DisplaySlideRaster() {
  if (m_storedRaster.GetDataSize() == 0 || m_displayState != 1) return;
  DisplayRaster(m_storedRaster, false);
}

void RoomManager::DisplayOffscreenCapture(const Raster& raster, float fraction) {
  RoomManager* application = m_core ? m_core->GetRoom() : this;
  if (!application) application = this;
  if (!application->HasProgressBar() && application->m_openCallback)
    application->OpenProgressBar("Video Rendering");
  application->UpdateProgressBar(fraction);
  if (application != this) UpdateProgressBar(fraction);
  const int state = m_displayState;
  DisplayRaster(raster, false);
  m_displayState = state;
  if (state == 0) ShowOnTVs(false);
}

void RoomManager::SetDisplayState(int state) {
  m_displayState = state;
  if (state == 0) ShowOnTVs(false);
}

// ---- Progress bar ---------------------------------------------------------------------------

void RoomManager::OpenProgressBar(std::string caption) {
  if (!m_openCallback) return;
  m_progressOpen = true;
  m_progressCaption = caption;
  m_progress = 0.0f;
  if (m_core && m_core->GetHUD()) m_core->GetHUD()->ShowProgressBar();
  m_openCallback->PerformVoidCallbackStringArg(caption);
}

void RoomManager::UpdateProgressBar(float fraction) {
  if (!m_updateCallback || !std::isfinite(fraction) || fraction >= 1.0f) return;
  m_progress = fraction;
  m_updateCallback->PerformVoidCallbackFloatArg(fraction * 100.0f);
  if (m_core && m_core->GetHUD()) m_core->GetHUD()->SetProgressValue(fraction);
}

void RoomManager::CloseProgressBar() {
  if (!m_closeCallback) return;
  m_closeCallback->PerformVoidCallback();
  m_progressOpen = false;
  m_progressCaption.clear();
  m_progress = 0.0f;
  if (m_core && m_core->GetHUD()) m_core->GetHUD()->HideProgressBar();
}
