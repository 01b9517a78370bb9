/*
 * Turns controller, touchpad and menu input into requests on the project's DVIDGrabber, looked up
 * afresh through tool, core and project, so a closed project shows up as null. The three
 * components of a tool never call each other: they meet in the grabber's lock and visibility flags
 * and in per-hand configuration variables, which the menu writes and PlaceSlice reads at its next
 * run. Button events mostly set flags that the logic's Update acts on each frame. The lock decides
 * who may move the slice: the logic's Update slides it while unlocked, the scene's Update steps it
 * while locked.
 */
#include "toolchain/components/dvidslice/dvidslicecomponents.h"

#include <cstdio>
#include <string>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "online/dvidgrabber/dvidgrabber.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"

namespace {

// Detents of the dial per full turn.
constexpr int kDialDetents = 6;
// The text engine's style of the menu's value read-outs.
constexpr int32_t kReadOutStyle = 4;
// Seconds the touchpad is held before the slice hides.
constexpr float kHideHold = 1.0f;

// Null in, null out, so a lookup can be chained from a tool without checks in between. A non-null
// result therefore also proves that the project exists.
DVIDGrabber* GrabberOf(BaseProject* project) {
  return project ? project->GetDVIDGrabber() : nullptr;
}

// A non-null project implies a non-null tool and core; code below relies on this when it uses
// m_tool and its core unchecked.
BaseProject* OpenProject(Tool* tool) {
  Core* core = tool ? tool->GetCore() : nullptr;
  return core ? core->GetProject() : nullptr;
}

// The tool's hand: its controller's, else the tool's primary flag.
bool ToolIsRight(Tool* tool) {
  if (!tool) return true;
  const QF::VR::IControllerPtr& controller = tool->GetController();
  return controller ? controller->GetIsRightHand() : tool->GetIsPrimary();
}

// Both hands share the code but keep separate settings: with right true, "sliceSizeR" is picked
// over "sliceSizeL".
const char* HandVariable(bool right, const char* rightName, const char* leftName) {
  return right ? rightName : leftName;
}

}  // namespace

// ---- DVIDSliceToolLogic -----------------------------------------------------------------------

BaseProject* DVIDSliceToolLogic::Project() const { return OpenProject(m_tool); }

bool DVIDSliceToolLogic::IsRight() const { return ToolIsRight(m_tool); }

// A trigger press only raises the flag; the placing itself happens in Update and once more on
// release. A pad press restarts the hold timer, so two short touches of 0.6 s each don't add up to
// the one second that hides the slice.
bool DVIDSliceToolLogic::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  if (button == QF::VR::IController::Trigger) {
    m_triggerHeld = true;
    return true;
  }
  if (button == QF::VR::IController::Pad) {
    m_touchpadHeld = true;
    m_touchpadTimer = 0.0f;
    return true;
  }
  return false;
}

bool DVIDSliceToolLogic::OnButtonUnpress(ControllerPtr, ControllerPtr, Button button) {
  if (button == QF::VR::IController::Trigger) {
    // Cleared before the project check, so a project closed during the hold can't leave the flag
    // set and the slice following the controller later on.
    m_triggerHeld = false;
    // PlaceSlice uses the tool and its core before its own null checks, so an open project has to
    // be confirmed first.
    if (!Project()) return false;
    PlaceSlice();
    return true;
  }
  if (button == QF::VR::IController::Pad) {
    m_touchpadHeld = false;
    if (DVIDGrabber* grabber = GrabberOf(Project()))
      grabber->SetSliceLocked(!grabber->IsSliceLocked());
  }
  return false;
}

// A project without any grabber counts as unavailable too, whereas no project at all gives false.
bool DVIDSliceToolLogic::IsUnavailable() {
  BaseProject* project = Project();
  DVIDGrabber* grabber = GrabberOf(project);
  return project && !(grabber && grabber->HasSource());
}

