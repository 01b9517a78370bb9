// Every shipped layout as a person sees it: loaded from the installed resources, laid out on
// the view that shows it, each label's text (as the text engine queues its glyphs) lies inside
// its label's box, unless a scroll window clips it on purpose or the label is a bare anchor
// of no size; every text the monitor shows is at least 9 pixels high from its baseline to its
// capitals' top in a 1200 x 800 window, and so is every text of every panel and radial menu in
// the desktop headset once the eye leans in to it; the menus' Tools grid, built from the
// shipped tool list, keeps each tool's name under its own button; and the main menu's letter
// keys stand apart, beside the list and clear of the switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menutestcore.h"
#include "menustates/toolselectionmenustate/toolselectionmenustate.h"
#include "platform/openvr/desktopruntime.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/fakevr.h"
#include "toolchain/toolchain.h"

namespace {

// The panels' views (the menu manager's table); every other layout is a menu of view 0 or
// a template that a menu of view 0 places.
const std::map<std::string, int> kLayoutViews = {{"NavigationBar.xml", 1}, {"ToolbarRight.xml", 2},
                                                 {"ToolbarLeft.xml", 3},   {"ToolmenuRight.xml", 4},
                                                 {"ToolmenuLeft.xml", 5},  {"ViewerPodium.xml", 6},
                                                 {"Prompt.xml", 7},        {"ToolList.xml", 8}};

struct LayoutBox {
  float left, top, right, bottom;  // pixels from the frame's top-left corner, y down
};

// The label's own box, in the pixels of a 72-dpi frame.
LayoutBox LayoutLabelBox(const Label& label) {
  const glm::vec2 corner = label.m_cornerOffset / label.m_unitsPerPixel;
  const glm::vec2 size = 2.0f * label.m_halfSize / label.m_unitsPerPixel;
  return {corner.x, corner.y - size.y, corner.x + size.x, corner.y};
}

// The glyphs the label queued, from the batch's vertices (pixels times the clip scale).
bool LayoutQueuedBox(const GlyphBatch& batch, size_t firstQuad, const glm::ivec2& frame,
                     LayoutBox& box) {
  const size_t quads = batch.GetQuadCount();
  if (quads <= firstQuad) return false;
  box = {1e9f, 1e9f, -1e9f, -1e9f};
  for (size_t i = firstQuad * 4; i < quads * 4; ++i) {
    const GlyphBatch::Vertex& v = batch.GetVertices()[i];
    const float x = v.x * float(frame.x) * 0.5f, y = -v.y * float(frame.y) * 0.5f;
    box.left = std::min(box.left, x);
    box.right = std::max(box.right, x);
    box.top = std::min(box.top, y);
    box.bottom = std::max(box.bottom, y);
  }
  return true;
}

// The shown labels; those in a scroll window too with `scrolled`.
// The box of a capital H in the label's place and type (its text put back after), in the
// pixels of the view's frame; false when the label queues no glyph there.
bool LayoutCapBox(Label& label, GlyphBatch& batch, const VirtualDisplay::ViewSurface& surface,
                  LayoutBox& cap) {
  const std::string text = label.m_text;
  label.m_text = "H";
  const size_t first = batch.GetQuadCount();
  label.Draw(glm::mat4(1.0f), false);
  label.m_text = text;
  return LayoutQueuedBox(batch, first, glm::ivec2(surface.width, surface.height), cap);
}

void LayoutCollectLabels(GUIElement& element, bool clipped, std::vector<Label*>& out,
                         bool scrolled = false) {
  if (!element.m_visible) return;
  clipped = clipped || (!scrolled && dynamic_cast<ScrollWindow*>(&element) != nullptr);
  if (auto* label = dynamic_cast<Label*>(&element); label && !clipped) out.push_back(label);
  for (const std::unique_ptr<GUIElement>& child : element.GetChildren())
    LayoutCollectLabels(*child, clipped, out, scrolled);
}

std::vector<std::string> ShippedLayoutFiles() {
  const boost::filesystem::path folder = boost::filesystem::path(OV_RESOURCES_DIR) / "Menus";
  std::vector<std::string> layouts;
  for (const auto& entry : boost::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".xml" && entry.path().filename().string()[0] != '_')
      layouts.push_back(entry.path().filename().string());
  std::sort(layouts.begin(), layouts.end());
  return layouts;
}

class ShippedLayouts : public OvMenuTest::MenuGLCoreTest {};

TEST_F(ShippedLayouts, EveryLabelsTextLiesInsideItsBox) {
  const std::vector<std::string> layouts = ShippedLayoutFiles();
  ASSERT_GT(layouts.size(), 60u);

  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  GlyphBatch& batch = *TextEngine::GetInstance().GetBatch();
  size_t checked = 0;
  for (const std::string& layout : layouts) {
    std::unique_ptr<GUIElement> root = GUILoader::GetInstance().LoadDOC(layout.c_str());
    ASSERT_TRUE(root) << layout;
    const auto view = kLayoutViews.find(layout);
    const int v = view == kLayoutViews.end() ? 0 : view->second;
    const VirtualDisplay::ViewSurface surface = display.GetSurface(v);
    ASSERT_GT(surface.width, 0) << layout;
    display.Bind(v);
    MenuStateMachine::LayoutView(display, v, root.get(), 0.0f);
    std::vector<Label*> labels;
    LayoutCollectLabels(*root, false, labels);
    for (Label* label : labels) {
      const LayoutBox own = LayoutLabelBox(*label);
      if (label->m_text.empty() || own.right - own.left < 1.0f) continue;
      const size_t first = batch.GetQuadCount();
      label->Draw(glm::mat4(1.0f), false);
      LayoutBox text{};
      if (!LayoutQueuedBox(batch, first, glm::ivec2(surface.width, surface.height), text)) continue;
      ++checked;
      // Descenders may hang below a bottom-aligned line, a top-aligned one may reach a little
      // above its box: a third of the line's height either way; across, two pixels.
      const float slack = 0.34f * (text.bottom - text.top);
      EXPECT_TRUE(text.left >= own.left - 2.0f && text.right <= own.right + 2.0f &&
                  text.top >= own.top - slack && text.bottom <= own.bottom + slack)
          << layout << ": \"" << label->m_name << "\" (\"" << label->m_text << "\") draws at "
          << text.left << ".." << text.right << " x " << text.top << ".." << text.bottom
          << ", its box is " << own.left << ".." << own.right << " x " << own.top << ".."
          << own.bottom;
    }
    display.UnBind();
  }
  EXPECT_GT(checked, 150u);
}

// At the monitor (1200 x 800, 60 degrees) with the menus open as a person opens them: every
// label's type, from the baseline to a capital's top (an "H" in the label's style, from the
// glyph box the text engine queues), projected from its view into the window, is 9 pixels
// high at least. The monitor shows the main panel (view 0, with its menus and templates), the
// navigation bar (1) and the prompt (7); the toolbars and tool menus (2-5, and the tools'
// "...ToolMenu.xml" screens), the podium (6) and the tool list (8) are the hands' and the
// room's, not the monitor's.
TEST_F(ShippedLayouts, EveryTextAtTheMonitorIsNinePixelsHighAtLeast) {
  const glm::vec2 window(1200.0f, 800.0f);
  QF::Camera camera;
  camera.SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
  camera.SetPosition(glm::vec3(0.0f, 1.5f, 2.0f));
  camera.SetViewDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  camera.SetPerspective(60.0f, window.x / window.y);
  camera.Update();
  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  display.SetReadingView(true);
  display.ResetPosition(true);
  display.Draw(&camera, true);
  const glm::mat4 vp = camera.GetProjectionMatrix() * camera.GetViewMatrix();
  // A point of the view's frame (pixels from its top-left corner) in window pixels.
  const auto shown = [&](int v, const glm::vec2& pixel) {
    const VirtualDisplay::ViewSurface surface = display.GetSurface(v);
    const glm::vec2 half = display.GetViewHalfSize(v);
    const glm::vec2 local((2.0f * pixel.x / float(surface.width) - 1.0f) * half.x,
                          (1.0f - 2.0f * pixel.y / float(surface.height)) * half.y);
    const glm::vec4 clip = vp * display.GetViewWorldMatrix(v) * glm::vec4(local, 0.0f, 1.0f);
    return glm::vec2(clip.x / clip.w + 1.0f, 1.0f - clip.y / clip.w) * 0.5f * window;
  };

  GlyphBatch& batch = *TextEngine::GetInstance().GetBatch();
  size_t checked = 0;
  float smallest = 1e9f;
  for (const std::string& layout : ShippedLayoutFiles()) {
    const auto view = kLayoutViews.find(layout);
    const int v = view == kLayoutViews.end() ? 0 : view->second;
    const bool toolScreen = layout.size() > 12 && layout.substr(layout.size() - 12) == "ToolMenu.xml";
    if ((v != 0 && v != 1 && v != 7) || toolScreen) continue;
    std::unique_ptr<GUIElement> root = GUILoader::GetInstance().LoadDOC(layout.c_str());
    ASSERT_TRUE(root) << layout;
    const VirtualDisplay::ViewSurface surface = display.GetSurface(v);
    display.Bind(v);
    MenuStateMachine::LayoutView(display, v, root.get(), 0.0f);
    std::vector<Label*> labels;
    LayoutCollectLabels(*root, false, labels);
    for (Label* label : labels) {
      if (label->m_text.empty()) continue;
      const std::string text = label->m_text;
      LayoutBox cap{};
      if (!LayoutCapBox(*label, batch, surface, cap)) continue;
      const float x = 0.5f * (cap.left + cap.right);
      const float high = shown(v, {x, cap.bottom}).y - shown(v, {x, cap.top}).y;
      ++checked;
      smallest = std::min(smallest, high);
      EXPECT_GE(high, 9.0f) << layout << ": \"" << label->m_name << "\" (\"" << text
                            << "\") is " << high << " window pixels high ("
                            << cap.bottom - cap.top << " of its view's)";
    }
    display.UnBind();
  }
  display.SetReadingView(false);
  EXPECT_GT(checked, 60u);
  std::cout << "smallest text at the monitor: " << smallest << " window pixels\n";
}

// In the desktop headset (1200 x 800, the eye's 80 degrees) the display stands where the
// desktop headset places it, its text grown by the desktop headset's scale: as the person
// stands, the main panel and the navigation bar lie whole in the window and every label of the
// layouts they show is 9 pixels high at least from its baseline to a capital's top, and so are
// the right hand's radial captions where its tip rests. A person who points the cursor at a
// text and holds the lean key moves the eye along the cursor's ray by the display's reading
// lean, and there every label of every layout on the panel that shows it (the main panel and
// its menus, the navigation bar, the toolbars, the tool menus with each tool's
// "...ToolMenu.xml" screen, the prompt and the tool list) is 9 pixels high at least.
TEST_F(ShippedLayouts, EveryTextInTheDesktopHeadsetIsNinePixelsHighLeaningIn) {
  const glm::vec2 window(1200.0f, 800.0f);
  const float tangent = Platform::OpenVR::DesktopRuntime::kTangent;
  const glm::vec3 eye(0.0f, 1.5f, 2.0f), forward(0.0f, 1.0f, 0.0f), up(0.0f, 0.0f, 1.0f);
  QF::Camera camera;
  camera.SetUpVector(up);
  camera.SetPosition(eye);
  camera.SetViewDirection(forward);
  camera.SetPerspective(glm::degrees(2.0f * std::atan(tangent)), window.x / window.y);
  camera.Update();
  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  ASSERT_FALSE(display.GetIsReadingView());
  display.SetDesktopHeadset(true);
  display.ResetPosition(true);
  display.Draw(&camera, true);
  bool wasShown[10];
  for (int v = 0; v < 10; ++v) wasShown[v] = display.IsViewShown(v);
  const glm::mat4 projection =
      glm::perspective(2.0f * std::atan(tangent), window.x / window.y, 0.01f, 100.0f);
  const auto seenFrom = [&](const glm::vec3& from, const glm::vec3& point) {
    const glm::vec4 clip = projection * glm::lookAt(from, from + forward, up) * glm::vec4(point, 1.0f);
    return glm::vec2(clip.x / clip.w + 1.0f, 1.0f - clip.y / clip.w) * 0.5f * window;
  };
  // A point of the view's frame (pixels from its top-left corner) in the world; the radial
  // menus (10, 11) are drawn at the hand.
  const auto world = [&](int v, const glm::vec2& pixel) {
    const VirtualDisplay::ViewSurface surface = display.GetSurface(v);
    const bool radial = v == 10 || v == 11;
    const glm::vec2 half = radial ? VirtualDisplay::GetRadialHalfSize() : display.GetViewHalfSize(v);
    const glm::mat4 M = radial ? display.GetRadialWorldMatrix(v == 11) : display.GetViewWorldMatrix(v);
    const glm::vec2 local((2.0f * pixel.x / float(surface.width) - 1.0f) * half.x,
                          (1.0f - 2.0f * pixel.y / float(surface.height)) * half.y);
    return glm::vec3(M * glm::vec4(local, 0.0f, 1.0f));
  };

  GlyphBatch& batch = *TextEngine::GetInstance().GetBatch();
  TextEngine& engine = TextEngine::GetInstance();
  // The window pixels of a view's frame's point as one stands.
  const auto standing = [&](int v, const glm::vec2& pixel) { return seenFrom(eye, world(v, pixel)); };
  // As one stands, each text of the layout's labels (the radial menu's filled with the longest
  // captions its tools give) keeps clear of every other element and every other text, whose
  // box does not hold it, and is 9 pixels high at least as it is drawn: within its own box,
  // broken at spaces or drawn smaller, or past its box only where that is 9 pixels high.
  const std::vector<std::string> radialCaptions = {"Transform<n>Surfaces On", "Reset<n>Surfaces",
                                                   "Turn On<n>Pointer", "Rotate<n>Data", "Cancel"};
  const auto standApart = [&](const std::string& layout, int v, GUIElement& root,
                              const std::vector<Label*>& labels) {
    const VirtualDisplay::ViewSurface surface = display.GetSurface(v);
    const glm::ivec2 frame(surface.width, surface.height);
    struct Placed {
      const GUIElement* element;
      std::vector<const GUIElement*> above;  // its ancestors
      LayoutBox box;
    };
    std::vector<Placed> placed;
    std::vector<const GUIElement*> path;
    const std::function<void(const GUIElement&)> walk = [&](const GUIElement& element) {
      if (!element.m_visible) return;
      const glm::vec2 corner = element.m_cornerOffset / element.m_unitsPerPixel;
      const glm::vec2 size = 2.0f * element.m_halfSize / element.m_unitsPerPixel;
      if (size.x >= 1.0f && size.y >= 1.0f)
        placed.push_back({&element, path, {corner.x, corner.y - size.y, corner.x + size.x, corner.y}});
      path.push_back(&element);
      for (const std::unique_ptr<GUIElement>& child : element.GetChildren()) walk(*child);
      path.pop_back();
    };
    walk(root);
    struct Caption {
      const Label* label;
      std::string text;
      LayoutBox glyphs, plain;
    };
    std::vector<Caption> captions;
    size_t filled = 0;
    for (Label* label : labels) {
      const std::string kept = label->m_text;
      if (v == 11 && kept.empty() && filled < radialCaptions.size())
        label->m_text = radialCaptions[filled++];
      const std::string text = label->m_text;
      const LayoutBox own = LayoutLabelBox(*label);
      LayoutBox glyphs{}, grown{};
      size_t first = batch.GetQuadCount();
      label->Draw(glm::mat4(1.0f), false);
      const bool drawn = !text.empty() && own.right - own.left >= 1.0f &&
                         LayoutQueuedBox(batch, first, frame, glyphs);
      // The same text at the full scale, and a capital there, give the scale it is drawn at.
      const float scale = engine.GetTextScale(), leastScale = engine.GetLeastTextScale();
      engine.SetTextScale(scale);
      first = batch.GetQuadCount();
      label->Draw(glm::mat4(1.0f), false);
      const bool full = drawn && LayoutQueuedBox(batch, first, frame, grown);
      LayoutBox cap{}, plain{};
      const bool capital = full && LayoutCapBox(*label, batch, surface, cap);
      // And at its size, where the layout itself may lay it over what a state hides.
      engine.SetTextScale(1.0f);
      first = batch.GetQuadCount();
      label->Draw(glm::mat4(1.0f), false);
      LayoutQueuedBox(batch, first, frame, plain);
      engine.SetTextScale(scale, leastScale);
      label->m_text = kept;
      if (!capital) continue;
      const bool broken = glyphs.bottom - glyphs.top > 1.3f * (grown.bottom - grown.top);
      const float drawnScale =
          broken ? 1.0f : (glyphs.right - glyphs.left) / std::max(1.0f, grown.right - grown.left);
      const float x = 0.5f * (cap.left + cap.right);
      const float high =
          drawnScale * (standing(v, {x, cap.bottom}).y - standing(v, {x, cap.top}).y);
      EXPECT_GE(high, 9.0f) << layout << ": \"" << text << "\" is drawn " << high
                            << " window pixels high as one stands";
      const float slack = 0.34f * (grown.bottom - grown.top);
      const bool inside = glyphs.left >= own.left - 2.0f && glyphs.right <= own.right + 2.0f &&
                          glyphs.top >= own.top - slack && glyphs.bottom <= own.bottom + slack;
      EXPECT_TRUE(inside || high < 9.5f)
          << layout << ": \"" << text << "\" runs past its box though it is " << high
          << " window pixels high: " << glyphs.left << ".." << glyphs.right << " x " << glyphs.top
          << ".." << glyphs.bottom << ", its box " << own.left << ".." << own.right << " x "
          << own.top << ".." << own.bottom;
      std::cout << layout << " \"" << text << "\": " << (broken ? "broken, " : "") << high
                << " px, drawn at " << drawnScale * scale << "\n";
      captions.push_back({label, text, glyphs, plain});
    }
    const auto meet = [](const LayoutBox& a, const LayoutBox& b) {
      return a.left + 1.0f < b.right && b.left + 1.0f < a.right && a.top + 1.0f < b.bottom &&
             b.top + 1.0f < a.bottom;
    };
    const auto holds = [](const LayoutBox& outer, const LayoutBox& inner) {
      return outer.left <= inner.left && outer.right >= inner.right && outer.top <= inner.top &&
             outer.bottom >= inner.bottom;
    };
    const auto find = [&](const GUIElement* element) {
      return std::find_if(placed.begin(), placed.end(),
                          [&](const Placed& p) { return p.element == element; });
    };
    // The box of the caption's parent (its button), or its own.
    const auto owner = [&](const Label* label) {
      const auto mine = find(label);
      if (mine != placed.end() && !mine->above.empty())
        if (const auto up = find(mine->above.back()); up != placed.end()) return up->box;
      return LayoutLabelBox(*label);
    };
    // What the layout itself lays the caption over (a state shows one of them, or the
    // caption is a hint over a picker), with all it holds, is not a neighbour.
    const auto under = [&](const Caption& a, const Placed& other) {
      if (meet(a.plain, other.box)) return true;
      for (const GUIElement* up : other.above)
        if (const auto it = find(up); it != placed.end() && meet(a.plain, it->box)) return true;
      return false;
    };
    for (size_t i = 0; i < captions.size(); ++i) {
      const Caption& a = captions[i];
      const LayoutBox own = LayoutLabelBox(*a.label);
      for (size_t j = i + 1; j < captions.size(); ++j)
        EXPECT_FALSE(!meet(a.plain, captions[j].plain) &&
                     !meet(owner(a.label), owner(captions[j].label)) &&
                     meet(a.glyphs, captions[j].glyphs))
            << layout << ": \"" << a.text << "\" runs into \"" << captions[j].text << "\"";
      const auto mine = find(a.label);
      for (const Placed& other : placed) {
        if (other.element == a.label || dynamic_cast<const Label*>(other.element) ||
            holds(other.box, own) || under(a, other) ||
            std::find(other.above.begin(), other.above.end(), a.label) != other.above.end())
          continue;
        if (mine != placed.end() &&
            std::find(mine->above.begin(), mine->above.end(), other.element) != mine->above.end())
          continue;
        EXPECT_FALSE(meet(a.glyphs, other.box))
            << layout << ": \"" << a.text << "\" runs into \"" << other.element->m_name
            << "\" at " << other.box.left << ".." << other.box.right << " x " << other.box.top
            << ".." << other.box.bottom;
      }
    }
  };
  size_t checked = 0;
  float smallest = 1e9f, smallestUnleaned = 1e9f;
  std::set<int> views;
  // Every text of `layout` on view `v` (the empty ones too when `captions`: a tool fills them).
  const auto measure = [&](const std::string& layout, int v, bool captions, float& least,
                           float& leastUnleaned) {
    views.insert(v);
    std::unique_ptr<GUIElement> root = GUILoader::GetInstance().LoadDOC(layout.c_str());
    ASSERT_TRUE(root) << layout;
    const VirtualDisplay::ViewSurface surface = display.GetSurface(v);
    display.Bind(v);
    MenuStateMachine::LayoutView(display, v, root.get(), 0.0f);
    std::vector<Label*> labels;
    LayoutCollectLabels(*root, false, labels, true);
    for (Label* label : labels) {
      if (label->m_text.empty() && !captions) continue;
      const std::string text = label->m_text;
      LayoutBox cap{};
      if (!LayoutCapBox(*label, batch, surface, cap)) continue;
      const float x = 0.5f * (cap.left + cap.right);
      // A template laid out alone, or a text placed past its panel's frame, is not seen there.
      if (x < 0.0f || x > float(surface.width) || cap.top < 0.0f || cap.bottom > float(surface.height))
        continue;
      const glm::vec3 top = world(v, {x, cap.top}), bottom = world(v, {x, cap.bottom});
      const glm::vec3 ray = glm::normalize(0.5f * (top + bottom) - eye);
      const float lean = display.GetReadingLean(eye, ray, tangent, true);
      // With the menus shut the main panel and the navigation bar are not there to read; away
      // from the panel there is nothing.
      if (v == 0 || v == 1) {
        EXPECT_EQ(display.GetReadingLean(eye, ray, tangent, false), 0.0f);
      }
      EXPECT_EQ(display.GetReadingLean(eye, -ray, tangent, true), 0.0f) << layout;
      const glm::vec3 leaned = eye + lean * ray;
      const float high = seenFrom(leaned, bottom).y - seenFrom(leaned, top).y;
      const float unleaned = seenFrom(eye, bottom).y - seenFrom(eye, top).y;
      ++checked;
      least = std::min(least, high);
      leastUnleaned = std::min(leastUnleaned, unleaned);
      EXPECT_GE(high, 9.0f) << layout << ": \"" << label->m_name << "\" (\"" << text << "\") is "
                            << high << " window pixels high leaning in " << lean << " m ("
                            << unleaned << " without)";
      // The main panel, the navigation bar and the radial menu are read as one stands.
      if (v == 0 || v == 1 || v == 11) {
        const glm::vec2 at = seenFrom(eye, top), below = seenFrom(eye, bottom);
        EXPECT_TRUE(at.x >= 0.0f && at.x <= window.x && at.y >= 0.0f && below.y <= window.y)
            << layout << ": \"" << text << "\" lies outside the window at " << at.x << ", "
            << at.y;
        EXPECT_GE(unleaned, 9.0f) << layout << ": \"" << label->m_name << "\" (\"" << text
                                  << "\") is " << unleaned << " window pixels high as one stands";
      }
      // The lean stops short of the panel: the eye stays in front of what it reads.
      EXPECT_GT(glm::dot(0.5f * (top + bottom) - leaned, ray), 0.2f) << layout;
    }
    if (v == 0 || v == 1 || v == 11) standApart(layout, v, *root, labels);
    display.UnBind();
  };
  for (const std::string& layout : ShippedLayoutFiles()) {
    if (layout == "RadialMenu.xml") continue;
    const auto found = kLayoutViews.find(layout);
    const bool toolScreen = layout.size() > 12 && layout.substr(layout.size() - 12) == "ToolMenu.xml";
    // The tools' screens are mounted on the hand's tool menu; the podium is the room's.
    const int v = toolScreen ? 4 : found == kLayoutViews.end() ? 0 : found->second;
    if (v == 6) continue;
    for (int other = 0; other < 10; ++other) display.SetViewVisible(other, other == v);
    measure(layout, v, false, smallest, smallestUnleaned);
  }
  EXPECT_GT(checked, 200u);

  // The right hand's radial menu, opened where the tip rests (the hand's reach, 0.6 m, below
  // the view's middle), facing the eye as a tool anchors it.
  for (int other = 0; other < 10; ++other) display.SetViewVisible(other, false);
  display.SetControllers(std::make_shared<OvTest::FakeController>(), nullptr);
  const glm::vec3 anchor = eye + Platform::OpenVR::DesktopRuntime::kDefaultReach *
                                     glm::normalize(forward - glm::vec3(0.0f, 0.0f, 0.3f));
  const glm::vec3 toEye = glm::normalize(eye - anchor);
  const glm::vec3 across = glm::normalize(glm::vec3(-toEye.y, toEye.x, 0.0f));
  const glm::vec3 towards(across.y, -across.x, 0.0f);
  display.SetRadialTransform(glm::mat4(glm::vec4(across, 0.0f), glm::vec4(up, 0.0f),
                                       glm::vec4(towards, 0.0f), glm::vec4(anchor, 1.0f)),
                             true);
  display.SetViewVisible(11, true);
  float radial = 1e9f, radialUnleaned = 1e9f;
  const size_t before = checked;
  measure("RadialMenu.xml", 11, true, radial, radialUnleaned);
  EXPECT_EQ(checked - before, 5u);
  display.SetControllers(nullptr, nullptr);
  for (int v = 0; v < 10; ++v) display.SetViewVisible(v, wasShown[v]);
  // Every panel but the podium had its layouts measured.
  EXPECT_EQ(views, (std::set<int>{0, 1, 2, 3, 4, 5, 7, 8, 11}));
  // The main panel's corners as one stands lie in the window (the navigation bar's buttons
  // do, as their captions at their lower edges above; its frame's empty lower part reaches the
  // window's lower edge).
  for (int v : {0}) {
    const VirtualDisplay::ViewSurface surface = display.GetSurface(v);
    for (const glm::vec2& corner :
         {glm::vec2(0.0f), glm::vec2(surface.width, surface.height),
          glm::vec2(0.0f, surface.height), glm::vec2(surface.width, 0.0f)}) {
      const glm::vec2 at = seenFrom(eye, world(v, corner));
      EXPECT_TRUE(at.x >= 0.0f && at.x <= window.x && at.y >= 0.0f && at.y <= window.y)
          << "view " << v << "'s corner lies outside the window at " << at.x << ", " << at.y;
    }
  }
  display.SetDesktopHeadset(false);
  std::cout << "smallest text in the desktop headset: " << smallestUnleaned
            << " window pixels at the display, " << smallest << " leaning in; radial captions "
            << radialUnleaned << " at the hand's reach, " << radial << " leaning in\n";
}

TEST_F(ShippedLayouts, TheToolGridKeepsEachNameUnderItsOwnButton) {
  auto toolchain = std::make_shared<Toolchain>(m_core.get());
  toolchain->GetToolFactory().LoadTools(toolchain, "Toolchain.xml");
  MenuStateMachine& menus = *m_core->GetMenuStateMachine();
  menus.SetToolchain(toolchain);
  testing::internal::CaptureStdout();
  menus.PushState<EmptyMenuState>();
  ToolSelectionMenuState* grid = menus.PushState<ToolSelectionMenuState>();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(grid, nullptr);
  GUIElement* list = grid->GetRoot()->FindElement("ToolList");
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->GetChildCount(), 27u);

  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  const VirtualDisplay::ViewSurface surface = display.GetSurface(0);
  GlyphBatch& batch = *TextEngine::GetInstance().GetBatch();
  struct Name {
    std::string text;
    LayoutBox button, box, glyphs;
  };
  std::vector<Name> names;
  // At the monitor, and in the desktop headset, whose larger type makes the longest names
  // ("Coordinates", "Decorator", "Proofread") wider than their buttons.
  for (const bool desktop : {false, true}) {
    SCOPED_TRACE(desktop ? "in the desktop headset" : "at the monitor");
    display.SetDesktopHeadset(desktop);
    display.Bind(0);
    MenuStateMachine::LayoutView(display, 0, grid->GetRoot(), 0.0f);
    names.clear();
    for (const std::unique_ptr<GUIElement>& button : list->GetChildren()) {
      auto* label = dynamic_cast<Label*>(button->FindElement("ToolButtomLabel"));
      ASSERT_NE(label, nullptr);
      const glm::vec2 corner = button->m_cornerOffset / button->m_unitsPerPixel;
      const glm::vec2 size = 2.0f * button->m_halfSize / button->m_unitsPerPixel;
      Name name{label->m_text,
                {corner.x, corner.y - size.y, corner.x + size.x, corner.y},
                LayoutLabelBox(*label),
                {}};
      const size_t first = batch.GetQuadCount();
      label->Draw(glm::mat4(1.0f), false);
      ASSERT_TRUE(
          LayoutQueuedBox(batch, first, glm::ivec2(surface.width, surface.height), name.glyphs))
          << name.text;
      names.push_back(name);
    }
    display.UnBind();
    for (size_t i = 0; i < names.size(); ++i) {
      const Name& a = names[i];
      // Across, within its caption's box, which reaches a little into the gaps beside its
      // button (two pixels of slack).
      EXPECT_GE(a.glyphs.left, a.box.left - 2.0f) << a.text;
      EXPECT_LE(a.glyphs.right, a.box.right + 2.0f) << a.text;
      for (size_t j = i + 1; j < names.size(); ++j) {
        const Name& b = names[j];
        // Two pixels at least between the glyphs of two names.
        const bool apart = a.glyphs.right + 2.0f < b.glyphs.left ||
                           b.glyphs.right + 2.0f < a.glyphs.left ||
                           a.glyphs.bottom + 2.0f < b.glyphs.top ||
                           b.glyphs.bottom + 2.0f < a.glyphs.top;
        EXPECT_TRUE(apart) << "\"" << a.text << "\" runs into \"" << b.text << "\": "
                           << a.glyphs.left << ".." << a.glyphs.right << " and "
                           << b.glyphs.left << ".." << b.glyphs.right;
        // Nor into the next row's buttons.
        const bool clear = a.glyphs.right < b.button.left || b.button.right < a.glyphs.left ||
                           a.glyphs.bottom < b.button.top || b.button.bottom < a.glyphs.top;
        EXPECT_TRUE(clear) << "\"" << a.text << "\" runs into the button of \"" << b.text
                           << "\"";
      }
    }
  }
  display.SetDesktopHeadset(false);
  // The long names are the ones on two lines.
  const auto named = [&](const std::string& text) {
    return std::any_of(names.begin(), names.end(), [&](const Name& n) { return n.text == text; });
  };
  EXPECT_TRUE(named("Surface<n>selection"));
  EXPECT_TRUE(named("Edit<n>surfaces"));
  testing::internal::CaptureStdout();
  menus.PopAllStates();
  testing::internal::GetCapturedStdout();
  menus.SetToolchain(nullptr);
}

