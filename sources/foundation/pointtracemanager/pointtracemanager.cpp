/*
 * Keeps coloured point tracks in frame-ordered maps and moves them between memory, database
 * records and text files. EncodeTrace and DecodeTrace are the two ends of the record format: one
 * divides positions by a scale, the other multiplies by it, so saving and loading must use the
 * same factor. InjectDB supplies the accessor that loads, saves and voxel size lookups go through,
 * so it comes before them. Edits change memory first and then rewrite the whole record of that
 * track. Imports bypass memory: they build complete tracks from the text and put them straight
 * into the database.
 */
#include "foundation/pointtracemanager/pointtracemanager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <json/value.h>
#include <json/writer.h>

#include "configsettings/configmanager.h"
#include "foundation/swcmanager/numbertext.h"
#include "geometryrenderer/geometryrenderer.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfcommon.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfjson.h"
#include "qfframework/qfserialisation.h"

namespace {

using Frame = ProjectIO::CoordinateFrame;
using Trace = PointTraceManager::Trace;

// Both prefixes are part of the keys of records already stored; with another spelling, InjectDB
// would no longer find them.
constexpr const char* kRecordPrefix = "tracking::";
constexpr const char* kLegacyPrefix = "traces::";
// Import files are read whole; a trace file of more than this is not one.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;

struct ColourEntry {
  const char* name;
  glm::ivec3 rgb;
};
// The array position is the colour's id, so the order is fixed. The names also serve as record
// keys and as the series names in files, and they must match the keys of kTraceColorIds, or
// InjectDB would skip the record. Entry 7 has a colour and a name but no trace.
constexpr ColourEntry kColours[8] = {{"Red", {240, 0, 15}},      {"Orange", {255, 127, 0}},
                                     {"Yellow", {255, 240, 15}}, {"Green", {0, 240, 15}},
                                     {"Cyan", {0, 255, 255}},    {"Blue", {0, 0, 255}},
                                     {"Violet", {139, 0, 139}},  {"Eraser", {0, 0, 0}}};

// Ids 0 to 6 pass. The -1 of an unknown name and the 7 of "Eraser" both fail here, so callers need
// no separate test for either.
bool IsTrace(int index) {
  return index >= 0 && index < PointTraceManager::kTraceCount;
}

// Divides each position by `divisor`, component by component. With a voxel size of (0.5, 0.5, 2),
// the position (1, 1, 4) is stored as (2, 2, 2), and DecodeTrace with the same vector as factor
// restores it.
std::string EncodeTrace(const Trace& trace, const glm::vec3& divisor) {
  auto* memory = new QF::MemoryFileAppenable();
  QFSerialisation::Stream s{QF::FileHandle(memory, {}), true, false};
  QFSerialisation::WriteString(s, trace.name);
  QFSerialisation::WriteInt(s, int32_t(trace.pointMap.size()));
  for (const auto& [frame, position] : trace.pointMap) {
    const glm::vec3 p = position / divisor;
    QFSerialisation::WriteUInt(s, frame);
    QFSerialisation::WriteFloat(s, p.x);
    QFSerialisation::WriteFloat(s, p.y);
    QFSerialisation::WriteFloat(s, p.z);
  }
  // The bytes are copied into the string while the stream that was handed the buffer still exists.
  return std::string(reinterpret_cast<const char*>(memory->GetPointerConst()), memory->GetSize());
}

// Throws the serialisation error of the first field that cannot be read.
Trace DecodeTrace(const leveldb::Slice& bytes, const glm::vec3& factor) {
  // The stream reads from the slice's memory, which therefore has to stay valid until this
  // function returns; the trace it returns holds its own values.
  QFSerialisation::Stream s{
      QF::FileHandle(new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), bytes.size()),
                     {}),
      false, true};
  Trace trace;
  QFSerialisation::ReadString(s, trace.name);
  // One encoded point takes 16 bytes: 4 for the frame and 3 times 4 for the coordinates. A change
  // to the fields of a point has to change this number too.
  const int32_t count = QFSerialisation::ReadCount(s, "trace point count", __LINE__, 16);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t frame = 0;
    glm::vec3 p;
    QFSerialisation::ReadUInt(s, frame);
    QFSerialisation::ReadFloat(s, p.x);
    QFSerialisation::ReadFloat(s, p.y);
    QFSerialisation::ReadFloat(s, p.z);
    // If a record names a frame twice, the later point wins.
    trace.pointMap[frame] = p * factor;
  }
  return trace;
}

