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
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "platform/csharpcallback.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfscene/qfinstances.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfrenderproxy.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexture.h"
#include "statesync/worldstate.h"

namespace {

constexpr float kDim = 0.4f;
constexpr float kFadeSeconds = 3.0f;
// Instance slots the chair model starts with (its own and twelve copies).
constexpr int kChairSlots = 13;

// The direct children of the room kept, with the TVs inside them, when the room is hidden but
// its floor and TVs stay.
constexpr const char* kKeptParts[] = {"Box001", "Box002", "Box003", "Plane014", "Plane007"};
// The room's lights, drawn without the room's lighting.
constexpr const char* kLights[] = {"Object004", "Object006", "Object007", "Object008",
                                   "Object009", "Object010", "Object011"};

// A model through the scene loader; null (with the loader's report) when the file is damaged.
// A missing file gives an empty tree, reported by the loader.
std::unique_ptr<QF::Mesh> LoadModel(QF::SceneLoader& loader, const char* path, bool instanced) {
  std::unique_ptr<QF::Mesh> model;
  try {
    model.reset(loader.LoadScene(path, instanced));
  } catch (const std::exception& error) {
    PRINTFUNC_LOCATED(2, "%s: %s", path, error.what());
    return nullptr;
  }
  if (model) model->UpdateProxies(true);
  return model;
}

// Every node of the tree, depth first with an explicit stack.
template <typename F>
void ForEachNode(QF::Mesh* root, F&& visit) {
  std::vector<QF::Mesh*> stack{root};
  while (!stack.empty()) {
    QF::Mesh* node = stack.back();
    stack.pop_back();
    visit(node);
    for (const std::unique_ptr<QF::Mesh>& child : node->GetChildren()) stack.push_back(child.get());
  }
}

void SetScale(QF::Mesh* node, float scale) {
  if (!node) return;
  node->SetLocalMatrix(glm::scale(glm::mat4(1.0f), glm::vec3(scale)));
  node->SetDirty();
}

glm::vec3 WorldPosition(QF::Mesh* node) {
  return node ? glm::vec3(*node->GetWorldMatrix() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f))
              : glm::vec3(0.0f);
}

void SetFloat(const QF::Shader& program, const char* name, float value) {
  const int location = program.GetUniform(name).location;
  if (location >= 0) glUniform1f(location, value);
}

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

void RoomManager::LoadScene() {
  QF::SceneLoader loader(m_core ? m_core->GetMaterialFactory() : nullptr);
  m_room = LoadModel(loader, kRoomModel, false);
  HideWindows(ConfigManager::GetIntVariable("skyboxID") < 0);
  if (QF::GL::IsLoaded())
    m_highlightProgram = QF::ShaderManager::GetInstance().GetProgram("HighlightedSurface.fs",
                                                                     "HighlightedSurface.vs", "");
  m_conferenceTable = LoadModel(loader, kConferenceTableModel, false);
  m_roundTable = LoadModel(loader, kRoundTableModel, false);
  m_chair = LoadModel(loader, kChairModel, true);

  SetScale(m_room.get(), 1.0f);
  SetScale(m_conferenceTable.get(), 0.8f);
  SetScale(m_roundTable.get(), 1.1f);
  for (QF::Mesh* furniture : {m_conferenceTable.get(), m_roundTable.get(), m_chair.get()})
    if (furniture) furniture->SetVisible(false);

  m_tvNodes.clear();
  if (m_room) {
    for (const char* name : kLights)
      if (QF::Mesh* light = m_room->FindByName(name); light && !light->GetProxies().empty())
        light->GetProxies().front().SetFullyLit(true);
    bool complete = true;
    for (const char* name : {"wall_px001", "WalkingDummyMin", "WalkingDummyMax"})
      complete = complete && m_room->FindByName(name) != nullptr;
    m_walkingMax = WorldPosition(m_room->FindByName("WalkingDummyMax"));
    m_walkingMin = WorldPosition(m_room->FindByName("WalkingDummyMin"));
    for (const char* name : {"TV", "TV001", "TV002"})
      if (QF::Mesh* screen = m_room->FindByName(name)) m_tvNodes.push_back(screen);
    if (!complete || m_tvNodes.empty() || m_tvNodes.front()->GetName() != "TV")
      PrintFunc(1, "The meeting room model %s lacks some of its named parts", kRoomModel);
  }
  if (m_chair) {
    // Every node of the chair gets its instance slots, and each part one white instance
    // colour per slot.
    ForEachNode(m_chair.get(), [](QF::Mesh* node) {
      for (int copy = 1; copy < kChairSlots; ++copy) {
        node->m_localTransforms.push_back(node->GetLocalMatrix());
        if (!node->GetProxies().empty()) node->GetProxies().front().AddColor(glm::vec4(1.0f));
      }
      node->SetDirty();
    });
  }
}

