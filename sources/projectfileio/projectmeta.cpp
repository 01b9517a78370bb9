/*
 * Reads and edits the records that a project keeps in its database: annotations, meshes, tags,
 * labels, render defaults and project-wide settings. Most methods first call SelectExperiment,
 * which makes the named experiment current in `m_db`; the keys built with `ExperimentKey` follow
 * that selection, and it stays in force after the call returns. File transfers for skeletons,
 * counting points, onion series, traces and measurements build a manager over the database for one
 * call, so the selection has to come before the manager loads. Mesh transfers run on a manager
 * kept in `m_meshIO`, which the progress and cancel methods share. Project-wide records use plain
 * keys and need no selection.
 */
#include "projectfileio/projectmeta.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>

#include <json/json.h>
#include <map>
#include <memory>

#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/multivariatedata/mvdloader.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pdbmanager/molecularstructure.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/raster.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "projectfileio/guardedread.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfjson.h"
#include "qfframework/qftime.h"

namespace ProjectIO {
namespace {

// Guarded is given a fallback of the body's result type, so a body without a result is wrapped to
// return a dummy 0 that nobody reads.
template <typename Body>
void GuardedVoid(Body&& body) {
  Guarded(0, [&] {
    body();
    return 0;
  });
}

// A stored float as an int: clamped to the int range, NaN as 0 (casting either as it is
// would be undefined).
int ClampedInt(float value) {
  // NaN has to be caught first: it fails both comparisons below and would reach the cast.
  if (std::isnan(value)) return 0;
  // The bound is 2^31 because the largest int, 2147483647, has no exact float. The next float
  // below 2^31 is 2147483520, which still fits.
  if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
  // -2^31 is itself an int and an exact float, so the comparison leaves it out and the cast
  // handles it.
  if (value < -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// The last part of a key split at ':' (adjacent separators merged).
std::string LastKeyPart(const std::string& key) {
  // Trailing colons are dropped before the search, so "meshMeta::" gives "meshMeta" and
  // "meshMeta::cell7" gives "cell7". A key of nothing but colons gives "". The result is the text
  // after the last remaining colon, so a name stored as "a:b" comes back as "b".
  size_t end = key.find_last_not_of(':');
  if (end == std::string::npos) return "";
  size_t start = key.find_last_of(':', end);
  start = start == std::string::npos ? 0 : start + 1;
  return key.substr(start, end - start + 1);
}

// Splits at blanks, adjacent blanks merged into one separator; a leading or trailing blank
// gives an empty value at that end, and an empty text one empty value.
std::vector<std::string> SplitValues(const std::string& text) {
  // Starting with one empty value means the result has at least one element, which lets
  // ApplyWindowDefaults use `values[0]` without a check. As an example, "  1  2 " gives "", "1",
  // "2", "".
  std::vector<std::string> values(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') {
      values.back() += text[i];
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    // One new value is opened for the whole run of blanks, since the loop above has moved `i` to
    // the last blank of the run.
    values.emplace_back();
  }
  return values;
}

// Puts one blank between neighbours and none at the ends, the form SplitValues takes apart again.
// An empty value in the middle leaves two adjacent blanks, which SplitValues would merge.
std::string Join(const std::vector<std::string>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + values[i];
  return text;
}

// Prefixes of the records kept per mesh; the mesh name completes the key. Both mesh deletions walk
// this list, while RenameMesh names each record itself, so a new kind of mesh record has to be
// added in both places.
const char* const kMeshRecords[] = {"meshes::",       "meshMeta::",          "meshSpecificTags::",
                                    "meshColors::",   "meshBoundingBoxes::", "meshMaterials::",
                                    "meshTransform::"};

// The render defaults below are written under this prefix. GetThresholds builds the same one when
// its preset is below 1 and the stored active renderer is "MultipurposeShader", and so reads back
// what ApplyWindowDefaults wrote.
const char kRenderPrefix[] = "renders::MultipurposeShader::";

}  // namespace

// ---------------------------------------------------------------- selection

bool ProjectMeta::SelectExperiment(const std::string& name) {
  // Existence is checked before switching, so an unknown name leaves the current experiment as it
  // was. Callers have to test the result: after a false, `ExperimentKey` would still build keys
  // for the experiment selected earlier.
  if (m_db.HasExperiment(name)) {
    m_db.SetExperiment(name);
    return true;
  }
  // The location is part of the message text that users and logs have always seen.
  static std::atomic<bool> ignored{false};
  // The flag is static and so shared by the projects of the process. Once it is set, an unknown
  // experiment gives a plain false without another report.
  if (!ignored.load(std::memory_order_relaxed))
    QF::Detail::AssertFailed(ignored, "sources/projectfileio/projectmeta", 81, "false",
                             "Specified dbAccessor directory does not exist");
  return false;
}

// ---------------------------------------------------------------- experiments and frames

void ProjectMeta::DeleteExperiment(const std::string& name) {
  m_db.DeleteExperiment(name);
}
void ProjectMeta::AddExperiment(const std::string& name) {
  m_db.AddExperiment(name);
}
// Goes straight to the database, without the existence check and the report of SelectExperiment,
// and tells the caller nothing about the outcome.
void ProjectMeta::SetExperiment(const std::string& name) {
  GuardedVoid([&] { m_db.SetExperiment(name); });
}
bool ProjectMeta::CopyAnnotations(const std::string& prefix, const std::string& source,
                                  const std::string& target) {
  return m_db.CopyAnnotations(prefix, source, target);
}
bool ProjectMeta::CopyExperiment(const std::string& source, const std::string& target) {
  return m_db.CopyExperiment(source, target);
}
// The fallback "default" is the same experiment name that the render defaults below select.
std::string ProjectMeta::GetCurrentExperiment() {
  return Guarded(std::string("default"), [&] { return m_db.GetStoredExperiment(); });
}
// An unknown experiment and an experiment without the record both give an empty list, so the
// caller can't tell them apart here.
std::vector<glm::vec4> ProjectMeta::GetCutplanes(const std::string& experiment) {
  return Guarded(std::vector<glm::vec4>(), [&] {
    if (!SelectExperiment(experiment)) return std::vector<glm::vec4>();
    return m_db.ReadVec4List(m_db.ExperimentKey("cutPlaneList"), {});
  });
}
// From this call on AnnotationFrame answers with this frame and no longer reads the voxel size
// from the database.
void ProjectMeta::SetCoordinateFrame(const CoordinateFrame& frame) {
  m_coordinateFrame = frame;
  m_frameGiven = true;
}
// Used by the imports and exports to convert positions. Without a given frame, the voxel size is
// read again at each call, so a changed record takes effect at once; a missing one counts as 1 on
// each axis. The key is a plain one, so the experiments of a project share the voxel size.
CoordinateFrame ProjectMeta::AnnotationFrame() const {
  if (m_frameGiven) return m_coordinateFrame;
  // Centred frames need no extent.
  return CoordinateFrame(m_db.ReadVec3("voxelSize", glm::vec3(1.0f)), glm::vec3(0.0f));
}

// ---------------------------------------------------------------- skeletons
// File work goes through a private tracing store built over the project database for one
// call; it loads the current experiment's skeleton records exactly as an open project would.

namespace {

// The caller must have selected the experiment already, because InjectDB loads the records of the
// one that is current. The manager lives on the stack and goes when the call returns, so the
// operation must not keep a reference to it. The operation's bool becomes the result, and false is
// the fallback.
template <typename Operation>
bool OnSkeletons(const DBAccessor& db, Operation&& operation) {
  return Guarded(false, [&] {
    SWCManager manager;
    manager.InjectDB(db);
    return operation(manager);
  });
}

// The kinds of record that make up the skeletons; DeleteSkeletons removes each by its prefix.
const char* const kSkeletonRecords[] = {"swcVertices::", "edge::", "sectionMapping::"};

}  // namespace

// Counts by decoding the vertex records into a list, so the cost grows with the skeletons. Edges
// and section mappings don't enter the number.
int ProjectMeta::GetNumberOfSkeletonNodes(const std::string& experiment) {
  return Guarded(0, [&] {
    if (!SelectExperiment(experiment)) return 0;
    std::vector<std::pair<std::string, SWCP::Vertex>> vertices;
    m_db.ListSerialised(m_db.ExperimentKey("swcVertices::"), vertices);
    return static_cast<int>(vertices.size());
  });
}
// Clears the three kinds of record one after the other and not in one batch, within the selected
// experiment alone.
void ProjectMeta::DeleteSkeletons(const std::string& experiment) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    for (const char* prefix : kSkeletonRecords) m_db.DeleteExperimentPrefix(prefix);
  });
}
// The pattern of the exports and imports that follow: select first, stop with false if that fails,
// and only then build the manager. With the two steps swapped, the manager would load the records
// of whatever experiment was current before.
bool ProjectMeta::ExportSkeletonHOC(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    return manager.DumpHOC(path, AnnotationFrame(), GetProjectName());
  });
}
bool ProjectMeta::ExportSkeletonSWC(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    return manager.DumpSWC(path, AnnotationFrame(), GetProjectName());
  });
}
bool ProjectMeta::ExportSkeletonCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnSkeletons(m_db,
                     [&](SWCManager& manager) { return manager.DumpCSV(path, AnnotationFrame()); });
}
bool ProjectMeta::ExportAdjacencyListCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  // Both files sit beside the path, named by its stem: out/cell.csv gives
  // out/cell_adjacency.csv and out/cell_positions.csv.
  const boost::filesystem::path given(path);
  // Only the last extension goes: "out/a.b.csv" gives the base "out/a.b". A bare "cell.csv" has no
  // parent folder and gives "cell", so the files land in the working directory.
  const std::string base = (given.parent_path() / given.stem()).string();
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    // Both results are taken before they are combined. Calling the second dump inside the `&&`
    // would skip the positions file whenever the adjacency file failed.
    const bool adjacency = manager.DumpAdjListCSV(base + "_adjacency.csv");
    const bool positions = manager.DumpPositionsCSV(base + "_positions.csv", AnnotationFrame());
    return adjacency && positions;
  });
}
bool ProjectMeta::ImportSkeletonSWC(const std::string& experiment,
                                    const std::vector<std::string>& paths) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  // The SWC reader is given boost paths, while the HOC reader further down takes the strings as
  // they are.
  const std::vector<boost::filesystem::path> files(paths.begin(), paths.end());
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    return manager.IngestSWCs(files, GetProjectName(), AnnotationFrame());
  });
}
// The caller's `dimensions` take the place of the annotation frame that the plain SWC import
// passes, so a frame set with SetCoordinateFrame is not handed on here.
bool ProjectMeta::ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& path,
                                             glm::vec3 dimensions) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    return manager.IngestSWCFromVaa3D(path, dimensions, GetProjectName());
  });
}
bool ProjectMeta::ImportSkeletonHOC(const std::string& experiment,
                                    const std::vector<std::string>& paths) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    return manager.IngestHOCs(paths, GetProjectName(), AnnotationFrame());
  });
}
// Takes no experiment name: the graph goes to the experiment that is current in `m_db`, so the
// caller selects it beforehand. The graph is handed on by non-const reference, so don't count on
// it being unchanged afterwards.
bool ProjectMeta::ImportSWCGraph(SWCP::Graph& graph) {
  return OnSkeletons(
      m_db, [&](SWCManager& manager) { return manager.IngestSWCGraph(graph, AnnotationFrame()); });
}

