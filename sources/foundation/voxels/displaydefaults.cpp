#include "foundation/voxels/displaydefaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "foundation/voxels/operator.h"
#include "foundation/voxels/raster.h"
#include "projectfileio/projectio.h"

namespace {

// A noise floor of standard deviation sigma ends kDisplayDefaultsFloorSigmas of them above its
// peak: Poisson or Gaussian noise reaches beyond that in about one voxel of ten thousand. The
// half-maximum half-width of a Gaussian is 1.1774 sigma; integer values give no sharper
// spread than half a value.
constexpr double kDisplayDefaultsFloorSigmas = 4.0;
constexpr double kDisplayDefaultsHalfWidthPerSigma = 1.1774;
constexpr double kDisplayDefaultsLeastSigma = 0.5;
// The largest step of quantised values read as such, and how many steps about the peak are
// looked at for the floor's own.
constexpr int kDisplayDefaultsLargestStep = 64;
constexpr int kDisplayDefaultsStepReach = 4;
// The most a source that reads any box is read at once while its values are counted.
constexpr uint64_t kDisplayDefaultsSlabBytes = 64ull << 20;
// Below this share of voxels above the background a volume counts as sparse.
constexpr double kDisplayDefaultsSparseSignal = 0.25;

int FirstNonZero(const std::vector<uint64_t>& h) {
  for (size_t v = 0; v < h.size(); ++v)
    if (h[v] != 0) return int(v);
  return 0;
}

int LastNonZero(const std::vector<uint64_t>& h) {
  for (size_t v = h.size(); v-- > 0;)
    if (h[v] != 0) return int(v);
  return 0;
}

template <typename T>
void DisplayDefaultsCountPlane(const Raster& slab, int z, int width, int height, int channels,
                               std::vector<std::vector<uint64_t>>& histograms) {
  for (int y = 0; y < height; ++y) {
    const T* row = reinterpret_cast<const T*>(slab.GetScanLinePtr(y, z));
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c) ++histograms[size_t(c)][row[x * channels + c]];
  }
}

// A value as the position of a logarithmic slider running from -4 to 0, as the render
// model uploads it: the level f of the type's range becomes ln(f (1 - e^-4) + e^-4).
float DisplayDefaultsSliderOf(int value, int largest) {
  const double floor = std::exp(-4.0);
  const double f = std::clamp(double(value) / double(largest), 0.0, 1.0);
  return float(std::log(f * (1.0 - floor) + floor));
}

}  // namespace

int SourceValues::Min(int c) const {
  return c >= 0 && size_t(c) < histograms.size() ? FirstNonZero(histograms[size_t(c)]) : 0;
}

int SourceValues::Max(int c) const {
  return c >= 0 && size_t(c) < histograms.size() ? LastNonZero(histograms[size_t(c)]) : 0;
}

int SourceValues::Min() const {
  int low = -1;
  for (size_t c = 0; c < histograms.size(); ++c) {
    const int m = Min(int(c));
    low = low < 0 ? m : std::min(low, m);
  }
  return std::max(low, 0);
}

int SourceValues::Max() const {
  int high = 0;
  for (size_t c = 0; c < histograms.size(); ++c) high = std::max(high, Max(int(c)));
  return high;
}

SourceValues ScanSourceValues(const DataProvider& source, const std::function<bool()>& stop) {
  SourceValues values;
  if (!source.Valid()) return values;
  const ProjectIO::DataType type = source.GetDataType();
  if (type != ProjectIO::UINT8 && type != ProjectIO::UINT16) return values;
  const glm::ivec3 size = source.GetSize();
  const int channels = int(source.GetChannelsCount());
  const int frames = source.GetFrameCount();
  if (size.x <= 0 || size.y <= 0 || size.z <= 0 || channels < 1 || channels > 4 || frames < 1)
    return values;
  values.type = type;
  values.shifted = source.GetSampleMapping().signedShift != 0;
  values.histograms.assign(size_t(channels),
                           std::vector<uint64_t>(type == ProjectIO::UINT8 ? 256 : 65536, 0));
  DataProvider reader = source;
  const Raster::DataType expected =
      ProjectIO::DataTypeAndChannelToRasterType(type, ProjectIO::Channels(channels));
  // A source that reads any box is read in slabs of planes: its chunks (an Imaris or OME-Zarr
  // file's, often 8 to 64 planes deep) are then decoded once a slab, not once a plane. Plane-wise
  // sources deliver whole planes only.
  const uint64_t planeBytes =
      Raster::GetBytesPerVoxel(expected) * uint64_t((size.x + 3) & ~3) * uint64_t(size.y);
  const int depth = source.HasSupportOfArbitraryReads()
                        ? int(std::clamp<uint64_t>(
                              kDisplayDefaultsSlabBytes / std::max<uint64_t>(planeBytes, 1), 1, 64))
                        : 1;
  for (int frame = 0; frame < frames; ++frame)
    for (int z = 0; z < size.z; z += depth) {
      if (stop && stop()) return SourceValues();
      const int planes = std::min(depth, size.z - z);
      const Raster slab =
          reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, planes), frame);
      if (!slab.Valid() || slab.GetDataType() != expected || slab.GetSize().x < size.x ||
          slab.GetSize().y < size.y || slab.GetSize().z < planes)
        continue;
      for (int k = 0; k < planes; ++k) {
        if (type == ProjectIO::UINT8)
          DisplayDefaultsCountPlane<uint8_t>(slab, k, size.x, size.y, channels, values.histograms);
        else
          DisplayDefaultsCountPlane<uint16_t>(slab, k, size.x, size.y, channels, values.histograms);
      }
    }
  return values;
}