// Builds the slice from the controller's pose in three steps: pose to world coordinates,
// directions and tip to project coordinates, then centre and cut plane from these. It returns
// without changing anything if the grabber, transformation, controller or world transform is
// missing. Size and distance are read on each call, so a menu change shows at the next placement.
void DVIDSliceToolLogic::PlaceSlice() {
  BaseProject* project = Project();
  DVIDGrabber* grabber = GrabberOf(project);
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  const ControllerPtr& controller = m_tool->GetController();
  Core* core = m_tool->GetCore();
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  if (!grabber || !transformation || !controller || !world) return;

  const glm::mat4 R = controller->GetOrientation();
  glm::vec3 tip = controller->GetPosition();
  // The Oculus back end reports the controller's grip; its tip lies ahead of it.
  if (core->GetVRSelector() && core->GetVRSelector()->GetCurrentState() == 2)
    tip += glm::vec3(R * glm::vec4(0.0f, 0.0f, -0.07f, 0.0f));
  const glm::mat4 Rw = world->TransformMatrixToWorld(R);
  const glm::vec3 tipWorld = world->TransformPointToWorld(tip);

  // The controller's left and forward directions and its up axis, in project coordinates.
  const glm::mat4 toObject = transformation->GetInverseCorrectedTransform();
  DVIDGrabber::SliceParameters slice;
  // The zero w keeps the transform's translation out of a direction, and normalizing removes its
  // scale, so the lengths used below count in project units.
  slice.dim1 = glm::normalize(glm::vec3(toObject * glm::vec4(-glm::vec3(Rw[0]), 0.0f)));
  slice.dim2 = glm::normalize(glm::vec3(toObject * glm::vec4(-glm::vec3(Rw[2]), 0.0f)));
  slice.normal = glm::normalize(glm::vec3(toObject * glm::vec4(glm::vec3(Rw[1]), 0.0f)));
  const glm::vec3 corner = transformation->WorldToModel(tipWorld);

  const bool right = IsRight();
  const int size = ConfigManager::GetIntVariable(HandVariable(right, "sliceSizeR", "sliceSizeL"));
  // The tip is one corner; the slice extends `size` units along both directions.
  slice.center = corner + (slice.dim1 + slice.dim2) * (float(size) / 2.0f);
  slice.width = slice.height = size;
  grabber->RequestSlice(slice);

  // The cut plane lies the chosen hundredths of a world unit beyond the slice.
  const int distance =
      ConfigManager::GetIntVariable(HandVariable(right, "sliceDistR", "sliceDistL"));
  const float scale = transformation->GetScale();
  if (VoxelProject* volume = BaseProject::ToVoxelProject(project); volume && scale > 0.0f) {
    // The distance is given in world hundredths, so dividing by the scale converts it to project
    // units: distance 5 at scale 0.5 gives 5 * 0.01 / 0.5 = 0.1. The guard on the scale keeps this
    // from dividing by zero.
    const glm::vec3 q = slice.center + slice.normal * (float(distance) * 0.01f / scale);
    // The plane's value at a point p is dot(normal, q) - dot(normal, p): zero at q and positive on
    // the slice's side, +0.1 at the slice's centre in the example above. Swapping the signs would
    // swap the two sides.
    volume->SetCutPlaneObject(glm::vec4(-slice.normal, glm::dot(slice.normal, q)), false);
  }
  // Locking stops Update from also sliding the slice by the controller's movement; showing it
  // brings back a slice hidden by a long touchpad hold.
  grabber->SetSliceLocked(true);
  grabber->SetVisible(true);
}

