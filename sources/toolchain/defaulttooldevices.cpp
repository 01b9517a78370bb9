/*
 * Assigns controllers to hands and gives the default tool its menu interaction: a ray is tested
 * against the tablet and the virtual display, and the nearer hit receives cursor moves, presses
 * and scrolling. Intersect is the shared base of the press, release and per-frame paths; each
 * computes it afresh and keeps no hit between calls. The drawing helpers convert controller poses
 * to world space and hand lines and labels to the geometry renderer.
 */
#include "toolchain/defaulttooldevices.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "tutorial/tutorial.h"
#include "virtualdisplay/tablet.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// The virtual display's prompt and tool list. While the tool list is open a trigger press is
// its own even off it (a press outside closes it); the prompt takes the presses that land on it.
constexpr int kPromptView = 7;
constexpr int kToolListView = 8;
constexpr float kPulseMilliseconds = 2.0f;

// Channels are scaled from 0..1 to bytes and truncated, not rounded: 0.5 becomes 127.
glm::ivec3 ColourBytes(const char* name) {
  const glm::vec4 c = GUILoader::GetInstance().GetColorVariable(name);
  return glm::ivec3(int(c.r * 255.0f), int(c.g * 255.0f), int(c.b * 255.0f));
}

}  // namespace

// ---- DefaultToolDevices -------------------------------------------------------------------------

void DefaultToolDevices::SetControllers(const DeviceList& devices, ControllerPtr first,
                                        ControllerPtr second) {
  // The caller may pass m_devices itself, in which case there is nothing to copy.
  if (&devices != &m_devices) m_devices = devices;
  m_first = std::move(first);
  m_second = std::move(second);
  // With the hand order kept, the first controller is the left one; otherwise the first is the
  // right one.
  if (KeepsHandOrder()) {
    m_rightDevice = m_second;
    m_leftDevice = m_first;
  } else {
    m_rightDevice = m_first;
    m_leftDevice = m_second;
  }
  // Fills only hands that are still empty, right before left, and never gives one controller to
  // both. With both arguments null and two controllers listed, the first becomes right and the
  // second left.
  for (const std::shared_ptr<QF::VR::IDevice>& device : m_devices) {
    if (!device || device->GetType() != 2) continue;
    auto controller = std::dynamic_pointer_cast<QF::VR::IController>(device);
    if (!controller) continue;
    if (!m_rightDevice && controller != m_leftDevice) {
      m_rightDevice = controller;
    } else if (!m_leftDevice && controller != m_rightDevice) {
      m_leftDevice = controller;
    }
  }
}

// ---- DefaultToolMenuAction ----------------------------------------------------------------------

DefaultToolMenuAction::Hits DefaultToolMenuAction::Intersect() const {
  Core* core = m_tool->GetCore();
  const ControllerPtr& controller = m_tool->GetController();
  Hits hits;
  Tablet* tablet = core->GetTablet();
  if (tablet->IsVisible()) hits.tablet = tablet->GetIntersection(controller);
  hits.display = core->GetVirtualDisplay()->GetIntersection(
      controller, core->GetMenuStateMachine()->GetAreMenusOpen());
  const float t = hits.tablet.distance;
  const float d = hits.display.distance;
  // A distance of 0 or less counts as no hit, and the nearer positive one wins: tablet 1.2 against
  // display 0.8 goes to the display, tablet 1.2 against display 0 to the tablet. Equal positive
  // distances leave both flags false.
  hits.tabletWins = t > 0.0f && (d <= 0.0f || d > t);
  hits.displayWins = d > 0.0f && (t <= 0.0f || t > d);
  return hits;
}

bool DefaultToolMenuAction::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  // The press is only claimed here; the menus toggle on release, in OnButtonUnpress.
  if (button == QF::VR::IController::Menu) return true;
  if (button != QF::VR::IController::Trigger) return false;
  Core* core = m_tool->GetCore();
  VirtualDisplay* display = core->GetVirtualDisplay();
  const Hits hits = Intersect();
  if (hits.tabletWins) {
    // The display's cursor for this pointer is hidden first, so that it doesn't show beside the
    // tablet's. Releases and moves on the tablet do the same.
    display->HideCursor(hits.tablet.id);
    core->GetTablet()->CursorDown(hits.tablet);
    return true;
  }
  if (hits.display.distance > 0.0f || display->IsViewVisible(kToolListView)) {
    display->CursorDown(hits.display);
    return true;
  }
  return false;
}