int SourceValues::Background(int c) const {
  if (c < 0 || size_t(c) >= histograms.size()) return 0;
  const std::vector<uint64_t>& h = histograms[size_t(c)];
  const int low = Min(c), high = Max(c);
  if (high <= low) return low;
  // The floor is the histogram's main peak; its spread is read off the peak's half-maximum
  // half-width, the wider of its two sides (only the bright one when the peak is the smallest
  // value), so that a flat floor counts whole. A sparse signal's tail stays far under half
  // the peak and does not widen it.
  // The walk goes at the data's own step: a camera's gain (steps of 4) or a 12-bit camera
  // written in 16 bits (steps of 16) leaves the values between its steps empty, and those
  // are no edge of the floor. The step is the common divisor of the distances between the
  // values the floor's neighbourhood holds (a thousandth of the peak's count or more, so
  // that a few hot or saturated pixels off the grid do not break it). Where the walk
  // crosses half the peak is interpolated between the two steps on either side, so a floor
  // in steps reads as wide as the same floor in single values.
  int peak = low;
  for (int v = low; v <= high; ++v)
    if (h[size_t(v)] > h[size_t(peak)]) peak = v;
  const double top = double(h[size_t(peak)]);
  const double half = top / 2.0;
  int step = 0;
  for (int v = low; v <= high && step != 1; ++v)
    if (v != peak && double(h[size_t(v)]) * 1000.0 >= top)
      step = std::gcd(step, std::abs(v - peak));
  // A camera's step is small (a 10-bit camera in 16 bits steps by 64) and its floor fills
  // several steps about the peak; a few levels far apart (a mask, a phantom of two values)
  // are no steps, and their floor is read value by value.
  auto held = [&](int v) { return v >= low && v <= high && double(h[size_t(v)]) * 1000.0 >= top; };
  int filled = 0;
  for (int k = -kDisplayDefaultsStepReach; step > 1 && k <= kDisplayDefaultsStepReach; ++k)
    filled += k != 0 && held(peak + k * step);
  if (step > kDisplayDefaultsLargestStep || filled < 2 || !(held(peak + step) || held(peak - step)))
    step = 1;
  // The distance from the peak at which the counts fall below half, walking by `dir` steps;
  // -1 when they never do before the end of the values.
  auto halfWidth = [&](int dir) {
    int inside = peak;  // the last step at or above half
    for (int v = peak + dir * step; v >= low && v <= high; v += dir * step) {
      const double n = double(h[size_t(v)]);
      if (n >= half) {
        inside = v;
        continue;
      }
      const double n0 = double(h[size_t(inside)]);
      return std::abs(double(inside - peak) + (n0 - half) / (n0 - n) * double(v - inside));
    }
    return -1.0;
  };
  const double up = halfWidth(+1);
  const double down = halfWidth(-1);
  // Counts that never fall below half reach the end of the values: the floor runs that far.
  const double aboveWidth = up < 0.0 ? double(high + step - peak) : up;
  double width = down < 0.0 ? aboveWidth : std::max(down, aboveWidth);
  // In steps the highest step may lie up to a step off the floor's centre, which would widen
  // one side by as much: the floor is taken about the middle of its two half crossings.
  double centre = double(peak);
  if (step > 1 && down >= 0.0) {
    centre = double(peak) + (aboveWidth - down) / 2.0;
    width = (aboveWidth + down) / 2.0;
  }
  // Values grouped in steps spread wider by the grouping itself (a variance of (s^2 - 1)/12,
  // Sheppard's correction), which is taken off; no spread is sharper than half a step.
  const double measured = width / kDisplayDefaultsHalfWidthPerSigma;
  const double grouping = (double(step) * double(step) - 1.0) / 12.0;
  const double least = kDisplayDefaultsLeastSigma * double(step);
  const double sigma = std::max(std::sqrt(std::max(measured * measured - grouping, 0.0)), least);
  const int floorTop = int(std::ceil(centre + kDisplayDefaultsFloorSigmas * sigma));
  return std::clamp(floorTop + 1, low + 1, high - 1 > low ? high - 1 : high);
}