// ---------------------------------------------------------------- counting points
// File work goes through a private counting-point manager built over the database for one
// call, as for the skeletons; the counts, deletes and the list import touch the records
// themselves.

namespace {

constexpr char kMetaCountPrefix[] = "countingPoints::";
// One counting point: position (three float32), colour int32, unique id int32.
constexpr size_t kMetaCountRecordSize = 20;
// Series beyond the seventh have no counting colour.
constexpr size_t kMetaMaxCountSeries = 7;

// Shared by the counting-point, onion, trace and measurement transfers. `attach` hides that the
// managers take the database through different methods, and it has to run before `operation`,
// which works on what was loaded. The manager is destroyed before the result reaches the caller,
// so each call starts from the stored records.
template <typename Manager, typename Attach, typename Operation>
bool OnDetachedManager(const DBAccessor& db, Attach&& attach, Operation&& operation) {
  return Guarded(false, [&] {
    auto manager = std::make_unique<Manager>();
    attach(*manager, db);
    return operation(*manager);
  });
}

template <typename Operation>
bool OnCounts(const DBAccessor& db, Operation&& operation) {
  return OnDetachedManager<CountingPointManager>(
      db, [](CountingPointManager& m, const DBAccessor& d) { m.InjectDB(d); },
      std::forward<Operation>(operation));
}

// The raw four bytes in the machine's own byte order, the same form that the memcpy reads of this
// code expect. On a little-endian machine 7 becomes 07 00 00 00.
std::string MetaInt32Bytes(int32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), 4);
}

}  // namespace

// Walks the records without decoding them. One shorter than 20 bytes can't hold a point and adds
// 0; the comparison adds 1 for the others.
int ProjectMeta::GetNumberOfCounts(const std::string& experiment) {
  return Guarded(0, [&] {
    if (!SelectExperiment(experiment)) return 0;
    int count = 0;
    for (DBIterator it = m_db.NewPrefixIterator(m_db.ExperimentKey(kMetaCountPrefix)); it.Valid();
         it.Next())
      count += it.ValueSlice().size() >= kMetaCountRecordSize;
    return count;
  });
}
// The id counter goes back to 0 together with the points. The order matters if the work stops half
// way: with the points gone and the counter still high, new ids remain free, whereas a reset
// counter beside remaining points could lead to an id that is in use.
void ProjectMeta::DeleteCounts(const std::string& experiment) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    m_db.DeleteExperimentPrefix(kMetaCountPrefix);
    m_db.WriteInt("countUniqueID", 0);
  });
}
bool ProjectMeta::ExportCountJSON(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnCounts(m_db,
                  [&](CountingPointManager& m) { return m.DumpJSON(path, AnnotationFrame()); });
}
bool ProjectMeta::ExportCountCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnCounts(m_db,
                  [&](CountingPointManager& m) { return m.DumpCSV(path, AnnotationFrame()); });
}
bool ProjectMeta::ImportCountJSON(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnCounts(m_db,
                  [&](CountingPointManager& m) { return m.IngestJSON(path, AnnotationFrame()); });
}
bool ProjectMeta::ImportCountCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnCounts(m_db,
                  [&](CountingPointManager& m) { return m.IngestCSV(path, AnnotationFrame()); });
}
// As with the skeletons from Vaa3D, the caller's `dimensions` are passed instead of the annotation
// frame.
bool ProjectMeta::ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path,
                                          glm::vec3 dimensions) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnCounts(m_db,
                  [&](CountingPointManager& m) { return m.IngestCSVFromVaa3D(path, dimensions); });
}

