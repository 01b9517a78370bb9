// The input side of the virtual display: picking, cursors, the radial menus, the wrist menu, the
// tool menus' transitions and the grab handle.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "core.h"
#include "geometryrenderer/primativemeshrenderer.h"
#include "interactiveobject/interactivepointobject.h"
#include "menustates/menustatemachine.h"
#include "platform/gl/glloader.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qficontroller.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "virtualdisplay/displayclock.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Shared by every display: a press outside the open tool list, waiting for its release.
bool g_pressedOutsideToolList = false;

// GetRadialScale multiplies elapsed milliseconds by 0.005, and 200 * 0.005 = 1, so this limit and
// that factor must change together or the menu stops short of, or grows past, full size.
constexpr int64_t kRadialScaleMilliseconds = 200;
// The radial panel's curve: its radius, half-height and half-angle before its placement.
constexpr float kRadialRadius = 0.8f;
constexpr float kRadialHalfHeight = 0.08f;
constexpr float kRadialAngle = 0.1f;

}  // namespace

// ---- Picking ----------------------------------------------------------------------------

glm::vec2 VirtualDisplay::PickSize(int view) const {
  // Half extents of the flat rectangle a ray is tested against, in the view's own frame. A panel
  // curved by an angle on radius R is picked as its chord, hence R * sin(angle). A view without a
  // case gets a zero size, which NearestDrawnView skips.
  const float R = m_radius, a = m_angle;
  switch (view) {
    case 0:
      return {R * std::sin(a), m_halfHeight};
    case 1:
      return {R * std::sin(0.612f * a), 0.12f};
    case 2:
    case 3:
      return {R * std::sin(0.4f * a), 0.08f};
    case 4:
    case 5:
      return {R * std::sin(0.4f * a), 0.4f};
    case 7:
      return {R * std::sin(0.65f * a), m_promptHalfHeight};
    case 8:
      return {0.52f * a * R, 0.4f};
    case 9:
      return {m_wristRadius * std::sin(m_wristAngle), m_wristHalfHeight};
    default:
      return {0.0f, 0.0f};
  }
}

// Intersects the ray with the view's plane and records the result in this controller's cursor, so
// a test also changes what DrawCursor shows. The distance is measured in lengths of d. The stored
// position runs from -1 to 1 across the panel: q.x = 0.2 on a half width of 0.4 gives 0.5.
float VirtualDisplay::TestView(int view, const glm::vec3& o, const glm::vec3& d, int controller) {
  Cursor& cursor = m_views[size_t(view)].cursors[size_t(controller)];
  const glm::mat4 M = GetViewWorldMatrix(view);
  const glm::vec2 half = PickSize(view);
  float t = kMiss;
  glm::vec2 position(0.0f);
  const glm::vec3 n = -glm::normalize(glm::vec3(M[2]));
  const float den = glm::dot(n, d);
  // With the normal taken as the negated Z axis, a positive product means the ray travels towards
  // the front face. Rays from behind and rays parallel to the plane count as misses, which also
  // keeps the division below away from zero.
  if (den > 1e-6f) {
    const float hit = glm::dot(n, glm::vec3(M[3]) - o) / den;
    const glm::vec4 q = glm::inverse(M) * glm::vec4(o + hit * d, 1.0f);
    if (std::abs(q.y) <= half.y && std::abs(q.x) <= half.x) {
      t = hit;
      position = {q.x / half.x, q.y / half.y};
    }
  }
  // Written as a negated comparison so that a plane behind the origin, a miss and a NaN distance
  // all hide the cursor.
  cursor.hidden = !(t >= 0.0f);
  cursor.position = position;
  return t;
}

