// AudioScene: voice playback and the listener.
//
// So far it is created, advanced and told the listener and gains; playback comes with the
// audio code.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

class Core;

class AudioScene {
 public:
  explicit AudioScene(Core*) {}
  AudioScene(const AudioScene&) = delete;
  AudioScene& operator=(const AudioScene&) = delete;
  void Update(float) {}
  void SetListenerPosition(const glm::vec3&) {}
  void SetListenerOrientation(const glm::vec3& /*forward*/, const glm::vec3& /*up*/) {}
  void SetUserGain(int, float) {}
};
