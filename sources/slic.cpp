/*
 * Divides the foreground of an image into compact, connected pieces of similar intensity (SLIC
 * supervoxels) and returns a 16-bit label raster in which the background is 0. `SLIC` copies both
 * rasters into flat arrays, places seeds on a grid, settles them by position alone, refines them
 * by position and colour, and finally turns the clusters into connected pieces. The cluster
 * centres and the voxel labels carry over from round to round, while the distances start afresh in
 * each.
 */
#include "slic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <glm/gtc/packing.hpp>

namespace {
namespace SlicImpl {

constexpr int kIterations = 10;
// Rounds by position only, run before colour counts, so that the seeds spread over the foreground
// first.
constexpr int kSeedSettling = 5;
// The largest value a 16-bit output voxel holds; 0 stays reserved for the background.
constexpr uint32_t kMaxLabel = 65535;

// Zero channels mark a data type that cannot be read, which `ReadVolume` refuses.
struct Layout {
  int channels = 0;
  uint32_t bytes = 0;  // per sample
  bool floats = false;
  bool halves = false;
};

// The integer types run through three sample sizes per channel count: type 7 gives 7 / 3 + 1 = 3
// channels of 1 << (7 % 3) = 2 bytes. Type 13 is two 4-byte floats, type 17 two halves.
Layout LayoutOf(Raster::DataType type) {
  const int t = int(type);
  if (t >= 0 && t <= 11) return {t / 3 + 1, 1u << (t % 3), false, false};
  if (t >= 12 && t <= 15) return {t - 11, 4, true, false};
  if (t >= 16 && t <= 19) return {t - 15, 2, true, true};
  return {};
}

// Halves are tested first because their layout sets `floats` as well. Samples are copied out with
// memcpy since a row pointer need not be aligned for them. A 32-bit float that is NaN or infinite
// reads as 0, so it cannot upset the value range.
float Sample(const uint8_t* at, const Layout& layout) {
  if (layout.halves) {
    uint16_t h = 0;
    std::memcpy(&h, at, 2);
    return glm::unpackHalf1x16(h);
  }
  if (layout.floats) {
    float f = 0.0f;
    std::memcpy(&f, at, 4);
    return std::isfinite(f) ? f : 0.0f;
  }
  if (layout.bytes == 1) return *at;
  if (layout.bytes == 2) {
    uint16_t v = 0;
    std::memcpy(&v, at, 2);
    return v;
  }
  uint32_t v = 0;
  std::memcpy(&v, at, 4);
  return float(v);
}

// `Seed` leaves `colour` empty; it needs one entry per channel before `Iterate` runs, which writes
// into it by index.
struct Cluster {
  glm::vec3 position{0.0f};  // in voxels
  std::vector<float> colour;
};

// The volume in flat arrays: the foreground voxels' indices and their scaled intensities.
struct Volume {
  glm::ivec3 size{0};
  int channels = 0;
  std::vector<uint8_t> inside;  // per voxel
  std::vector<float> colour;    // per voxel and channel, 0..1
  // x runs fastest: in a volume of 4 x 3 x 2, voxel (1, 2, 1) is at (1 * 3 + 2) * 4 + 1 = 21.
  // `EnforceConnectivity` inverts this formula.
  size_t Index(int x, int y, int z) const {
    return (size_t(z) * size_t(size.y) + size_t(y)) * size_t(size.x) + size_t(x);
  }
};

// Fails for an unreadable type, a mask of another size or of more than one byte per voxel, and a
// foreground without voxels, so the later steps can divide by `count`. Any non-zero mask byte is
// foreground.
bool ReadVolume(const Raster& image, const Raster& foreground, Volume& volume, size_t& count) {
  const Layout layout = LayoutOf(image.GetDataType());
  const glm::ivec3 size = image.GetSize();
  if (!layout.channels || !image.Valid() || !foreground.Valid() || foreground.GetSize() != size ||
      foreground.GetBytesPerVoxel() != 1)
    return false;
  volume.size = size;
  volume.channels = layout.channels;
  const size_t voxels = size_t(size.x) * size_t(size.y) * size_t(size.z);
  volume.inside.assign(voxels, 0);
  volume.colour.assign(voxels * size_t(layout.channels), 0.0f);
  // One range serves all channels, so their strengths relative to each other survive the scaling.
  float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
  count = 0;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      const uint8_t* row = image.GetScanLinePtr(y, z);
      const uint8_t* mask = foreground.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        if (!mask[x]) continue;
        const size_t at = volume.Index(x, y, z);
        volume.inside[at] = 1;
        ++count;
        for (int c = 0; c < layout.channels; ++c) {
          const float v = Sample(
              row + (size_t(x) * size_t(layout.channels) + size_t(c)) * layout.bytes, layout);
          volume.colour[at * size_t(layout.channels) + size_t(c)] = v;
          low = std::min(low, v);
          high = std::max(high, v);
        }
      }
    }
  // With values from 100 to 300, a sample of 150 becomes 0.25. A constant image takes range 1 and
  // becomes all 0 instead of dividing by zero.
  const float range = high > low ? high - low : 1.0f;
  if (count)
    for (size_t i = 0; i < voxels; ++i)
      if (volume.inside[i])
        for (int c = 0; c < layout.channels; ++c) {
          float& v = volume.colour[i * size_t(layout.channels) + size_t(c)];
          v = (v - low) / range;
        }
  return count > 0;
}