// Finds the closest view along the ray without touching any cursor, unlike TestView, so it can be
// asked at any time. It also accepts panels seen from behind, since the sign of den is not tested.
// When two views lie at the same distance, the one listed first stays.
VirtualDisplay::RayHit VirtualDisplay::NearestDrawnView(const glm::vec3& eye, const glm::vec3& ray,
                                                        bool menusOpen) const {
  const auto shown = [&](int v) { return !m_views[size_t(v)].hidden; };
  const auto locked = [&](int v) { return m_views[size_t(v)].locked; };
  const bool sides = menusOpen || locked(2) || locked(3) || locked(4) || locked(5);
  // The views a ray can meet now, as they are drawn.
  std::vector<int> views;
  if (shown(7) && !m_promptPlacementPending) views.push_back(7);
  if (shown(8) && sides) views.push_back(8);
  if (menusOpen) {
    if (shown(0)) views.push_back(0);
    if (shown(1)) views.push_back(1);
  }
  // Views 2 and 4 form one pair, 3 and 5 the other. With the menus closed, a lock on either member
  // keeps both in the list: for v = 3 the partner is 5, for v = 5 it is 3.
  for (int v : {2, 3, 4, 5})
    if (shown(v) && (menusOpen || locked(v) || locked(v < 4 ? v + 2 : v - 2))) views.push_back(v);
  if (shown(9) && m_controllers[0] && m_controllers[1]) views.push_back(9);
  // A hand's radial menu, at its full size, where the hand opened it.
  for (int v : {10, 11})
    if (IsViewVisible(v)) views.push_back(v);
  RayHit best;
  for (int v : views) {
    glm::mat4 M;
    glm::vec2 half;
    if (v == 10 || v == 11) {
      M = GetRadialWorldMatrix(v == 11);
      half = GetRadialHalfSize();
    } else {
      M = GetViewWorldMatrix(v);
      half = PickSize(v);
    }
    const glm::vec3 n = -glm::normalize(glm::vec3(M[2]));
    const float den = glm::dot(n, ray);
    if (std::abs(den) < 1e-6f || half.y <= 0.0f) continue;
    const float hit = glm::dot(n, glm::vec3(M[3]) - eye) / den;
    // The negated test also drops a NaN distance. best.view is still negative until the first hit,
    // so best.distance is not compared before it holds a real value.
    if (!(hit > 0.0f) || (best.view >= 0 && hit >= best.distance)) continue;
    const glm::vec4 q = glm::inverse(M) * glm::vec4(eye + hit * ray, 1.0f);
    if (std::abs(q.y) > half.y || std::abs(q.x) > half.x) continue;
    best.distance = hit;
    best.view = v;
    best.placement = M;
    best.half = half;
  }
  return best;
}

int VirtualDisplay::GetViewUnderRay(const glm::vec3& eye, const glm::vec3& ray, bool menusOpen,
                                    float* distance) const {
  const RayHit hit = NearestDrawnView(eye, ray, menusOpen);
  if (distance) *distance = hit.view >= 0 ? hit.distance : kMiss;
  return hit.view;
}

// Returns how far to move along the ray until small type on the view under it is large enough to
// read, or 0 when it already is, when no view is hit, or when tangent is not positive.
float VirtualDisplay::GetReadingLean(const glm::vec3& eye, const glm::vec3& ray, float tangent,
                                     bool menusOpen) const {
  if (!(tangent > 0.0f)) return 0.0f;
  const RayHit hit = NearestDrawnView(eye, ray, menusOpen);
  if (hit.view < 0 || m_views[size_t(hit.view)].height <= 0) return 0.0f;
  // The 16-point type's capitals (0.729 of the em in the shipped face, grown by the desktop
  // headset's text scale) in world units: the view's frame holds its height in pixels over the
  // panel's height.
  const float perUnit = float(m_views[size_t(hit.view)].height) /
                        (2.0f * hit.half.y * glm::length(glm::vec3(hit.placement[1])));
  const float scale = m_desktopHeadset ? kDesktopTextScale : 1.0f;
  // A point is 1/72 inch, so dpi / 72 turns points into pixels and perUnit turns those into world
  // units. At 96 dpi and scale 1 the capitals are 16 * 0.729 * 96 / 72 = 15.55 pixels; at 1000
  // pixels per unit that is about 0.0156 units.
  const float cap = 16.0f * 0.729f * scale * float(std::max(m_dpi.y, 1)) / 72.0f / perUnit;
  // At distance r the visible height is 2 * tangent * r, with tangent taken from the half angle.
  // Solving for the r at which the capitals fill the share kLeanTypeShare of that height gives the
  // reading distance.
  const float reading = cap / (2.0f * tangent * kLeanTypeShare);
  return std::max(0.0f, hit.distance - reading);
}

