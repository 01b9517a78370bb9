/*
 * Drives an OpenVR headset from runtime start to shutdown. Start caches the system and compositor
 * interfaces, and System() and Compositor() hand them out afterwards, giving null when there is no
 * runtime, so callers test the result. In a frame, Update fetches the device poses, GetEyeView and
 * FinishEye bracket the drawing of an eye, and SubmitFrame passes both resolved textures to the
 * compositor and mirrors them into the window. The pose array filled by Update is shared state:
 * eye views, head position and the connected test in RefreshDevices read it. DispatchEvents drains
 * the runtime's queue, rebuilds the device table when needed and turns button events into handler
 * calls.
 */
#include "qfframework/qfvr/vivevr/vivevr.h"

#include "platform/gl/glloader.h"

#include <algorithm>
#include <cmath>

#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfcommon.h"
#include "qfframework/qfvr/vivevr/vivecontroller.h"

namespace {

namespace OpenVR = Platform::OpenVR;

// Shortest time between two accepted releases of a button that is known to repeat them; Update
// advances the timer and DispatchEvents tests it.
constexpr float kDebounceSeconds = 0.2f;
constexpr const char* kMotionControllerModels[2] = {"WindowsMR: 0x045E/0x066A/0/1",
                                                    "WindowsMR: 0x045E/0x066A/0/2"};

// The whole string must match. A controller with any other model string becomes a plain
// ViveController in MakeDevice and uses that class's button numbers.
bool IsMotionControllerModel(const std::string& model) {
  return model == kMotionControllerModels[0] || model == kMotionControllerModels[1];
}

// The runtime's matrix is indexed row first and glm's column first, hence the swapped indices. The
// fourth row keeps the identity's 0, 0, 0, 1, and the translation lands in out[3], where callers
// read it.
glm::mat4 ToMat4(const OpenVR::Matrix34& m) {
  glm::mat4 out(1.0f);
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column) out[column][row] = m.m[row][column];
  return out;
}

// Works on its by-value copy, so the caller can still take the position from the full matrix.
glm::mat4 WithoutTranslation(glm::mat4 m) {
  m[3] = glm::vec4(0, 0, 0, 1);
  return m;
}

// Adds just the type code; MakeDevice sets the name and index, and Update the pose.
class HmdDevice final : public QF::VR::IDevice {
 public:
  int GetType() const override { return 1; }
};

class TrackingReferenceDevice final : public QF::VR::IDevice {
 public:
  int GetType() const override { return 3; }
};

}  // namespace

// Both arrays have one entry for each possible runtime index, so the same index addresses a
// device's pose and its table slot. They are not resized in this code, which lets loops run to
// kMaxTrackedDevices unchecked.
ViveVR::ViveVR()
    : m_poses(OpenVR::kMaxTrackedDevices, OpenVR::TrackedDevicePose{}),
      m_deviceTable(OpenVR::kMaxTrackedDevices) {
  PrintFunc(0, "Creating ViveVR");
}

ViveVR::~ViveVR() {
  PrintFunc(0, "Exiting ViveVR");
  DeleteBuffers();
  // m_started is true only while a successful runtime start has not been undone, so a failed start
  // is not shut down a second time. The interface pointers are cleared next because they do not
  // outlive the runtime.
  if (m_started) OpenVR::VR_ShutdownInternal();
  m_system = nullptr;
  m_compositor = nullptr;
  // Tools may still hold controllers: they must stop calling the runtime.
  for (const auto& device : m_deviceTable)
    if (auto controller = std::dynamic_pointer_cast<ViveController>(device))
      controller->SetDisconnected();
}

// The axis change is applied on the left, after the device's own transform. A runtime position of
// (1, 1.7, -2) becomes (1, 2, 1.7): height moves to z and forward, which is -z in the runtime, to
// +y.
glm::mat4 ViveVR::ToWorld(const OpenVR::Matrix34& m) {
  return kYUpToZUp * ToMat4(m);
}

