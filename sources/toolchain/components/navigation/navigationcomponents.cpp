/*
 * Moves the user through the world by teleporting, flying and snap turning. SwipeControlComponent
 * picks a thumbstick or touchpad scheme by headset family and forwards button events and updates
 * to it. The scheme reads its controller and either steers the tool's TeleportComponent through
 * Press, Unpress and Cancel, or moves and turns the world transform itself. TeleportComponent
 * traces the ray on each update while pressed, and Teleport uses the target this leaves behind.
 * Demo mode and mirror mode block teleport presses and snap turns.
 */
#include "toolchain/components/navigation/navigationcomponents.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <glm/gtc/constants.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "desktopaim.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "tutorial/tutorial.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using Button = QF::VR::IController::Button;

// A press must last longer than this to teleport, and the teleport follows this long after.
constexpr int32_t kDelayMilliseconds = 100;
// Measured in three dimensions from the ray's end point to the seat, so a difference in height
// uses up part of this reach.
constexpr float kChairSnap = 0.4f;
constexpr float kHapticSpacing = 0.3f;
// Pointing closer than this to straight up flies instead of teleporting.
constexpr float kUpDegrees = 20.0f;
// The gap between on and off keeps a gesture steady: flight starts above 0.85 and goes on at 0.5,
// ending only below 0.2.
constexpr float kStickOn = 0.85f;
constexpr float kStickOff = 0.2f;
constexpr float kStickTurnRelease = 0.6f;
// FreeFly multiplies the flight time by 0.5 to reach full speed at this limit, so the two numbers
// have to be changed together.
constexpr float kMaxFlightSeconds = 2.0f;
// The virtual display's hand views.
constexpr int kPrimaryHandView = 11;
constexpr int kSecondaryHandView = 10;

// A missing core or world state counts as mirror mode being off.
bool MirrorMode(Core* core) {
  StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
  return world && world->GetField<bool>(StateSync::RecordOffset::IsMirrorModeEnabled);
}

// Scales the components by 255 and truncates: 0.5 becomes 127. The alpha component is dropped.
glm::ivec3 ColourVariable(const char* name) {
  const glm::vec4 c = GUILoader::GetInstance().GetColorVariable(name);
  return glm::ivec3(int(c.r * 255.0f), int(c.g * 255.0f), int(c.b * 255.0f));
}

// Gives 0, as for an untouched button, when there is no controller or its state list is too short
// for this button.
int32_t ButtonState(const QF::VR::IControllerPtr& controller, Button button) {
  if (!controller) return 0;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  return size_t(button) < states.size() ? states[size_t(button)] : 0;
}

// Tests bit 2 alone, so a state of 1 is not a press while 2 and 3 are. TouchpadInputScheme reads
// the pad's state 1 as a touch without a press.
bool Pressed(const QF::VR::IControllerPtr& controller, Button button) {
  return (ButtonState(controller, button) & 2) != 0;
}

glm::vec2 FirstAxis(const QF::VR::IControllerPtr& controller) {
  if (!controller) return glm::vec2(0.0f);
  const std::vector<glm::vec2>& axes = controller->GetAxes();
  return axes.empty() ? glm::vec2(0.0f) : axes[0];
}

// Degrees between `direction` and +z.
float DegreesFromUp(const glm::vec3& direction) {
  const float length = glm::length(direction);
  // Also catches a NaN length. The answer of 90 keeps such a direction from counting as upward and
  // from tinting the ray.
  if (!(length > 0.0f)) return 90.0f;
  // Rounding can push the quotient slightly past 1, where acos would return NaN; the clamp
  // prevents that.
  return glm::degrees(std::acos(std::clamp(direction.z / length, -1.0f, 1.0f)));
}

