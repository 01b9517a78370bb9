/* Neuron skeletons: the per-project `SWCManager` (tracing, editing, the helper graph, Sholl
 * analysis, shortest paths, proofreading visits, import and export) with its record
 * `ContractedNode`, and the skeleton graph (`SWCP::Graph`, `Vertex`, `Edge`) with the SWC
 * reader `SWCP::Parser` and writer `SWCP::Generator`.
 *
 * A project's own manager is reached through the project and never freed by the caller;
 * graphs, vertices, edges, readers and writers are the caller's own. A graph's lists are
 * handed out in place. The nearest-point and vertex answers are copies the caller passes
 * back and frees (annotationvalues.i).
 */

%{
#include <istream>
#include <ostream>

#include "foundation/swcmanager/swcmanager.h"
#include "foundation/swcmanager/swcparser.h"

using SWCRootList = std::vector<int64_t>;
%}

// A graph's root ids, handed out in place.
%nodefaultctor SWCRootList;
%nodefaultdtor SWCRootList;
class SWCRootList {};

#ifdef SWIGCSHARP
// The assisted tracing's search signal, an object without members.
struct found_goal {};
#endif

OV_NESTED_NAME(SWCManager, ContractedNode)
OV_NESTED_NAME(SWCManager, NearestResult)

namespace QF {
class Camera;
}
class BaseProject;
class CaptureManager;
class GeometryRenderer;

typedef std::vector< double > point_t;
typedef std::vector< point_t > pointVec;

namespace SWCP {

class Vertex {
 public:
  Vertex(int64_t id, int type, double x, double y, double z, float radius);
  Vertex();
  int64_t id;
  double x;
  double y;
  double z;
  float radius;
  int type;
  bool visited;
};

class Edge {
 public:
  Edge(int64_t idParent, int64_t idChild);
  Edge();
  int64_t idParent;
  int64_t idChild;
};

class Graph {
 public:
  Graph();
  %extend {
    OV_PLACED_FIELD(SWCRootList, rootIDs)
    OV_PLACED_FIELD(std::vector< SWCP::Vertex >, vertices)
    OV_PLACED_FIELD(std::vector< SWCP::Edge >, edges)
    OV_PLACED_FIELD(std::vector< std::string >, meta)
  }
};

class Parser {
 public:
  Parser();
  bool ReadSWCFromFile(char const *path, SWCP::Graph &graph);
  bool ReadSWC(std::istream &in, SWCP::Graph &graph);
  bool ReadSWC(char const *text, SWCP::Graph &graph);
  std::string GetErrorMessage();
};

class Generator {
 public:
  Generator();
  bool WriteToFile(char const *path, SWCP::Graph const &graph);
  bool Write(std::ostream &out, SWCP::Graph const &graph);
  bool Write(std::string &text, SWCP::Graph const &graph);
  std::string GetErrorMessage();
};

}  // namespace SWCP

OV_REFUSE_NULL(GeometryRenderer *, BaseProject *, QF::Camera *, CaptureManager *)

class SWCManager {
 public:
  struct ContractedNode {
    ContractedNode();
    int64_t parentVertex;
    int64_t parentNode;
    bool isVisited;
    bool isReady;
  };
  // The nearest vertex or node: id, radius, position. Opaque to the caller.
  %nodefaultctor NearestResult;
  struct NearestResult {};

  SWCManager();
  ~SWCManager();

  void ClearHelperGraph();
  void ClearOnTheFlyTrace();
  void ClearTempTrace();
  void ImportVoltageData();
  void RecalculateHelperGraph();
  void UndoTempTrace();

  bool GetIsDirectLinkingEnabled();
  bool GetLoopControl();
  bool GetShowSWC();
  bool GetVisualizeAllHelperGraphEdges();
  bool GetVisualizeHelperGraph();
  bool IsTempTraceEmpty();

  int GetContractedNodeCount();
  int GetVisitedCount();
  float GetHelperGraphRadius();
  size_t GetHelperNodeCount();
  int64_t GetNumberOfNodesCalculated();

  SWCP::Vertex GetShollOrigin();
  glm::mat4 GetTransform();

  void SetIsDirectLinkingEnabled(bool enabled);
  void SetShowSWC(bool show);
  void SetVisualizeAllHelperGraphEdges(bool all);
  void SetVisualizeHelperGraph(bool show);
  void SetHelperGraphRadius(float radius);
  void SetShollRadius(float radius);
  void TempTracingToSWC(int type);

  void DeletePoint(int64_t id);
  void SetShollOrigin(int64_t id);
  void SetVisited(int64_t id);
  bool IsLeaf(int64_t id);
  bool IsReady(int64_t id);
  glm::ivec3 GetColorByComponent(int64_t component);
  void InsertEdge(int64_t child, int64_t parent);
  void UpdateType(int64_t id, int type);

  void WriteJSON(BaseProject *project);
  bool ReadJSON(BaseProject *project);
  bool UndoLastVisit(BaseProject *project);

  int64_t InsertPoint(glm::vec3 position, float radius, int type);
  int64_t InsertHelperNode(glm::vec3 position);
  void UpdatePosition(int64_t id, glm::vec3 position);
  void SetHoveredNode(bool hovered, glm::vec3 position);
  void TeleportToNextNode(BaseProject *project, QF::Camera *camera, glm::vec3 position);

  SWCManager::NearestResult GetNearestNode(glm::vec3 position);
  SWCManager::NearestResult GetNearestPoint(glm::vec3 position, bool flag = true);
  std::pair< float,glm::vec3 > GetVertex(int64_t id, bool transformed = true);
  glm::quat RotationBetweenVectors(glm::vec3 from, glm::vec3 to);
  void SetTransform(glm::mat4 const transform);

  void SetHelperNodes(pointVec &nodes);
  int64_t GetHelperNodeIndex(point_t point);
  bool ComputeShortestPath(std::vector< int64_t > const &ids, bool flag);
  void Dfs(SWCP::Vertex vertex, std::map< int64_t,bool,std::less< int64_t > > &visited,
           int64_t parent);
  void DfsComponentPainter(SWCP::Vertex vertex,
                           std::map< int64_t,bool,std::less< int64_t > > &visited,
                           int64_t component, int64_t parent);

  void ComputeShollAnalysis(std::string unit, CaptureManager *capture);
  bool ImportDragAndDroppedVirurIvedoJSON(std::string path);

  bool DumpAdjListCSV(boost::filesystem::path const &path);
  bool DumpCSV(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame);
  bool DumpPositionsCSV(boost::filesystem::path const &path,
                        ProjectIO::CoordinateFrame const &frame);
  bool DumpSWC(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame,
               std::string projectName);
  bool DumpHOC(boost::filesystem::path const &path, ProjectIO::CoordinateFrame const &frame,
               std::string name);

  bool IngestSWCGraph(SWCP::Graph const &graph, ProjectIO::CoordinateFrame const &frame);
  bool IngestSWCs(std::vector< boost::filesystem::path > const &files, std::string baseName,
                  ProjectIO::CoordinateFrame const &frame);
  bool IngestHOCs(std::vector< std::string > const &files, std::string text,
                  ProjectIO::CoordinateFrame const &frame);
  bool IngestSWCFromVaa3D(boost::filesystem::path const &path, glm::vec3 const offset,
                          std::string baseName);

  void InjectDB(ProjectIO::DBAccessor db);
  void Update(GeometryRenderer *renderer, BaseProject *project);
};

OV_TAKE_NULL(GeometryRenderer *, BaseProject *, QF::Camera *, CaptureManager *)