void ViveVR::RefreshInterfaces() {
  const uint32_t token = OpenVR::VR_GetInitToken();
  // Interface pointers stay valid as long as the token is unchanged, so the usual call ends here.
  // A fetch that failed is also kept as null until the token changes.
  if (token == m_initToken) return;
  m_initToken = token;
  int32_t error = 0;
  m_system =
      static_cast<OpenVR::System*>(OpenVR::VR_GetGenericInterface(OpenVR::kSystemVersion, &error));
  // The error code decides, not the pointer: after an error the cached pointer is forced to null
  // so that callers take their no-runtime path.
  if (error != 0) m_system = nullptr;
  error = 0;
  m_compositor = static_cast<OpenVR::Compositor*>(
      OpenVR::VR_GetGenericInterface(OpenVR::kCompositorVersion, &error));
  if (error != 0) m_compositor = nullptr;
}

OpenVR::System* ViveVR::System() {
  if (!m_started) return nullptr;
  RefreshInterfaces();
  return m_system;
}

OpenVR::Compositor* ViveVR::Compositor() {
  if (!m_started) return nullptr;
  RefreshInterfaces();
  return m_compositor;
}

// The requested size is ignored; CreateBuffers asks the runtime for the render size.
bool ViveVR::Init(int, int) {
  return Start(nullptr);
}

bool ViveVR::Init(std::string& error) {
  return Start(&error);
}

bool ViveVR::Start(std::string* errorText) {
  int32_t error = OpenVR::kInitErrorNone;
  OpenVR::VR_InitInternal2(&error, OpenVR::kApplicationScene);
  if (error == OpenVR::kInitErrorNone) {
    m_started = true;
    // The runtime is already up at this point, so a missing system interface has to be undone
    // here. Clearing m_started keeps the destructor from shutting down again.
    if (!OpenVR::VR_IsInterfaceVersionValid(OpenVR::kSystemVersion)) {
      OpenVR::VR_ShutdownInternal();
      m_started = false;
      error = OpenVR::kInitErrorInterfaceNotFound;
    }
  }
  if (error == OpenVR::kInitErrorNone) {
    // Storing the token with the freshly fetched interface keeps the System() calls made below,
    // through GetHardwareType, from fetching everything again.
    m_initToken = OpenVR::VR_GetInitToken();
    m_system = static_cast<OpenVR::System*>(
        OpenVR::VR_GetGenericInterface(OpenVR::kSystemVersion, &error));
  }
  if (error != OpenVR::kInitErrorNone || !m_system) {
    m_system = nullptr;
    const char* text = OpenVR::VR_GetVRInitErrorAsEnglishDescription(error);
    PRINTFUNC_LOCATED(1, "Unable to init VR runtime: %s", text);
    if (errorText) *errorText = text;
    return false;
  }
  int32_t compositorError = 0;
  m_compositor = static_cast<OpenVR::Compositor*>(
      OpenVR::VR_GetGenericInterface(OpenVR::kCompositorVersion, &compositorError));
  if (compositorError != 0) m_compositor = nullptr;
  if (!m_compositor) {
    PRINTFUNC_LOCATED(1, "Compositor initialization failed. See log file for details\n");
    // m_started stays true here, so the runtime is still shut down by the destructor.
    return false;
  }
  // No devices are known yet. The flag makes DispatchEvents build the table on the first event it
  // polls, whatever kind of event that is.
  m_refreshNeeded = true;
  m_hardwareType = GetHardwareType();
  const glm::mat4 left = ToMat4(m_system->GetEyeToHeadTransform(OpenVR::Left));
  const glm::mat4 right = ToMat4(m_system->GetEyeToHeadTransform(OpenVR::Right));
  // Distance between the eyes along the head's x axis: offsets of -0.0315 and 0.0315 give 0.063.
  // GetEyeView uses it in place of the runtime's offsets for hardware types 2 and 3.
  m_interpupillaryDistance = right[3].x - left[3].x;
  return true;
}