void RoomManager::Init(Core* core) {
  m_core = core;
  LoadScene();
  if (QF::GL::Detail::g_loaded.load()) {
    m_fontStyle = TextEngine::GetInstance().GetFontStyleIndex("Regular");
    m_frameBuffer = std::make_unique<QF::FBO>();
    m_frameBuffer->Init(kTvWidth, kTvHeight, false, true, false, true);
  }
  m_brightnessState = 0;
  m_displayState = 0;
  m_textDrawn = false;
  m_brightness = 1.0f;
  m_phaseTime = 0.0f;
  m_chairCount = 0;
}

QF::Mesh* RoomManager::GetNode() {
  if (!m_room) return nullptr;
  if (m_roomVisible && m_core && m_core->GetKeyFrameManager() &&
      m_core->GetKeyFrameManager()->GetIsCapturing())
    return m_room.get();
  bool on = m_roomVisible;
  int skybox = ConfigManager::GetIntVariable("skyboxID");
  if (FollowsSession() && m_core) {
    const StateSync::WorldState* state = m_core->GetWorldState();
    on = state->GetField<uint8_t>(StateSync::RecordOffset::IsRoomOn) != 0;
    skybox = state->GetField<int32_t>(StateSync::RecordOffset::SkyboxID);
  }
  if (!m_keepTVandFloor && (!on || skybox == -2)) return nullptr;
  return m_room.get();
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
  if (m_room) {
    for (const std::unique_ptr<QF::Mesh>& child : m_room->GetChildren()) {
      bool visible = !hidden || !keep;
      if (!visible)
        for (const char* kept : kKeptParts) visible = visible || child->GetName() == kept;
      child->SetVisible(visible);
    }
  }
  if (!hidden || !keep) HideWindows(skybox < 0);
  m_keepTVandFloor = keep;
}

void RoomManager::HideWindows(bool hide) {
  m_windowsHidden = hide;
  ++m_hideWindowsCalls;
  QF::Mesh* withWindows = m_room ? m_room->FindByName("wall_px002") : nullptr;
  if (!withWindows) return;
  QF::Mesh* closed = m_room->FindByName("wall_px001");
  if (!closed || !(closed->GetVisible() || withWindows->GetVisible())) return;
  closed->SetVisible(hide);
  withWindows->SetVisible(!hide);
}

void RoomManager::SetBrightness(float brightness) {
  m_brightness = brightness;
  if (!m_room) return;
  ForEachNode(m_room.get(), [&](QF::Mesh* node) {
    const bool screen = std::find(m_tvNodes.begin(), m_tvNodes.end(), node) != m_tvNodes.end();
    const float a = screen ? 1.0f : brightness;
    for (QF::RenderProxy& proxy : node->GetProxies()) proxy.SetColor(glm::vec4(a, a, a, 1.0f));
  });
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
    if (m_frameBuffer && (width != kTvWidth || height != kTvHeight)) {
      m_frameBuffer->Resize(kTvWidth, kTvHeight);
      m_textDrawn = false;
    }
    // The TVs' page is drawn again only when its text changed or something else was shown.
    if (!m_textDrawn || m_tvText != m_drawnText) UpdateDisplayContent();
  }
  // Both texts keep their capacity, so a frame's text allocates only while it grows.
  m_shownText.swap(m_tvText);
  m_tvText.clear();
  LayoutChairs();
}

void RoomManager::LayoutChairs() {
  if (m_tableMode < 1 || m_tableMode > 3) return;
  const int count = std::clamp(m_chairCount, 0, kMaxChairs);
  if (m_conferenceTable) m_conferenceTable->SetVisible(m_tableMode == 1);
  if (m_roundTable) m_roundTable->SetVisible(m_tableMode == 2);
  if (m_chair) m_chair->SetVisible(m_tableMode == 3 || count != 0);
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
  if (m_chair) {
    // The chair node's transforms are the placed chairs (its instances).
    m_chair->m_localTransforms.assign(m_chairTransforms.begin(), m_chairTransforms.end());
    m_chair->SetDirty();
  }
}

