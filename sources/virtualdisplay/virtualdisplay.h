// VirtualDisplay: the curved in-world display that carries the menus, with its grab handle.
//
// So far it keeps what it is initialised with, its handle object, the flags of its fourteen
// views (visible, locked), its enabled flag and what the menus set on it (location lock,
// tool-menu transitions, prompt height, wrist-menu width, handle transform), and records the
// calls the menu manager makes to bind, draw and move it, so that what a frame asked of it can
// be read back; the display's geometry, panels, pointing and drawing come with the in-world
// displays. Each view has a fixed pixel size so far (`GetSurface`): the menus lay out into it.
// Hiding view 8 (the tool list) clears the tool bars' drop-down highlights.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qffbo.h"
#include "qfframework/qfscreenbuffersizes.h"
#include "virtualdisplay/menuviewintersection.h"

class Core;
class InteractiveObject;

namespace QF::VR {
class IController;
}  // namespace QF::VR

namespace QF {
class Camera;
class IMaterialFactory;
}  // namespace QF

class VirtualDisplay {
 public:
  static constexpr int kViewCount = 14;

  // A recorded call: what, and its view (Bind, DrawCursor), its menus flag (ResetPosition)
  // or its menus and handle flags as bits 0 and 1 (Draw).
  enum class Call {
    ResetPosition,
    TrigerFadeOut,
    Bind,
    UnBind,
    DrawCursor,
    Draw,
    CursorMove,
    CursorDown,
    CursorUp,
    HideCursor,
    ReleaseCursor
  };
  struct Record {
    Call call;
    int arg;
    bool operator==(const Record&) const = default;
  };

  // Where a pointer ray meets the display: the hit (distance, coordinates, view, hand) and
  // the ray tested.
  using Intersection = MenuViewIntersection;

  // A view's drawing surface: scale, aspect (width / height), size in pixels and points per
  // pixel (72 / the display's dots per inch).
  struct Surface {
    float scale = 1.0f;
    float aspect = 1.0f;
    int width = 1;
    int height = 1;
    glm::vec2 pointsPerPixel{1.0f};
  };

  VirtualDisplay() { m_calls.reserve(kMaxCalls); }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // Builds the display: `panels` x `rows` panels of `panelSize`, bent by `curvature`, with the
  // screen's DPI for its text.
  void Init(Core* core, QF::IMaterialFactory* factory, int panels, int rows,
            const glm::vec2& panelSize, float curvature, const glm::ivec2& dpi) {
    m_core = core;
    m_factory = factory;
    m_dpi = dpi;
    (void)panels, (void)rows, (void)panelSize, (void)curvature;
  }
  void SetHandleObject(std::shared_ptr<InteractiveObject> handle) { m_handle = std::move(handle); }
  const std::shared_ptr<InteractiveObject>& GetHandleObject() const { return m_handle; }
  const glm::ivec2& GetDPI() const { return m_dpi; }
  void Update(float) {}

