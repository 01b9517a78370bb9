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
// Thread safety: the frame thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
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

  void Update(float) override {}
  // REQUIRES: an RGB8 picture of the video size, bottom row first (or an empty raster).
  // Another type or size is reported and counted as an empty frame.
  void PushFrame(Raster frame) override;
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
  // A set-up step or a write failed; the recording is then over.
  bool GetHasFailed() const { return m_failed; }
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
  bool m_failed = false;
  // Since when the frame wanted next has waited for its view's blocks (asked from the const
  // readiness test, hence mutable).
  mutable std::chrono::steady_clock::time_point m_blockWaitSince;
  mutable bool m_blockWaitStarted = false;
  mutable bool m_blockWaitGivenUp = false;
};