// Adds the points to the current experiment, so the caller selects it first. Each outer entry is
// one series and its index becomes the colour of its points. No series at all gives false; series
// that are all empty still write the counters and give true.
bool ProjectMeta::ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists) {
  if (lists.empty()) return false;
  return Guarded(false, [&] {
    PrintFunc(0, "loading: countingPoints");
    // New points are numbered after everything stored and after the counter, so that no
    // stored point, and no point the counting tools add later, shares an id with them.
    int32_t base = std::max(0, m_db.ReadInt("countUniqueID", 0));
    for (DBIterator it = m_db.NewPrefixIterator(m_db.ExperimentKey(kMetaCountPrefix)); it.Valid();
         it.Next()) {
      // A record too short for a whole point is passed over, as in GetNumberOfCounts; reading the
      // id from it would run past its end.
      const leveldb::Slice value = it.ValueSlice();
      if (value.size() < kMetaCountRecordSize) continue;
      int32_t id;
      // The id follows 12 bytes of position and 4 bytes of colour. It is copied out because the
      // stored bytes need not be aligned for an int.
      std::memcpy(&id, value.data() + 16, 4);
      // Raises the base above the highest stored id. With a counter of 5 and stored ids 3 and 9,
      // the base goes from 5 to 10. An id equal to the largest int is left out, since adding 1 to
      // it would overflow.
      if (id >= base && id < std::numeric_limits<int32_t>::max()) base = id + 1;
    }
    const std::string prefix = m_db.ExperimentKey(kMetaCountPrefix);
    std::map<int32_t, int32_t> counts;
    int32_t n = 0;
    DBWriteBatch batch;
    std::string key;
    char record[kMetaCountRecordSize];
    for (size_t i = 0; i < lists.size(); ++i) {
      // Empty series are skipped before the limit is tested, so an empty eighth list causes no
      // message. The index still advances, so a gap doesn't change the colour of the series after
      // it.
      if (lists[i].empty()) continue;
      // The indexes 0 to 6 are accepted. The first non-empty series beyond them ends the loop, but
      // the points gathered so far are still written and the call can still give true.
      if (i >= kMetaMaxCountSeries) {
        NotificationMessage(
            "Currently Orvanta does not support more than 7 series of counting points.");
        break;
      }
      const int32_t colour = int32_t(i);
      for (const glm::vec3& point : lists[i]) {
        const glm::vec3 position = AnnotationFrame().FromCustomFrame(point, CoordinateFrame::Center,
                                                                     CoordinateFrame::Voxels);
        // `n` runs on across the series, so ids are unique within the import as well. With a base
        // of 10, series of two and one points get the ids 10, 11 and 12.
        const int32_t id = base + n;
        // Fills the 20-byte layout given at `kMetaCountRecordSize`: position at 0, colour at 12,
        // id at 16. The reading loop above relies on the same offsets.
        std::memcpy(record, &position[0], 12);
        std::memcpy(record + 12, &colour, 4);
        std::memcpy(record + 16, &id, 4);
        key.assign(prefix);
        key.append(std::to_string(id));
        batch.Put(key, leveldb::Slice(record, sizeof record));
        ++n;
        ++counts[colour];
      }
    }
    batch.Put(m_db.ExperimentKey("m_uniqueID"), MetaInt32Bytes(n));
    batch.Put(m_db.ExperimentKey("m_count"), MetaInt32Bytes(n));
    batch.PutSerialised(m_db.ExperimentKey("m_countmap"), counts);
    // Moves the counter to the next free id: with a base of 10 and three points it becomes 13, and
    // the next import starts there.
    batch.Put(m_db.ExperimentKey("countUniqueID"), MetaInt32Bytes(base + n));
    // Points and counters go to the database in a single batch, so the counter is not written
    // separately from the points it has to cover.
    if (!m_db.Write(batch)) {
      PrintFunc(2, "ImportCountLists: the database refused the points");
      return false;
    }
    return true;
  });
}

// ---------------------------------------------------------------- onion series, traces,
// measurements

namespace {

// Record prefixes that DeleteMeasurements clears. The two counters beside them have keys of their
// own and are reset separately.
const char* const kMetaMeasurementRecords[] = {
    "distanceMeasurements::", "measurementsLabelPos::", "angleMeasurements::"};

}  // namespace

// A record with an empty value is no series and adds 0. The values themselves are not decoded.
int ProjectMeta::GetNumberOfOnionSeries(const std::string& experiment) {
  return Guarded(0, [&] {
    if (!SelectExperiment(experiment)) return 0;
    int count = 0;
    for (DBIterator it = m_db.NewPrefixIterator(m_db.ExperimentKey("multiTracking::")); it.Valid();
         it.Next())
      count += !it.IsValueEmpty();
    return count;
  });
}
void ProjectMeta::DeleteOnionSeries(const std::string& experiment) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    m_db.DeleteExperimentPrefix("multiTracking::");
  });
}
namespace {
template <typename Operation>
bool OnOnionSeries(const DBAccessor& db, Operation&& operation) {
  return OnDetachedManager<OnionTrackingManager>(
      db, [](OnionTrackingManager& m, const DBAccessor& d) { m.InjectDB(d); },
      std::forward<Operation>(operation));
}
}  // namespace

bool ProjectMeta::ExportOnionSeriesCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnOnionSeries(m_db,
                       [&](OnionTrackingManager& m) { return m.DumpCSV(path, AnnotationFrame()); });
}
bool ProjectMeta::ImportOnionSeriesCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnOnionSeries(
      m_db, [&](OnionTrackingManager& m) { return m.IngestCSV(path, AnnotationFrame()); });
}

namespace {
template <typename Operation>
bool OnTraces(const DBAccessor& db, Operation&& operation) {
  return OnDetachedManager<PointTraceManager>(
      db, [](PointTraceManager& m, const DBAccessor& d) { m.InjectDB(d); },
      std::forward<Operation>(operation));
}
// The measuring manager takes its database through LoadMeasurements, where the other managers use
// InjectDB. The need to select the experiment first is the same.
template <typename Operation>
bool OnMeasurements(const DBAccessor& db, Operation&& operation) {
  return OnDetachedManager<MeasuringToolManager>(
      db, [](MeasuringToolManager& m, const DBAccessor& d) { m.LoadMeasurements(d); },
      std::forward<Operation>(operation));
}
}  // namespace

int ProjectMeta::GetNumberOfTraces(const std::string& experiment) {
  return Guarded(0, [&] {
    if (!SelectExperiment(experiment)) return 0;
    // The trace manager's own reader, so that every stored form counts as it loads.
    PointTraceManager traces;
    // The result is the number of points and not of traces: two traces with 3 and 5 points give 8.
    // Loading goes through the manager, so this costs as much as opening the traces.
    traces.InjectDB(m_db);
    size_t points = 0;
    for (const PointTraceManager::Trace& trace : traces.GetTraces())
      points += trace.pointMap.size();
    // The sum is kept in a size_t and capped, because a larger value could not be held by the int
    // that is returned.
    return int(std::min<size_t>(points, size_t(std::numeric_limits<int>::max())));
  });
}
void ProjectMeta::DeleteTraces(const std::string& experiment) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    m_db.DeleteExperimentPrefix("tracking::");
  });
}
bool ProjectMeta::ExportTraceJSON(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnTraces(m_db, [&](PointTraceManager& m) { return m.DumpJSON(path, AnnotationFrame()); });
}
bool ProjectMeta::ExportTraceCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnTraces(m_db, [&](PointTraceManager& m) { return m.DumpCSV(path, AnnotationFrame()); });
}
bool ProjectMeta::ImportTraceJSON(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnTraces(m_db,
                  [&](PointTraceManager& m) { return m.IngestJSON(path, AnnotationFrame()); });
}
bool ProjectMeta::ImportTraceCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnTraces(m_db, [&](PointTraceManager& m) { return m.IngestCSV(path, AnnotationFrame()); });
}
// Adds the two stored counters without looking at the records. Code that removes or adds
// measurement records therefore has to keep the counters in step.
int ProjectMeta::GetNumberOfMeasurements(const std::string& experiment) {
  return Guarded(0, [&] {
    if (!SelectExperiment(experiment)) return 0;
    return m_db.ReadInt("numberOfAngles", 0) + m_db.ReadInt("numberOfMeasurements", 0);
  });
}
void ProjectMeta::DeleteMeasurements(const std::string& experiment) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    for (const char* prefix : kMetaMeasurementRecords) m_db.DeleteExperimentPrefix(prefix);
    // GetNumberOfMeasurements reads just these counters, so without the two resets it would go on
    // reporting the deleted measurements.
    m_db.WriteInt("numberOfMeasurements", 0);
    m_db.WriteInt("numberOfAngles", 0);
  });
}
bool ProjectMeta::ExportMeasurementJSON(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnMeasurements(
      m_db, [&](MeasuringToolManager& m) { return m.DumpJSON(path, AnnotationFrame()); });
}
bool ProjectMeta::ExportMeasurementCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnMeasurements(
      m_db, [&](MeasuringToolManager& m) { return m.DumpCSV(path, AnnotationFrame()); });
}
bool ProjectMeta::ImportMeasurementJSON(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnMeasurements(
      m_db, [&](MeasuringToolManager& m) { return m.IngestJSON(path, AnnotationFrame()); });
}
// Unlike the JSON import and both exports, this import hands no annotation frame to the manager.
bool ProjectMeta::ImportMeasurementCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnMeasurements(m_db, [&](MeasuringToolManager& m) { return m.IngestCSV(path); });
}
// ---------------------------------------------------------------- mesh files and reviews
// A transfer runs on its own mesh manager, kept as the mesh I/O job so that the host can poll
// and cancel it. The job's database handle keeps the experiment that was current when it
// started: later selections on this project (every slot selects) leave its records alone.