std::string ViveVR::StringProperty(uint32_t index, int32_t property) {
  OpenVR::System* system = System();
  if (!system) return std::string();
  // The first call passes no buffer and just asks for the size, which includes the terminating
  // null; the second call fills a string of that size.
  const uint32_t size = system->GetStringTrackedDeviceProperty(index, property, nullptr, 0);
  // A runtime string is short; anything huge is not one.
  if (size == 0 || size > 32768) return std::string();
  std::string value(size, '\0');
  system->GetStringTrackedDeviceProperty(index, property, value.data(), size);
  // Cuts at the first null. "HTC" arrives as four characters, and with the terminator left in the
  // string the comparisons in GetHardwareType would fail. If there is no null, find returns npos
  // and min keeps the full length.
  value.resize(std::min<size_t>(value.find('\0'), value.size()));
  return value;
}

std::string ViveVR::GetDeviceModel(int index) {
  if (index < 0 || index >= int(OpenVR::kMaxTrackedDevices)) return std::string();
  return StringProperty(uint32_t(index), OpenVR::kPropModelNumber);
}

std::string ViveVR::GetControllerModel(bool right) {
  // The indices are those RefreshDevices settled on, so the answer follows the kept hands and not
  // the runtime's current roles; -1 means no controller on that side.
  const int32_t index = right ? m_rightIndex : m_leftIndex;
  return index == -1 ? std::string() : GetDeviceModel(index);
}

int ViveVR::GetHardwareType() {
  // Without a runtime the last known type is returned.
  if (!System()) return m_hardwareType;
  const std::string maker = StringProperty(0, OpenVR::kPropManufacturerName);
  if (maker == "HTC") return 0;
  if (maker == "Oculus") return 1;
  if (maker == "WindowsMR") {
    // Type 3 needs a known controller, the right one being preferred. During Start both indices
    // are normally still -1, so a WindowsMR headset is stored as 2, and a later call can return 3.
    // GetEyeView treats the two alike.
    const int32_t index = m_rightIndex != -1 ? m_rightIndex : m_leftIndex;
    return index != -1 && IsMotionControllerModel(GetDeviceModel(index)) ? 3 : 2;
  }
  return 4;
}

