// Test helper: a simulated Oculus runtime behind the platform layer: a headset description,
// a runtime clock (real seconds from the simulation's start), hand tracking flags and poses,
// input states per Touch controller, swap chains over real GL textures when a context is
// current, and a record of vibrations, submits and the session's life. `ScopedOculus`
// installs one for its scope and restores the absent runtime afterwards.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/oculus/oculus.h"

namespace OvTest {

// Its public fields are both the controls and the log, with no lock, so a test must not touch them
// while another thread calls the runtime. Unless createFails is set, calls that return a result
// report success.
class SimulatedOculus : public Platform::Oculus::Runtime {
 public:
  // One vibration call; the frequency passed with it is not kept.
  struct Vibration {
    int32_t controller;
    float amplitude;
  };
  SimulatedOculus();
  ~SimulatedOculus() override;

  // Settings of the simulation.
  bool createFails = false;
  // Handed out by value, so a change made by a test shows only at the next GetHmdDesc.
  Platform::Oculus::HmdDesc desc{};
  // Returned for either eye, whatever field of view or pixel density is asked for.
  Platform::Oculus::Sizei eyeSize{1344, 1600};
  // Tracking flags per hand, left at index 0 as passed on in the tracking state; 0 means that no
  // flag is set, though the pose is still delivered.
  uint32_t handStatus[2] = {0, 0};
  Platform::Oculus::Posef handPose[2]{};
  // Copied out at each read with controllerType replaced by the type asked for, so setting that
  // member here has no effect.
  Platform::Oculus::InputState input[2]{};  // left, right Touch
  // Off at the start: a test of a worn headset must set it. The headset counts as present either
  // way.
  bool mounted = false;

  // What the back end did.
  int initializes = 0, shutdowns = 0, creates = 0, destroys = 0;
  // In call order, including calls with amplitude 0.
  std::vector<Vibration> vibrations;
  // Seconds on the simulation's own clock, one entry per submitted frame, so the size is the frame
  // count.
  std::vector<double> submitTimes;
  // Owned by the simulation. Destroyed chains stay in the list, so its size is the number ever
  // created, while liveChains counts those not yet destroyed.
  std::vector<Platform::Oculus::SwapChainData*> chains;
  int liveChains = 0;
  int mirrorsCreated = 0;
  // The size as asked for, before it is raised to at least 1 for the texture, so a request of 0
  // can be seen here.
  Platform::Oculus::MirrorTextureDesc lastMirror{};

  Platform::Oculus::Result Initialize() override;
  // Only counted: the simulation stays usable and keeps its records after a shutdown.
  void Shutdown() override { ++shutdowns; }
  Platform::Oculus::Result Create(Platform::Oculus::Session* session) override;
  // Nothing to free, since the session handle points to a static object.
  void Destroy(Platform::Oculus::Session) override { ++destroys; }
  Platform::Oculus::HmdDesc GetHmdDesc(Platform::Oculus::Session) override { return desc; }
  Platform::Oculus::Sizei GetFovTextureSize(Platform::Oculus::Session, int32_t,
                                            Platform::Oculus::FovPort, float) override {
    return eyeSize;
  }
  Platform::Oculus::EyeRenderDesc GetRenderDesc2(Platform::Oculus::Session, int32_t eye,
                                                 Platform::Oculus::FovPort fov) override;
  // The handle stays readable until the simulation itself is destroyed, even after
  // DestroyTextureSwapChain.
  Platform::Oculus::Result CreateTextureSwapChainGL(
      Platform::Oculus::Session, const Platform::Oculus::TextureSwapChainDesc& d,
      Platform::Oculus::TextureSwapChain* chain) override;
  Platform::Oculus::Result GetTextureSwapChainLength(Platform::Oculus::Session,
                                                     Platform::Oculus::TextureSwapChain,
                                                     int32_t* length) override;
  Platform::Oculus::Result GetTextureSwapChainCurrentIndex(Platform::Oculus::Session,
                                                           Platform::Oculus::TextureSwapChain chain,
                                                           int32_t* index) override;
  Platform::Oculus::Result GetTextureSwapChainBufferGL(Platform::Oculus::Session,
                                                       Platform::Oculus::TextureSwapChain chain,
                                                       int32_t index, unsigned* texture) override;
  Platform::Oculus::Result CommitTextureSwapChain(
      Platform::Oculus::Session, Platform::Oculus::TextureSwapChain chain) override;
  void DestroyTextureSwapChain(Platform::Oculus::Session,
                               Platform::Oculus::TextureSwapChain chain) override;
  Platform::Oculus::Result CreateMirrorTextureWithOptionsGL(
      Platform::Oculus::Session, const Platform::Oculus::MirrorTextureDesc& d,
      Platform::Oculus::MirrorTexture* mirror) override;
  Platform::Oculus::Result GetMirrorTextureBufferGL(Platform::Oculus::Session,
                                                    Platform::Oculus::MirrorTexture,
                                                    unsigned* texture) override;
  void DestroyMirrorTexture(Platform::Oculus::Session, Platform::Oculus::MirrorTexture) override;
  void GetLastErrorInfo(Platform::Oculus::ErrorInfo* info) override;
  // Predicts no time ahead: the frame is said to be shown at the moment of the call.
  double GetPredictedDisplayTime(Platform::Oculus::Session, int64_t) override {
    return GetTimeInSeconds();
  }
  double GetTimeInSeconds() override;
  Platform::Oculus::TrackingState GetTrackingState(Platform::Oculus::Session, double,
                                                   bool) override;
  Platform::Oculus::Result GetInputState(Platform::Oculus::Session, int32_t type,
                                         Platform::Oculus::InputState* state) override;
  Platform::Oculus::Result SetControllerVibration(Platform::Oculus::Session, int32_t type,
                                                  float frequency, float amplitude) override;
  Platform::Oculus::Result SubmitFrame2(Platform::Oculus::Session, int64_t,
                                        const Platform::Oculus::ViewScaleDesc*,
                                        const Platform::Oculus::LayerEyeFov* const*,
                                        uint32_t) override;
  Platform::Oculus::Result GetSessionStatus(Platform::Oculus::Session,
                                            Platform::Oculus::SessionStatus* status) override;

 private:
  // Zero point of GetTimeInSeconds; on the steady clock, so a change of the system time cannot
  // make it run backwards.
  std::chrono::steady_clock::time_point m_start;
  // 0 until the first mirror is created with GL loaded, then reused for later mirrors.
  unsigned m_mirrorTexture = 0;
};

// Scopes do not nest: the end of an inner one leaves no runtime installed, not the outer one's.
class ScopedOculus {
 public:
  ScopedOculus();
  ~ScopedOculus();
  // A copy's destructor would uninstall the runtime while the first scope still uses it.
  ScopedOculus(const ScopedOculus&) = delete;
  ScopedOculus& operator=(const ScopedOculus&) = delete;
  SimulatedOculus& operator*() { return *m_runtime; }
  SimulatedOculus* operator->() { return m_runtime.get(); }

 private:
  // Shared with the platform layer, and held here so that a test can read the records for the
  // whole scope.
  std::shared_ptr<SimulatedOculus> m_runtime;
};

}  // namespace OvTest