// Seeds at the foreground centroids of the cells of a grid, keeping cells at least half
// inside; the cell edge is tuned so that about `segments` cells qualify.
std::vector<Cluster> Seed(const Volume& volume, const glm::vec3& scale, size_t count,
                          int segments) {
  const glm::ivec3 size = volume.size;
  // The edge of a cube holding one segment's share of the foreground: 8000 voxels of unit size in
  // 8 segments give cbrt(1000) = 10.
  float step = std::cbrt(float(count) * scale.x * scale.y * scale.z / float(segments));
  std::vector<Cluster> best;
  for (int attempt = 0; attempt < 4; ++attempt) {
    // The edge in voxels along each axis, never below one: a step of 10 with voxels of 1 x 1 x 2.5
    // gives 10 x 10 x 4.
    const glm::ivec3 cell =
        glm::max(glm::ivec3(glm::round(glm::vec3(step) / scale)), glm::ivec3(1));
    // Rounds up so that the voxels of a partial cell at the border have a place: 25 voxels in
    // cells of 10 make 3 cells.
    const glm::ivec3 cells = (size + cell - 1) / cell;
    const size_t total = size_t(cells.x) * size_t(cells.y) * size_t(cells.z);
    std::vector<glm::dvec3> sums(total, glm::dvec3(0.0));
    std::vector<uint32_t> inside(total, 0);
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
          if (!volume.inside[volume.Index(x, y, z)]) continue;
          const size_t c =
              (size_t(z / cell.z) * size_t(cells.y) + size_t(y / cell.y)) * size_t(cells.x) +
              size_t(x / cell.x);
          sums[c] += glm::dvec3(x, y, z);
          ++inside[c];
        }
    std::vector<Cluster> seeds;
    // The minimum of 1 keeps empty cells out when a cell is a single voxel, which also avoids a
    // division by zero below.
    const uint32_t half = std::max<uint32_t>(1, uint32_t(cell.x * cell.y * cell.z) / 2);
    for (size_t c = 0; c < total; ++c)
      if (inside[c] >= half) seeds.push_back({glm::vec3(sums[c] / double(inside[c])), {}});
    if (seeds.empty()) {  // a foreground too thin for any cell: one seed per piece of it
      for (size_t c = 0; c < total; ++c)
        if (inside[c]) seeds.push_back({glm::vec3(sums[c] / double(inside[c])), {}});
    }
    best = std::move(seeds);
    // Too many seeds enlarge the cells and too few shrink them: 16 seeds for 8 segments give ratio
    // 2 and a step 1.26 times as long. The clamp limits one correction to a factor between about
    // 0.63 and 1.59.
    const float ratio = float(best.size()) / float(segments);
    if (std::abs(ratio - 1.0f) < 0.05f) break;
    step *= std::cbrt(std::clamp(ratio, 0.25f, 4.0f));
  }
  // The seeds of the last attempt, even if their number is still off. There is at least one, as
  // the foreground is not empty; `SLIC` divides by their number.
  return best;
}