bool DefaultToolMenuAction::OnButtonUnpress(ControllerPtr controller, ControllerPtr,
                                            Button button) {
  Core* core = m_tool->GetCore();
  if (button == QF::VR::IController::Menu) {
    core->GetMenuStateMachine()->ToggleMenus();
    return true;
  }
  if (button != QF::VR::IController::Trigger) return false;
  VirtualDisplay* display = core->GetVirtualDisplay();
  // The ray is tested again at release, so a press begun on one surface can end on the other. The
  // conditions otherwise mirror those of OnButtonPress, and must stay matched for a cursor-down to
  // get its cursor-up.
  const Hits hits = Intersect();
  if (hits.tabletWins) {
    controller->TriggerHapticPulse(kPulseMilliseconds, 0);
    display->HideCursor(hits.tablet.id);
    core->GetTablet()->CursorUp(hits.tablet);
    return true;
  }
  if (hits.display.distance > 0.0f || display->IsViewVisible(kToolListView)) {
    controller->TriggerHapticPulse(kPulseMilliseconds, 0);
    display->CursorUp(hits.display);
    return true;
  }
  return false;
}

// The event carries the pointer's id and is emitted only under the mask of the view that was hit,
// so other views don't scroll. The swipe control's handler is notified after the event has gone
// out.
void DefaultToolMenuAction::Scroll(const MenuViewIntersection& hit, float amount) {
  QF::BasicEvents::OnScrollEvent event;
  event.delta = amount;
  event.namesPointer = true;
  event.pointer = hit.id;
  m_tool->GetCore()->GetEventManager()->Emit(event, VirtualDisplay::GetMask(hit.view));
  if (SwipeControlComponent* swipe = m_tool->GetSwipeControl()) swipe->NotifyHandler();
}

void DefaultToolMenuAction::Update(float) {
  Core* core = m_tool->GetCore();
  const ControllerPtr& controller = m_tool->GetController();
  if (!controller) return;
  VirtualDisplay* display = core->GetVirtualDisplay();

  // 1. The cursor of the winning surface.
  const Hits hits = Intersect();
  // Stays at its default when neither surface wins. The ray and the scrolling below test its
  // distance, so they depend on this step having run first.
  MenuViewIntersection current;
  if (hits.tabletWins) {
    display->HideCursor(hits.tablet.id);
    // Besides being hidden, the display's cursor is released when the ray passes to the tablet,
    // which ends its hold on the display.
    display->ReleaseCursor(hits.tablet.id);
    core->GetTablet()->CursorMove(hits.tablet);
    current = hits.tablet;
  } else if (hits.displayWins) {
    display->CursorMove(hits.display);
    // Runs when the ray has left both surfaces, and only while the display still reports an
    // earlier intersection for this pointer.
    current = hits.display;
  } else if (display->GetPrevIntersection(hits.display.id) != -1) {
    display->ReleaseCursor(hits.display.id);
  }

  // 2. The ray, never drawn into a video capture.
  LinePointerComponent* pointer = m_tool->GetLinePointer();
  if (pointer && !core->GetKeyFrameManager()->GetIsCapturing()) {
    if (current.distance > 0.0f) {
      // On a surface the ray ends at the hit point. With nothing hit but the prompt or tool list
      // open, a ray a fifth as wide and 1000 long helps to find them; otherwise no ray is drawn.
      pointer->DrawRay(controller, current.distance, 0.001f, ColourBytes("Accent"), false);
    } else if (display->IsViewVisible(kPromptView) || display->IsViewVisible(kToolListView)) {
      pointer->DrawRay(controller, 1000.0f, 0.0002f, ColourBytes("RedSolid"), false);
    }
  }

  // 3. The tutorial's button labels.
  Tutorial& tutorial = Tutorial::GetInstance();
  if (tutorial.IsActive()) {
    const struct {
      const char* flag;
      const char* text;
      glm::vec3 offset;
    } kLabels[] = {{"TriggerButton", "Trigger button", {0.0f, -0.045f, 0.05f}},
                   {"MenuButton", "Menu button", {0.0f, 0.01f, 0.015f}},
                   {"GripButton", "Grip button", {0.025f, -0.02f, 0.09f}}};
    for (const auto& label : kLabels) {
      if (tutorial.GetVariable(label.flag))
        DrawControllerLabel(core, controller, label.offset, glm::ivec2(350, 70), label.text,
                            glm::ivec4(80, 80, 80, 255));
    }
  }

  // 4. Touchpad scrolling while the swipe control reads touchpad positions.
  SwipeControlComponent* swipe = m_tool->GetSwipeControl();
  // Leaves the whole Update, so a step that doesn't depend on touchpad positions has to stand
  // above this line.
  if (!swipe || !swipe->IsPositionMode()) return;
  const std::vector<int32_t>& buttons = controller->GetButtonStates();
  const std::vector<glm::vec2>& axes = controller->GetAxes();
  // A controller that reports too few buttons or no axes is read as an unpressed pad at the
  // centre, which avoids indexing past either vector.
  const int32_t pad = buttons.size() > size_t(QF::VR::IController::Pad)
                          ? buttons[size_t(QF::VR::IController::Pad)]
                          : 0;
  const glm::vec2 axis = axes.empty() ? glm::vec2(0.0f) : axes[0];
  // Vertical scrolling repeats in each Update while the pad is held: y = 0.8 sends 0.16 every
  // time, and values up to 0.5 are ignored.
  if (current.distance > 0.0f && pad == 1 && std::fabs(axis.y) > 0.5f)
    Scroll(current, axis.y * 0.2f);
  // Sideways scrolling happens once per flick. A pressed x of 0.7 sends 0.7 and disarms; holding
  // it sends nothing more until the finger comes within 0.2 of the centre. The gap between 0.2 and
  // 0.5 keeps a jittering finger from firing repeatedly.
  if (std::sqrt(axis.x * axis.x + axis.y * axis.y) < 0.2f) m_flickArmed = true;
  if (current.distance > 0.0f && m_flickArmed && pad == 1 && std::fabs(axis.x) > 0.5f) {
    Scroll(current, axis.x);
    m_flickArmed = false;
  }
}

