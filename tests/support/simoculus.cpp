/*
 * Plays a headset runtime for tests from plain public fields: a test sets poses, inputs and
 * failures, the platform layer calls the runtime's methods, and the test reads back counters and
 * lists. Session and mirror handles are just addresses of static placeholders, while each swap
 * chain is a heap object that stays in the chains list until the simulation ends. GL textures are
 * made only when the GL functions are loaded; otherwise the texture names are 0 and the rest works
 * the same. A ScopedOculus puts the simulation in place and takes it out again.
 */
#include "support/simoculus.h"

#include "platform/gl/glloader.h"

#include <algorithm>
#include <cstring>

namespace Platform::Oculus {
// The simulation's swap chain: three GL textures of the chain's size.
struct SwapChainData {
  // Three names after creation, all 0 without GL, and empty once the chain is destroyed.
  std::vector<unsigned> textures;
  // The texture to draw into next; a commit moves it on.
  int32_t current = 0;
};
// Empty but complete types, so that the static objects below can be defined and their addresses
// handed out as handles.
struct SessionData {};
struct MirrorData {};
}  // namespace Platform::Oculus

namespace OvTest {

namespace Oculus = Platform::Oculus;

namespace {
// Shared by all simulations: sessions of two of them have equal handles.
Oculus::SessionData g_session;
Oculus::MirrorData g_mirror;
}  // namespace

SimulatedOculus::SimulatedOculus() : m_start(std::chrono::steady_clock::now()) {
  desc.type = 14;
  std::strcpy(desc.productName, "Simulated Rift");
  std::strcpy(desc.manufacturer, "Simulation");
  desc.displayRefreshRate = 90.0f;
  // Both eyes get the same four different values, so a mix-up of two sides changes the result.
  for (auto& fov : desc.defaultEyeFov) fov = {1.1f, 1.2f, 1.3f, 1.0f};
  // A zeroed quaternion is no rotation; w = 1 makes both hands start unrotated.
  handPose[0].orientation.w = handPose[1].orientation.w = 1.0f;
}

// Chains are freed here and not in DestroyTextureSwapChain, so a test can still look at destroyed
// ones.
SimulatedOculus::~SimulatedOculus() {
  for (Oculus::SwapChainData* chain : chains) delete chain;
}

Oculus::Result SimulatedOculus::Initialize() {
  ++initializes;
  return Oculus::kSuccess;
}

Oculus::Result SimulatedOculus::Create(Oculus::Session* session) {
  // Failed attempts count too.
  ++creates;
  if (createFails) {
    *session = nullptr;
    return Oculus::kErrorNoHmd;
  }
  *session = &g_session;
  return Oculus::kSuccess;
}

Oculus::EyeRenderDesc SimulatedOculus::GetRenderDesc2(Oculus::Session, int32_t eye,
                                                      Oculus::FovPort fov) {
  Oculus::EyeRenderDesc d{};
  d.eye = eye;
  d.fov = fov;
  d.hmdToEyePose.orientation.w = 1.0f;
  // Half of a 64 mm eye distance to each side: eye 0 at -0.032 m, the other at +0.032 m.
  d.hmdToEyePose.position.x = eye == 0 ? -0.032f : 0.032f;
  return d;
}

Oculus::Result SimulatedOculus::CreateTextureSwapChainGL(Oculus::Session,
                                                         const Oculus::TextureSwapChainDesc& d,
                                                         Oculus::TextureSwapChain* chain) {
  auto* data = new Oculus::SwapChainData;
  if (QF::GL::IsLoaded()) {
    // Needs a current context. The 2D texture binding is left at 0, not at what it was before.
    data->textures.resize(3);
    glGenTextures(3, data->textures.data());
    for (unsigned texture : data->textures) {
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, d.width, d.height, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
  } else {
    // Three zero names keep the chain length at 3, so indexing and committing work without GL.
    data->textures.assign(3, 0u);
  }
  chains.push_back(data);
  ++liveChains;
  *chain = data;
  return Oculus::kSuccess;
}

Oculus::Result SimulatedOculus::GetTextureSwapChainLength(Oculus::Session,
                                                          Oculus::TextureSwapChain chain,
                                                          int32_t* length) {
  *length = int32_t(chain->textures.size());
  return Oculus::kSuccess;
}

Oculus::Result SimulatedOculus::GetTextureSwapChainCurrentIndex(Oculus::Session,
                                                                Oculus::TextureSwapChain chain,
                                                                int32_t* index) {
  *index = chain->current;
  return Oculus::kSuccess;
}

Oculus::Result SimulatedOculus::GetTextureSwapChainBufferGL(Oculus::Session,
                                                            Oculus::TextureSwapChain chain,
                                                            int32_t index, unsigned* texture) {
  *texture = chain->textures.at(size_t(index));
  return Oculus::kSuccess;
}

Oculus::Result SimulatedOculus::CommitTextureSwapChain(Oculus::Session,
                                                       Oculus::TextureSwapChain chain) {
  // Steps 0, 1, 2 and back to 0. The chain must not have been destroyed, as its size would then be
  // a zero divisor.
  chain->current = (chain->current + 1) % int32_t(chain->textures.size());
  return Oculus::kSuccess;
}

void SimulatedOculus::DestroyTextureSwapChain(Oculus::Session, Oculus::TextureSwapChain chain) {
  --liveChains;
  if (QF::GL::IsLoaded() && !chain->textures.empty())
    glDeleteTextures(GLsizei(chain->textures.size()), chain->textures.data());
  // The object itself stays allocated, so the handle still points to a valid, empty chain.
  chain->textures.clear();
}

Oculus::Result SimulatedOculus::CreateMirrorTextureWithOptionsGL(Oculus::Session,
                                                                 const Oculus::MirrorTextureDesc& d,
                                                                 Oculus::MirrorTexture* mirror) {
  ++mirrorsCreated;
  lastMirror = d;
  // All mirrors share one texture, made on first use and given new storage for each later size.
  if (QF::GL::IsLoaded()) {
    // A real texture of at least one texel, as a runtime's mirror always is.
    if (m_mirrorTexture == 0) glGenTextures(1, &m_mirrorTexture);
    glBindTexture(GL_TEXTURE_2D, m_mirrorTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, std::max(d.width, 1), std::max(d.height, 1), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  *mirror = &g_mirror;
  return Oculus::kSuccess;
}

// Gives 0 when no mirror was created with GL loaded.
Oculus::Result SimulatedOculus::GetMirrorTextureBufferGL(Oculus::Session, Oculus::MirrorTexture,
                                                         unsigned* texture) {
  *texture = m_mirrorTexture;
  return Oculus::kSuccess;
}

void SimulatedOculus::DestroyMirrorTexture(Oculus::Session, Oculus::MirrorTexture) {}

// Reports success with an empty message even after Create has failed.
void SimulatedOculus::GetLastErrorInfo(Oculus::ErrorInfo* info) {
  info->result = Oculus::kSuccess;
  info->errorString[0] = '\0';
}

double SimulatedOculus::GetTimeInSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

// The requested time is ignored: the answer is the current field values, with the head fixed,
// unrotated, 1.6 up on the y axis.
Oculus::TrackingState SimulatedOculus::GetTrackingState(Oculus::Session, double, bool) {
  Oculus::TrackingState state{};
  state.headPose.thePose.orientation.w = 1.0f;
  state.headPose.thePose.position = {0.0f, 1.6f, 0.0f};
  for (int h = 0; h < 2; ++h) {
    state.handStatusFlags[h] = handStatus[h];
    state.handPoses[h].thePose = handPose[h];
  }
  return state;
}

Oculus::Result SimulatedOculus::GetInputState(Oculus::Session, int32_t type,
                                              Oculus::InputState* state) {
  *state = input[type == Oculus::kControllerRTouch ? 1 : 0];
  // Set after the copy, which would overwrite it. Any type but the right Touch reads the left
  // one's state.
  state->controllerType = type;
  return Oculus::kSuccess;
}

Oculus::Result SimulatedOculus::SetControllerVibration(Oculus::Session, int32_t type, float,
                                                       float amplitude) {
  vibrations.push_back({type, amplitude});
  return Oculus::kSuccess;
}

// Keeps only the time of the submit; the layers are not looked at.
Oculus::Result SimulatedOculus::SubmitFrame2(Oculus::Session, int64_t, const Oculus::ViewScaleDesc*,
                                             const Oculus::LayerEyeFov* const*, uint32_t) {
  submitTimes.push_back(GetTimeInSeconds());
  return Oculus::kSuccess;
}

Oculus::Result SimulatedOculus::GetSessionStatus(Oculus::Session, Oculus::SessionStatus* status) {
  *status = Oculus::SessionStatus{};
  status->hmdMounted = mounted;
  status->hmdPresent = true;
  return Oculus::kSuccess;
}

ScopedOculus::ScopedOculus() : m_runtime(std::make_shared<SimulatedOculus>()) {
  Platform::Oculus::SetRuntime(m_runtime);
}

ScopedOculus::~ScopedOculus() {
  // The simulation lives on until the member is released after this body, so it is uninstalled
  // before it can be freed.
  Platform::Oculus::SetRuntime(nullptr);
}

}  // namespace OvTest