namespace {

// A path or name list cut at every carriage return and every line feed. Empty entries (the
// gap inside a CR LF pair, a trailing line end) carry nothing and are left out.
std::vector<std::string> SplitLines(const std::string& text) {
  // Trace for "a\r\nb\n": "a" is taken, the gap between CR and LF is empty and dropped, "b" is
  // taken, and the last pass at the end of the text finds nothing.
  std::vector<std::string> entries;
  size_t start = 0;
  // The comparison includes the size, so an entry that runs to the end of the text is handled in
  // the same loop. That last pass sets `start` beyond the size and ends it.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// Replaces the job by a new manager over the database, fixed to its current experiment.
// Releasing the previous job waits for its worker to end.
MeshManager& StartMeshIO(std::shared_ptr<MeshManager>& job, const DBAccessor& db) {
  // The old job is released before the new manager exists, so two transfers of this project don't
  // overlap. Assigning the new manager directly would build it while the old one was still
  // running.
  job.reset();
  job = std::make_shared<MeshManager>();
  job->InjectDB(db.WithOwnExperiment());
  // The reference is good for as long as `job` holds the manager. The next start replaces it, and
  // GetMeshIOPercentage lets it go at 100, so callers use it at once and don't store it.
  return *job;
}

}  // namespace

// True says that the transfer was handed to the manager, not that the meshes were imported. The
// caller follows it with GetMeshIOPercentage. If an earlier transfer is still running, this call
// blocks until it has ended.
bool ProjectMeta::ImportMeshOBJs(const std::string& experiment, const std::string& paths) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    StartMeshIO(m_meshIO, m_db).ImportMeshOBJs(SplitLines(paths));
    return true;
  });
}
bool ProjectMeta::ImportMeshOBJsSync(const std::string& experiment,
                                     const std::vector<boost::filesystem::path>& paths) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    // Empty paths are left out, as SplitLines does for the text form. Here the result is that of
    // the import itself.
    std::vector<std::string> files;
    files.reserve(paths.size());
    for (const boost::filesystem::path& path : paths)
      if (!path.empty()) files.push_back(path.string());
    return StartMeshIO(m_meshIO, m_db).ImportMeshOBJsSync(files);
  });
}
// The names and the paths are cut separately, and an empty entry drops out of its own list alone.
// The positions in the two lists keep matching only when neither has a gap.
bool ProjectMeta::ExportMeshOBJs(const std::string& experiment, const std::string& names,
                                 const std::string& paths) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    StartMeshIO(m_meshIO, m_db).ExportMeshOBJs(SplitLines(names), SplitLines(paths));
    return true;
  });
}
// Passes the request on and keeps the job, so progress can still be polled until the worker has
// ended. Without a job there is nothing to do.
void ProjectMeta::CancelMeshIO() {
  if (m_meshIO) m_meshIO->CancelMeshIO();
}
float ProjectMeta::GetMeshIOPercentage() {
  if (!m_meshIO) return 0.0f;
  // The value is copied before the job may be released below, since the manager that holds it goes
  // with the job. The value of 100 or more is therefore reported once, and the next call gives 0:
  // a poller has to take the first 100 as the end.
  const float percentage = m_meshIO->GetMeshIOPercentage();
  // The job is over: its worker has published its last value and ends now.
  if (percentage >= 100.0f) m_meshIO.reset();
  return percentage;
}
std::string ProjectMeta::GetMeshIOName() {
  return m_meshIO ? m_meshIO->GetMeshIOName() : std::string();
}
// {0, 0} also stands for "no job", which is the state after GetMeshIOPercentage has reported the
// end.
std::pair<int, int> ProjectMeta::GetMeshIOItemizedProgress() {
  if (!m_meshIO) return {0, 0};
  const glm::ivec2 progress = m_meshIO->GetMeshIOItemizedProgress();
  return {progress.x, progress.y};
}

int ProjectMeta::GetNumberOfReviewedMeshes(const std::string& experiment) {
  return Guarded(0, [&] {
    if (!SelectExperiment(experiment)) return 0;
    Json::Value document;
    m_db.ReadJson(m_db.ExperimentKey("meshReview"), document);
    // The stored document is an object whose member has the same name as the record. The object
    // test comes first because JsonCpp does not allow isMember on other kinds of value such as
    // arrays.
    if (!document.isObject() || !document.isMember("meshReview")) return 0;
    const Json::Value& reviews = document["meshReview"];
    // Reviews may be stored as a list or keyed by name, and the loop below handles both. A null,
    // number or string has no entries to count.
    if (!reviews.isArray() && !reviews.isObject()) return 0;
    int count = 0;
    for (const Json::Value& review : reviews) {
      // The kind of each value is tested before it is read, so an entry without a text grade is
      // passed over and the rest still count.
      if (!review.isObject() || !review.isMember("grade") || !review["grade"].isString()) continue;
      const std::string grade = review["grade"].asString();
      // Only these two exact grades count as reviewed. Entries graded "Good", "" and "Bad" give 2.
      count += grade == "Good" || grade == "Bad";
    }
    return count;
  });
}
void ProjectMeta::DeleteMeshReview(const std::string& experiment) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    m_db.DeleteExperimentKey("meshReview");
  });
}
bool ProjectMeta::ExportMeshReviewJSON(const std::string& experiment, const std::string& path) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    Json::Value document;
    m_db.ReadJson(m_db.ExperimentKey("meshReview"), document);
    // Without stored reviews no file is written, and one that already exists at the path stays as
    // it is.
    if (!document.isObject() || !document.isMember("meshReview")) return false;
    // Written whole or not at all: an earlier file stays until the new one is complete.
    return Platform::ReplaceFileContent(path, document.toStyledString(), 0644);
  });
}
bool ProjectMeta::ImportMeshReviewJSON(const std::string& experiment, const std::string& path) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    QF::FileHandle file =
        QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::WorkingDir);
    if (!file.Valid()) return false;
    // The whole file is read into memory in one go. For an empty file the read is skipped and the
    // empty text goes to the parser.
    std::string text(size_t(file.GetSize()), '\0');
    if (!text.empty() && !file.Read(text.data(), text.size())) return false;
    Json::Value document;
    if (!QF::ParseJson(text, document)) {
      PRINTFUNC_LOCATED(2, "Error parsing json file\n");
      return false;
    }
    // A document without reviews would replace the stored ones with nothing: refused.
    if (!document.isObject() || !document.isMember("meshReview")) {
      PrintFunc(1, "ImportMeshReviewJSON: %s holds no \"meshReview\"", path.c_str());
      return false;
    }
    // The imported document replaces the stored one as a whole; reviews that it lacks are not
    // merged in from before.
    return m_db.WriteJson(m_db.ExperimentKey("meshReview"), document);
  });
}

// ---------------------------------------------------------------- protein structures

