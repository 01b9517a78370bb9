// Image file writers: two-dimensional rasters to JPEG and PNG bytes, to PNG, JPEG and TIFF
// files, and resizing.
//
// A picture is a `Raster` of depth 1 whose first row is the bottom of the image (the order
// OpenGL reads pixels in). JPEG and PNG output start with the top row, so their rows are
// flipped; TIFF files keep the rows in memory order. Every function takes the raster by
// value (copies share the pixels) and first asserts that it is a picture ("This function is
// only for images"), then goes on with what it was given.
//
// Encoders: `Raster2JPEG` takes RGB8, R8 (grey) and RGBA8 (alpha dropped); any other type,
// a raster whose bytes do not cover its rows, or an encoder error is logged as
// "JPEG encoding failed: %s" and gives no bytes. `Raster2PNG` writes R16 as 16-bit grey,
// RG8/RG16 as grey with alpha, RGB8, RGBA8, and every other type as 8-bit grey (one byte per
// pixel, taken from the start of each row); 16-bit samples are stored in PNG (big-endian) order. An
// encoder error is logged as "PNG encoding failed: %s" and gives no bytes.
//
// Files: a new version is written beside the target and renamed over it only when complete;
// an encoding, open, write or rename failure is logged with the path and leaves the target
// as it was, and no temporary file behind. Asynchronous writes run as priority tasks of the
// shared task pool, each on its own copies; nothing reports back.
// Thread safety: every function may run on any thread; the caller must not change the pixels
// of a raster handed to an asynchronous write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "foundation/voxels/raster.h"
#include "qfframework/qffilesystem/qffilesystem.h"

std::vector<uint8_t> Raster2JPEG(Raster r, uint8_t quality);
std::vector<uint8_t> Raster2PNG(Raster r);
// R8, RGB8 and RGBA8 are resampled; any other type gives a zero raster of the new size.
// A size with a component below 1 gives an empty raster.
Raster Resize(Raster r, glm::ivec2 size);

// `path` is resolved in `location` (WorkingDir: as given).
void WriteJpegFile(Raster r, const std::string& path, QF::Location::Type location, uint8_t quality);
void WritePngFile(Raster r, const std::string& path, QF::Location::Type location,
                  bool async = true);
// All channels; bits per sample = bytes per voxel * 8 / channels. True when the file was
// written (with `async`: when the write was queued); a raster without pixels writes nothing
// and answers true. A raster that is not one slice writes nothing and answers false.
bool WriteTiffFile(Raster r, int channels, const std::string& path, bool async = true);
// Only the channels listed (their bits form an 8-bit mask; indices outside 0 .. 7 select
// nothing).
bool WriteTiffFile(Raster r, int channels, const std::vector<int>& includedChannels,
                   const std::string& path, bool async = true);
// The 8-bit channel mask of `includedChannels` that the selecting forms take.
unsigned TiffChannelMask(const std::vector<int>& includedChannels);

// The synchronous forms the file writers run, with their result: true when the file was
// replaced. The host command and tests that must know use them. A TIFF written with
// `toDisk` false is not flushed to disk before it replaces the target (see
// `Platform::ReplacementFile::Commit`): for writers of many slices at a time.
bool WritePngFileNow(const Raster& r, const std::string& path);
bool WriteJpegFileNow(const Raster& r, const std::string& path, uint8_t quality);
bool WriteTiffFileNow(const Raster& r, int channels, unsigned channelMask, bool selected,
                      const std::string& path, bool toDisk = true);