// Handles the hold timer first, then either moves the slice (with a source) or draws the hint
// (without one). The timer needs no controller; everything after it does.
void DVIDSliceToolLogic::Update(float seconds) {
  BaseProject* project = Project();
  DVIDGrabber* grabber = GrabberOf(project);
  if (!grabber) return;
  const ControllerPtr& controller = m_tool->GetController();
  // Counts only while the slice is visible, so once it has been hidden, holding on neither counts
  // further nor pulses again.
  if (m_touchpadHeld && grabber->IsVisible()) m_touchpadTimer += seconds;
  if (m_touchpadTimer > kHideHold && grabber->IsVisible()) {
    m_touchpadTimer = 0.0f;
    if (controller) controller->TriggerHapticPulse(0.5f, 0);
    grabber->SetVisible(false);
  }
  if (!controller) return;
  Core* core = m_tool->GetCore();

  // The project needs no check here, since the grabber was obtained from it.
  if (grabber->HasSource()) {
    ITransformation* transformation = project->GetTransformation();
    if (!transformation) return;
    const glm::vec3 tip = transformation->WorldToModel(GetControllerTipPosition(controller));
    if (!grabber->IsSliceLocked()) {
      // Truncated every frame: only a frame's movement of a whole unit moves the slice.
      const int steps = int(glm::dot(tip - m_lastTip, grabber->GetNormal()));
      grabber->MoveSlice(steps);
    }
    // Recorded while locked as well, so unlocking starts from the current tip and the slice
    // doesn't jump by the distance covered in the meantime.
    m_lastTip = tip;
    // Comes after the slide: placing locks the slice, so from the next frame on a held trigger is
    // all that moves it.
    if (m_triggerHeld) PlaceSlice();
    return;
  }

  // Reached only without a source. The hint is queued anew on each update, and is left out for a
  // frame in which one of these helpers is missing.
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  if (!renderer || !labels || !world) return;
  // One centimetre above the tip along the controller's up axis (a direction: the world
  // offset is in the tip already).
  const glm::vec3 up(world->TransformMatrixToWorld(controller->GetOrientation()) *
                     glm::vec4(0.0f, 0.01f, 0.0f, 0.0f));
  const glm::vec3 at = GetControllerTipPosition(controller) + up;
  const std::shared_ptr<QF::Texture> texture = labels->GetLabelTexture(
      kHint, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f),
      TextEngine::GetInstance().GetFontStyleIndex("ScaleBar"), glm::ivec2(200, 20), true);
  renderer->AddVertex(at, 0.0012f, 255, 0, 0, 255);
  renderer->SetBillboardTexture(texture, glm::ivec4(200, 20, 100, 10));
  renderer->EndBillboards();
}

// ---- DVIDSliceToolScene -----------------------------------------------------------------------

DVIDSliceToolScene::DVIDSliceToolScene(Tool* tool) : ToolScene(tool) {
  // Coasting lasts only until Initialize switches it off; wrapping stays on, and Update
  // accordingly treats detents 5 and 0 as neighbours.
  m_dial.coast[0] = true;
  m_dial.wrap = true;
}

// The base class reads its parameters first, then the dial is set up, so loading again also resets
// the dial's detents, coasting and velocity.
void DVIDSliceToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Initialize();
}

void DVIDSliceToolScene::Initialize() {
  m_dial.detents[0] = kDialDetents;
  m_dial.coast[0] = false;
  m_dial.velocity[0] = 0.0f;
}

bool DVIDSliceToolScene::OnButtonTouch(ControllerPtr controller, ControllerPtr other,
                                       Button button) {
  ToolScene::OnButtonTouch(controller, other, button);
  EngageDial(controller, button);
  return true;
}

// Ignores buttons other than the pad. The thumb's direction is stored as the dial's last
// direction, so turning is measured from where the thumb landed.
void DVIDSliceToolScene::EngageDial(const ControllerPtr& controller, Button button) {
  if (button != QF::VR::IController::Pad) return;
  m_dial.engaged = true;
  const glm::vec2 thumb = controller ? controller->GetTouchpadPosition() : glm::vec2(0.0f);
  // A thumb at the centre, or a missing controller, gives a near-zero vector that can't be
  // normalized; the previous direction is then kept.
  if (glm::length(thumb) > 0.001f) m_dial.lastDirection = glm::normalize(thumb);
}