// One round of assignments and centre updates; `useColour` false clusters by position only.
// Each cluster takes voxels within twice `reach` of its centre.
void Iterate(const Volume& volume, const glm::vec3& scale, float reach, float step,
             float compactness, bool useColour, std::vector<Cluster>& clusters,
             std::vector<int32_t>& labels, std::vector<float>& distance) {
  const glm::ivec3 size = volume.size;
  const int channels = volume.channels;
  // The centres have moved since the last round, so old distances no longer hold. Labels are kept:
  // a voxel that no window reaches stays with its earlier cluster, or at -1.
  std::fill(distance.begin(), distance.end(), std::numeric_limits<float>::max());
  // An offset of one `step` costs 1, and so does a colour difference of `compactness`. A larger
  // compactness therefore weakens colour and gives more regular shapes.
  const float spatialWeight = 1.0f / (step * step);
  const float colourWeight = 1.0f / (compactness * compactness);
  // Half the width of the search box in voxels: a reach of 10 with voxels of 1 x 1 x 2.5 searches
  // 20, 20 and 8 voxels to either side.
  const glm::ivec3 window = glm::ivec3(glm::ceil(glm::vec3(2.0f * reach) / scale));
  for (size_t k = 0; k < clusters.size(); ++k) {
    const Cluster& cluster = clusters[k];
    const glm::ivec3 centre = glm::ivec3(glm::round(cluster.position));
    const glm::ivec3 low = glm::max(centre - window, glm::ivec3(0));
    const glm::ivec3 high = glm::min(centre + window, size - 1);
    for (int z = low.z; z <= high.z; ++z)
      for (int y = low.y; y <= high.y; ++y)
        for (int x = low.x; x <= high.x; ++x) {
          const size_t at = volume.Index(x, y, z);
          if (!volume.inside[at]) continue;
          const glm::vec3 d = (glm::vec3(x, y, z) - cluster.position) * scale;
          float dist = glm::dot(d, d) * spatialWeight;
          if (useColour)
            for (int c = 0; c < channels; ++c) {
              const float dc =
                  volume.colour[at * size_t(channels) + size_t(c)] - cluster.colour[size_t(c)];
              dist += dc * dc * colourWeight;
            }
          // Squared distances suffice for comparing. On a tie the cluster with the lower index
          // keeps the voxel.
          if (dist < distance[at]) {
            distance[at] = dist;
            labels[at] = int32_t(k);
          }
        }
  }
  // Centres move only after every cluster has made its claims, so a whole round measures against
  // the same centres. The sums are doubles to keep their precision over many voxels.
  std::vector<glm::dvec3> positions(clusters.size(), glm::dvec3(0.0));
  std::vector<double> colours(clusters.size() * size_t(channels), 0.0);
  std::vector<size_t> members(clusters.size(), 0);
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        const size_t at = volume.Index(x, y, z);
        if (!volume.inside[at] || labels[at] < 0) continue;
        const size_t k = size_t(labels[at]);
        positions[k] += glm::dvec3(x, y, z);
        for (int c = 0; c < channels; ++c)
          colours[k * size_t(channels) + size_t(c)] +=
              volume.colour[at * size_t(channels) + size_t(c)];
        ++members[k];
      }
  for (size_t k = 0; k < clusters.size(); ++k) {
    // A cluster that won no voxel keeps its centre and colour and may win some in a later round.
    if (!members[k]) continue;
    clusters[k].position = glm::vec3(positions[k] / double(members[k]));
    // Colours are averaged in the position-only rounds too, so the first round that uses colour
    // already compares with real means.
    for (int c = 0; c < channels; ++c)
      clusters[k].colour[size_t(c)] =
          float(colours[k * size_t(channels) + size_t(c)] / double(members[k]));
  }
}

// The seeds' spacing, the unit of spatial distance: of each seed's offset to its nearest
// neighbour, the mean along each axis, and of those the largest. Many seeds (beyond what the
// ROI menu asks for) take a share of the grid's cell instead of the quadratic search.
float SeedSpacing(const std::vector<Cluster>& clusters, const glm::vec3& scale, float cell) {
  // A single seed has no neighbour to measure.
  if (clusters.size() < 2 || clusters.size() > 4096) return 0.55f * cell;
  glm::dvec3 sum(0.0);
  for (size_t i = 0; i < clusters.size(); ++i) {
    float best = std::numeric_limits<float>::max();
    glm::vec3 offset(0.0f);
    for (size_t j = 0; j < clusters.size(); ++j) {
      if (i == j) continue;
      // Offsets are taken in physical units, matching the distances in `Iterate`.
      const glm::vec3 d = (clusters[j].position - clusters[i].position) * scale;
      const float length = glm::dot(d, d);
      if (length < best) {
        best = length;
        offset = glm::abs(d);
      }
    }
    sum += glm::dvec3(offset);
  }
  const glm::dvec3 mean = sum / double(clusters.size());
  const float spacing = float(std::max(mean.x, std::max(mean.y, mean.z)));
  // Seeds that all coincide would give 0, and `Iterate` divides by the square of this value.
  return spacing > 0.0f ? spacing : 0.55f * cell;
}

