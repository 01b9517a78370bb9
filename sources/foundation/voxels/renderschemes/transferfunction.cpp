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

// The fewest of the samples `values` (one per row step, in 8-bit levels, `channels` of them
// each) that, joined by straight lines, keep every sample within `tolerance`: each kept
// sample is followed by the farthest one whose line from it stays close to every sample
// between them. The first and the last sample are always kept.
std::vector<size_t> FewestSamples(const std::vector<glm::vec4>& values, int channels,
                                  float tolerance) {
  std::vector<size_t> kept{0};
  const size_t last = values.size() - 1;
  size_t from = 0;
  while (from < last) {
    size_t reach = from + 1;
    for (size_t to = from + 2; to <= last; ++to) {
      bool close = true;
      for (size_t j = from + 1; j < to && close; ++j) {
        const float w = float(j - from) / float(to - from);
        for (int c = 0; c < channels && close; ++c) {
          const float line = values[from][c] * (1.0f - w) + values[to][c] * w;
          close = std::fabs(line - values[j][c]) <= tolerance;
        }
      }
      if (!close) break;
      reach = to;
    }
    kept.push_back(reach);
    from = reach;
  }
  return kept;
}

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

bool TransferFunction::TakePalette(const Raster& palette) {
  const Raster::DataType type = palette.GetDataType();
  const glm::ivec3 size = palette.GetSize();
  if (m_locked || (type != Raster::RGB8 && type != Raster::RGBA8) || !palette.Valid() ||
      size.x <= 0 || size.y <= 0)
    return false;
  const int channels = type == Raster::RGBA8 ? 4 : 3;
  // Row step k is what the volume shader reads for levels in (k / H, (k + 1) / H]; the
  // palette's row for the middle of that span stands for it.
  std::vector<glm::vec4> samples(kRows);
  for (int k = 0; k < kRows; ++k) {
    const float level = (float(k) + 0.5f) / float(kRows);
    const int row = std::clamp(int((1.0f - level) * float(size.y)), 0, size.y - 1);
    const uint8_t* texel = palette.GetScanLinePtr(row, 0) + size_t(size.x / 2) * size_t(channels);
    samples[size_t(k)] = glm::vec4(texel[0], texel[1], texel[2], channels == 4 ? texel[3] : 255);
  }
  // Truncation to a byte takes up to one level more: the lines stay a level and a half near,
  // and each point lies half a level above its sample.
  const float tolerance = float(kPaletteTolerance) - 0.5f;
  const auto position = [](size_t k) { return float(k) / float(kRows); };
  std::vector<ColorPoint> colors;
  for (size_t k : FewestSamples(samples, 3, tolerance))
    colors.emplace_back(position(k),
                        glm::min(glm::vec3(1.0f), (glm::vec3(samples[k]) + 0.5f) / 255.0f));
  std::vector<glm::vec4> alphas(samples.size());
  for (size_t k = 0; k < samples.size(); ++k) alphas[k] = glm::vec4(samples[k].a);
  std::vector<OpacityPoint> opacities;
  for (size_t k : FewestSamples(alphas, 1, tolerance))
    opacities.emplace_back(position(k), std::min(1.0f, (alphas[k].x + 0.5f) / 255.0f));
  SetPoints(colors, opacities);
  return true;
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
