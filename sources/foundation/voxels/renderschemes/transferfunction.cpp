#include "foundation/voxels/renderschemes/transferfunction.h"

#include <algorithm>
#include <cmath>

#include "foundation/voxels/renderschemes/pixelstore.h"
#include "platform/gl/glloader.h"
#include "qfframework/qftexture/qftexture.h"

namespace {

// The points in ascending position. A point whose position is not a number (a damaged
// database, a peer) has no place on the axis and is left out; it would also break the
// ordering the sort relies on.
template <typename Point>
std::vector<Point> Sorted(const std::vector<Point>& points) {
  std::vector<Point> sorted;
  sorted.reserve(points.size());
  for (const Point& point : points)
    if (!std::isnan(point.first)) sorted.push_back(point);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Point& a, const Point& b) { return a.first < b.first; });
  return sorted;
}

// Truncated toward zero and clamped to a byte; not a number gives 0.
uint8_t ToByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint8_t>(value);
}

// Walks sorted points row by row: `Advance(v)` moves past every point below v and gives the
// weight of v between the two points that now enclose it, clamped to 0..1.
template <typename Point>
class Segment {
 public:
  explicit Segment(const std::vector<Point>& points) : m_points(points) {}

  float Advance(float v) {
    if (m_points.size() < 2) return 0.0f;
    while (m_index + 1 < m_points.size() && v > m_points[m_index].first) ++m_index;
    if (!(v > m_points[0].first)) return 0.0f;
    const float low = m_points[m_index - 1].first, high = m_points[m_index].first;
    float w = (v - low) / (high - low);
    // A zero-length last segment divides by zero: past it the right value holds.
    if (std::isnan(w)) w = 1.0f;
    return std::clamp(w, 0.0f, 1.0f);
  }
  const Point& Left() const { return m_points[m_index - 1]; }
  const Point& Right() const { return m_points[m_index]; }

 private:
  const std::vector<Point>& m_points;
  size_t m_index = 1;
};

}  // namespace

TransferFunction::TransferFunction()
    : m_raster(Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(1, kRows, 1))),
      m_slot(std::make_shared<TextureSlot>()) {}

TransferFunction::TransferFunction(const std::vector<ColorPoint>& colors,
                                   const std::vector<OpacityPoint>& opacities)
    : TransferFunction() {
  m_colorPoints = colors;
  m_opacityPoints = opacities;
  UpdateRaster();
}

void TransferFunction::AddColorPoint(const glm::vec3& color) {
  m_colorPoints.emplace_back(1.0f, color);
  UpdateRaster();
}

void TransferFunction::AddOpacityPoint(float opacity, float position) {
  m_opacityPoints.emplace_back(position, opacity);
  UpdateRaster();
}

void TransferFunction::RemoveColorPoint(int index) {
  if (index >= 0 && index < static_cast<int>(m_colorPoints.size()))
    m_colorPoints.erase(m_colorPoints.begin() + index);
  UpdateRaster();
}

void TransferFunction::RemoveOpacityPoint(int index) {
  if (index >= 0 && index < static_cast<int>(m_opacityPoints.size()))
    m_opacityPoints.erase(m_opacityPoints.begin() + index);
  UpdateRaster();
}

void TransferFunction::SetColorPointColor(int index, const glm::vec3& color) {
  if (index >= 0 && index < static_cast<int>(m_colorPoints.size()))
    m_colorPoints[static_cast<size_t>(index)].second = color;
  UpdateRaster();
}

void TransferFunction::SetColorPointPosition(int index, float position) {
  if (index >= 0 && index < static_cast<int>(m_colorPoints.size()))
    m_colorPoints[static_cast<size_t>(index)].first = position;
  UpdateRaster();
}

void TransferFunction::SetOpacityPointOpacity(int index, float opacity) {
  if (index >= 0 && index < static_cast<int>(m_opacityPoints.size()))
    m_opacityPoints[static_cast<size_t>(index)].second = opacity;
  UpdateRaster();
}

void TransferFunction::SetOpacityPointPosition(int index, float position) {
  if (index >= 0 && index < static_cast<int>(m_opacityPoints.size()))
    m_opacityPoints[static_cast<size_t>(index)].first = position;
  UpdateRaster();
}

void TransferFunction::SetPoints(const std::vector<ColorPoint>& colors,
                                 const std::vector<OpacityPoint>& opacities) {
  if (m_locked) return;
  m_colorPoints = colors;
  m_opacityPoints = opacities;
  UpdateRaster();
}

void TransferFunction::UpdateRaster() {
  const std::vector<ColorPoint> colors = Sorted(m_colorPoints);
  const std::vector<OpacityPoint> opacities = Sorted(m_opacityPoints);
  const glm::vec3 white(255.0f);
  Segment<ColorPoint> colorSegment(colors);
  Segment<OpacityPoint> opacitySegment(opacities);
  const float step = 1.0f / static_cast<float>(kRows);
  for (int i = 0; i < kRows; ++i) {
    const float v = step * static_cast<float>(i);
    glm::vec3 color = white;
    if (colors.size() == 1) {
      color = 255.0f * colors[0].second;
    } else if (colors.size() >= 2) {
      const float w = colorSegment.Advance(v);
      const glm::vec3 left = 255.0f * colorSegment.Left().second;
      const glm::vec3 right = 255.0f * colorSegment.Right().second;
      color = left * (1.0f - w) + right * w;
    }
    float alpha = 255.0f;
    if (opacities.size() == 1) {
      alpha = 255.0f * opacities[0].second;
    } else if (opacities.size() >= 2) {
      const float a = opacitySegment.Advance(v);
      alpha = 255.0f * opacitySegment.Left().second * (1.0f - a) +
              255.0f * opacitySegment.Right().second * a;
    }
    uint8_t* pixel = m_raster.GetScanLinePtr(kRows - 1 - i, 0);
    pixel[0] = ToByte(color.r);
    pixel[1] = ToByte(color.g);
    pixel[2] = ToByte(color.b);
    pixel[3] = ToByte(alpha);
  }
}

void TransferFunction::Apply() {
  if (!QF::GL::IsLoaded()) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (!m_slot->texture) m_slot->texture = QF::Texture::Create();
  QF::Texture& texture = *m_slot->texture;
  texture.Bind(5);
  const glm::ivec3 size = m_raster.GetSize();
  {
    ScopedPixelAlignment alignment(GL_UNPACK_ALIGNMENT, 4);
    // The size never changes: after the first allocation only the pixels are replaced,
    // which keeps the per-frame upload free of storage reallocation.
    if (!m_slot->specified) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   m_raster.GetScanLinePtr(0, 0));
      m_slot->specified = true;
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE,
                      m_raster.GetScanLinePtr(0, 0));
    }
  }
  texture.SetSize(size.x, size.y);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glActiveTexture(GL_TEXTURE0);
}
