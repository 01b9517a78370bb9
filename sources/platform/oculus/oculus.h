// The Oculus PC runtime as the Oculus back end (OculusVR) sees it: exactly the calls, records
// and masks it uses, in our own small form.
//
// No Oculus runtime exists on this platform. The calls go to one installed `Runtime`; the
// default one reports the runtime absent (`ovr_Create` fails and no headset is described), so
// the VR selector reports "No oculus detected". Tests install a simulated runtime
// (tests/support). Poses are the runtime's: y-up, metres, unit quaternions.
// Thread safety: install the runtime before use; calls come from the frame thread.
#pragma once

#include <cstdint>
#include <memory>

namespace Platform::Oculus {

using Result = int32_t;  // negative: failure
constexpr Result kSuccess = 0;
constexpr Result kErrorNoHmd = -6000;

inline bool Succeeded(Result result) {
  return result >= 0;
}

// Masks of the input state.
constexpr uint32_t kButtonA = 0x1, kButtonB = 0x2, kButtonRThumb = 0x4;
constexpr uint32_t kButtonX = 0x100, kButtonY = 0x200, kButtonLThumb = 0x400;
constexpr uint32_t kTouchB = 0x2, kTouchRThumb = 0x4, kTouchRIndexTrigger = 0x10;
constexpr uint32_t kTouchY = 0x200, kTouchLThumb = 0x400, kTouchLIndexTrigger = 0x1000;
// Controller types: the left and the right Touch controller.
constexpr int32_t kControllerLTouch = 1, kControllerRTouch = 2;
// Hand status flag: orientation tracked.
constexpr uint32_t kStatusOrientationTracked = 0x1;
constexpr int32_t kHmdNone = 0;
constexpr int32_t kFormatSRGBA8 = 5;
constexpr int32_t kTexture2D = 0;
constexpr uint32_t kMirrorDefault = 0, kMirrorLeftEyeOnly = 2;
constexpr int32_t kLayerEyeFov = 1;
constexpr uint32_t kLayerHighQuality = 1, kLayerTextureOriginAtBottomLeft = 2;

struct Vector2f {
  float x, y;
};
struct Vector3f {
  float x, y, z;
};
struct Quatf {
  float x, y, z, w;
};
struct Posef {
  Quatf orientation;
  Vector3f position;
};
struct Sizei {
  int32_t w, h;
};
struct Recti {
  int32_t x, y, w, h;
};
struct FovPort {
  float upTan, downTan, leftTan, rightTan;
};

struct HmdDesc {
  int32_t type;
  char productName[64];
  char manufacturer[64];
  FovPort defaultEyeFov[2];
  float displayRefreshRate;
};

struct EyeRenderDesc {
  int32_t eye;
  FovPort fov;
  Posef hmdToEyePose;
};

struct PoseStatef {
  Posef thePose;
};

struct TrackingState {
  PoseStatef headPose;
  uint32_t statusFlags;
  PoseStatef handPoses[2];
  uint32_t handStatusFlags[2];
};

// 116 bytes.
struct InputState {
  double timeInSeconds;
  uint32_t buttons;
  uint32_t touches;
  float indexTrigger[2];
  float handTrigger[2];
  Vector2f thumbstick[2];
  int32_t controllerType;
  float indexTriggerNoDeadzone[2];
  float handTriggerNoDeadzone[2];
  Vector2f thumbstickNoDeadzone[2];
  float indexTriggerRaw[2];
  float handTriggerRaw[2];
  Vector2f thumbstickRaw[2];
} __attribute__((packed));
static_assert(sizeof(InputState) == 116);

struct SessionStatus {
  bool isVisible;
  bool hmdPresent;
  bool hmdMounted;
  bool shouldQuit;
};

struct TextureSwapChainDesc {
  int32_t type;
  int32_t format;
  int32_t arraySize;
  int32_t width;
  int32_t height;
  int32_t mipLevels;
  int32_t sampleCount;
  bool staticImage;
};

struct MirrorTextureDesc {
  int32_t format;
  int32_t width;
  int32_t height;
  uint32_t miscFlags;
  uint32_t mirrorOptions;
};

struct ErrorInfo {
  Result result;
  char errorString[512];
};

struct SessionData;
struct SwapChainData;
struct MirrorData;
using Session = SessionData*;
using TextureSwapChain = SwapChainData*;
using MirrorTexture = MirrorData*;

struct LayerEyeFov {
  int32_t type;
  uint32_t flags;
  TextureSwapChain colorTexture[2];
  Recti viewport[2];
  FovPort fov[2];
  Posef renderPose[2];
  double sensorSampleTime;
};

struct ViewScaleDesc {
  Posef hmdToEyePose[2];
  float headSpaceToWorldScaleInMeters;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual Result Initialize() = 0;
  virtual void Shutdown() = 0;
  virtual Result Create(Session* session) = 0;
  virtual void Destroy(Session session) = 0;
  // Without a session: whether a headset is there at all.
  virtual HmdDesc GetHmdDesc(Session session) = 0;
  virtual Sizei GetFovTextureSize(Session session, int32_t eye, FovPort fov, float density) = 0;
  virtual EyeRenderDesc GetRenderDesc2(Session session, int32_t eye, FovPort fov) = 0;
  virtual Result CreateTextureSwapChainGL(Session session, const TextureSwapChainDesc& desc,
                                          TextureSwapChain* chain) = 0;
  virtual Result GetTextureSwapChainLength(Session session, TextureSwapChain chain,
                                           int32_t* length) = 0;
  virtual Result GetTextureSwapChainCurrentIndex(Session session, TextureSwapChain chain,
                                                 int32_t* index) = 0;
  virtual Result GetTextureSwapChainBufferGL(Session session, TextureSwapChain chain, int32_t index,
                                             unsigned* texture) = 0;
  virtual Result CommitTextureSwapChain(Session session, TextureSwapChain chain) = 0;
  virtual void DestroyTextureSwapChain(Session session, TextureSwapChain chain) = 0;
  virtual Result CreateMirrorTextureWithOptionsGL(Session session, const MirrorTextureDesc& desc,
                                                  MirrorTexture* mirror) = 0;
  virtual Result GetMirrorTextureBufferGL(Session session, MirrorTexture mirror,
                                          unsigned* texture) = 0;
  virtual void DestroyMirrorTexture(Session session, MirrorTexture mirror) = 0;
  virtual void GetLastErrorInfo(ErrorInfo* info) = 0;
  virtual double GetPredictedDisplayTime(Session session, int64_t frame) = 0;
  virtual double GetTimeInSeconds() = 0;
  virtual TrackingState GetTrackingState(Session session, double time, bool latencyMarker) = 0;
  virtual Result GetInputState(Session session, int32_t controllerType, InputState* state) = 0;
  virtual Result SetControllerVibration(Session session, int32_t controllerType, float frequency,
                                        float amplitude) = 0;
  virtual Result SubmitFrame2(Session session, int64_t frame, const ViewScaleDesc* viewScale,
                              const LayerEyeFov* const* layers, uint32_t layerCount) = 0;
  virtual Result GetSessionStatus(Session session, SessionStatus* status) = 0;
};

// Installs the runtime; null restores the default (absent).
void SetRuntime(std::shared_ptr<Runtime> runtime);
Runtime& CurrentRuntime();

// The eye poses of a head pose: each eye's offset turned by the head and added to it.
void CalcEyePoses(const Posef& head, const Posef hmdToEye[2], Posef eyes[2]);

}  // namespace Platform::Oculus
