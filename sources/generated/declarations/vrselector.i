/* `VRSelector`: which head-mounted display back end is active, and the monitor window's
 * full-screen and hidden states. It receives three kinds of events; each event export
 * reaches its own receiver base, whose virtual operation runs the selector's override.
 * `GetVR` answers a new shared pointer to the active back end (`IVRPtr`), which the host
 * frees.
 */

%{
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/vrselector.h"
using IVRPtr = std::shared_ptr<QF::VR::IVR>;
%}

// The object serves one core: a null one is refused.
OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

%nodefaultctor IVRPtr;
class IVRPtr {};

class VRSelector {
 public:
  VRSelector(Core *core);
  virtual ~VRSelector();

  void Init(QF::EventManager *events, MenuStateMachine *menus,
            std::shared_ptr< Toolchain > toolchain);
  void Update(QF::ScreenBufferSizes & sizes, glm::vec2 pointsPerPixel, float seconds);
  IVRPtr GetVR() const;
  int GetCurrentState() const;
  bool TrySetState(int state);
  bool GetFullscreen() const;
  bool GetIsHidden() const;
  bool GetAutoBindSteamVR() const;
  bool GetAutoBindSteamVRLocal() const;
  bool ShouldUseVirtualDisplay() const;
  bool ShouldUseHeadTrackedPointer() const;
  void SetIsHidden(bool hidden);
  void SetAutoBindSteamVR(bool on);
  void SetAutoBindSteamVRLocal(bool on);
  void SetVrOffTimer(float seconds);
};

%extend VRSelector {
  // The overlay at the monitor view's density.
  void Draw() { $self->Draw(92); }
  // The text goes to the back end's start; what it answers is not handed back.
  bool TrySetState(int state, const char *text) {
    std::string error = text ? text : "";
    return $self->TrySetState(state, error);
  }
  // 1 when the window is in the asked state afterwards, else 0.
  int SetFullscreen(bool fullscreen) {
    $self->SetFullscreen(fullscreen);
    return $self->GetFullscreen() == fullscreen ? 1 : 0;
  }
  void EventReceiver_OnEvent(QF::BasicEvents::OnMouseButtonEvent const & event) {
    static_cast<QF::EventReceiver<QF::BasicEvents::OnMouseButtonEvent>*>($self)->EventReceiver_OnEvent(event);
  }
  void EventReceiver_OnEvent(QF::BasicEvents::OnMouseMoveEvent const & event) {
    static_cast<QF::EventReceiver<QF::BasicEvents::OnMouseMoveEvent>*>($self)->EventReceiver_OnEvent(event);
  }
  void EventReceiver_OnEvent(QF::BasicEvents::GUIAction const & event) {
    static_cast<QF::EventReceiver<QF::BasicEvents::GUIAction>*>($self)->EventReceiver_OnEvent(event);
  }
}

%clear Core *core;
