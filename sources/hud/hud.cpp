/*
 * Keeps timed messages, warnings, progress and status icons and turns them into quads for Core's
 * geometry renderer. The Show methods store a texture, a start time and a duration; whether
 * something still shows is worked out from the clock at each Draw. PreDrawGUI renders the layout
 * into the frame buffer whose texture Draw puts on the panel, so it has to run first for a frame
 * to show current icons. UpdateScaleBar likewise prepares the label that DrawScaleBar places. A
 * missing Core, or a missing part of it, mostly counts as the condition being off.
 */
#include "hud/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "platform/gl/glloader.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/offscreenpage.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qftime.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "statesync/worldstate.h"

namespace {

constexpr float kMessageDistance = 0.5f;
// World units per texture pixel, applied to half extents: a texture 400 pixels wide gets a half
// width of 0.2 and is 0.4 wide in all.
constexpr float kDefaultScale = 0.0005f;
constexpr int kMessageColour[4] = {60, 0, 0, 100};
constexpr int kPadding = 20;
const glm::vec4 kTextColour(255.0f);
const glm::vec4 kMessageBackground(0.05f, 0.1f, 0.125f, 1.0f);
const glm::vec4 kWarningBackground(0.235f, 0.0f, 0.0f, 0.1f);
struct Panel {
  float distance, halfWidth, halfHeight;
};
constexpr Panel kPanel{0.1f, 0.065f, 0.05f};
// Five times the size at seven times the distance, so it fills a smaller angle than kPanel: half
// width over distance is about 0.46 here and 0.65 there.
constexpr Panel kEnlargedPanel{0.7f, 0.325f, 0.25f};

}  // namespace

// Needs a current GL context, since the scale bar creates its label frame buffer here. Both
// durations start at 0, so neither a message nor a warning is active at first.
HUD::HUD(Core* core)
    : m_core(core),
      m_scaleBar(core ? core->GetGeometryRenderer() : nullptr),
      m_clock([] { return QF::GetTimeMilliseconds(); }) {
  m_scaleBar.Init();
  m_warningStart = m_messageStart = Now();
  m_fadeTexture = QF::Texture::Create();
  m_warningIcon = QF::TextureManager::GetInstance().GetTexture("warningIconRed.pvr", true);
}

// Defined here because the header only forward-declares GUIElement, and the unique_ptr needs the
// complete type to delete the layout.
HUD::~HUD() = default;

// Start times read from the old clock mean nothing on the new one, so both are taken again;
// durations stay, and a showing message gets its full time once more. The clock is called at once
// and must not be empty.
void HUD::SetClock(Clock clock) {
  m_clock = std::move(clock);
  m_warningStart = m_messageStart = Now();
}

void HUD::Init(const glm::ivec2& size, const glm::ivec2& dpi) {
  m_frameBuffer.Init(size.x, size.y, false, true, true, true);
  m_layout = GUILoader::GetInstance().LoadDOC("HUDTemplate.xml");
  m_dpi = dpi;
  for (const char* name : {"MicOffIcon", "ProgressBar", "ProgressBarOverlay", "RecordingPanel"})
    SetVisible(name, false);
  SetVisible("GrabToMove", GrabWanted());
}

// --- Messages

void HUD::BuildMessageTexture(const std::string& text, const glm::vec4& background) {
  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyleIndex("Large");
  // The padding is the total for each axis, not per side: a text of 300 x 40 gives a texture of
  // 320 x 60. Draw sizes the quad from this value, so it must change together with the texture.
  m_messageSize = engine.MeasureString(text, glm::ivec4(kTextColour), style) + glm::ivec2(kPadding);
  LabelTextureFactory* labels = m_core ? m_core->GetLabelTextureFactory() : nullptr;
  m_messageTexture =
      labels ? labels->GetLabelTexture(text, kTextColour, background, style, m_messageSize, true)
             : nullptr;
}

void HUD::ShowMessage(const std::string& text, int milliseconds) {
  ShowMessageAt(text, milliseconds, kDefaultScale, glm::vec3(0.0f));
}

void HUD::ShowMessage_Scaled(const std::string& text, int milliseconds, float scale) {
  ShowMessageAt(text, milliseconds, scale, glm::vec3(0.0f));
}

