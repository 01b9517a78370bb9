#include "toolchain/radialmenucomponent.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfmaterials/qfmaterialdefinition.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/tooltables.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr float kSphereRadius = 0.075f;
constexpr float kSphereDistance = 0.1f;
constexpr float kCloseDistance = 0.5f;
// The desktop headset's hand at rest (`DesktopRuntime::kDefaultReach`), where the radial
// menu's captions are laid out to read; and the share of the window's height (its -1 to 1)
// that the overlay's buttons take along the bottom edge (80 of 800 points).
constexpr float kRadialRestingReach = 0.6f;
constexpr float kRadialOverlayStrip = 0.2f;
constexpr float kClickPulse = 1.0f;
constexpr float kGuideWidth = 0.0015f;
constexpr int32_t kGuideColour[4] = {120, 120, 120, 120};
constexpr int kMaxDashes = 50;
constexpr float kDash = 0.03f;
constexpr float kOnSegment = 1.1920929e-07f;
const glm::vec4 kUnselectedTint(40.0f / 255.0f, 40.0f / 255.0f, 40.0f / 255.0f, 1.0f);

int RadialView(bool primary) {
  return 10 + (primary ? 1 : 0);
}

// The menu's axes at `anchor`, upright and facing `head`: across, up (world +Z) and towards
// the head, each of unit length.
glm::mat3 RadialAxesFacing(const glm::vec3& head, const glm::vec3& anchor) {
  const glm::vec3 toHead = head - anchor;
  const float distance = glm::length(toHead);
  const glm::vec3 d = distance > 0.0f ? toHead / distance : glm::vec3(0.0f, -1.0f, 0.0f);
  // A head straight above or below the tip leaves no horizontal direction: the menu then
  // keeps facing world -Y rather than turning into NaN.
  glm::vec3 across(-d.y, d.x, 0.0f);
  const float acrossLength = glm::length(across);
  across = acrossLength > 1e-6f ? across / acrossLength : glm::vec3(1.0f, 0.0f, 0.0f);
  const glm::vec3 towards = glm::normalize(glm::vec3(across.y, -across.x, 0.0f));
  return glm::mat3(across, glm::vec3(0.0f, 0.0f, 1.0f), towards);
}

// Alpha of a dash end: the plain alpha, or fading with the distance left to `to`.
int DashAlpha(const glm::vec3& end, const glm::vec3& to, float total, int plain, bool fade) {
  if (!fade) return plain;
  const float alpha = 255.0f * glm::length(end - to) / total;
  return std::clamp(int(alpha), 0, 255);
}

}  // namespace

float& DashedLinePhase() {
  static float phase = 0.0f;
  return phase;
}

void DrawDashedLine(GeometryRenderer& renderer, const glm::vec3& from, const glm::vec3& to,
                    float width, const int32_t colour[4], float frameStep, bool fadeToEnd) {
  float& phase = DashedLinePhase();
  phase += 0.01f * frameStep;
  const float total = glm::length(to - from);
  // A line without length has no direction: nothing to dash.
  if (!(total > 0.0f)) return;
  const glm::vec3 dir = (to - from) / total;
  glm::vec3 start = from + phase * dir;
  if (phase > 2.0f * kDash) {
    phase = 0.0f;
    start = from;
  } else if (phase > kDash) {
    renderer.AddVertex(from, width, colour[0], colour[1], colour[2], colour[3]);
    renderer.AddVertex(from + (phase - kDash) * dir, width, colour[0], colour[1], colour[2],
                       colour[3]);
    renderer.EndLines();
  }
  const auto onSegment = [&](const glm::vec3& p) {
    return std::fabs(total - (glm::length(p - from) + glm::length(to - p))) <= kOnSegment;
  };
  for (int dash = 0; dash < kMaxDashes && onSegment(start); ++dash) {
    const glm::vec3 end = start + kDash * dir;
    const glm::vec3 clamped = onSegment(end) ? end : to;
    renderer.AddVertex(start, width, colour[0], colour[1], colour[2],
                       DashAlpha(start, to, total, colour[3], fadeToEnd));
    renderer.AddVertex(clamped, width, colour[0], colour[1], colour[2],
                       DashAlpha(clamped, to, total, colour[3], fadeToEnd));
    renderer.EndLines();
    start = end + kDash * dir;
  }
}

