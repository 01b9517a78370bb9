/*
 * Keeps a tree of GUI elements, places them and draws them. Layout runs from the root down: each
 * element turns its constraints into a centre and half size, and hands its rectangle and clip
 * rectangle to its children. Hit tests, culling and drawing use those stored results, so Layout
 * has to run before them. Rectangles are stored as (left, top, right, bottom) with y pointing up,
 * so top is larger than bottom. An element owns its children and its actor.
 */
#include "qfframework/qfgui/guielement.h"

#include <cmath>

#include "qfframework/qfmaterials/qfmaterial.h"

// The proxy, half size and centre come as references, so a derived actor can change them during
// Layout; this one leaves them alone.
void GUIActor::Update(float, QF::RenderProxy&, glm::vec2&, glm::vec2&, bool, bool, bool) {}

std::unique_ptr<GUIActor> GUIActor::Clone() const {
  return std::make_unique<GUIActor>();
}

GUIElement::~GUIElement() {
  m_children.clear();
  m_actor.reset();
}

// ---- tree ---------------------------------------------------------------------------------

void GUIElement::AddChild(std::unique_ptr<GUIElement> child) {
  if (!child) return;
  // A child must not count as root, or Layout would replace the rectangle given by its parent with
  // the whole screen. Adding neither registers the child for events nor lays it out.
  child->m_isRoot = false;
  m_children.push_back(std::move(child));
}

// Searches depth first and detaches the first match, handing its whole subtree to the caller. Each
// child is tested before its own descendants; the element the search starts from is not tested.
// Null when nothing matches.
std::unique_ptr<GUIElement> GUIElement::Unlink(
    const std::function<bool(const GUIElement&)>& match) {
  for (size_t i = 0; i < m_children.size(); ++i) {
    if (match(*m_children[i])) {
      // Moved out before the erase, which would otherwise destroy the element.
      std::unique_ptr<GUIElement> found = std::move(m_children[i]);
      m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(i));
      return found;
    }
    if (std::unique_ptr<GUIElement> found = m_children[i]->Unlink(match)) return found;
  }
  return nullptr;
}

std::unique_ptr<GUIElement> GUIElement::RemoveChild(const GUIElement* element) {
  return Unlink([element](const GUIElement& e) { return &e == element; });
}

std::unique_ptr<GUIElement> GUIElement::RemoveChildByName(const std::string& name) {
  // With duplicate names only the first in depth-first order is taken.
  return Unlink([&name](const GUIElement& e) { return e.m_name == name; });
}

GUIElement* GUIElement::FindElement(const std::string& name) {
  // Unlike the removal functions, the search includes this element itself.
  if (m_name == name) return this;
  for (const std::unique_ptr<GUIElement>& child : m_children) {
    if (GUIElement* found = child->FindElement(name)) return found;
  }
  return nullptr;
}

void GUIElement::ForEachChild(const std::function<void(GUIElement*)>& function) {
  // The walk uses a copy of the pointers, so the function may add or detach children. It must not
  // destroy a child still to be visited, as the copy does not own them.
  std::vector<GUIElement*> copy;
  copy.reserve(m_children.size());
  for (const std::unique_ptr<GUIElement>& child : m_children) copy.push_back(child.get());
  for (GUIElement* child : copy) function(child);
}

void GUIElement::DeleteChildren() {
  m_children.clear();
}

std::unique_ptr<GUIElement> GUIElement::Clone() const {
  // The virtual call creates the derived type with its own fields; actor and children are added
  // here. A derived class that does not override CloneSelf would be cloned as its base type.
  std::unique_ptr<GUIElement> copy = CloneSelf();
  copy->m_actor = m_actor ? m_actor->Clone() : nullptr;
  // Appended directly: each cloned child keeps the root flag of the child it copies.
  for (const std::unique_ptr<GUIElement>& child : m_children)
    copy->m_children.push_back(child->Clone());
  return copy;
}

std::unique_ptr<GUIElement> GUIElement::CloneSelf() const {
  auto copy = std::make_unique<GUIElement>();
  CopyBaseTo(*copy);
  return copy;
}

