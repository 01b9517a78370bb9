// AudioDeviceSelector: the audio output device and the microphone, chosen by name.
//
// So far no device is opened: both device lists are empty and choosing a device fails,
// changing nothing; opening the devices comes with the audio code.
// Thread safety: the frame thread.
#pragma once

#include <string>
#include <vector>

class AudioDeviceSelector {
 public:
  AudioDeviceSelector() = default;
  AudioDeviceSelector(const AudioDeviceSelector&) = delete;
  AudioDeviceSelector& operator=(const AudioDeviceSelector&) = delete;

  std::vector<std::string> GetAvailableInputDeviceNames() const { return {}; }
  std::vector<std::string> GetAvailableOutputDeviceNames() const { return {}; }
  // False: the device could not be opened (so far always); nothing changes.
  bool SetInputDevice(const std::string&) { return false; }
  bool SetOutputDevice(const std::string&) { return false; }
};