// Tests one more view and keeps it if it is hit nearer than the best so far. While the best is
// still a miss the new result replaces it even if it is a miss too, so a true return does not
// prove a hit; check the distance as well. The view's cursor is updated whether it wins or loses.
bool VirtualDisplay::Compete(Intersection& best, int view, const glm::vec3& o, const glm::vec3& d,
                             int controller) {
  const float t = TestView(view, o, d, controller);
  if (!((t < best.distance && t > 0.0f) || best.distance < 0.0f)) return false;
  best.distance = t;
  best.view = view;
  best.normalizedPosition = m_views[size_t(view)].cursors[size_t(controller)].position;
  return true;
}

// Picks by priority, not just by distance. The open tool list (8) and then the prompt (7) take the
// ray alone, so a ray that misses them misses everything behind them too. Otherwise the wrist menu
// competes with the main views and the side groups, and the nearest hit wins.
VirtualDisplay::Intersection VirtualDisplay::GetIntersection(const glm::vec3& o, const glm::vec3& d,
                                                             int controller, bool menusOpen,
                                                             bool remote) {
  Intersection best;
  best.distance = kMiss;
  best.id = controller;
  if (controller != 0 && controller != 1) return best;
  // Must come before the tests, because view 9 is picked at the pose this call refreshes.
  UpdateWristPose();
  const auto shown = [&](int v) { return !m_views[size_t(v)].hidden; };
  const auto locked = [&](int v) { return m_views[size_t(v)].locked; };
  // One view alone: its result, hit or miss.
  const auto only = [&](int view) {
    best.view = view;
    best.distance = TestView(view, o, d, controller);
    best.normalizedPosition = m_views[size_t(view)].cursors[size_t(controller)].position;
    return best;
  };
  if (shown(8) && (remote || menusOpen || locked(4) || locked(2) || locked(5) || locked(3)))
    return only(8);
  if (shown(7)) return only(7);
  // The wrist menu is the starting candidate. On a miss, best still names view 9 with a negative
  // distance, and the next view tested replaces it.
  only(9);
  const auto rightGroup = [&] {
    if (shown(2)) Compete(best, 2, o, d, controller);
    if (shown(4)) Compete(best, 4, o, d, controller);
  };
  const auto leftGroup = [&] {
    if (shown(3)) Compete(best, 3, o, d, controller);
    if (shown(5)) Compete(best, 5, o, d, controller);
  };
  if (menusOpen) {
    // The overload without the menusOpen flag tests views 0, 1 and 9. Its result is merged by the
    // same rule as in Compete: a nearer positive distance wins, and a negative best gives way.
    const Intersection restricted = GetIntersection(o, d, controller);
    if ((restricted.distance < best.distance && restricted.distance > 0.0f) || best.distance < 0.0f)
      best = restricted;
    rightGroup();
    leftGroup();
  } else {
    // With the menus closed, a locked tool menu or a remote caller with the view shown brings in
    // the group. Each group still skips its hidden members.
    if (locked(4) || (shown(2) && remote)) rightGroup();
    if (locked(5) || (shown(3) && remote)) leftGroup();
  }
  return best;
}

