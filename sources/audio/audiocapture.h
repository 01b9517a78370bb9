// IAudioCapture: one open microphone, read in whole blocks of 16-bit mono samples.
//
// The seam between the audio scene and OpenAL's capture functions (`alcCapture*`): the scene
// and the device selector see only this interface, so that tests can feed samples of their
// own. `OpenOpenALCapture` gives the real device.
// Ownership: an instance owns its device and closes it when destroyed.
// Thread safety: the frame thread; the device fills its ring on its own thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class IAudioCapture {
 public:
  IAudioCapture() = default;
  virtual ~IAudioCapture() = default;
  IAudioCapture(const IAudioCapture&) = delete;
  IAudioCapture& operator=(const IAudioCapture&) = delete;

  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Samples captured and not read yet.
  virtual int GetAvailableSamples() = 0;
  // REQUIRES: count <= GetAvailableSamples().
  virtual void ReadSamples(int16_t* samples, int count) = 0;
  // The device's name as OpenAL lists it.
  virtual std::string GetName() = 0;
};

// Opens the OpenAL capture device `name` (empty: the default one) for mono 16-bit samples at
// `rate` with room for `bufferSamples`; not started. Null when it does not open.
std::unique_ptr<IAudioCapture> OpenOpenALCapture(const std::string& name, int rate,
                                                 int bufferSamples);
