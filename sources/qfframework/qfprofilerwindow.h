// The profiler window: the pieces of `Profiler::OpenWindow`'s window that are not tied to a
// frame of it.
//
// The window itself is `Profiler`'s (`OpenWindow`, `CloseWindow`; qfprofiler.h): a GLFW window
// "Orvanta profiler" of 1800 x 950 with its own OpenGL context and thread, drawn with Dear
// ImGui: frame statistics, memory graphs, the state of every registered pool's workers and
// the process log with a filter. Its layout file is "imgui.ini" in the local application-data
// folder, written with the default layout only when missing.
// Thread safety: the graph history and the layout file belong to the window thread.
#pragma once

#include <string>
#include <vector>

// The six graphs of the window: ring buffers of 400 samples with one write index, sampled at
// most every 0.1 s and at most once per frame of the window.
class ProfilerGraphs {
 public:
  static constexpr int kLength = 400;
  enum Figure {
    FrameRate,
    FreeVideoMemory,
    FreePhysicalMemory,
    ProcessMemory,
    CacheSize,
    Reserved
  };

  // Writes one sample of the six figures when `time` (seconds) has reached the next sample
  // time, which starts at the first call's time; the next sample time then advances by 0.1 s
  // (from its own value, so after a pause the graphs catch up one sample per frame). True when
  // it sampled.
  bool Sample(double time, const float figures[6]);
  int GetWriteIndex() const { return m_writeIndex; }
  // The ring of one figure (kLength values); the oldest sample is at the write index.
  const float* GetValues(Figure figure) const { return m_values[figure]; }

 private:
  float m_values[6][kLength] = {};
  int m_writeIndex = 0;
  double m_nextSample = -1.0;
};

// The number of worker buttons in each row of a pool's window: rows of floor(sqrt(n))
// buttons (16 workers: 4 rows of 4; 3 workers: 3 rows of 1).
std::vector<int> ProfilerPoolRows(int workerCount);

// The default window layout written to a missing "imgui.ini".
extern const char* const kProfilerDefaultLayout;
