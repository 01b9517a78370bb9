#include "foundation/swcmanager/swcrecords.h"

#include "foundation/qfserialisationtypes.h"
#include "foundation/swcmanager/numbertext.h"
#include "printfunc.h"

namespace SWCRecords {

void VertexKey(std::string& key, const std::string& experiment, int64_t id) {
  key.assign(experiment);
  key += "::swcVertices::";
  NumberText::AppendInt(key, id);
}

void EdgeKey(std::string& key, const std::string& experiment, int64_t parentId, int64_t childId) {
  key.assign(experiment);
  key += "::edge::";
  NumberText::AppendInt(key, parentId);
  key += '-';
  NumberText::AppendInt(key, childId);
}

void SectionMappingKey(std::string& key, const std::string& experiment, int64_t id,
                       int section) {
  key.assign(experiment);
  key += "::sectionMapping::";
  NumberText::AppendInt(key, id);
  key += '-';
  NumberText::AppendInt(key, section);
}

Scale ReadScale(const ProjectIO::DBAccessor& db) {
  Scale scale;
  scale.voxelSize = db.ReadVec3("voxelSize", glm::vec3(1.0f));
  scale.mean = (scale.voxelSize.x + scale.voxelSize.y + scale.voxelSize.z) * 0.33333334f;
  return scale;
}

bool Store(ProjectIO::DBAccessor& db, const ImportRecords& records, bool replace) {
  ProjectIO::DBWriteBatch batch;
  if (replace && (!db.DeleteExperimentPrefix("edge::", batch) ||
                  !db.DeleteExperimentPrefix("swcVertices::", batch))) {
    PrintFunc(2, "Skeleton import failed: the project database is not open");
    return false;
  }
  const std::string experiment = db.GetCurrentExperiment();
  std::string key;
  for (const SWCP::Vertex& vertex : records.vertices) {
    VertexKey(key, experiment, vertex.id);
    batch.PutSerialised(key, vertex);
  }
  for (const SWCP::Edge& edge : records.edges) {
    EdgeKey(key, experiment, edge.idParent, edge.idChild);
    batch.PutSerialised(key, edge);
  }
  for (const auto& [id, section] : records.sectionMapping) {
    SectionMappingKey(key, experiment, id, section);
    batch.PutSerialised(key, std::pair<int64_t, int32_t>(id, section));
  }
  if (db.Write(batch)) return true;
  PrintFunc(2, "Skeleton import failed: the project database did not take the records");
  return false;
}

void LogImportError(const std::string& path, int line, const std::string& reason,
                    const char* file, int sourceLine) {
  PrintFunc(2, "Skeleton import failed: %s, line %d: %s", path.c_str(), line, reason.c_str());
  PrintFuncNoLevel("File:%s\nline:%d\n", file, sourceLine);
}

}  // namespace SWCRecords
