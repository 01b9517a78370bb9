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

#include "projectfileio/guardedread.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/raster.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qftime.h"

namespace ProjectIO {
namespace {

template <typename Body>
void GuardedVoid(Body&& body) {
  Guarded(0, [&] {
    body();
    return 0;
  });
}

void NotAvailable(const char* operation) {
  PrintFunc(2, "%s is not available yet", operation);
}

// A stored float as an int: clamped to the int range, NaN as 0 (casting either as it is
// would be undefined).
int ClampedInt(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (value < -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// The last part of a key split at ':' (adjacent separators merged).
std::string LastKeyPart(const std::string& key) {
  size_t end = key.find_last_not_of(':');
  if (end == std::string::npos) return "";
  size_t start = key.find_last_of(':', end);
  start = start == std::string::npos ? 0 : start + 1;
  return key.substr(start, end - start + 1);
}

// Splits at blanks, adjacent blanks merged into one separator; a leading or trailing blank
// gives an empty value at that end, and an empty text one empty value.
std::vector<std::string> SplitValues(const std::string& text) {
  std::vector<std::string> values(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') {
      values.back() += text[i];
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    values.emplace_back();
  }
  return values;
}

std::string Join(const std::vector<std::string>& values) {
  std::string text;
  for (size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + values[i];
  return text;
}

const char* const kMeshRecords[] = {"meshes::",       "meshMeta::",          "meshSpecificTags::",
                                    "meshColors::",   "meshBoundingBoxes::", "meshMaterials::",
                                    "meshTransform::"};

const char kRenderPrefix[] = "renders::MultipurposeShader::";

}  // namespace

// ---------------------------------------------------------------- selection

bool ProjectMeta::SelectExperiment(const std::string& name) {
  if (m_db.HasExperiment(name)) {
    m_db.SetExperiment(name);
    return true;
  }
  // The location is part of the message text that users and logs have always seen.
  static std::atomic<bool> ignored{false};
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
std::string ProjectMeta::GetCurrentExperiment() {
  return Guarded(std::string("default"), [&] { return m_db.GetStoredExperiment(); });
}
std::vector<glm::vec4> ProjectMeta::GetCutplanes(const std::string& experiment) {
  return Guarded(std::vector<glm::vec4>(), [&] {
    if (!SelectExperiment(experiment)) return std::vector<glm::vec4>();
    return m_db.ReadVec4List(m_db.ExperimentKey("cutPlaneList"), {});
  });
}
void ProjectMeta::SetCoordinateFrame(const CoordinateFrame& frame) {
  m_coordinateFrame = frame;
}

// ---------------------------------------------------------------- skeletons
// File work goes through a private tracing store built over the project database for one
// call; it loads the current experiment's skeleton records exactly as an open project would.

namespace {

template <typename Operation>
bool OnSkeletons(const DBAccessor& db, Operation&& operation) {
  return Guarded(false, [&] {
    SWCManager manager;
    manager.InjectDB(db);
    return operation(manager);
  });
}

const char* const kSkeletonRecords[] = {"swcVertices::", "edge::", "sectionMapping::"};

}  // namespace

int ProjectMeta::GetNumberOfSkeletonNodes(const std::string& experiment) {
  return Guarded(0, [&] {
    if (!SelectExperiment(experiment)) return 0;
    std::vector<std::pair<std::string, SWCP::Vertex>> vertices;
    m_db.ListSerialised(m_db.ExperimentKey("swcVertices::"), vertices);
    return static_cast<int>(vertices.size());
  });
}
void ProjectMeta::DeleteSkeletons(const std::string& experiment) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    for (const char* prefix : kSkeletonRecords) m_db.DeleteExperimentPrefix(prefix);
  });
}
bool ProjectMeta::ExportSkeletonHOC(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    return manager.DumpHOC(path, m_coordinateFrame, GetProjectName());
  });
}
bool ProjectMeta::ExportSkeletonSWC(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    return manager.DumpSWC(path, m_coordinateFrame, GetProjectName());
  });
}
bool ProjectMeta::ExportSkeletonCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  return OnSkeletons(m_db,
                     [&](SWCManager& manager) { return manager.DumpCSV(path, m_coordinateFrame); });
}
bool ProjectMeta::ExportAdjacencyListCSV(const std::string& experiment, const std::string& path) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  // Both files sit beside the path, named by its stem: out/cell.csv gives
  // out/cell_adjacency.csv and out/cell_positions.csv.
  const boost::filesystem::path given(path);
  const std::string base = (given.parent_path() / given.stem()).string();
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    const bool adjacency = manager.DumpAdjListCSV(base + "_adjacency.csv");
    const bool positions = manager.DumpPositionsCSV(base + "_positions.csv", m_coordinateFrame);
    return adjacency && positions;
  });
}
bool ProjectMeta::ImportSkeletonSWC(const std::string& experiment,
                                    const std::vector<std::string>& paths) {
  if (!Guarded(false, [&] { return SelectExperiment(experiment); })) return false;
  const std::vector<boost::filesystem::path> files(paths.begin(), paths.end());
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    return manager.IngestSWCs(files, GetProjectName(), m_coordinateFrame);
  });
}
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
    return manager.IngestHOCs(paths, GetProjectName(), m_coordinateFrame);
  });
}
bool ProjectMeta::ImportSWCGraph(SWCP::Graph& graph) {
  return OnSkeletons(m_db, [&](SWCManager& manager) {
    return manager.IngestSWCGraph(graph, m_coordinateFrame);
  });
}

