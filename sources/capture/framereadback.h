// FrameReadback: reads finished pictures back from the card without waiting for them.
//
// `Start` copies level 0 of the 2-D texture bound to unit 0 (RGB8, rows padded to 4 bytes, as
// a `Raster` lays them out) into the next of kBuffers pixel-pack buffers and fences the copy;
// the call returns at once while the card (or the software rasteriser's threads) finishes the
// picture. `TakeOldest` waits for the oldest copy (at most kWait, then it gives an empty
// raster with an error logged), maps its buffer and hands its pixels out in a raster of their
// own; pictures come out in the order they went in. A film starts frame n's read and takes
// frame n - 2's, so the draw of the next frame overlaps the read of this one.
// Ownership: the buffers and fences are the object's; it is made, used and destroyed on the
// thread that owns the GL context (while nothing is loaded it makes no GL call and every
// `Start` fails).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"

class FrameReadback {
 public:
  static constexpr size_t kBuffers = 3;
  static constexpr std::chrono::seconds kWait{10};

  FrameReadback() = default;
  ~FrameReadback();
  FrameReadback(const FrameReadback&) = delete;
  FrameReadback& operator=(const FrameReadback&) = delete;

  // Starts reading the bound texture of `size` pixels. False (nothing started) without GL,
  // for an empty size, or while kBuffers reads wait to be taken.
  // REQUIRES: the bound texture's level 0 is `size`.
  bool Start(glm::ivec2 size);
  // Reads started and not yet taken.
  size_t GetPending() const { return m_pending.size(); }
  // The oldest read's picture (bottom row first); empty when none is pending or it failed.
  Raster TakeOldest();
  // Forgets every pending read (their pictures are dropped).
  void Clear();

 private:
  struct Read {
    size_t buffer;
    glm::ivec2 size;
    void* fence;  // a GLsync
  };
  unsigned m_buffers[kBuffers] = {};
  size_t m_bufferBytes[kBuffers] = {};
  size_t m_next = 0;
  std::deque<Read> m_pending;
};