  // Views 0-13; an index outside answers false and changes nothing. Views 10 and 11, the
  // radial menus of the left and the right hand, count as visible only while the display
  // holds that hand's controller.
  bool IsViewVisible(int view) const {
    if (!InRange(view) || !m_visible[size_t(view)]) return false;
    if (view == 10) return m_leftController != nullptr;
    if (view == 11) return m_rightController != nullptr;
    return true;
  }
  // The receiver mask of a view's widgets; 0 for a view without one.
  static uint64_t GetMask(int view) {
    constexpr uint64_t kMasks[10] = {1, 2, 256, 512, 8, 16, 2048, 128, 1024, 32};
    return view >= 0 && view < 10 ? kMasks[view] : 0;
  }
  // The controllers that point at the display.
  void SetControllers(std::shared_ptr<QF::VR::IController> right,
                      std::shared_ptr<QF::VR::IController> left) {
    m_rightController = std::move(right);
    m_leftController = std::move(left);
  }
  const std::shared_ptr<QF::VR::IController>& GetController(bool right) const {
    return right ? m_rightController : m_leftController;
  }
  void SetViewVisible(int view, bool visible) {
    if (!InRange(view)) return;
    m_visible[size_t(view)] = visible;
    if (view == 8 && !visible) OnToolListHidden();
  }
  // The pixel size of a view (the wrist menu's width follows ChangeWristMenuWidthHeight, the
  // prompt's height SetPromptHeight); a view outside 0-13 answers a 1 x 1 surface.
  Surface GetSurface(int view) const;
  // The frame buffer a view's menus are drawn into (owned by the display, created empty); null
  // for a view outside 0-13.
  QF::FBO* GetFrameBuffer(int view) {
    return InRange(view) ? &m_frameBuffers[size_t(view)] : nullptr;
  }
  // The view's orthographic projection: GUI units, 2 high, aspect wide, centred.
  glm::mat4 GetProjectionMatrix(int view) const;
  // The pin of the whole display: while locked it stays where it is.
  bool GetIsLocationLocked() const { return m_locationLocked; }
  void SetIsLocationLocked(bool locked) { m_locationLocked = locked; }
  // Opens (true) or closes a hand's tool menu (views 4 right, 5 left) for `slot`.
  void TransitionRightToolMenu(bool open, int slot) { Transition(4, open, slot); }
  void TransitionLeftToolMenu(bool open, int slot) { Transition(5, open, slot); }
  // The slot the hand's tool menu was last opened or closed for (-1 before).
  int GetToolMenuSlot(bool right) const { return m_toolMenuSlot[right ? 1 : 0]; }
  // Places the tool list at the right (true) or left hand.
  void SetToolListPrimary(bool primary) { m_toolListPrimary = primary; }
  // The wrist menu's width in display units (its height stays).
  void ChangeWristMenuWidthHeight(float width) { m_wristWidth = width; }
  float GetWristMenuWidth() const { return m_wristWidth; }
  void SetPromptHeight(float height) { m_promptHeight = height; }
  float GetPromptHeight() const { return m_promptHeight; }
  // A controller drags the display by its handle (the navigation bar's move button).
  void SetIsHandleObjectDragged(bool dragged) { m_handleDragged = dragged; }
  bool GetIsHandleObjectDragged() const { return m_handleDragged; }
  // Where the display stands (the presenter's display, on a shared display).
  void SetHandleObjectTransform(const glm::mat4& transform) { m_handleTransform = transform; }
  const glm::mat4& GetHandleObjectTransform() const { return m_handleTransform; }
  bool IsViewLocked(int view) const { return InRange(view) && m_locked[size_t(view)]; }
  void SetViewLocked(int view, bool locked) {
    if (InRange(view)) m_locked[size_t(view)] = locked;
  }
  bool GetEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool GetIsToolListPrimary() const { return m_toolListPrimary; }
  void SetIsToolListPrimary(bool primary) { m_toolListPrimary = primary; }
  bool HasHandleMenu() const { return m_hasHandleMenu; }
  void SetHasHandleMenu(bool has) { m_hasHandleMenu = has; }

  // Moves the display in front of the viewer (with its menus, or without them).
  void ResetPosition(bool withMenus) { Add(Call::ResetPosition, withMenus); }
  void TrigerFadeOut() { Add(Call::TrigerFadeOut, 0); }
  void Bind(int view) { Add(Call::Bind, view); }
  void UnBind() { Add(Call::UnBind, 0); }
  void DrawCursor(int view) { Add(Call::DrawCursor, view); }
  void Draw(QF::Camera*, bool menus, bool handle) {
    Add(Call::Draw, int(menus) | int(handle) << 1);
  }
  void SetScreenSize(const QF::ScreenBufferSizes& sizes) { m_sizes = sizes; }

  // The distance at which a free ray (origin, direction, hand) meets the display's panels, or
  // a value of zero or less for no hit. So far the display has no geometry: it answers the
  // distance last given to SetFreeRayDistance (0 at first).
  float GetIntersection(const glm::vec3& /*origin*/, const glm::vec3& /*direction*/, bool /*right*/,
                        bool /*menusOpen*/, bool /*panelsOnly*/) const {
    return m_freeRayDistance;
  }
  void SetFreeRayDistance(float distance) { m_freeRayDistance = distance; }
  // The pointer ray against the display (recorded so far as the ray).
  Intersection GetIntersection(const glm::vec3& origin, const glm::vec3& direction,
                               bool menusOpen) const {
    Intersection hit;
    hit.origin = origin;
    hit.direction = direction;
    hit.menusOpen = menusOpen;
    return hit;
  }
  // Where a controller's ray meets the display's views. So far the display has no geometry:
  // it answers the hit last given to SetIntersection.
  Intersection GetIntersection(const std::shared_ptr<QF::VR::IController>&, bool menusOpen) const {
    Intersection hit = m_intersection;
    hit.menusOpen = menusOpen;
    return hit;
  }
  void SetIntersection(const Intersection& hit) { m_intersection = hit; }
  Intersection GetIntersection_ray(const glm::vec3& origin, const glm::vec3& direction,
                                   bool menusOpen) const {
    return GetIntersection(origin, direction, menusOpen);
  }
  // The mouse cursor on the display: the last hit of each kind is kept.
  void CursorMove(const Intersection& hit) { Cursor(Call::CursorMove, hit); }
  void CursorDown(const Intersection& hit) { Cursor(Call::CursorDown, hit); }
  void CursorUp(const Intersection& hit) { Cursor(Call::CursorUp, hit); }
  const Intersection& GetLastCursorHit() const { return m_lastCursorHit; }
  void HideCursor(int hand) { Add(Call::HideCursor, hand); }
  void ReleaseCursor(int hand) {
    if (hand == 0 || hand == 1) m_pressedView[size_t(hand)] = -1;
    Add(Call::ReleaseCursor, hand);
  }
  // The view the hand's cursor holds pressed; -1 when none.
  int GetPrevIntersection(int hand) const {
    return hand == 0 || hand == 1 ? m_pressedView[size_t(hand)] : -1;
  }

