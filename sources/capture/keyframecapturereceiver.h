// KeyFrameCaptureReceiver: the capture receiver that records what the application renders
// into an MP4 file (H.264, HEVC in the stereo capture modes, and mono 12,000 Hz AAC).
//
// Its clock is the frame count: frame n is shown at n / "captureFrameRate" seconds, and the
// capture manager steps the players to `GetNextFrameTime` before each frame, so a recording is
// frame-accurate however long a frame takes to render. An empty frame is not encoded but
// advances the clock. Voice audio (signed 16-bit mono at 12,000 Hz) is cut into encoder
// frames; what does not fill one waits in the carry for the next push. Audio timestamps count
// samples (time base 1/12,000), so no frame shares a decoding time with the one before.
// A frame is wanted only once nothing its picture depends on is loading: the meshes, the
// user's avatar and the blocks of each project's view. Blocks that have not come after a
// minute's wait are logged once, and from then on the film takes its frames as they stand
// (so one that cannot be read delays the film by a minute, not a minute a frame).
// The file is finished when the last owner releases the receiver: both encoders are drained
// and the trailer written. A failed set-up step is asserted and leaves the receiver inert
// (done, wanting no frame) with no file left behind; a failed write ends the recording with
// the file finished as far as it got. Either way `GetHasFailed` tells the capture's end.
// The encoders are the video module's (platform/videoencoders.h): without the module the
// receiver logs an error and is inert from the start.
// The picture, packet, audio frame and carry are made once and reused for every frame.
// Encoding runs on a thread of the receiver's own: `PushFrame` and `PushAudioBuffer` queue
// their work in order and return, so that the next frame is drawn while this one is encoded.
// The queue holds at most kQueuedPictures pictures (they share the pushed rasters' pixels);
// a push that finds it full waits for the encoder (at most two minutes, then the recording
// fails rather than lose a frame). What the encoder reports is logged on the frame thread at
// the next push, query or release; a failed write stops the encoding of what is queued.
// Thread safety: the frame thread calls every member; the encoder thread is private.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>

#include "capture/capturereciever.h"
#include "platform/modules/video/videomodule.h"

class Core;

// The size of a recorded video from "videoCaptureResolution" and "videoCaptureMode":
// resolution squared in the stereo modes, else (resolution * 16 / 9) x resolution; both sides
// rounded down to even (the encoders refuse odd 4:2:0 sizes).
glm::ivec2 VideoCaptureSize();
glm::ivec2 VideoCaptureSize(int resolution, bool stereo);
// Rounds both sides down to even.
glm::ivec2 EvenVideoSize(glm::ivec2 size);

class KeyFrameCaptureReceiver : public CaptureReciever {
 public:
  // `name` is the output path without extension (".mp4" is appended); `endTime` is the
  // recording's length in milliseconds (2147483647: open-ended). `core` may be null (nothing
  // is then waited for before a frame).
  KeyFrameCaptureReceiver(std::string name, glm::ivec2 frameSize, int endTime, Core* core);
  ~KeyFrameCaptureReceiver() override;
  KeyFrameCaptureReceiver(const KeyFrameCaptureReceiver&) = delete;
  KeyFrameCaptureReceiver& operator=(const KeyFrameCaptureReceiver&) = delete;

  // Pictures queued for the encoder at most; a push waits while this many are.
  static constexpr size_t kQueuedPictures = 3;

  // Logs what the encoder thread reported since the last call.
  void Update(float) override { ReportEncoded(); }
  // REQUIRES: an RGB8 picture of the video size, bottom row first (or an empty raster), whose
  // pixels nobody writes after the push (the encoder reads them later). Another type or size
  // is reported and counted as an empty frame.
  void PushFrame(Raster frame) override;
  // A frame drawn and still on its way back from the card (`CaptureManager`'s read-back
  // ring): it is counted now, so that the clock moves on, and its picture follows with
  // `PushReservedFrame`, in the order reserved. Returns the frame's place in the video.
  int64_t ReserveFrame();
  // The picture of a reserved frame (as `PushFrame` takes it). One that is empty or does not
  // fit is reported and left out: the frame before it is shown the longer.
  void PushReservedFrame(int64_t pts, Raster frame);
  void PushAudioBuffer(const void* data, int byteCount) override;
  bool IsFrameNeeded() const override;
  bool IsDone() const override;
  bool IsOffscreen() const override { return true; }
  glm::ivec2 GetSize() const override { return m_frameSize; }
  bool IsAlphaNeeded() const override { return false; }
  float GetNextFrameTime() const override;
  void SetEndTime(int seconds) override { m_endTime = float(seconds); }
  float GetFOV() const override { return 75.0f; }

  // The file written: the name followed by ".mp4".
  const std::string& GetPath() const { return m_path; }
  // The end time in seconds.
  float GetEndTime() const { return m_endTime; }
  Core* GetCore() const { return m_core; }
  // A set-up step or a write failed; the recording is then over. Waits until the encoder has
  // taken every frame pushed (at most two minutes), so that the answer covers them all.
  bool GetHasFailed() const;
  // Frames taken for the video (reserved, queued or encoded).
  int GetEncodedFrames() const { return m_encodedFrames; }
  int GetSkippedFrames() const { return m_skippedFrames; }
  // The video encoder's bit rate (bit/s).
  int64_t GetBitRate() const;

 private:
  bool Open();
  void Close();
  // Logs what a step of the encoders came to; a failed write ends the recording.
  void Report(const VideoModule::Status& status);
  void EncodeAudioFrame(const uint8_t* samples);
  // An RGB8 picture of the video size; another is reported.
  bool Fits(const Raster& frame) const;
  // One step for the encoder thread: a picture shown at `pts`, or an audio frame.
  struct EncoderJob {
    Raster picture;
    std::vector<uint8_t> samples;
    int64_t pts = 0;
  };
  // Queues a job, waiting while the queue is full; false when the recording is over.
  bool Queue(EncoderJob job);
  void EncodeJobs();
  // Lets the encoder finish what is queued and ends its thread.
  void StopEncoder();
  // Reports the statuses the encoder thread left (frame thread).
  void ReportEncoded();

  Core* m_core;
  std::string m_path;
  VideoModule::Mp4Output* m_output = nullptr;  // the video module's encoders and file
  VideoModule::Mp4Facts m_facts;
  glm::ivec2 m_frameSize;
  int32_t m_encodedFrames = 0;
  int32_t m_skippedFrames = 0;
  float m_endTime;
  std::vector<uint8_t> m_carry;
  uint16_t m_carryCount = 0;
  // Set by either thread; once set nothing more is encoded.
  std::atomic<bool> m_failed{false};
  // The encoder thread and what it shares with the frame thread, under m_jobsLock.
  std::thread m_encoder;
  mutable std::mutex m_jobsLock;
  mutable std::condition_variable m_jobsChanged;
  std::deque<EncoderJob> m_jobs;
  size_t m_queuedPictures = 0;
  int m_busyJobs = 0;  // taken from the queue, not yet done
  bool m_stopEncoder = false;
  std::vector<VideoModule::Status> m_encodedStatuses;
  // Since when the frame wanted next has waited for its view's blocks (asked from the const
  // readiness test, hence mutable).
  mutable std::chrono::steady_clock::time_point m_blockWaitSince;
  mutable bool m_blockWaitStarted = false;
  mutable bool m_blockWaitGivenUp = false;
};
