#include "audio/audiodeviceselector.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>

#include "configsettings/configmanager.h"
#include "platform/audiolibraries.h"

namespace {

// OpenAL lists names as NUL-terminated strings ended by an empty one.
std::vector<std::string> AudioDeviceSelectorNames(const ALCchar* list) {
  std::vector<std::string> names;
  while (list && *list) {
    names.emplace_back(list);
    list += names.back().size() + 1;
  }
  return names;
}

std::string AudioDeviceSelectorString(ALCdevice* device, ALCenum what) {
  Platform::QuietAudioLibraries();
  const ALCchar* text = alcGetString(device, what);
  return text ? text : "";
}

bool AudioDeviceSelectorListed(const std::vector<std::string>& names, const std::string& name) {
  return !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

AudioDeviceSelector::AudioDeviceSelector()
    : AudioDeviceSelector([](const std::string& name) {
        return OpenOpenALCapture(name, kSampleRate, kBlockSamples);
      }) {}

AudioDeviceSelector::AudioDeviceSelector(CaptureOpener opener) : m_openCapture(std::move(opener)) {}

AudioDeviceSelector::~AudioDeviceSelector() {
  m_capture.reset();
  ReleaseContext();
}

void AudioDeviceSelector::Open() {
  if (m_opened) return;
  m_opened = true;
  Platform::QuietAudioLibraries();
  if (ALCdevice* device = alcOpenDevice(nullptr)) {
    if (ALCcontext* context = alcCreateContext(device, nullptr))
      MakeCurrent(context);
    else
      alcCloseDevice(device);
  }
  m_contextDirty = false;
  m_capture = m_openCapture("");

  const std::string input = ConfigManager::GetStringVariable("defaultAudioInput");
  if (AudioDeviceSelectorListed(GetAvailableInputDeviceNames(), input)) SetInputDevice(input);
  const std::string output = ConfigManager::GetStringVariable("defaultAudioOutput");
  if (AudioDeviceSelectorListed(GetAvailableOutputDeviceNames(), output)) SetOutputDevice(output);
}

std::vector<std::string> AudioDeviceSelector::GetAvailableInputDeviceNames() const {
  Platform::QuietAudioLibraries();
  return AudioDeviceSelectorNames(alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER));
}

std::vector<std::string> AudioDeviceSelector::GetAvailableOutputDeviceNames() const {
  Platform::QuietAudioLibraries();
  if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE)
    return AudioDeviceSelectorNames(alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER));
  return AudioDeviceSelectorNames(alcGetString(nullptr, ALC_DEVICE_SPECIFIER));
}

std::string AudioDeviceSelector::GetCurrentInputDeviceName() const {
  return m_capture ? m_capture->GetName() : "";
}

std::string AudioDeviceSelector::GetCurrentOutputDeviceName() const {
  if (!m_context) return "";
  return AudioDeviceSelectorString(alcGetContextsDevice(m_context), ALC_ALL_DEVICES_SPECIFIER);
}

std::string AudioDeviceSelector::GetDefaultInputDeviceName() const {
  return AudioDeviceSelectorString(nullptr, ALC_CAPTURE_DEFAULT_DEVICE_SPECIFIER);
}

std::string AudioDeviceSelector::GetDefaultOutputDeviceName() const {
  return AudioDeviceSelectorString(nullptr, ALC_DEFAULT_ALL_DEVICES_SPECIFIER);
}

bool AudioDeviceSelector::SetInputDevice(const std::string& name) {
  Open();
  m_capture.reset();
  m_capture = m_openCapture(name);
  if (!m_capture) return false;
  m_capture->Start();
  return true;
}

bool AudioDeviceSelector::SetOutputDevice(const std::string& name) {
  Open();
  ALCdevice* device = alcOpenDevice(name.c_str());
  if (!device) return false;
  ALCcontext* context = alcCreateContext(device, nullptr);
  if (!context) {
    alcCloseDevice(device);
    return false;
  }
  ReleaseContext();
  MakeCurrent(context);
  m_contextDirty = true;
  return true;
}

void AudioDeviceSelector::ReleaseContext() {
  if (!m_context) return;
  ALCdevice* device = alcGetContextsDevice(m_context);
  if (alcGetCurrentContext() == m_context) alcMakeContextCurrent(nullptr);
  alcDestroyContext(m_context);
  m_context = nullptr;
  if (device) alcCloseDevice(device);
}

void AudioDeviceSelector::MakeCurrent(ALCcontext* context) {
  m_context = context;
  alcMakeContextCurrent(context);
  alcProcessContext(context);
}