// Returns true only when the whole file is in `text`. An open that throws leaves the handle
// invalid and ends as false, like a file that is too large or a read that comes up short. After
// false, `text` may already be resized and must not be used.
bool ReadWhole(const std::string& path, std::string& text) {
  QF::FileHandle file;
  try {
    file = QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  } catch (const std::exception&) {
  }
  if (!file.Valid() || file.GetSize() > kMaxFileBytes) return false;
  const uint64_t size = file.GetSize();
  text.resize(size_t(size));
  file.Seek(0);
  uint64_t read = 0;
  // An empty file succeeds without a read; the importers then refuse it for other reasons.
  return size == 0 || (file.Read(text.data(), size, &read) && read == size);
}

// Line 0: the file as a whole.
bool ImportFailed(const std::string& path, int line, const std::string& reason) {
  if (line > 0)
    PrintFunc(2, "Point trace import failed: %s, line %d: %s", path.c_str(), line, reason.c_str());
  else
    PrintFunc(2, "Point trace import failed: %s: %s", path.c_str(), reason.c_str());
  // The constant false lets an importer log and leave in one return statement.
  return false;
}

// The field without surrounding blanks (a carriage return of CR LF text included) and a
// leading '+', as the standard conversions accept them.
std::string_view NumberField(std::string_view field) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = field.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  field = field.substr(first, field.find_last_not_of(blanks) - first + 1);
  // std::from_chars accepts no plus sign, so one is dropped: " +12" followed by a carriage return
  // becomes "12". In "+-5" the plus stays, which makes the conversion fail instead of reading -5.
  // A lone "+" stays and fails as well.
  if (field.size() > 1 && field[0] == '+' && field[1] != '-') field.remove_prefix(1);
  return field;
}

// Whole-field conversions in the C locale.
template <typename T>
bool ParseWhole(std::string_view field, T& value) {
  // `value` may be changed even when the result is false: "12abc" puts 12 into an integer before
  // the leftover text is noticed. Callers may use it only after true.
  field = NumberField(field);
  if (field.empty()) return false;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The end test demands that the whole field was used, so "1.5" is no valid frame number: the
  // integer conversion stops at the point. Numbers too large for T come back as an error.
  if (error != std::errc() || end != field.data() + field.size()) return false;
  // A position is a finite number: "nan" and "inf" are none.
  if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
  return true;
}

// A file without one point replaces every stored trace by none: refused as unread.
bool HoldsPoints(const std::vector<PointTraceManager::Trace>& traces) {
  return std::any_of(traces.begin(), traces.end(),
                     [](const PointTraceManager::Trace& t) { return !t.pointMap.empty(); });
}

}  // namespace

PointTraceManager::PointTraceManager() {
  // From here on the vector has one entry per id, and the code indexes it by id without looking at
  // its size.
  m_traces.resize(kTraceCount);
  for (int i = 0; i < kTraceCount; ++i) m_traces[size_t(i)].name = GetColorNameByID(i);
}

glm::ivec3 PointTraceManager::GetColorByID(int id) const {
  return id >= 0 && id < 8 ? kColours[id].rgb : glm::ivec3(0);
}

const char* PointTraceManager::GetColorNameByID(int id) {
  return id >= 0 && id < 8 ? kColours[id].name : "Error";
}