  // The radial menus' drawing data, per hand (true the right, primary hand).
  void SetRadialTransform(const glm::mat4& transform, bool primary) {
    m_radialTransform[primary ? 1 : 0] = transform;
  }
  const glm::mat4& GetRadialTransform(bool primary) const {
    return m_radialTransform[primary ? 1 : 0];
  }
  void SetActiveRadialSections(bool primary, int mask) { m_radialSections[primary ? 1 : 0] = mask; }
  int GetActiveRadialSections(bool primary) const { return m_radialSections[primary ? 1 : 0]; }
  void SetSelectedRadial(int selected, bool primary) {
    m_radialSelected[primary ? 1 : 0] = selected;
  }
  int GetSelectedRadial(bool primary) const { return m_radialSelected[primary ? 1 : 0]; }
  // Restarts the hand's scale-in of its radial menu.
  void StartScaleTimer(bool primary) { ++m_scaleTimerStarts[primary ? 1 : 0]; }
  int GetScaleTimerStarts(bool primary) const { return m_scaleTimerStarts[primary ? 1 : 0]; }
  const QF::ScreenBufferSizes& GetScreenSize() const { return m_sizes; }

  // The calls recorded since the last clear, oldest first.
  const std::vector<Record>& GetCalls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }

 private:
  static bool InRange(int view) { return view >= 0 && view < kViewCount; }
  void Transition(int view, bool open, int slot) {
    m_visible[size_t(view)] = open;
    m_toolMenuSlot[view == 4 ? 1 : 0] = slot;
  }
  // Tells the menu manager that the tool list closed.
  void OnToolListHidden();
  // Bounded and reserved once: a display nobody reads back keeps only its latest calls, and
  // recording never allocates in the frame.
  static constexpr size_t kMaxCalls = 256;
  void Add(Call call, int arg) {
    if (m_calls.size() >= kMaxCalls)
      m_calls.erase(m_calls.begin(), m_calls.begin() + kMaxCalls / 2);
    m_calls.push_back({call, arg});
  }

  // Keeps the hit, and which view the hit's hand holds pressed.
  void Cursor(Call call, const Intersection& hit) {
    m_lastCursorHit = hit;
    if (hit.hand == 0 || hit.hand == 1) {
      if (call == Call::CursorDown) m_pressedView[size_t(hit.hand)] = hit.view;
      if (call == Call::CursorUp) m_pressedView[size_t(hit.hand)] = -1;
    }
    Add(call, hit.view);
  }

  Core* m_core = nullptr;
  QF::IMaterialFactory* m_factory = nullptr;
  Intersection m_lastCursorHit;
  Intersection m_intersection;
  std::array<int, 2> m_pressedView{-1, -1};
  std::shared_ptr<QF::VR::IController> m_rightController;
  std::shared_ptr<QF::VR::IController> m_leftController;
  std::array<glm::mat4, 2> m_radialTransform{glm::mat4(1.0f), glm::mat4(1.0f)};
  std::array<int, 2> m_radialSections{};
  std::array<int, 2> m_radialSelected{};
  std::array<int, 2> m_scaleTimerStarts{};
  glm::ivec2 m_dpi{0};
  std::shared_ptr<InteractiveObject> m_handle;
  std::array<bool, kViewCount> m_visible{};
  std::array<bool, kViewCount> m_locked{};
  bool m_enabled = false;
  bool m_toolListPrimary = false;
  bool m_hasHandleMenu = false;
  bool m_locationLocked = false;
  bool m_handleDragged = false;
  std::array<int, 2> m_toolMenuSlot{-1, -1};
  float m_wristWidth = 1.0f;
  float m_promptHeight = 0.175f;
  float m_freeRayDistance = 0.0f;
  glm::mat4 m_handleTransform{1.0f};
  QF::ScreenBufferSizes m_sizes{};
  std::vector<Record> m_calls;
  std::array<QF::FBO, kViewCount> m_frameBuffers;
};