RadialMenuComponent::RadialMenuComponent(Tool* tool) : ToolComponent(tool) {
  Core* core = m_tool->GetCore();
  MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
  if (menus) {
    if (GUIElement* menuTemplate = menus->GetRadialMenuTemplate())
      m_menuElement = menuTemplate->Clone().release();
  }
  m_pickScene = std::make_unique<ObjectScene>();
  for (std::shared_ptr<InteractivePointObject>& sphere : m_buttonSpheres) {
    sphere = std::make_shared<InteractivePointObject>();
    sphere->SetRadius(kSphereRadius);
    m_pickScene->Add(sphere, "Default");
  }
  // The spheres sit where an anchor at the origin puts them, so the placed anchor and basis
  // always describe where they are.
  const glm::vec3 offsets[4] = {{0, kSphereDistance, 0},
                                {0, -kSphereDistance, 0},
                                {-kSphereDistance, 0, 0},
                                {kSphereDistance, 0, 0}};
  for (size_t i = 0; i < 4; ++i) m_buttonSpheres[i]->SetRotationMatrix(offsets[i], glm::mat4(1.0f));
  // A menu without a picture needs no icon.
  if (m_menuElement) {
    m_blankIcon = QF::TextureManager::GetInstance().GetTexture("blank.pvr", true);
    for (int32_t i = 0; i < 4; ++i) SetButtonIcon(i, nullptr);
  }
}

RadialMenuComponent::~RadialMenuComponent() {
  if (!m_menuElement) return;
  // The menu manager goes before the tools when the engine shuts down; while it is there
  // it must not keep drawing a picture that is gone.
  Core* core = m_tool->GetCore();
  if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr) {
    for (bool primary : {false, true}) {
      if (menus->GetRadialMenuRoot(primary) == m_menuElement)
        menus->SetRadialMenuRoot(nullptr, primary);
    }
  }
  delete m_menuElement;
}

void RadialMenuComponent::RunButtonCallback(int32_t index, int32_t kind) const {
  switch (kind) {
    case RadialButtonEvent::Enter:
      Run(m_enterCallbacks, index);
      break;
    case RadialButtonEvent::Leave:
      Run(m_leaveCallbacks, index);
      break;
    case RadialButtonEvent::Activate:
      Run(m_activateCallbacks, index);
      break;
    case RadialButtonEvent::Hover:
      Run(m_hoverCallbacks, index);
      break;
    default:
      break;
  }
}

void RadialMenuComponent::Run(const CallbackMap& callbacks, int32_t button) const {
  const auto found = callbacks.find(button);
  if (found != callbacks.end()) found->second();
}

bool RadialMenuComponent::IsShown(bool primary) const {
  return m_tool->GetCore()->GetVirtualDisplay()->IsViewVisible(RadialView(primary));
}

void RadialMenuComponent::SetShown(bool primary, bool shown) {
  m_tool->GetCore()->GetVirtualDisplay()->SetViewVisible(RadialView(primary), shown);
}

bool RadialMenuComponent::TouchpadMode(bool primary) {
  return ConfigManager::GetBoolVariable(primary ? "primaryRadialMenuTouchpadMode"
                                                : "secondaryRadialMenuTouchpadMode");
}

void RadialMenuComponent::SetButtonCallback(int32_t index, int32_t kind, Callback callback) {
  CallbackMap* maps[4] = {&m_enterCallbacks, &m_leaveCallbacks, &m_activateCallbacks,
                          &m_hoverCallbacks};
  if (kind < 0 || kind > 3) return;
  CallbackMap& map = *maps[kind];
  if (callback)
    map[index] = std::move(callback);
  else
    map.erase(index);
}

void RadialMenuComponent::SetButtonIcon(int32_t index, std::shared_ptr<QF::Texture> icon) {
  if (!icon) icon = m_blankIcon;
  if (!m_menuElement) return;
  const auto& buttons = m_menuElement->GetChildren();
  if (index >= 0 && size_t(index) < buttons.size()) {
    QF::Shader* program = QF::ShaderManager::GetInstance().GetProgram(
        "SpriteTexturedUndoGamma.fs", "SpriteTexturedUndoGamma.vs", "");
    std::shared_ptr<QF::MaterialDefinition> definition =
        QF::MaterialLibrary::GetInstance().CreateDefinition("Radial Icon Material", program);
    std::shared_ptr<QF::Material> material = definition->CreateMaterial("Radial Icon Material");
    if (icon) material->GetTextures().push_back(icon);
    for (const std::unique_ptr<GUIElement>& part : buttons[size_t(index)]->GetChildren())
      part->GetRenderProxy().SetMaterial(material);
  }
  MakeCurrent(m_tool->GetIsPrimary());
}