// A dashed line whose dashes run from `start` to `end` as the shared phase advances by
// `speed`, fading towards the end when `fade` is set.
void DrawAnimatedDashedLine(GeometryRenderer& renderer, const glm::vec3& start,
                            const glm::vec3& end, float width, const glm::ivec4& colour,
                            float speed, bool fade) {
  // Being static, the phase is shared by every line drawn here, and each call moves it on. Two
  // lines drawn in one frame would advance it twice.
  static float phase = 0.0f;
  constexpr float kDash = 0.05f;
  phase = std::fmod(phase + speed * kDash, 2.0f * kDash);
  const float length = glm::distance(start, end);
  if (!(length > 0.0f)) return;
  const glm::vec3 direction = (end - start) / length;
  // Starts one period before the phase so that a dash entering at `start` is drawn in part. With
  // phase 0.07 the first dash spans -0.03 to 0.02 and is cut to 0 to 0.02; with phase 0.03 it ends
  // before the line begins and is skipped.
  for (float s = phase - 2.0f * kDash; s < length; s += 2.0f * kDash) {
    const float a = std::max(s, 0.0f);
    const float b = std::min(s + kDash, length);
    if (b <= a) continue;
    // Fading is linear along the line: at 0.25 of a 0.5 line, an alpha of 255 becomes 127.
    const auto alpha = [&](float at) {
      return fade ? int(float(colour.a) * (1.0f - at / length)) : colour.a;
    };
    renderer.AddVertex(start + direction * a, width, colour.r, colour.g, colour.b, alpha(a));
    renderer.AddVertex(start + direction * b, width, colour.r, colour.g, colour.b, alpha(b));
    renderer.EndLines();
  }
}

}  // namespace

// ---- TeleportComponent ------------------------------------------------------------------------

void TeleportComponent::Init() {
  m_pressed = false;
  m_targetValid = false;
  m_releasePending = false;
  m_snappedToChair = false;
  m_milliseconds = 0;
}

// Starts aiming, or resumes it: a press during the wait after a release cancels the pending
// teleport. The thumbstick scheme calls this on every update while the stick is held, so a
// repeated call must not restart the timer.
void TeleportComponent::Press() {
  Core* core = m_tool->GetCore();
  if (ConfigManager::GetBoolVariable("demoMode") || MirrorMode(core)) return;
  m_releasePending = false;
  if (m_pressed) return;
  m_pressed = true;
  m_targetValid = false;
  // Far from any ordinary target, so the first Aim finds the distance above kHapticSpacing and
  // gives a tick at once.
  m_lastHapticPosition = glm::vec3(-100.0f);
  m_milliseconds = 0;
  Tutorial& tutorial = Tutorial::GetInstance();
  if (tutorial.IsActive()) tutorial.OnEvent("TeleportPress");
}

// Decides by how long the press lasted. After 250 ms the teleport is left pending and the timer
// restarts to measure the wait; after 80 ms everything is dropped. In demo or mirror mode the
// press is abandoned without a teleport.
void TeleportComponent::Unpress() {
  Core* core = m_tool->GetCore();
  if (ConfigManager::GetBoolVariable("demoMode") || MirrorMode(core)) {
    m_pressed = m_targetValid = m_snappedToChair = false;
    return;
  }
  const int32_t held = m_milliseconds;
  m_milliseconds = 0;
  if (held > kDelayMilliseconds) {
    // m_pressed stays set on purpose: Update keeps aiming during the wait and needs it to carry
    // out the teleport.
    m_releasePending = true;
  } else {
    m_pressed = m_targetValid = m_releasePending = false;
  }
  Tutorial& tutorial = Tutorial::GetInstance();
  if (tutorial.IsActive()) tutorial.OnEvent("TeleportUnpress");
}

// Drops the aim and any pending teleport without moving. The input schemes call it when another
// gesture takes over.
void TeleportComponent::Cancel() {
  m_milliseconds = 0;
  m_pressed = m_targetValid = m_releasePending = false;
}

void TeleportComponent::Update(float seconds) {
  // Counts whole milliseconds and loses the fraction: a step of 0.0111 s adds 11, so the wait of
  // more than 100 ms takes ten such updates.
  m_milliseconds += int32_t(seconds * 1000.0f);
  // The pending teleport goes to the target of the update before this one.
  if (m_releasePending && m_milliseconds > kDelayMilliseconds) {
    // Comes before Aim, which is then skipped because m_pressed has just been cleared. A target
    // outside the walking area ends the gesture without a move.
    if (m_pressed && m_targetValid) Teleport();
    m_pressed = m_targetValid = m_releasePending = false;
  }
  if (m_pressed) Aim(seconds);
}