// Nearest hit among the main views 0 and 1 and the wrist menu 9. Views 0 and 1 are skipped while
// hidden; view 9 is tested regardless.
VirtualDisplay::Intersection VirtualDisplay::GetIntersection(const glm::vec3& o, const glm::vec3& d,
                                                             int controller) {
  Intersection best;
  best.distance = kMiss;
  best.id = controller;
  if (controller != 0 && controller != 1) return best;
  UpdateWristPose();
  if (!m_views[1].hidden) {
    best.distance = TestView(1, o, d, controller);
    best.view = 1;
    best.normalizedPosition = m_views[1].cursors[size_t(controller)].position;
  }
  if (!m_views[0].hidden) Compete(best, 0, o, d, controller);
  // The extra distance test matters: Compete also returns true when one miss replaces another, and
  // then the cursors on the other views must stay as they are.
  if (Compete(best, 9, o, d, controller) && best.distance > 0.0f) {
    // The wrist menu hangs on controller 0 and is pointed at with controller 1.
    for (int v : {0, 1, 2, 3, 4, 5, 6, 10, 11}) m_views[size_t(v)].cursors[1].hidden = true;
  }
  return best;
}

VirtualDisplay::Intersection VirtualDisplay::GetIntersection(
    const std::shared_ptr<QF::VR::IController>& controller, bool menusOpen) {
  // A null controller must not match an empty slot, so the pointer is checked before each
  // comparison. The index found here selects the cursor that is used in each view.
  int index = -1;
  if (controller && controller == m_controllers[0])
    index = 0;
  else if (controller && controller == m_controllers[1])
    index = 1;
  if (index < 0) {
    OVASSERT(false, "[VirtualDisplay] Uknown controller");
    Intersection miss;
    miss.distance = kMiss;
    return miss;
  }
  glm::vec3 origin = controller->GetPointerOrigin();
  glm::mat4 pointer = controller->GetPointerMatrix();
  // The views' matrices are in world space, so the pointer pose is moved there first. Without a
  // core or a world transform the pose is used as it comes. The ray then runs along the pointer's
  // negative Z axis.
  if (const QF::VRWorldTransform* world = m_core ? m_core->GetVRWorldTransform() : nullptr) {
    origin = world->TransformPointToWorld(origin);
    pointer = world->TransformMatrixToWorld(pointer);
  }
  return GetIntersection(origin, -glm::vec3(pointer[2]), index, menusOpen, false);
}

// ---- Cursors ----------------------------------------------------------------------------

void VirtualDisplay::Emit(uint64_t mask, bool pressed, int controller) const {
  QF::EventManager* events = m_core ? m_core->GetEventManager() : nullptr;
  if (!events) return;
  GUIButtonEvent event;
  event.pressed = pressed;
  event.pointer = controller;
  events->Emit(event, mask);
}

void VirtualDisplay::EmitMove(uint64_t mask, float x, float y, int controller) const {
  QF::EventManager* events = m_core ? m_core->GetEventManager() : nullptr;
  if (!events) return;
  GUIPointerEvent event;
  event.x = x;
  event.y = y;
  event.pointer = controller;
  events->Emit(event, mask);
}

// A press that hits nothing while the tool list is open is just remembered; CursorUp closes the
// list if the release misses as well. A press on a view marks its button as down, which lets
// CursorMove and ReleaseCursor send the matching release later.
void VirtualDisplay::CursorDown(const Intersection& hit) {
  if (!m_views[8].hidden && hit.distance < 0.0f) {
    g_pressedOutsideToolList = true;
    return;
  }
  if (!InRange(hit.view) || (hit.id != 0 && hit.id != 1)) return;
  Emit(GetMask(hit.view), true, hit.id);
  m_views[size_t(hit.view)].cursors[size_t(hit.id)].buttonDown = true;
}