namespace {
// A structure name read from the database names one file in the program-data folder: a
// separator, NUL or dot name would reach another file.
bool MetaIsStructureFileName(const std::string& name) {
  // The length 3 is needed: built from the literal alone, the string would end at the NUL and the
  // search would look for the two separators only.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}
}  // namespace

bool ProjectMeta::SetPDB(const std::string& experiment, const std::string& name,
                         const glm::mat4& transform) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    // The structure is known by its record name, so setting the same name again replaces its
    // transform. WriteTransform is given the bare name here, without `ExperimentKey`.
    m_db.WriteTransform("pdb::" + name, transform);
    return true;
  });
}
std::vector<std::string> ProjectMeta::GetPDBs(const std::string& experiment) {
  return Guarded(std::vector<std::string>(), [&] {
    std::vector<std::string> names;
    if (!SelectExperiment(experiment)) return names;
    // The names are recovered from the keys, and a record with an empty value is not listed.
    for (DBIterator it = m_db.NewPrefixIterator(m_db.ExperimentKey("pdb::")); it.Valid(); it.Next())
      if (!it.IsValueEmpty()) names.push_back(LastKeyPart(it.GetKey()));
    return names;
  });
}
bool ProjectMeta::DeletePDB(const std::string& experiment, const std::string& name) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    return m_db.DeleteExperimentKey("pdb::" + name);
  });
}
void ProjectMeta::EmbedPDBs(const std::string& experiment) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    // GetPDBs works on a list of its own, so the records written in the loop don't disturb the
    // walk. It selects the same experiment again, which changes nothing.
    for (const std::string& name : GetPDBs(experiment)) {
      if (!MetaIsStructureFileName(name)) {
        PrintFunc(1, "EmbedPDBs: skipping the structure name \"%s\", which is no file name",
                  name.c_str());
        continue;
      }
      const std::string file = name + ".bin";
      // A structure whose file is absent is skipped before the deletion below, so a copy embedded
      // earlier is kept.
      if (!QF::FileSystem::IsFile(file, QF::Location::ProgramData)) continue;
      MolecularStructure structure;
      LoadMolecularStructure(
          QF::FileSystem::OpenFile(file, QF::IFile::FILE_READ, QF::Location::ProgramData),
          structure);
      m_db.DeleteExperimentKey("embeddedPDBs::" + name);
      m_db.Put(m_db.ExperimentKey("embeddedPDBs::" + name), EncodeMolecularStructure(structure));
    }
  });
}

// ---------------------------------------------------------------- multivariate data, ROI bounds

int ProjectMeta::GetNumberOfMVDPoints(const std::string& experiment) {
  // The number comes from a stored counter, not from the table. DeleteMultivariateData removes the
  // counter too, which brings the answer back to 0.
  return Guarded(0, [&] {
    if (!SelectExperiment(experiment)) return 0;
    return m_db.ReadInt("mvdCount", 0);
  });
}
bool ProjectMeta::ImportMultivariateDataCSV(const std::string& experiment,
                                            const std::string& path) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    const boost::filesystem::path file(path);
    // The name is stored only once the loader kept the table, so a refused file leaves no
    // name pointing at a table that does not exist.
    if (!MVD::Loader::IngestFromCSV(m_db, file, true)) return false;
    // The name is the file's stem: "data/cells.csv" is stored as "cells".
    m_db.PutSerialised(m_db.ExperimentKey("mvdName"), file.stem().string());
    return true;
  });
}
void ProjectMeta::DeleteMultivariateData(const std::string& experiment) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    m_db.DeleteExperimentPrefix("multivariateData::");
    m_db.DeleteExperimentKey("mvdName");
    m_db.DeleteExperimentKey("mvdCount");
  });
}
glm::vec3 ProjectMeta::GetMinROIPoint(const std::string& experiment, int regionId) {
  // There are two different fallbacks: an unknown experiment gives zeros, while a region without a
  // record gives the `min` of a default RoiMeta.
  return Guarded(glm::vec3(0.0f), [&] {
    if (!SelectExperiment(experiment)) return glm::vec3(0.0f);
    return m_db.ReadROIMeta(m_db.ExperimentKey("roiMeta::" + std::to_string(regionId)), RoiMeta())
        .min;
  });
}
glm::vec3 ProjectMeta::GetMaxROIPoint(const std::string& experiment, int regionId) {
  return Guarded(glm::vec3(0.0f), [&] {
    if (!SelectExperiment(experiment)) return glm::vec3(0.0f);
    return m_db.ReadROIMeta(m_db.ExperimentKey("roiMeta::" + std::to_string(regionId)), RoiMeta())
        .max;
  });
}

// ---------------------------------------------------------------- meshes and colours

std::map<std::string, std::pair<int, int>> ProjectMeta::GetMeshNamesAndSizes(
    const std::string& experiment) {
  using Result = std::map<std::string, std::pair<int, int>>;
  // The map is keyed by the last part of each record's key, so two records that end in the same
  // part would share one entry, and the later one stays. The pair holds the two stored counts in
  // their stored order.
  return Guarded(Result(), [&] {
    Result sizes;
    if (!SelectExperiment(experiment)) return sizes;
    std::vector<std::pair<std::string, glm::ivec2>> records;
    m_db.ReadIntPairRecords(m_db.ExperimentKey("meshMeta::"), records);
    for (const auto& [key, counts] : records) sizes[LastKeyPart(key)] = {counts.x, counts.y};
    return sizes;
  });
}

void ProjectMeta::DeleteMeshByName(const std::string& experiment, const std::string& mesh) {
  // Removes the mesh's record under each prefix, including its transform, which DeleteAllMeshes
  // keeps. RenameMesh relies on this to clear the old name completely.
  if (!SelectExperiment(experiment)) return;
  for (const char* record : kMeshRecords) m_db.DeleteExperimentKey(record + mesh);
}

void ProjectMeta::RenameMesh(const std::string& experiment, const std::string& oldName,
                             const std::string& newName) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    // Renaming onto itself would copy the records onto themselves and then delete them.
    if (oldName == newName) return;
    // Present records move as their bytes; absent ones get the mesh manager's empty values.
    static const std::string kEmptyGeometry =
        std::string(20, '\0') + std::string(4, '\xFF') + std::string(24, '\0');
    // Moves one record without decoding it, so its content stays byte for byte the same. `absent`
    // is written when the old name has no such record, which leaves the new name with a full set.
    // Records under other names, such as "meshReview", are not touched.
    auto copy = [&](const char* record, const std::string& absent) {
      std::string bytes;
      if (!m_db.Get(m_db.ExperimentKey(record + oldName), bytes)) bytes = absent;
      m_db.Put(m_db.ExperimentKey(record + newName), bytes);
    };
    copy("meshes::", kEmptyGeometry);
    copy("meshMeta::", std::string(8, '\0'));
    copy("meshSpecificTags::", std::string(4, '\0'));
    copy("meshBoundingBoxes::", std::string(24, '\0'));
    copy("meshMaterials::", std::string(24, '\0'));
    // A missing transform becomes the identity matrix, which leaves the mesh where its own
    // coordinates put it.
    std::string transform;
    if (m_db.Get(m_db.ExperimentKey("meshTransform::" + oldName), transform))
      m_db.Put(m_db.ExperimentKey("meshTransform::" + newName), transform);
    else
      m_db.WriteTransform("meshTransform::" + newName, glm::mat4(1.0f));
    // Zero stands for "no colour stored", so a black record and a missing one are treated alike
    // and no colour is written for the new name.
    glm::vec3 colour = m_db.ReadVec3(m_db.ExperimentKey("meshColors::" + oldName), glm::vec3(0.0f));
    if (colour != glm::vec3(0.0f)) copy("meshColors::", "");
    // Deleting comes last: if the work stops during the copies, the old name still has its
    // records. It also explains the early return for equal names above.
    DeleteMeshByName(experiment, oldName);
  });
}

