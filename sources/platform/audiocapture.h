// Platform::IAudioCapture: a microphone delivering 16-bit mono samples.
//
// `OpenAudioCapture` opens an OpenAL capture device (by name; empty: the default) at a rate
// with room for a number of samples, and starts nothing; null when it cannot be opened.
// `SimulatedAudioCapture` is the device for tests: samples pushed into it wait to be read.
// Thread safety: one thread (the frame thread); OpenAL fills its own ring on its thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace Platform {

class IAudioCapture {
 public:
  IAudioCapture() = default;
  virtual ~IAudioCapture() = default;
  IAudioCapture(const IAudioCapture&) = delete;
  IAudioCapture& operator=(const IAudioCapture&) = delete;

  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Samples waiting to be read.
  virtual int32_t AvailableSamples() = 0;
  // Reads exactly `count` samples. REQUIRES: count <= AvailableSamples().
  virtual void Read(int16_t* out, int32_t count) = 0;
  virtual std::string GetName() const = 0;
};

std::unique_ptr<IAudioCapture> OpenAudioCapture(const std::string& name, int32_t rate,
                                                int32_t bufferSamples);

class SimulatedAudioCapture final : public IAudioCapture {
 public:
  explicit SimulatedAudioCapture(std::string name = "Simulated microphone")
      : m_name(std::move(name)) {}
  void Start() override { m_started = true; }
  void Stop() override { m_started = false; }
  int32_t AvailableSamples() override { return int32_t(m_waiting.size()); }
  void Read(int16_t* out, int32_t count) override;
  std::string GetName() const override { return m_name; }

  // Makes `count` samples wait (only while started, as a real device).
  void Push(const int16_t* samples, int32_t count);
  bool IsStarted() const { return m_started; }

 private:
  std::string m_name;
  std::deque<int16_t> m_waiting;
  bool m_started = false;
};

}  // namespace Platform
