// VirtualDisplay: the curved in-world display that carries the menus, with its grab handle.
//
// So far it keeps what it is initialised with, its handle object, the flags of its fourteen
// views (visible, locked) and its enabled flag, and records the calls the menu manager makes
// to bind, draw and move it, so that what a frame asked of it can be read back; the display's
// geometry, panels, pointing and drawing come with the in-world displays.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfscreenbuffersizes.h"

class Core;
class InteractiveObject;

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
    CursorUp
  };
  struct Record {
    Call call;
    int arg;
    bool operator==(const Record&) const = default;
  };

  // Where a pointer ray meets the display; so far the ray itself and whether menus were open.
  struct Intersection {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f};
    bool menusOpen = false;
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

  // Views 0-13; an index outside answers false and changes nothing.
  bool IsViewVisible(int view) const { return InRange(view) && m_visible[size_t(view)]; }
  void SetViewVisible(int view, bool visible) {
    if (InRange(view)) m_visible[size_t(view)] = visible;
  }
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
  void Draw(QF::Camera*, bool menus, bool handle) { Add(Call::Draw, int(menus) | int(handle) << 1); }
  void SetScreenSize(const QF::ScreenBufferSizes& sizes) { m_sizes = sizes; }

  // The pointer ray against the display (recorded so far as the ray).
  Intersection GetIntersection(const glm::vec3& origin, const glm::vec3& direction,
                               bool menusOpen) const {
    return {origin, direction, menusOpen};
  }
  Intersection GetIntersection_ray(const glm::vec3& origin, const glm::vec3& direction,
                                   bool menusOpen) const {
    return GetIntersection(origin, direction, menusOpen);
  }
  // The mouse cursor on the display: the last hit of each kind is kept.
  void CursorMove(const Intersection& hit) { Cursor(Call::CursorMove, hit); }
  void CursorDown(const Intersection& hit) { Cursor(Call::CursorDown, hit); }
  void CursorUp(const Intersection& hit) { Cursor(Call::CursorUp, hit); }
  const Intersection& GetLastCursorHit() const { return m_lastCursorHit; }
  const QF::ScreenBufferSizes& GetScreenSize() const { return m_sizes; }

  // The calls recorded since the last clear, oldest first.
  const std::vector<Record>& GetCalls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }

 private:
  static bool InRange(int view) { return view >= 0 && view < kViewCount; }
  // Bounded and reserved once: a display nobody reads back keeps only its latest calls, and
  // recording never allocates in the frame.
  static constexpr size_t kMaxCalls = 256;
  void Add(Call call, int arg) {
    if (m_calls.size() >= kMaxCalls) m_calls.erase(m_calls.begin(), m_calls.begin() + kMaxCalls / 2);
    m_calls.push_back({call, arg});
  }

  void Cursor(Call call, const Intersection& hit) {
    m_lastCursorHit = hit;
    Add(call, 0);
  }

  Core* m_core = nullptr;
  QF::IMaterialFactory* m_factory = nullptr;
  Intersection m_lastCursorHit;
  glm::ivec2 m_dpi{0};
  std::shared_ptr<InteractiveObject> m_handle;
  std::array<bool, kViewCount> m_visible{};
  std::array<bool, kViewCount> m_locked{};
  bool m_enabled = false;
  bool m_toolListPrimary = false;
  bool m_hasHandleMenu = false;
  QF::ScreenBufferSizes m_sizes{};
  std::vector<Record> m_calls;
};
