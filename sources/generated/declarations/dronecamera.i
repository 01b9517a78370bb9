/* `DroneCamera`: the recording camera placed in the room apart from the viewer. Its receiver
 * reaches the host as a new holder (a `CaptureReciever`), empty while the drone was never
 * enabled; its transform as a new `glm::mat4`.
 */

%{
#include "capture/dronecamera.h"
%}

namespace QF {
class Mesh;
}

// The object serves one core: a null one is refused.
OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

class DroneCamera {
 public:
  DroneCamera(Core *core);
  ~DroneCamera();

  std::pair< bool,bool > GetAreMenusDirty() const;
  void SetAreMenusDirty(std::pair< bool,bool > dirty);
  float GetAvatarMouthOpen() const;
  glm::vec3 GetDronePosition() const;
  void SetDronePosition(glm::vec3 const & position);
  glm::vec3 GetFocusPoint() const;
  void SetFocusPoint(glm::vec3 point);
  int GetFocusMode() const;
  void SetFocusMode(int mode);
  bool GetIsDroneEnabled() const;
  void SetDroneEnabled(bool enabled);
  bool GetShouldDrawAvatarMesh() const;
  glm::mat4 GetTransform() const;
  void SetCaptureSize(QF::ScreenBufferSizes size);
  void SetShouldEnableDrone();
  void Update();
  QF::Mesh *GetNode() const;

  %extend {
    CaptureRecieverPtr GetCaptureReceiver() const { return $self->GetCaptureReceiver(); }
  }
};

%clear Core *core;