// The lookup is exact, so case and blanks count. "Eraser" gives an id that IsTrace then rejects.
int PointTraceManager::GetIDNameByColor(const std::string& name) {
  const auto it = kTraceColorIds.find(name);
  return it == kTraceColorIds.end() ? -1 : it->second;
}

// Read from the database on each call, so a changed record takes effect at once. Without the
// record, the size of 1 leaves positions unscaled.
glm::vec3 PointTraceManager::VoxelSize() const {
  return m_dbAccessor.ReadVec3("voxelSize", glm::vec3(1.0f));
}

// SaveTrace divides by this and InjectDB multiplies by it. Records thus hold voxel counts in both
// modes: positions kept in voxels pass unchanged, physical ones are scaled.
glm::vec3 PointTraceManager::StoredScale() const {
  return m_positionsInVoxels ? glm::vec3(1.0f) : VoxelSize();
}

// Both exports go through this, so they write the same units in either mode. A kept x of 3 voxels
// at a voxel size of 0.5 becomes 1.5; a position that is already physical is returned as it is.
glm::vec3 PointTraceManager::PhysicalPosition(const glm::vec3& position) const {
  return m_positionsInVoxels ? position * VoxelSize() : position;
}

// ---- Records ---------------------------------------------------------------------------------

void PointTraceManager::InjectDB(ProjectIO::DBAccessor db) {
  m_dbAccessor = std::move(db);
  const glm::vec3 voxelSize = VoxelSize();

  // The old records are all decoded before the batch is built. If one is damaged, the exception
  // leaves while the database is still untouched.
  std::vector<Trace> legacy;
  for (ProjectIO::DBIterator it =
           m_dbAccessor.NewPrefixIterator(m_dbAccessor.ExperimentKey(kLegacyPrefix));
       it.Valid(); it.Next()) {
    if (!it.IsValueEmpty()) legacy.push_back(DecodeTrace(it.ValueSlice(), glm::vec3(1.0f)));
  }
  // Deletions and converted records share one batch, so the old records disappear only together
  // with the arrival of the new ones. The scale is the voxel size in both modes, because these
  // positions were stored undivided.
  if (!legacy.empty()) {
    ProjectIO::DBWriteBatch batch;
    m_dbAccessor.DeleteExperimentPrefix(kLegacyPrefix, batch);
    for (const Trace& trace : legacy)
      batch.Put(m_dbAccessor.ExperimentKey(kRecordPrefix + trace.name),
                EncodeTrace(trace, voxelSize));
    if (!m_dbAccessor.Write(batch))
      PrintFunc(2, "Point traces: the older trace records could not be converted.");
  }

  // This iterator is created after the conversion was written, so the pass also loads the records
  // just converted.
  for (ProjectIO::DBIterator it =
           m_dbAccessor.NewPrefixIterator(m_dbAccessor.ExperimentKey(kRecordPrefix));
       it.Valid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    Trace trace = DecodeTrace(it.ValueSlice(), StoredScale());
    // The name inside the record, not the key, decides which trace is filled. Names that map to no
    // id from 0 to 6 are skipped, and a trace without a record keeps what it has in memory.
    const int id = GetIDNameByColor(trace.name);
    if (IsTrace(id)) m_traces[size_t(id)] = std::move(trace);
  }
}

// Expects an id from 0 to 6, which InsertPoint and ErasePoint have checked. The complete trace is
// encoded again, so the cost of one edit grows with its number of points. A trace whose last point
// was erased is stored with a count of 0.
void PointTraceManager::SaveTrace(int trace) {
  if (ConfigManager::GetBoolVariable("demoMode")) return;
  m_dbAccessor.Put(m_dbAccessor.ExperimentKey(std::string(kRecordPrefix) + GetColorNameByID(trace)),
                   EncodeTrace(m_traces[size_t(trace)], StoredScale()));
}