// Closing the tool list takes both a press and a release outside it. A press outside followed by a
// release on a view clears the flag and leaves the list open. If the press was on the list and the
// release misses, no event leaves here; CursorMove releases that button when it gets a miss.
void VirtualDisplay::CursorUp(const Intersection& hit) {
  if (!m_views[8].hidden && hit.distance < 0.0f) {
    if (g_pressedOutsideToolList) SetViewVisible(8, false);
    g_pressedOutsideToolList = false;
    return;
  }
  g_pressedOutsideToolList = false;
  if (!InRange(hit.view) || (hit.id != 0 && hit.id != 1)) return;
  Emit(GetMask(hit.view), false, hit.id);
  m_views[size_t(hit.view)].cursors[size_t(hit.id)].buttonDown = false;
}

// Sends the pointer position to the view that was hit and keeps the other views consistent, so
// that none is left with a held button or a hover after the ray has moved on. Expects the cursor
// position that TestView stored for the same ray.
void VirtualDisplay::CursorMove(const Intersection& hit) {
  const int c = hit.id;
  if (c != 0 && c != 1) return;
  if (hit.distance > 0.0f && InRange(hit.view)) {
    int& previous = m_previousView[size_t(c)];
    // Moving straight from one view to another ends a drag: buttons this controller still holds
    // are released before the new view hears of the move. Without this the old view would wait for
    // a release that goes elsewhere.
    if (previous != -1 && previous != hit.view) {
      for (int j = 0; j < kViewCount; ++j) {
        Cursor& cursor = m_views[size_t(j)].cursors[size_t(c)];
        if (!cursor.buttonDown) continue;
        Emit(GetMask(j), false, c);
        cursor.buttonDown = false;
      }
    }
    previous = hit.view;
    View& view = m_views[size_t(hit.view)];
    Cursor& cursor = view.cursors[size_t(c)];
    // x is widened by the aspect ratio so that both axes have the same unit. With an aspect of
    // 1.5, a position of 0.5 is sent as 0.75, while y stays within -1 to 1.
    EmitMove(GetMask(hit.view), view.aspect * cursor.position.x, cursor.position.y, c);
    cursor.hovering = true;
  }
  for (int j = 0; j < kViewCount; ++j) {
    Cursor& cursor = m_views[size_t(j)].cursors[size_t(c)];
    if (cursor.buttonDown && hit.distance < 0.0f) {
      Emit(GetMask(j), false, c);
      cursor.buttonDown = false;
    }
    if (cursor.hovering && j != hit.view) {
      // A position no element can contain tells the view that the pointer has left. Clearing the
      // flag afterwards keeps this from being sent again on later moves.
      EmitMove(GetMask(j), FLT_MAX, FLT_MAX, c);
      cursor.hovering = false;
    }
  }
}

// Ends the presses this controller still holds and forgets its last view, so the next CursorMove
// starts without a change of view. A second call finds no button down and emits nothing.
void VirtualDisplay::ReleaseCursor(int controller) {
  if (controller != 0 && controller != 1) return;
  for (int j = 0; j < kViewCount; ++j) {
    Cursor& cursor = m_views[size_t(j)].cursors[size_t(controller)];
    if (!cursor.buttonDown) continue;
    Emit(GetMask(j), false, controller);
    cursor.buttonDown = false;
  }
  m_previousView[size_t(controller)] = -1;
}

void VirtualDisplay::HideCursor(int controller) {
  if (controller != 0 && controller != 1) return;
  for (View& view : m_views) view.cursors[size_t(controller)].hidden = true;
}

