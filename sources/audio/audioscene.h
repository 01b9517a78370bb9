// AudioScene: the voices of the session's 32 user slots as positioned OpenAL sources, the join
// and leave tones, and the microphone's capture step.
//
// Voices arrive as `AudioBuffer`s in the shared world state's voice table (written by the
// multi-user session or by a narration being played); every `Update` queues each slot's block
// once, recognised by its timestamp, unscrambling all slots but 0 with the voice key. The
// capture step reads at most one 1,354-sample block per frame from the microphone, once more
// than a block waits, keeps its mean loudness and hands it to the voice recorder while it
// records (the session's and the re-dub's hand-off is not wired yet). Without an output
// context nothing is played; without a microphone the capture amplitude is 0.
// The scene reaches the client, the narration player, the drone camera, the recorder, the
// world state, the VR world transform and the room through `Core` (or, without one, through
// `SetLinks`). Ownership: owns the selector (shared), the sources and the capture buffer.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "audio/audiodeviceselector.h"

class Core;
class MultiplayerClient;
class NarrationPlayer;
class DroneCamera;
class AudioRecorder;
class RoomManager;
namespace StateSync {
class WorldState;
}
namespace QF {
class VRWorldTransform;
}

class AudioScene {
 public:
  static constexpr int kSlots = 32;
  static constexpr int kBlockSamples = 1354;
  static constexpr uint64_t kBlockBytes = kBlockSamples * 2;

  // One block of voice: 1,354 samples, 4 bytes of padding, the sender's audio clock.
  struct AudioBuffer {
    int16_t buffer[kBlockSamples] = {};
    uint8_t padding[4] = {};
    double timestamp = 0.0;
  };
  static_assert(sizeof(AudioBuffer) == 2720, "a voice block is one voice-table record");

  // One OpenAL source fed by 8 buffers of at most one block each.
  class StreamingSource {
   public:
    // Creates the source and its buffers in the current context (none without one).
    StreamingSource();
    ~StreamingSource();
    StreamingSource(const StreamingSource&) = delete;
    StreamingSource& operator=(const StreamingSource&) = delete;
    // Fills a free buffer, queues it and plays; dropped when no buffer is free.
    void Queue(const int16_t* samples, uint64_t bytes);
    // Returns the processed buffers to the free list.
    void Unqueue();
    void SetPosition(const glm::vec3& position);
    void SetDirection(const glm::vec3& direction);
    float GetGain() const;
    void SetGain(float gain);
    bool IsValid() const { return m_source != 0; }
    uint32_t GetSourceName() const { return m_source; }
    size_t GetFreeBufferCount() const { return m_free.size(); }

   private:
    std::vector<uint32_t> m_free;
    std::vector<uint32_t> m_all;
    uint32_t m_source = 0;
  };

  // What the scene works with; resolved from `Core` when it has one.
  struct Links {
    MultiplayerClient* client = nullptr;
    NarrationPlayer* narration = nullptr;
    DroneCamera* drone = nullptr;
    AudioRecorder* recorder = nullptr;
    StateSync::WorldState* world = nullptr;
    QF::VRWorldTransform* vr = nullptr;
    RoomManager* room = nullptr;
  };

  explicit AudioScene(Core* core);
  ~AudioScene();
  AudioScene(const AudioScene&) = delete;
  AudioScene& operator=(const AudioScene&) = delete;

  // Advances the audio clock, rebuilds sources after an output switch, runs the capture step
  // and plays the slots' new blocks.
  void Update(float seconds);
  void SetListenerPosition(const glm::vec3& position);
  void SetListenerOrientation(const glm::vec3& forward, const glm::vec3& up);
  // The gain of a slot's source (kept also without an output context); a slot outside 0-31
  // reads 0 and ignores a new gain.
  void SetUserGain(int slot, float gain);
  float GetUserGain(int slot) const;
  int32_t GetUserAmplitude(int slot) const;
  int32_t GetCaptureAmplitude() const { return m_captureAmplitude; }
  const AudioBuffer& GetCaptureBuffer() const { return m_captureBuffer; }
  double GetAudioClock() const { return m_audioClock; }
  AudioDeviceSelector* GetDeviceSelector() const { return m_deviceSelector.get(); }
  const std::shared_ptr<AudioDeviceSelector>& GetSharedDeviceSelector() const {
    return m_deviceSelector;
  }
  StreamingSource& GetUserSource(int slot) { return *m_userSources[size_t(slot)]; }
  StreamingSource& GetToneSource() { return *m_toneSource; }
  // Queues half a second of the join (rising) or leave (falling) tone.
  void QueueTone(bool leave);
  // The tone's 6,000 samples.
  static std::vector<int16_t> ToneSamples(bool leave);
  void SetLinks(const Links& links) { m_links = links; }

 private:
  Links Resolve() const;
  void CreateSources();
  void CaptureStep(const Links& links, bool narration);

  Core* m_core;
  Links m_links;
  double m_audioClock = 0.0;
  std::shared_ptr<AudioDeviceSelector> m_deviceSelector;
  AudioBuffer m_captureBuffer;
  AudioBuffer m_slotBuffer;  // the block being handled, reused every slot and frame
  std::array<std::unique_ptr<StreamingSource>, kSlots> m_userSources;
  std::unique_ptr<StreamingSource> m_toneSource;
  std::array<int32_t, kSlots> m_userAmplitudes{};
  std::array<double, kSlots> m_lastTimestamps{};
  std::array<float, kSlots> m_gains{};
  int32_t m_captureAmplitude = 0;
  uint32_t m_previousSlots = 0;
};