bool PointTraceManager::ReplaceStoredTraces(const std::vector<Trace>& traces) {
  // The deletions enter the batch before the new records. A batch is applied in order, so a trace
  // stored under a key that was just deleted survives.
  ProjectIO::DBWriteBatch batch;
  if (!m_dbAccessor.DeleteExperimentPrefix(kRecordPrefix, batch)) return false;
  // The divisor is 1 because both importers have already converted their positions to voxels, the
  // unit of the records.
  for (const Trace& trace : traces)
    batch.Put(m_dbAccessor.ExperimentKey(kRecordPrefix + trace.name),
              EncodeTrace(trace, glm::vec3(1.0f)));
  if (!m_dbAccessor.Write(batch)) {
    PrintFunc(2, "Point traces: the imported traces could not be stored.");
    return false;
  }
  return true;
}

// ---- Edits and queries -----------------------------------------------------------------------

void PointTraceManager::InsertPoint(int trace, key_type frame, const glm::vec3& position) {
  if (!IsTrace(trace)) return;
  // A point already keyed at this frame is replaced.
  m_traces[size_t(trace)].pointMap[frame] = position;
  SaveTrace(trace);
}

void PointTraceManager::ErasePoint(int trace, key_type frame) {
  if (!IsTrace(trace)) return;
  // Erasing a frame without a point changes nothing, but the trace is still written.
  m_traces[size_t(trace)].pointMap.erase(frame);
  SaveTrace(trace);
}

void PointTraceManager::ClearAllTrace() {
  // Since SaveTrace writes the whole trace from memory, the next edit of a trace replaces its
  // record with just the points added after this call.
  for (Trace& trace : m_traces) trace.pointMap.clear();
}

PointTraceManager::TracePoint PointTraceManager::GetNearestPoint(const glm::vec3& position) const {
  TracePoint best;
  // Also the search limit: a point has to be nearer than 1e12 to be found.
  float bestDistance = 1e12f;
  for (int id = 0; id < kTraceCount; ++id) {
    for (const auto& [frame, p] : m_traces[size_t(id)].pointMap) {
      const float distance = glm::distance(position, p);
      // The strict comparison keeps the first of several equally distant points; with ids and
      // frames visited in ascending order, this gives the documented tie rule.
      if (distance < bestDistance) {
        bestDistance = distance;
        best = {frame, id, p};
      }
    }
  }
  return best;
}

std::pair<bool, glm::vec3> PointTraceManager::GetPositionAtFrame(int trace, key_type frame) const {
  // The empty case has to leave here: in an empty map upper_bound equals begin(), and the code
  // below would read an element that does not exist.
  if (!IsTrace(trace) || m_traces[size_t(trace)].pointMap.empty()) return {false, glm::vec3(0.0f)};
  const Trace::PointMap& points = m_traces[size_t(trace)].pointMap;
  // `next` is the first key above the frame. With keys 10 and 20, frame 5 gives the point at 10,
  // frame 10 is an exact hit, frame 25 gives the point at 20, and frame 14 is interpolated with t
  // = 4 / 10 = 0.4.
  const auto next = points.upper_bound(frame);
  if (next == points.begin()) return {true, next->second};
  const auto prev = std::prev(next);
  if (next != points.end() && prev->first != frame) {
    // Here prev's frame < frame < next's frame, so the unsigned differences cannot wrap and the
    // divisor is at least 1.
    const float t = float(frame - prev->first) / float(next->first - prev->first);
    return {false, prev->second + (next->second - prev->second) * t};
  }
  return {true, prev->second};
}

