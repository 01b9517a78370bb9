/* `AudioScene`: the spatial voice audio of a session, with its capture block
 * `AudioScene::AudioBuffer`, and the choice of devices, `AudioDeviceSelector`.
 *
 * A scene owns its selector: the one `GetDeviceSelector` hands out lives as long as the
 * scene. The selector's capture device and output context are the audio library's own and
 * reach the host as opaque addresses.
 */

%{
#include "audio/audioscene.h"
%}

class Core;

// The object serves one core: a null one is refused.
OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

// The audio library's objects, opaque to the host.
%nodefaultctor IAudioCapture;
%nodefaultdtor IAudioCapture;
class IAudioCapture {};
%nodefaultctor ALCcontext_struct;
%nodefaultdtor ALCcontext_struct;
struct ALCcontext_struct {};

// A new selector opens the system's default devices, then the configured ones.
%extend AudioDeviceSelector {
  AudioDeviceSelector() {
    auto *selector = new AudioDeviceSelector();
    selector->Open();
    return selector;
  }
}

class AudioDeviceSelector {
 public:
  ~AudioDeviceSelector();

  std::vector< std::string > GetAvailableInputDeviceNames() const;
  std::vector< std::string > GetAvailableOutputDeviceNames() const;
  std::string GetCurrentInputDeviceName() const;
  std::string GetCurrentOutputDeviceName() const;
  std::string GetDefaultInputDeviceName() const;
  std::string GetDefaultOutputDeviceName() const;
  bool SetInputDevice(const std::string &name);
  bool SetOutputDevice(const std::string &name);
  IAudioCapture *GetCurrentInputDevice() const;
  ALCcontext_struct *GetCurrentOutputContext() const;
  bool GetIsContextDirty() const;
  void SetIsContextDirty(bool dirty);
};

OV_NESTED_NAME(AudioScene, AudioBuffer)

// Setting the samples copies one block from the host's array, which must hold one; a null
// array is refused, a null record takes nothing.
%typemap(memberin, canthrow=1) int16_t buffer[ANY] %{
  if (!arg1) return $null;
  if (!$input) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "$1_type type is null", 0);
    return $null;
  }
  std::copy_n($input, $1_dim0, $1);
%}

class AudioScene {
 public:
  // One block of captured voice: 1354 mono samples at 12000 Hz and its time stamp. The
  // samples are handed out in place; setting them copies exactly one block.
  struct AudioBuffer {
    int16_t buffer[1354];
    double timestamp;
  };

  AudioScene(Core *core);
  ~AudioScene();

  void Update(float seconds);
  void SetListenerPosition(const glm::vec3 &position);
  void SetListenerOrientation(const glm::vec3 &forward, const glm::vec3 &up);
  void SetUserGain(int slot, float gain);
  float GetUserGain(int slot) const;
  int32_t GetUserAmplitude(int slot) const;
  int32_t GetCaptureAmplitude() const;
  // Non-zero queues the falling tone (a user left), zero the rising one.
  void QueueTone(int leave);
  AudioDeviceSelector *GetDeviceSelector() const;
};

%clear Core *core;