// Shifts the world position by the offset from head to target, so the head and not the origin of
// the tracked space arrives there. With the head at (1, 2, 1.7) and a floor target at (3, 2, 0),
// the position moves by (2, 0, 0).
void TeleportComponent::Teleport() {
  Core* core = m_tool->GetCore();
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const int state = core->GetVRSelector()->GetCurrentState();
  const glm::vec3 d = m_target - world->GetHeadWorldPosition();
  if (m_snappedToChair) {
    RoomManager* room = core->GetRoom();
    room->SetSelectedChairTransform(m_chairTransform);
    if (BaseProject* project = core->GetProject(); project && MirrorMode(core)) {
      room->MoveTransformToFrontOfChair(project->GetTransformation());
      if (VoxelProject* attached = core->GetAttachedProject())
        room->MoveTransformToFrontOfChair(attached->GetTransformation());
    }
    if (const QF::VR::IControllerPtr& controller = m_tool->GetController())
      controller->TriggerHapticPulse(1.0f, 0);
  }
  // Onto a chair the head ends 1.2 above the seat point; on the floor the height is kept
  // (through the Oculus runtime the offset follows the target's height).
  const float vertical = m_snappedToChair ? d.z + 1.2f : (state == 2 ? m_target.z : 0.0f);
  world->StartMoveTo(world->GetPosition() + glm::vec3(d.x, d.y, vertical));
}

