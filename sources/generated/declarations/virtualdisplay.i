/* `VirtualDisplay`: the curved in-world display of the headset with its fourteen views, the
 * controllers' cursors and the radial menus; `MenuViewIntersection`, a ray's hit on one of
 * its views (made zeroed for the host).
 *
 * Queries answer new records; the controllers cross as shared pointers the caller holds
 * (`IControllerPtr`, copied for the call), the handle object as a new `InteractivePointPtr`.
 * A display serves one core and draws with a camera: a null one is refused.
 */

%{
#include "interactiveobject/interactivepointobject.h"
#include "qfframework/qfvr/qficontroller.h"
#include "virtualdisplay/virtualdisplay.h"
%}

namespace QF {
class Camera;
class FBO;
class IMaterialFactory;
namespace VR {
%nodefaultctor IControllerPtr;
class IControllerPtr {};
}  // namespace VR
}  // namespace QF

OV_SETTER_REFUSES_NULL(glm::vec2, normalizedPosition)
OV_SETTER_REFUSES_NULL(glm::vec2, pointsPerPixel)

struct MenuViewIntersection {
  float distance;
  glm::vec2 normalizedPosition;
  int view;
  int id;
  %extend {
    MenuViewIntersection() {
      MenuViewIntersection* hit = new MenuViewIntersection();
      hit->view = 0;
      return hit;
    }
  }
};

OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")
OV_ADDRESS_REFUSES_NULL(QF::Camera *, camera, "Attempt to dereference null QF::Camera")

OV_NESTED_NAME(VirtualDisplay, ViewSurface)
class VirtualDisplay {
 public:
  struct ViewSurface {
    float scale;
    float aspect;
    int width;
    int height;
    glm::vec2 pointsPerPixel;
  };

  VirtualDisplay();
  ~VirtualDisplay();

  void Init(Core *core, QF::IMaterialFactory *factory, int columns, int rows,
            glm::vec2 radiusAndHalfHeight, float angle, glm::ivec2 windowSize);
  void Update(float dt);
  void Draw(QF::Camera *camera, bool menusOpen, bool remote = false);
  void Bind(int view);
  void DrawCursor(int view);
  void HideCursor(int controller);
  void ReleaseCursor(int controller);
  void UnBind();
  void ResetSize();
  void TrigerFadeOut();
  QF::FBO *GetFrameBuffer(int view) const;
  VirtualDisplay::ViewSurface GetSurface(int view) const;
  glm::mat4 GetProjectionMatrix(int view) const;
  void SetScreenSize(QF::ScreenBufferSizes const & sizes);
  static int GetMask(int view);
  bool IsViewVisible(int view) const;
  bool IsViewLocked(int view) const;
  void SetViewVisible(int view, bool visible);
  void SetViewLocked(int view, bool locked);
  bool HasHandleMenu() const;
  bool GetIsLocationLocked() const;
  bool GetIsToolListPrimary() const;
  void SetIsLocationLocked(bool locked);
  void SetToolListPrimary(bool primary);
  void SetEnabled(bool enabled);
  void SetIsHandleObjectDragged(bool dragged);
  void SetPromptHeight(float height);
  void ChangeWristMenuWidthHeight(float x);
  MenuViewIntersection GetIntersection(QF::VR::IControllerPtr controller, bool menusOpen = true);
  MenuViewIntersection GetIntersection(glm::vec3 origin, glm::vec3 direction, int controller,
                                       bool menusOpen, bool remote = false);
  MenuViewIntersection GetIntersection(glm::vec3 origin, glm::vec3 direction, int controller);
  int GetPrevIntersection(int controller) const;
  void CursorDown(MenuViewIntersection hit);
  void CursorMove(MenuViewIntersection hit);
  void CursorUp(MenuViewIntersection hit);
  void SetControllers(QF::VR::IControllerPtr controller0, QF::VR::IControllerPtr controller1);
  void SetRadialTransform(glm::mat4 & transform, bool right);
  void SetActiveRadialSections(bool right, int mask);
  void SetSelectedRadial(int section, bool right);
  void StartScaleTimer(bool right);
  void TransitionLeftToolMenu(int state, int tool);
  void TransitionRightToolMenu(int state, int tool);
  void SetHandleObject(InteractivePointPtr handle);
  void SetHandleObjectTransform(glm::mat4 const & transform);

  %extend {
    // A request only: whether it was taken is not handed back.
    void ResetPosition(bool levelHeading) { $self->ResetPosition(levelHeading); }
    void ResetPosition() { $self->ResetPosition(false); }
    glm::ivec2 GetDPI() const { return $self->GetDPI(); }
    glm::mat4 GetRadialTransform(bool right) const { return $self->GetRadialTransform(right); }
    InteractivePointPtr GetHandleObject() const { return $self->GetHandleObject(); }
  }
};

%clear Core *core;
%clear QF::Camera *camera;
