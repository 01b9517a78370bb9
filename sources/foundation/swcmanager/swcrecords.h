// The tracing's project-database records as the tracing store and its importers write
// them (key texts, the stored-space scale, whole imports as one write batch), and the text
// reading the importers share (files, lines, number fields, the one error line of a failed
// import). Internal to the tracing store's units.
// Thread safety: pure functions, except that the writers use the caller's accessor.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/swcmanager/swcp.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"

namespace SWCRecords {

// Full keys, formatted into `key` (reused from record to record):
// "<experiment>::swcVertices::<id>", "<experiment>::edge::<parent>-<child>",
// "<experiment>::sectionMapping::<id>-<section>".
void VertexKey(std::string& key, const std::string& experiment, int64_t id);
void EdgeKey(std::string& key, const std::string& experiment, int64_t parentId, int64_t childId);
void SectionMappingKey(std::string& key, const std::string& experiment, int64_t id, int section);

// The project's voxel size ("voxelSize", default (1, 1, 1)) and its mean, the scale between
// graph space and stored space.
struct Scale {
  glm::vec3 voxelSize{1.0f};
  float mean = 1.0f;
};
Scale ReadScale(const ProjectIO::DBAccessor& db);

// A graph-space vertex in the caller's frame, as every export writes it: the position,
// taken in single precision, converted from the centre in physical units; the radius by the
// length form.
SWCP::Vertex ToFrame(SWCP::Vertex vertex, const ProjectIO::CoordinateFrame& frame);
// A vertex given in the caller's frame, in stored space (voxels about the centre), not
// visited.
SWCP::Vertex ToStoredSpace(SWCP::Vertex vertex, const ProjectIO::CoordinateFrame& frame);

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
void LogImportError(const std::string& path, int line, const std::string& reason, const char* file,
                    int sourceLine);

// ---- reading text

// The whole file as bytes; false when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& text);

// The lines of a text as std::getline gives them: "\n" ends a line, a last line without one
// counts, a final "\n" adds no empty line. A trailing "\r" is taken off each line, so files
// written with CRLF line ends read the same.
class Lines {
 public:
  explicit Lines(std::string_view text) : m_text(text) {}
  // The next line; false after the last one.
  bool Next(std::string_view& line);
  // The 1-based number of the line last returned.
  int Number() const { return m_number; }
  // An upper bound of the lines left, for reserving.
  size_t Count() const;

 private:
  std::string_view m_text;
  size_t m_position = 0;
  int m_number = 0;
};

// Splits at every `separator`: consecutive separators make empty fields.
void Split(std::string_view line, char separator, std::vector<std::string_view>& fields);

// Number fields, converted in the C locale. Each is true only when the whole field converts
// (leading white space allowed); otherwise `reason` says why, naming the field by `what`.
// Reals must be finite: "nan", "inf" and "-inf" are not numbers here.
bool ToFloat(std::string_view field, const char* what, float& value, std::string& reason);
bool ToInteger(std::string_view field, const char* what, int64_t& value, std::string& reason);
bool ToInt32(std::string_view field, const char* what, int32_t& value, std::string& reason);
// The leading decimal integer of the field, 0 when it has none (out-of-range values
// saturate).
int64_t LeadingInteger(std::string_view field);

}  // namespace SWCRecords
