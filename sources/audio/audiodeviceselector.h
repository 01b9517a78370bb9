// AudioDeviceSelector: the audio output device with its OpenAL context, and the microphone.
//
// Nothing is opened when the selector is made: a machine without sound devices would log
// the sound libraries' complaints in every process. `Open` (run by the first operation that
// needs a device: the audio scene's first voice, tone or capture, or a device switch) opens
// the default output device with a context made current, the default capture device (12,000
// Hz, mono 16-bit, room for one 1,354-sample block, not started), then switches to the
// devices the settings "defaultAudioInput" and "defaultAudioOutput" name, when OpenAL lists
// a device of exactly that name (a started microphone then). Without devices the selector
// holds no context and no capture device, and the scene plays and captures nothing.
// The microphone is opened through an `IAudioCapture` opener: OpenAL's by default, a
// simulated one in tests.
// Ownership: owns the context, the output device and the capture device.
// Thread safety: the frame thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audiocapture.h"

struct ALCcontext_struct;

class AudioDeviceSelector {
 public:
  static constexpr int kSampleRate = 12000;
  static constexpr int kBlockSamples = 1354;
  // Opens a capture device by name (empty: the default one) in the format above; null when
  // it does not open.
  using CaptureOpener = std::function<std::unique_ptr<IAudioCapture>(const std::string& name)>;

  AudioDeviceSelector();
  explicit AudioDeviceSelector(CaptureOpener opener);
  // Releases the context (made not current first when it is), closes both devices.
  ~AudioDeviceSelector();
  AudioDeviceSelector(const AudioDeviceSelector&) = delete;
  AudioDeviceSelector& operator=(const AudioDeviceSelector&) = delete;

  // Opens the devices the first time (see above); later calls do nothing.
  void Open();
  bool IsOpen() const { return m_opened; }

  // The capture devices and all output devices OpenAL lists, in its order; empty when none.
  std::vector<std::string> GetAvailableInputDeviceNames() const;
  std::vector<std::string> GetAvailableOutputDeviceNames() const;
  // The open capture device's name, the output context's device's full name; empty when none.
  std::string GetCurrentInputDeviceName() const;
  std::string GetCurrentOutputDeviceName() const;
  std::string GetDefaultInputDeviceName() const;
  std::string GetDefaultOutputDeviceName() const;
  IAudioCapture* GetCurrentInputDevice() const { return m_capture.get(); }
  ALCcontext_struct* GetCurrentOutputContext() const { return m_context; }

  // Closes the microphone and opens and starts the named one; false (and no microphone) when
  // it does not open.
  bool SetInputDevice(const std::string& name);
  // Opens the named output device; false changes nothing. Else the old context and device
  // go, a context on the new device is made current and the context is marked dirty: sources
  // made in the old one must be rebuilt.
  bool SetOutputDevice(const std::string& name);
  bool GetIsContextDirty() const { return m_contextDirty; }
  void SetIsContextDirty(bool dirty) { m_contextDirty = dirty; }

 private:
  void ReleaseContext();
  void MakeCurrent(ALCcontext_struct* context);

  ALCcontext_struct* m_context = nullptr;
  std::unique_ptr<IAudioCapture> m_capture;
  bool m_contextDirty = false;
  bool m_opened = false;
  CaptureOpener m_openCapture;
};