void ViveVR::CreateBuffers() {
  OpenVR::System* system = System();
  if (!system) return;
  // The size is stored before the GL test, so GetRenderSize works even where no GL functions are
  // loaded.
  system->GetRecommendedRenderTargetSize(&m_renderWidth, &m_renderHeight);
  if (!QF::GL::IsLoaded()) return;
  // Frees the previous set first, so calling this again replaces the buffers without leaking GL
  // names.
  DeleteBuffers();
  const GLsizei w = GLsizei(m_renderWidth);
  const GLsizei h = GLsizei(m_renderHeight);
  for (EyeFramebuffer& eye : m_eyes) {
    glGenFramebuffers(1, &eye.renderFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, eye.renderFramebuffer);
    glGenTextures(1, &eye.depthTexture);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, eye.depthTexture);
    // Depth and colour must agree in sample count, fixed sample locations and size, or the
    // framebuffer is incomplete. Change the 4 here and in the colour texture together.
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_DEPTH24_STENCIL8, w, h, GL_TRUE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D_MULTISAMPLE,
                           eye.depthTexture, 0);
    glGenTextures(1, &eye.colorTexture);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, eye.colorTexture);
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_SRGB8_ALPHA8, w, h, GL_TRUE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE,
                           eye.colorTexture, 0);

    glGenFramebuffers(1, &eye.resolveFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, eye.resolveFramebuffer);
    glGenTextures(1, &eye.resolveTexture);
    glBindTexture(GL_TEXTURE_2D, eye.resolveTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Just level 0 is allocated. Limiting the level range, with a minifying filter that uses no
    // mipmaps, keeps the texture complete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, eye.resolveTexture,
                           0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    OVASSERT(status == GL_FRAMEBUFFER_COMPLETE, "%s", "status == GL_FRAMEBUFFER_COMPLETE");
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Names are zeroed after deletion, so a repeated call does nothing, and the other methods read a
// zero framebuffer name as "no buffers".
void ViveVR::DeleteBuffers() {
  if (!QF::GL::IsLoaded()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (EyeFramebuffer& eye : m_eyes) {
    if (eye.renderFramebuffer) glDeleteFramebuffers(1, &eye.renderFramebuffer);
    if (eye.resolveFramebuffer) glDeleteFramebuffers(1, &eye.resolveFramebuffer);
    const GLuint textures[3] = {eye.depthTexture, eye.colorTexture, eye.resolveTexture};
    for (GLuint texture : textures)
      if (texture) glDeleteTextures(1, &texture);
    eye = EyeFramebuffer{};
  }
}

void ViveVR::GetEyeView(int eye, QF::VR::EyeView& out) {
  // Any value other than 1 means eye 0, which keeps the array index in range; the other eye
  // methods follow the same rule.
  eye = eye == 1 ? 1 : 0;
  // Binding the target depends on GL and the buffers, but the view below is filled in either way.
  if (QF::GL::IsLoaded() && m_eyes[size_t(eye)].renderFramebuffer) {
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_MULTISAMPLE);
    glBindFramebuffer(GL_FRAMEBUFFER, m_eyes[size_t(eye)].renderFramebuffer);
    glViewport(0, 0, GLsizei(m_renderWidth), GLsizei(m_renderHeight));
  }
  out.width = int32_t(m_renderWidth);
  out.height = int32_t(m_renderHeight);
  OpenVR::System* system = System();
  glm::mat4 eyeToHead(1.0f);
  // With the default distance of 0.063 the left eye sits at x = -0.0315 and the right at 0.0315,
  // without any rotation of the eye relative to the head.
  if (m_hardwareType == 2 || m_hardwareType == 3) {
    // These runtimes report no usable eye offsets: half the distance to each side.
    eyeToHead[3].x = (eye == 1 ? 0.5f : -0.5f) * m_interpupillaryDistance;
  } else if (system) {
    eyeToHead = ToMat4(system->GetEyeToHeadTransform(OpenVR::Eye(eye)));
  }
  // Read from right to left: eye to head, head to the tracking space, then y-up to z-up. The
  // headset is device 0, and its pose is the one from the latest Update.
  const glm::mat4 m = kYUpToZUp * ToMat4(m_poses[0].deviceToAbsolute) * eyeToHead;
  out.position = glm::vec3(m[3]);
  out.orientation = WithoutTranslation(m);
  // These values remain when there is no runtime: each tangent is then 1, a view of 90 degrees
  // both ways.
  float left = -1.0f, right = 1.0f, top = -1.0f, bottom = 1.0f;
  if (system) system->GetProjectionRaw(OpenVR::Eye(eye), &left, &right, &top, &bottom);
  // The runtime's top is the lower edge.
  out.tanLeft = std::fabs(left);
  out.tanRight = std::fabs(right);
  out.tanTop = std::fabs(bottom);
  out.tanBottom = std::fabs(top);
}

void ViveVR::FinishEye(int eye) {
  const EyeFramebuffer& target = m_eyes[eye == 1 ? 1 : 0];
  if (!QF::GL::IsLoaded() || !target.renderFramebuffer) return;
  // With sRGB conversion off, the blit leaves the encoded colour values as they are on their way
  // into the plain RGBA8 texture.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_MULTISAMPLE);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.renderFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolveFramebuffer);
  // This blit averages the samples. Resolving a multisampled framebuffer requires source and
  // destination rectangles of equal size, so scaling cannot be done here. It must run before
  // SubmitFrame or CopyEye, which read the resolved texture.
  glBlitFramebuffer(0, 0, GLint(m_renderWidth), GLint(m_renderHeight), 0, 0, GLint(m_renderWidth),
                    GLint(m_renderHeight), GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glEnable(GL_MULTISAMPLE);
}

namespace {

// A texture level's size, internal format and sample count, read from the driver.
struct TextureShape {
  GLint width = 0, height = 0, format = 0, samples = 0;
  bool operator==(const TextureShape&) const = default;
};

// Querying a level needs the texture bound, so the previous binding is saved and put back, and the
// caller's GL state survives. `binding` must be the query name that belongs to `target`.
TextureShape ShapeOf(GLenum target, GLenum binding, unsigned texture) {
  GLint bound = 0;
  glGetIntegerv(binding, &bound);
  glBindTexture(target, texture);
  TextureShape shape;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &shape.width);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &shape.height);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &shape.format);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_SAMPLES, &shape.samples);
  glBindTexture(target, GLuint(bound));
  return shape;
}

}  // namespace

