/*
 * Samples a computed volume in place of a server, with controls to stall, fail and observe
 * fetches. A fetch records its request, wakes waiters, waits out a hold, then takes a pending
 * failure or fills the buffer. One mutex guards the controls, and one condition variable serves
 * both directions: fetches announcing themselves and a release letting them go on.
 */
#include "platform/dvid/simulateddvidsource.h"

#include <cmath>
#include <utility>

namespace Platform {

SimulatedDvidSource::SimulatedDvidSource(DvidConfig config, glm::ivec3 extent)
    : m_config(std::move(config)), m_extent(extent) {}

uint8_t SimulatedDvidSource::Value(int x, int y, int z) {
  // Voxel (10, 20, 30) gives 10 + 60 + 210 = 280, which wraps to 24.
  return uint8_t((x + 3 * y + 7 * z) & 0xFF);
}

void SimulatedDvidSource::FetchArbitraryPlane(int width, int height,
                                              const std::array<int, 3>& center,
                                              const std::array<double, 3>& dim1,
                                              const std::array<double, 3>& dim2, uint8_t* buffer,
                                              int zoom, bool centerCut) {
  {
    std::unique_lock<std::mutex> lock(m_lock);
    m_requests.push_back({width, height, center, dim1, dim2, zoom, centerCut});
    m_changed.notify_all();
    // Waiting gives up the mutex, so other fetches can still be recorded and Release can get in.
    // Failures are looked at after the wait, so FailNext called during a hold still reaches the
    // held fetch.
    m_changed.wait(lock, [this] { return !m_held; });
    if (m_failures > 0) {
      --m_failures;
      throw DvidError("simulated DVID fetch failure");
    }
  }
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const double u = i - width / 2, v = j - height / 2;
      int voxel[3];
      for (int k = 0; k < 3; ++k)
        voxel[k] = int(std::lround(center[size_t(k)] + u * dim1[size_t(k)] + v * dim2[size_t(k)]));
      const bool inside = voxel[0] >= 0 && voxel[1] >= 0 && voxel[2] >= 0 &&
                          voxel[0] < m_extent.x && voxel[1] < m_extent.y && voxel[2] < m_extent.z;
      buffer[size_t(j) * size_t(width) + size_t(i)] =
          inside ? Value(voxel[0], voxel[1], voxel[2]) : 0;
    }
  }
}

std::vector<SimulatedDvidSource::Request> SimulatedDvidSource::GetRequests() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests;
}

void SimulatedDvidSource::Hold() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_held = true;
}

void SimulatedDvidSource::Release() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_held = false;
  m_changed.notify_all();
}

bool SimulatedDvidSource::WaitForRequests(size_t count, std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, bound, [&] { return m_requests.size() >= count; });
}

void SimulatedDvidSource::FailNext(int count) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Replaces what was left of an earlier count rather than adding to it.
  m_failures = count;
}

}  // namespace Platform