// Covers the base fields except the actor and the children, which Clone handles. CloneSelf
// overrides call it first, and a new base field has to be added here to survive cloning.
void GUIElement::CopyBaseTo(GUIElement& copy) const {
  copy.m_renderProxy = m_renderProxy;
  copy.m_unitsPerPixel = m_unitsPerPixel;
  copy.m_pointsPerPixel = m_pointsPerPixel;
  copy.m_name = m_name;
  copy.m_hovered[0] = m_hovered[0];
  copy.m_hovered[1] = m_hovered[1];
  copy.m_pressed = m_pressed;
  copy.m_selected = m_selected;
  copy.m_time = m_time;
  copy.m_parentRect = m_parentRect;
  copy.m_halfSize = m_halfSize;
  copy.m_halfSizePixels = m_halfSizePixels;
  copy.m_center = m_center;
  copy.m_cornerOffset = m_cornerOffset;
  copy.m_constraints = m_constraints;
  copy.m_localTransform = m_localTransform;
  copy.m_rotation = m_rotation;
  for (int i = 0; i < 5; ++i) copy.m_uniforms[i] = m_uniforms[i];
  copy.m_uniformsDefinition = m_uniformsDefinition;
  copy.m_clipRect = m_clipRect;
  copy.m_isRoot = m_isRoot;
  copy.m_eventMask = m_eventMask;
  copy.m_visible = m_visible;
}

// ---- set-up -------------------------------------------------------------------------------

void GUIElement::SetNameAndActor(const std::string& name, std::unique_ptr<GUIActor> actor) {
  m_name = name;
  // A null actor is replaced by the one that does nothing.
  m_actor = actor ? std::move(actor) : std::make_unique<GUIActor>();
}

void GUIElement::SetRenderProxy(const QF::RenderProxy& proxy) {
  m_renderProxy = proxy;
  FindUniforms();
}

void GUIElement::FindUniforms() {
  // The order has to match the index constants with which DrawSelf reads m_uniforms.
  static const char* const kNames[5] = {"u_local2dTransform", "u_focus", "u_texture", "u_texture2",
                                        "u_dimensionsInPixels"};
  const std::shared_ptr<QF::Material>& material = m_renderProxy.GetMaterial();
  const std::shared_ptr<QF::MaterialDefinition> definition =
      material ? material->GetDefinition() : nullptr;
  // -1 marks a parameter that is not available, and DrawSelf skips it; without a definition all
  // five are -1.
  for (int i = 0; i < 5; ++i) m_uniforms[i] = definition ? material->GetParameterIndex(kNames[i]) : -1;
  // Remembers which definition the indices belong to, so DrawSelf can notice a changed material.
  m_uniformsDefinition = definition;
}

void GUIElement::AddLayoutConstraint(int32_t kind, int32_t unit, float value) {
  m_constraints.push_back({kind, unit, value});
}

void GUIElement::SetLayoutConstraint(int32_t kind, int32_t unit, float value) {
  // Changes the first constraint of the kind and adds none when there is no match.
  for (LayoutConstraint& constraint : m_constraints) {
    if (constraint.kind == kind) {
      constraint.unit = unit;
      constraint.value = value;
      return;
    }
  }
}

void GUIElement::SetLayoutConstraintValue(size_t index, float value) {
  if (index < m_constraints.size()) m_constraints[index].value = value;
}

void GUIElement::SetClipRect(const glm::vec2& leftTop, const glm::vec2& rightBottom) {
  // Lasts only until the next layout for a root, which resets it to the screen, and for a child
  // whose parent is laid out recursively.
  m_clipRect = glm::vec4(leftTop.x, leftTop.y, rightBottom.x, rightBottom.y);
  for (const std::unique_ptr<GUIElement>& child : m_children)
    child->SetClipRect(leftTop, rightBottom);
}

void GUIElement::SetCollapsed(const std::string& keep, bool collapsed, const glm::vec4& colour) {
  for (const std::unique_ptr<GUIElement>& child : m_children) {
    // Only direct children are switched. Expanding shows each of them except the kept one,
    // whatever its visibility was before collapsing.
    if (child->m_name != keep) child->m_visible = !collapsed;
  }
  m_renderProxy.SetColor(collapsed ? glm::vec4(0.0f) : colour);
}

float GUIElement::GetWidthInPoints() const {
  // Units to pixels to points, with the scales of the last Layout: a half width of 0.5 at 0.01
  // units per pixel is 100 pixels, and at 0.5 points per pixel that makes 50 points.
  return 2.0f * m_halfSize.x / m_unitsPerPixel.x * m_pointsPerPixel.x;
}