// ---------------------------------------------------------------- families of later managers
// Their managers arrive with their own subsystems; until then each slot fails cleanly and
// touches no experiment, record or file.

int ProjectMeta::GetNumberOfCounts(const std::string&) {
  return NotAvailable("GetNumberOfCounts"), 0;
}
void ProjectMeta::DeleteCounts(const std::string&) {
  NotAvailable("DeleteCounts");
}
bool ProjectMeta::ExportCountJSON(const std::string&, const std::string&) {
  return NotAvailable("ExportCountJSON"), false;
}
bool ProjectMeta::ExportCountCSV(const std::string&, const std::string&) {
  return NotAvailable("ExportCountCSV"), false;
}
bool ProjectMeta::ImportCountJSON(const std::string&, const std::string&) {
  return NotAvailable("ImportCountJSON"), false;
}
bool ProjectMeta::ImportCountCSV(const std::string&, const std::string&) {
  return NotAvailable("ImportCountCSV"), false;
}
bool ProjectMeta::ImportCountCSVFromVaa3D(const std::string&, const std::string&, glm::vec3) {
  return NotAvailable("ImportCountCSVFromVaa3D"), false;
}
bool ProjectMeta::ImportCountLists(const std::vector<std::vector<glm::vec3>>&) {
  return NotAvailable("ImportCountLists"), false;
}
int ProjectMeta::GetNumberOfOnionSeries(const std::string&) {
  return NotAvailable("GetNumberOfOnionSeries"), 0;
}
void ProjectMeta::DeleteOnionSeries(const std::string&) {
  NotAvailable("DeleteOnionSeries");
}
bool ProjectMeta::ExportOnionSeriesCSV(const std::string&, const std::string&) {
  return NotAvailable("ExportOnionSeriesCSV"), false;
}
bool ProjectMeta::ImportOnionSeriesCSV(const std::string&, const std::string&) {
  return NotAvailable("ImportOnionSeriesCSV"), false;
}
int ProjectMeta::GetNumberOfTraces(const std::string&) {
  return NotAvailable("GetNumberOfTraces"), 0;
}
void ProjectMeta::DeleteTraces(const std::string&) {
  NotAvailable("DeleteTraces");
}
bool ProjectMeta::ExportTraceJSON(const std::string&, const std::string&) {
  return NotAvailable("ExportTraceJSON"), false;
}
bool ProjectMeta::ExportTraceCSV(const std::string&, const std::string&) {
  return NotAvailable("ExportTraceCSV"), false;
}
bool ProjectMeta::ImportTraceJSON(const std::string&, const std::string&) {
  return NotAvailable("ImportTraceJSON"), false;
}
bool ProjectMeta::ImportTraceCSV(const std::string&, const std::string&) {
  return NotAvailable("ImportTraceCSV"), false;
}
int ProjectMeta::GetNumberOfMeasurements(const std::string&) {
  return NotAvailable("GetNumberOfMeasurements"), 0;
}
void ProjectMeta::DeleteMeasurements(const std::string&) {
  NotAvailable("DeleteMeasurements");
}
bool ProjectMeta::ExportMeasurementJSON(const std::string&, const std::string&) {
  return NotAvailable("ExportMeasurementJSON"), false;
}
bool ProjectMeta::ExportMeasurementCSV(const std::string&, const std::string&) {
  return NotAvailable("ExportMeasurementCSV"), false;
}
bool ProjectMeta::ImportMeasurementJSON(const std::string&, const std::string&) {
  return NotAvailable("ImportMeasurementJSON"), false;
}
bool ProjectMeta::ImportMeasurementCSV(const std::string&, const std::string&) {
  return NotAvailable("ImportMeasurementCSV"), false;
}
bool ProjectMeta::ImportMeshOBJs(const std::string&, const std::string&) {
  return NotAvailable("ImportMeshOBJs"), false;
}
bool ProjectMeta::ImportMeshOBJsSync(const std::string&,
                                     const std::vector<boost::filesystem::path>&) {
  return NotAvailable("ImportMeshOBJsSync"), false;
}
bool ProjectMeta::ExportMeshOBJs(const std::string&, const std::string&, const std::string&) {
  return NotAvailable("ExportMeshOBJs"), false;
}
bool ProjectMeta::SetPDB(const std::string&, const std::string&, const glm::mat4&) {
  return NotAvailable("SetPDB"), false;
}
std::vector<std::string> ProjectMeta::GetPDBs(const std::string&) {
  return NotAvailable("GetPDBs"), std::vector<std::string>();
}
bool ProjectMeta::DeletePDB(const std::string&, const std::string&) {
  return NotAvailable("DeletePDB"), false;
}
void ProjectMeta::EmbedPDBs(const std::string& experiment) {
  GuardedVoid([&] {
    if (!SelectExperiment(experiment)) return;
    // Sealing embeds the structures of every experiment. One without placed structures has
    // nothing to embed and passes quietly; reading a placed structure's file needs the
    // protein-structure manager, which is not built yet.
    for (DBIterator it = m_db.NewPrefixIterator(m_db.ExperimentKey("pdb::")); it.Valid(); it.Next())
      if (!it.IsValueEmpty()) return NotAvailable("EmbedPDBs");
  });
}
int ProjectMeta::GetNumberOfReviewedMeshes(const std::string&) {
  return NotAvailable("GetNumberOfReviewedMeshes"), 0;
}
void ProjectMeta::DeleteMeshReview(const std::string&) {
  NotAvailable("DeleteMeshReview");
}
bool ProjectMeta::ExportMeshReviewJSON(const std::string&, const std::string&) {
  return NotAvailable("ExportMeshReviewJSON"), false;
}
bool ProjectMeta::ImportMeshReviewJSON(const std::string&, const std::string&) {
  return NotAvailable("ImportMeshReviewJSON"), false;
}
int ProjectMeta::GetNumberOfMVDPoints(const std::string&) {
  return NotAvailable("GetNumberOfMVDPoints"), 0;
}
bool ProjectMeta::ImportMultivariateDataCSV(const std::string&, const std::string&) {
  return NotAvailable("ImportMultivariateDataCSV"), false;
}
void ProjectMeta::DeleteMultivariateData(const std::string&) {
  NotAvailable("DeleteMultivariateData");
}
glm::vec3 ProjectMeta::GetMinROIPoint(const std::string&, int) {
  return NotAvailable("GetMinROIPoint"), glm::vec3(0.0f);
}
glm::vec3 ProjectMeta::GetMaxROIPoint(const std::string&, int) {
  return NotAvailable("GetMaxROIPoint"), glm::vec3(0.0f);
}

