// ConfettiManager: confetti bursts.
//
// So far it is created and advanced in the application's order; bursts come with the
// geometry renderer.
// Thread safety: the frame thread.
#pragma once

#include <memory>

#include "qfframework/qfvr/qficontroller.h"

class Core;

class ConfettiManager {
 public:
  explicit ConfettiManager(Core*) {}
  ConfettiManager(const ConfettiManager&) = delete;
  ConfettiManager& operator=(const ConfettiManager&) = delete;
  void Update(float, Core*) {}
  // The controller that streams confetti while it is set (empty: none).
  void SetEmitter(QF::VR::IControllerPtr emitter) { m_emitter = std::move(emitter); }
  const QF::VR::IControllerPtr& GetEmitter() const { return m_emitter; }
  // Starts one local burst; so far only counted.
  void StartConfetti() { ++m_bursts; }
  int GetBurstCount() const { return m_bursts; }

 private:
  QF::VR::IControllerPtr m_emitter;
  int m_bursts = 0;
};