// ---- Drawing
// --------------------------------------------------------------------------------------

void LinePointerComponent::DrawRay(const ControllerPtr& controller, float length, float width,
                                   const glm::ivec3& colour, bool sync) {
  Core* core = m_tool->GetCore();
  const QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::vec3 origin = world->TransformPointToWorld(controller->GetPointerOrigin());
  // The pointer looks along the negative z axis of its matrix, hence the negated column 2.
  const glm::vec3 direction =
      -glm::vec3(world->TransformMatrixToWorld(controller->GetPointerMatrix())[2]);
  // A length of 0 or less stands for an unlimited ray, drawn as 1000. The line starts 0.05 in
  // front of the pointer's origin.
  const float reach = length > 0.0f ? length : 1000.0f;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  renderer->AddVertexRGB(origin + direction * 0.05f, width, colour.r, colour.g, colour.b);
  renderer->AddVertexRGB(origin + direction * reach, width, colour.r, colour.g, colour.b);
  // The line is passed to the user geometry sync only on request; the menu rays above pass false.
  if (sync) core->GetUserGeometrySync()->EndLines();
  renderer->EndLines();
}

// Draws a line from a point on the controller to a text billboard beside it. The offset is in the
// controller's own axes, so the anchor follows the hand as it turns, while the label's place
// depends on where the head is.
void DrawControllerLabel(Core* core, const QF::VR::IControllerPtr& controller,
                         const glm::vec3& offset, const glm::ivec2& size, const std::string& text,
                         const glm::ivec4& colour) {
  const QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::vec3 p = world->TransformPointToWorld(controller->GetPosition());
  const glm::mat4 m = glm::translate(glm::mat4(1.0f), p) *
                      world->TransformMatrixToWorld(controller->GetOrientation());
  const glm::vec3 anchor(m * glm::vec4(offset, 1.0f));
  const glm::vec3 toHead = world->GetHeadWorldPosition() - p;
  // Normalizing a zero vector would give NaN, so a head exactly at the controller yields no
  // direction at all.
  const glm::vec3 d = glm::length(toHead) > 0.0f ? glm::normalize(toHead) : glm::vec3(0.0f);
  // Straight above or below the controller the view has no horizontal direction: no sideways
  // shift then, rather than NaN.
  const glm::vec2 flat(d.x, d.y);
  const glm::vec2 h = glm::length(flat) > 0.0f ? glm::normalize(flat) : glm::vec2(0.0f);
  // (-h.y, h.x) is the horizontal view direction turned by 90 degrees: the label moves 0.07
  // sideways, 0.05 towards the head and 0.05 up z. With the head straight along +x the shift is
  // (0.05, 0.07, 0.05).
  const glm::vec3 label = anchor + glm::vec3(-h.y * 0.07f + d.x * 0.05f, h.x * 0.07f + d.y * 0.05f,
                                             0.05f + d.z * 0.05f);
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  renderer->AddVertex(anchor, 0.003f, colour.r, colour.g, colour.b, colour.a);
  renderer->AddVertex(label, 0.003f, colour.r, colour.g, colour.b, colour.a);
  renderer->EndLinesInBothLists();
  const std::shared_ptr<QF::Texture> texture = core->GetLabelTextureFactory()->GetLabelTexture(
      text, glm::vec4(255.0f), glm::vec4(colour) / 255.0f, 1, size, true);
  // The texture is set before the billboard's vertex is closed by EndBillboards. The billboard
  // uses the same point as the line's end, so the two stay joined.
  renderer->SetBillboardTexture(texture, glm::ivec4(size.x, size.y, 0, 0));
  renderer->AddVertex(label, 0.0005f, colour.r, colour.g, colour.b, colour.a);
  renderer->EndBillboards();
}