// ---------------------------------------------------------------- mesh job progress
// `m_meshIO` holds a job only once the mesh manager exists; until then there is never one.

void ProjectMeta::CancelMeshIO() {}
float ProjectMeta::GetMeshIOPercentage() {
  return 0.0f;
}
std::string ProjectMeta::GetMeshIOName() {
  return std::string();
}
std::pair<int, int> ProjectMeta::GetMeshIOItemizedProgress() {
  return {0, 0};
}

// ---------------------------------------------------------------- meshes and colours

std::map<std::string, std::pair<int, int>> ProjectMeta::GetMeshNamesAndSizes(
    const std::string& experiment) {
  using Result = std::map<std::string, std::pair<int, int>>;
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
    std::string transform;
    if (m_db.Get(m_db.ExperimentKey("meshTransform::" + oldName), transform))
      m_db.Put(m_db.ExperimentKey("meshTransform::" + newName), transform);
    else
      m_db.WriteTransform("meshTransform::" + newName, glm::mat4(1.0f));
    glm::vec3 colour = m_db.ReadVec3(m_db.ExperimentKey("meshColors::" + oldName), glm::vec3(0.0f));
    if (colour != glm::vec3(0.0f)) copy("meshColors::", "");
    DeleteMeshByName(experiment, oldName);
  });
}

