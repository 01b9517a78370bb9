/* `OnionTrackingManager`: the onion-tracking series of a project (tracked points shown with
 * their trails over frames); `OnionPointSeries`, one series as the series map carries it.
 *
 * The grabbable handles and the manager's scene are shared pointers the caller holds as
 * values: each one answered is a new reference to the same object that the caller frees, and
 * one passed in is copied for the call (one more reference while it runs).
 */

%{
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"

using ObjectScenePtr = std::shared_ptr<ObjectScene>;
using FramePositionMap = std::map<int, glm::vec3>;
%}

// Shared pointers, opaque to the caller.
%nodefaultctor InteractiveObjectPtr;
class InteractiveObjectPtr {};
%nodefaultctor InteractivePointPtr;
class InteractivePointPtr {};
%nodefaultctor ObjectScenePtr;
class ObjectScenePtr {};
// A series' frame-to-position map, handed out in place.
%nodefaultctor FramePositionMap;
%nodefaultdtor FramePositionMap;
class FramePositionMap {};

OV_NESTED_NAME(OnionTrackingManager, OnionPointSeries)

class Core;
class GeometryRenderer;
class BaseProject;
class LabelTextureFactory;

OV_REFUSE_NULL(Core *, GeometryRenderer *, BaseProject *, LabelTextureFactory *)

class OnionTrackingManager {
 public:
  struct OnionPointSeries {
    OnionPointSeries();
    OnionPointSeries(int frame, glm::vec3 position, glm::ivec3 color, InteractivePointPtr handle);
    %extend {
      OV_PLACED_FIELD(FramePositionMap, m_framePositions)
      // A new reference to the handle each time.
      OV_VALUE_FIELD(InteractiveObjectPtr, m_grabHandle)
      OV_PLACED_FIELD(glm::ivec3, m_color)
    }
    bool m_isGrabHandleDirty;
  };

  OnionTrackingManager();
  ~OnionTrackingManager();

  void UpdateWorldState();
  bool GetShowPoints();
  std::pair< bool,bool > GetAreMenusDirty();
  void SetAreMenusDirty(std::pair< bool,bool > dirty);
  ObjectScenePtr GetObjectScene();
  void SetShowPoints(bool show);
  void SetIsDragging(bool dragging, bool which);
  void DeleteSeries(InteractiveObjectPtr handle);
  void SetHighlightedPoint(InteractiveObjectPtr handle);
  void RemovePointFromSeries(int frame, InteractiveObjectPtr handle);
  void ChangeSeriesColor(glm::ivec3 color, InteractiveObjectPtr handle);
  void CreatePointSeries(int frame, glm::vec3 position, glm::ivec3 color);
  bool DumpCSV(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame);
  bool IngestCSV(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame);
  void InjectDB(ProjectIO::DBAccessor db);
  void InjectCore(Core *core);
  void Update(BaseProject *project, GeometryRenderer *renderer, LabelTextureFactory *labels);
};

OV_TAKE_NULL(Core *, GeometryRenderer *, BaseProject *, LabelTextureFactory *)

// The onion palette: ids 0-6 are colours, 7 "Eraser", 8 "Unknown" (what a look-up of an
// unknown name or colour answers); an unknown id has the name "" and the colour (0, 0, 0).
int GetOnionColorByName(std::string const& name);
int GetOnionColorByValue(glm::ivec3 const& color);
std::string GetOnionColorName(int id);
glm::ivec3 GetOnionColorValue(int id);
float GetOnionPointRadius();