bool GUIElement::IsPointOver(const glm::vec2& point, const glm::vec2& center) const {
  const float clipLeft = m_clipRect.x, clipTop = m_clipRect.y, clipRight = m_clipRect.z,
              clipBottom = m_clipRect.w;
  // The point has to be inside both the element and the clip rectangle. The comparisons are
  // strict, so a point on an edge misses and an element of zero size is never hit. The centre is a
  // parameter so that Draggable can test its drag position. Rotation is not considered.
  return std::fabs(center.x - point.x) < m_halfSize.x &&
         std::fabs(center.y - point.y) < m_halfSize.y &&
         std::fabs((clipLeft + clipRight) * 0.5f - point.x) < (clipRight - clipLeft) * 0.5f &&
         std::fabs((clipTop + clipBottom) * 0.5f - point.y) < (clipTop - clipBottom) * 0.5f;
}

// ---- virtual operations -------------------------------------------------------------------

void GUIElement::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  for (const std::unique_ptr<GUIElement>& child : m_children) child->RegisterEvents(manager, mask);
}

void GUIElement::UnregisterEvents() {
  for (const std::unique_ptr<GUIElement>& child : m_children) child->UnregisterEvents();
}

void GUIElement::SetEnabled(bool enabled) {
  for (const std::unique_ptr<GUIElement>& child : m_children) child->SetEnabled(enabled);
}

void GUIElement::SetVisibleRect(const glm::vec2&, const glm::vec2&) {}