void ProjectMeta::DeleteAllMeshes(const std::string& experiment) {
  // The prefixes are compared by their text, since comparing two literals by pointer would not be
  // reliable.
  if (!SelectExperiment(experiment)) return;
  // The transforms stay: the scene keeps them for meshes that are imported again.
  for (const char* record : kMeshRecords)
    if (std::strcmp(record, "meshTransform::") != 0) m_db.DeleteExperimentPrefix(record);
}

bool ProjectMeta::SetMeshColor(const std::string& experiment, const std::string& mesh,
                               const int& packedColour) {
  if (!SelectExperiment(experiment)) return false;
  // Unpacks 0xRRGGBB into floats from 0 to 255: 0xFF8000 becomes (255, 128, 0). The masks discard
  // whatever lies above bit 23, so a value with alpha, as GetMeshColors returns it, can be passed
  // back in.
  glm::vec3 colour(static_cast<float>((packedColour >> 16) & 255),
                   static_cast<float>((packedColour >> 8) & 255),
                   static_cast<float>(packedColour & 255));
  m_db.WriteExperimentVec3("meshColors::" + mesh, colour);
  return true;
}

bool ProjectMeta::RandomizeMeshColors(const std::string& experiment) {
  return Guarded(false, [&] {
    // This call also selects the experiment for the writes below.
    std::map<std::string, std::pair<int, int>> meshes = GetMeshNamesAndSizes(experiment);
    // An unknown experiment and one without meshes both give an empty map. This test separates
    // them: the first gives false, the second true with nothing written.
    if (!m_db.HasExperiment(experiment)) return false;
    // The seed is the time in seconds, so two calls within the same second give the same colours.
    // It also reseeds the `rand` sequence for the rest of the process.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // Only the starting index is random, from 0 to 253. The meshes then take consecutive palette
    // entries in the order of their names.
    int index = std::rand() % 254;
    for (const auto& mesh : meshes)
      m_db.WriteVec3(m_db.ExperimentKey("meshColors::" + mesh.first), GetPaletteColor(index++));
    return true;
  });
}

std::map<std::string, int> ProjectMeta::GetMeshColors(const std::string& experiment) {
  return Guarded(std::map<std::string, int>(), [&] {
    std::map<std::string, int> colours;
    if (!SelectExperiment(experiment)) return colours;
    std::vector<std::pair<std::string, glm::vec3>> records;
    m_db.ReadVec3Records(m_db.ExperimentKey("meshColors::"), records);
    for (const auto& [key, colour] : records) {
      // Alpha 255 in the top byte, in 32-bit arithmetic.
      uint32_t r = static_cast<uint32_t>(ClampedInt(colour.r));
      uint32_t g = static_cast<uint32_t>(ClampedInt(colour.g));
      uint32_t b = static_cast<uint32_t>(ClampedInt(colour.b));
      // Subtracting 2^24 from a value below 2^24 wraps round and sets the top byte to 255. For
      // (255, 128, 0) the sum is 0xFF8000 and the result 0xFFFF8000, which is -32768 as an int.
      // The unsigned type is what makes the wrap well defined. Fractions were cut off by
      // ClampedInt before.
      colours[LastKeyPart(key)] = static_cast<int>((r << 16) + g * 256u + b - 0x1000000u);
    }
    return colours;
  });
}

// ---------------------------------------------------------------- tags

std::vector<std::string> ProjectMeta::GetTags(const std::string& experiment) {
  return Guarded(std::vector<std::string>(), [&] {
    if (!SelectExperiment(experiment)) return std::vector<std::string>();
    return m_db.ReadExperimentStringVector("meshTags", {});
  });
}

bool ProjectMeta::CreateTag(const std::string& experiment, const std::string& tag) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    std::vector<std::string> tags = m_db.ReadExperimentStringVector("meshTags", {});
    // A tag can stand in the list once; a second attempt gives false and writes nothing.
    if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return false;
    tags.push_back(tag);
    m_db.WriteStringVector(m_db.ExperimentKey("meshTags"), tags);
    return true;
  });
}

// Takes the tag off the experiment's list along with its opacity. The lists of the single meshes
// are left alone, and RemoveTagFromMesh clears those.
bool ProjectMeta::DeleteTag(const std::string& experiment, const std::string& tag) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    std::vector<std::string> tags = m_db.ReadExperimentStringVector("meshTags", {});
    auto found = std::find(tags.begin(), tags.end(), tag);
    // Checked before anything is deleted, so an unknown tag leaves its opacity record alone as
    // well.
    if (found == tags.end()) return false;
    m_db.DeleteExperimentKey("tagOpacities::" + tag);
    tags.erase(found);
    m_db.WriteStringVector(m_db.ExperimentKey("meshTags"), tags);
    return true;
  });
}

bool ProjectMeta::AddTagToMesh(const std::string& experiment, const std::string& tag,
                               const std::string& mesh) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    std::vector<std::string> tags = m_db.ReadExperimentStringVector("meshTags", {});
    // The tag must have been made with CreateTag first. The mesh name is not checked, so a list
    // can be stored for a mesh that has no other records.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) return false;
    std::vector<std::string> meshTags =
        m_db.ReadExperimentStringVector("meshSpecificTags::" + mesh, {});
    // Adding a tag that the mesh already has counts as success and makes no duplicate.
    if (std::find(meshTags.begin(), meshTags.end(), tag) == meshTags.end()) meshTags.push_back(tag);
    m_db.WriteStringVector(m_db.ExperimentKey("meshSpecificTags::" + mesh), meshTags);
    return true;
  });
}

bool ProjectMeta::RemoveTagFromMesh(const std::string& experiment, const std::string& tag,
                                    const std::string& mesh) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    // Only the mesh's own list is consulted, so a tag that DeleteTag has already taken off the
    // experiment's list can still be removed here.
    std::vector<std::string> meshTags =
        m_db.ReadExperimentStringVector("meshSpecificTags::" + mesh, {});
    auto found = std::find(meshTags.begin(), meshTags.end(), tag);
    if (found == meshTags.end()) return false;
    meshTags.erase(found);
    m_db.WriteStringVector(m_db.ExperimentKey("meshSpecificTags::" + mesh), meshTags);
    return true;
  });
}

std::vector<std::string> ProjectMeta::GetMeshTags(const std::string& experiment,
                                                  const std::string& mesh) {
  return Guarded(std::vector<std::string>(), [&] {
    if (!SelectExperiment(experiment)) return std::vector<std::string>();
    return m_db.ReadExperimentStringVector("meshSpecificTags::" + mesh, {});
  });
}

void ProjectMeta::SetTagOpacity(const std::string& experiment, const std::string& tag,
                                float opacity) {
  // Neither the tag's existence nor the range of the opacity is checked. DeleteTag removes the
  // record under this same key.
  if (!SelectExperiment(experiment)) return;
  m_db.WriteFloat(m_db.ExperimentKey("tagOpacities::" + tag), opacity);
}

// ---------------------------------------------------------------- DVID source

bool ProjectMeta::SetDVIDFields(const std::string& experiment, const std::string& server,
                                const std::string& uuid, const std::string& dataTypeName) {
  if (!SelectExperiment(experiment)) return false;
  m_db.WriteExperimentString("dvid_server", server);
  m_db.WriteExperimentString("dvid_uuid", uuid);
  m_db.WriteExperimentString("dvid_datatypename", dataTypeName);
  return true;
}

namespace {
// A free helper for the three getters below, which is why it receives both the project object, for
// selecting, and its database. An unknown experiment and a missing field both give "".
std::string ReadExperimentText(ProjectMeta& meta, DBAccessor& db, const std::string& experiment,
                               const char* name) {
  return Guarded(std::string(), [&] {
    std::string value;
    if (meta.SelectExperiment(experiment)) ReadDBString(db, value, name, "");
    return value;
  });
}
}  // namespace

