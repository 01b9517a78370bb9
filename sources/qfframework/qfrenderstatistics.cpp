/*
 * Holds the frame counters and closes each frame, publishing its counts for other threads and
 * starting again from zero.
 */
#include "qfframework/qfrenderstatistics.h"

int32_t RenderStatistics::s_frames = 0;
float RenderStatistics::s_elapsed = 0.0f;
std::atomic<float> RenderStatistics::s_frameRate{0.0f};
int32_t RenderStatistics::s_drawCalls = 0;
int32_t RenderStatistics::s_triangles = 0;
std::atomic<int32_t> RenderStatistics::s_lastDrawCalls{0};
std::atomic<int32_t> RenderStatistics::s_lastTriangles{0};

void RenderStatistics::EndFrame(float seconds) {
  s_frames++;
  s_elapsed += seconds;
  // 60 frames that add up to 1.2 s give 60 / 1.2 = 50 frames a second.
  if (s_elapsed > 1.0f) {
    s_frameRate.exchange(static_cast<float>(s_frames) / s_elapsed);
    s_frames = 0;
    s_elapsed = 0.0f;
  }
  s_lastDrawCalls.store(s_drawCalls, std::memory_order_relaxed);
  s_lastTriangles.store(s_triangles, std::memory_order_relaxed);
  s_drawCalls = 0;
  s_triangles = 0;
}
