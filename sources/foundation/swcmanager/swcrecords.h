// The tracing's project-database records as the tracing store and its importers write
// them: key texts, the stored-space scale, whole imports as one write batch, and the one
// error line of a failed import. Internal to the tracing store's units.
// Thread safety: pure functions, except that the writers use the caller's accessor.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/swcmanager/swcp.h"
#include "projectfileio/dbaccessor.h"

namespace SWCRecords {

// Full keys, formatted into `key` (reused from record to record):
// "<experiment>::swcVertices::<id>", "<experiment>::edge::<parent>-<child>",
// "<experiment>::sectionMapping::<id>-<section>".
void VertexKey(std::string& key, const std::string& experiment, int64_t id);
void EdgeKey(std::string& key, const std::string& experiment, int64_t parentId, int64_t childId);
void SectionMappingKey(std::string& key, const std::string& experiment, int64_t id,
                       int section);

// The project's voxel size ("voxelSize", default (1, 1, 1)) and its mean, the scale between
// graph space and stored space.
struct Scale {
  glm::vec3 voxelSize{1.0f};
  float mean = 1.0f;
};
Scale ReadScale(const ProjectIO::DBAccessor& db);

// Records decoded from an import, in stored space, in the order read.
struct ImportRecords {
  std::vector<SWCP::Vertex> vertices;
  std::vector<SWCP::Edge> edges;
  std::map<int64_t, int> sectionMapping;
};

// Writes the records in one batch. With `replace`, the experiment's "swcVertices::" and
// "edge::" records are deleted in the same batch. False, with nothing changed, when the
// database refuses; the failure is logged.
bool Store(ProjectIO::DBAccessor& db, const ImportRecords& records, bool replace);

// Logs "Skeleton import failed: <path>, line <line>: <reason>" and the location line.
void LogImportError(const std::string& path, int line, const std::string& reason,
                    const char* file, int sourceLine);

}  // namespace SWCRecords
