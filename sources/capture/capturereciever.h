// CaptureReciever: where captured frames go. The capture manager asks the installed receiver
// (`CaptureManager::SetReciever`) what it wants — the frame size, an alpha channel, an
// off-screen render at its own field of view — and hands it each frame it needs as a raster,
// until the receiver says it is done.
// `CallbackCaptureReciever` wants one off-screen frame of a given size, passes it to a
// callback and is done.
// So far the receiver's audio, its clock (the next frame time, the end time) and the alpha
// flag of the callback receiver come with the video capture.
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
  // Takes one captured frame (copies share the pixels).
  virtual void PushFrame(Raster frame) = 0;
  // Whether this frame is to be captured.
  virtual bool IsFrameNeeded() const = 0;
  // A receiver that is done is removed at the manager's next update.
  virtual bool IsDone() const = 0;
  // Rendered off screen at `GetFOV` (true) or grabbed from the finished monitor view.
  virtual bool IsOffscreen() const = 0;
  // The size of the frames the receiver wants, in pixels.
  virtual glm::ivec2 GetSize() const = 0;
  virtual bool IsAlphaNeeded() const = 0;
  // Degrees.
  virtual float GetFOV() const { return 60.0f; }
  // Around the off-screen render of a frame.
  virtual void PreRender(Core*) {}
  virtual void PostRender(Core*) {}
};

class CallbackCaptureReciever : public CaptureReciever {
 public:
  CallbackCaptureReciever(glm::ivec2 frameSize, std::function<void(const Raster&)> callback)
      : m_frameSize(frameSize), m_callback(std::move(callback)) {}
  void Update(float) override {}
  // Calls the callback (a receiver without one drops the frame), then is done.
  void PushFrame(Raster frame) override {
    if (m_callback) m_callback(frame);
    m_done = true;
  }
  bool IsFrameNeeded() const override { return true; }
  bool IsDone() const override { return m_done; }
  bool IsOffscreen() const override { return true; }
  glm::ivec2 GetSize() const override { return m_frameSize; }
  bool IsAlphaNeeded() const override { return false; }

 private:
  bool m_done = false;
  glm::ivec2 m_frameSize;
  std::function<void(const Raster&)> m_callback;
};
