#include "presentations/teleprompter.h"

#include <algorithm>
#include <cstdio>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "geometryrenderer/geometryrenderer.h"
#include "narration/narrationplayer.h"
#include "platform/gl/glloader.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/offscreenpage.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/stringconversions.h"

namespace {

constexpr const char* kHint =
    "To add a new script to the teleprompter, return to the 2D menu and click <b>File > Edit "
    "Scripts</b>.";
constexpr int kWidth = 600;
constexpr int kHeight = 400;
constexpr int kWrapWidth = 580;
const glm::ivec2 kDPI(144);
// "teleprompterFontSize" 0..5 names these styles, the largest first.
constexpr const char* kFontStyles[] = {"Large", "Medium", "Regular", "Small", "Smaller",
                                       "Smallest"};
constexpr float kVertexSize = 0.0025f;

// Restores the text engine's DPI when it goes out of scope.
class ScopedDPI {
 public:
  explicit ScopedDPI(const glm::ivec2& dpi) : m_saved(TextEngine::GetInstance().GetDPI()) {
    TextEngine::GetInstance().SetDPI(dpi);
  }
  ~ScopedDPI() { TextEngine::GetInstance().SetDPI(m_saved); }
  ScopedDPI(const ScopedDPI&) = delete;
  ScopedDPI& operator=(const ScopedDPI&) = delete;

 private:
  glm::ivec2 m_saved;
};

}  // namespace

Teleprompter::Teleprompter(Core* core) : m_core(core) {}

Teleprompter::~Teleprompter() {
  // Saves the configuration and tells the host, as every setter does.
  ConfigManager::SetVec3Variable("teleprompterPosition", m_position);
}

void Teleprompter::Init() {
  m_document = GUILoader::GetInstance().LoadDOC("Teleprompter.xml");
  m_frameBuffer.Init(kWidth, kHeight, false, true, false, true);
  m_position = ConfigManager::GetVec3Variable("teleprompterPosition");
  m_scrollSpeed = ConfigManager::GetFloatVariable("scrollSpeed");
  m_fullScript = ConfigManager::GetBoolVariable("SingleScript");
  const std::vector<std::string> names = GetScriptNames();
  if (names.empty())
    SetText(kHint);
  else
    SelectScript(names.front());
}

ScrollWindow* Teleprompter::ScrollingList() const {
  return m_document ? dynamic_cast<ScrollWindow*>(m_document->FindElement("ScrollingList"))
                    : nullptr;
}

Label* Teleprompter::Text() const {
  return m_document ? dynamic_cast<Label*>(m_document->FindElement("TeleprompterText")) : nullptr;
}

std::vector<std::string> Teleprompter::GetScriptNames() const {
  std::vector<std::string> names;
  TeleprompterScriptLibrary* library = m_core ? m_core->GetTeleprompterScriptLibrary() : nullptr;
  if (!library) return names;
  for (const auto& path : library->GetScriptNames()) {
    std::string name = path.string();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    names.push_back(std::move(name));
  }
  return names;
}

void Teleprompter::SelectScript(const std::string& requested) {
  // A copy: the name may be the current one, which SetText clears.
  const std::string name = requested;
  TeleprompterScriptLibrary* library = m_core ? m_core->GetTeleprompterScriptLibrary() : nullptr;
  const std::string text = library ? library->GetScript(name) : std::string();
  // Validated by the engine's own decoder: the process locale stays as it is, since other
  // threads format and parse numbers meanwhile.
  std::string valid = LocalToUTF8(text);
  if (valid.empty() && !text.empty())
    std::fprintf(stderr, "Teleprompter script %s is not valid UTF-8\n", name.c_str());
  SetText(valid);
  m_currentScriptName = name;
}

void Teleprompter::ReloadCurrentScript() {
  if (!m_currentScriptName.empty()) SelectScript(m_currentScriptName);
}

float Teleprompter::EndOffset(float internalLength) {
  return internalLength * 0.005f * 0.998656153678894f - 1.855345368385315f;
}

int Teleprompter::ClampedHeight(float height) {
  int size = int(height);
  if (QF::GL::IsLoaded()) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (largest > 0) size = std::min(size, int(largest));
  }
  return std::max(size, 1);
}

