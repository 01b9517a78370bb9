// Display defaults of a newly converted project, taken from the values its source holds:
// the window (and threshold) the project first opens with, also for a deeper source stored
// in 8 bits. A microscope stack rarely fills its type: a 12-bit camera's
// values sit in the lowest sixteenth of a 16-bit file, and most voxels are background
// noise. A window from the data's own range shows what a maximum projection shows, and a
// threshold above the background keeps the noise from absorbing along every ray.
//
// Plain functions over values; the scan reads the source on the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"

namespace ProjectIO {
class Project;
}

// Per-channel histograms of every voxel of every frame of a source: 256 bins for 8-bit
// data, 65536 for 16-bit. Other data types are not scanned (empty histograms).
struct SourceValues {
  ProjectIO::DataType type = ProjectIO::UINT8;
  std::vector<std::vector<uint64_t>> histograms;
  // The source's samples are signed ones stored shifted: the type's zero is nothing of theirs.
  bool shifted = false;

  bool Empty() const { return histograms.empty(); }
  // The smallest and largest value present in channel c (0 and 0 when it holds none).
  int Min(int c) const;
  int Max(int c) const;
  // Over all channels.
  int Min() const;
  int Max() const;
  // The first value above channel c's background: the histogram's main peak (the noise
  // floor) plus four of its standard deviations, the spread taken from the peak's
  // half-maximum half-width (the wider side). Kept inside (min, max); min for a channel of
  // one value.
  int Background(int c) const;
  // The share of all voxels at or above their channel's background value.
  double SignalFraction() const;
  // Bright structures over a floor: under a quarter of the voxels above the background, and
  // in every channel the background in the lower half of the values present (a peak that
  // reaches higher is a dense volume's own texture).
  bool MostlyBackground() const;
};

// Reads the source once, plane by plane (in slabs of up to 64 MiB for a source that reads any
// box, so that its chunks are decoded once). Empty for a source without a reader, without
// voxels, or of a type other than 8 or 16 bits, and when `stop` (asked before each slab) says
// to stop.
SourceValues ScanSourceValues(const DataProvider& source,
                              const std::function<bool()>& stop = nullptr);

// The window text `ProjectIO::Project::ApplyWindowDefaults` takes: per channel the lower and
// upper bound as slider values (natural logarithms of the level, -4 the bottom, 0 the top).
// The upper bound is the channel's largest value; the lower its background (`Background`)
// when the volume is mostly background, else zero (the smallest value present when the
// samples are stored shifted). Empty when `values` is.
std::string WindowFromValues(const SourceValues& values);

// A mapping of 16-bit values onto bytes: v * scale + offset, its top byte kept. The default
// keeps the high byte, as ConvertTo8Bit stores it. 8-bit data maps onto itself.
struct ByteMapping {
  float scale = 1.0f;   // applied to the 16-bit value
  float offset = 0.0f;  // then added, giving 0..65535 before the top byte is kept
  int Map(int value) const;
};
// The histograms of the values once mapped to bytes.
SourceValues MapToBytes(const SourceValues& values, const ByteMapping& mapping);

// Stores the display window in the project's render settings: the source's own window
// string when it has one, else the one `values` give; the contrast the source names; and
// the optical model the source asks for, or for a source that names none and is mostly
// background (under a quarter of its voxels above it), the maximum projection.
// REQUIRES: the project's conversion is done and the project is open.
void StoreDisplayDefaults(ProjectIO::Project& project, const DataProvider& source,
                          const SourceValues& values);