// Traces the ray, settles the target and its validity, then draws everything belonging to the aim.
// It runs on each update while the press lasts, so drawing and target always come from the same
// controller pose.
void TeleportComponent::Aim(float seconds) {
  const QF::VR::IControllerPtr& controller = m_tool->GetController();
  if (!controller) return;
  Core* core = m_tool->GetCore();
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  RoomManager* room = core->GetRoom();

  // 1. The ray and its floor point.
  const glm::vec3 start = world->TransformPointToWorld(controller->GetPosition());
  // The third column of the orientation is the controller's backward axis, hence the minus sign.
  glm::vec3 direction = -glm::vec3(world->TransformMatrixToWorld(controller->GetOrientation())[2]);
  // At the monitor the person points with the cursor, and the wand's axis is tilted up from
  // its ray (the wand comes in from below): the ray runs from the wand to the floor point
  // under the cursor, so the view goes where the person pointed, as it does where a headset's
  // wand points.
  glm::vec3 eye, ray;
  if (ConfigManager::GetBoolVariable("desktopHeadset") && DesktopCursorRay(&eye, &ray)) {
    const glm::vec3 from = world->TransformPointToWorld(eye);
    // The difference of two transformed points leaves a pure direction, because the world's
    // translation cancels out.
    const glm::vec3 along = world->TransformPointToWorld(eye + ray) - from;
    if (from.z > 0.0f && along.z < 0.0f && start.z > 0.0f) {
      // Follows the cursor ray to height 0: from a height of 1.6 with along.z at -0.8 the factor
      // is 2. The condition above guarantees a downward ray, so the divisor is positive.
      const glm::vec3 floor = from + along * (from.z / -along.z);
      if (glm::length(floor - start) > 1e-4f) direction = glm::normalize(floor - start);
    } else if (glm::length(along) > 1e-6f) {
      // The cursor meets no floor (above the horizon): neither does the ray.
      direction = glm::normalize(along);
    }
  }
  m_ray.Init(start, direction);
  m_ray.Trace(*renderer, seconds);
  m_target = m_ray.GetEndPoint();

  // 2. Chair snap.
  bool snapped = false;
  if (room->GetTableMode() != 0) {
    for (const glm::mat4& chair : room->GetChairTransforms()) {
      const glm::vec3 seat(chair[3]);
      if (glm::distance(seat, m_target) < kChairSnap) {
        snapped = true;
        // From here on the seat replaces the ray's end point, so the area check, the haptic tick,
        // the cross and the teleport all use it.
        m_target = seat;
        m_chairTransform = chair;
        m_snappedToChair = true;
        room->SetHighlightedChair(true, chair);
        // The first chair within reach wins, even if a later one is closer.
        break;
      }
      m_snappedToChair = false;
    }
  }

  // 3.-6. Colours, walking area and haptic ticks.
  const glm::ivec3 accent = ColourVariable("Accent");
  const glm::ivec3 chairColour = ConfigManager::GetBoolVariable("useColorBlindMode")
                                     ? accent
                                     : ColourVariable("GreenTeleport");
  const glm::vec3 minimum = room->GetMinWalkingArea();
  const glm::vec3 maximum = room->GetMaxWalkingArea();
  // Only x and y count; the height of the target does not affect validity.
  const bool outside = m_target.x < minimum.x || m_target.y < minimum.y || m_target.x > maximum.x ||
                       m_target.y > maximum.y;
  // Ticks by distance and not by time: sweeping the target 0.9 in small steps gives about three
  // pulses, holding it still gives none.
  if (glm::distance(m_lastHapticPosition, m_target) > kHapticSpacing) {
    m_lastHapticPosition = m_target;
    controller->TriggerHapticPulse(0.5f, 0);
  }
  glm::ivec3 colour;
  if (outside) {
    colour = glm::ivec3(100, 10, 10);
    m_targetValid = false;
  } else {
    colour = snapped ? chairColour : accent;
    m_targetValid = true;
  }

  // 7. Pointing upwards fades the colour into the flight colour (0, 50, 0).
  const float a = DegreesFromUp(direction);
  if (a < 90.0f) {
    // The blend is 0 at 90 degrees from straight up and 1 at 20, the factor being 1/70. At 55
    // degrees f is 0.5, so (200, 100, 40) becomes (100, 75, 20). Below 20 the minimum holds it at
    // 1.
    const float f = std::min(1.0f, 1.0f - (a - kUpDegrees) * 0.0142857144f);
    colour = glm::ivec3(int(float(colour.r) - float(colour.r) * f),
                        int(float(colour.g) + (50.0f - float(colour.g)) * f),
                        int(float(colour.b) - float(colour.b) * f));
  }
  m_ray.SetColor(colour.r, colour.g, colour.b);

  // 9. The target cross.
  const glm::vec3 t = m_target;
  const auto cross = [&](const glm::vec3& p) {
    renderer->AddVertex(p, 0.05f, colour.r, colour.g, colour.b, 200);
  };
  // The cross consists of two separate diagonals; ending the cylinder after each pair keeps them
  // from being joined.
  cross(glm::vec3(t.x + 0.2f, t.y + 0.2f, t.z + 0.05f));
  cross(glm::vec3(t.x - 0.2f, t.y - 0.2f, t.z + 0.05f));
  renderer->EndCylinders();
  cross(glm::vec3(t.x + 0.2f, t.y - 0.2f, t.z + 0.05f));
  cross(glm::vec3(t.x - 0.2f, t.y + 0.2f, t.z + 0.05f));
  renderer->EndCylinders();

  // 10. The walking area's outline.
  const float middle = (minimum.z + maximum.z) * 0.5f;
  const auto outline = [&](float x, float y, float z) {
    renderer->AddVertex(glm::vec3(x, y, z + 0.01f), 0.005f, accent.r, accent.g, accent.b, 255);
  };
  outline(maximum.x, maximum.y, maximum.z);
  outline(maximum.x, minimum.y, middle);
  outline(minimum.x, minimum.y, minimum.z);
  outline(minimum.x, maximum.y, middle);
  // Repeats the first corner to close the loop.
  outline(maximum.x, maximum.y, maximum.z);
  renderer->EndLines();

  // 11. Its grid, at floor height.
  const auto grid = [&](const glm::vec3& p) {
    renderer->AddVertex(p, 0.003f, accent.r, accent.g, accent.b, 255);
  };
  // Small plus signs 0.03 wide, 0.4 apart and starting 0.2 inside the edge. An area from -1 to 1
  // gets them at -0.8, -0.4, 0, 0.4 and 0.8, which makes 25 over both axes.
  for (float x = minimum.x + 0.2f; x < maximum.x; x += 0.4f) {
    for (float y = minimum.y + 0.2f; y < maximum.y; y += 0.4f) {
      grid(glm::vec3(x + 0.015f, y, 0.01f));
      grid(glm::vec3(x - 0.015f, y, 0.01f));
      renderer->EndLines();
      grid(glm::vec3(x, y + 0.015f, 0.01f));
      grid(glm::vec3(x, y - 0.015f, 0.01f));
      renderer->EndLines();
    }
  }
}

