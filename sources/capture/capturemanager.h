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

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "capture/capturereciever.h"
#include "capture/framereadback.h"
#include "foundation/voxels/raster.h"

class Core;
class KeyFrameCaptureReceiver;
class ovApplication;

class CaptureManager {
 public:
  explicit CaptureManager(Core* core) : m_core(core) {}
  CaptureManager(const CaptureManager&) = delete;
  CaptureManager& operator=(const CaptureManager&) = delete;
  // Steps the players to the receiver's clock and lets it run for `seconds`, or ends the
  // capture of a receiver that is done.
  void Update(float seconds);
  // Renders and delivers the frame an off-screen receiver needs. A film loop whose last
  // draw was that frame (`ovApplication::OffScreenDraw` at the receiver's size and field of
  // view after the players were stepped to the receiver's clock, nothing changed since)
  // passes `drawn`, and the picture in the off-screen target is taken without a second draw
  // (not for a receiver that wants alpha, nor in a stereo capture, which draw anew).
  // A video's frames are read back through the read-back ring: the frame is counted at
  // once and its picture handed to the receiver up to kFramesInFlight frames later, in order.
  void DoOffScreenRender(ovApplication* application, bool drawn = false);
  // Grabs and delivers the frame an on-screen receiver needs.
  void OnScreenRenderDone(ovApplication* application);
  // Replaces the installed receiver (empty: none); the previous one is released.
  // Frames of the installed receiver still on their way back are handed to it first.
  void SetReciever(std::shared_ptr<CaptureReciever> reciever);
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
  // Frames read back while the next ones are drawn; a frame's picture waits at most this
  // many frames.
  static constexpr size_t kFramesInFlight = 2;
  // Hands every frame still on its way back to its receiver (the frame thread, GL current).
  void FlushReadFrames();
  // Whether a video's frames are drawn off-screen now: an off-screen receiver while the key
  // frames' capture runs.
  bool IsFilmingOffScreen() const;
  // Whether the window's own view (its eyes) is drawn this frame. While a video's frames are
  // drawn off-screen, each frame is drawn once, at the film's size: the window's view is drawn
  // on every frame until kWindowViewsAtStart of them came after the film's first picture was
  // back from the card (by then the room's screens show the film, and the HUD's bar and the
  // menus' "Cancel export" and progress line are up) and then again only once the window has
  // gone without it for kWindowViewGapFactor times the view's last cost and
  // kWindowViewMinGapSeconds at least, so that it takes at most about a tenth of the film's
  // time; between those frames the window shows its last view (the bar and the line step on
  // when it is drawn). Always true otherwise.
  bool IsWindowViewDue() const;
  // The window's view was drawn, in `seconds` (the frame thread).
  void SetWindowViewDrawn(double seconds);
  static constexpr int kWindowViewsAtStart = 3;
  static constexpr double kWindowViewGapFactor = 9.0;
  static constexpr double kWindowViewMinGapSeconds = 1.0;
  // While a video's frames are drawn off-screen: how often the film's frames were drawn and
  // how often the window's view was, since that video started (the export's tests count
  // them).
  int GetFilmDrawCount() const { return m_filmDraws; }
  int GetWindowViewCount() const { return m_windowViews; }

 private:
  // The end of a finished receiver's capture; installs the drone's receiver or none.
  void FinishCapture(bool narrationPlaying);
  // Takes the oldest read-back frame and hands it to the receiver it was reserved for.
  void TakeReadFrame();
  // The video being filmed off-screen, or null.
  const KeyFrameCaptureReceiver* FilmedVideo() const;
  // Starts the counts and the window's pace anew for the video `video` when it is another.
  void FollowFilm(const KeyFrameCaptureReceiver* video);
  // What a film's frame drawn now is drawn from: the film's clock, each volume's block
  // selection, and where the camera stands and looks.
  std::vector<double> FilmDrawnState(float filmSeconds) const;

  std::shared_ptr<CaptureReciever> m_reciever;
  Core* m_core;
  Raster m_lastRaster;
  bool m_isThumbnailCapture = false;
  std::pair<bool, bool> m_areMenusDirty{false, false};
  // Video frames on their way back from the card: their places in the video, oldest first,
  // and the receiver they were reserved for.
  FrameReadback m_readback;
  std::deque<int64_t> m_readFrames;
  std::shared_ptr<KeyFrameCaptureReceiver> m_readFor;
  int m_offScreenHooks = 0;
  int m_renderDoneHooks = 0;
  // The video the counts and the window's pace are of (compared, never followed).
  const void* m_film = nullptr;
  int m_filmDraws = 0;
  int m_windowViews = 0;
  // The film's pictures back from the card, and the window's views drawn since the first.
  int m_filmPicturesBack = 0;
  int m_windowViewsWithPicture = 0;
  std::chrono::steady_clock::time_point m_windowViewEnd;
  double m_windowViewSeconds = 0.0;
  // What the window's last draw of a key-frame film's frame was drawn from (empty: none
  // waits in the off-screen target).
  std::vector<double> m_filmDraft;
  // The end of a video is told in a later frame through a weak reference: after the manager
  // went nothing is told.
  std::shared_ptr<CaptureManager*> m_self = std::make_shared<CaptureManager*>(this);
};