std::pair<bool, glm::vec3> PointTraceManager::GetPositionLowerBoundAtFrame(int trace,
                                                                           key_type frame) const {
  if (!IsTrace(trace) || m_traces[size_t(trace)].pointMap.empty()) return {false, glm::vec3(0.0f)};
  const Trace::PointMap& points = m_traces[size_t(trace)].pointMap;
  const auto next = points.upper_bound(frame);
  if (next == points.begin()) return {true, next->second};
  // With keys 10 and 20, frame 15 gives the point at 10. Frame 20 is itself a key, so the search
  // steps back once more, also to 10. Frame 10 has no earlier key and gives false.
  const auto prev = std::prev(next);
  if (prev->first != frame) return {true, prev->second};
  if (prev == points.begin()) return {false, glm::vec3(0.0f)};
  return {true, std::prev(prev)->second};
}

std::pair<bool, glm::vec3> PointTraceManager::GetPositionUpperBoundAtFrame(int trace,
                                                                           key_type frame) const {
  if (!IsTrace(trace)) return {false, glm::vec3(0.0f)};
  const Trace::PointMap& points = m_traces[size_t(trace)].pointMap;
  // The search is strictly after the frame: with keys 10 and 20, frame 10 gives the point at 20
  // and frame 20 gives false. An empty trace needs no test of its own, as upper_bound then returns
  // end().
  const auto next = points.upper_bound(frame);
  if (next == points.end()) return {false, glm::vec3(0.0f)};
  return {true, next->second};
}

// ---- Drawing ---------------------------------------------------------------------------------

void PointTraceManager::Update(GeometryRenderer* renderer, BaseProject* project) {
  const float multiplier = ConfigManager::GetFloatVariable("radiusMultiplier");
  if (!m_showPoints || !renderer) return;
  VoxelProject* voxels = BaseProject::ToVoxelProject(project);
  // Without a volume project both values are -1, so the points are drawn but no marker for the
  // current frame.
  const int current = voxels ? voxels->GetCurrentFrameId() : -1;
  const int frames = voxels ? voxels->GetFrameCount() : -1;
  const float r = m_defaultPointRadius;
  for (int id = 0; id < kTraceCount; ++id) {
    const Trace& trace = m_traces[size_t(id)];
    if (trace.pointMap.empty()) continue;
    const glm::ivec3 c = GetColorByID(id);
    for (const auto& [frame, p] : trace.pointMap)
      renderer->AddVertex(p, multiplier * r, c.r, c.g, c.b, 255);
    // The marker is added after EndPointsAndLines, so it belongs to the EndPoints group below and
    // not to the trace's own vertices. It is large and opaque where the position comes from a
    // stored point, which includes frames before the first and after the last key. An interpolated
    // position gets the normal radius and is translucent.
    if (frames > 1) {
      renderer->EndPointsAndLines();
      const auto [keyed, p] = GetPositionAtFrame(id, key_type(current));
      if (keyed)
        renderer->AddVertex(p, multiplier * 3.0f * r, c.r, c.g, c.b, 255);
      else
        renderer->AddVertex(p, multiplier * r, c.r, c.g, c.b, 120);
    }
    renderer->EndPoints();
  }
}

// ---- Files -----------------------------------------------------------------------------------

bool PointTraceManager::DumpCSV(const boost::filesystem::path& path,
                                const ProjectIO::CoordinateFrame& frame) const {
  std::string text = "series,frame,x,y,z\n";
  // The whole text is built in memory before the target file is touched. An empty trace adds no
  // line, unlike in the JSON export, where it appears as an empty array.
  for (const Trace& trace : m_traces) {
    for (const auto& [index, position] : trace.pointMap) {
      const glm::vec3 p =
          frame.ToCustomFrame(PhysicalPosition(position), Frame::Center, Frame::PhysicalUnits);
      text += trace.name;
      text += ',';
      // Widened to 64 bits so that frame 4294967295 is written as such and not as -1.
      NumberText::AppendInt(text, int64_t(index));
      for (int a = 0; a < 3; ++a) {
        text += ',';
        NumberText::AppendFixed(text, double(p[a]), 6);
      }
      text += '\n';
    }
  }
  if (!Platform::ReplaceFileContent(path.string(), text,
                                    Platform::ReplacementMode(path.string()))) {
    PrintFunc(2, "Point trace file %s cannot be written.", path.string().c_str());
    return false;
  }
  return true;
}

