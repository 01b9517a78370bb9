// AudioScene: voice playback and the listener.
//
// So far it is created, advanced and told the listener, and keeps the gain of each of the 32
// user sources (1.0 until set; a source outside 0-31 reads 0 and ignores a new gain);
// playback comes with the audio code.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <memory>

#include <glm/glm.hpp>

#include "audio/audiodeviceselector.h"

class Core;

class AudioScene {
 public:
  explicit AudioScene(Core*) : m_deviceSelector(std::make_shared<AudioDeviceSelector>()) {}
  AudioScene(const AudioScene&) = delete;
  AudioScene& operator=(const AudioScene&) = delete;
  void Update(float) {}
  void SetListenerPosition(const glm::vec3&) {}
  void SetListenerOrientation(const glm::vec3& /*forward*/, const glm::vec3& /*up*/) {}
  void SetUserGain(int source, float gain) {
    if (source >= 0 && source < kSources) m_gains[size_t(source)] = gain;
  }
  float GetUserGain(int source) const {
    return source >= 0 && source < kSources ? m_gains[size_t(source)] : 0.0f;
  }
  // The output device and the microphone.
  AudioDeviceSelector* GetDeviceSelector() const { return m_deviceSelector.get(); }
  // The loudness of a user source's last played chunk and of the microphone's last captured
  // one (mean absolute 16-bit sample); 0 until the audio code measures them.
  float GetUserAmplitude(int source) const {
    return source >= 0 && source < kSources ? m_amplitudes[size_t(source)] : 0.0f;
  }
  float GetMicrophoneMean() const { return m_microphoneMean; }

 private:
  std::array<float, 32> m_amplitudes{};
  float m_microphoneMean = 0.0f;
  std::shared_ptr<AudioDeviceSelector> m_deviceSelector;
  static constexpr int kSources = 32;
  std::array<float, kSources> m_gains = Ones();
  static std::array<float, kSources> Ones() {
    std::array<float, kSources> ones;
    ones.fill(1.0f);
    return ones;
  }
};