std::string ProjectMeta::GetDVIDServer(const std::string& experiment) {
  return ReadExperimentText(*this, m_db, experiment, "dvid_server");
}
std::string ProjectMeta::GetDVIDUUID(const std::string& experiment) {
  return ReadExperimentText(*this, m_db, experiment, "dvid_uuid");
}
std::string ProjectMeta::GetDVIDDataTypeName(const std::string& experiment) {
  return ReadExperimentText(*this, m_db, experiment, "dvid_datatypename");
}

// ---------------------------------------------------------------- labels

bool ProjectMeta::CreateLabel(const std::string& experiment, const std::string& text) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    // Creating a label with a text that already exists replaces it: the old record goes and the
    // label gets a new stamp. The deletion result is ignored, since usually there is nothing to
    // delete.
    DeleteLabel(experiment, text);
    // The stamp is the label's identity: a stamp taken in the same second moves on a second
    // at a time, so two labels never share a record.
    std::time_t when = std::time(nullptr);
    std::string existing;
    while (m_db.Get(m_db.ExperimentKey("labels::" + QF::GetUTCTimeStamp(when)), existing)) ++when;
    // The loop above ends at a stamp that is not in use. If labels exist for seconds 05 and 06 and
    // the clock says 05, the new one is stored under 07.
    m_db.WriteExperimentString("labels::" + QF::GetUTCTimeStamp(when), text);
    return true;
  });
}

bool ProjectMeta::DeleteLabel(const std::string& experiment, const std::string& text) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    // Older projects named a label's record after its text.
    const std::string legacy = "labels:: " + text;
    // The old form is tried first and ends the call when found, so one call removes one record.
    if (!m_db.GetSerialised(m_db.ExperimentKey(legacy), "").empty())
      return m_db.DeleteExperimentKey(legacy);
    std::vector<std::pair<std::string, std::string>> labels;
    m_db.ListEntries(m_db.ExperimentKey("labels::"), labels);
    for (const auto& [key, value] : labels) {
      // The first record with exactly this text is the one deleted; further ones with the same
      // text would need another call.
      if (value != text) continue;
      // The stamp is taken as the last 20 characters of the key, since LastKeyPart would cut a
      // stamp that has colons in it. The size test keeps the subtraction from wrapping for a
      // shorter key.
      std::string stamp = key.size() > 20 ? key.substr(key.size() - 20) : key;
      return m_db.DeleteExperimentKey("labels::" + stamp);
    }
    return false;
  });
}

std::vector<std::string> ProjectMeta::GetLabels(const std::string& experiment) {
  return Guarded(std::vector<std::string>(), [&] {
    std::vector<std::string> texts;
    if (!SelectExperiment(experiment)) return texts;
    std::vector<std::pair<std::string, std::string>> labels;
    m_db.ListEntries(m_db.ExperimentKey("labels::"), labels);
    // The texts are moved out of the local list, which is not used again. They keep the order in
    // which the database listed the records, and the stamps are not returned.
    for (auto& label : labels) texts.push_back(std::move(label.second));
    return texts;
  });
}

// ---------------------------------------------------------------- project-wide records

void ProjectMeta::SetCitation(const std::string& text) {
  // The records from here to the image dimensions use plain keys without `ExperimentKey`, so they
  // hold for the whole project whichever experiment is selected.
  m_db.PutSerialised("citation", text);
}
std::string ProjectMeta::GetCitation() {
  return Guarded(std::string(), [&] { return m_db.GetSerialised("citation", ""); });
}
void ProjectMeta::SetAcquisitionCoordinate(const glm::vec3& coordinate) {
  m_db.WriteVec3("acquisitionCoordinate", coordinate);
}
glm::vec3 ProjectMeta::GetAcquisitionCoordinate() {
  return Guarded(glm::vec3(0.0f),
                 [&] { return m_db.ReadVec3("acquisitionCoordinate", glm::vec3(0.0f)); });
}
void ProjectMeta::SetLiveAcquisitionDirectory(const std::string& directory) {
  m_db.PutSerialised("liveDirectory", directory);
}
std::string ProjectMeta::GetLiveAcquisitionDirectory() {
  return Guarded(std::string(), [&] { return m_db.GetSerialised("liveDirectory", ""); });
}
void ProjectMeta::SetLiveFilesPerImage(int count) {
  // The value goes through a fixed 32-bit type because the record is four raw bytes, which
  // GetLiveFilesPerImage copies back the same way.
  int32_t stored = count;
  m_db.Put("liveFilesPerImage", std::string(reinterpret_cast<const char*>(&stored), 4));
}
int ProjectMeta::GetLiveFilesPerImage() {
  std::string bytes;
  // A missing record and one too short for the copy below both read as 0.
  if (!m_db.Get("liveFilesPerImage", bytes) || bytes.size() < 4) return 0;
  int32_t count;
  std::memcpy(&count, bytes.data(), 4);
  return count;
}
std::string ProjectMeta::GetBlockHash() {
  return Guarded(std::string(), [&] { return m_db.GetSerialised("blockHash", ""); });
}
void ProjectMeta::SetBlockHash(const std::string& hash) {
  m_db.PutSerialised("blockHash", hash);
}

// The fallback 1 leaves a value multiplied by the ratio unchanged, unlike the fallback 0 of the
// sample weight below.
float ProjectMeta::GetGrayLevelDensityRatio() {
  return Guarded(1.0f, [&] { return m_db.ReadFloat("grayLevelDensityRatio", 1.0f); });
}
void ProjectMeta::SetGrayLevelDensityRatio(float ratio) {
  m_db.WriteFloat("grayLevelDensityRatio", ratio);
}
float ProjectMeta::GetSampleWeight() {
  return Guarded(0.0f, [&] { return m_db.ReadFloat("sampleWeight", 0.0f); });
}
void ProjectMeta::SetSampleWeight(float weight) {
  m_db.WriteFloat("sampleWeight", weight);
}
bool ProjectMeta::GetUseDensityRatio() {
  return Guarded(false, [&] { return m_db.ReadBool("useDensityRatio", false); });
}
void ProjectMeta::SetUseDensityRatio(bool use) {
  m_db.WriteBool("useDensityRatio", use);
}
uint16_t ProjectMeta::GetMedianFilterSize() {
  // Stored as two bytes; older writers stored four, whose first two are the same value.
  std::string bytes;
  // 23 is the answer when nothing usable is stored. The size test accepts both stored forms and
  // keeps the copy inside the bytes read.
  if (!m_db.Get("medianFilterSize", bytes) || bytes.size() < 2) return 23;
  uint16_t size;
  std::memcpy(&size, bytes.data(), 2);
  return size;
}
void ProjectMeta::SetMedianFilterSize(uint16_t size) {
  m_db.WriteUInt16("medianFilterSize", size);
}
uint64_t ProjectMeta::GetTotalGrayLevelEstimate(int channel) {
  return Guarded(uint64_t{0}, [&] {
    // Channels are numbered from 0 by the caller and from 1 in the key, so channel 0 reads
    // "estimatedGrayLevelCh1". A result of 0 can also mean that no estimate is stored.
    return m_db.ReadUInt64("estimatedGrayLevelCh" + std::to_string(channel + 1), 0);
  });
}
glm::ivec3 ProjectMeta::GetUnpaddedImageDimensions() {
  // (0, 0, 0) tells the caller that no unpadded size was stored.
  return Guarded(glm::ivec3(0),
                 [&] { return m_db.ReadIVec3("originalImageDimensions", glm::ivec3(0)); });
}
void ProjectMeta::SetUnpaddedImageDimensions(const glm::ivec3& dimensions) {
  m_db.WriteIVec3("originalImageDimensions", dimensions);
}

bool ProjectMeta::SetMaskRaster(Raster raster, int regionId, const std::string& experiment,
                                const glm::ivec3& size) {
  if (!SelectExperiment(experiment)) return false;
  // The mask is brought to `size` before it is stored, so what lies in the database has the
  // caller's dimensions, not those of the raster passed in. The region number completes the key,
  // as it does for "roiMeta::".
  Raster resized = raster.Resize(size, false);
  m_db.WriteRaster(m_db.ExperimentKey("roiMask::" + std::to_string(regionId)), resized);
  return true;
}