bool ViveVR::CopyEye(int from, int to) {
  const EyeFramebuffer& source = m_eyes[from == 1 ? 1 : 0];
  const EyeFramebuffer& target = m_eyes[to == 1 ? 1 : 0];
  // The addresses are compared after the indices were normalised, so 0 and 5 count as the same
  // eye. False means nothing was copied and the target eye still has to be drawn.
  if (!QF::GL::IsLoaded() || &source == &target || !source.resolveFramebuffer ||
      !target.resolveFramebuffer)
    return false;
  // The targets as the driver holds them now, not as they were made: a copy between pictures
  // of different sizes or formats would not be the picture drawing gives.
  const TextureShape resolved =
      ShapeOf(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, source.resolveTexture);
  const TextureShape drawn =
      ShapeOf(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE, source.colorTexture);
  // Checks the source against the current render size, then each of the target's textures against
  // its counterpart in the source. The multisampled pair is compared too, although it is not
  // copied, since it determines what drawing the target would have produced.
  if (resolved.width != GLint(m_renderWidth) || resolved.height != GLint(m_renderHeight) ||
      ShapeOf(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, target.resolveTexture) != resolved ||
      ShapeOf(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE, target.colorTexture) !=
          drawn)
    return false;
  // Same size, same format, nearest and no sRGB step: the bytes move unchanged.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_MULTISAMPLE);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source.resolveFramebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.resolveFramebuffer);
  glBlitFramebuffer(0, 0, resolved.width, resolved.height, 0, 0, resolved.width, resolved.height,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glEnable(GL_MULTISAMPLE);
  return true;
}

unsigned ViveVR::GetEyeDepthTexture(int eye) {
  return m_eyes[eye == 1 ? 1 : 0].depthTexture;
}

std::vector<ViveVR::MirrorBlit> ViveVR::MirrorBlits(const glm::ivec2& render,
                                                    const glm::ivec2& window, bool split) {
  // Worked example for an 800 x 600 window: split gives x 0 to 400 and 400 to 800, and an odd
  // width leaves the extra pixel to eye 1. Unsplit gives y -300 to 900, twice the window's height,
  // so clipping leaves the middle half of the image.
  const glm::ivec4 source(0, 0, render.x, render.y);
  if (split)
    return {{0, source, glm::ivec4(0, 0, window.x / 2, window.y)},
            {1, source, glm::ivec4(window.x / 2, 0, window.x, window.y)}};
  // Eye 0 fills the window's width; the middle of the image shows.
  return {{0, source,
           glm::ivec4(0, int(-0.5f * float(window.y)), window.x, int(1.5f * float(window.y)))}};
}

void ViveVR::SubmitFrame(const QF::ScreenBufferSizes& sizes) {
  if (OpenVR::Compositor* compositor = Compositor()) {
    for (int eye = 0; eye < 2; ++eye) {
      const OpenVR::Texture texture{uintptr_t(m_eyes[size_t(eye)].resolveTexture), 1, 2};
      compositor->Submit(OpenVR::Eye(eye), texture);
    }
  }
  // The compositor has its frames by now; what follows concerns the window alone.
  if (!QF::GL::IsLoaded() || !m_eyes[0].resolveFramebuffer) return;
  glDisable(GL_MULTISAMPLE);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  const glm::ivec2 render{int(m_renderWidth), int(m_renderHeight)};
  const glm::ivec2 window(sizes.m_framebufferWidth, sizes.m_framebufferHeight);
  for (const MirrorBlit& blit : MirrorBlits(render, window, m_splitEyeDisplay)) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_eyes[size_t(blit.eye)].resolveFramebuffer);
    glBlitFramebuffer(blit.source.x, blit.source.y, blit.source.z, blit.source.w,
                      blit.destination.x, blit.destination.y, blit.destination.z,
                      blit.destination.w, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_MULTISAMPLE);
}

