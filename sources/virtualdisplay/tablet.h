// Tablet: the hand-held panel of the virtual display (histogram, colocalisation, whiteboard).
//
// So far its shown flag, which code that computes histograms and colocalisation reads to
// do that work only while the tablet is shown, and its place in Core's order (created over
// Core, set up with its screen's render-target size and DPI, advanced each frame) and the
// results its pages show (kept as given: the histogram with the colour matrix it is drawn
// in, the mean intensities, the porosity, the colocalisation coefficients). Its model,
// widgets, layout and input come with the in-world displays. Deleted through its virtual
// destructor. Thread safety: none; the frame thread.
#pragma once

#include <utility>
#include <vector>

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

  // Results for the histogram and colocalisation pages.
  void SetHistogram(std::vector<glm::vec4> histogram, const glm::mat4& colorMatrix) {
    m_histogram = std::move(histogram);
    m_histogramColorMatrix = colorMatrix;
  }
  void SetAverageIntensities(const glm::vec4& intensities, const glm::mat4& colorMatrix) {
    m_averageIntensities = intensities;
    m_intensitiesColorMatrix = colorMatrix;
  }
  void SetPorosity(float porosity) { m_porosity = porosity; }
  void SetColocResults(float first, float second) { m_coloc = {first, second}; }
  const std::vector<glm::vec4>& GetHistogram() const { return m_histogram; }
  const glm::mat4& GetHistogramColorMatrix() const { return m_histogramColorMatrix; }
  const glm::vec4& GetAverageIntensities() const { return m_averageIntensities; }
  float GetPorosity() const { return m_porosity; }
  std::pair<float, float> GetColocResults() const { return m_coloc; }

 private:
  bool m_isVisible = false;
  std::vector<glm::vec4> m_histogram;
  glm::mat4 m_histogramColorMatrix{1.0f};
  glm::vec4 m_averageIntensities{0.0f};
  glm::mat4 m_intensitiesColorMatrix{1.0f};
  float m_porosity = 0.0f;
  std::pair<float, float> m_coloc{0.0f, 0.0f};
};