// ---- NavigationInputScheme --------------------------------------------------------------------

TeleportComponent* NavigationInputScheme::Teleport() const {
  return m_tool->Find<TeleportComponent>();
}

// Settings are kept per hand: "Teleport" is read as "primaryTeleport" or "secondaryTeleport",
// depending on the tool.
bool NavigationInputScheme::HandSetting(const char* name) const {
  const std::string key = std::string(m_tool->GetIsPrimary() ? "primary" : "secondary") + name;
  return ConfigManager::GetBoolVariable(key.c_str());
}

bool NavigationInputScheme::PointsUp() const {
  const QF::VR::IControllerPtr& controller = m_tool->GetController();
  if (!controller) return false;
  QF::VRWorldTransform* world = m_tool->GetCore()->GetVRWorldTransform();
  const glm::vec3 direction =
      -glm::vec3(world->TransformMatrixToWorld(controller->GetOrientation())[2]);
  return DegreesFromUp(direction) < kUpDegrees;
}

// Moves the world position along the pointing direction at a speed equal to the distance from hand
// to head, scaled by the ramp. With the hand 0.6 away and one second of flight the ramp is 0.5,
// which gives 0.3 per second. The schemes reset m_flightTime when a flight ends, so the next one
// starts slowly.
void NavigationInputScheme::FreeFly(float seconds) {
  const QF::VR::IControllerPtr& controller = m_tool->GetController();
  if (!controller) return;
  // Never past 2 s, so the ramp never passes full speed.
  m_flightTime = std::min(kMaxFlightSeconds, m_flightTime + seconds);
  const float ramp = m_flightTime * 0.5f;
  QF::VRWorldTransform* world = m_tool->GetCore()->GetVRWorldTransform();
  // Not negated here, unlike in Aim: this vector points backwards, and subtracting it below moves
  // forward.
  glm::vec3 forward = glm::vec3(world->TransformMatrixToWorld(controller->GetOrientation())[2]);
  if (glm::length(forward) > 0.0f) forward = glm::normalize(forward);
  const float arm =
      std::max(0.0f, glm::distance(world->TransformPointToWorld(controller->GetPosition()),
                                   world->GetHeadWorldPosition()));
  world->SetPosition(world->GetPosition() - forward * seconds * arm * ramp);
}

void NavigationInputScheme::DrawFlightPointer(float seconds) {
  const QF::VR::IControllerPtr& controller = m_tool->GetController();
  if (!controller) return;
  Core* core = m_tool->GetCore();
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::vec3 start = world->TransformPointToWorld(controller->GetPosition());
  glm::vec3 forward = glm::vec3(world->TransformMatrixToWorld(controller->GetOrientation())[2]);
  if (glm::length(forward) > 0.0f) forward = glm::normalize(forward);
  DrawAnimatedDashedLine(*core->GetGeometryRenderer(), start, start - forward * 0.5f, 0.005f,
                         glm::ivec4(0, 255, 0, 255), seconds * 10.0f, true);
}

