// CaptureManager: screen and key-frame captures.
//
// So far it is created and advanced in the application's order; capturing comes with the
// capture code.
// Thread safety: the frame thread.
#pragma once

class Core;

class CaptureManager {
 public:
  explicit CaptureManager(Core*) {}
  CaptureManager(const CaptureManager&) = delete;
  CaptureManager& operator=(const CaptureManager&) = delete;
  void Update(float) {}
};