void HUD::ShowMessageAt(const std::string& text, int milliseconds, float scale,
                        const glm::vec3& offset) {
  BuildMessageTexture(text, kMessageBackground);
  m_messageStart = Now();
  m_messageDuration = milliseconds;
  m_messageScale = scale;
  m_messageOffset = offset;
  m_lastMessage = {text, milliseconds, scale, offset};
}

// Leaves m_messageOffset alone, so a warning appears where the last message was placed. The
// message clock is not touched either: a message still running keeps its own expiry.
void HUD::ShowWarning(const std::string& text, int milliseconds) {
  BuildMessageTexture(text, kWarningBackground);
  m_warningStart = Now();
  m_warningDuration = milliseconds;
  m_messageScale = kDefaultScale;
  m_lastMessage = {text, milliseconds, kDefaultScale, m_messageOffset};
}

// Also puts the scale back to the default, so a message shown at another scale changes size. The
// new text is visible only while a message or warning is still running.
void HUD::SetMessageText(const std::string& text) {
  BuildMessageTexture(text, kMessageBackground);
  m_messageScale = kDefaultScale;
  m_lastMessage.text = text;
  m_lastMessage.scale = kDefaultScale;
}

bool HUD::IsMessageActive() const {
  // The comparison is strict: a duration of 100 covers elapsed times 0 to 99, and a duration of 0
  // or less is never active.
  return Now() - m_messageStart < m_messageDuration;
}

bool HUD::IsWarningActive() const {
  return Now() - m_warningStart < m_warningDuration;
}

// --- Progress

void HUD::ShowProgressBar() {
  m_progressShown = true;
  SetVisible("ProgressBar", true);
  SetVisible("ProgressBarOverlay", true);
}

// Clears the value and the bar's width as well, so that the next ShowProgressBar starts from an
// empty bar. The flag changes even without a layout.
void HUD::HideProgressBar() {
  m_progressShown = false;
  m_progressValue = 0.0f;
  SetVisible("ProgressBar", false);
  SetVisible("ProgressBarOverlay", false);
  if (GUIElement* value = m_layout ? m_layout->FindElement("ProgressValue") : nullptr)
    value->SetLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Rel, 0.0f);
}

void HUD::SetProgressValue(float fraction) {
  if (!m_progressShown) return;
  m_progressValue = fraction;
  if (GUIElement* value = m_layout ? m_layout->FindElement("ProgressValue") : nullptr)
    value->SetLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Rel, fraction * 100.0f);
}

// --- Conditions

void HUD::SetVisible(const char* name, bool visible) {
  if (GUIElement* element = m_layout ? m_layout->FindElement(name) : nullptr)
    element->m_visible = visible;
}

bool HUD::IsVisible(const char* name) {
  GUIElement* element = m_layout ? m_layout->FindElement(name) : nullptr;
  return element && element->m_visible;
}

// Muting counts only with the virtual display in use; on the monitor this is false even when the
// client is muted.
bool HUD::Muted() const {
  if (!m_core || !m_core->GetMultiplayerClient() || !m_core->GetVRSelector()) return false;
  return m_core->GetMultiplayerClient()->GetIsMuted() &&
         m_core->GetVRSelector()->ShouldUseVirtualDisplay();
}

bool HUD::Recording() const {
  return m_core && m_core->GetNarrationPlayer() && m_core->GetNarrationPlayer()->GetState() == 1;
}

// "grabMove" on and mirror mode off (the VR selector is asked by the callers that need it).
bool HUD::GrabWanted() const {
  if (!ConfigManager::GetBoolVariable("grabMove")) return false;
  // Without a world state, mirror mode counts as off and the setting alone decides.
  const StateSync::WorldState* state = m_core ? m_core->GetWorldState() : nullptr;
  return !(state && state->GetField<bool>(StateSync::RecordOffset::IsMirrorModeEnabled));
}

