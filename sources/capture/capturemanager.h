// CaptureManager: turns rendered frames into pictures for whoever asked for them.
//
// At most one receiver is installed (`SetReciever`). Once per drawn frame the manager asks an
// off-screen receiver that needs a frame for its size, alpha and field of view, has the
// application render the view off screen at that size (`ovApplication::OffScreenRender`),
// hands the raster to the receiver and keeps it as the last frame (`GetLastRaster`). The
// update removes a receiver that is done, so a one-shot capture takes exactly one frame.
// So far grabbed (on-screen) frames, stereo frames, the key-frame video's start, pacing and
// end, the narration's empty frames, audio and the drone camera's receiver come with the
// video capture; the frame's two hooks are counted.
// Thread safety: the frame thread (the OpenGL context's).
#pragma once

#include <memory>
#include <utility>

#include "capture/capturereciever.h"
#include "foundation/voxels/raster.h"

class Core;
class ovApplication;

class CaptureManager {
 public:
  explicit CaptureManager(Core* core) : m_core(core) {}
  CaptureManager(const CaptureManager&) = delete;
  CaptureManager& operator=(const CaptureManager&) = delete;
  // Removes a receiver that is done, else lets it run for `seconds`.
  void Update(float seconds);
  // Renders and delivers the frame an off-screen receiver needs.
  void DoOffScreenRender(ovApplication* application);
  void OnScreenRenderDone(ovApplication*) { ++m_renderDoneHooks; }
  // Replaces the installed receiver (empty: none); the previous one is released.
  void SetReciever(std::shared_ptr<CaptureReciever> reciever) { m_reciever = std::move(reciever); }
  std::shared_ptr<CaptureReciever> GetReciever() const { return m_reciever; }
  std::shared_ptr<CaptureReciever> GetCaptureReceiver() const { return m_reciever; }
  void SetIsThumbnailCapture(bool capture) { m_isThumbnailCapture = capture; }
  bool GetIsThumbnailCapture() const { return m_isThumbnailCapture; }
  // The last frame handed to a receiver (copies share the pixels); empty before the first.
  Raster GetLastRaster() const { return m_lastRaster; }
  // Hands a captured frame to the installed receiver and keeps it as the last frame; without
  // a receiver, or to one that is done, nothing happens.
  void DeliverFrame(Raster frame);
  // Plain storage for the menus.
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  int GetOffScreenHookCount() const { return m_offScreenHooks; }
  int GetRenderDoneHookCount() const { return m_renderDoneHooks; }

 private:
  std::shared_ptr<CaptureReciever> m_reciever;
  Core* m_core;
  Raster m_lastRaster;
  bool m_isThumbnailCapture = false;
  std::pair<bool, bool> m_areMenusDirty{false, false};
  int m_offScreenHooks = 0;
  int m_renderDoneHooks = 0;
};
