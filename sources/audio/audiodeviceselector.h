// AudioDeviceSelector: the OpenAL output device with its context, and the microphone.
//
// Construction opens the default output device (its context made current) and the default
// capture device (12,000 Hz, mono 16-bit, room for one 1,354-sample block), then switches to
// the devices the settings "defaultAudioInput" and "defaultAudioOutput" name, when OpenAL lists
// exactly that name. Without devices (a machine without sound) there is no context and no
// capture device: the scene then plays and captures nothing. Replacing the output device
// marks the context dirty, so that the scene rebuilds its sources in the new context.
// Ownership: owns the context, the output device and the capture device. Thread safety: the
// frame thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/audiocapture.h"

struct ALCdevice_struct;
struct ALCcontext_struct;

class AudioDeviceSelector {
 public:
  static constexpr int kSampleRate = 12000;
  static constexpr int kBlockSamples = 1354;

  AudioDeviceSelector();
  ~AudioDeviceSelector();
  AudioDeviceSelector(const AudioDeviceSelector&) = delete;
  AudioDeviceSelector& operator=(const AudioDeviceSelector&) = delete;

  // The names OpenAL lists, in its order; empty when it lists none.
  std::vector<std::string> GetAvailableInputDeviceNames() const;
  std::vector<std::string> GetAvailableOutputDeviceNames() const;
  std::string GetCurrentInputDeviceName() const;
  std::string GetCurrentOutputDeviceName() const;
  std::string GetDefaultInputDeviceName() const;
  std::string GetDefaultOutputDeviceName() const;
  Platform::IAudioCapture* GetCurrentInputDevice() const { return m_capture.get(); }
  ALCcontext_struct* GetCurrentOutputContext() const { return m_context; }

  // Closes the microphone and opens (and starts) the named one; false, with no microphone
  // left, when it does not open.
  bool SetInputDevice(const std::string& name);
  // Installs `capture` (started) as the microphone, replacing the current one: the simulated
  // device of tests, or another platform's.
  void SetInputDevice(std::unique_ptr<Platform::IAudioCapture> capture);
  // Opens the named output device and moves the context onto it (context dirty); false
  // changes nothing.
  bool SetOutputDevice(const std::string& name);
  bool GetIsContextDirty() const { return m_contextDirty; }
  void SetIsContextDirty(bool dirty) { m_contextDirty = dirty; }

 private:
  void ReleaseContext();

  ALCcontext_struct* m_context = nullptr;
  std::unique_ptr<Platform::IAudioCapture> m_capture;
  bool m_contextDirty = false;
};