void RoomManager::RenderNodes(QF::Scene* scene) {
  if (!m_chair || !scene || !m_chair->GetVisible()) return;
  if (m_highlightActive && !m_highlighted.empty() && m_highlightProgram && QF::GL::IsLoaded()) {
    // The state and the program's uniforms are set once around the whole highlight pass.
    GLint depthFunction = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_ALWAYS);
    const QF::Shader& program = *m_highlightProgram;
    program.Use();
    SetFloat(program, "u_instanced", 2.0f);
    const int tbo = program.GetUniform("u_model_matrix_tbo").location;
    if (tbo >= 0) glUniform1i(tbo, QF::VertexBuffer::kInstanceMatrixUnit);
    const glm::vec4 colour = GUILoader::GetInstance().GetColorVariable(
        ConfigManager::GetBoolVariable("useColorBlindMode") ? "Accent" : "GreenTeleport");
    const int colourAt = program.GetUniform("u_highlightColor").location;
    if (colourAt >= 0) glUniform4fv(colourAt, 1, &colour[0]);
    RenderInstanced(m_chair.get(), scene, m_highlighted, true);
    glDepthFunc(static_cast<GLenum>(depthFunction));
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
  }
  if (!m_chair->m_localTransforms.empty())
    RenderInstanced(m_chair.get(), scene, m_chair->m_localTransforms, false);
}

void RoomManager::RenderInstanced(QF::Mesh* node, QF::Scene* scene,
                                  const std::vector<glm::mat4>& transforms, bool highlighted) {
  QF::Camera* camera = m_core ? m_core->GetCamera() : nullptr;
  for (const std::unique_ptr<QF::Mesh>& child : node->GetChildren()) {
    if (!child->GetVisible()) continue;
    if (child->GetProxies().empty()) {
      std::vector<glm::mat4> models(transforms.size());
      for (size_t i = 0; i < transforms.size(); ++i)
        models[i] = transforms[i] * child->GetLocalMatrix();
      RenderInstanced(child.get(), scene, models, highlighted);
      continue;
    }
    const QF::RenderProxy& proxy = child->GetProxies().front();
    const std::shared_ptr<QF::MeshGeometry>& geometry = proxy.GetMeshGeometry();
    if (!geometry) continue;
    // The geometry reads the arrays while it uploads them, so they live in the manager.
    QF::UploadInstances(*geometry, transforms, child->GetLocalMatrix(), proxy.GetColors(),
                        m_instanceMatrices, m_instanceColors);
    // Each part keeps its instance slots (two or more transforms), so the scene takes the
    // instance buffers as uploaded here instead of loading one matrix of its own.
    scene->AddMesh(child.get());
    if (!highlighted) {
      scene->Draw(camera);
      continue;
    }
    // Highlight pass (RenderNodes set the state and the program): the outline, then the fill.
    SetFloat(*m_highlightProgram, "u_mode", 1.0f);
    scene->DrawWithMaterial(camera, m_highlightProgram, false);
    SetFloat(*m_highlightProgram, "u_mode", 0.0f);
    scene->DrawWithMaterial(camera, m_highlightProgram, true);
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

void RoomManager::ShowOnTVs(bool fullyLit) {
  if (!m_frameBuffer) return;
  for (QF::Mesh* screen : m_tvNodes) {
    if (screen->GetProxies().empty()) continue;
    QF::RenderProxy& proxy = screen->GetProxies().front();
    if (const std::shared_ptr<QF::Material>& material = proxy.GetMaterial()) {
      std::vector<std::shared_ptr<QF::Texture>>& textures = material->GetTextures();
      if (textures.empty())
        textures.push_back(m_frameBuffer->GetColorTexture());
      else
        textures[0] = m_frameBuffer->GetColorTexture();
    }
    proxy.SetFullyLit(fullyLit);
  }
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
  m_drawnText = m_tvText;
  m_textDrawn = true;
}

void RoomManager::ClearFrameBuffer() {
  if (!m_frameBuffer || !QF::GL::Detail::g_loaded.load()) return;
  m_textDrawn = false;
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
  m_textDrawn = false;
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
  if (state != m_displayState) m_textDrawn = false;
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