// ---------------------------------------------------------------- render defaults

void ProjectMeta::ApplyWindowDefaults(const std::string& window) {
  // The defaults belong to the "default" experiment, which remains the current one afterwards. A
  // caller that was working on another has to select it again.
  SelectExperiment("default");
  std::vector<std::string> values = SplitValues(window);
  const size_t n = values.size();
  // One or two values describe a single window for all channels. For "-2 -1" the threshold becomes
  // "-2 0.0", the lower value with an open top, while `u_select` keeps the text as given.
  if (n <= 2) {
    m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_threshold", values[0] + " 0.0");
    m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_select", window);
    return;
  }
  std::vector<std::string> low, high, threshold;
  // The values are low and high pairs, one pair for each of four channels; anything after the
  // eighth value is ignored. "-3 -1 -2 -0.5 -4" gives the lows "-3 -2 -4 -4.0", the highs "-1 -0.5
  // 0.0 -4.0", and thresholds equal to the lows.
  for (size_t c = 0; c < 4; ++c) {
    size_t i = 2 * c;
    // An odd count lacks the last channel's upper value: it opens fully.
    low.push_back(i < n ? values[i] : "-4.0");
    // A channel without any value gets -4.0 at both ends, an empty window, unlike the channel that
    // lacks just its upper value.
    high.push_back(i < n ? (i + 1 < n ? values[i + 1] : "0.0") : "-4.0");
    threshold.push_back(i < n ? values[i] : "-4.0");
  }
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_channelWindowsLow", Join(low));
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_channelWindowsHigh", Join(high));
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_channelThresholdsLow",
                             Join(threshold));
}

void ProjectMeta::ApplyContrastDefaults(const std::string& contrast) {
  SelectExperiment("default");
  std::vector<std::string> values = SplitValues(contrast);
  // A single value applies to the image as a whole and is stored as it was given.
  if (values.size() <= 1) {
    m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_contrast", contrast);
    return;
  }
  // Brings the list to exactly four channels: "1.5 2" becomes "1.5 2 1.0 1.0", and a fifth value
  // is dropped.
  values.resize(4, "1.0");
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_channelContrasts", Join(values));
}

void ProjectMeta::ApplyAbsorptionModel() {
  SelectExperiment("default");
  // The option text is replaced as a whole, so this model and the one set by ApplyMIPModel exclude
  // each other. ApplyMIPModel leaves the opacity written here in place.
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "enabledOptions", "EMISSION ");
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_opacity", "0.693147");
}

void ProjectMeta::ApplyMIPModel() {
  SelectExperiment("default");
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "enabledOptions", "MAXPROJECTION ");
}

std::vector<glm::ivec2> ProjectMeta::GetThresholds(const std::string& experiment, int preset,
                                                   DataType dataType, int channelCount) {
  // A negative channel count is treated as 0, since the vector can't have a negative size. This
  // vector of zeros is also the answer for an unknown experiment.
  std::vector<glm::ivec2> result(std::max(channelCount, 0), glm::ivec2(0));
  return Guarded(result, [&] {
    if (!SelectExperiment(experiment)) return result;
    // A preset below 1 means the plain keys "activeRenderer" and "renders::"; preset 2 reads
    // "activeRenderer2" and "renders2::".
    const std::string p = preset < 1 ? "" : std::to_string(preset);
    std::string renderer = m_db.GetSerialised(m_db.ExperimentKey("activeRenderer" + p), "");
    std::vector<std::pair<std::string, std::string>> records;
    m_db.ListEntries(m_db.ExperimentKey("renders" + p + "::" + renderer + "::"), records);

    // The largest value of an integer type, with the enum value plus 1 taken as the number of
    // bytes: 0 gives 255 and 1 gives 65535. Renumbering DataType would change these limits.
    uint64_t maxValue =
        static_cast<uint64_t>(std::pow(2.0, 8.0 * (static_cast<int>(dataType) + 1)) - 1.0);
    // Float types would pass 32 bits; they saturate instead of wrapping.
    if (dataType == HALF_FLOAT || dataType == FLOAT)
      maxValue = std::min<uint64_t>(maxValue, std::numeric_limits<int32_t>::max());
    // Each channel starts with its full range, and the sliders below can only narrow it. With no
    // slider records the full range is the result.
    for (glm::ivec2& bounds : result) bounds = glm::ivec2(0, static_cast<int32_t>(maxValue));
    const float m = static_cast<float>(maxValue);
    // Slider level of a logarithmic slider from -4 to 0, as the render model uploads it.
    auto voxelValue = [m](float s) {
      // Maps -4 to 0 and 0 to 1 along an exponential curve. With a maximum of 255, a slider at -4
      // gives 0, at -2 gives 0.1192 and so 30, and at 0 gives 255. Above 0 the level is held at 1;
      // below -4 it turns slightly negative.
      float level = std::min((std::exp(s) - 0.01831564f) * 1.0186573f, 1.0f);
      long long v = std::llround(static_cast<double>(m * level));
      // Clamped while still 64 bits wide, because the cast to 32 bits could otherwise change the
      // value.
      v = std::clamp<long long>(v, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max());
      return static_cast<int32_t>(v);
    };
    // A value that is missing or no number leaves its bound as it is.
    auto parse = [&](const std::string& slider, const std::vector<std::string>& values, size_t i,
                     float& out) {
      if (i >= values.size()) {
        PrintFunc(1, "Threshold slider %s has %zu values, expected at least %zu", slider.c_str(),
                  values.size(), i + 1);
        return false;
      }
      const std::string& text = values[i];
      // from_chars does not depend on the locale, so the decimal point is read the same
      // everywhere. It accepts no leading blank or plus sign. Text after the number is tolerated:
      // "0.5x" reads as 0.5. On failure `out` keeps its value, and the callers don't use it.
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
      if (error != std::errc() || end == text.data()) {
        PrintFunc(1, "Threshold slider %s: \"%s\" is not a number", slider.c_str(), text.c_str());
        return false;
      }
      return true;
    };
    for (const auto& [key, text] : records) {
      // The slider's name is the end of the key: "renders::MultipurposeShader::u_threshold" gives
      // "u_threshold". Records of other render settings match no branch below and are passed over.
      const std::string slider = LastKeyPart(key);
      const std::vector<std::string> values = SplitValues(text);
      float s = 0.0f;
      if (slider == "u_threshold") {
        // The two values apply to all channels alike and are parsed independently, so a bad upper
        // value does not discard the lower one. Continuing the example of ApplyWindowDefaults, "-2
        // 0.0" gives 30 to 255 for 8-bit data.
        if (parse(slider, values, 0, s))
          for (glm::ivec2& bounds : result) bounds.x = std::max(bounds.x, voxelValue(s));
        if (parse(slider, values, 1, s))
          for (glm::ivec2& bounds : result) bounds.y = std::min(bounds.y, voxelValue(s));
      } else if (slider == "u_channelThresholdsLow" || slider == "u_channelThresholdsHigh") {
        const bool low = slider == "u_channelThresholdsLow";
        // These sliders hold up to four values, so a fifth channel and those after it are narrowed
        // by `u_threshold` alone.
        for (size_t c = 0; c < result.size() && c < 4; ++c) {
          // A bad value skips its own channel and the others are still read.
          if (!parse(slider, values, c, s)) continue;
          // Lower bounds take the maximum and upper bounds the minimum, so the narrower setting
          // wins whatever the order of the records. If `u_threshold` gave 30 and the channel's own
          // low of -4.0 gives 0, the bound stays 30.
          if (low)
            result[c].x = std::max(result[c].x, voxelValue(s));
          else
            result[c].y = std::min(result[c].y, voxelValue(s));
        }
      }
    }
    return result;
  });
}

}  // namespace ProjectIO
