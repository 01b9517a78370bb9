// CaptureManager: turns rendered frames into pictures and video for whoever asked for them.
//
// At most one receiver is installed (`SetReciever`). Once per drawn frame an off-screen
// receiver that needs a frame has the application render the view at its size, alpha and
// field of view (a stereo panorama while the key-frame manager captures in a stereo
// "videoCaptureMode"); an on-screen receiver gets the finished monitor view grabbed. The frame
// goes to the receiver and is kept as the last frame (`GetLastRaster`). During a video capture
// the update steps the key-frame, narration or presentation player to the receiver's clock
// before each frame; when the receiver is done the update ends the capture (the video's
// notification, the key frames' time and menus) and installs the drone camera's receiver
// again while the drone is on. Voice audio is handed to the receiver as it comes.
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
  // Steps the players to the receiver's clock and lets it run for `seconds`, or ends the
  // capture of a receiver that is done.
  void Update(float seconds);
  // Renders and delivers the frame an off-screen receiver needs. A film loop that has drawn
  // that frame already (`OffScreenRender` at the receiver's size and field of view, without
  // alpha, after the players were stepped to the receiver's clock, nothing changed since)
  // passes it as `drawn`, and it is delivered without a second draw; an empty raster, one of
  // another size, a receiver that wants alpha or a stereo capture render as before.
  void DoOffScreenRender(ovApplication* application, Raster drawn = Raster());
  // Grabs and delivers the frame an on-screen receiver needs.
  void OnScreenRenderDone(ovApplication* application);
  // Replaces the installed receiver (empty: none); the previous one is released.
  void SetReciever(std::shared_ptr<CaptureReciever> reciever) { m_reciever = std::move(reciever); }
  std::shared_ptr<CaptureReciever> GetReciever() const { return m_reciever; }
  std::shared_ptr<CaptureReciever> GetCaptureReceiver() const { return m_reciever; }
  // Passes voice audio (signed 16-bit mono, 12,000 Hz) to the installed receiver.
  void PushAudioBuffer(const void* data, int byteCount);
  void SetIsThumbnailCapture(bool capture) { m_isThumbnailCapture = capture; }
  bool GetIsThumbnailCapture() const { return m_isThumbnailCapture; }
  // The last frame handed to a receiver (copies share the pixels); empty before the first.
  Raster GetLastRaster() const { return m_lastRaster; }
  // Hands a captured frame to the installed receiver and keeps it as the last frame; without
  // a receiver, or to one that is done, nothing happens.
  void DeliverFrame(Raster frame);
  // Plain storage for the camera menus of both hands.
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  // "Stereo for PC" and "Stereo for Phone", exactly.
  static bool IsStereoMode();
  // How often each per-frame draw call was made (the frame's tests follow the draw order).
  int GetOffScreenHookCount() const { return m_offScreenHooks; }
  int GetRenderDoneHookCount() const { return m_renderDoneHooks; }

 private:
  // The end of a finished receiver's capture; installs the drone's receiver or none.
  void FinishCapture(bool narrationPlaying);

  std::shared_ptr<CaptureReciever> m_reciever;
  Core* m_core;
  Raster m_lastRaster;
  bool m_isThumbnailCapture = false;
  std::pair<bool, bool> m_areMenusDirty{false, false};
  int m_offScreenHooks = 0;
  int m_renderDoneHooks = 0;
};
