// Small pieces that the container readers share: which channels a read fills, how the
// per-channel rasters become one, and warnings given once per reader.
//
// A read fills at most four channel slots. With no channel selection the slots are the
// stored channels in order; with a selection they are its entries in order; either is cut to
// its first four. A slot whose channel is not stored stays zero.
// Thread safety: pure functions; `WarnOnce` may be used from any thread.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/voxels/raster.h"

// The channel of every slot a read fills (at most four entries).
std::vector<int> ChannelSlots(const std::vector<int>& included, int storedChannels);

// One raster from the single-channel rasters of the slots: the raster itself for one slot,
// `Raster::Combine` for two to four. `Raster()` for no slot or more than four.
Raster CombineChannelSlots(const std::vector<Raster>& slots);

// A warning logged at most once per owner (a reader): later calls only return false.
class WarnOnce {
 public:
  WarnOnce() = default;
  WarnOnce(const WarnOnce&) = delete;
  WarnOnce& operator=(const WarnOnce&) = delete;
  // Logs the formatted text at warning level the first time; true when it logged.
  bool operator()(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  std::atomic<bool> m_done{false};
};
