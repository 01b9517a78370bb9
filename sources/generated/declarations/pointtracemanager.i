/* `PointTraceManager`: the point traces of a project (positions of tracked points per frame,
 * one trace per colour series 0 to 6); `Trace`, one trace.
 *
 * A project's own manager is reached through the project and never freed by the caller. A
 * frame number is passed as the address of its 32-bit value. The position and nearest-point
 * answers are copies the caller passes back and frees (annotationvalues.i); the list of
 * traces and a trace's map are handed out in place.
 */

%{
#include "foundation/pointtracemanager/pointtracemanager.h"
%}

OV_NESTED_NAME(PointTraceManager, Trace)
OV_NESTED_NAME(PointTraceManager, TracePoint)

class BaseProject;
class GeometryRenderer;

OV_REFUSE_NULL(GeometryRenderer *, BaseProject *)

class PointTraceManager {
 public:
  struct Trace {
    Trace();
    std::string name;
    %extend {
      OV_PLACED_FIELD(PointTraceManager::Trace::PointMap, pointMap)
    }
  };
  // The nearest point: frame, trace, position. Opaque to the caller.
  %nodefaultctor TracePoint;
  struct TracePoint {};

  PointTraceManager();
  ~PointTraceManager();

  void ClearAllTrace();
  bool GetShowPoints();
  float GetDefaultPointRadius();
  std::vector< PointTraceManager::Trace > &GetTraces();
  void SetShowPoints(bool show);

  bool DumpCSV(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame);
  bool DumpJSON(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame);
  bool IngestCSV(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame);
  bool IngestJSON(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame);

  void ErasePoint(int trace, PointTraceManager::Trace::PointMap::key_type frame);
  void InsertPoint(int trace, PointTraceManager::Trace::PointMap::key_type frame,
                   glm::vec3 position);
  std::pair< bool,glm::vec3 > GetPositionAtFrame(
      int trace, PointTraceManager::Trace::PointMap::key_type frame);
  std::pair< bool,glm::vec3 > GetPositionLowerBoundAtFrame(
      int trace, PointTraceManager::Trace::PointMap::key_type frame);
  std::pair< bool,glm::vec3 > GetPositionUpperBoundAtFrame(
      int trace, PointTraceManager::Trace::PointMap::key_type frame);
  PointTraceManager::TracePoint GetNearestPoint(glm::vec3 position);

  glm::ivec3 GetColorByID(int series);
  static char const *GetColorNameByID(int series);
  static int GetIDNameByColor(std::string name);

  void InjectDB(ProjectIO::DBAccessor db);
  void Update(GeometryRenderer *renderer, BaseProject *project);
};

OV_TAKE_NULL(GeometryRenderer *, BaseProject *)
