#include "audio/audiocapture.h"

#include <AL/al.h>
#include <AL/alc.h>

#include "platform/audiolibraries.h"

namespace {

class OpenALCapture final : public IAudioCapture {
 public:
  explicit OpenALCapture(ALCdevice* device) : m_device(device) {}
  ~OpenALCapture() override {
    alcCaptureStop(m_device);
    alcCaptureCloseDevice(m_device);
  }
  void Start() override { alcCaptureStart(m_device); }
  void Stop() override { alcCaptureStop(m_device); }
  int GetAvailableSamples() override {
    ALCint samples = 0;
    alcGetIntegerv(m_device, ALC_CAPTURE_SAMPLES, 1, &samples);
    return samples;
  }
  void ReadSamples(int16_t* samples, int count) override {
    alcCaptureSamples(m_device, samples, count);
  }
  std::string GetName() override {
    const ALCchar* name = alcGetString(m_device, ALC_CAPTURE_DEVICE_SPECIFIER);
    return name ? name : "";
  }

 private:
  ALCdevice* m_device;
};

}  // namespace

std::unique_ptr<IAudioCapture> OpenOpenALCapture(const std::string& name, int rate,
                                                 int bufferSamples) {
  Platform::QuietAudioLibraries();
  ALCdevice* device = alcCaptureOpenDevice(name.empty() ? nullptr : name.c_str(), ALCuint(rate),
                                           AL_FORMAT_MONO16, bufferSamples);
  if (!device) return nullptr;
  return std::make_unique<OpenALCapture>(device);
}
