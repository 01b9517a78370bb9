// Tablet: the hand-held panel of the virtual display (histogram, colocalisation, whiteboard).
//
// So far only its shown flag, which code that computes histograms and colocalisation reads to
// do that work only while the tablet is shown. Its widgets, layout and input come with the
// in-world displays. Thread safety: none; the frame thread.
#pragma once

class Tablet {
 public:
  // False after construction. Setting changes nothing else at once.
  bool IsVisible() const { return m_isVisible; }
  void SetVisible(bool visible) { m_isVisible = visible; }

 private:
  bool m_isVisible = false;
};