void GUIElement::Layout(const GUIScreenInfo& screen, float dt, bool recursive) {
  const float halfWidth = screen.halfHeight * screen.aspect;
  if (m_isRoot) {
    // The root fills the screen, centred on the origin: a half height of 1 and an aspect of 1.5
    // give (-1.5, 1, 1.5, -1).
    m_parentRect = glm::vec4(-halfWidth, screen.halfHeight, halfWidth, -screen.halfHeight);
    m_clipRect = m_parentRect;
  }
  m_unitsPerPixel = glm::vec2(2.0f * halfWidth / float(screen.widthPixels),
                              2.0f * screen.halfHeight / float(screen.heightPixels));
  m_pointsPerPixel = screen.pointsPerPixel;

  const float pLeft = m_parentRect.x, pTop = m_parentRect.y, pRight = m_parentRect.z,
              pBottom = m_parentRect.w;
  const float pWidth = pRight - pLeft, pHeight = pTop - pBottom;
  const float upx = m_unitsPerPixel.x, upy = m_unitsPerPixel.y;
  const float ppx = m_pointsPerPixel.x, ppy = m_pointsPerPixel.y;
  // A constraint's value as a horizontal or vertical length in GUI units.
  auto horizontal = [&](const LayoutConstraint& c) {
    switch (c.unit) {
      case LayoutConstraint::Rel:
        return pWidth * c.value * 0.01f;
      case LayoutConstraint::Pt:
        // Points to pixels to units: 30 points at 0.5 points per pixel are 60 pixels, which at
        // 0.001 units per pixel make 0.06.
        return c.value / ppx * upx;
      default:
        return c.value;
    }
  };
  auto vertical = [&](const LayoutConstraint& c) {
    switch (c.unit) {
      case LayoutConstraint::Rel:
        return pHeight * c.value * 0.01f;
      case LayoutConstraint::Pt:
        return c.value / ppy * upy;
      default:
        return c.value;
    }
  };

  float L = 0, R = 0, T = 0, B = 0;
  bool hasLeft = false, hasRight = false, hasTop = false, hasBottom = false;
  // Pass 1: edges; it also notes which kinds occur, so the later passes run only when needed.
  uint32_t kinds = 0;
  for (const LayoutConstraint& c : m_constraints) {
    // The mask keeps the shift in range for any kind. Two kinds sharing a bit would at worst start
    // a pass for nothing, as each pass checks the kind itself.
    kinds |= 1u << (uint32_t(c.kind) & 31u);
    switch (c.kind) {
      case LayoutConstraint::Left:
        // Edge values count inwards from the parent's edge, so a positive Right moves left and a
        // positive Top moves down. Of several constraints for one edge, the last wins.
        hasLeft = true, L = pLeft + horizontal(c);
        break;
      case LayoutConstraint::Right:
        hasRight = true, R = pRight - horizontal(c);
        break;
      case LayoutConstraint::Top:
        hasTop = true, T = pTop - vertical(c);
        break;
      case LayoutConstraint::Bottom:
        hasBottom = true, B = pBottom + vertical(c);
        break;
      default:
        break;
    }
  }
  const auto has = [kinds](std::initializer_list<int32_t> list) {
    for (int32_t kind : list) {
      if (kinds & (1u << uint32_t(kind))) return true;
    }
    return false;
  };
  // Pass 2: sizes; once both edges of an axis are known, further sizes have no effect.
  for (const LayoutConstraint& c : m_constraints) {
    if (!has({LayoutConstraint::Width, LayoutConstraint::Height})) break;
    if (c.kind == LayoutConstraint::Width) {
      const float w = horizontal(c);
      // The size extends from whichever edge is known, or from the parent's left edge if neither
      // is. In a parent from -1.5 to 1.5, a Width of 50 % alone gives L = -1.5 and R = 0.
      if (hasLeft && !hasRight) {
        R = L + w, hasRight = true;
      } else if (hasRight && !hasLeft) {
        L = R - w, hasLeft = true;
      } else if (!hasLeft && !hasRight) {
        L = pLeft, R = L + w, hasLeft = hasRight = true;
      }
    } else if (c.kind == LayoutConstraint::Height) {
      const float h = vertical(c);
      if (hasTop && !hasBottom) {
        B = T - h, hasBottom = true;
      } else if (hasBottom && !hasTop) {
        T = B + h, hasTop = true;
      } else if (!hasTop && !hasBottom) {
        T = pTop, B = T - h, hasTop = hasBottom = true;
      }
    }
  }
  // Pass 3: aspect ratio.
  for (const LayoutConstraint& c : m_constraints) {
    if (!has({LayoutConstraint::ConstAspect})) break;
    if (c.kind != LayoutConstraint::ConstAspect) continue;
    const float a = c.value;
    // The ratio is width over height. With one vertical edge known, the height follows from the
    // width: L to R of 3, a ratio of 2 and T = 1 give B = -0.5. Otherwise the width follows from
    // the height, unless both horizontal edges are already fixed.
    if (hasTop != hasBottom) {
      if (hasTop) {
        B = T - (R - L) / a;
      } else {
        T = B + (R - L) / a;
      }
    } else if (hasLeft && !hasRight) {
      R = L + (T - B) * a;
    } else if (hasRight && !hasLeft) {
      L = R - (T - B) * a;
    } else if (!hasLeft && !hasRight) {
      // Only the width matters at this point; a horizontal centring constraint in pass 4 moves the
      // box and keeps it.
      L = 0, R = (T - B) * a;
    }
  }
  // Pass 4: centring.
  for (const LayoutConstraint& c : m_constraints) {
    if (!has({LayoutConstraint::CenterLeft, LayoutConstraint::CenterRight,
              LayoutConstraint::CenterBottom, LayoutConstraint::CenterTop}))
      break;
    // Centring moves the box without resizing it, so it has to follow the passes that settle the
    // size. In a parent from -1.5 to 1.5, CenterLeft at 50 % puts the centre at 0, and a box 1
    // wide runs from -0.5 to 0.5.
    const float w = R - L, h = T - B;
    switch (c.kind) {
      case LayoutConstraint::CenterLeft: {
        const float centre = pLeft + horizontal(c);
        L = centre - w / 2, R = L + w;
        break;
      }
      case LayoutConstraint::CenterRight: {
        const float centre = pRight - horizontal(c);
        R = centre + w / 2, L = R - w;
        break;
      }
      case LayoutConstraint::CenterBottom: {
        const float centre = pBottom + vertical(c);
        B = centre - h / 2, T = B + h;
        break;
      }
      case LayoutConstraint::CenterTop: {
        const float centre = pTop - vertical(c);
        T = centre + h / 2, B = T - h;
        break;
      }
      default:
        break;
    }
  }

  m_halfSize = glm::vec2((R - L) / 2, (T - B) / 2);
  m_center = glm::vec2((R + L) / 2, (T + B) / 2);
  m_halfSizePixels = m_halfSize / m_unitsPerPixel;
  // The actor runs once size and centre are known and before the corner offset and the children's
  // rectangle are derived, so its changes reach both. m_halfSizePixels has been computed already
  // and keeps the size from the constraints.
  if (m_actor)
    m_actor->Update(dt, m_renderProxy, m_halfSize, m_center, m_hovered[0] || m_hovered[1],
                    m_pressed, m_selected);
  m_time += dt;
  m_renderProxy.SetTime(m_time);
  // Measured from the screen's top left corner to the element's bottom left one, with y counting
  // down. A centred element of half height 0.25 on a screen of half height 1 gives y = 1.25.
  m_cornerOffset = glm::vec2(halfWidth + (m_center.x - m_halfSize.x),
                             screen.halfHeight - (m_center.y - m_halfSize.y));
  if (!recursive) return;
  const glm::vec4 rect(m_center.x - m_halfSize.x, m_center.y + m_halfSize.y,
                       m_center.x + m_halfSize.x, m_center.y - m_halfSize.y);
  for (const std::unique_ptr<GUIElement>& child : m_children) {
    // Set before the child's Layout, which reads it as its reference. The clip rectangle is passed
    // on unchanged, so a child may reach beyond its parent's box.
    child->m_parentRect = rect;
    child->m_clipRect = m_clipRect;
    child->Layout(screen, dt, true);
  }
}

