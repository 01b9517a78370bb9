/*
 * Limits a read to four channel slots, joins their rasters into one, and lets a warning print once
 * per object.
 */
#include "foundation/voxels/readersupport.h"

#include <algorithm>
#include <cstdarg>

#include "printfunc.h"

std::vector<int> ChannelSlots(const std::vector<int>& included, int storedChannels) {
  std::vector<int> slots;
  if (included.empty()) {
    for (int c = 0; c < storedChannels && c < 4; ++c) slots.push_back(c);
  } else {
    // Order and duplicates are kept: 4, 0, 7, 1, 2 gives 4, 0, 7, 1.
    slots.assign(included.begin(), included.begin() + std::min<size_t>(included.size(), 4));
  }
  return slots;
}

Raster CombineChannelSlots(const std::vector<Raster>& slots) {
  switch (slots.size()) {
    case 1:
      return slots[0];
    case 2:
      return Raster::Combine(slots[0], slots[1]);
    case 3:
      return Raster::Combine(slots[0], slots[1], slots[2]);
    case 4:
      return Raster::Combine(slots[0], slots[1], slots[2], slots[3]);
    default:
      return Raster();
  }
}

bool WarnOnce::operator()(const char* format, ...) {
  // Exchange sets the flag and returns its old value in one step, so of several threads warning
  // together only one prints.
  if (m_done.exchange(true)) return false;
  va_list args;
  va_start(args, format);
  PrintFuncV(1, format, args);
  va_end(args);
  return true;
}