double SourceValues::SignalFraction() const {
  uint64_t total = 0, signal = 0;
  for (size_t c = 0; c < histograms.size(); ++c) {
    const int background = Background(int(c));
    for (size_t v = 0; v < histograms[c].size(); ++v) {
      total += histograms[c][v];
      if (int(v) >= background) signal += histograms[c][v];
    }
  }
  return total == 0 ? 0.0 : double(signal) / double(total);
}

bool SourceValues::MostlyBackground() const {
  if (Empty() || SignalFraction() >= kDisplayDefaultsSparseSignal) return false;
  // A floor lies at the dark end: where the main peak and its spread reach past the middle
  // of the range, that peak is the volume's own texture (a dense volume), not a background.
  for (size_t c = 0; c < histograms.size(); ++c) {
    const int low = Min(int(c)), high = Max(int(c));
    if (high > low && 2 * (Background(int(c)) - low) > high - low) return false;
  }
  return true;
}

std::string WindowFromValues(const SourceValues& values) {
  if (values.Empty()) return "";
  const int largest = values.type == ProjectIO::UINT8 ? 255 : 65535;
  // Over a background (a fluorescence stack) the window and the threshold start above it, so
  // that the noise absorbs nothing along the rays; in a dense volume the darker voxels are
  // structure too, and the window starts at zero as the type's does, or, for signed samples
  // stored shifted (whose zero lies mid-range), at the smallest value the volume holds.
  const bool sparse = values.MostlyBackground();
  std::string text;
  for (size_t c = 0; c < values.histograms.size(); ++c) {
    const int low = sparse ? values.Background(int(c)) : values.shifted ? values.Min(int(c)) : 0;
    char pair[64];
    std::snprintf(pair, sizeof pair, "%s%f %f", text.empty() ? "" : " ",
                  DisplayDefaultsSliderOf(low, largest),
                  DisplayDefaultsSliderOf(values.Max(int(c)), largest));
    text += pair;
  }
  return text;
}

int ByteMapping::Map(int value) const {
  const float t = float(value) * scale + offset;
  return int(std::clamp(t, 0.0f, 65535.0f)) >> 8;
}

SourceValues MapToBytes(const SourceValues& values, const ByteMapping& mapping) {
  if (values.Empty() || values.type == ProjectIO::UINT8) return values;
  SourceValues bytes;
  bytes.type = ProjectIO::UINT8;
  bytes.histograms.assign(values.histograms.size(), std::vector<uint64_t>(256, 0));
  for (size_t c = 0; c < values.histograms.size(); ++c)
    for (size_t v = 0; v < values.histograms[c].size(); ++v)
      bytes.histograms[c][size_t(mapping.Map(int(v)))] += values.histograms[c][v];
  return bytes;
}

void StoreDisplayDefaults(ProjectIO::Project& project, const DataProvider& source,
                          const SourceValues& values) {
  const std::string own = source.Valid() ? source.GetWindowString() : "";
  const std::string window = own.empty() ? WindowFromValues(values) : own;
  if (!window.empty()) project.ApplyWindowDefaults(window);
  const std::string contrast = source.Valid() ? source.GetContrastString() : "";
  if (!contrast.empty()) project.ApplyContrastDefaults(contrast);
  const IReader::OpticalModel model =
      source.Valid() ? source.GetDefaultOpticalModel() : IReader::DEFAULT;
  // A source that names no model opens as its maximum projection when it is mostly
  // background (a fluorescence stack: bright structures, each shown at its own brightness,
  // none hidden behind the others); a dense volume keeps the render's own model, which shows
  // its surfaces and texture.
  if (model == IReader::ABSORPTION)
    project.ApplyAbsorptionModel();
  else if (model == IReader::MIP || (model == IReader::DEFAULT && values.MostlyBackground()))
    project.ApplyMIPModel();
}
