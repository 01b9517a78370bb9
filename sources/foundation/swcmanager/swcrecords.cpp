/*
 * Turns imported skeleton data into project database records and reads the text such imports come
 * from. Lines and Split cut the text into views that point into the caller's buffer, so that
 * buffer must outlive them. The number readers convert one field at a time and, on failure, fill a
 * reason that LogImportError can print, leaving the value untouched. Store then gathers deletions
 * and new records in one batch and writes it once at the end, so an earlier failure leaves the
 * database as it was.
 */
#include "foundation/swcmanager/swcrecords.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/qfserialisationtypes.h"
#include "foundation/swcmanager/numbertext.h"
#include "printfunc.h"
#include "qfframework/stringconversions.h"

namespace SWCRecords {

// Assigning to the key drops the previous record's text but lets its memory be reused. The text
// between experiment and id must agree with the prefix that Store deletes.
void VertexKey(std::string& key, const std::string& experiment, int64_t id) {
  key.assign(experiment);
  key += "::swcVertices::";
  NumberText::AppendInt(key, id);
}

// The order of the ids carries the direction: 1-2 and 2-1 are different records, while the same
// edge given twice has one key.
void EdgeKey(std::string& key, const std::string& experiment, int64_t parentId, int64_t childId) {
  key.assign(experiment);
  key += "::edge::";
  NumberText::AppendInt(key, parentId);
  key += '-';
  NumberText::AppendInt(key, childId);
}

// The section is part of the key, so mapping an id to another section makes a new key and does not
// overwrite the former one.
void SectionMappingKey(std::string& key, const std::string& experiment, int64_t id, int section) {
  key.assign(experiment);
  key += "::sectionMapping::";
  NumberText::AppendInt(key, id);
  key += '-';
  NumberText::AppendInt(key, section);
}

Scale ReadScale(const ProjectIO::DBAccessor& db) {
  Scale scale;
  scale.voxelSize = db.ReadVec3("voxelSize", glm::vec3(1.0f));
  // The plain average of the three sides: a voxel of (4, 4, 40) gives about 16.
  scale.mean = (scale.voxelSize.x + scale.voxelSize.y + scale.voxelSize.z) * 0.33333334f;
  return scale;
}

// The id, type and visited flag pass through unchanged. Single precision holds whole numbers
// exactly only up to 16777216, so a coordinate of 16777217 loses its last unit.
SWCP::Vertex ToFrame(SWCP::Vertex v, const ProjectIO::CoordinateFrame& frame) {
  using Frame = ProjectIO::CoordinateFrame;
  const glm::vec3 p = frame.ToCustomFrame(
      glm::vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)),
      Frame::Center, Frame::PhysicalUnits);
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.radius = frame.ToCustomFrame(v.radius, Frame::PhysicalUnits);
  return v;
}

// The target unit is voxels, whereas ToFrame starts from physical units, so the two are not a
// round trip.
SWCP::Vertex ToStoredSpace(SWCP::Vertex v, const ProjectIO::CoordinateFrame& frame) {
  using Frame = ProjectIO::CoordinateFrame;
  const glm::vec3 p = frame.FromCustomFrame(
      glm::vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)),
      Frame::Center, Frame::Voxels);
  v.x = p.x;
  v.y = p.y;
  v.z = p.z;
  v.radius = frame.FromCustomFrame(v.radius, Frame::Voxels);
  v.visited = false;
  return v;
}

bool Store(ProjectIO::DBAccessor& db, const ImportRecords& records, bool replace) {
  // Files without one sample would replace every stored skeleton by none.
  if (replace && records.vertices.empty()) {
    PrintFunc(2, "Skeleton import failed: the files hold no sample; the stored skeletons stay");
    return false;
  }
  ProjectIO::DBWriteBatch batch;
  // Deletions are queued before the new records, so that in a batch applied in order an id that is
  // imported again survives. Nothing reaches the database yet, and returning here simply drops the
  // batch.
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
  // The only write to the database in this function.
  if (db.Write(batch)) return true;
  PrintFunc(2, "Skeleton import failed: the project database did not take the records");
  return false;
}

// The first line number is in the imported file, the second in the source code that reported the
// failure.
void LogImportError(const std::string& path, int line, const std::string& reason, const char* file,
                    int sourceLine) {
  PrintFunc(2, "Skeleton import failed: %s, line %d: %s", path.c_str(), line, reason.c_str());
  PrintFuncNoLevel("File:%s\nline:%d\n", file, sourceLine);
}

// ---------------------------------------------------------------- reading text

