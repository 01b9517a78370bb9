// VoiceCmd::IAudioSource: where the speech recogniser's samples come from.
//
// A source delivers 16-bit little-endian mono samples at 16,000 Hz. `Read` never blocks: it
// returns what has arrived since the last read (at most `max`), 0 when nothing has, and a
// negative value when the device failed. `SphinxAudioSource` is sphinxbase's microphone (the
// default); `WavFileAudioSource` plays a 16 kHz mono WAV file as if it were being spoken
// into a microphone now, for tests and measurements.
// Thread safety: one thread at a time (the recogniser's worker once it runs).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct ad_rec_s;

namespace VoiceCmd {

class IAudioSource {
 public:
  IAudioSource() = default;
  virtual ~IAudioSource() = default;
  IAudioSource(const IAudioSource&) = delete;
  IAudioSource& operator=(const IAudioSource&) = delete;

  // Opens and starts the device at `samplesPerSecond`; false leaves it closed.
  virtual bool Open(int32_t samplesPerSecond) = 0;
  // Up to `max` samples into `out`; their count, 0 when none waits, negative on failure.
  // REQUIRES: Open succeeded.
  virtual int32_t Read(int16_t* out, int32_t max) = 0;
  virtual void Close() = 0;
};

// The default input device through sphinxbase's audio layer.
class SphinxAudioSource final : public IAudioSource {
 public:
  SphinxAudioSource() = default;
  ~SphinxAudioSource() override { Close(); }
  bool Open(int32_t samplesPerSecond) override;
  int32_t Read(int16_t* out, int32_t max) override;
  void Close() override;

 private:
  ad_rec_s* m_device = nullptr;
};

// A WAV file (PCM, 16-bit, mono, 16,000 Hz) delivered at the pace of a live microphone from
// the moment it is opened, followed by silence for as long as it is read. `Open` refuses
// another format or rate.
class WavFileAudioSource final : public IAudioSource {
 public:
  explicit WavFileAudioSource(std::string path) : m_path(std::move(path)) {}
  bool Open(int32_t samplesPerSecond) override;
  int32_t Read(int16_t* out, int32_t max) override;
  void Close() override { m_open = false; }

  // The time the file's last sample became readable; the epoch before that.
  std::chrono::steady_clock::time_point GetLastSampleTime() const { return m_lastSampleTime; }
  const std::vector<int16_t>& GetSamples() const { return m_samples; }
  // Reads a WAV file's samples; false (and `out` empty) unless PCM 16-bit mono at `rate`.
  static bool ReadWav(const std::string& path, int32_t rate, std::vector<int16_t>& out);

 private:
  std::string m_path;
  std::vector<int16_t> m_samples;
  bool m_open = false;
  int32_t m_rate = 16000;
  uint64_t m_delivered = 0;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_lastSampleTime;
};

}  // namespace VoiceCmd
