/* Capture: `CaptureManager`, which hands rendered frames and voice audio to the one installed
 * receiver, and the receivers themselves.
 *
 * A receiver reaches the host as a holder of a share of it (`CaptureReciever`, so spelled):
 * each holder the host receives is new and freed by the host, and freeing it drops only that
 * share, so a receiver installed with `SetReciever` lives on in the manager. The receiver's
 * operations run through its own virtual table. `GetCaptureReceiver` answers null while no
 * receiver is installed; `SetReciever(null)` removes the installed one. `GetLastRaster`
 * answers a new raster that shares the last frame's pixels.
 */

%{
#include "capture/capturemanager.h"
using CaptureRecieverPtr = std::shared_ptr<CaptureReciever>;
%}

%rename(CaptureReciever) CaptureRecieverPtr;
%nodefaultctor CaptureRecieverPtr;
class CaptureRecieverPtr {
 public:
  ~CaptureRecieverPtr();
};

%extend CaptureRecieverPtr {
  void Update(float seconds) { (*$self)->Update(seconds); }
  void PushFrame(Raster frame) { (*$self)->PushFrame(frame); }
  void PushAudioBuffer(void *data, int size) { (*$self)->PushAudioBuffer(data, size); }
  bool IsFrameNeeded() const { return (*$self)->IsFrameNeeded(); }
  bool IsDone() const { return (*$self)->IsDone(); }
  bool IsOffscreen() const { return (*$self)->IsOffscreen(); }
  glm::ivec2 GetSize() const { return (*$self)->GetSize(); }
  bool IsAlphaNeeded() const { return (*$self)->IsAlphaNeeded(); }
  float GetNextFrameTime() const { return (*$self)->GetNextFrameTime(); }
  void SetEndTime(int seconds) { (*$self)->SetEndTime(seconds); }
  float GetFOV() const { return (*$self)->GetFOV(); }
  void PreRender(Core *core) { (*$self)->PreRender(core); }
  void PostRender(Core *core) { (*$self)->PostRender(core); }
}

%newobject CaptureManager::GetCaptureReceiver;
%newobject CaptureManager::GetLastRaster;

// The object serves one core: a null one is refused.
OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

class CaptureManager {
 public:
  CaptureManager(Core *core);
  ~CaptureManager();

  void OnScreenRenderDone(ovApplication *application);
  void DoOffScreenRender(ovApplication *application);
  void PushAudioBuffer(void *data, int byteCount);
  void Update(float seconds);
  bool GetIsThumbnailCapture() const;
  void SetIsThumbnailCapture(bool capture);
  std::pair< bool,bool > GetAreMenusDirty() const;
  void SetAreMenusDirty(std::pair< bool,bool > const & dirty);

  %extend {
    void SetReciever(CaptureRecieverPtr *reciever) {
      $self->SetReciever(reciever ? *reciever : CaptureRecieverPtr());
    }
    // Made in place on the heap: the one copy is the host's (it shares the pixels).
    Raster *GetLastRaster() const { return new Raster($self->GetLastRaster()); }
    CaptureRecieverPtr *GetCaptureReceiver() const {
      CaptureRecieverPtr reciever = $self->GetCaptureReceiver();
      return reciever ? new CaptureRecieverPtr(std::move(reciever)) : nullptr;
    }
  }
};

%clear Core *core;