bool PointTraceManager::DumpJSON(const boost::filesystem::path& path,
                                 const ProjectIO::CoordinateFrame& frame) const {
  Json::Value document(Json::objectValue);
  // `list` refers to the value inside `document`, so filling it fills the document.
  Json::Value& list = document["traceList"] = Json::Value(Json::objectValue);
  for (const Trace& trace : m_traces) {
    Json::Value& points = list[trace.name] = Json::Value(Json::arrayValue);
    for (const auto& [index, position] : trace.pointMap) {
      const glm::vec3 p =
          frame.ToCustomFrame(PhysicalPosition(position), Frame::Center, Frame::PhysicalUnits);
      Json::Value point(Json::objectValue);
      // The unsigned type keeps frames above 2147483647 positive; IngestJSON reads them back
      // through asUInt.
      point["frame"] = Json::UInt(index);
      point["x"] = double(p.x);
      point["y"] = double(p.y);
      point["z"] = double(p.z);
      points.append(point);
    }
  }
  Json::StyledWriter writer;
  if (!Platform::ReplaceFileContent(path.string(), writer.write(document),
                                    Platform::ReplacementMode(path.string()))) {
    PrintFunc(2, "Point trace file %s cannot be written.", path.string().c_str());
    return false;
  }
  return true;
}

bool PointTraceManager::IngestCSV(const boost::filesystem::path& path,
                                  const ProjectIO::CoordinateFrame& frame) {
  const std::string name = path.string();
  std::string text;
  if (!ReadWhole(name, text)) return ImportFailed(name, 0, "the file cannot be read");
  std::vector<Trace> traces(kTraceCount);
  for (int i = 0; i < kTraceCount; ++i) traces[size_t(i)].name = GetColorNameByID(i);

  size_t start = text.find('\n');  // the header line, whatever it holds
  int number = 1;
  // A newline at the very end of the file starts no further line. A blank line elsewhere is
  // treated as data and fails for want of a comma. A file without a newline has only a header, so
  // it ends at the HoldsPoints test.
  while (start != std::string::npos && start + 1 < text.size()) {
    ++number;
    const size_t lineStart = start + 1;
    start = text.find('\n', lineStart);
    const std::string_view line(text.data() + lineStart,
                                (start == std::string::npos ? text.size() : start) - lineStart);
    if (line.find(',') == std::string_view::npos)
      return ImportFailed(name, number,
                          std::string("expected series,frame,x,y,z (5 fields separated by \",\")") +
                              (line.find(';') != line.npos    ? "; the line is separated by \";\""
                               : line.find('\t') != line.npos ? "; the line is separated by tabs"
                                                              : ""));
    // series, frame, x, y, z; a missing field repeats the last one present.
    std::string_view fields[5];
    size_t count = 0, at = 0;
    // Stops after five fields, so whatever follows a fifth comma is ignored.
    while (count < 5) {
      const size_t comma = line.find(',', at);
      fields[count++] = line.substr(at, comma == std::string_view::npos ? line.npos : comma - at);
      if (comma == std::string_view::npos) break;
      at = comma + 1;
    }
    // "Red,5,1.5" gives 1.5 for x, y and z; "Red,5" uses 5 for the frame and for all three
    // coordinates.
    for (size_t i = count; i < 5; ++i) fields[i] = fields[count - 1];
    // Frames are unsigned: -1 and 4294967295 (which the export writes) name the same one.
    int64_t index = 0;
    glm::vec3 p;
    // The 64-bit index holds both spellings before the range test. The cast to uint32_t below then
    // turns -1 into 4294967295 and leaves 4294967295 as it is.
    if (!ParseWhole(fields[1], index) || index < INT32_MIN || index > int64_t(UINT32_MAX))
      return ImportFailed(name, number, "the frame is not a whole number");
    for (int a = 0; a < 3; ++a)
      if (!ParseWhole(fields[2 + a], p[a]))
        return ImportFailed(name, number, "a coordinate is not a finite number");
    // The series name is not trimmed, unlike the numbers, so " Red" is refused.
    const int id = GetIDNameByColor(std::string(fields[0]));
    if (!IsTrace(id))
      return ImportFailed(name, number,
                          "the series \"" + std::string(fields[0].substr(0, 40)) +
                              "\" is none of Red, Orange, Yellow, Green, Cyan, Blue, Violet");
    // When a series repeats a frame, the last line wins.
    traces[size_t(id)].pointMap[uint32_t(index)] =
        frame.FromCustomFrame(p, Frame::Center, Frame::Voxels);
  }
  if (!HoldsPoints(traces)) return ImportFailed(name, 0, "it holds no trace point");
  // All seven traces are passed on, so a colour that the file does not mention is stored as empty.
  return ReplaceStoredTraces(traces);
}

