// CaptureReciever: where captured frames go. The capture manager asks the installed receiver
// (`CaptureManager::SetReciever`) what it wants — the frame size, an alpha channel, an
// off-screen render at its own field of view or a grab of the finished monitor view — and
// hands it each frame it needs as a raster, until the receiver says it is done. The fourteen
// virtual operations keep their order (the host's wrappers export them by slot).
//
// `CallbackCaptureReciever` wants one off-screen frame of a given size, passes it to a
// callback and is done; around the render it may switch the projects to high-resolution
// blocks ("highResCameraCapture"). `DroneCaptureReciever` is the drone camera's continuous
// view: it keeps nothing (the drone reads the frame back through `GetLastRaster`).
// Thread safety: the frame thread delivers; what the callback does with the frame is its own.
#pragma once

#include <functional>
#include <utility>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"

class Core;

class CaptureReciever {
 public:
  virtual ~CaptureReciever() = default;
  // Once per frame while the receiver is installed and not done.
  virtual void Update(float deltaSeconds) = 0;
  // Takes one captured frame (copies share the pixels); an empty raster is a frame that was
  // not rendered.
  virtual void PushFrame(Raster frame) = 0;
  // Signed 16-bit mono samples at 12,000 Hz.
  virtual void PushAudioBuffer(const void*, int) {}
  // Whether this frame is to be captured.
  virtual bool IsFrameNeeded() const = 0;
  // A receiver that is done is removed at the manager's next update.
  virtual bool IsDone() const = 0;
  // Rendered off screen at `GetFOV` (true) or grabbed from the finished monitor view.
  virtual bool IsOffscreen() const = 0;
  // The size of the frames the receiver wants, in pixels.
  virtual glm::ivec2 GetSize() const = 0;
  virtual bool IsAlphaNeeded() const = 0;
  // The time in seconds of the frame the receiver wants next; negative without a clock.
  virtual float GetNextFrameTime() const = 0;
  // The recording's length in whole seconds.
  virtual void SetEndTime(int) {}
  // Degrees.
  virtual float GetFOV() const { return 60.0f; }
  // Around the off-screen render of a frame.
  virtual void PreRender(Core*) {}
  virtual void PostRender(Core*) {}
};

class CallbackCaptureReciever : public CaptureReciever {
 public:
  CallbackCaptureReciever(glm::ivec2 frameSize, bool alphaNeeded,
                          std::function<void(Raster)> callback)
      : m_frameSize(frameSize), m_alphaNeeded(alphaNeeded), m_callback(std::move(callback)) {}
  // Without alpha.
  CallbackCaptureReciever(glm::ivec2 frameSize, std::function<void(Raster)> callback)
      : CallbackCaptureReciever(frameSize, false, std::move(callback)) {}
  void Update(float) override {}
  // Calls the callback, then is done. A receiver made without a callback drops the frame and
  // warns once, so that nothing escapes the frame loop.
  void PushFrame(Raster frame) override;
  bool IsFrameNeeded() const override { return true; }
  bool IsDone() const override { return m_done; }
  bool IsOffscreen() const override { return true; }
  glm::ivec2 GetSize() const override { return m_frameSize; }
  bool IsAlphaNeeded() const override { return m_alphaNeeded; }
  float GetNextFrameTime() const override { return -1.0f; }
  // With "highResCameraCapture" set and no thumbnail being captured: the current and the
  // attached project render with forced high-resolution blocks, their performance slider and
  // foveation kept aside by the key-frame manager, and put back after.
  void PreRender(Core* core) override;
  void PostRender(Core* core) override;

 private:
  bool m_done = false;
  glm::ivec2 m_frameSize;
  bool m_alphaNeeded;
  std::function<void(Raster)> m_callback;
};

class DroneCaptureReciever : public CaptureReciever {
 public:
  explicit DroneCaptureReciever(glm::ivec2 size) : m_size(size) {}
  void Update(float) override {}
  // The drone reads the frame back from the capture manager's last frame.
  void PushFrame(Raster) override {}
  bool IsFrameNeeded() const override { return true; }
  bool IsDone() const override { return m_done; }
  bool IsOffscreen() const override { return true; }
  glm::ivec2 GetSize() const override { return m_size; }
  bool IsAlphaNeeded() const override { return false; }
  float GetNextFrameTime() const override { return -1.0f; }
  float GetFOV() const override { return 75.0f; }
  virtual void SetSize(glm::ivec2 size) { m_size = size; }
  virtual void ClearDone() { m_done = false; }
  virtual void SetDone() { m_done = true; }

 private:
  glm::ivec2 m_size;
  bool m_done = false;
};
