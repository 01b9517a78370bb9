/*
 * Gives GUI elements their hover effects and hands the GUI loader a prototype of each class. The
 * Update methods edit the caller's half size and centre by reference and set colours through the
 * render proxy, keeping no state between calls. A disabled element gets no hover effect.
 */
#include "guiactors.h"

#include <mutex>

#include "printfunc.h"
#include "qfframework/qfgui/qfguiloader.h"

namespace {

void Grow(glm::vec2& halfSize) {
  halfSize *= 1.03f;
}

// Scales all four channels, so alpha grows with the colour: an alpha of 0.8 becomes 1.0.
glm::vec4 HighlightColour() {
  return GUILoader::GetInstance().GetColorVariable("Button") * 1.25f;
}

}  // namespace

void SlidingButton::Update(float, QF::RenderProxy&, glm::vec2& halfSize, glm::vec2& center,
                           bool hovered, bool, bool) {
  if (hovered && IsEnabled()) center.x += halfSize.x * 0.3f;
}

void HighlightGrowButton::Update(float, QF::RenderProxy&, glm::vec2& halfSize, glm::vec2&,
                                 bool hovered, bool, bool) {
  if (hovered && IsEnabled()) Grow(halfSize);
}

void NavBarButton::Update(float, QF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2&,
                          bool hovered, bool, bool) {
  if (!(hovered && IsEnabled())) return;
  Grow(halfSize);
  proxy.SetColor(HighlightColour());
}

void TransparentBackgroundButton::Update(float, QF::RenderProxy& proxy, glm::vec2& halfSize,
                                         glm::vec2&, bool hovered, bool, bool selected) {
  if (hovered && IsEnabled()) {
    Grow(halfSize);
    proxy.SetColor(HighlightColour());
    return;
  }
  // Also reached by a disabled element under the pointer, so this class sets a colour on every
  // call, whichever branch runs.
  proxy.SetColor(GUILoader::GetInstance().GetColorVariable(selected ? "Button" : "Transparent"));
}

void RegisterGUIActorClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The lambdas capture nothing, so they convert to plain function pointers; an actor is created
    // only when the loop below calls make().
    const struct {
      const char* name;
      std::unique_ptr<GUIActor> (*make)();
    } kActors[] = {
        {"SlidingButton", [] { return std::unique_ptr<GUIActor>(new SlidingButton); }},
        {"HighlightGrowButton", [] { return std::unique_ptr<GUIActor>(new HighlightGrowButton); }},
        {"VRSelectorButtom", [] { return std::unique_ptr<GUIActor>(new HighlightGrowButton); }},
        {"NavBarButton", [] { return std::unique_ptr<GUIActor>(new NavBarButton); }},
        {"TransparentBackgroundButton",
         [] { return std::unique_ptr<GUIActor>(new TransparentBackgroundButton); }},
    };
    for (const auto& actor : kActors) {
      PrintFunc(0, "Registered GUI actor %s class", actor.name);
      GUILoader::GetInstance().RegisterActor(actor.name) = actor.make();
    }
  });
}
