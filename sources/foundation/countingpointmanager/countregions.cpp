// Compiled at -O3 and with an AVX2 copy of the loop that guesses the points' cells: a count of
// a million points runs that loop a few times over.
#include "foundation/countingpointmanager/countregions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <glm/common.hpp>

#include "platform/vectorclones.h"

namespace CountRegions {
namespace {

constexpr int32_t kUndecided = -1;

// What guessing a value's cell reads: copied out of the axis, so that a pass keeps it in
// registers. The cell is guessed by one multiplication and accepted when the value's
// position within it lies in [low, high], which `AxisCells::Prepare` chooses so that every
// value accepted lies in that cell and in no neighbour's closed interval. The position grows
// with the value (each step rounds monotonically), so checking the values just outside each
// cell's own range proves it for all.
struct Guess {
  float start = 0.0f;
  float inverseSize = 0.0f;
  float cellCount = 0.0f;
  int32_t last = 0;  // the last cell's index
  int32_t stride = 0;
  float low = INFINITY;  // low > high: every value takes the search
  float high = -INFINITY;

  // The value's cell and its position within it, clamped to [-1, cellCount] without branches
  // (a NaN lands on -1, outside every cell, and fails the check).
  [[gnu::always_inline]] float Position(float v, int32_t& cell) const {
    float at = (v - start) * inverseSize;
    at = at > -1.0f ? at : -1.0f;
    at = at < cellCount ? at : cellCount;
    int32_t c = int32_t(at);
    c = c > 0 ? c : 0;
    c = c < last ? c : last;
    cell = c;
    return at - float(c);
  }
  // The one cell holding v, times the stride; kUndecided when v needs `AxisCells::Cells`.
  [[gnu::always_inline]] int32_t SingleCell(float v) const {
    int32_t c;
    const float position = Position(v, c);
    const bool inside = (position >= low) & (position <= high);
    return inside ? c * stride : kUndecided;
  }
};

// Per axis: the sorted distinct region origins. A value v belongs to the regions whose origin
// o satisfies o <= v <= o + size (both bounds, so a boundary point counts twice).
class AxisCells {
 public:
  // Adds an origin; they arrive in the regions' order, each axis's values rising in runs
  // (x restarts every row, y every layer), so the value last found, the next one or the
  // first is nearly always the one asked for.
  void Add(float origin) {
    if (m_origins.empty() || origin > m_origins.back()) {
      m_origins.push_back(origin);
      m_cursor = m_origins.size() - 1;
      return;
    }
    if (Near(origin)) return;
    auto at = std::lower_bound(m_origins.begin(), m_origins.end(), origin);
    if (*at != origin) at = m_origins.insert(at, origin);
    m_cursor = size_t(at - m_origins.begin());
  }
  size_t Count() const { return m_origins.size(); }
  // REQUIRES: `origin` was added.
  size_t IndexOf(float origin) {
    if (!Near(origin))
      m_cursor =
          size_t(std::lower_bound(m_origins.begin(), m_origins.end(), origin) - m_origins.begin());
    return m_cursor;
  }

