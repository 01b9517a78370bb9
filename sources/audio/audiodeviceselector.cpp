#include "audio/audiodeviceselector.h"

#include <AL/al.h>
#include <AL/alc.h>

#include "configsettings/configmanager.h"

namespace {

// OpenAL's name lists: NUL-terminated names, ended by an empty one.
std::vector<std::string> DeviceSelectorNames(const ALCchar* list) {
  std::vector<std::string> names;
  while (list && *list) {
    names.emplace_back(list);
    list += names.back().size() + 1;
  }
  return names;
}

bool DeviceSelectorListed(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& listed : names)
    if (listed == name) return true;
  return false;
}

}  // namespace

AudioDeviceSelector::AudioDeviceSelector() {
  if (ALCdevice* device = alcOpenDevice(nullptr)) {
    m_context = alcCreateContext(device, nullptr);
    if (m_context) {
      alcMakeContextCurrent(m_context);
      alcProcessContext(m_context);
    } else {
      alcCloseDevice(device);
    }
  }
  m_capture = Platform::OpenAudioCapture("", kSampleRate, kBlockSamples);

  const std::string input = ConfigManager::GetStringVariable("defaultAudioInput");
  const std::string output = ConfigManager::GetStringVariable("defaultAudioOutput");
  if (!input.empty() && DeviceSelectorListed(GetAvailableInputDeviceNames(), input))
    SetInputDevice(input);
  if (!output.empty() && DeviceSelectorListed(GetAvailableOutputDeviceNames(), output))
    SetOutputDevice(output);
}

AudioDeviceSelector::~AudioDeviceSelector() {
  ReleaseContext();
  m_capture.reset();
}

void AudioDeviceSelector::ReleaseContext() {
  if (!m_context) return;
  ALCdevice* device = alcGetContextsDevice(m_context);
  if (alcGetCurrentContext() == m_context) alcMakeContextCurrent(nullptr);
  alcDestroyContext(m_context);
  m_context = nullptr;
  if (device) alcCloseDevice(device);
}

std::vector<std::string> AudioDeviceSelector::GetAvailableInputDeviceNames() const {
  return DeviceSelectorNames(alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER));
}

std::vector<std::string> AudioDeviceSelector::GetAvailableOutputDeviceNames() const {
  return DeviceSelectorNames(alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER));
}

std::string AudioDeviceSelector::GetCurrentInputDeviceName() const {
  return m_capture ? m_capture->GetName() : "";
}

std::string AudioDeviceSelector::GetCurrentOutputDeviceName() const {
  ALCdevice* device = m_context ? alcGetContextsDevice(m_context) : nullptr;
  const ALCchar* name = device ? alcGetString(device, ALC_ALL_DEVICES_SPECIFIER) : nullptr;
  return name ? name : "";
}

std::string AudioDeviceSelector::GetDefaultInputDeviceName() const {
  const ALCchar* name = alcGetString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
  return name ? name : "";
}

std::string AudioDeviceSelector::GetDefaultOutputDeviceName() const {
  const ALCchar* name = alcGetString(nullptr, ALC_DEFAULT_ALL_DEVICES_SPECIFIER);
  return name ? name : "";
}

bool AudioDeviceSelector::SetInputDevice(const std::string& name) {
  m_capture.reset();
  m_capture = Platform::OpenAudioCapture(name, kSampleRate, kBlockSamples);
  if (!m_capture) return false;
  m_capture->Start();
  return true;
}

void AudioDeviceSelector::SetInputDevice(std::unique_ptr<Platform::IAudioCapture> capture) {
  m_capture = std::move(capture);
  if (m_capture) m_capture->Start();
}

bool AudioDeviceSelector::SetOutputDevice(const std::string& name) {
  ALCdevice* device = alcOpenDevice(name.c_str());
  if (!device) return false;
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    return false;
  }
  ReleaseContext();
  m_context = context;
  alcMakeContextCurrent(m_context);
  alcProcessContext(m_context);
  m_contextDirty = true;
  return true;
}
