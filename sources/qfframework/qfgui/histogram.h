// Histogram: a GUI quad whose shader draws a histogram from data its owner supplies: bins of
// up to four series each, a colour matrix that mixes a bin's four values into a colour, and
// two thresholds along x. It handles no events.
//
// Every draw uploads the bins to the shader's "u_histogram[0]" (as many vec4 as there are
// bins) and sets "u_colorMatrix" and "u_xThresholds" when the material has them. A clone
// keeps its class and data.
// Ownership: as GUIElement. Thread safety: the frame thread.
#pragma once

#include <vector>

#include "qfframework/qfgui/guielement.h"

class Histogram : public GUIElement {
 public:
  Histogram() : m_bins(256, glm::vec4(0.0f)) {}

  void Draw(const glm::mat4& viewProjection, bool recursive) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  void SetBins(const std::vector<glm::vec4>& bins) { m_bins = bins; }
  void SetColorMatrix(const glm::mat4& matrix) { m_colorMatrix = matrix; }
  void SetXThresholds(const glm::vec2& thresholds) { m_xThresholds = thresholds; }
  const std::vector<glm::vec4>& GetBins() const { return m_bins; }

  std::vector<glm::vec4> m_bins;
  glm::mat4 m_colorMatrix{1.0f};
  glm::vec2 m_xThresholds{0.0f, 1.0f};
};
