#include "qfframework/qfvr/qfnullvr.h"

#include "platform/gl/glloader.h"

#include <algorithm>

#include "configsettings/configmanager.h"
#include "printfunc.h"

namespace {
// The tangent of 39.98 degrees: the monitor eye's vertical half-angle.
constexpr float kTangent = 0.83849674f;
}  // namespace

NullVR::NullVR() {
  PrintFunc(0, "Creating NullVR");
}

NullVR::~NullVR() {
  PrintFunc(0, "Exiting NullVR");
}

bool NullVR::Init(int width, int height) {
  m_width = width;
  m_height = height;
  m_controllersAnnounced = false;
  m_multisampled = ConfigManager::GetBoolVariable("MSAA");
  return true;
}

void NullVR::BuildTarget(bool multisampled) {
  // A target of no size is not complete: it is built at least 1 x 1.
  const int width = std::max(m_width, 1), height = std::max(m_height, 1);
  // Attachments of the other kind cannot be re-specified in place: a fresh target.
  if (m_targetBuilt) m_target = QF::FBO();
  m_target.SetStencil(true);
  if (multisampled)
    m_target.InitMultisample(width, height, true, true, true, true);
  else
    m_target.Init(width, height, true, true, true, true);
  m_multisampled = multisampled;
  m_targetBuilt = true;
}

void NullVR::CreateBuffers() {
  // A window of no size has nothing to draw into yet; the target comes with its first size.
  if (m_width <= 0 || m_height <= 0) return;
  BuildTarget(ConfigManager::GetBoolVariable("MSAA"));
}

void NullVR::DispatchEvents(QF::VR::IControllerEventHandler& handler) {
  if (m_controllersAnnounced) return;
  m_controllersAnnounced = true;
  auto left = std::make_shared<QF::VR::IController>();
  left->SetName("left_controller");
  left->SetDeviceIndex(0);
  auto right = std::make_shared<QF::VR::IController>();
  right->SetName("right_controller");
  right->SetDeviceIndex(1);
  handler.OnControllersChanged(m_devices, left, right);
}

void NullVR::SetWindowSize(const QF::ScreenBufferSizes& sizes) {
  m_width = sizes.m_framebufferWidth;
  m_height = sizes.m_framebufferHeight;
  if (!m_targetBuilt) return;
  if (m_multisampled)
    m_target.ResizeMultisample(std::max(m_width, 1), std::max(m_height, 1));
  else
    m_target.Resize(std::max(m_width, 1), std::max(m_height, 1));
}

void NullVR::RefreshSettings() {
  const bool msaa = ConfigManager::GetBoolVariable("MSAA");
  if (m_targetBuilt && msaa != m_multisampled) BuildTarget(msaa);
  m_multisampled = msaa;
}

void NullVR::GetEyeView(int, QF::VR::EyeView& out) {
  out.width = m_width;
  out.height = m_height;
  out.orientation = glm::mat4(1.0f);
  out.position = glm::vec3(0.0f);
  out.tanTop = out.tanBottom = kTangent;
  // A window of no height keeps the square aspect.
  const float aspect = m_height > 0 ? float(m_width) / float(m_height) : 1.0f;
  out.tanLeft = out.tanRight = aspect * kTangent;
  if (m_targetBuilt) m_target.Bind();
}

unsigned NullVR::GetEyeDepthTexture(int) {
  if (!m_targetBuilt) CreateBuffers();
  const std::shared_ptr<QF::Texture>& depth = m_target.GetDepthTexture();
  return depth ? depth->GetID() : 0u;
}

bool NullVR::IsEyeBufferMultisampled() {
  return ConfigManager::GetBoolVariable("MSAA");
}

void NullVR::FinishEye(int) {
  if (!QF::GL::IsLoaded() || !m_targetBuilt) return;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, m_target.GetFramebufferID());
  glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