  void Prepare(float regionSize, int32_t stride) {
    m_size = regionSize;
    m_start = m_origins.front();
    m_end = m_origins.back() + regionSize;
    const size_t count = m_origins.size();
    m_guess = Guess();
    m_guess.stride = stride;
    if (!(regionSize > 0.0f) || !std::isfinite(1.0f / regionSize)) return;
    // A cell's neighbours' neighbours must lie clear of it, so that only the neighbours need
    // looking at.
    for (size_t c = 0; c + 2 < count; ++c)
      if (!(m_origins[c + 2] > m_origins[c] + regionSize)) return;
    Guess g = m_guess;
    g.start = m_start;
    g.inverseSize = 1.0f / regionSize;
    g.cellCount = float(count);
    g.last = int32_t(count - 1);
    // The positions of the values just outside each cell's own range bound [low, high].
    float below = -INFINITY, above = INFINITY;
    for (size_t c = 0; c < count; ++c) {
      float low = m_origins[c], high = m_origins[c] + regionSize;
      if (c > 0) low = std::max(low, std::nextafter(m_origins[c - 1] + regionSize, INFINITY));
      if (c + 1 < count) high = std::min(high, std::nextafter(m_origins[c + 1], -INFINITY));
      if (!(low <= high)) return;
      int32_t cell;
      const float before = g.Position(std::nextafter(low, -INFINITY), cell);
      if (cell == int32_t(c)) below = std::max(below, before);
      const float after = g.Position(std::nextafter(high, INFINITY), cell);
      if (cell == int32_t(c)) above = std::min(above, after);
    }
    g.low = std::nextafter(below, INFINITY);
    g.high = std::nextafter(above, -INFINITY);
    if (g.low <= g.high) m_guess = g;
  }
  const Guess& Guesser() const { return m_guess; }
  // True when v lies before the first cell or past the last: in no cell. (A row that rounding
  // lengthens leaves the far side of the box outside every region.)
  bool Outside(float v) const { return !(v >= m_start && v <= m_end); }
  // The first and last cell whose closed interval holds v; first > last when none does.
  std::pair<int, int> Cells(float v) const {
    const auto upper = std::upper_bound(m_origins.begin(), m_origins.end(), v);
    int last = int(upper - m_origins.begin()) - 1;
    int first = last;
    while (first >= 0 && m_origins[size_t(first)] + m_size >= v) --first;
    ++first;
    while (last >= 0 && !(m_origins[size_t(last)] + m_size >= v)) --last;
    return {first, last};
  }

 private:
  // Moves the cursor onto `origin` when it is the cursor's value, the next or the first.
  bool Near(float origin) {
    for (size_t c : {m_cursor, m_cursor + 1, size_t(0)})
      if (c < m_origins.size() && m_origins[c] == origin) {
        m_cursor = c;
        return true;
      }
    return false;
  }