bool DVIDSliceToolScene::OnButtonUntouch(ControllerPtr controller, ControllerPtr other,
                                         Button button) {
  ToolScene::OnButtonUntouch(controller, other, button);
  // The release is handled as a touch: the dial stays engaged and settles with the thumb.
  EngageDial(controller, button);
  return true;
}

// The dial is advanced even without a grabber or with an unlocked slice; only the stepping of the
// slice depends on these.
void DVIDSliceToolScene::Update(float seconds) {
  UpdateTouchpadDial(m_dial, m_tool->GetController(), seconds);
  DVIDGrabber* grabber = GrabberOf(OpenProject(m_tool));
  if (!grabber || !grabber->IsSliceLocked()) return;
  // Neighbouring detents are compared modulo six: from 5 to 0 is (5 + 1) % 6 = 0, one step
  // forward, and from 0 to 5 is (0 + 6 - 1) % 6 = 5, one step back. A jump of two or more detents
  // in one frame moves nothing but is still recorded.
  const int previous = m_lastDetent, current = m_dial.index[0];
  if (current == (previous + 1) % kDialDetents)
    grabber->MoveSlice(1);
  else if (current == (previous + kDialDetents - 1) % kDialDetents)
    grabber->MoveSlice(-1);
  m_lastDetent = current;
}

// ---- DVIDSliceToolMenuHandler -----------------------------------------------------------------

bool DVIDSliceToolMenuHandler::IsRight() const { return ToolIsRight(m_tool); }

// Does nothing if the menu isn't loaded or the element is missing or not a Label. A value of 128
// is shown as " 128 ", with a space on either side.
void DVIDSliceToolMenuHandler::ShowValue(const char* label, int value, bool restyle) {
  Label* text = menu ? dynamic_cast<Label*>(menu->FindElement(label)) : nullptr;
  if (!text) return;
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), " %d ", value);
  if (restyle)
    text->SetTextAndStyle(buffer, kReadOutStyle);
  else
    text->SetText(buffer);
}

GUIElement* DVIDSliceToolMenuHandler::LoadMenu() {
  if (!LoadLayout("DvidSliceToolMenu.xml")) return nullptr;
  // Without a controller the sliders and read-outs stay as the layout file defines them.
  if (m_tool && m_tool->GetController()) {
    const bool right = IsRight();
    const int size = ConfigManager::GetIntVariable(HandVariable(right, "sliceSizeR", "sliceSizeL"));
    const int distance =
        ConfigManager::GetIntVariable(HandVariable(right, "sliceDistR", "sliceDistL"));
    // A layout lacking a slider, or naming another kind of element so, is tolerated: the cast
    // gives null and the step is skipped.
    if (Slider* slider = dynamic_cast<Slider*>(menu->FindElement("slice_size_slider")))
      slider->SetValue(float(size));
    ShowValue("slice_size_value", size, false);
    if (Slider* slider = dynamic_cast<Slider*>(menu->FindElement("slice_cutplane_dist")))
      slider->SetValue(float(distance));
    ShowValue("slice_dist_value", distance, false);
  }
  return menu;
}

// Stores the new value for this hand and updates its read-out. The slice already in place isn't
// touched; PlaceSlice picks the value up.
void DVIDSliceToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  const bool right = IsRight();
  if (action.action == "slice_size") {
    // Truncates the slider's value, so 64.9 is both stored and shown as 64.
    const int size = int(action.value);
    ConfigManager::SetIntVariable(HandVariable(right, "sliceSizeR", "sliceSizeL"), size);
    ShowValue("slice_size_value", size, true);
  }
  if (action.action == "slice_dist") {
    const int distance = int(action.value);
    ConfigManager::SetIntVariable(HandVariable(right, "sliceDistR", "sliceDistL"), distance);
    ShowValue("slice_dist_value", distance, true);
  }
}