// The first three columns of the inverse view matrix are the camera's axes in world space. The
// camera looks along minus back, which is why callers subtract a distance times back to move
// forward. Without a camera the world axes are used.
void HUD::CameraAxes(glm::vec3& right, glm::vec3& up, glm::vec3& back) const {
  const glm::mat4 pose =
      m_core && m_core->GetCamera() ? m_core->GetCamera()->GetInverseViewMatrix() : glm::mat4(1.0f);
  right = glm::vec3(pose[0]);
  up = glm::vec3(pose[1]);
  back = glm::vec3(pose[2]);
}

// The monitor branch reads m_core unchecked; Draw calls this only after it has found a renderer
// through Core.
glm::vec3 HUD::ViewerPosition(bool headset) const {
  // On the monitor the tracked head stands still wherever the room put it while the desktop
  // camera flies: the panels float in front of the camera, along its axes.
  if (!headset) {
    const QF::Camera* camera = m_core->GetCamera();
    return camera ? glm::vec3(camera->GetInverseViewMatrix()[3]) : glm::vec3(0.0f);
  }
  return m_core->GetVRWorldTransform() ? m_core->GetVRWorldTransform()->GetHeadWorldPosition()
                                       : glm::vec3(0.0f);
}

// --- Drawing

void HUD::Draw() {
  GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
  if (!renderer) return;
  // Demo mode survives a restart: without a word the person's counts and labels would be lost
  // unnoticed. Shown at the first draw, so that its time runs while it can be seen.
  if (!m_drawnOnce) {
    // Set whether or not demo mode is on, so switching it on later in the session does not bring
    // up the notice from here.
    m_drawnOnce = true;
    if (ConfigManager::GetBoolVariable("demoMode")) ShowMessage(kDemoNotice, kDemoNoticeMs);
  }
  // Read after the demo notice is raised, so the notice already counts as active and appears in
  // this very frame.
  const bool muted = Muted(), warning = IsWarningActive(), message = IsMessageActive();
  const bool headset =
      m_core->GetVRSelector() && m_core->GetVRSelector()->ShouldUseVirtualDisplay();
  const bool grab = GrabWanted() && headset, recording = Recording();
  if (!(muted || warning || message || m_progressShown || grab || recording)) return;
  glm::vec3 right, up, back;
  CameraAxes(right, up, back);
  const glm::vec3 head = ViewerPosition(headset);
  const glm::vec3 centre =
      head + m_messageOffset.x * right + m_messageOffset.y * up + m_messageOffset.z * back;
  // Each quad is passed as three corners, and the fourth follows from them. The message and the
  // panel go lower left, lower right, upper left.
  const auto corner = [&](const glm::vec3& p, const int(&colour)[4]) {
    renderer->AddVertex(p, 0.0f, colour[0], colour[1], colour[2], colour[3]);
  };

  // One quad serves both kinds: if a message and a warning overlap, the texture built last is
  // shown, while the icon stays as long as the warning runs.
  if (message || warning) {
    const float w = float(m_messageSize.x) * m_messageScale;
    const float h = float(m_messageSize.y) * m_messageScale;
    const glm::vec3 p = centre - kMessageDistance * back;
    const glm::ivec4 rect(m_messageSize, m_messageSize / 2);
    renderer->SetBillboardTexture(m_messageTexture, rect);
    corner(p - w * right - h * up, kMessageColour);
    corner(p + w * right - h * up, kMessageColour);
    corner(p - w * right + h * up, kMessageColour);
    renderer->EndQuads(true);
    if (warning) {
      renderer->SetBillboardTexture(m_warningIcon, rect);
      // A square of side 2h against the message's left edge. With w = 0.2 and h = 0.03 it spans
      // -0.26 to -0.2 along right. Its corners start at the top, the reverse of the message's
      // order.
      corner(p - (w + 2 * h) * right + h * up, kMessageColour);
      corner(p - w * right + h * up, kMessageColour);
      corner(p - (w + 2 * h) * right - h * up, kMessageColour);
      renderer->EndQuads(true);
    }
  }

  // A message or warning alone does not enlarge the panel, though the panel is still added. On the
  // monitor the small panel is always used.
  const bool enlarged = headset && (m_progressShown || muted || grab || recording);
  const Panel& panel = enlarged ? kEnlargedPanel : kPanel;
  const glm::vec3 q = centre - panel.distance * back;
  const int none[4] = {0, 0, 0, 0};
  renderer->SetBillboardTexture(m_frameBuffer.GetColorTexture(), glm::ivec4(0));
  corner(q - panel.halfWidth * right - panel.halfHeight * up, none);
  corner(q + panel.halfWidth * right - panel.halfHeight * up, none);
  corner(q - panel.halfWidth * right + panel.halfHeight * up, none);
  renderer->EndQuads(true);
}

