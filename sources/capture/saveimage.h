// Single-slice rasters written as image files.
//
// So far the two TIFF forms: one uncompressed page through the TIFF page writer, every
// channel or the listed ones. The raster must hold one slice (z = 1); anything else is
// reported ("This function is only for images") and writes nothing.
// Thread safety: any thread; an asynchronous write runs later as a priority task of the
// shared pool and keeps its own copy of the raster (which shares the voxels).
#pragma once

#include <string>
#include <vector>

#include "foundation/voxels/raster.h"

// Every channel of `r` (`channels` samples per pixel). True when the page was written, or,
// with `async`, when the write was queued; false when the raster is not one slice or the file
// could not be written (a raster without data writes nothing and answers true).
bool WriteTiffFile(Raster r, int channels, const std::string& path, bool async = true);
// The channels of `includedChannels` (indices below `channels`), in ascending order.
bool WriteTiffFile(Raster r, int channels, const std::vector<int>& includedChannels,
                   const std::string& path, bool async = true);
