/* `CountingPointManager`: the counting points of a project in their colour series, the
 * temporary points of an automatic count and proofreading; `ColorPoint`, one point.
 *
 * A project's own manager is reached through the project and never freed by the caller. The
 * count map, the point lists and the nearest proof point are answered as copies the caller
 * passes back and frees (annotationvalues.i).
 */

%{
#include "foundation/countingpointmanager/countingpointmanager.h"
%}

OV_NESTED_NAME(CountingPointManager, ColorPoint)

class Core;
class GeometryRenderer;
class RoomManager;
class BaseProject;
class VoxelProject;

OV_REFUSE_NULL(Core *, GeometryRenderer *, RoomManager *, BaseProject *, VoxelProject *)

class CountingPointManager {
 public:
  struct ColorPoint {
    ColorPoint();
    %extend {
      OV_PLACED_FIELD(glm::vec3, position)
    }
    int color;
    int uniqueID;
  };

  CountingPointManager();
  virtual ~CountingPointManager();

  void EraseAllPoints();
  void ResetCountMap();
  void ResumeProofreading();
  void SetupProofreading();
  void StartProofreading();
  void StopProofreading();
  void SyncCountingPoints();

  bool GetDrawLastTempPoints();
  bool GetDrawTempPoints();
  bool GetShowCount();
  bool GetShowLastProofOutput();
  bool GetShowOutsideROI();

  float GetDefaultPointRadius();
  int GetState();
  int GetTotalCount();
  unsigned int GetTempPointCount();

  std::pair< bool,bool > GetAreMenusDirty();
  std::map< int,int > GetCountMap();
  std::vector< CountingPointManager::ColorPoint > GetCountPointList();

  void ChooseTempPointsList(bool keep);
  void ClearTempPoints(bool keep);
  void SetDrawLastTempPoints(bool draw);
  void SetDrawTempPoints(bool draw);
  void SetShowLastProofOutput(bool show);
  void SetAutoCountColor(int color);
  void SetState(int state);
  void SetAreMenusDirty(std::pair< bool,bool > dirty);
  void SetShowCount(bool show, std::pair< bool,bool > dirty = std::pair< bool,bool >(true, true));
  void SetShowOutsideROI(bool show,
                         std::pair< bool,bool > dirty = std::pair< bool,bool >(true, true));

  void AddTempPoint(glm::vec3 &position);
  void EraseProofPoint(glm::vec3 &position, int uniqueID);
  void MoveProofPoint(glm::vec3 &from, glm::vec3 &to);
  std::pair< int,glm::vec3 > GetNearestProofPoint(glm::vec3 &position);
  void InsertPoint(glm::vec3 position, int color);
  CountingPointManager::ColorPoint GetNearestPoint(glm::vec3 position);
  void ErasePoint(CountingPointManager::ColorPoint point);
  void InsertTempPoints(std::vector< glm::vec3 > const &points,
                        std::pair< glm::vec3,glm::vec3 > const &range);

  // The files are named by paths here, by their text in the manager.
  %extend {
    bool DumpCSV(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame) {
      return $self->DumpCSV(path.string(), frame);
    }
    bool DumpJSON(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame) {
      return $self->DumpJSON(path.string(), frame);
    }
    bool IngestCSV(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame) {
      return $self->IngestCSV(path.string(), frame);
    }
    bool IngestJSON(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame) {
      return $self->IngestJSON(path.string(), frame);
    }
    bool IngestCSVFromVaa3D(boost::filesystem::path const &path, glm::vec3 const dims) {
      return $self->IngestCSVFromVaa3D(path.string(), dims);
    }
  }

  void InjectCore(Core *core);
  void InjectDB(ProjectIO::DBAccessor db);
  void CreateMaskRasterWithPoints(VoxelProject *project);
  void Update(float seconds, GeometryRenderer *renderer, RoomManager *room, BaseProject *project);

  glm::ivec3 GetColorByID(int series);
  static char const *GetColorNameByID(int series);
  static bool ColorPointCompare(CountingPointManager::ColorPoint lhs,
                                CountingPointManager::ColorPoint rhs);
};

OV_TAKE_NULL(Core *, GeometryRenderer *, RoomManager *, BaseProject *, VoxelProject *)
