/*
 * Routes Oculus calls to one installed runtime, creating a fallback that reports no headset when
 * none is set. The fallback clears its output arguments before failing, so callers find null
 * handles and zero counts. CalcEyePoses is independent of the runtime and works purely on the
 * poses passed in.
 */
#include "platform/oculus/oculus.h"

#include <chrono>
#include <cstring>
#include <mutex>

namespace Platform::Oculus {

namespace {

// The default: no runtime in this build; nothing can be created.
class AbsentRuntime final : public Runtime {
 public:
  // Initialization succeeds even here; the absence shows in Create's error and in the zeroed
  // HmdDesc, whose type 0 equals kHmdNone.
  Result Initialize() override { return kSuccess; }
  void Shutdown() override {}
  Result Create(Session* session) override {
    *session = nullptr;
    return kErrorNoHmd;
  }
  void Destroy(Session) override {}
  HmdDesc GetHmdDesc(Session) override { return HmdDesc{}; }
  Sizei GetFovTextureSize(Session, int32_t, FovPort, float) override { return {0, 0}; }
  EyeRenderDesc GetRenderDesc2(Session, int32_t eye, FovPort fov) override {
    EyeRenderDesc desc{};
    desc.eye = eye;
    desc.fov = fov;
    // With the other parts zero, w = 1 is the identity rotation. An all-zero quaternion would turn
    // every product in CalcEyePoses into zero.
    desc.hmdToEyePose.orientation.w = 1.0f;
    return desc;
  }
  Result CreateTextureSwapChainGL(Session, const TextureSwapChainDesc&,
                                  TextureSwapChain* chain) override {
    *chain = nullptr;
    return kErrorNoHmd;
  }
  Result GetTextureSwapChainLength(Session, TextureSwapChain, int32_t* length) override {
    *length = 0;
    return kErrorNoHmd;
  }
  Result GetTextureSwapChainCurrentIndex(Session, TextureSwapChain, int32_t* index) override {
    *index = 0;
    return kErrorNoHmd;
  }
  Result GetTextureSwapChainBufferGL(Session, TextureSwapChain, int32_t,
                                     unsigned* texture) override {
    *texture = 0;
    return kErrorNoHmd;
  }
  Result CommitTextureSwapChain(Session, TextureSwapChain) override { return kErrorNoHmd; }
  void DestroyTextureSwapChain(Session, TextureSwapChain) override {}
  Result CreateMirrorTextureWithOptionsGL(Session, const MirrorTextureDesc&,
                                          MirrorTexture* mirror) override {
    *mirror = nullptr;
    return kErrorNoHmd;
  }
  Result GetMirrorTextureBufferGL(Session, MirrorTexture, unsigned* texture) override {
    *texture = 0;
    return kErrorNoHmd;
  }
  void DestroyMirrorTexture(Session, MirrorTexture) override {}
  void GetLastErrorInfo(ErrorInfo* info) override {
    info->result = kErrorNoHmd;
    // strncpy adds no terminator when the text fills the limit, so the last byte is set
    // separately.
    std::strncpy(info->errorString, "Oculus runtime is not available in this build",
                 sizeof info->errorString - 1);
    info->errorString[sizeof info->errorString - 1] = '\0';
  }
  // The frame number is ignored: the prediction is simply the current monotonic time.
  double GetPredictedDisplayTime(Session, int64_t) override { return GetTimeInSeconds(); }
  double GetTimeInSeconds() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  TrackingState GetTrackingState(Session, double, bool) override { return TrackingState{}; }
  Result GetInputState(Session, int32_t, InputState* state) override {
    *state = InputState{};
    return kErrorNoHmd;
  }
  Result SetControllerVibration(Session, int32_t, float, float) override { return kErrorNoHmd; }
  Result SubmitFrame2(Session, int64_t, const ViewScaleDesc*, const LayerEyeFov* const*,
                      uint32_t) override {
    return kErrorNoHmd;
  }
  Result GetSessionStatus(Session, SessionStatus* status) override {
    *status = SessionStatus{};
    return kErrorNoHmd;
  }
};

std::mutex g_lock;
std::shared_ptr<Runtime> g_runtime;

}  // namespace

void SetRuntime(std::shared_ptr<Runtime> runtime) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_runtime = std::move(runtime);
}

// The fallback is created on first use, also after SetRuntime was given null. The lock covers only
// the lookup: the returned reference owns nothing, so the runtime must not be replaced while a
// caller still uses it.
Runtime& CurrentRuntime() {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_runtime) g_runtime = std::make_shared<AbsentRuntime>();
  return *g_runtime;
}

// Both orientations must be unit quaternions, since nothing is normalised here. `head` must not be
// an element of `eyes`: it is held by reference and read again for the second eye after the first
// was written.
void CalcEyePoses(const Posef& head, const Posef hmdToEye[2], Posef eyes[2]) {
  const Quatf& q = head.orientation;
  for (int i = 0; i < 2; ++i) {
    const Vector3f& v = hmdToEye[i].position;
    // v rotated by q: v + 2w(u x v) + 2(u x (u x v)), u the vector part.
    const Vector3f t{2.0f * (q.y * v.z - q.z * v.y), 2.0f * (q.z * v.x - q.x * v.z),
                     2.0f * (q.x * v.y - q.y * v.x)};
    // For a head turned 90 degrees about y, q is about (0, 0.707, 0, 0.707). An offset of (0.032,
    // 0, 0) gives t = (0, 0, -0.045) and r = (0, 0, -0.032), so the eye lies along -z.
    const Vector3f r{v.x + q.w * t.x + (q.y * t.z - q.z * t.y),
                     v.y + q.w * t.y + (q.z * t.x - q.x * t.z),
                     v.z + q.w * t.z + (q.x * t.y - q.y * t.x)};
    eyes[i].position = {head.position.x + r.x, head.position.y + r.y, head.position.z + r.z};
    const Quatf& e = hmdToEye[i].orientation;
    // This is the quaternion product q * e, which applies the eye's own rotation first and the
    // head's second. Swapping the factors changes the result; with e the identity it yields q.
    eyes[i].orientation = {q.w * e.x + q.x * e.w + q.y * e.z - q.z * e.y,
                           q.w * e.y - q.x * e.z + q.y * e.w + q.z * e.x,
                           q.w * e.z + q.x * e.y - q.y * e.x + q.z * e.w,
                           q.w * e.w - q.x * e.x - q.y * e.y - q.z * e.z};
  }
}

}  // namespace Platform::Oculus