glm::vec3 ViveVR::GetHeadPosition() {
  return glm::vec3(ToWorld(m_poses[0].deviceToAbsolute)[3]);
}

int ViveVR::GetTrackingSpace() {
  OpenVR::Compositor* compositor = System() ? Compositor() : nullptr;
  // With no runtime the answer is 1, the same as for the seated space in the default case.
  if (!compositor) return 1;
  switch (compositor->GetTrackingSpace()) {
    case OpenVR::Standing:
      return 0;
    case OpenVR::RawAndUncalibrated:
      return 2;
    default:
      return 1;
  }
}

bool ViveVR::IsHmdMounted() {
  OpenVR::System* system = System();
  if (!system) return false;
  OpenVR::ControllerState state{};
  if (!system->GetControllerState(0, &state, sizeof state)) return false;
  // Bit 31 of the headset's own pressed mask, read from device 0. A missing runtime or a refused
  // read counts as not mounted.
  return ((state.buttonPressed >> 31) & 1u) != 0;
}

void ViveVR::Update(float seconds) {
  OpenVR::System* system = System();
  // The old flag is saved first, so a caller can detect a change by comparing the two getters
  // until the next Update.
  m_previousStateFlag = m_stateFlag;
  m_stateFlag = system && system->GetInt32TrackedDeviceProperty(0, OpenVR::kPropHeadsetState) == 3;
  // Runs ahead of the compositor test so that time also passes without one. It stops growing once
  // the limit is reached; at 0.011 s a frame that takes 19 updates.
  if (m_debounceTimer < kDebounceSeconds) m_debounceTimer += seconds;
  OpenVR::Compositor* compositor = Compositor();
  if (!compositor) return;
  // Blocks until the compositor wants the next frame, and so paces the frame loop. The poses it
  // writes also carry the connected flags used by RefreshDevices.
  compositor->WaitGetPoses(m_poses.data(), OpenVR::kMaxTrackedDevices, nullptr, 0);
  // Poses are applied whether or not the runtime flags them valid.
  for (uint32_t i = 0; i < OpenVR::kMaxTrackedDevices; ++i) {
    const std::shared_ptr<QF::VR::IDevice>& device = m_deviceTable[i];
    if (!device) continue;
    const glm::mat4 m = ToWorld(m_poses[i].deviceToAbsolute);
    device->SetPosition(glm::vec3(m[3]));
    device->SetOrientation(WithoutTranslation(m));
    device->Update(seconds);
  }
}

// Gives null for device classes without a type here; the slot then stays empty and is tried again
// at the next refresh. Controllers receive the raw system pointer, which is why the destructor has
// to flag them.
std::shared_ptr<QF::VR::IDevice> ViveVR::MakeDevice(uint32_t index) {
  OpenVR::System* system = System();
  if (!system) return nullptr;
  std::shared_ptr<QF::VR::IDevice> device;
  switch (system->GetTrackedDeviceClass(index)) {
    case OpenVR::HMD:
      device = std::make_shared<HmdDevice>();
      break;
    case OpenVR::Controller:
      if (IsMotionControllerModel(GetDeviceModel(int(index))))
        device = std::make_shared<WindowsMRController>(system);
      else
        device = std::make_shared<ViveController>(system);
      break;
    case OpenVR::TrackingReference:
      device = std::make_shared<TrackingReferenceDevice>();
      break;
    default:
      return nullptr;
  }
  device->SetName(StringProperty(index, OpenVR::kPropRenderModelName));
  device->SetDeviceIndex(int32_t(index));
  return device;
}