void HUD::PreDrawGUI() {
  if (!m_layout) return;
  const bool muted = Muted(), recording = Recording();
  const bool headset =
      m_core && m_core->GetVRSelector() && m_core->GetVRSelector()->ShouldUseVirtualDisplay();
  const bool grab = GrabWanted() && headset;
  // Recording and progress redraw on every call because the timer and the bar move. A recording
  // panel still visible after recording has ended also forces a pass, which hides it.
  if (IsVisible("MicOffIcon") == muted && IsVisible("GrabToMove") == grab && !recording &&
      !IsVisible("RecordingPanel") && !m_progressShown)
    return;  // the frame buffer keeps its last picture
  SetVisible("MicOffIcon", muted);
  SetVisible("GrabToMove", GrabWanted());
  SetVisible("RecordingPanel", recording);
  // Recording() is true only with a Core, so m_core needs no check of its own here.
  if (recording && m_core->GetMultiplayerClient()) {
    const int seconds = int(m_core->GetMultiplayerClient()->GetTime());
    const char* colour = "EEEEEEFF";
    const char *prefix = "", *suffix = "";
    // The colour steps up at 60 and 90 seconds: 59 gives a plain 0:59, 75 gives 1:15 in the second
    // colour, 95 gives a bold 1:35.
    if (seconds > 89) {
      colour = "780000FF", prefix = "<b>", suffix = "</b>";
    } else if (seconds > 59) {
      colour = "E89C38FF";
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s<c#%s>%d:%02d</c>%s", prefix, colour, seconds / 60,
                  seconds % 60, suffix);
    // The cast yields null when the element is missing or is no Label. Comparing first avoids
    // setting the same text again within one second.
    if (auto* stamp = dynamic_cast<Label*>(m_layout->FindElement("Timestamp")))
      if (stamp->GetText() != text) stamp->SetText(text);
  }
  if (m_progressShown) {
    for (const auto& [name, value] :
         {std::pair{"ProgressBar", 50.0f}, {"ProgressBarOverlay", 49.0f}})
      if (GUIElement* element = m_layout->FindElement(name))
        element->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Rel, value);
  }

  int width = 0, height = 0;
  m_frameBuffer.GetSize(width, height);
  // Also guards the aspect division below against a zero height.
  if (width <= 0 || height <= 0) return;
  GUIScreenInfo screen;
  screen.aspect = float(width) / float(height);
  screen.widthPixels = width;
  screen.heightPixels = height;
  // A point is 1/72 inch, so 96 DPI gives 0.75 points per pixel. The lower bound of 1 prevents a
  // division by zero.
  screen.pointsPerPixel = glm::vec2(72.0f) / glm::vec2(glm::max(m_dpi, glm::ivec2(1)));
  m_layout->Layout(screen, 0.0f, true);
  // Checked after Layout, so element positions are worked out even when there is no GL to draw
  // with.
  if (!QF::GL::IsLoaded()) return;
  m_savedFrameBuffer = int32_t(RenderPageToFrameBuffer(m_frameBuffer, *m_layout, m_dpi));
}

// --- Scale bar and fade