bool PointTraceManager::IngestJSON(const boost::filesystem::path& path,
                                   const ProjectIO::CoordinateFrame& frame) {
  const std::string name = path.string();
  std::string text;
  if (!ReadWhole(name, text)) return ImportFailed(name, 0, "the file cannot be read");
  Json::Value document;
  std::string reason;
  if (!QF::ParseJson(text, document, &reason)) {
    PRINTFUNC_LOCATED(2, "Error parsing json file %s: %s", name.c_str(), reason.c_str());
    return false;
  }
  const auto lineOf = [&text](const Json::Value& value) {
    const size_t offset = std::min(size_t(value.getOffsetStart()), text.size());
    return 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
  };
  // The type of the document is tested first because access by member name needs an object. A
  // missing "traceList" reads as null and fails the second test.
  if (!document.isObject() || !document["traceList"].isObject())
    return ImportFailed(name, 1, "no \"traceList\" object");
  const Json::Value& list = document["traceList"];
  std::vector<Trace> traces;
  for (const std::string& member : list.getMemberNames()) {
    const Json::Value& entries = list[member];
    Trace trace{member, {}};
    // A member of another type, such as a number, yields a trace without points rather than an
    // error. For an object, its member values are taken as the points.
    if (entries.isArray() || entries.isObject()) {
      for (const Json::Value& point : entries) {
        if (!point.isObject()) return ImportFailed(name, lineOf(point), "a point is no object");
        glm::vec3 p(0.0f);
        static const char* const kAxes[3] = {"x", "y", "z"};
        for (int a = 0; a < 3; ++a) {
          const Json::Value& v = point[kAxes[a]];
          // A coordinate that is missing or null stays 0.
          if (v.isNull()) continue;
          // The value is stored and tested after narrowing to float, so a number that is finite as
          // a double but too large for a float is refused too. Booleans are excluded explicitly.
          if (!v.isNumeric() || v.isBool() || !std::isfinite(p[a] = v.asFloat()))
            return ImportFailed(name, lineOf(v), "a coordinate is not a finite number");
        }
        const Json::Value& f = point["frame"];
        uint32_t index = 0;
        // A point without a frame goes to frame 0, so of several such points in one trace the last
        // one stays.
        if (!f.isNull()) {
          if (f.isBool() || !(f.isInt() || f.isUInt()))
            return ImportFailed(name, lineOf(f), "the frame is not a whole number");
          // A negative frame wraps as in the CSV import: -1 becomes 4294967295.
          index = f.isInt() ? uint32_t(f.asInt()) : f.asUInt();
        }
        trace.pointMap[index] = frame.FromCustomFrame(p, Frame::Center, Frame::Voxels);
      }
    }
    traces.push_back(std::move(trace));
  }
  if (!HoldsPoints(traces)) return ImportFailed(name, 0, "it holds no trace point");
  return ReplaceStoredTraces(traces);
}
