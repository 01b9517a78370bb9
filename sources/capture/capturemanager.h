// CaptureManager: screen and key-frame captures.
//
// So far it is created and advanced in the application's order and takes the frame's two
// hooks (a pending off-screen render, the end of the on-screen render), which it counts;
// rendering the captured frames, thumbnails and their pictures come with the capture code,
// which hands each frame it captures to `DeliverFrame`.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <utility>

#include "capture/capturereciever.h"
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
  // The receiver of the next captured frame (the frame of a thumbnail capture); the capture
  // code delivers to it. Null when none is installed.
  void SetReciever(std::shared_ptr<CaptureReciever> reciever) { m_reciever = std::move(reciever); }
  std::shared_ptr<CaptureReciever> GetReciever() const { return m_reciever; }
  std::shared_ptr<CaptureReciever> GetCaptureReceiver() const { return m_reciever; }
  void SetIsThumbnailCapture(bool capture) { m_isThumbnailCapture = capture; }
  bool GetIsThumbnailCapture() const { return m_isThumbnailCapture; }
  // A copy of the last frame handed to a receiver (empty until one was).
  Raster GetLastRaster() const { return m_lastRaster; }
  // A captured frame: kept as the last frame and handed to the installed receiver. Without a
  // receiver nothing happens.
  void DeliverFrame(const Raster& frame) {
    if (!m_reciever) return;
    m_lastRaster = frame;
    m_reciever->OnFrameCaptured(frame);
  }
  // Plain storage for the menus.
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  int GetOffScreenHookCount() const { return m_offScreenHooks; }
  int GetRenderDoneHookCount() const { return m_renderDoneHooks; }

 private:
  std::shared_ptr<CaptureReciever> m_reciever;
  Raster m_lastRaster;
  bool m_isThumbnailCapture = false;
  int m_offScreenHooks = 0;
  int m_renderDoneHooks = 0;
  std::pair<bool, bool> m_areMenusDirty{false, false};
};