// Turns by 45 degrees about the head rather than the origin of the world transform. Right lowers
// the angle, left raises it.
void NavigationInputScheme::SnapRotate(bool right) {
  Core* core = m_tool->GetCore();
  if (!HandSetting("SwipeToRotate") || ConfigManager::GetBoolVariable("demoMode") ||
      MirrorMode(core))
    return;
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::vec3 before = world->GetHeadWorldPosition();
  const float angle = world->GetRotationAngle();
  const float target = right ? angle - glm::quarter_pi<float>() : angle + glm::quarter_pi<float>();
  // Where the head would be after the turn, so that the move can keep it in place.
  world->SetRotationAngle(target);
  const glm::vec3 after = world->GetHeadWorldPosition();
  // The angle was changed only for the measurement and has to be put back before the animated turn
  // starts from it. The move then cancels the shift the turn would give the head.
  world->SetRotationAngle(angle);
  world->StartRotateTo(target);
  world->StartMoveTo(world->GetPosition() + before - after);
}

// ---- ThumbstickInputScheme --------------------------------------------------------------------

bool ThumbstickInputScheme::OnButtonPress(ControllerPtr controller, ControllerPtr, Button) {
  TeleportComponent* teleport = Teleport();
  const bool aiming = teleport && teleport->IsAiming();
  if (!Pressed(controller, QF::VR::IController::Grip) && (aiming || m_flying)) {
    if (teleport) teleport->Cancel();
    m_flying = false;
    return true;
  }
  return false;
}

// The tests are ordered by priority: a latched turn, then flight, teleport and new turns. Each
// returns early, so one stick movement cannot start two of them.
void ThumbstickInputScheme::Update(float seconds) {
  Core* core = m_tool->GetCore();
  if (!core->GetVRSelector()->ShouldUseVirtualDisplay()) return;
  TeleportComponent* teleport = Teleport();
  const QF::VR::IControllerPtr& controller = m_tool->GetController();
  if (!controller) {
    if (teleport) teleport->Cancel();
    return;
  }
  const glm::vec2 stick = FirstAxis(controller);
  // A turn is latched when the stick passes 0.85 and carried out when it comes back below 0.6, so
  // holding the stick gives one turn and not a stream. Until then the other gestures are
  // suspended.
  if (m_rotateLeft || m_rotateRight) {
    if (glm::length(stick) < kStickTurnRelease) {
      SnapRotate(m_rotateRight);
      m_rotateLeft = m_rotateRight = false;
    }
    return;
  }
  const bool up = PointsUp();
  const bool grip = Pressed(controller, QF::VR::IController::Grip);
  const bool teleportEnabled = HandSetting("Teleport");
  const bool freeFly = HandSetting("FreeFly");
  const auto aimed = [&] { return teleport && teleport->IsAiming(); };
  const auto cancel = [&] {
    if (teleport) teleport->Cancel();
  };

  // An aim already under way turns into flight when the hand is raised to point up. Once started,
  // flight goes on even if the hand is lowered, until the stick falls back.
  if ((grip || aimed()) && freeFly && stick.y > kStickOn && up && !m_consumed) {
    cancel();
    m_flying = true;
  } else if (stick.y < kStickOff) {
    m_flying = false;
    m_flightTime = 0.0f;
  }
  if (m_flying) {
    DrawFlightPointer(seconds);
    FreeFly(seconds);
    return;
  }
  if (grip && stick.y > kStickOn && !up) {
    if (teleportEnabled && !m_consumed && teleport) teleport->Press();
    return;
  }
  // Letting the stick fall back is the release that carries out the teleport. Between 0.2 and 0.85
  // the aim simply continues.
  if (stick.y < kStickOff && teleportEnabled && aimed()) {
    teleport->Unpress();
    return;
  }
  if (stick.x > kStickOn && !m_consumed) {
    m_rotateRight = true;
    cancel();
    return;
  }
  if (stick.x < -kStickOn && !m_consumed) {
    m_rotateLeft = true;
    cancel();
    return;
  }
  // After ConsumeGesture the stick must return near the centre on both axes before it can start
  // anything new.
  if (m_consumed && std::fabs(stick.x) < kStickOff && std::fabs(stick.y) < kStickOff)
    m_consumed = false;
}

