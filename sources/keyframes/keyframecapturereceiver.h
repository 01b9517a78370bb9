// KeyFrameCaptureReceiver: the capture receiver of a key-frame video (the R key).
//
// So far it keeps what it is made with: the output folder, the frame size, the sequence's end
// time and Core, and asks for no frame; encoding the frames comes with the key frames and
// capture.
// Thread safety: the frame thread.
#pragma once

#include <string>

#include <glm/glm.hpp>

#include "capture/capturereciever.h"

class Core;

class KeyFrameCaptureReceiver : public CaptureReciever {
 public:
  KeyFrameCaptureReceiver(std::string path, glm::ivec2 frameSize, int endTime, Core* core)
      : m_path(std::move(path)), m_frameSize(frameSize), m_endTime(endTime), m_core(core) {}
  void Update(float) override {}
  void PushFrame(Raster) override {}
  bool IsFrameNeeded() const override { return false; }
  bool IsDone() const override { return false; }
  bool IsOffscreen() const override { return true; }
  glm::ivec2 GetSize() const override { return m_frameSize; }
  bool IsAlphaNeeded() const override { return false; }
  float GetFOV() const override { return 75.0f; }
  const std::string& GetPath() const { return m_path; }
  int GetEndTime() const { return m_endTime; }
  Core* GetCore() const { return m_core; }

 private:
  std::string m_path;
  glm::ivec2 m_frameSize;
  int m_endTime;
  Core* m_core;
};
