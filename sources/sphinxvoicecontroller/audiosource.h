// VoiceCmd::IAudioSource: where the recogniser's worker reads its 16 kHz mono samples.
//
// Reads never block: they return what has arrived (0 when nothing has). The default source
// is the microphone through sphinxbase's audio reader (`MakeMicrophoneSource`); tests and
// benchmarks feed a WAV file (`WavFileAudioSource`).
// Ownership: a source owns its device or file. Thread safety: opened and closed by its
// owner, read by the recogniser's worker alone.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VoiceCmd {

class IAudioSource {
 public:
  IAudioSource() = default;
  virtual ~IAudioSource() = default;
  IAudioSource(const IAudioSource&) = delete;
  IAudioSource& operator=(const IAudioSource&) = delete;

  // Opens and starts the source at `sampleRate`; false when it cannot.
  virtual bool Open(int sampleRate) = 0;
  // Up to `max` samples into `samples`; the count, 0 when none waits, negative on failure.
  virtual int Read(int16_t* samples, int max) = 0;
  virtual void Close() = 0;
};

// The default microphone (sphinxbase's reader).
std::unique_ptr<IAudioSource> MakeMicrophoneSource();

// A 16-bit mono PCM WAV file played as if it were a microphone: samples become readable as
// time passes, `speed` times faster than real time (0: all at once), and after the file
// endless silence follows. `Open` fails for a file that is not such a WAV, or of another
// sample rate. `Restart` (any thread) plays the file again from now.
class WavFileAudioSource final : public IAudioSource {
 public:
  explicit WavFileAudioSource(std::string path, double speed = 1.0);
  bool Open(int sampleRate) override;
  int Read(int16_t* samples, int max) override;
  void Close() override {}
  void Restart();
  // Samples of the file handed out so far.
  size_t GetPosition() const { return m_position; }
  // When the file's last sample was handed out (steady clock); none before.
  std::chrono::steady_clock::time_point GetEndTime() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_end.load()));
  }
  size_t GetSampleCount() const { return m_samples.size(); }
  const std::vector<int16_t>& GetSamples() const { return m_samples; }

 private:
  std::string m_path;
  double m_speed;
  int m_rate = 16000;
  std::vector<int16_t> m_samples;
  size_t m_position = 0;     // samples of the file handed out
  uint64_t m_delivered = 0;  // samples handed out, the silence after the file included
  std::chrono::steady_clock::time_point m_start;
  std::mutex m_mutex;  // `Restart` may come from another thread than `Read`
  // Read by other threads than the reader's.
  std::atomic<std::chrono::steady_clock::rep> m_end{0};
};

}  // namespace VoiceCmd
