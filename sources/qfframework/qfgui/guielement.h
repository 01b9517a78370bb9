// GUIElement: one rectangle of an in-world GUI tree, placed by layout constraints inside its
// parent's rectangle, drawn as a textured quad through its render proxy and clipped by a
// rectangle it inherits from its root.
//
// The GUI frame is a plane in GUI units, origin at its centre, x right, y up; a root's
// reference rectangle is the whole frame (GUIScreenInfo). Rectangles are (left, top, right,
// bottom) with top > bottom. `Layout` runs four passes over the constraints in list order
// (edges, then sizes, then aspect, then centring; a later constraint of a kind overrides an
// earlier one), lets the element's actor reshape it for this frame only, and recurses.
// `Draw` culls a subtree that lies wholly outside its clip rectangle, sets the element's
// uniforms ("u_local2dTransform", "u_focus", "u_texture", "u_texture2",
// "u_dimensionsInPixels") on its material and draws the proxy, then the children in order.
// Widgets (derived classes) receive GUIPointerEvent and GUIButtonEvent through an event
// manager after `RegisterEvents` and emit QF::BasicEvents::GUIAction under `m_eventMask`.
//
// Ownership: an element owns its children and its actor; the caller owns a root (and any
// element it unlinked). Copying is `Clone`, which deep-copies the subtree (the copy is not
// subscribed to any event manager).
// Thread safety: none; the frame thread builds, lays out, draws and feeds a tree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfscene/qfrenderproxy.h"

namespace QF {
class EventManager;
class MaterialDefinition;
}

// The frame a root is laid out in.
struct GUIScreenInfo {
  float halfHeight = 1.0f;  // half the frame height in GUI units
  float aspect = 1.0f;      // frame width / frame height
  int32_t widthPixels = 1;
  int32_t heightPixels = 1;
  glm::vec2 pointsPerPixel{1.0f};  // 72 / the display's dots per inch
};

struct LayoutConstraint {
  enum Kind : int32_t {
    None = 0,
    Left = 1,
    Right = 2,
    Width = 3,
    Top = 4,
    Bottom = 5,
    Height = 6,
    ConstAspect = 7,
    CenterLeft = 8,
    CenterRight = 9,
    CenterBottom = 10,
    CenterTop = 11,
  };
  // Abs: GUI units; Rel: percent of the parent's width or height; Pt: points.
  enum Unit : int32_t { Abs = 0, Rel = 1, Pt = 2 };

  int32_t kind = None;
  int32_t unit = Abs;
  float value = 0.0f;
};

// A behaviour an element owns and runs at every layout: it may move, grow or recolour the
// element for that frame. This base is the default actor, which changes nothing.
class GUIActor {
 public:
  GUIActor() = default;
  virtual ~GUIActor() = default;
  GUIActor(const GUIActor&) = delete;
  GUIActor& operator=(const GUIActor&) = delete;

  virtual void Update(float dt, QF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center,
                      bool hovered, bool pressed, bool selected);
  // A new, enabled actor of the same class.
  virtual std::unique_ptr<GUIActor> Clone() const;
  virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
  virtual bool IsEnabled() const { return m_enabled; }

 private:
  bool m_enabled = true;
};

// The cursor's position in the view's GUI units (the largest float in both when it left).
struct GUIPointerEvent {
  float x = 0.0f;
  float y = 0.0f;
  int32_t pointer = 0;
};

// A pointer button going down or up. A widget that takes a press sets `handled` for the
// receivers after it (the manager passes the same event object to all of them).
struct GUIButtonEvent {
  bool pressed = false;
  mutable bool handled = false;
  int32_t pointer = 0;
};

class GUIElement {
 public:
  // The material parameters the element sets, in the order of `m_uniforms`.
  enum UniformSlot { kLocal2dTransform, kFocus, kTexture, kTexture2, kDimensionsInPixels };

  GUIElement() = default;
  // Deletes the children, then the actor.
  virtual ~GUIElement();
  GUIElement(const GUIElement&) = delete;
  GUIElement& operator=(const GUIElement&) = delete;

  // `viewProjection` is the frame's projection (the eye sits at the origin).
  virtual void Draw(const glm::mat4& viewProjection, bool recursive);
  // The base registers the children; widgets also subscribe their receivers.
  virtual void RegisterEvents(QF::EventManager* manager, uint64_t mask);
  virtual void UnregisterEvents();
  virtual void Layout(const GUIScreenInfo& screen, float dt, bool recursive);
  // The base forwards to the children; widgets also store the flag.
  virtual void SetEnabled(bool enabled);
  // The visible part of an enclosing scroll window; only the timeline uses it.
  virtual void SetVisibleRect(const glm::vec2& topLeft, const glm::vec2& bottomRight);
  // A new element of the same class with this element's own fields (no children, no actor).
  virtual std::unique_ptr<GUIElement> CloneSelf() const;

