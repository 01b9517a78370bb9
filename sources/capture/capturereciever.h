// CaptureReciever: where a captured frame goes. The capture manager hands the next rendered
// frame, as a raster, to the receiver installed with `CaptureManager::SetReciever`.
// `CallbackCaptureReciever` wants one frame of a given size and passes it to a callback.
// Thread safety: the frame thread delivers; what the callback does with the frame is its own.
#pragma once

#include <functional>
#include <utility>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"

class CaptureReciever {
 public:
  virtual ~CaptureReciever() = default;
  // The size of the frame the receiver wants.
  virtual glm::ivec2 GetFrameSize() const = 0;
  // Takes one captured frame.
  virtual void OnFrameCaptured(const Raster& frame) = 0;
};

class CallbackCaptureReciever : public CaptureReciever {
 public:
  CallbackCaptureReciever(glm::ivec2 frameSize, std::function<void(const Raster&)> callback)
      : m_frameSize(frameSize), m_callback(std::move(callback)) {}
  glm::ivec2 GetFrameSize() const override { return m_frameSize; }
  void OnFrameCaptured(const Raster& frame) override {
    if (m_callback) m_callback(frame);
  }

 private:
  glm::ivec2 m_frameSize;
  std::function<void(const Raster&)> m_callback;
};
