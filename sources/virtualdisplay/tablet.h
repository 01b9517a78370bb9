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

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "virtualdisplay/menuviewintersection.h"

class Core;

namespace QF::VR {
class IController;
}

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

  // Where the controller's ray meets the tablet. So far the tablet has no geometry: it
  // answers the hit last given to SetIntersection.
  MenuViewIntersection GetIntersection(const std::shared_ptr<QF::VR::IController>&) const {
    return m_intersection;
  }
  void SetIntersection(const MenuViewIntersection& hit) { m_intersection = hit; }
  // The tablet cursor's press, move and release, recorded as (kind 0 down, 1 move, 2 up,
  // the hit).
  void CursorDown(const MenuViewIntersection& hit) { m_cursorCalls.emplace_back(0, hit); }
  void CursorMove(const MenuViewIntersection& hit) {
    if (m_cursorCalls.size() >= 256) m_cursorCalls.clear();
    m_cursorCalls.emplace_back(1, hit);
  }
  void CursorUp(const MenuViewIntersection& hit) { m_cursorCalls.emplace_back(2, hit); }
  const std::vector<std::pair<int, MenuViewIntersection>>& GetCursorCalls() const {
    return m_cursorCalls;
  }
  void ClearCursorCalls() { m_cursorCalls.clear(); }

  // Switches the shown page by name: "Histogram" (index 0), "Colocalization" (1), any
  // other the whiteboard (2). So far only the index changes; the page widgets come with
  // the in-world displays.
  void EnableTab(const std::string& name) {
    m_tabIndex = name == "Colocalization" ? 1 : name == "Histogram" ? 0 : 2;
  }
  int32_t GetTabIndex() const { return m_tabIndex; }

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
  MenuViewIntersection m_intersection;
  std::vector<std::pair<int, MenuViewIntersection>> m_cursorCalls;
  bool m_isVisible = false;
  int32_t m_tabIndex = 0;
  std::vector<glm::vec4> m_histogram;
  glm::mat4 m_histogramColorMatrix{1.0f};
  glm::vec4 m_averageIntensities{0.0f};
  glm::mat4 m_intensitiesColorMatrix{1.0f};
  float m_porosity = 0.0f;
  std::pair<float, float> m_coloc{0.0f, 0.0f};
};