// Brings table and list in line with the connected flags of the latest Update, then settles the
// hands. The handler is told on each call, even if nothing changed.
void ViveVR::RefreshDevices(QF::VR::IControllerEventHandler& handler) {
  for (uint32_t i = 0; i < OpenVR::kMaxTrackedDevices; ++i) {
    std::shared_ptr<QF::VR::IDevice>& slot = m_deviceTable[i];
    const bool connected = m_poses[i].deviceIsConnected;
    if (slot && !connected) {
      // The list entry is found by comparing with the slot's pointer and the log line needs its
      // name, so the slot is emptied last.
      m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), slot), m_devices.end());
      PrintFunc(0, "Removed OpenVR device: %s", slot->GetName().c_str());
      slot.reset();
    } else if (!slot && connected) {
      if (std::shared_ptr<QF::VR::IDevice> device = MakeDevice(i)) {
        m_devices.push_back(device);
        slot = device;
        PrintFunc(0, "Added OpenVR device: %s", device->GetName().c_str());
      }
    }
  }

  OpenVR::System* system = System();
  const auto role = [&](int32_t which) {
    const uint32_t index = system ? system->GetTrackedDeviceIndexForControllerRole(which)
                                  : OpenVR::kInvalidDeviceIndex;
    // Any index outside the table, including the invalid index, becomes -1, so later lookups need
    // just that one test.
    return index < OpenVR::kMaxTrackedDevices ? int32_t(index) : -1;
  };
  const int32_t a = role(OpenVR::LeftHand);
  const int32_t b = role(OpenVR::RightHand);
  // Keep the hands where they were when the runtime swaps the roles.
  if (a != -1 && a == m_rightIndex) {
    // If left was 3 and right 4 and the runtime now reports left 4, right 3, the left index is set
    // to 3 and the right stays 4: both hands keep their controllers.
    m_leftIndex = b;
  } else if (b == -1) {
    m_leftIndex = a;
    m_rightIndex = -1;
  } else if (b == m_leftIndex) {
    // The runtime's right is our left, so our left stays and its left, possibly -1, goes to our
    // right.
    m_rightIndex = a;
  } else {
    m_leftIndex = a;
    m_rightIndex = b;
  }
  if (m_leftIndex != -1)
    m_leftController =
        std::dynamic_pointer_cast<QF::VR::IController>(m_deviceTable[size_t(m_leftIndex)]);
  if (m_rightIndex != -1)
    m_rightController =
        std::dynamic_pointer_cast<QF::VR::IController>(m_deviceTable[size_t(m_rightIndex)]);
  handler.OnControllersChanged(m_devices, m_leftController, m_rightController);
}

