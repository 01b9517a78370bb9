// IAudioSceneContext: what the audio scene needs of the rest of the application.
//
// The scene reads the session and the narration, hands captured blocks on and places voices;
// it reaches the managers that do so only through this interface, so that it neither
// includes `Core` nor decides anything for them. `AudioScene(Core*)` uses the adapter over
// `Core` (audioscenecorecontext.cpp); tests give their own.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

class AudioRecorder;
class Core;
class MultiplayerClient;
namespace StateSync {
class WorldState;
}

class IAudioSceneContext {
 public:
  IAudioSceneContext() = default;
  virtual ~IAudioSceneContext() = default;
  IAudioSceneContext(const IAudioSceneContext&) = delete;
  IAudioSceneContext& operator=(const IAudioSceneContext&) = delete;

  // Both may be null (no session machinery): nothing is played or sent then.
  virtual MultiplayerClient* GetClient() = 0;
  virtual StateSync::WorldState* GetWorldState() = 0;
  virtual AudioRecorder* GetRecorder() = 0;
  // The narration player: its state (0 idle, 1 recording, 2 playing, 3 paused), whether it
  // is redubbing the sound track, and the redub's block input.
  virtual int GetNarrationState() = 0;
  virtual bool GetIsRedubbingAudio() = 0;
  virtual void RedubAudio(const int16_t* samples, uint64_t byteCount, double time) = 0;
  virtual bool GetIsDroneEnabled() = 0;
  // A key-frame video capture runs: voices are not played but go to the capture's audio.
  virtual bool GetIsKeyFrameCapturing() = 0;
  virtual void PushCaptureAudio(const void* samples, int byteCount) = 0;
  // The listener's head in world space.
  virtual glm::vec3 GetHeadWorldPosition() = 0;
  // Replaces a user's head pose by its seat placement in the local room (mirror mode).
  virtual void PlaceUser(glm::mat4& pose, int slot, int ownSlot) = 0;
};

// The context over `Core`'s managers (audioscenecorecontext.cpp). REQUIRES: `core` outlives it.
std::unique_ptr<IAudioSceneContext> MakeCoreAudioSceneContext(Core* core);
