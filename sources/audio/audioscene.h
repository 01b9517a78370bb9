// AudioScene: the voices of up to 32 session users as positioned OpenAL sources, join and
// leave tones, a loudness figure per user, and the microphone's capture step.
//
// Sound format everywhere: 16-bit signed mono samples at 12,000 Hz. Voices arrive as
// `AudioBuffer` blocks in the world state's voice table (written by the session or by a
// narration being played); `Update` polls them every frame and queues each block once,
// recognised by its timestamp. Every slot but 0 carries scrambled samples (voice key,
// multiplayer/voicekey.h). The capture step reads at most one 1,354-sample block a frame,
// only when more than a block is waiting, and hands it to the session, a redub or the
// recorder.
// Devices are opened lazily (audiodeviceselector.h): by the first frame that has a voice to
// play or a block to hand on, by `QueueTone`, or by an explicit `GetDeviceSelector()->Open()`;
// sources are built then, and again on the frame after an output-device switch. Without a
// context nothing plays; the gains set meanwhile are kept and applied to the sources.
// Ownership: owns its sources and shares the selector. Thread safety: the frame thread;
// OpenAL plays the queued buffers on its own threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "audio/audiodeviceselector.h"
#include "audio/audioscenecontext.h"

class Core;

class AudioScene {
 public:
  static constexpr int kUserSlots = 32;
  static constexpr int kBlockSamples = AudioDeviceSelector::kBlockSamples;
  static constexpr int kBlockBytes = 2 * kBlockSamples;
  static constexpr int kToneSamples = 6000;

  // One block of voice audio, as the voice table holds it.
  struct AudioBuffer {
    int16_t buffer[kBlockSamples];
    uint8_t padding[4];
    double timestamp;
  };
  static_assert(sizeof(AudioBuffer) == 2720, "a voice-table record");

  // One OpenAL source fed by a queue of up to 8 buffers. Made in the current context (gain
  // 10, maximum gain 10, no roll-off: direction and position still pan the sound); without a
  // current context it is inert and every block queued on it is dropped.
  class StreamingSource {
   public:
    static constexpr int kBuffers = 8;
    StreamingSource();
    ~StreamingSource();
    StreamingSource(const StreamingSource&) = delete;
    StreamingSource& operator=(const StreamingSource&) = delete;

    // Fills a free buffer with the samples and queues it, starting the source unless it
    // plays; dropped when every buffer is queued.
    void Queue(const void* samples, int byteCount);
    // Takes back the buffers OpenAL has played.
    void Unqueue();
    // At the position, or at the origin when "useSpatialAudio" is false.
    void SetPosition(const glm::vec3& position);
    void SetDirection(const glm::vec3& direction);
    void SetGain(float gain);
    float GetGain() const;
    int GetQueuedBufferCount() const { return kBuffers - int(m_freeBuffers.size()); }
    bool IsValid() const { return m_source != 0; }
    // The OpenAL source name; 0 when inert.
    unsigned GetName() const { return m_source; }

   private:
    std::array<unsigned, kBuffers> m_buffers{};
    std::vector<unsigned> m_freeBuffers;
    unsigned m_source = 0;
  };

  explicit AudioScene(Core* core);
  // REQUIRES: `context` outlives the scene.
  AudioScene(std::shared_ptr<AudioDeviceSelector> devices, IAudioSceneContext* context);
  ~AudioScene();
  AudioScene(const AudioScene&) = delete;
  AudioScene& operator=(const AudioScene&) = delete;

  // Advances the audio clock; rebuilds the sources after a device switch; the capture step;
  // then plays the session's (or the narration's) new voice blocks and the join and leave
  // tones.
  void Update(float seconds);
  // The listener, as the six floats forward then up; the origin and a zero orientation
  // when "useSpatialAudio" is false. Nothing before the devices are open.
  void SetListenerPosition(const glm::vec3& position);
  void SetListenerOrientation(const glm::vec3& forward, const glm::vec3& up);
  // A slot outside 0-31 reads 0 and ignores a new gain. 10 until set.
  void SetUserGain(int slot, float gain);
  float GetUserGain(int slot) const;
  // The mean absolute sample value of the slot's last block; 0 outside 0-31.
  int32_t GetUserAmplitude(int slot) const;
  // The mean absolute sample value of the last captured block.
  int32_t GetCaptureAmplitude() const { return m_captureAmplitude; }
  // Half a second of tone on the tone source: rising from about 300 Hz when joining, falling
  // from about 600 Hz and fading when leaving.
  void QueueTone(bool leave);
  AudioDeviceSelector* GetDeviceSelector() const { return m_devices.get(); }
  // Null before the devices are open.
  const StreamingSource* GetUserSource(int slot) const;
  const StreamingSource* GetToneSource() const { return m_toneSource.get(); }
  const AudioBuffer& GetCaptureBuffer() const { return m_captureBuffer; }
  double GetAudioClock() const { return m_audioClock; }
  // The join or leave tone's samples.
  static std::array<int16_t, kToneSamples> MakeTone(bool leave);

 private:
  void OpenDevices();
  void BuildSources();
  void CaptureStep();
  void PlayVoices();
  void PlayUser(int slot, int ownSlot, bool listenOnly, uint32_t slots, uint32_t previous,
                uint32_t changed);
  void PlaceTone(const glm::vec3& position, const glm::vec3& direction);

  std::unique_ptr<IAudioSceneContext> m_ownContext;
  IAudioSceneContext* m_context;
  double m_audioClock = 0.0;
  std::shared_ptr<AudioDeviceSelector> m_devices;
  AudioBuffer m_captureBuffer{};
  AudioBuffer m_received{};
  std::array<std::unique_ptr<StreamingSource>, kUserSlots> m_userSources;
  std::unique_ptr<StreamingSource> m_toneSource;
  std::array<int32_t, kUserSlots> m_userAmplitudes{};
  std::array<double, kUserSlots> m_lastTimestamps{};
  std::array<float, kUserSlots> m_gains;
  int32_t m_captureAmplitude = 0;
  uint32_t m_previousSlots = 0;
  bool m_sourcesBuilt = false;
  glm::vec3 m_listenerPosition{0.0f};
  std::array<float, 6> m_listenerOrientation{};
};