bool GUIElement::IsCulled() const {
  const float cx = (m_clipRect.x + m_clipRect.z) * 0.5f, cy = (m_clipRect.y + m_clipRect.w) * 0.5f;
  const float hx = (m_clipRect.z - m_clipRect.x) * 0.5f, hy = (m_clipRect.y - m_clipRect.w) * 0.5f;
  // Two boxes are apart when their centres differ by more than the sum of their half sizes. With 1
  // and 0.25, a distance of 1.25 still touches and is drawn, while 1.3 is culled.
  return std::fabs(cx - m_center.x) > hx + m_halfSize.x ||
         std::fabs(cy - m_center.y) > hy + m_halfSize.y;
}

void GUIElement::DrawSelf(const glm::mat4& viewProjection) {
  // Only a quad that is drawn needs its transform (containers are most of a tree).
  const std::shared_ptr<QF::Material>& material = m_renderProxy.GetMaterial();
  if (!material) return;
  const float c = m_rotation.x, s = m_rotation.y;
  // The columns are the x axis, the y axis and the centre, with m_rotation holding cosine and
  // sine. Unrotated, the quad corner (1, 1) lands on the centre plus the half size.
  m_localTransform = glm::mat3(glm::vec3(m_halfSize.x * c, m_halfSize.x * s, 0.0f),
                               glm::vec3(-m_halfSize.y * s, m_halfSize.y * c, 0.0f),
                               glm::vec3(m_center.x, m_center.y, 1.0f));
  if (!material->GetDefinition()) return;
  // A material swapped in since the last look-up numbers its parameters its own way.
  if (m_uniformsDefinition.lock() != material->GetDefinition()) FindUniforms();
  QF::MaterialDefinition& definition = *material->GetDefinition();
  float* values = material->GetValues();
  if (m_uniforms[kLocal2dTransform] != -1)
    definition.GetParameter(m_uniforms[kLocal2dTransform])->SetMat3(values, m_localTransform);
  if (m_uniforms[kFocus] != -1)
    definition.GetParameter(m_uniforms[kFocus])
        ->SetFloat(values, (m_hovered[0] || m_hovered[1]) ? 1.0f : 0.0f);
  if (m_uniforms[kTexture] != -1) definition.GetParameter(m_uniforms[kTexture])->SetInt(values, 0);
  if (m_uniforms[kTexture2] != -1)
    definition.GetParameter(m_uniforms[kTexture2])->SetInt(values, 1);
  // The value passed is half the size: an element 200 pixels wide sends 100.
  if (m_uniforms[kDimensionsInPixels] != -1)
    definition.GetParameter(m_uniforms[kDimensionsInPixels])->SetVec2(values, m_halfSizePixels);
  m_renderProxy.Draw(viewProjection, glm::vec3(0.0f));
}

void GUIElement::Draw(const glm::mat4& viewProjection, bool recursive) {
  // A hidden or culled element takes its whole subtree with it, including children that reach
  // outside its box.
  if (!m_visible || IsCulled()) return;
  DrawSelf(viewProjection);
  if (!recursive) return;
  // Children are drawn after their parent and in list order, so a later sibling comes after an
  // earlier one.
  for (const std::unique_ptr<GUIElement>& child : m_children) child->Draw(viewProjection, true);
}
