// A DVID source over a synthetic volume held in memory, for tests and demonstrations
// without a server.
//
// The volume's grey value at voxel (x, y, z) is `Value`; voxels outside the extent are 0.
// Each fetch samples the nearest voxel of every pixel. The source records the requests it
// served, can hold a fetch until released (to test what queues behind a running fetch) and
// can be told to fail its next fetches.
// Thread safety: all members may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "platform/dvid/dvidimagesource.h"

namespace Platform {

class SimulatedDvidSource : public DvidImageSource {
 public:
  struct Request {
    int width = 0;
    int height = 0;
    std::array<int, 3> center{};
    std::array<double, 3> dim1{};
    std::array<double, 3> dim2{};
    int zoom = 0;
    bool centerCut = false;
  };

  SimulatedDvidSource(DvidConfig config, glm::ivec3 extent);

  // The synthetic grey value of an inside voxel: (x + 3y + 7z) mod 256.
  static uint8_t Value(int x, int y, int z);

  void FetchArbitraryPlane(int width, int height, const std::array<int, 3>& center,
                           const std::array<double, 3>& dim1, const std::array<double, 3>& dim2,
                           uint8_t* buffer, int zoom, bool centerCut) override;

  const DvidConfig& GetConfig() const { return m_config; }
  // The requests whose fetch began, in order.
  std::vector<Request> GetRequests() const;
  // While held, a fetch that begins waits (after recording its request) until `Release`.
  void Hold();
  void Release();
  // Blocks until `count` fetches have begun; false when `bound` expired first.
  bool WaitForRequests(size_t count, std::chrono::milliseconds bound) const;
  // The next `count` fetches throw DvidError.
  void FailNext(int count);

 private:
  const DvidConfig m_config;
  const glm::ivec3 m_extent;
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::vector<Request> m_requests;
  bool m_held = false;
  int m_failures = 0;
};

}  // namespace Platform