// Called when something else has used the current stick movement: it drops the aim and a latched
// turn and blocks new gestures until the stick is released.
void ThumbstickInputScheme::ConsumeGesture() {
  if (TeleportComponent* teleport = Teleport()) teleport->Cancel();
  m_consumed = true;
  m_rotateLeft = m_rotateRight = false;
}

// Codes: 1 up, 2 down, 3 left, 4 right, 0 none; the touchpad scheme uses the same ones. Sideways
// is tested first and wins if both axes are past the limit.
int32_t ThumbstickInputScheme::GetGestureDirection() {
  const QF::VR::IControllerPtr& controller = m_tool->GetController();
  if (!controller) return 0;
  const glm::vec2 stick = FirstAxis(controller);
  if (stick.x > kStickOn) return 4;
  if (stick.x < -kStickOn) return 3;
  if (stick.y > kStickOn) return 1;
  if (stick.y < -kStickOn) return 2;
  return 0;
}

// ---- TouchpadInputScheme ----------------------------------------------------------------------

bool TouchpadInputScheme::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  TeleportComponent* teleport = Teleport();
  if (teleport && HandSetting("Teleport") && Pressed(controller, QF::VR::IController::Grip) &&
      button == QF::VR::IController::Pad) {
    teleport->Press();
    return true;
  }
  return false;
}

// Releasing a button ends a flight, whichever button it was, but only the pad completes a
// teleport.
bool TouchpadInputScheme::OnButtonUnpress(ControllerPtr, ControllerPtr, Button button) {
  m_flying = false;
  TeleportComponent* teleport = Teleport();
  if (teleport && teleport->IsAiming() && button == QF::VR::IController::Pad) {
    teleport->Unpress();
    return true;
  }
  return false;
}

// Start and current position begin equal, so a touch without movement has length 0. A new touch
// also lifts the block set by a consumed gesture.
bool TouchpadInputScheme::OnButtonTouch(ControllerPtr controller, ControllerPtr, Button) {
  m_touchStart = m_touchCurrent = FirstAxis(controller);
  m_consumed = false;
  return false;
}

bool TouchpadInputScheme::OnButtonUntouch(ControllerPtr controller, ControllerPtr, Button) {
  VirtualDisplay* display = m_tool->GetCore()->GetVirtualDisplay();
  const int view = m_tool->GetIsPrimary() ? kPrimaryHandView : kSecondaryHandView;
  const bool viewShown = display && display->IsViewVisible(view);
  // A short swipe across the pad turns the world.
  if (!viewShown && !m_consumed && m_touchTime > 0.05f && m_touchTime < 0.35f) {
    m_gestureHand = controller && controller->GetIsRightHand();
    // Uses the last position sampled by Update while the pad was touched, not a reading taken as
    // the finger lifts.
    const glm::vec2 v = m_touchCurrent - m_touchStart;
    const float length = glm::length(v);
    // The ratio limits the swipe to within 30 degrees of horizontal. From (-0.3, 0) to (0.4, 0.1)
    // the movement is (0.7, 0.1), length 0.71 and ratio 0.99, so it turns right.
    if (length > 0.4f && std::fabs(v.x / length) > 0.866f) SnapRotate(v.x > 0.0f);
  }
  m_touchTime = 0.0f;
  m_touchStart = glm::vec2(0.0f);
  return false;
}