void ProjectMeta::DeleteAllMeshes(const std::string& experiment) {
  if (!SelectExperiment(experiment)) return;
  // The transforms stay: the scene keeps them for meshes that are imported again.
  for (const char* record : kMeshRecords)
    if (std::strcmp(record, "meshTransform::") != 0) m_db.DeleteExperimentPrefix(record);
}

bool ProjectMeta::SetMeshColor(const std::string& experiment, const std::string& mesh,
                               const int& packedColour) {
  if (!SelectExperiment(experiment)) return false;
  glm::vec3 colour(static_cast<float>((packedColour >> 16) & 255),
                   static_cast<float>((packedColour >> 8) & 255),
                   static_cast<float>(packedColour & 255));
  m_db.WriteExperimentVec3("meshColors::" + mesh, colour);
  return true;
}

bool ProjectMeta::RandomizeMeshColors(const std::string& experiment) {
  return Guarded(false, [&] {
    std::map<std::string, std::pair<int, int>> meshes = GetMeshNamesAndSizes(experiment);
    if (!m_db.HasExperiment(experiment)) return false;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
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
    if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return false;
    tags.push_back(tag);
    m_db.WriteStringVector(m_db.ExperimentKey("meshTags"), tags);
    return true;
  });
}

bool ProjectMeta::DeleteTag(const std::string& experiment, const std::string& tag) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    std::vector<std::string> tags = m_db.ReadExperimentStringVector("meshTags", {});
    auto found = std::find(tags.begin(), tags.end(), tag);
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
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) return false;
    std::vector<std::string> meshTags =
        m_db.ReadExperimentStringVector("meshSpecificTags::" + mesh, {});
    if (std::find(meshTags.begin(), meshTags.end(), tag) == meshTags.end()) meshTags.push_back(tag);
    m_db.WriteStringVector(m_db.ExperimentKey("meshSpecificTags::" + mesh), meshTags);
    return true;
  });
}

bool ProjectMeta::RemoveTagFromMesh(const std::string& experiment, const std::string& tag,
                                    const std::string& mesh) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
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
    DeleteLabel(experiment, text);
    // The stamp is the label's identity: a stamp taken in the same second moves on a second
    // at a time, so two labels never share a record.
    std::time_t when = std::time(nullptr);
    std::string existing;
    while (m_db.Get(m_db.ExperimentKey("labels::" + QF::GetUTCTimeStamp(when)), existing)) ++when;
    m_db.WriteExperimentString("labels::" + QF::GetUTCTimeStamp(when), text);
    return true;
  });
}

bool ProjectMeta::DeleteLabel(const std::string& experiment, const std::string& text) {
  return Guarded(false, [&] {
    if (!SelectExperiment(experiment)) return false;
    // Older projects named a label's record after its text.
    const std::string legacy = "labels:: " + text;
    if (!m_db.GetSerialised(m_db.ExperimentKey(legacy), "").empty())
      return m_db.DeleteExperimentKey(legacy);
    std::vector<std::pair<std::string, std::string>> labels;
    m_db.ListEntries(m_db.ExperimentKey("labels::"), labels);
    for (const auto& [key, value] : labels) {
      if (value != text) continue;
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
    for (auto& label : labels) texts.push_back(std::move(label.second));
    return texts;
  });
}

// ---------------------------------------------------------------- project-wide records

void ProjectMeta::SetCitation(const std::string& text) {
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
  int32_t stored = count;
  m_db.Put("liveFilesPerImage", std::string(reinterpret_cast<const char*>(&stored), 4));
}
int ProjectMeta::GetLiveFilesPerImage() {
  std::string bytes;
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
    return m_db.ReadUInt64("estimatedGrayLevelCh" + std::to_string(channel + 1), 0);
  });
}
glm::ivec3 ProjectMeta::GetUnpaddedImageDimensions() {
  return Guarded(glm::ivec3(0),
                 [&] { return m_db.ReadIVec3("originalImageDimensions", glm::ivec3(0)); });
}
void ProjectMeta::SetUnpaddedImageDimensions(const glm::ivec3& dimensions) {
  m_db.WriteIVec3("originalImageDimensions", dimensions);
}