TEST_F(ShippedLayouts, TheMainMenusLetterKeysStandApartBesideTheList) {
  QF::TextureManager::GetInstance().SetBasePath("Textures/");
  MenuStateMachine& menus = *m_core->GetMenuStateMachine();
  testing::internal::CaptureStdout();
  menus.PushState<EmptyMenuState>();
  MainMenuState* main = menus.PushState<MainMenuState>();
  menus.Update(0.016f);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(main, nullptr);
  GUIElement* bar = main->GetRoot()->FindElement("AlphabetContent");
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->GetChildCount(), 28u);

  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  display.Bind(0);
  MenuStateMachine::LayoutView(display, 0, main->GetRoot(), 0.0f);
  display.UnBind();
  const auto box = [](const GUIElement& element) {
    const glm::vec2 corner = element.m_cornerOffset / element.m_unitsPerPixel;
    const glm::vec2 size = 2.0f * element.m_halfSize / element.m_unitsPerPixel;
    return LayoutBox{corner.x, corner.y - size.y, corner.x + size.x, corner.y};
  };
  const auto apart = [](const LayoutBox& a, const LayoutBox& b) {
    return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
  };
  // A key's letter is centred in its button: letters stand apart where their buttons' middles
  // are at least a letter's width (10 pixels) apart.
  struct Key {
    std::string name;
    LayoutBox button;
  };
  std::vector<Key> keys;
  for (const char* name : {"^", "#", "A", "B", "M", "N", "Y", "Z"}) {
    GUIElement* key = bar->FindElement(name);
    ASSERT_NE(key, nullptr) << name;
    keys.push_back({name, box(*key)});
  }
  for (size_t i = 0; i < keys.size(); ++i)
    for (size_t j = i + 1; j < keys.size(); ++j) {
      const LayoutBox &a = keys[i].button, &b = keys[j].button;
      const glm::vec2 d(0.5f * (a.left + a.right - b.left - b.right),
                        0.5f * (a.top + a.bottom - b.top - b.bottom));
      EXPECT_TRUE(std::abs(d.x) >= 10.0f || std::abs(d.y) >= 10.0f)
          << "\"" << keys[i].name << "\" on \"" << keys[j].name << "\"";
    }
  const LayoutBox list = box(*main->GetRoot()->FindElement("ScrollList"));
  const LayoutBox grid = box(*main->GetRoot()->FindElement("ButtonIconCheckBox"));
  for (const Key& key : keys) {
    EXPECT_TRUE(apart(key.button, list)) << key.name << " on the list";
    EXPECT_TRUE(apart(key.button, grid)) << key.name << " on the view switch";
  }
  testing::internal::CaptureStdout();
  menus.PopAllStates();
  testing::internal::GetCapturedStdout();
}

}  // namespace