void VirtualDisplay::DrawCursor(int view) {
  if (!InRange(view) || !m_spriteShader || !m_cursorQuad || !QF::GL::IsLoaded()) return;
  const View& v = m_views[size_t(view)];
  if (v.width <= 0 || v.height <= 0) return;
  for (const Cursor& cursor : v.cursors) {
    if (cursor.hidden) continue;
    const QF::Shader& sprite = *m_spriteShader;
    sprite.Use();
    if (m_laserTexture) m_laserTexture->Bind(0);
    glm::mat3 transform(1.0f);
    // Clip space is 2 wide, so with corners at -1 and 1 the quad covers 20 pixels whatever the
    // view's size: a width of 1000 gives a scale of 0.02. The cursor position is already in the -1
    // to 1 range and serves directly as the translation.
    transform[0][0] = 20.0f / float(v.width);
    transform[1][1] = 20.0f / float(v.height);
    transform[2] = glm::vec3(cursor.position, 1.0f);
    const glm::mat4 identity(1.0f);
    if (sprite.m_uLocal2dTransform.location != -1)
      glUniformMatrix3fv(sprite.m_uLocal2dTransform.location, 1, GL_FALSE,
                         glm::value_ptr(transform));
    if (sprite.m_uWVP.location != -1)
      glUniformMatrix4fv(sprite.m_uWVP.location, 1, GL_FALSE, glm::value_ptr(identity));
    if (sprite.m_uColor.location != -1) glUniform4f(sprite.m_uColor.location, 1, 1, 1, 1);
    if (sprite.m_uTexture.location != -1) glUniform1i(sprite.m_uTexture.location, 0);
    if (sprite.m_uFocus.location != -1) glUniform1f(sprite.m_uFocus.location, 0.0f);
    if (sprite.m_uUV0.location != -1) glUniform2f(sprite.m_uUV0.location, 0.0f, 0.0f);
    if (sprite.m_uUVT.location != -1) glUniform2f(sprite.m_uUVT.location, 1.0f, 1.0f);
    m_cursorQuad->Draw(sprite);
  }
}

void VirtualDisplay::SetControllers(std::shared_ptr<QF::VR::IController> controller0,
                                    std::shared_ptr<QF::VR::IController> controller1) {
  m_controllers[0] = std::move(controller0);
  m_controllers[1] = std::move(controller1);
}

// ---- Radial menus -----------------------------------------------------------------------

void VirtualDisplay::StartScaleTimer(bool right) {
  Radial& radial = m_radial[Hand(right)];
  radial.scaleStart = DisplayClock::GetMilliseconds();
  radial.scaleElapsed = 0;
}

// The fixed placement is applied first, then the size, then the hand's pose, so the panel grows
// about the hand's origin and its offset from the hand scales with it.
glm::mat4 VirtualDisplay::GetRadialWorldMatrix(bool right, float scale) const {
  return glm::scale(m_radial[Hand(right)].transform, glm::vec3(0.65f * scale)) * m_radialPlacement;
}

glm::vec2 VirtualDisplay::GetRadialHalfSize() {
  return {kRadialRadius * std::sin(kRadialAngle), kRadialHalfHeight};
}

// Growth from 0 to 1 since StartScaleTimer: 100 ms gives 0.5, and 200 ms or more gives 1. The
// clamp also covers a clock reading earlier than the start.
float VirtualDisplay::GetRadialScale(bool right) const {
  const Radial& radial = m_radial[Hand(right)];
  const int64_t elapsed = DisplayClock::GetMilliseconds() - radial.scaleStart;
  return float(std::clamp<int64_t>(elapsed, 0, kRadialScaleMilliseconds)) * 0.005f;
}

// Draws a sphere for each bit set in sections; 5, for example, draws the spheres for i = 0 and i =
// 2. Bits 0 and 1 lie on K's Z axis and bits 2 and 3 on its X axis, the even one on the negative
// side. K carries the growth scale, so the spheres also move outwards as the menu opens.
void VirtualDisplay::DrawIndicators(bool right, const glm::mat4& K, const glm::vec3& push,
                                    bool largeSelected) {
  PrimativeMeshRenderer* spheres = m_core ? m_core->GetInstancedMeshRenderer() : nullptr;
  if (!spheres) return;
  const Radial& radial = m_radial[Hand(right)];
  for (int i = 0; i < 4; ++i) {
    if (!(radial.sections & (1 << i))) continue;
    const float delta = i % 2 ? 0.1f : -0.1f;
    const glm::vec3 axis = i < 2 ? glm::vec3(K[2]) : glm::vec3(K[0]);
    const glm::vec3 centre = glm::vec3(radial.transform[3]) + delta * axis + push;
    const bool selected = i == radial.selected;
    const float k = selected ? (largeSelected ? 1.25f : 1.1f) : 1.0f;
    glm::mat4 placement(1.0f);
    for (int c = 0; c < 3; ++c) placement[c] = K[c] * k;
    placement[3] = glm::vec4(centre, 1.0f);
    spheres->DrawSphere(placement, selected ? glm::vec4(0.30f, 0.61f, 0.74f, 0.40f)
                                            : glm::vec4(0.235f, 0.235f, 0.235f, 0.275f));
  }
}