bool ProjectMeta::SetMaskRaster(Raster raster, int regionId, const std::string& experiment,
                                const glm::ivec3& size) {
  if (!SelectExperiment(experiment)) return false;
  Raster resized = raster.Resize(size, false);
  m_db.WriteRaster(m_db.ExperimentKey("roiMask::" + std::to_string(regionId)), resized);
  return true;
}

// ---------------------------------------------------------------- render defaults

void ProjectMeta::ApplyWindowDefaults(const std::string& window) {
  SelectExperiment("default");
  std::vector<std::string> values = SplitValues(window);
  const size_t n = values.size();
  if (n <= 2) {
    m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_threshold", values[0] + " 0.0");
    m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_select", window);
    return;
  }
  std::vector<std::string> low, high, threshold;
  for (size_t c = 0; c < 4; ++c) {
    size_t i = 2 * c;
    // An odd count lacks the last channel's upper value: it opens fully.
    low.push_back(i < n ? values[i] : "-4.0");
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
  if (values.size() <= 1) {
    m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_contrast", contrast);
    return;
  }
  values.resize(4, "1.0");
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_channelContrasts", Join(values));
}

void ProjectMeta::ApplyAbsorptionModel() {
  SelectExperiment("default");
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "enabledOptions", "EMISSION ");
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "u_opacity", "0.693147");
}

void ProjectMeta::ApplyMIPModel() {
  SelectExperiment("default");
  m_db.WriteExperimentString(std::string(kRenderPrefix) + "enabledOptions", "MAXPROJECTION ");
}

std::vector<glm::ivec2> ProjectMeta::GetThresholds(const std::string& experiment, int preset,
                                                   DataType dataType, int channelCount) {
  std::vector<glm::ivec2> result(std::max(channelCount, 0), glm::ivec2(0));
  return Guarded(result, [&] {
    if (!SelectExperiment(experiment)) return result;
    const std::string p = preset < 1 ? "" : std::to_string(preset);
    std::string renderer = m_db.GetSerialised(m_db.ExperimentKey("activeRenderer" + p), "");
    std::vector<std::pair<std::string, std::string>> records;
    m_db.ListEntries(m_db.ExperimentKey("renders" + p + "::" + renderer + "::"), records);

    uint64_t maxValue =
        static_cast<uint64_t>(std::pow(2.0, 8.0 * (static_cast<int>(dataType) + 1)) - 1.0);
    // Float types would pass 32 bits; they saturate instead of wrapping.
    if (dataType == HALF_FLOAT || dataType == FLOAT)
      maxValue = std::min<uint64_t>(maxValue, std::numeric_limits<int32_t>::max());
    for (glm::ivec2& bounds : result) bounds = glm::ivec2(0, static_cast<int32_t>(maxValue));
    const float m = static_cast<float>(maxValue);
    // Slider level of a logarithmic slider from -4 to 0, as the render model uploads it.
    auto voxelValue = [m](float s) {
      float level = std::min((std::exp(s) - 0.01831564f) * 1.0186573f, 1.0f);
      long long v = std::llround(static_cast<double>(m * level));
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
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
      if (error != std::errc() || end == text.data()) {
        PrintFunc(1, "Threshold slider %s: \"%s\" is not a number", slider.c_str(), text.c_str());
        return false;
      }
      return true;
    };
    for (const auto& [key, text] : records) {
      const std::string slider = LastKeyPart(key);
      const std::vector<std::string> values = SplitValues(text);
      float s = 0.0f;
      if (slider == "u_threshold") {
        if (parse(slider, values, 0, s))
          for (glm::ivec2& bounds : result) bounds.x = std::max(bounds.x, voxelValue(s));
        if (parse(slider, values, 1, s))
          for (glm::ivec2& bounds : result) bounds.y = std::min(bounds.y, voxelValue(s));
      } else if (slider == "u_channelThresholdsLow" || slider == "u_channelThresholdsHigh") {
        const bool low = slider == "u_channelThresholdsLow";
        for (size_t c = 0; c < result.size() && c < 4; ++c) {
          if (!parse(slider, values, c, s)) continue;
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
