// ConfettiManager: the confetti effect, bursts of twenty points that shoot out and fall,
// drawn through Core's geometry renderer.
//
// Bursts come from a celebration (`StartConfetti`: 48 bursts up from the edge of a square
// around the origin, also fired by a new shared session confetti time), from the local cannon
// (one burst per frame from the source controller while one is set) and from the other
// participants' cannons in a session or a played-back recording (one burst per frame from the
// hand their shared confetti entry names). The own slot never fires through the shared state
// while the client is connected.
// Each manager draws its offsets from its own generator (seedable for tests).
// Thread safety: the frame thread; the world state is read as the client last applied it.
#pragma once

#include <array>
#include <list>
#include <memory>
#include <random>

#include <glm/glm.hpp>

#include "geometryrenderer/confettiburst.h"
#include "qfframework/qfvr/qficontroller.h"

class Core;

class ConfettiManager {
 public:
  static constexpr int kSlots = 32;

  explicit ConfettiManager(Core* core) : m_core(core) {}
  ConfettiManager(const ConfettiManager&) = delete;
  ConfettiManager& operator=(const ConfettiManager&) = delete;

  // The celebration: two bursts from each of the 24 border cells of a 7 x 7 grid at z = 0.
  void StartConfetti();
  // Sets (or, empty, clears) the controller the local cannon follows; it is held alive until
  // cleared.
  void SetSource(QF::VR::IControllerPtr source) { m_source = std::move(source); }
  const QF::VR::IControllerPtr& GetSource() const { return m_source; }
  // The per-frame step: new bursts from the cannons and the shared state, then every burst
  // advanced by `dt` seconds and the finished ones removed.
  void Update(float dt);
  void Update(float dt, Core*) { Update(dt); }

  void Seed(uint32_t seed) { m_random.seed(seed); }
  const std::list<ConfettiBurst>& GetBursts() const { return m_bursts; }
  int GetBurstCount() const { return int(m_bursts.size()); }

 private:
  void MakeBurst(const glm::vec3& origin, const glm::vec3& direction);
  void MakeBurst(const glm::mat4& pose) { MakeBurst(glm::vec3(pose[3]), -glm::vec3(pose[2])); }
  void ReadSharedState();

  Core* m_core;
  std::list<ConfettiBurst> m_bursts;
  QF::VR::IControllerPtr m_source;
  double m_lastSessionTime = 0.0;
  std::array<double, kSlots> m_lastSlotTime{};
  std::array<bool, kSlots> m_leftCannon{};
  std::array<bool, kSlots> m_rightCannon{};
  std::mt19937 m_random{0x6f76u};
};
