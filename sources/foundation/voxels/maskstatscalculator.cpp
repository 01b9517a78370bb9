/*
 * Measures the labels of a mask over a box of the project: voxel count, volume, centroid and, per
 * channel, minimum, maximum, sum, mean and variance. Calculate walks the image block by block,
 * looks up the mask block under each, splits rows into runs of one label and merges each run into
 * that label's record. The status goes from 0 to 1 when a calculation starts and to 2 when it
 * completes, while Stop sets 3; only status 0 lets a calculation start. ExportResultsToCSV then
 * sorts the records by label and writes them as a table.
 */
#include "foundation/voxels/maskstatscalculator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <boost/filesystem.hpp>
#include <glm/vector_relational.hpp>

#include "foundation/voxels/raster.h"
#include "printfunc.h"
#include "projectfileio/blockaccess.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/maskoctreereader.h"
#include "qfframework/qfassert.h"

namespace {

// The running figures of one label while a calculation goes on; copied into its `MaskStat`
// after every block part.
struct Running {
  // One slot per channel. sumSqrs is the sum of squared deviations from the mean, not of the raw
  // squares. Entry i belongs to record i of m_stats.
  double min[4] = {}, max[4] = {}, sum[4] = {}, mean[4] = {}, sumSqrs[4] = {};
};

// One block part's walk: the voxels of `part`, the labels of `mask` under them.
struct PartWalk {
  const Raster* part = nullptr;
  const Raster* mask = nullptr;  // null: every voxel has label 0
  glm::ivec3 maskStart{0};       // mask coordinates of the part's first voxel (level L)
  glm::vec3 maskScale{1.0f};     // mask voxels per image voxel (coarser mask blocks)
  glm::vec3 maskOrigin{0.0f};    // part's first voxel relative to the mask block, in voxels
  glm::dvec3 position{0.0};      // part's first voxel relative to the box centre
};

// Reads one channel value: 0 is 8-bit, 1 is 16-bit, 2 is 32-bit unsigned, anything else float.
// memcpy is used because the bytes need not be aligned, and a double holds all of these values
// exactly.
double Value(const uint8_t* p, int type) {
  switch (type) {
    case 0:
      return *p;
    case 1: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 2: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// %g keeps six significant digits: 1234567 is written as 1.23457e+06.
std::string FormatNumber(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

MaskStatsCalculator::MaskStatsCalculator(ProjectIO::Project project)
    : m_project(std::move(project)) {}

// Atomics cannot be copied, so their values are loaded one by one. The copy takes over the status
// too: a copy of a finished calculator holds its results and refuses to calculate again.
MaskStatsCalculator::MaskStatsCalculator(const MaskStatsCalculator& other)
    : m_project(other.m_project),
      m_status(other.m_status.load()),
      m_numVoxelsProcessed(other.m_numVoxelsProcessed.load()),
      m_totalVoxelCount(other.m_totalVoxelCount),
      m_stats(other.m_stats) {}

MaskStatsCalculator::MaskStatsCalculator(MaskStatsCalculator&& other) noexcept
    : m_project(std::move(other.m_project)),
      m_status(other.m_status.load()),
      m_numVoxelsProcessed(other.m_numVoxelsProcessed.load()),
      m_totalVoxelCount(other.m_totalVoxelCount),
      m_stats(std::move(other.m_stats)) {}

MaskStatsCalculator& MaskStatsCalculator::operator=(const MaskStatsCalculator& other) {
  if (this != &other) {
    m_project = other.m_project;
    m_status = other.m_status.load();
    m_numVoxelsProcessed = other.m_numVoxelsProcessed.load();
    m_totalVoxelCount = other.m_totalVoxelCount;
    m_stats = other.m_stats;
  }
  return *this;
}

MaskStatsCalculator& MaskStatsCalculator::operator=(MaskStatsCalculator&& other) noexcept {
  if (this != &other) {
    m_project = std::move(other.m_project);
    m_status = other.m_status.load();
    m_numVoxelsProcessed = other.m_numVoxelsProcessed.load();
    m_totalVoxelCount = other.m_totalVoxelCount;
    m_stats = std::move(other.m_stats);
  }
  return *this;
}

MaskStatsCalculator::~MaskStatsCalculator() = default;

// Works from any thread and in any state. Before the start it makes Calculate refuse; during the
// walk it is noticed at the next row.
void MaskStatsCalculator::Stop() {
  m_status = 3;
}

// Returns true only if all voxels of the box were visited and no stop came in. Records gathered
// before a failure stay in m_stats.
bool MaskStatsCalculator::Calculate(const std::string& experiment, bool wholeVolume, int roiIndex) {
  int expected = 0;
  // The exchange from 0 to 1 claims the calculator in one step, so two threads cannot both start
  // it.
  if (m_project.IsEmpty() || !m_status.compare_exchange_strong(expected, 1)) {
    // A calculator measures once; a stop asked before the start is kept.
    return false;
  }
  const int L = m_project.GetPyramidHeight();
  const int K = m_project.GetTreeK();
  const glm::ivec3 blockSize = m_project.GetBlockSize();
  MaskOctreeReader reader;
  // The block size is rounded up to a multiple of 4 per axis, for example 30 to 32.
  reader.Init(m_project, int(m_project.GetDataType()), int(m_project.GetChannelCount()),
              (blockSize + 3) / 4 * 4, 0, L);

  const glm::ivec3 dims = m_project.GetProjectDimensionsInUnitVoxels();
  // The whole volume is the image itself: the padding that fills the last blocks holds no
  // voxels of the image and is left out, as the TIFF export leaves it out. Projects that do
  // not record their image size measure the padded box.
  const glm::ivec3 unpadded = m_project.GetUnpaddedImageDimensions();
  // The recorded image size is trusted only if it is positive and fits inside the padded box on
  // every axis.
  const bool hasImageSize = glm::all(glm::greaterThan(unpadded, glm::ivec3(0))) &&
                            glm::all(glm::lessThanEqual(unpadded, dims));
  glm::ivec3 origin(0), size = hasImageSize ? unpadded : dims;
  if (!wholeVolume) {
    // A region that is not stored (0 never is) has no box: measuring it would visit
    // nothing and still report success.
    const glm::vec3 corner = m_project.GetMinROIPoint(experiment, roiIndex);  // selects it
    // Has to come before GetRoiIDList, which then lists the regions of the experiment selected
    // here.
    const std::vector<int> stored = m_project.GetRoiIDList();
    if (std::find(stored.begin(), stored.end(), roiIndex) == stored.end()) {
      PrintFunc(2, "Mask statistics: experiment %s holds no region %d.", experiment.c_str(),
                roiIndex);
      return false;
    }
    const glm::vec3 p{glm::ivec3(corner)};
    const glm::vec3 q(glm::ivec3(m_project.GetMaxROIPoint(experiment, roiIndex)));
    const ProjectIO::CoordinateFrame frame(glm::vec3(1.0f), glm::vec3(0.0f));
    const glm::vec3 a = frame.FromCustomFrame(p, ProjectIO::CoordinateFrame::BottomLeft,
                                              ProjectIO::CoordinateFrame::PhysicalUnits);
    const glm::vec3 b = frame.FromCustomFrame(q, ProjectIO::CoordinateFrame::BottomLeft,
                                              ProjectIO::CoordinateFrame::PhysicalUnits);
    // The absolute difference keeps the size positive if the conversion flips the order of the
    // corners on an axis.
    size = glm::ivec3(glm::abs(a - b));
    // Adding half the volume moves zero from the centre to the corner: with 100 voxels, -20
    // becomes 30.
    origin = glm::ivec3(a + glm::vec3(dims) * 0.5f);
  }
  // The box centre in voxel indices: 5 voxels have it at 2, 4 voxels at 1.5.
  const glm::dvec3 half = (glm::dvec3(size) - 1.0) * 0.5;
  // Each factor is widened before multiplying; 2048 voxels per axis give 2^33, more than 32 bits
  // hold.
  m_totalVoxelCount =
      uint64_t(std::max(0, size.x)) * uint64_t(std::max(0, size.y)) * uint64_t(std::max(0, size.z));
  const glm::vec3 vs = m_project.GetVoxelSize();
  const float voxelVolume = vs.x * vs.y * vs.z;

  // Kept as long as m_stats, because both are indexed by the same record number.
  std::vector<Running> running(m_stats.size());
  bool unsupported = false;

  // Handles the part of one image block that lies in the box; `s` is where the part starts inside
  // the block. It returns false for an unsupported type or a stop.
  auto step = [&](PositionedBlock& block, Raster& part, const glm::vec3& s, const glm::vec3&, float,
                  float, float) -> bool {
    const int type = int(part.GetDataType());
    if (type > 19 || type < 0) {
      unsupported = true;
      ErrorMessage("The data type of this project is not supported for statistics");
      return false;
    }
    const glm::vec3 o = block.origin;
    // Goes in as the finest level and comes back as the level of the mask block found.
    int level = L;
    auto [mask, maskOrigin] = reader.GetBlockByPoint(0, level, o);
    const int d = L - level;
    // Mask voxels per image voxel: a mask block two levels coarser gives 0.25, so four image
    // voxels in a row share one label. In a flat tree z is not scaled.
    const float f = std::ldexp(1.0f, -d);
    const glm::vec3 F(f, f, K == 8 ? f : 1.0f);
    const glm::vec3 first = o + s - maskOrigin;  // in finest voxels, relative to the mask block

    // Voxel type and channel count of the part.
    const int kind = type >= 12 ? 3 : type % 3;  // 0 u8, 1 u16, 2 u32, 3 float
    // Types 0 to 11 run through the three integer kinds for 1 to 4 channels: type 4 is 16-bit with
    // 4 / 3 + 1 = 2 channels. Types 12 to 15 are float with 1 to 4 channels. Types 16 to 19 get 0
    // channels, so only count, volume and centroid are measured.
    const int t = type >= 16 ? 0 : (type >= 12 ? type - 12 + 1 : type / 3 + 1);
    const int bpv = int(part.GetBytesPerVoxel());
    const int bytesPerChannel = type >= 16 ? 2 : (kind == 0 ? 1 : kind == 1 ? 2 : 4);
    const glm::ivec3 n = part.GetSize();
    // Without a mask block the whole part reads as label 0, which gets a record like any other
    // label.
    const glm::ivec3 maskSize = mask.Valid() ? mask.GetSize() : glm::ivec3(0);
    // The part's first voxel relative to the box centre. With the box at 50, a block at 0 is
    // entered at the box edge and gives 0, a block at 64 gives 14; half the box is then taken off.
    const glm::dvec3 base = glm::dvec3(glm::max(glm::vec3(0.0f), o - glm::vec3(origin))) - half;

    int current = -1;  // the record of the previous voxel
    std::vector<uint16_t> labels(size_t(std::max(0, n.x)));
    for (int z = 0; z < n.z; ++z)
      for (int y = 0; y < n.y; ++y) {
        // Checked once per row, which keeps the voxel loops free of the test and still reacts
        // quickly.
        if (m_status.load(std::memory_order_relaxed) == 3) return false;
        // The row's labels; mask coordinates outside the mask block read 0.
        const int my = int(F.y * (first.y + float(y)));
        const int mz = int(F.z * (first.z + float(z)));
        // The conversion to int rounds toward zero, so -1 * 0.25 would become row 0. Testing the
        // unscaled coordinate as well keeps positions before the block out.
        const bool rowInside = mask.Valid() && my >= 0 && my < maskSize.y && mz >= 0 &&
                               mz < maskSize.z && first.y + float(y) >= 0 &&
                               first.z + float(z) >= 0;
        if (!rowInside) {
          std::fill(labels.begin(), labels.end(), uint16_t(0));
        } else {
          const uint8_t* row = mask.GetScanLinePtr(my, mz);
          for (int x = 0; x < n.x; ++x) {
            const float fx = first.x + float(x);
            const int mx = int(F.x * fx);
            uint16_t v = 0;
            if (fx >= 0 && mx < maskSize.x) std::memcpy(&v, row + 2 * size_t(mx), 2);
            labels[size_t(x)] = v;
          }
        }
        const uint8_t* voxels = part.GetScanLinePtr(y, z);
        // Runs of one label along the row: each run is measured on its own (two passes, no
        // division per voxel) and merged into its record (Chan's pairwise update).
        for (int x0 = 0, x1 = 0; x0 < n.x; x0 = x1) {
          const int label = labels[size_t(x0)];
          // A run holds at least one voxel, so the outer loop moves on and the division by len is
          // defined.
          x1 = x0 + 1;
          while (x1 < n.x && labels[size_t(x1)] == label) ++x1;
          // The linear search runs only when the label differs from the previous run's. A label
          // not seen before gets a new record.
          if (current < 0 || m_stats[size_t(current)].maskId != label) {
            current = -1;
            for (size_t i = 0; i < m_stats.size(); ++i)
              if (m_stats[i].maskId == label) {
                current = int(i);
                break;
              }
            if (current < 0) {
              MaskStat fresh;
              fresh.maskId = label;
              m_stats.push_back(fresh);
              // Grown together with m_stats so that the indices keep matching.
              running.emplace_back();
              current = int(m_stats.size() - 1);
            }
          }
          // Taken after the push above, which may move the vectors' storage and would leave
          // earlier references dangling.
          MaskStat& stat = m_stats[size_t(current)];
          Running& r = running[size_t(current)];
          // The count before this run decides below whether the channel figures are set or merged.
          const uint64_t before = stat.voxelCount;
          const double len = double(x1 - x0);
          stat.voxelCount += uint64_t(x1 - x0);
          // The run is added as a whole. The position sum after it uses the arithmetic series: x
          // from 2 to 4 has x0 = 2 and x1 = 5, and 0.5 * 6 * 3 = 9 = 2 + 3 + 4.
          stat.voxelVolumes += double(voxelVolume) * len;
          // Sums of integers and halves: exact, as voxel by voxel.
          stat.voxelPositionsFromCenterSum +=
              glm::dvec3(len * base.x + 0.5 * double(x0 + x1 - 1) * len, len * (base.y + y),
                         len * (base.z + z));
          if (t <= 0) continue;
          stat.numChannels = t;
          for (int c = 0; c < t; ++c) {
            const uint8_t* at = voxels + size_t(x0) * size_t(bpv) + size_t(c * bytesPerChannel);
            double lo = Value(at, kind), hi = lo, sum = 0.0;
            for (int x = x0; x < x1; ++x, at += bpv) {
              const double v = Value(at, kind);
              lo = std::min(lo, v);
              hi = std::max(hi, v);
              sum += v;
            }
            const double mean = sum / len;
            double squares = 0.0;
            // The first pass moved the pointer to the end of the run, so the second starts again
            // at its first voxel.
            at = voxels + size_t(x0) * size_t(bpv) + size_t(c * bytesPerChannel);
            for (int x = x0; x < x1; ++x, at += bpv) {
              const double d = Value(at, kind) - mean;
              squares += d * d;
            }
            // The first run of a label sets the figures; merging with the zeros of a fresh record
            // would pull min or max to 0.
            if (before == 0) {
              r.min[c] = lo;
              r.max[c] = hi;
              r.sum[c] = sum;
              r.mean[c] = mean;
              r.sumSqrs[c] = squares;
            } else {
              const double total = double(before) + len;
              // Has to be taken before the mean is updated. Two voxels of 4 merged with two of 8:
              // delta is 4, the mean becomes 4 + 4 * 2 / 4 = 6, and 16 * 2 * 2 / 4 = 16 is added
              // to the squares, as four deviations of 2 give.
              const double delta = mean - r.mean[c];
              r.min[c] = std::min(r.min[c], lo);
              r.max[c] = std::max(r.max[c], hi);
              r.sum[c] += sum;
              r.mean[c] += delta * len / total;
              r.sumSqrs[c] += squares + delta * delta * double(before) * len / total;
            }
          }
        }
        // Counts image voxels row by row, whatever their label; Calculate compares the sum with
        // the size of the box.
        m_numVoxelsProcessed.fetch_add(uint64_t(std::max(0, n.x)), std::memory_order_relaxed);
      }

    // After the part: centroids and variances of every record.
    for (size_t i = 0; i < m_stats.size(); ++i) {
      MaskStat& stat = m_stats[i];
      const Running& r = running[i];
      if (stat.voxelCount == 0) continue;
      // In voxels from the box centre; the CSV export multiplies by the voxel size.
      const glm::dvec3 c = stat.voxelPositionsFromCenterSum / double(stat.voxelCount);
      stat.centroidX = c.x;
      stat.centroidY = c.y;
      stat.centroidZ = c.z;
      // One row per channel, one column per figure, so the loop below can fill the named fields.
      // The variance divides by count - 1 and is 0 for a single voxel.
      double* groups[4][6] = {
          {&stat.minR, &stat.maxR, &stat.sumR, &stat.meanR, &stat.sumSqrsR, &stat.varianceR},
          {&stat.minG, &stat.maxG, &stat.sumG, &stat.meanG, &stat.sumSqrsG, &stat.varianceG},
          {&stat.minB, &stat.maxB, &stat.sumB, &stat.meanB, &stat.sumSqrsB, &stat.varianceB},
          {&stat.minA, &stat.maxA, &stat.sumA, &stat.meanA, &stat.sumSqrsA, &stat.varianceA}};
      for (int ch = 0; ch < 4; ++ch) {
        *groups[ch][0] = r.min[ch];
        *groups[ch][1] = r.max[ch];
        *groups[ch][2] = r.sum[ch];
        *groups[ch][3] = r.mean[ch];
        *groups[ch][4] = r.sumSqrs[ch];
        *groups[ch][5] = ch < stat.numChannels && stat.voxelCount > 1
                             ? r.sumSqrs[ch] / double(stat.voxelCount - 1)
                             : 0.0;
      }
    }
    return true;
  };

  // An empty box skips the walk. Both counts are then 0, so the calculation succeeds without
  // records.
  bool result = true;
  if (m_totalVoxelCount > 0)
    result = ForEachBlockInRegion(m_project, 0, L, glm::vec3(origin), glm::vec3(size), true, step);
  if (unsupported) return false;
  // A short count means that part of the box was not measured, for instance after a stop.
  if (m_numVoxelsProcessed.load() != m_totalVoxelCount) return false;
  int running1 = 1;
  // Moves only from 1 to 2, so a stop that arrives after the last row is not overwritten and still
  // makes the result false.
  m_status.compare_exchange_strong(running1, 2);
  return result && m_status.load() == 2;
}

bool MaskStatsCalculator::ExportResultsToCSV(const std::string& path) {
  // Sorts the records themselves, so their order also changes for whoever reads them afterwards.
  std::sort(m_stats.begin(), m_stats.end(),
            [](const MaskStat& a, const MaskStat& b) { return a.maskId < b.maskId; });
  std::string unit = m_project.IsEmpty() ? std::string() : m_project.GetVoxelUnit();
  // Without a known unit the headings say voxels; the numbers are still multiplied by the
  // project's voxel size.
  if (unit.empty() || unit == "??") unit = "voxels";
  // Turns the two-byte UTF-8 mu into the single Latin-1 byte, the same encoding as the superscript
  // three in the volume heading.
  if (unit == "\xCE\xBCm") unit = "\xB5m";
  const glm::vec3 vs = m_project.IsEmpty() ? glm::vec3(1.0f) : m_project.GetVoxelSize();

  std::string text;
  for (size_t i = 0; i < m_stats.size(); ++i) {
    const MaskStat& s = m_stats[i];
    // The heading takes its channel count from the first record. Without records there is no
    // heading and the file is empty.
    if (i == 0) {
      text += "Mask,Volume (" + unit + "\xB3),Centroid X (" + unit + "),Centroid Y (" + unit +
              "),Centroid Z (" + unit + ")";
      if (s.numChannels == 1) {
        text +=
            ",Min Intensity,Max Intensity,Sum Intensity,Mean Intensity,Standard Deviation "
            "Intensity";
      } else {
        // With no channels the loop does not run and the table ends at the centroid columns.
        for (int c = 1; c <= s.numChannels; ++c) {
          const std::string ch = " Ch. " + std::to_string(c) + " Intensity";
          text +=
              ",Min" + ch + ",Max" + ch + ",Sum" + ch + ",Mean" + ch + ",Standard Deviation" + ch;
        }
      }
    }
    // The line break comes before each row, so the file does not end with one.
    text += "\n" + std::to_string(s.maskId) + "," + FormatNumber(s.voxelVolumes) + "," +
            FormatNumber(s.centroidX * vs.x) + "," + FormatNumber(s.centroidY * vs.y) + "," +
            FormatNumber(s.centroidZ * vs.z);
    const double groups[4][6] = {{s.minR, s.maxR, s.sumR, s.meanR, s.sumSqrsR, s.varianceR},
                                 {s.minG, s.maxG, s.sumG, s.meanG, s.sumSqrsG, s.varianceG},
                                 {s.minB, s.maxB, s.sumB, s.meanB, s.sumSqrsB, s.varianceB},
                                 {s.minA, s.maxA, s.sumA, s.meanA, s.sumSqrsA, s.varianceA}};
    // Column 4, the sum of squares, is left out, and the variance is written as its square root,
    // the standard deviation.
    for (int c = 0; c < std::min(s.numChannels, 4); ++c)
      text += "," + FormatNumber(groups[c][0]) + "," + FormatNumber(groups[c][1]) + "," +
              FormatNumber(groups[c][2]) + "," + FormatNumber(groups[c][3]) + "," +
              FormatNumber(std::sqrt(groups[c][5]));
  }

  // A half-written table never replaces the previous one.
  const boost::filesystem::path target(path);
  // The temporary file lies in the target's own folder, so the rename stays on one file system and
  // swaps the table in one step.
  boost::filesystem::path temporary = target;
  temporary += ".tmp";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // fwrite may only have filled the buffer; a full disk can first show when fclose flushes it, so
  // both results count.
  const bool closed = std::fclose(out) == 0;
  boost::system::error_code error;
  if (written && closed) boost::filesystem::rename(temporary, target, error);
  if (!written || !closed || error) {
    // The branch is already chosen, so `error` can be reused here; a failed removal does not
    // change the result.
    boost::filesystem::remove(temporary, error);
    PRINTFUNC_LOCATED(2, "Mask statistics could not be written to %s", path.c_str());
    return false;
  }
  return true;
}
