// Tablet: the hand-held panel of the virtual display (histogram, colocalisation, whiteboard).
//
// So far its shown flag, which code that computes histograms and colocalisation reads to
// do that work only while the tablet is shown, and its place in Core's order (created over
// Core, set up with its screen's render-target size and DPI, advanced each frame). Its model,
// widgets, layout and input come with the in-world displays. Deleted through its virtual
// destructor. Thread safety: none; the frame thread.
#pragma once

#include <glm/glm.hpp>

class Core;

class Tablet {
 public:
  Tablet() = default;
  explicit Tablet(Core*) {}
  virtual ~Tablet() = default;
  Tablet(const Tablet&) = delete;
  Tablet& operator=(const Tablet&) = delete;

  void Init(const glm::ivec2& /*screenSize*/, const glm::ivec2& /*dpi*/) {}
  void Update(float) {}

  // False after construction. Setting changes nothing else at once.
  bool IsVisible() const { return m_isVisible; }
  void SetVisible(bool visible) { m_isVisible = visible; }

 private:
  bool m_isVisible = false;
};
