// RenderStatistics: draw calls and triangles per frame, and the frame rate.
//
// Drawing code counts each glDraw* call (`CountDrawCall`) and its triangles (`AddTriangles`:
// indices / 3 × instances); the frame update ends each frame with its duration
// (`EndFrame`), which moves the counts to the last-frame values and recomputes the frame
// rate once more than a second has gathered. The profiler window shows the last-frame
// values and the frame rate as "Drawcall count", "Triangles" and "FPS".
// Thread safety: the counters are written on the thread that owns the GL context; the
// last-frame values and the frame rate are atomics that any thread may read.
#pragma once

#include <atomic>
#include <cstdint>

class RenderStatistics {
 public:
  static void CountDrawCall() { s_drawCalls++; }
  static void AddTriangles(int32_t count) { s_triangles += count; }
  // Counts a frame of `seconds`; see above.
  static void EndFrame(float seconds);

  static float GetFrameRate() { return s_frameRate.load(std::memory_order_relaxed); }
  static int32_t GetLastDrawCalls() { return s_lastDrawCalls.load(std::memory_order_relaxed); }
  static int32_t GetLastTriangles() { return s_lastTriangles.load(std::memory_order_relaxed); }
  // The counts of the frame in progress.
  static int32_t GetDrawCalls() { return s_drawCalls; }
  static int32_t GetTriangles() { return s_triangles; }

 private:
  static int32_t s_frames;
  static float s_elapsed;
  static std::atomic<float> s_frameRate;
  static int32_t s_drawCalls;
  static int32_t s_triangles;
  static std::atomic<int32_t> s_lastDrawCalls;
  static std::atomic<int32_t> s_lastTriangles;
};
