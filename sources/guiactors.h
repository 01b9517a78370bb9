// The application's GUI actor classes: behaviours that layouts attach to elements with the
// attribute "actor" and that reshape or recolour an element while it is hovered.
//
//   SlidingButton                 hovered: the centre moves right by 0.3 x the half width
//   HighlightGrowButton           hovered: both half extents x 1.03
//   NavBarButton                  hovered: grows as above and takes "Button" x 1.25
//   TransparentBackgroundButton   hovered: as NavBarButton; otherwise "Button" while the
//                                 element is selected, else "Transparent" (even disabled)
// Colours are the GUI loader's colour variables. `RegisterGUIActorClasses` registers them
// under five names ("VRSelectorButtom" is a HighlightGrowButton), once per process.
// Thread safety: the frame thread; registration is guarded.
#pragma once

#include "qfframework/qfgui/guielement.h"

class SlidingButton : public GUIActor {
 public:
  void Update(float dt, QF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center,
              bool hovered, bool pressed, bool selected) override;
  std::unique_ptr<GUIActor> Clone() const override { return std::make_unique<SlidingButton>(); }
};

class HighlightGrowButton : public GUIActor {
 public:
  void Update(float dt, QF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center,
              bool hovered, bool pressed, bool selected) override;
  std::unique_ptr<GUIActor> Clone() const override {
    return std::make_unique<HighlightGrowButton>();
  }
};

class NavBarButton : public GUIActor {
 public:
  void Update(float dt, QF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center,
              bool hovered, bool pressed, bool selected) override;
  std::unique_ptr<GUIActor> Clone() const override { return std::make_unique<NavBarButton>(); }
};

class TransparentBackgroundButton : public GUIActor {
 public:
  void Update(float dt, QF::RenderProxy& proxy, glm::vec2& halfSize, glm::vec2& center,
              bool hovered, bool pressed, bool selected) override;
  std::unique_ptr<GUIActor> Clone() const override {
    return std::make_unique<TransparentBackgroundButton>();
  }
};

// Logs "Registered GUI actor <name> class" and stores a prototype for each of the five
// names; only the first call in a process does anything.
void RegisterGUIActorClasses();
