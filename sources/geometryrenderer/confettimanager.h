// ConfettiManager: confetti bursts.
//
// So far it is created and advanced in the application's order; bursts come with the
// geometry renderer.
// Thread safety: the frame thread.
#pragma once

class Core;

class ConfettiManager {
 public:
  explicit ConfettiManager(Core*) {}
  ConfettiManager(const ConfettiManager&) = delete;
  ConfettiManager& operator=(const ConfettiManager&) = delete;
  void Update(float, Core*) {}
};