bool ReadFile(const std::string& path, std::string& text) {
  text.clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
  // fread returns 0 at the end of the file and on an error alike, so the stream is asked which it
  // was, and this has to happen before it is closed. After an error the text may hold part of the
  // file.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

// For "a\r\nb" the first call gives "a" and moves to position 3; the second gives "b" and moves to
// 5, one past the size, which makes the third return false.
bool Lines::Next(std::string_view& line) {
  if (m_position >= m_text.size()) return false;
  size_t end = m_text.find('\n', m_position);
  if (end == std::string_view::npos) end = m_text.size();
  line = m_text.substr(m_position, end - m_position);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  m_position = end + 1;
  ++m_number;
  return true;
}

size_t Lines::Count() const {
  // After the last line the position can lie beyond the text, where substr would throw, hence the
  // clamp.
  const std::string_view rest = m_text.substr(std::min(m_position, m_text.size()));
  size_t count = 1;
  for (char c : rest) count += c == '\n';
  return count;
}

// There is always at least one field: an empty line gives one empty field, and "1,,3," split at
// commas gives "1", "", "3" and "".
void Split(std::string_view line, char separator, std::vector<std::string_view>& fields) {
  fields.clear();
  size_t start = 0;
  for (;;) {
    const size_t end = line.find(separator, start);
    if (end == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return;
    }
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
}

namespace {

// A NUL-terminated copy of a field for the C conversions, on the stack for ordinary fields.
class FieldText {
 public:
  explicit FieldText(std::string_view field) : m_size(field.size()) {
    // The terminator needs a place too, so 63 characters still fit the buffer and 64 go to the
    // string.
    if (field.size() < sizeof m_buffer) {
      std::memcpy(m_buffer, field.data(), field.size());
      m_buffer[field.size()] = '\0';
      m_text = m_buffer;
    } else {
      m_long.assign(field);
      m_text = m_long.c_str();
    }
  }
  const char* Get() const { return m_text; }
  // Where a conversion of the whole field ends (a NUL inside the field ends it early).
  const char* End() const { return m_text + m_size; }

 private:
  size_t m_size;
  char m_buffer[64];
  std::string m_long;
  // Points into this same object, so a FieldText is used where it was built and not copied.
  const char* m_text;
};

// Shows at most 64 characters, which keeps a log line short when a field is huge.
std::string Quoted(std::string_view field) {
  std::string text = "\"";
  text.append(field.substr(0, 64));
  if (field.size() > 64) text += "...";
  text += "\"";
  return text;
}

}  // namespace

bool ToFloat(std::string_view field, const char* what, float& value, std::string& reason) {
  const FieldText text(field);
  char* end = nullptr;
  // The conversion sets errno on failure but does not reset it on success, so an old ERANGE would
  // be mistaken for this field's.
  errno = 0;
  const float number = strtof_l(text.Get(), &end, CLocale());
  // "nan" and "inf" convert, but a point or radius that is no finite number would enter the
  // tracing's drawing and exports: they are refused as unreadable.
  const bool spelledNonFinite =
      end != text.Get() && std::isfinite(number) == false && errno != ERANGE;
  // "1.5x" and "1.5 " stop before the end of the field and are refused. "1e50" also becomes
  // infinite, but with ERANGE, so it passes on to the range test; "1e-50" is accepted as 0.
  if (end == text.Get() || end != text.End() || spelledNonFinite) {
    reason = std::string("the ") + what + " " + Quoted(field) + " is not a number";
    return false;
  }
  // Too small to represent reads as zero or a subnormal; too large is refused.
  if (errno == ERANGE && std::isinf(number)) {
    reason = std::string("the ") + what + " " + Quoted(field) + " is out of range";
    return false;
  }
  value = number;
  return true;
}

bool ToInteger(std::string_view field, const char* what, int64_t& value, std::string& reason) {
  const FieldText text(field);
  char* end = nullptr;
  errno = 0;
  // Base 10 is fixed: "010" is 10, and "0x1A" is refused because the conversion stops at the x.
  const long long number = std::strtoll(text.Get(), &end, 10);
  if (end == text.Get() || end != text.End()) {
    reason = std::string("the ") + what + " " + Quoted(field) + " is not an integer";
    return false;
  }
  if (errno == ERANGE) {
    reason = std::string("the ") + what + " " + Quoted(field) + " is out of range";
    return false;
  }
  value = number;
  return true;
}

bool ToInt32(std::string_view field, const char* what, int32_t& value, std::string& reason) {
  int64_t number = 0;
  if (!ToInteger(field, what, number, reason)) return false;
  // The range is tested in 64 bits before narrowing, so 2147483648 is refused instead of wrapping
  // to a negative number.
  if (number < INT32_MIN || number > INT32_MAX) {
    reason = std::string("the ") + what + " " + Quoted(field) + " is out of range";
    return false;
  }
  value = static_cast<int32_t>(number);
  return true;
}

// Ignores whatever follows the number: "12_a" gives 12. A result of 0 does not tell a real 0 from
// a field without a number.
int64_t LeadingInteger(std::string_view field) {
  const FieldText text(field);
  return std::strtoll(text.Get(), nullptr, 10);
}

}  // namespace SWCRecords
