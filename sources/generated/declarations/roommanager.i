/* `RoomManager`: the virtual meeting room, its display and the progress bar through which
 * long work reports to the host. The three progress callbacks are the host's objects,
 * stored as given: the host keeps each alive while the room holds it.
 *
 * - `PushTextline` takes the host's text as text, never as a format.
 * - `DisplayOffscreenCapture` without a progress reports -1.
 * - `GetChairTransforms` answers a new `Mat4List` the host frees.
 */

%{
#include "roommanager/roommanager.h"
%}

class Core;
class ITransformation;
namespace QF {
class Mesh;
class Scene;
}

namespace std {
%nodefaultctor vector< glm::mat4 >;
template <> class vector< glm::mat4 > {};
}  // namespace std
%template(Mat4List) std::vector< glm::mat4 >;

// The room reaches through its core, scene and transform: null ones are refused. The
// callback setters take null (the slot is emptied).
OV_REFUSE_NULL(Core *core, QF::Scene *scene, ITransformation *transform)

class RoomManager {
 public:
  RoomManager();
  ~RoomManager();
  void Init(Core *core);
  void Update(float seconds);
  void RenderNodes(QF::Scene *scene);
  QF::Mesh *GetNode();
  QF::Mesh *GetTable();
  QF::Mesh *GetRoundTable();
  QF::Mesh *GetChair();
  int GetChairCount() const;
  void SetChairCount(int count);
  std::vector< glm::mat4 > GetChairTransforms() const;
  void SetSelectedChairTransform(glm::mat4 chair);
  void SetHighlightedChair(bool add, glm::mat4 const &chair);
  void MoveTransformToFrontOfChair(ITransformation *transform);
  void SetTableSeating(int mode);
  int GetTableMode() const;
  glm::vec3 GetMinWalkingArea() const;
  glm::vec3 GetMaxWalkingArea() const;
  void SetBrightness(float brightness);
  void SetRoomVisibleState(bool visible);
  bool GetRoomVisibilityState() const;
  void KeepFloorAndTV(bool keep);
  bool GetKeepTVandFloor() const;
  void HideWindows(bool hide);
  void SetDisplayState(int state);
  void DisplayRaster(Raster raster, bool keep);
  void DisplayRaster(Raster raster);
  void DisplayOffscreenCapture(Raster raster, float fraction);
  void DisplaySlideRaster();
  void UpdateDisplayContent();
  void ClearFrameBuffer();
  void OpenProgressBar(std::string caption);
  void UpdateProgressBar(float fraction);
  void CloseProgressBar();
  bool HasProgressBar() const;
  void SetProgressBarCallback(CSharpCallback *callback);
  void SetUpdateProgressBarCallback(CSharpCallback *callback);
  void SetCloseProgressBarCallback(CSharpCallback *callback);
};

OV_TAKE_NULL(Core *core, QF::Scene *scene, ITransformation *transform)

%extend RoomManager {
  void DisplayOffscreenCapture(Raster raster) { $self->DisplayOffscreenCapture(raster, -1.0f); }
  void PushTextline(const char *text) { $self->PushTextline("%s", text ? text : ""); }
}