  std::vector<float> m_origins;
  size_t m_cursor = 0;
  float m_size = 0.0f;
  float m_start = 0.0f;
  float m_end = 0.0f;  // the last cell's upper bound
  Guess m_guess;
};

// The cell of each of n points, or kUndecided where the search must decide.
OV_VECTOR_CLONES void GuessCells(const glm::vec3* __restrict points, size_t n, const Guess gx,
                                 const Guess gy, const Guess gz, int32_t* __restrict cells) {
  for (size_t i = 0; i < n; ++i) {
    const int32_t x = gx.SingleCell(points[i].x), y = gy.SingleCell(points[i].y),
                  z = gz.SingleCell(points[i].z);
    cells[i] = (x | y | z) >= 0 ? x + y + z : kUndecided;
  }
}

}  // namespace

Division Divide(int k, glm::vec3 lower, glm::vec3 upper, const std::vector<glm::vec3>& points,
                int32_t bound, bool accept) {
  Division d;
  const glm::vec3 e = glm::abs(lower - upper);
  d.size = e * (1.0f / float(k));
  bool thin = true;
  if (3 * e.x <= e.y && 3 * e.x <= e.z)
    d.size.x = e.x;
  else if (3 * e.y <= e.x && 3 * e.y <= e.z)
    d.size.y = e.y;
  else if (3 * e.z <= e.y && 3 * e.z <= e.x)
    d.size.z = e.z;
  else
    thin = false;
  d.count = int32_t(std::pow(double(k), thin ? 2.0 : 3.0));
  const int n = d.count;
  const glm::vec3 size = d.size;

  // The origins, stepped x fastest, then y, then z, exactly as the regions are numbered.
  d.origins.reserve(size_t(n));
  d.origins.push_back(lower);
  float runningY = lower.y, runningZ = lower.z;
  for (int i = 0; i + 1 < n; ++i) {
    const glm::vec3 o = d.origins.back();
    if (o.x + size.x < upper.x) {
      d.origins.emplace_back(o.x + size.x, runningY, runningZ);
    } else if (o.y + size.y < upper.y) {
      runningY += size.y;
      d.origins.emplace_back(lower.x, runningY, runningZ);
    } else {
      runningY = lower.y;
      runningZ += size.z;
      d.origins.emplace_back(lower.x, runningY, runningZ);
    }
  }

  // Counting by cells: each region is one cell of the per-axis origin lists, so every point
  // finds its (at most eight) regions by three lookups instead of a pass per region. Regions
  // that share a cell (a box without extent) are counted region by region instead.
  AxisCells axes[3];
  for (const glm::vec3& o : d.origins)
    for (int a = 0; a < 3; ++a) axes[a].Add(o[a]);
  const size_t nx = axes[0].Count(), ny = axes[1].Count(), nz = axes[2].Count();
  axes[0].Prepare(size.x, 1);
  axes[1].Prepare(size.y, int32_t(nx));
  axes[2].Prepare(size.z, int32_t(nx * ny));
  std::vector<int32_t> cellRegion;
  bool separable = nx * ny * nz <= size_t(n) * 8;
  if (separable) {
    cellRegion.assign(nx * ny * nz, -1);
    for (int i = 0; i < n && separable; ++i) {
      const glm::vec3& o = d.origins[size_t(i)];
      int32_t& cell = cellRegion[(axes[2].IndexOf(o.z) * ny + axes[1].IndexOf(o.y)) * nx +
                                 axes[0].IndexOf(o.x)];
      if (cell >= 0) separable = false;
      cell = i;
    }
  }

  d.counts.assign(size_t(n), 0);
  std::vector<int32_t>& counts = d.counts;
  if (separable) {
    // Cells are counted, then renumbered as regions. A cell that is no region (a row with an
    // extra origin from rounding) starts far below zero, so that it never refuses. The last
    // division tried never refuses at all.
    std::vector<int32_t> cellCounts(cellRegion.size(), 0);
    constexpr int32_t kNeverRefuses = std::numeric_limits<int32_t>::min() / 2;
    for (size_t cell = 0; cell < cellCounts.size(); ++cell)
      if (cellRegion[cell] < 0) cellCounts[cell] = kNeverRefuses;
    // The fullest count is kept without branching, and a region past the bound stops the
    // pass at the end of the block of points it falls in.
    int32_t fullest = 0;
    auto add = [&](size_t cell) { fullest = std::max(fullest, ++cellCounts[cell]); };
    constexpr size_t kBlock = 4096;
    std::array<int32_t, kBlock> guessed;
    for (size_t from = 0; from < points.size() && (accept || fullest <= bound); from += kBlock) {
      const size_t m = std::min(points.size() - from, kBlock);
      GuessCells(points.data() + from, m, axes[0].Guesser(), axes[1].Guesser(), axes[2].Guesser(),
                 guessed.data());
      for (size_t i = 0; i < m; ++i) {
        if (guessed[i] >= 0) {
          add(size_t(guessed[i]));
          continue;
        }
        const glm::vec3& p = points[from + i];
        if (axes[0].Outside(p.x) || axes[1].Outside(p.y) || axes[2].Outside(p.z)) continue;
        const auto [x0, x1] = axes[0].Cells(p.x);
        if (x0 > x1) continue;
        const auto [y0, y1] = axes[1].Cells(p.y);
        if (y0 > y1) continue;
        const auto [z0, z1] = axes[2].Cells(p.z);
        for (int cz = z0; cz <= z1; ++cz)
          for (int cy = y0; cy <= y1; ++cy)
            for (int cx = x0; cx <= x1; ++cx) add((size_t(cz) * ny + size_t(cy)) * nx + size_t(cx));
      }
    }
    d.refused = !accept && fullest > bound;
    for (size_t cell = 0; cell < cellCounts.size(); ++cell)
      if (cellRegion[cell] >= 0) counts[size_t(cellRegion[cell])] = cellCounts[cell];
  } else {
    for (int i = 0; i < n && !d.refused; ++i) {
      const glm::vec3 lo = d.origins[size_t(i)], hi = lo + size;
      int32_t c = 0;
      for (const glm::vec3& p : points)
        if (p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z)
          ++c;
      counts[size_t(i)] = c;
      d.refused = c > bound && !accept;
    }
  }
  return d;
}

}  // namespace CountRegions