void VirtualDisplay::DrawRadial(bool right, const glm::mat4& vp, int panelView, int indicatorView) {
  if (!m_controllers[Hand(right)]) return;
  Radial& radial = m_radial[Hand(right)];
  const float s = GetRadialScale(right);
  radial.scaleElapsed = int64_t(s / 0.005f);
  const glm::mat4& G = radial.transform;
  // The quarter turn about X makes K[1] the hand's Z axis and K[2] its negated Y axis. In
  // DrawIndicators bits 0 and 1 therefore end up above and below the hand, and bits 2 and 3 to its
  // left and right.
  glm::mat4 K = glm::rotate(G, glm::half_pi<float>(), glm::vec3(1.0f, 0.0f, 0.0f));
  K = glm::scale(K, glm::vec3(s));
  if (!m_views[size_t(panelView)].hidden) {
    // The panel shader must exist and be the program in use here, since glUniform4f acts on the
    // current program.
    const QF::Shader& shader = *m_panelShader;
    if (shader.m_uColor.location != -1) glUniform4f(shader.m_uColor.location, 1, 1, 1, 1);
    DrawPanel(panelView, vp, GetRadialWorldMatrix(right, s), {kRadialRadius, kRadialHalfHeight},
              kRadialAngle);
    DrawIndicators(right, K, glm::vec3(0.0f), false);
  }
  // These spheres are pushed along the hand's negative Z axis, by 0.05 at full scale, which sets
  // them in front of those drawn with the panel.
  if (!m_views[size_t(indicatorView)].hidden)
    DrawIndicators(right, K, -0.05f * glm::vec3(K[1]), indicatorView == 13);
}

// ---- Wrist menu and tool menus ----------------------------------------------------------

void VirtualDisplay::ChangeWristMenuWidthHeight(float x) {
  m_wristScale = x;
  m_views[9].aspect = 3.5f * x;
  m_wristAngle = 0.667f * x;
  m_wristRadius = 0.08f;
  m_wristHalfHeight = 0.02f;
  ResizeView(9, int(50.0f * 3.5f * x), 50);
}

// Starts an animation that Update then carries on. Closing starts from full size and leaves the
// view visible until Update has shrunk it. Opening shows the view at once, so its matrix is
// rebuilt here at size 0 and no frame shows the old one. Other states change nothing but the tool.
void VirtualDisplay::Transition(size_t side, int state, int tool) {
  ToolMenuTransition& menu = m_toolMenus[side];
  menu.tool = tool;
  if (state == 0) {
    menu.state = 0;
    menu.t = 1.0f;
  } else if (state == 1) {
    menu.state = 1;
    menu.t = 0.0f;
    m_views[side == 0 ? 4 : 5].hidden = false;
    RebuildToolMenuMatrix(side);
  }
}