void HUD::UpdateScaleBar() {
  BaseProject* base = m_core ? m_core->GetProject() : nullptr;
  VoxelProject* project = base ? base->ToVoxelProject() : nullptr;
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  QF::Camera* camera = m_core ? m_core->GetCamera() : nullptr;
  if (!project || !transformation || !camera ||
      project->GetProjectFile().GetPathToOvgFile().string() == "null") {
    m_scaleBar.Clear();
    return;
  }
  const std::string unit = project->GetProjectFile().GetVoxelUnit();
  // Metres per project unit. Any unit not listed keeps 1.0, and an empty one makes the bar count
  // voxels.
  double factor = 1.0;
  if (unit == "nm")
    factor = 1e-9;
  else if (unit == "\xCE\xBCm" || unit == "\xC2\xB5m")  // μm, or µm (the micro sign)
    factor = 1e-6;
  else if (unit == "mm")
    factor = 0.001;
  else if (unit == "cm")
    factor = 0.01;
  const glm::vec3 position(transformation->GetTransform()[3]);
  const float scale = transformation->GetScale();
  // Scales a length on the plane at near + 0.01 out to the object's distance, then undoes the
  // object's scale. With nm, near 0.09, distance 2 and scale 0.001 this is 1e-9 / 0.1 * 2 / 0.001
  // = 2e-5, which the bar shows as 300 nm. A zero scale gives a value that is not finite, and
  // Update clears the label. DrawScaleBar must use the same plane.
  const double raw = factor / (double(camera->GetNear()) + 0.01) *
                     double(glm::distance(position, camera->GetPosition())) / double(scale);
  m_scaleBar.Update(float(raw), unit.empty());
}

void HUD::DrawScaleBar() {
  BaseProject* project = m_core ? m_core->GetProject() : nullptr;
  QF::Camera* camera = m_core ? m_core->GetCamera() : nullptr;
  if (!project || !camera) return;
  float aspect = camera->GetAspect();
  if (QF::GL::IsLoaded()) {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The real viewport takes precedence over the camera's aspect; a zero height keeps the
    // camera's.
    if (viewport[3] > 0) aspect = float(viewport[2]) / float(viewport[3]);
  }
  const float g = camera->GetNear() + 0.01f;
  // The factor is tan 30 degrees, so o is the half height of a 60 degree view at distance g.
  float o = g * 0.5773502691896258f;
  // Must come before o is trimmed, so that both margins are 5% of the full half height. With g =
  // 0.1 and aspect 2, t is about 0.1126 and o becomes about 0.0548.
  const float t = aspect * o - 0.05f * o;
  o = o - 0.05f * o;
  glm::vec3 right, up, back;
  CameraAxes(right, up, back);
  const glm::vec3 anchor = camera->GetPosition() - t * right - o * up - g * back;
  glm::mat4 pose = camera->GetInverseViewMatrix();
  // Dropping the camera's position leaves only its rotation, so the bar starts at the lower-left
  // anchor and runs along the camera's right axis.
  pose[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  m_scaleBar.Draw(glm::translate(glm::mat4(1.0f), anchor) * pose);
}

void HUD::DrawFade(float opacity) {
  GeometryRenderer* renderer = m_core ? m_core->GetGeometryRenderer() : nullptr;
  if (!renderer) return;
  // The finite test comes first because clamp lets NaN through, and converting that to a byte is
  // undefined. Infinity also ends up as 0, not as full black.
  opacity = std::clamp(std::isfinite(opacity) ? opacity : 0.0f, 0.0f, 1.0f);
  if (QF::GL::IsLoaded() && m_fadeTexture) {
    // The opacity travels in the texel's alpha, as the vertices carry no colour. The product is
    // truncated: 0.5 gives 127.
    const uint8_t texel[4] = {0, 0, 0, uint8_t(opacity * 255.0f)};
    m_fadeTexture->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    m_fadeTexture->Unbind();
  }
  glm::vec3 right, up, back;
  CameraAxes(right, up, back);
  const glm::vec3 eye = m_core->GetVRWorldTransform()
                            ? m_core->GetVRWorldTransform()->GetEyeWorldPosition()
                            : glm::vec3(0.0f);
  renderer->SetBillboardTexture(m_fadeTexture, glm::ivec4(0));
  // At 0.1 in front of the eye and 0.3 to each side, the quad reaches about 71 degrees from the
  // centre in each direction.
  for (const glm::vec3& p :
       {eye - 0.3f * right - 0.3f * up - 0.1f * back, eye + 0.3f * right - 0.3f * up - 0.1f * back,
        eye - 0.3f * right + 0.3f * up - 0.1f * back})
    renderer->AddVertex(p, 0.0f, 0, 0, 0, 0);
  renderer->EndQuads(true);
}