void ViveVR::DispatchEvents(QF::VR::IControllerEventHandler& handler) {
  OpenVR::System* system = System();
  if (!system) return;
  OpenVR::Event event{};
  while (system->PollNextEvent(&event, sizeof event)) {
    if (m_refreshNeeded) {
      m_refreshNeeded = false;
      RefreshDevices(handler);
    }
    // Held as a shared pointer copy, as are the two controllers below, so they outlive a
    // RefreshDevices call made while this event is handled.
    const std::shared_ptr<QF::VR::IDevice> device =
        event.trackedDeviceIndex < OpenVR::kMaxTrackedDevices
            ? m_deviceTable[event.trackedDeviceIndex]
            : nullptr;
    // The null test matters: without it an event with no device would equal an absent right
    // controller. An event from anything but the right controller is reported with the left one
    // first.
    const bool fromRight = device && device == m_rightController;
    const QF::VR::IControllerPtr controller = fromRight ? m_rightController : m_leftController;
    const QF::VR::IControllerPtr other = fromRight ? m_leftController : m_rightController;

    using Button = QF::VR::IController::Button;
    // Buttons without a mapping stay Other and are still passed to the handler.
    Button button = QF::VR::IController::Other;
    const bool motionController = std::dynamic_pointer_cast<WindowsMRController>(device) != nullptr;
    if (motionController) {
      switch (event.button) {
        case 2:
          button = QF::VR::IController::Grip;
          break;
        case 7:
          button = QF::VR::IController::Menu;
          break;
        case 33:
          button = QF::VR::IController::Trigger;
          break;
        case 34:
          button = QF::VR::IController::Pad;
          break;
        case 32: {
          // The pad's touch counts as the alternate button while a finger rests off-centre.
          const std::vector<glm::vec2>& axes =
              std::static_pointer_cast<WindowsMRController>(device)->GetAxes();
          // Both coordinates must be non-zero: (0.4, 0.3) counts, (0.4, 0) does not.
          const bool offCentre = !axes.empty() && axes[0].x != 0.0f && axes[0].y != 0.0f;
          if (offCentre) {
            m_alternateLatched = true;
            button = QF::VR::IController::Alternate;
          } else if (event.eventType == OpenVR::kEventButtonUnpress && m_alternateLatched) {
            m_alternateLatched = false;
            button = QF::VR::IController::Alternate;
          }
          break;
        }
        default:
          break;
      }
    } else {
      switch (event.button) {
        case 1:
          button = QF::VR::IController::Menu;
          break;
        case 2:
          button = QF::VR::IController::Grip;
          break;
        case 32:
          button = QF::VR::IController::Pad;
          break;
        case 33:
          button = QF::VR::IController::Trigger;
          break;
        default:
          break;
      }
    }

    // Some runtimes report a second release right after the first.
    const bool bouncy = event.eventType == OpenVR::kEventButtonUnpress &&
                        ((event.button == 2 && m_hardwareType == 1) ||
                         (motionController && button == QF::VR::IController::Pad));
    if (bouncy) {
      // Drops the event before the handler sees it. An accepted release restarts the timer, so
      // another one 0.05 s later is skipped while one after 0.2 s gets through.
      if (m_debounceTimer < kDebounceSeconds) continue;
      m_debounceTimer = 0.0f;
    }

    switch (event.eventType) {
      case OpenVR::kEventDeviceActivated:
        PrintFunc(0, "VREvent: Tracked device activated");
        // Activation, deactivation and role changes share the full refresh, which works out the
        // differences itself, so repeated events do not add a device twice.
        RefreshDevices(handler);
        break;
      case OpenVR::kEventDeviceDeactivated:
        PrintFunc(0, "VREvent: Tracked device deactivated");
        RefreshDevices(handler);
        break;
      case OpenVR::kEventDeviceRoleChanged:
        PrintFunc(0, "VREvent: Tracked device RoleChanged");
        RefreshDevices(handler);
        break;
      case OpenVR::kEventDeviceUpdated:
        PrintFunc(0, "VREvent: TrackedDeviceUpdated");
        break;
      case OpenVR::kEventButtonPress:
        PrintFunc(0, "VREvent: ButtonPress");
        handler.OnPress(controller, other, button);
        break;
      case OpenVR::kEventButtonUnpress:
        PrintFunc(0, "VREvent: ButtonUnpress");
        handler.OnUnpress(controller, other, button);
        break;
      case OpenVR::kEventButtonTouch:
        PrintFunc(0, "VREvent: ButtonTouch");
        handler.OnTouch(controller, other, button);
        break;
      case OpenVR::kEventButtonUntouch:
        PrintFunc(0, "VREvent: ButtonUntouch");
        handler.OnUntouch(controller, other, button);
        break;
      default:
        break;
    }
  }
}