void Teleprompter::SetText(const std::string& text) {
  m_currentScriptName.clear();
  TextEngine& engine = TextEngine::GetInstance();
  std::string wrapped;
  glm::ivec2 size(0);
  float descent = 0.0f;
  {
    ScopedDPI dpi(kDPI);
    const int index = std::clamp(ConfigManager::GetIntVariable("teleprompterFontSize"), 0, 5);
    const int style = engine.GetFontStyleIndex(kFontStyles[index]);
    wrapped = engine.GetWordWrappedString(text, kWrapWidth, style);
    size = engine.MeasureString(wrapped, glm::ivec4(255), style, &descent);
    if (ScrollWindow* list = ScrollingList()) list->SetInternalLength(float(size.y));
    if (Label* label = Text()) {
      label->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, descent * 0.5f);
      label->SetTextAndStyle(wrapped, style);
    }
  }
  int height = kHeight;
  if (m_fullScript) {
    // A frame buffer beyond the GL's largest texture would fail and show nothing: the quad
    // shows as much of the text as fits.
    height = ClampedHeight(descent * 0.5f + float(size.y));
    m_fullScriptHeight = std::min(descent * 0.5f + float(size.y), float(height));
  }
  m_frameBuffer.Resize(kWidth, height);
  m_scrollOffset = 0.0f;
  // The end of this text, so that a teleprompter not yet updated (hidden, or before its
  // first frame) does not count as scrolled to the end of an earlier text.
  m_endOffset = EndOffset(float(size.y));
}

void Teleprompter::PreDrawGUI() {
  if (!m_visible || !m_document || !QF::GL::IsLoaded()) return;
  int width = 0, height = 0;
  m_frameBuffer.GetSize(width, height);
  if (width <= 0 || height <= 0) return;
  m_savedFrameBuffer = RenderPageToFrameBuffer(m_frameBuffer, *m_document, kDPI);
  m_texture = m_frameBuffer.GetColorTexture();
}

void Teleprompter::ShowFirstScriptOrHint() {
  TeleprompterScriptLibrary* library = m_core ? m_core->GetTeleprompterScriptLibrary() : nullptr;
  const auto names = library ? library->GetScriptNames()
                             : std::vector<boost::filesystem::path>();
  const std::string current = m_currentScriptName;
  if (names.empty()) {
    SetText(kHint);
  } else {
    SelectScript(names.front().string());
    if (!current.empty()) SelectScript(current);
  }
  m_reloadNeeded = false;
  if (library) library->SetIsDirty(false);
}

void Teleprompter::Update(float dt) {
  if (!m_visible) return;
  const NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
  if (narration && narration->GetState() == NarrationPlayer::Playing) return;
  TeleprompterScriptLibrary* library = m_core ? m_core->GetTeleprompterScriptLibrary() : nullptr;
  if (m_reloadNeeded || (library && library->GetIsDirty())) ShowFirstScriptOrHint();

  int width = 0, height = 0;
  m_frameBuffer.GetSize(width, height);
  if (m_document && width > 0 && height > 0) {
    GUIScreenInfo screen;
    screen.aspect = float(width) / float(height);
    screen.widthPixels = width;
    screen.heightPixels = height;
    screen.pointsPerPixel = glm::vec2(72.0f) / glm::vec2(kDPI);
    m_document->Layout(screen, dt, true);
  }
  if (!m_texture) return;

  const float previous = m_scrollOffset;
  if (m_autoScroll) m_scrollOffset += dt * m_scrollSpeed;
  ScrollWindow* list = ScrollingList();
  const float length = list ? list->GetInternalLength() : 0.0f;
  m_endOffset = EndOffset(length);
  if (m_endOffset <= m_scrollOffset) {
    // The text stops at its end: a step that reaches or passes it lands on it, and a text
    // shorter than the window (a negative end) does not move at all.
    m_scrollOffset = std::max(previous, m_endOffset);
    m_autoScroll = false;
  }
  if (list) list->SetScrollOffset(m_scrollOffset);

  GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
  QF::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr;
  if (!renderer || !world) return;
  const glm::vec3 d = glm::normalize(world->GetHeadWorldPosition() - m_position);
  const glm::vec3 right = glm::normalize(glm::vec3(-d.y, d.x, 0.0f));
  glm::vec3 up = glm::normalize(glm::vec3(-d.x * d.z, -d.y * d.z, d.x * d.x + d.y * d.y));
  if (m_fullScript) up *= m_fullScriptHeight * 0.0025f;
  const glm::vec3 across = right * (2.0f / 3.0f);
  for (const glm::vec3& corner : {m_position - up * 0.5f - across, m_position + across - up * 0.5f,
                                  m_position + up * 0.5f - across})
    renderer->AddVertexRGB(corner, kVertexSize, 255, 0, 0);
  renderer->SetBillboardTexture(m_texture, glm::ivec4(0));
  renderer->EndAlphaBillboards();
}