void VirtualDisplay::RebuildToolMenuMatrix(size_t side) {
  const ToolMenuTransition& menu = m_toolMenus[side];
  const int view = side == 0 ? 4 : 5;
  const float h = m_halfHeight;
  const float q = 0.75f * h * m_views[size_t(view)].aspect;
  // The scale below leaves the point -c in place, so the menu grows out of its lower edge beneath
  // the chosen tool. With h = 0.4 and aspect 1, q is 0.3: tool 0 grows from x = -0.3, tool 1 from
  // 0 and tool 2 from 0.3.
  const glm::vec3 c(q * float(1 - menu.tool), h, 0.0f);
  const float sign = side == 0 ? 1.0f : -1.0f;
  m_layout[size_t(view)] =
      glm::translate(glm::mat4(1.0f), {sign * 0.7017544f * m_radius, 0.0f, 0.225f}) *
      glm::rotate(glm::mat4(1.0f), -sign * 0.8f, {0.0f, 1.0f, 0.0f}) *
      glm::translate(glm::mat4(1.0f), -c) * glm::scale(glm::mat4(1.0f), glm::vec3(menu.t)) *
      glm::translate(glm::mat4(1.0f), c);
}

void VirtualDisplay::Update(float dt) {
  // A full transition takes 0.2 in the unit of dt. A dt of 0.05 moves t by 0.25, so four updates
  // open a menu.
  const float x = 5.0f * dt;
  for (size_t side : {size_t(1), size_t(0)}) {
    ToolMenuTransition& menu = m_toolMenus[side];
    View& view = m_views[side == 0 ? 4 : 5];
    if (menu.state == 1 && menu.t < 1.0f) {
      menu.t = std::min(1.0f, menu.t + x);
    } else if (menu.state == 0 && !view.hidden) {
      menu.t -= x;
      if (menu.t <= 0.0f) {
        menu.t = 0.0f;
        view.hidden = true;
      }
    } else {
      // A menu at rest, fully open or already hidden, keeps its matrix and is not rebuilt.
      continue;
    }
    RebuildToolMenuMatrix(side);
  }
}

// ---- Handle -----------------------------------------------------------------------------

void VirtualDisplay::SetHandleObject(std::shared_ptr<InteractivePointObject> handle) {
  m_handle = std::move(handle);
  if (!m_handle) return;
  m_handle->SetRadius(0.1f);
  // A newly attached handle starts disabled, whatever the display's own state; SetEnabled has to
  // be called afterwards to turn it on.
  m_handle->m_enabled = false;
}

void VirtualDisplay::SetHandleObjectTransform(const glm::mat4& transform) {
  m_placementRequested = false;
  m_handleTransform = transform;
  if (m_handle) {
    m_handle->SetTransform(transform);
    // Read back rather than copied from the argument, because the handle may store less than it
    // was given. GetHandleObjectTransform compares against this value to tell whether the handle
    // has moved since.
    m_handleSetAs = m_handle->GetTransform();
  }
  // The display follows its handle; picking before the next draw already sees it there.
  m_placement = transform * m_handleOffsetInverse;
}

glm::mat4 VirtualDisplay::GetHandleObjectTransform() const {
  // A handle keeps position and rotation only; while nobody moved it, the matrix given (a
  // scale that hides the display, say) holds.
  if (m_handle && m_handle->GetTransform() != m_handleSetAs) return m_handle->GetTransform();
  return m_handleTransform;
}

void VirtualDisplay::SetIsHandleObjectDragged(bool dragged) {
  if (!m_handle) return;
  // The callbacks run on a change of state, not on repeated calls with the same value, and before
  // m_grabbed is updated, so a callback still sees the old state.
  if (dragged && !m_handle->m_grabbed && m_handle->m_grabStartCallback)
    m_handle->m_grabStartCallback();
  if (!dragged && m_handle->m_grabbed && m_handle->m_grabEndCallback) m_handle->m_grabEndCallback();
  m_handle->m_grabbed = dragged;
  if (dragged) m_handle->m_moved = true;
}

bool VirtualDisplay::GetIsHandleObjectDragged() const {
  return m_handle && m_handle->m_grabbed;
}

void VirtualDisplay::SetEnabled(bool enabled) {
  m_enabled = enabled;
  if (m_handle) m_handle->m_enabled = enabled;
}