  // ---- tree ----------------------------------------------------------------------------
  // Takes ownership; clears the child's root flag.
  void AddChild(std::unique_ptr<GUIElement> child);
  // Unlinks the element from its parent somewhere below this one (depth-first, children in
  // order, each before its subtree) and hands it to the caller; null when absent. This
  // element itself is never matched.
  std::unique_ptr<GUIElement> RemoveChild(const GUIElement* element);
  std::unique_ptr<GUIElement> RemoveChildByName(const std::string& name);
  // This element when its name matches, else the first match in pre-order; null for none.
  GUIElement* FindElement(const std::string& name);
  // Calls `function` on each direct child, over a copy of the child list, so the function
  // may add or remove children.
  void ForEachChild(const std::function<void(GUIElement*)>& function);
  // The function's result on the child at `index`; an index outside the list calls nothing
  // and gives the result type's default.
  template <typename F>
  auto ApplyToChild(int32_t index, F&& function) -> decltype(function(std::declval<GUIElement*>()));
  void DeleteChildren();
  // A deep copy: CloneSelf, a clone of the actor, and clones of the children in order.
  std::unique_ptr<GUIElement> Clone() const;
  const std::vector<std::unique_ptr<GUIElement>>& GetChildren() const { return m_children; }
  size_t GetChildCount() const { return m_children.size(); }
  GUIElement* GetChild(size_t index) const {
    return index < m_children.size() ? m_children[index].get() : nullptr;
  }

  // ---- set-up --------------------------------------------------------------------------
  void SetName(const std::string& name) { m_name = name; }
  const std::string& GetName() const { return m_name; }
  // Null gives a new default actor.
  void SetNameAndActor(const std::string& name, std::unique_ptr<GUIActor> actor);
  GUIActor* GetActor() const { return m_actor.get(); }
  // Copies the proxy (sharing shape and material); with a material, looks the element's
  // uniform parameters up once.
  void SetRenderProxy(const QF::RenderProxy& proxy);
  QF::RenderProxy& GetRenderProxy() { return m_renderProxy; }
  const QF::RenderProxy& GetRenderProxy() const { return m_renderProxy; }

  void AddLayoutConstraint(int32_t kind, int32_t unit, float value);
  // The first constraint of `kind` takes the unit and value; nothing when there is none.
  void SetLayoutConstraint(int32_t kind, int32_t unit, float value);
  // The value of the constraint at list position `index`; nothing outside the list.
  void SetLayoutConstraintValue(size_t index, float value);
  void ClearLayoutConstraints() { m_constraints.clear(); }
  const std::vector<LayoutConstraint>& GetLayoutConstraints() const { return m_constraints; }

  // Sets the clip rectangle of this element and every descendant.
  void SetClipRect(const glm::vec2& leftTop, const glm::vec2& rightBottom);
  // Every direct child not named `keep` gets visible = !collapsed; the element's colour
  // becomes transparent black when collapsed, else `colour`.
  void SetCollapsed(const std::string& keep, bool collapsed, const glm::vec4& colour);

  // The width in points at the last layout.
  float GetWidthInPoints() const;
  // The hit rule of the widgets: strictly inside the rectangle around `center` and strictly
  // inside the clip rectangle.
  bool IsPointOver(const glm::vec2& point, const glm::vec2& center) const;
  bool IsPointOver(const glm::vec2& point) const { return IsPointOver(point, m_center); }

  // ---- state (read and written by owners and widgets) -------------------------------------
  QF::RenderProxy m_renderProxy;
  glm::vec2 m_unitsPerPixel{0.01f};
  glm::vec2 m_pointsPerPixel{1.0f};
  std::string m_name;
  bool m_hovered[2] = {false, false};
  bool m_pressed = false;
  bool m_selected = false;
  float m_time = 0.0f;
  glm::vec4 m_parentRect{0.0f};  // left, top, right, bottom
  glm::vec2 m_halfSize{0.0f};
  glm::vec2 m_halfSizePixels{0.0f};
  glm::vec2 m_center{0.0f};
  // Left edge from the frame's left border, bottom edge down from the frame's top border.
  glm::vec2 m_cornerOffset{0.0f};
  std::vector<LayoutConstraint> m_constraints;
  glm::mat3 m_localTransform{1.0f};
  glm::vec2 m_rotation{1.0f, 0.0f};  // cosine, sine
  // The indices of the `UniformSlot` parameters in `m_uniformsDefinition`, the definition of
  // the material they were looked up in: the proxy's material may be swapped through
  // `GetRenderProxy()`, and another definition numbers its parameters otherwise.
  int32_t m_uniforms[5] = {-1, -1, -1, -1, -1};
  std::weak_ptr<QF::MaterialDefinition> m_uniformsDefinition;
  glm::vec4 m_clipRect{0.0f};  // left, top, right, bottom
  bool m_isRoot = true;
  uint64_t m_eventMask = 255;
  bool m_visible = true;

 protected:
  // Copies the base fields into `copy` (for CloneSelf of derived classes).
  void CopyBaseTo(GUIElement& copy) const;
  // Builds `m_localTransform` and draws the proxy with the element's uniforms.
  void DrawSelf(const glm::mat4& viewProjection);
  // Looks the `UniformSlot` parameters up in the proxy's material (all -1 without one).
  void FindUniforms();
  bool IsCulled() const;
  // Unlinks the first element below this one that `match` accepts (depth-first, pre-order).
  std::unique_ptr<GUIElement> Unlink(const std::function<bool(const GUIElement&)>& match);

  std::unique_ptr<GUIActor> m_actor;
  std::vector<std::unique_ptr<GUIElement>> m_children;
};

template <typename F>
auto GUIElement::ApplyToChild(int32_t index, F&& function)
    -> decltype(function(std::declval<GUIElement*>())) {
  using Result = decltype(function(std::declval<GUIElement*>()));
  if (index < 0 || size_t(index) >= m_children.size()) {
    if constexpr (std::is_void_v<Result>) {
      return;
    } else {
      return Result{};
    }
  }
  return function(m_children[size_t(index)].get());
}