void TouchpadInputScheme::Update(float seconds) {
  const QF::VR::IControllerPtr& controller = m_tool->GetController();
  if (!controller) return;
  Core* core = m_tool->GetCore();
  TeleportComponent* teleport = Teleport();
  const int32_t pad = ButtonState(controller, QF::VR::IController::Pad);
  const bool padPressed = (pad & 2) != 0;
  // If the pad is no longer pressed while an aim is still running, the aim is dropped here instead
  // of being left active.
  if (teleport && teleport->IsAiming() && !padPressed) teleport->Cancel();
  if (!padPressed) m_flying = false;
  if (!core->GetVRSelector()->ShouldUseVirtualDisplay()) {
    m_touchTime = 0.0f;
    m_touchStart = glm::vec2(0.0f);
    return;
  }
  if (pad == 1) {
    m_touchTime += seconds;
    m_touchCurrent = FirstAxis(controller);
  } else if (pad > 1) {
    // Pressed: the touch no longer counts as a swipe.
    m_touchTime = 0.35f;
  }
  // Either hand may start a flight, under its own hand's setting.
  if (teleport && teleport->IsAiming() && HandSetting("FreeFly") && PointsUp() && !m_flying) {
    teleport->Cancel();
    m_flying = true;
    m_gestureHand = controller->GetIsRightHand();
  }
  // The flight belongs to the hand stored when it began. Otherwise the ramp is reset, so each
  // flight starts from rest.
  if (m_flying && m_gestureHand == controller->GetIsRightHand()) {
    FreeFly(seconds);
    DrawFlightPointer(seconds);
  } else {
    m_flightTime = 0.0f;
  }
}

int32_t TouchpadInputScheme::GetGestureDirection() {
  const glm::vec2 v = m_touchCurrent - m_touchStart;
  const float length = glm::length(v);
  // Written as a negation so that a NaN length also gives 0, and the division below never sees a
  // zero length.
  if (!(length > 0.4f)) return 0;
  const glm::vec2 u = v / length;
  // Each direction covers 30 degrees to either side of its axis. A diagonal such as (0.4, 0.4) has
  // ratios of 0.71 and gives 0.
  if (std::fabs(u.x) > 0.866f) return u.x > 0.0f ? 4 : 3;
  if (std::fabs(u.y) > 0.866f) return u.y > 0.0f ? 1 : 2;
  return 0;
}

// ---- SwipeControlComponent --------------------------------------------------------------------

SwipeControlComponent::SwipeControlComponent(Tool* tool)
    : ToolComponent(tool),
      m_stick(std::make_shared<ThumbstickInputScheme>(tool)),
      m_touchpad(std::make_shared<TouchpadInputScheme>(tool)) {}

// This and the three forwarders below return false while no scheme has been chosen.
bool SwipeControlComponent::OnButtonPress(ControllerPtr c, ControllerPtr o, Button b) {
  return m_active && m_active->OnButtonPress(std::move(c), std::move(o), b);
}
bool SwipeControlComponent::OnButtonUnpress(ControllerPtr c, ControllerPtr o, Button b) {
  return m_active && m_active->OnButtonUnpress(std::move(c), std::move(o), b);
}
bool SwipeControlComponent::OnButtonTouch(ControllerPtr c, ControllerPtr o, Button b) {
  return m_active && m_active->OnButtonTouch(std::move(c), std::move(o), b);
}
bool SwipeControlComponent::OnButtonUntouch(ControllerPtr c, ControllerPtr o, Button b) {
  return m_active && m_active->OnButtonUntouch(std::move(c), std::move(o), b);
}

void SwipeControlComponent::Update(float seconds) {
  VRSelector* selector = m_tool->GetCore()->GetVRSelector();
  if (!selector->ShouldUseVirtualDisplay()) return;
  const int32_t family = selector->GetHeadsetFamily();
  // The scheme is chosen only when the family changes. Both schemes were created in the
  // constructor, so switching is just a change of pointer.
  if (family != m_family) {
    m_family = family;
    if (family == 1 || family == 3)
      m_active = m_stick;
    else
      m_active = m_touchpad;
  }
  if (m_active) m_active->Update(seconds);
}

bool SwipeControlComponent::UsesThumbstick() {
  return m_active && m_active->UsesThumbstick();
}

// Not simply the opposite of UsesThumbstick: with no scheme chosen, both return false.
bool SwipeControlComponent::IsPositionMode() {
  return m_active && !m_active->UsesThumbstick();
}

int SwipeControlComponent::GetSwipeDirection() {
  return m_active ? m_active->GetGestureDirection() : 0;
}

void SwipeControlComponent::NotifyHandler() {
  if (m_active) m_active->ConsumeGesture();
}