void RadialMenuComponent::SetButtonLabel(int32_t index, const std::string& text) {
  m_labels[index] = text;
  if (!m_menuElement) return;
  const auto& buttons = m_menuElement->GetChildren();
  if (index < 0 || size_t(index) >= buttons.size()) return;
  for (const std::unique_ptr<GUIElement>& part : buttons[size_t(index)]->GetChildren()) {
    if (auto* caption = dynamic_cast<Label*>(part.get())) {
      caption->SetText(CaptionLines(text));
      return;
    }
  }
}

std::string RadialMenuComponent::CaptionLines(const std::string& text) {
  // A disc holds some ten characters a line.
  constexpr size_t kLine = 10;
  if (text.size() <= kLine || text.find("<n>") != std::string::npos) return text;
  size_t best = std::string::npos;
  const size_t middle = text.size() / 2;
  for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at + 1)) {
    const auto off = [middle](size_t p) { return p > middle ? p - middle : middle - p; };
    if (best == std::string::npos || off(at) < off(best)) best = at;
  }
  if (best == std::string::npos) return text;
  return text.substr(0, best) + "<n>" + text.substr(best + 1);
}

const std::string& RadialMenuComponent::GetButtonLabel(int32_t index) const {
  static const std::string none;
  const auto found = m_labels.find(index);
  return found == m_labels.end() ? none : found->second;
}

int32_t RadialMenuComponent::DirectionFromSuffix(const std::string& suffix) {
  for (size_t i = 0; i < ControllerDirectionSuffixes.size(); ++i) {
    if (ControllerDirectionSuffixes[i] == suffix) return int32_t(i);
  }
  return RadialDirection::None;
}

void RadialMenuComponent::MakeCurrent(bool primary) {
  Core* core = m_tool->GetCore();
  if (MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr)
    menus->SetRadialMenuRoot(m_menuElement, primary);
}

bool RadialMenuComponent::UpdateActiveButtons() {
  int32_t mask = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (m_enterCallbacks.count(i) || m_leaveCallbacks.count(i) || m_activateCallbacks.count(i) ||
        m_hoverCallbacks.count(i))
      mask |= 1 << i;
  }
  const ControllerPtr& controller = m_tool->GetController();
  const bool primary = controller && controller->GetIsRightHand();
  (primary ? m_activeMaskPrimary : m_activeMaskSecondary) = mask;
  m_tool->GetCore()->GetVirtualDisplay()->SetActiveRadialSections(primary, mask);
  return mask != 0;
}

void RadialMenuComponent::SetSelection(int32_t index, bool primary) {
  m_tool->GetCore()->GetVirtualDisplay()->SetSelectedRadial(index, primary);
  if (!m_menuElement) return;
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("AccentSolid");
  int32_t count = 0;
  for (const std::unique_ptr<GUIElement>& button : m_menuElement->GetChildren())
    button->GetRenderProxy().SetColor(count++ == index ? accent : kUnselectedTint);
}

