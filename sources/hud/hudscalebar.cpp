/*
 * Picks a unit and a round number for the bar, then stretches the line so that its length matches
 * that number exactly. Update does the rounding and builds the label only when the length changes;
 * Draw merely places the stored result.
 */
#include "hud/hudscalebar.h"

#include <cmath>
#include <limits>

#include "geometryrenderer/geometryrenderer.h"
#include "qfframework/qftextengine/textengine.h"

namespace {

constexpr int kColour[4] = {220, 220, 220, 255};

}  // namespace

void HUDScaleBar::Clear() {
  m_label.reset();
  m_hasLabel = false;
  m_text.clear();
}

void HUDScaleBar::Update(float length, bool voxelUnits) {
  // NaN equals nothing, so it passes this test and is cleared below.
  if (length == m_lastLength) return;
  m_lastLength = length;
  if (!std::isfinite(length) || !(length > 0.0f)) {
    Clear();
    return;
  }
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(96, 96);
  const int style = engine.GetFontStyleIndex("ScaleBar");
  // Has to match the 0.015 in Draw, or the label would not describe the line.
  double x = double(length) * 0.015;
  const char* unit = "";
  if (voxelUnits) {
    unit = "voxels";
  } else if (x < 1e-6) {
    x *= 1e9, unit = "nm";
  } else if (x < 0.001) {
    x *= 1e6, unit = "\xCE\xBCm";  // μm
  } else if (x < 0.01) {
    x *= 1000, unit = "mm";
  } else if (x < 1) {
    x *= 100, unit = "cm";
  }
  // A value beyond int32 has no sensible label.
  if (x + 0.5 >= double(std::numeric_limits<int32_t>::max())) {
    Clear();
    return;
  }
  // From 100 up it rounds to tens (347 gives 350), from 10 to fives (23 gives 25), below that to
  // whole numbers.
  double d = x;
  if (int64_t(x) >= 100)
    d = double((int64_t(x + 0.5) + 5) / 10 * 10);
  else if (int64_t(x) >= 10)
    d = double(int64_t(double(int64_t(x + 0.5)) + 2.5) / 5 * 5);
  const int64_t shown = int64_t(d + 0.5);
  // Rounding to tens can pass the limit again.
  if (shown > std::numeric_limits<int32_t>::max()) {
    Clear();
    return;
  }
  m_text = std::to_string(shown) + " " + unit;
  m_ratio = float(double(shown) / x);
  m_labelSize = engine.MeasureString(m_text, glm::ivec4(0), style);
  m_label = m_labels.GetLabelTexture(m_text, glm::vec4(255.0f), glm::vec4(0.0f), style, m_labelSize,
                                     false);
  m_hasLabel = true;
}

void HUDScaleBar::Draw(const glm::mat4& m) {
  if (!m_hasLabel || !m_renderer) return;
  const float length = m_ratio * 0.015f;
  const glm::vec3 start(m[3]);
  const glm::vec3 end = start + length * glm::vec3(m[0]);
  m_renderer->AddVertex(start, 0.0005f, kColour[0], kColour[1], kColour[2], kColour[3]);
  m_renderer->AddVertex(end, 0.0005f, kColour[0], kColour[1], kColour[2], kColour[3]);
  m_renderer->EndLines();
  const glm::vec3 up = length * glm::vec3(m[1]);
  const glm::vec3 along = end - start;
  // The label sits above the middle of the unstretched line. The length tests keep normalize from
  // dividing by zero when the ratio is 0.
  const glm::vec3 anchor = start +
                           0.0075f * (glm::length(along) > 0 ? glm::normalize(along) : along) +
                           0.003f * (glm::length(up) > 0 ? glm::normalize(up) : up);
  m_renderer->AddVertex(anchor, 0.000175f, kColour[0], kColour[1], kColour[2], kColour[3]);
  m_renderer->SetBillboardTexture(
      m_label, glm::ivec4(m_labelSize.x, m_labelSize.y, m_labelSize.x / 2, m_labelSize.y / 2));
  m_renderer->EndBillboards();
}