// Relabels the clusters' pieces 1..N in scan order; a piece below `minSize` voxels joins the
// label of a neighbouring piece already labelled (when it has one).
std::vector<uint32_t> EnforceConnectivity(const Volume& volume,
                                          const std::vector<int32_t>& clusters, size_t minSize) {
  const glm::ivec3 size = volume.size;
  const size_t voxels = clusters.size();
  std::vector<uint32_t> out(voxels, 0);
  // Serves as the queue of the flood fill and, afterwards, as the list of voxels to relabel.
  std::vector<size_t> piece;
  uint32_t next = 1;
  const int offsets[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        const size_t start = volume.Index(x, y, z);
        if (!volume.inside[start] || out[start]) continue;
        // Voxels still at -1 form pieces like any cluster's, so every foreground voxel ends with a
        // non-zero label.
        const int32_t cluster = clusters[start];
        // Once the labels run out, all further pieces share the last one.
        const uint32_t label = std::min(next, kMaxLabel);
        uint32_t adjacent = 0;
        piece.clear();
        piece.push_back(start);
        out[start] = label;
        // The size is read anew on each pass, as the loop appends the neighbours it finds.
        for (size_t i = 0; i < piece.size(); ++i) {
          const size_t at = piece[i];
          const int px = int(at % size_t(size.x)), py = int((at / size_t(size.x)) % size_t(size.y)),
                    pz = int(at / (size_t(size.x) * size_t(size.y)));
          for (const auto& o : offsets) {
            const int nx = px + o[0], ny = py + o[1], nz = pz + o[2];
            if (nx < 0 || ny < 0 || nz < 0 || nx >= size.x || ny >= size.y || nz >= size.z)
              continue;
            const size_t n = volume.Index(nx, ny, nz);
            if (!volume.inside[n]) continue;
            // The first labelled neighbour met is remembered as the one to join; pieces later in
            // the scan have no label yet.
            if (out[n] && out[n] != label) {
              if (!adjacent) adjacent = out[n];
              continue;
            }
            if (out[n] || clusters[n] != cluster) continue;
            out[n] = label;
            piece.push_back(n);
          }
        }
        // With `minSize` 500, a piece of 12 voxels touching label 3 becomes 3, and its own number
        // goes to the next piece, which leaves no gap. A small piece without a labelled neighbour
        // keeps its number.
        if (piece.size() < minSize && adjacent) {
          for (const size_t at : piece) out[at] = adjacent;
        } else if (next < kMaxLabel) {
          ++next;
        }
      }
  return out;
}

}  // namespace SlicImpl
}  // namespace

// Returns a default-constructed raster when `segments` is below 1, the input is refused or the
// output cannot be made. A voxel size that is not positive and finite counts as 1 x 1 x 1.
Raster SLIC(const Raster& image, const Raster& foreground, const glm::vec3& voxelSize,
            float compactness, int segments) {
  using namespace SlicImpl;
  Volume volume;
  size_t count = 0;
  if (segments < 1 || !ReadVolume(image, foreground, volume, count)) return Raster();
  segments = std::min<int>(segments, int(kMaxLabel));
  const glm::vec3 scale = glm::all(glm::greaterThan(voxelSize, glm::vec3(0.0f))) &&
                                  std::isfinite(voxelSize.x + voxelSize.y + voxelSize.z)
                              ? voxelSize
                              : glm::vec3(1.0f);
  // `Iterate` divides by the square of the compactness, so zero, negative and non-finite values
  // are replaced by a small positive one.
  compactness = compactness > 0.0f && std::isfinite(compactness) ? compactness : 1e-3f;

  std::vector<Cluster> clusters = Seed(volume, scale, count, segments);
  // The cell edge for the seeds actually found, which may differ from the number requested; it
  // sets the search window in all rounds.
  const float reach = std::cbrt(float(count) * scale.x * scale.y * scale.z /
                                float(std::max<size_t>(1, clusters.size())));
  std::vector<int32_t> labels(volume.inside.size(), -1);
  std::vector<float> distance(volume.inside.size());
  for (Cluster& cluster : clusters) cluster.colour.assign(size_t(volume.channels), 0.0f);
  for (int i = 0; i < kSeedSettling; ++i)
    Iterate(volume, scale, reach, reach, compactness, false, clusters, labels, distance);
  // Measured after settling, since those rounds move the seeds. From here it replaces `reach` as
  // the unit of spatial distance, but not as the window.
  const float step = SeedSpacing(clusters, scale, reach);
  for (int i = 0; i < kIterations; ++i)
    Iterate(volume, scale, reach, step, compactness, true, clusters, labels, distance);

  // Half the average cluster size: 8000 voxels in 8 clusters give 500.
  const size_t minSize = count / (2 * clusters.size());
  const std::vector<uint32_t> pieces = EnforceConnectivity(volume, labels, minSize);
  Raster out = Raster::ConstructEmpty(Raster::R16, volume.size);
  if (!out.Valid()) return Raster();
  for (int z = 0; z < volume.size.z; ++z)
    for (int y = 0; y < volume.size.y; ++y) {
      uint16_t* row = reinterpret_cast<uint16_t*>(out.GetScanLinePtr(y, z));
      for (int x = 0; x < volume.size.x; ++x) row[x] = uint16_t(pieces[volume.Index(x, y, z)]);
    }
  return out;
}
