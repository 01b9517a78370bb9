// CaptureManager: screen and key-frame captures.
//
// So far it is created and advanced in the application's order and takes the frame's two
// hooks (a pending off-screen render, the end of the on-screen render), which it counts;
// capturing, thumbnails and their pictures come with the capture code.
// Thread safety: the frame thread.
#pragma once

#include "foundation/voxels/raster.h"

class Core;
class ovApplication;

class CaptureManager {
 public:
  explicit CaptureManager(Core*) {}
  CaptureManager(const CaptureManager&) = delete;
  CaptureManager& operator=(const CaptureManager&) = delete;
  void Update(float) {}
  // Performs a pending off-screen render with the application.
  void DoOffScreenRender(ovApplication*) { ++m_offScreenHooks; }
  void OnScreenRenderDone(ovApplication*) { ++m_renderDoneHooks; }
  bool GetIsThumbnailCapture() const { return false; }
  Raster GetLastRaster() const { return Raster(); }
  int GetOffScreenHookCount() const { return m_offScreenHooks; }
  int GetRenderDoneHookCount() const { return m_renderDoneHooks; }

 private:
  int m_offScreenHooks = 0;
  int m_renderDoneHooks = 0;
};
