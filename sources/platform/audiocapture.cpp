/*
 * Polls an OpenAL capture device for 16-bit mono samples and implements the queue behind the
 * simulated one. The opened handle passes straight into a wrapper object, which stops and closes
 * it on destruction.
 */
#include "platform/audiocapture.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace Platform {

namespace {

class OpenALAudioCapture final : public IAudioCapture {
 public:
  // Takes ownership of an open, non-null device; the base class forbids copying, so it is closed
  // once.
  explicit OpenALAudioCapture(ALCdevice* device) : m_device(device) {}
  ~OpenALAudioCapture() override {
    alcCaptureStop(m_device);
    alcCaptureCloseDevice(m_device);
  }
  void Start() override { alcCaptureStart(m_device); }
  void Stop() override { alcCaptureStop(m_device); }
  int32_t AvailableSamples() override {
    ALCint samples = 0;
    alcGetIntegerv(m_device, ALC_CAPTURE_SAMPLES, 1, &samples);
    return samples;
  }
  void Read(int16_t* out, int32_t count) override { alcCaptureSamples(m_device, out, count); }
  std::string GetName() const override {
    const ALCchar* name = alcGetString(m_device, ALC_CAPTURE_DEVICE_SPECIFIER);
    return name ? name : "";
  }

 private:
  ALCdevice* m_device;
};

}  // namespace

std::unique_ptr<IAudioCapture> OpenAudioCapture(const std::string& name, int32_t rate,
                                                int32_t bufferSamples) {
  // The size is in sample frames, not bytes: at rate 16000, 8000 holds half a second.
  ALCdevice* device = alcCaptureOpenDevice(name.empty() ? nullptr : name.c_str(), ALCuint(rate),
                                           AL_FORMAT_MONO16, bufferSamples);
  if (!device) return nullptr;
  return std::make_unique<OpenALAudioCapture>(device);
}

void SimulatedAudioCapture::Read(int16_t* out, int32_t count) {
  // Asking for 5 with 3 waiting fills out[0] to out[2] and leaves the rest untouched.
  for (int32_t i = 0; i < count && !m_waiting.empty(); ++i) {
    out[i] = m_waiting.front();
    m_waiting.pop_front();
  }
}

void SimulatedAudioCapture::Push(const int16_t* samples, int32_t count) {
  // Samples queued before a stop stay readable.
  if (!m_started) return;
  m_waiting.insert(m_waiting.end(), samples, samples + count);
}

}  // namespace Platform