void RadialMenuComponent::AnchorAtController(const ControllerPtr& controller) {
  // The placed pair records where the pick spheres stand; only their placement sets it. Set
  // here, two anchorings at one tip (a trigger release, then the opening press) left the
  // spheres at an earlier place, and no button of the open menu could be picked.
  m_anchor = GetControllerTipPosition(controller);
  m_scale = PlaceForTheWindow(m_anchor);
  const glm::vec3 head = m_tool->GetCore()->GetVRWorldTransform()->GetHeadWorldPosition();
  const glm::mat3 axes = RadialAxesFacing(head, m_anchor);
  m_basis = glm::mat4(glm::vec4(m_scale * axes[0], 0.0f), glm::vec4(m_scale * axes[1], 0.0f),
                      glm::vec4(m_scale * axes[2], 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  for (const std::shared_ptr<InteractivePointObject>& sphere : m_buttonSpheres)
    sphere->SetRadius(kSphereRadius * m_scale);
  glm::mat4 placed = m_basis;
  placed[3] = glm::vec4(m_anchor, 1.0f);
  m_tool->GetCore()->GetVirtualDisplay()->SetRadialTransform(placed, controller->GetIsRightHand());
}

float RadialMenuComponent::PlaceForTheWindow(glm::vec3& anchor) const {
  Core* core = m_tool->GetCore();
  const VirtualDisplay* display = core->GetVirtualDisplay();
  VRSelector* selector = core->GetVRSelector();
  const std::shared_ptr<QF::VR::IVR> vr = selector ? selector->GetVR() : nullptr;
  if (!display || !display->GetIsDesktopHeadset() || !vr) return 1.0f;
  QF::VR::EyeView view;
  vr->GetEyeView(0, view);
  const QF::VRWorldTransform& world = *core->GetVRWorldTransform();
  // The eye's frame in the room; the window shows the middle half of the eye's height, its
  // sides -1 to 1 across.
  const glm::mat3 eye(view.orientation);
  const glm::vec2 tangent(view.tanRight, 0.5f * view.tanTop);
  if (!(tangent.x > 0.0f) || !(tangent.y > 0.0f)) return 1.0f;
  const auto local = [&](const glm::vec3& w) {
    return glm::transpose(eye) * (world.TransformPointFromWorld(w) - view.position);
  };
  const float distance = glm::length(local(anchor));
  if (!(distance > 0.0f)) return 1.0f;
  // Past the hand's resting reach the menu grows with its distance, so that its captions read
  // as they do at the reach.
  const float scale = std::max(1.0f, distance / kRadialRestingReach);
  // Its sections reach this far from its centre, the spheres that pick them included.
  const float extent = (kSphereDistance + kSphereRadius) * scale;
  const glm::vec3 head = world.GetHeadWorldPosition();
  // The menu keeps the tip's distance from the eye and moves across the view, from the tip
  // towards the middle above the overlay's strip, as little as brings its sections' edges
  // inside the window and above the strip (it faces the head: off the view's middle its nearer
  // side shows larger, so each place is looked at as it stands).
  const float bottom = -1.0f + kRadialOverlayStrip;
  const auto placedAt = [&](const glm::vec2& shown) {
    const glm::vec3 ray = glm::normalize(glm::vec3(shown * tangent, -1.0f));
    return world.TransformPointToWorld(view.position + eye * (distance * ray));
  };
  const auto inside = [&](const glm::vec3& centre) {
    const glm::mat3 axes = RadialAxesFacing(head, centre);
    for (const glm::vec3& edge : {centre + extent * axes[0], centre - extent * axes[0],
                                  centre + extent * axes[1], centre - extent * axes[1]}) {
      const glm::vec3 at = local(edge);
      if (!(-at.z > 0.0f)) return false;
      const glm::vec2 shown = glm::vec2(at) / (-at.z * tangent);
      if (std::abs(shown.x) > 1.0f || shown.y > 1.0f || shown.y < bottom) return false;
    }
    return true;
  };
  const glm::vec3 tip = local(anchor);
  if (!(-tip.z > 0.0f) || inside(anchor)) return scale;
  const glm::vec2 from = glm::vec2(tip) / (-tip.z * tangent);
  const glm::vec2 middle(0.0f, 0.5f * (bottom + 1.0f));
  if (!inside(placedAt(middle))) {
    anchor = placedAt(middle);
    return scale;
  }
  float out = 0.0f, in = 1.0f;
  for (int step = 0; step < 12; ++step) {
    const float t = 0.5f * (out + in);
    (inside(placedAt(from + t * (middle - from))) ? in : out) = t;
  }
  anchor = placedAt(from + in * (middle - from));
  return scale;
}

bool RadialMenuComponent::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  if (ConfigManager::GetBoolVariable("demoMode") || !controller) return false;
  const bool primary = controller->GetIsRightHand();
  if (button == QF::VR::IController::Trigger) {
    if (!IsShown(primary)) return false;
    m_triggerArmed = true;
    return true;
  }
  if (button != QF::VR::IController::Pad) return false;

  MakeCurrent(primary);
  const bool open = IsShown(primary);
  if (open) m_touchpadPressedWhileOpen = true;
  bool gripDown = false;
  if (const ControllerPtr& own = m_tool->GetController()) {
    const std::vector<int32_t>& buttons = own->GetButtonStates();
    gripDown = buttons.size() > size_t(QF::VR::IController::Grip) &&
               (buttons[size_t(QF::VR::IController::Grip)] & 2) != 0;
  }
  const bool teleport = ConfigManager::GetBoolVariable(
      m_tool->GetIsPrimary() ? "primaryTeleport" : "secondaryTeleport");
  SwipeControlComponent* swipe = m_tool->GetSwipeControl();
  if (!open && UpdateActiveButtons() &&
      (!gripDown || !teleport || (swipe && swipe->IsPositionMode()))) {
    if (!TouchpadMode(primary)) AnchorAtController(controller);
    SetShown(primary, !IsShown(primary));
    m_tool->GetCore()->GetVirtualDisplay()->StartScaleTimer(primary);
    Run(m_leaveCallbacks, m_selectedButton);
    m_selectedButton = RadialDirection::None;
    m_previousButton = RadialDirection::None;
    if (swipe) swipe->NotifyHandler();
  }
  // Queue components after this one still see the press.
  return false;
}

void RadialMenuComponent::Click(const ControllerPtr& controller, bool primary) {
  controller->TriggerHapticPulse(kClickPulse, 0);
  Run(m_activateCallbacks, m_selectedButton);
  SetSelection(RadialDirection::Center, primary);
  m_selectedButton = RadialDirection::None;
  m_triggerArmed = false;
  SetShown(primary, false);
}

bool RadialMenuComponent::OnButtonUnpress(ControllerPtr controller, ControllerPtr, Button button) {
  if (!controller) return false;
  const bool primary = controller->GetIsRightHand();
  if (button == QF::VR::IController::Trigger) {
    if (!TouchpadMode(primary)) AnchorAtController(controller);
    if (!IsShown(primary) || !m_triggerArmed) return false;
    Click(controller, primary);
    return true;
  }
  if (button != QF::VR::IController::Pad) return false;
  MakeCurrent(primary);
  // The release of the opening press keeps the menu unless a section was chosen meanwhile (in
  // touchpad mode, the thumb's): before the menu's first frame nothing is (a quick tap, whose
  // press and release a slow window sees in one frame, opened the menu and shut it at once).
  const bool chosen = m_selectedButton != RadialDirection::Center &&
                      m_selectedButton != RadialDirection::None;
  if (IsShown(primary) && (m_touchpadPressedWhileOpen || chosen)) {
    Click(controller, primary);
    m_touchpadPressedWhileOpen = false;
  }
  return true;
}

bool RadialMenuComponent::OnButtonUntouch(ControllerPtr controller, ControllerPtr, Button button) {
  if (controller && button == QF::VR::IController::Pad && IsShown(controller->GetIsRightHand()))
    Run(m_leaveCallbacks, m_selectedButton);
  return false;
}

bool RadialMenuComponent::PointAtSpheres(const ControllerPtr& controller, bool primary,
                                         float frameStep) {
  const glm::vec3 c0(m_basis[0]);
  const glm::vec3 c1(m_basis[1]);
  const glm::vec3 c3(m_basis[3]);
  if (m_anchor != m_placedAnchor || m_basis != m_placedBasis) {
    const glm::vec3 at[4] = {m_anchor + kSphereDistance * c1, m_anchor - kSphereDistance * c1,
                             m_anchor - kSphereDistance * c0, m_anchor + kSphereDistance * c0};
    for (size_t i = 0; i < 4; ++i) m_buttonSpheres[i]->SetRotationMatrix(at[i], glm::mat4(1.0f));
    m_placedAnchor = m_anchor;
    m_placedBasis = m_basis;
  }
  const glm::vec3 tip = GetControllerTipPosition(controller);
  if (glm::length(tip - m_anchor) > kCloseDistance * m_scale) {
    SetShown(primary, false);
    m_triggerArmed = false;
    m_touchpadPressedWhileOpen = false;
    return false;
  }

  std::shared_ptr<InteractiveObject> hit = m_pickScene->FindNearest(tip, 0.0f);
  if (!hit || !hit->m_enabled) {
    m_selectedButton = RadialDirection::Center;
  } else if (hit != m_lastHit) {
    for (size_t i = 0; i < 4; ++i) {
      if (hit == m_buttonSpheres[i]) m_selectedButton = int32_t(i);
    }
  }
  m_lastHit = std::move(hit);

  const int32_t mask = primary ? m_activeMaskPrimary : m_activeMaskSecondary;
  GeometryRenderer& renderer = *m_tool->GetCore()->GetGeometryRenderer();
  if (mask != 0)
    DrawDashedLine(renderer, tip, m_anchor, kGuideWidth, kGuideColour, frameStep, false);
  const glm::vec2 spokes[4] = {{0.5f, 0.0f}, {-0.5f, 0.0f}, {0.0f, -0.5f}, {0.0f, 0.5f}};
  for (int i = 0; i < 4; ++i) {
    if ((mask & (1 << i)) == 0) continue;
    const glm::vec3 end = m_anchor + kSphereDistance * (spokes[i].x * c1 + spokes[i].y * c0 + c3);
    DrawDashedLine(renderer, m_anchor, end, kGuideWidth, kGuideColour, frameStep, false);
  }
  return true;
}

void RadialMenuComponent::Update(float frameStep) {
  const ControllerPtr& controller = m_tool->GetController();
  if (!controller) return;
  Core* core = m_tool->GetCore();
  const bool primary = controller->GetIsRightHand();
  const bool shown = IsShown(primary);
  SwipeControlComponent* swipe = m_tool->GetSwipeControl();

  if (!shown) {
    for (const auto& sphere : m_buttonSpheres) sphere->m_enabled = false;
  } else {
    UpdateActiveButtons();
    if (TouchpadMode(primary)) {
      const QF::VRWorldTransform& world = *core->GetVRWorldTransform();
      const glm::vec3 w = world.TransformPointToWorld(controller->GetPointerOrigin());
      glm::mat4 t = world.TransformMatrixToWorld(controller->GetPointerMatrix());
      for (int c = 0; c < 3; ++c) t[c] *= 0.5f;
      t = glm::rotate(t, -1.0471976f, glm::vec3(1.0f, 0.0f, 0.0f));
      const glm::vec3 p = w + glm::vec3(t[3]) + 0.2f * glm::vec3(t[1]) + 0.14f * glm::vec3(t[2]);
      t[3] = glm::vec4(p, 1.0f);
      core->GetVirtualDisplay()->SetRadialTransform(t, primary);
      // 0 none, 1 up, 2 down, 3 left, 4 right; none (or no swipe control) is the centre.
      const int direction = swipe ? swipe->GetSwipeDirection() : 0;
      m_selectedButton = direction >= 1 && direction <= 4 ? direction - 1 : RadialDirection::Center;
    } else if (!PointAtSpheres(controller, primary, frameStep)) {
      return;
    }

    if (m_selectedButton != m_previousButton) {
      controller->TriggerHapticPulse(kClickPulse, 0);
      Run(m_leaveCallbacks, m_previousButton);
      SetSelection(m_selectedButton, primary);
      m_previousButton = m_selectedButton;
      MakeCurrent(primary);
      Run(m_enterCallbacks, m_selectedButton);
    }
    Run(m_hoverCallbacks, m_selectedButton);
    const int32_t mask = primary ? m_activeMaskPrimary : m_activeMaskSecondary;
    for (size_t i = 0; i < 4; ++i) m_buttonSpheres[i]->m_enabled = (mask >> i & 1) != 0;
  }

  MultiplayerClient* client = core->GetMultiplayerClient();
  const NarrationPlayer* narration = core->GetNarrationPlayer();
  if (client && (client->IsActiveState() || (narration && narration->GetState() == 1))) {
    const uint8_t selection = uint8_t(m_selectedButton);
    if (primary) {
      client->UpdateAreRightRadialMenusOpen(shown);
      client->UpdateRightRadialSelection(selection);
    } else {
      client->UpdateAreLeftRadialMenusOpen(shown);
      client->UpdateLeftRadialSelection(selection);
    }
  }
  if (shown && swipe) swipe->NotifyHandler();
}
