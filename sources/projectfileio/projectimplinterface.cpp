#include "projectfileio/projectimplinterface.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>
#include <thread>

#include "printfunc.h"
#include "projectfileio/guardedread.h"
#include "qfframework/sha256.h"

namespace ProjectIO {
// ---------------------------------------------------------------- implementation interface

ProjectImplInterface::~ProjectImplInterface() = default;

Raster ProjectImplInterface::GetBlock(int frame, int block, bool request) {
  return GetBlock(frame, block, request, [] { return true; });
}

void ProjectImplInterface::ForgetBlock(int, int) {}

bool ProjectImplInterface::InitDB(leveldb::Options& options) {
  leveldb::Status status = m_db.Open(options);
  m_databaseOpenError = status.ok() ? std::string() : status.ToString();
  if (!status.ok()) {
    PrintFunc(m_quietOpening ? 0 : 2, "%s", status.ToString().c_str());
    // The location is part of the message text that users and logs have always seen.
    if (!m_quietOpening)
      PrintFuncNoLevel("File:%s\nline:%d\n", "sources/projectfileio/projectimplinterface", 47);
    return false;
  }
  m_db.AddExperiment("default");
  return true;
}

// ---------------------------------------------------------------- handle

Project::Project(std::shared_ptr<ProjectImplInterface> implementation)
    : m_impl(std::move(implementation)) {}

void Project::SetLiveAcquisitionDirectory(const std::string& directory) {
  m_impl->SetLiveAcquisitionDirectory(directory);
}
std::string Project::GetLiveAcquisitionDirectory() {
  return m_impl->GetLiveAcquisitionDirectory();
}
void Project::SetLiveFilesPerImage(int count) {
  m_impl->SetLiveFilesPerImage(count);
}
int Project::GetLiveFilesPerImage() {
  return m_impl->GetLiveFilesPerImage();
}

void Project::Close() {
  if (!m_impl) return;
  m_impl->Terminate();
  m_impl.reset();
}

DBAccessor Project::GetDBAccessor() {
  return m_impl->GetDBAccessor();
}

void Project::CreateBlockHash(std::chrono::milliseconds timeout) {
  if (GetBlockSize() == glm::ivec3(0)) return;
  // A load is queued unless one runs: the block may also have left the cache meanwhile
  // (forgotten once on the card).
  Raster root = m_impl->GetBlock(0, 0, true);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!root.Valid()) {
    if (!m_impl->DoesBlockExist(0, 0) || std::chrono::steady_clock::now() >= deadline) {
      PrintFunc(2, "Block hash not stored: the root block could not be read");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    root = m_impl->GetBlock(0, 0, true);
  }
  SetBlockHash(sha256(root.GetScanLinePtr(0, 0), root.GetDataSize()));
}

std::string Project::GetVoxelUnit() {
  return Guarded(std::string("??"), [&] {
    std::string unit = m_impl->GetDBAccessor().GetSerialised("voxelUnit", "??");
    // Older projects stored the micro sign as its single Latin-1 byte.
    if (unit == "\xB5m") return std::string("\xCE\xBCm");
    return unit;
  });
}

void Project::SetVoxelUnit(const std::string& unit) {
  m_impl->GetDBAccessor().PutSerialised("voxelUnit", unit);
}

void Project::SetVoxelSize(const glm::vec3& size) {
  m_impl->GetDBAccessor().WriteVec3("voxelSize", size);
}

void Project::SetUnpaddedImageDimensions(const glm::ivec3& dimensions) {
  m_impl->SetUnpaddedImageDimensions(dimensions);
}

void Project::SetProjectCreationTime() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%TZ", &utc);
  m_impl->GetDBAccessor().PutSerialised("creationTimestamp", text);
}

std::string Project::GetProjectCreationTime() {
  DBAccessor db = m_impl->GetDBAccessor();
  if (!db.IsOpen()) return "";
  return Guarded(std::string(), [&] { return db.GetSerialised("creationTimestamp", ""); });
}

glm::vec3 Project::GetProjectDimensions() {
  return m_impl->GetProjectDimensions(m_impl->GetVoxelSize());
}

glm::ivec3 Project::GetProjectDimensionsInUnitVoxels() {
  return glm::ivec3(m_impl->GetProjectDimensions(glm::vec3(1.0f)));
}

bool Project::ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path,
                                      glm::vec3) {
  return m_impl->ImportCountCSVFromVaa3D(experiment, path,
                                         m_impl->GetProjectDimensions(glm::vec3(1.0f)));
}

std::vector<glm::ivec2> Project::GetThresholds(const std::string& experiment, int preset) {
  return m_impl->GetThresholds(experiment, preset, m_impl->GetDataType(),
                               static_cast<int>(m_impl->GetChannelCount()));
}

bool Project::SetMaskRaster(Raster raster, int regionId, const std::string& experiment) {
  return m_impl->SetMaskRaster(std::move(raster), regionId, experiment, m_impl->GetBlockSize());
}

std::vector<int> Project::GetRoiIDList() {
  return Guarded(std::vector<int>(), [&] {
    DBAccessor db = m_impl->GetDBAccessor();
    std::vector<std::pair<std::string, RoiMeta>> records;
    db.ReadROIMetaRecords(db.ExperimentKey("roiMeta::"), records);
    std::vector<int> ids;
    ids.reserve(records.size());
    for (const auto& record : records) ids.push_back(record.second.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  });
}

void Project::CopyShaderSettingsFromProject(Project& source) {
  Guarded(0, [&] {
    DBAccessor from = source.GetDBAccessor();
    DBAccessor to = GetDBAccessor();
    to.PutSerialised(to.ExperimentKey("activeRenderer"),
                     from.GetSerialised(from.ExperimentKey("activeRenderer"), ""));
    std::string palette;
    int32_t index = 0;
    if (from.Get(from.ExperimentKey("palette"), palette) && palette.size() >= 4)
      std::memcpy(&index, palette.data(), 4);
    to.Put(to.ExperimentKey("palette"), std::string(reinterpret_cast<const char*>(&index), 4));
    to.CopyRecordsFrom("renders", to.GetStoredExperiment(), from);
    return 0;
  });
}

void Project::FinilizeConversion() {
  m_impl->FinalizeConversion();
}
Raster Project::GetBlock(int frame, int block, bool request) {
  return GetBlock(frame, block, request, [] { return true; });
}

// ---------------------------------------------------------------- forwarders

void Project::DeleteExperiment(const std::string& name) {
  m_impl->DeleteExperiment(name);
}
void Project::AddExperiment(const std::string& name) {
  m_impl->AddExperiment(name);
}
void Project::SetExperiment(const std::string& name) {
  m_impl->SetExperiment(name);
}
bool Project::CopyAnnotations(const std::string& prefix, const std::string& source,
                              const std::string& target) {
  return m_impl->CopyAnnotations(prefix, source, target);
}
bool Project::CopyExperiment(const std::string& source, const std::string& target) {
  return m_impl->CopyExperiment(source, target);
}
std::string Project::GetCurrentExperiment() {
  return m_impl->GetCurrentExperiment();
}
std::vector<glm::vec4> Project::GetCutplanes(const std::string& experiment) {
  return m_impl->GetCutplanes(experiment);
}
void Project::SetCoordinateFrame(const CoordinateFrame& frame) {
  m_impl->SetCoordinateFrame(frame);
}
int Project::GetNumberOfCounts(const std::string& experiment) {
  return m_impl->GetNumberOfCounts(experiment);
}
void Project::DeleteCounts(const std::string& experiment) {
  m_impl->DeleteCounts(experiment);
}
bool Project::ExportCountJSON(const std::string& experiment, const std::string& path) {
  return m_impl->ExportCountJSON(experiment, path);
}
bool Project::ExportCountCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ExportCountCSV(experiment, path);
}
bool Project::ImportCountJSON(const std::string& experiment, const std::string& path) {
  return m_impl->ImportCountJSON(experiment, path);
}
bool Project::ImportCountCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ImportCountCSV(experiment, path);
}
bool Project::ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists) {
  return m_impl->ImportCountLists(lists);
}
int Project::GetNumberOfOnionSeries(const std::string& experiment) {
  return m_impl->GetNumberOfOnionSeries(experiment);
}
void Project::DeleteOnionSeries(const std::string& experiment) {
  m_impl->DeleteOnionSeries(experiment);
}
bool Project::ExportOnionSeriesCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ExportOnionSeriesCSV(experiment, path);
}
bool Project::ImportOnionSeriesCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ImportOnionSeriesCSV(experiment, path);
}
int Project::GetNumberOfTraces(const std::string& experiment) {
  return m_impl->GetNumberOfTraces(experiment);
}
void Project::DeleteTraces(const std::string& experiment) {
  m_impl->DeleteTraces(experiment);
}
bool Project::ExportTraceJSON(const std::string& experiment, const std::string& path) {
  return m_impl->ExportTraceJSON(experiment, path);
}
bool Project::ExportTraceCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ExportTraceCSV(experiment, path);
}
bool Project::ImportTraceJSON(const std::string& experiment, const std::string& path) {
  return m_impl->ImportTraceJSON(experiment, path);
}
bool Project::ImportTraceCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ImportTraceCSV(experiment, path);
}
int Project::GetNumberOfMeasurements(const std::string& experiment) {
  return m_impl->GetNumberOfMeasurements(experiment);
}
void Project::DeleteMeasurements(const std::string& experiment) {
  m_impl->DeleteMeasurements(experiment);
}
bool Project::ExportMeasurementJSON(const std::string& experiment, const std::string& path) {
  return m_impl->ExportMeasurementJSON(experiment, path);
}
bool Project::ExportMeasurementCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ExportMeasurementCSV(experiment, path);
}
bool Project::ImportMeasurementJSON(const std::string& experiment, const std::string& path) {
  return m_impl->ImportMeasurementJSON(experiment, path);
}
bool Project::ImportMeasurementCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ImportMeasurementCSV(experiment, path);
}
int Project::GetNumberOfSkeletonNodes(const std::string& experiment) {
  return m_impl->GetNumberOfSkeletonNodes(experiment);
}
void Project::DeleteSkeletons(const std::string& experiment) {
  m_impl->DeleteSkeletons(experiment);
}
bool Project::ExportSkeletonHOC(const std::string& experiment, const std::string& path) {
  return m_impl->ExportSkeletonHOC(experiment, path);
}
bool Project::ExportSkeletonSWC(const std::string& experiment, const std::string& path) {
  return m_impl->ExportSkeletonSWC(experiment, path);
}
bool Project::ExportSkeletonCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ExportSkeletonCSV(experiment, path);
}
bool Project::ExportAdjacencyListCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ExportAdjacencyListCSV(experiment, path);
}
bool Project::ImportSkeletonSWC(const std::string& experiment,
                                const std::vector<std::string>& paths) {
  return m_impl->ImportSkeletonSWC(experiment, paths);
}
bool Project::ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& path,
                                         glm::vec3 dimensions) {
  return m_impl->ImportSkeletonSWCFromVaa3D(experiment, path, dimensions);
}
bool Project::ImportSkeletonHOC(const std::string& experiment,
                                const std::vector<std::string>& paths) {
  return m_impl->ImportSkeletonHOC(experiment, paths);
}
bool Project::ImportSWCGraph(SWCP::Graph& graph) {
  return m_impl->ImportSWCGraph(graph);
}
bool Project::ImportMeshOBJs(const std::string& experiment, const std::string& paths) {
  return m_impl->ImportMeshOBJs(experiment, paths);
}
bool Project::ImportMeshOBJsSync(const std::string& experiment,
                                 const std::vector<boost::filesystem::path>& paths) {
  return m_impl->ImportMeshOBJsSync(experiment, paths);
}
bool Project::ExportMeshOBJs(const std::string& experiment, const std::string& names,
                             const std::string& paths) {
  return m_impl->ExportMeshOBJs(experiment, names, paths);
}
void Project::CancelMeshIO() {
  m_impl->CancelMeshIO();
}
float Project::GetMeshIOPercentage() {
  return m_impl->GetMeshIOPercentage();
}
std::string Project::GetMeshIOName() {
  return m_impl->GetMeshIOName();
}
std::pair<int, int> Project::GetMeshIOItemizedProgress() {
  return m_impl->GetMeshIOItemizedProgress();
}
std::map<std::string, std::pair<int, int>> Project::GetMeshNamesAndSizes(
    const std::string& experiment) {
  return m_impl->GetMeshNamesAndSizes(experiment);
}
void Project::DeleteMeshByName(const std::string& experiment, const std::string& mesh) {
  m_impl->DeleteMeshByName(experiment, mesh);
}
void Project::RenameMesh(const std::string& experiment, const std::string& oldName,
                         const std::string& newName) {
  m_impl->RenameMesh(experiment, oldName, newName);
}
void Project::DeleteAllMeshes(const std::string& experiment) {
  m_impl->DeleteAllMeshes(experiment);
}
bool Project::SetMeshColor(const std::string& experiment, const std::string& mesh,
                           const int& packedColour) {
  return m_impl->SetMeshColor(experiment, mesh, packedColour);
}
bool Project::RandomizeMeshColors(const std::string& experiment) {
  return m_impl->RandomizeMeshColors(experiment);
}
std::map<std::string, int> Project::GetMeshColors(const std::string& experiment) {
  return m_impl->GetMeshColors(experiment);
}
bool Project::SetPDB(const std::string& experiment, const std::string& name,
                     const glm::mat4& transform) {
  return m_impl->SetPDB(experiment, name, transform);
}
std::vector<std::string> Project::GetPDBs(const std::string& experiment) {
  return m_impl->GetPDBs(experiment);
}
bool Project::DeletePDB(const std::string& experiment, const std::string& name) {
  return m_impl->DeletePDB(experiment, name);
}
void Project::EmbedPDBs(const std::string& experiment) {
  m_impl->EmbedPDBs(experiment);
}
std::vector<std::string> Project::GetTags(const std::string& experiment) {
  return m_impl->GetTags(experiment);
}
bool Project::CreateTag(const std::string& experiment, const std::string& tag) {
  return m_impl->CreateTag(experiment, tag);
}
bool Project::DeleteTag(const std::string& experiment, const std::string& tag) {
  return m_impl->DeleteTag(experiment, tag);
}
bool Project::AddTagToMesh(const std::string& experiment, const std::string& tag,
                           const std::string& mesh) {
  return m_impl->AddTagToMesh(experiment, tag, mesh);
}
bool Project::RemoveTagFromMesh(const std::string& experiment, const std::string& tag,
                                const std::string& mesh) {
  return m_impl->RemoveTagFromMesh(experiment, tag, mesh);
}
std::vector<std::string> Project::GetMeshTags(const std::string& experiment,
                                              const std::string& mesh) {
  return m_impl->GetMeshTags(experiment, mesh);
}
void Project::SetTagOpacity(const std::string& experiment, const std::string& tag, float opacity) {
  m_impl->SetTagOpacity(experiment, tag, opacity);
}
int Project::GetNumberOfReviewedMeshes(const std::string& experiment) {
  return m_impl->GetNumberOfReviewedMeshes(experiment);
}
void Project::DeleteMeshReview(const std::string& experiment) {
  m_impl->DeleteMeshReview(experiment);
}
bool Project::ExportMeshReviewJSON(const std::string& experiment, const std::string& path) {
  return m_impl->ExportMeshReviewJSON(experiment, path);
}
bool Project::ImportMeshReviewJSON(const std::string& experiment, const std::string& path) {
  return m_impl->ImportMeshReviewJSON(experiment, path);
}
bool Project::SetDVIDFields(const std::string& experiment, const std::string& server,
                            const std::string& uuid, const std::string& dataTypeName) {
  return m_impl->SetDVIDFields(experiment, server, uuid, dataTypeName);
}
std::string Project::GetDVIDServer(const std::string& experiment) {
  return m_impl->GetDVIDServer(experiment);
}
std::string Project::GetDVIDUUID(const std::string& experiment) {
  return m_impl->GetDVIDUUID(experiment);
}
std::string Project::GetDVIDDataTypeName(const std::string& experiment) {
  return m_impl->GetDVIDDataTypeName(experiment);
}
bool Project::CreateLabel(const std::string& experiment, const std::string& text) {
  return m_impl->CreateLabel(experiment, text);
}
bool Project::DeleteLabel(const std::string& experiment, const std::string& text) {
  return m_impl->DeleteLabel(experiment, text);
}
std::vector<std::string> Project::GetLabels(const std::string& experiment) {
  return m_impl->GetLabels(experiment);
}
void Project::SetCitation(const std::string& text) {
  m_impl->SetCitation(text);
}
std::string Project::GetCitation() {
  return m_impl->GetCitation();
}
int Project::GetNumberOfMVDPoints(const std::string& experiment) {
  return m_impl->GetNumberOfMVDPoints(experiment);
}
bool Project::ImportMultivariateDataCSV(const std::string& experiment, const std::string& path) {
  return m_impl->ImportMultivariateDataCSV(experiment, path);
}
void Project::DeleteMultivariateData(const std::string& experiment) {
  m_impl->DeleteMultivariateData(experiment);
}
glm::vec3 Project::GetMinROIPoint(const std::string& experiment, int regionId) {
  return m_impl->GetMinROIPoint(experiment, regionId);
}
glm::vec3 Project::GetMaxROIPoint(const std::string& experiment, int regionId) {
  return m_impl->GetMaxROIPoint(experiment, regionId);
}
void Project::SetAcquisitionCoordinate(const glm::vec3& coordinate) {
  m_impl->SetAcquisitionCoordinate(coordinate);
}
glm::vec3 Project::GetAcquisitionCoordinate() {
  return m_impl->GetAcquisitionCoordinate();
}
std::string Project::GetProjectName() {
  return m_impl->GetProjectName();
}
std::string Project::GetBlockHash() {
  return m_impl->GetBlockHash();
}
void Project::SetBlockHash(const std::string& hash) {
  m_impl->SetBlockHash(hash);
}
void Project::ApplyWindowDefaults(const std::string& window) {
  m_impl->ApplyWindowDefaults(window);
}
void Project::ApplyContrastDefaults(const std::string& contrast) {
  m_impl->ApplyContrastDefaults(contrast);
}
void Project::ApplyAbsorptionModel() {
  m_impl->ApplyAbsorptionModel();
}
void Project::ApplyMIPModel() {
  m_impl->ApplyMIPModel();
}
float Project::GetGrayLevelDensityRatio() {
  return m_impl->GetGrayLevelDensityRatio();
}
void Project::SetGrayLevelDensityRatio(float ratio) {
  m_impl->SetGrayLevelDensityRatio(ratio);
}
float Project::GetSampleWeight() {
  return m_impl->GetSampleWeight();
}
void Project::SetSampleWeight(float weight) {
  m_impl->SetSampleWeight(weight);
}
uint16_t Project::GetMedianFilterSize() {
  return m_impl->GetMedianFilterSize();
}
void Project::SetMedianFilterSize(uint16_t size) {
  m_impl->SetMedianFilterSize(size);
}
bool Project::GetUseDensityRatio() {
  return m_impl->GetUseDensityRatio();
}
void Project::SetUseDensityRatio(bool use) {
  m_impl->SetUseDensityRatio(use);
}
uint64_t Project::GetTotalGrayLevelEstimate(int channel) {
  return m_impl->GetTotalGrayLevelEstimate(channel);
}
glm::ivec3 Project::GetUnpaddedImageDimensions() {
  return m_impl->GetUnpaddedImageDimensions();
}
void Project::Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames,
                   int pyramidHeight) {
  m_impl->Init(dataType, channels, blockSize, frames, pyramidHeight);
}
void Project::Terminate() {
  m_impl->Terminate();
}
void Project::Wait() {
  m_impl->Wait();
}
bool Project::AddBlock(Raster raster, int frame, int block, MemoryReservation reservation,
                       bool keep) {
  return m_impl->AddBlock(raster, frame, block, reservation, keep);
}
Raster Project::GetBlock(int frame, int block, bool request, CancelCallback cancel) {
  return m_impl->GetBlock(frame, block, request, std::move(cancel));
}
Raster Project::GetBlockWithMask(int frame, int block, uint64_t maskValue, bool request,
                                 CancelCallback cancel) {
  return m_impl->GetBlockWithMask(frame, block, maskValue, request, cancel);
}
Raster Project::GetMaskBlockRaster(int block) {
  return m_impl->GetMaskBlockRaster(block);
}
void Project::RequestMaskBlock(int block, uint64_t maskValue, bool request, CancelCallback cancel) {
  m_impl->RequestMaskBlock(block, maskValue, request, cancel);
}
void Project::DeleteAllMaskBlocks() {
  m_impl->DeleteAllMaskBlocks();
}
Raster Project::GetBlockSynchronous(int frame, int block, MemoryReservation reservation,
                                    bool keep) {
  return m_impl->GetBlockSynchronous(frame, block, reservation, keep);
}
void Project::FreeBlock() {
  m_impl->FreeBlock();
}
void Project::UpdateCacheSize() {
  m_impl->UpdateCacheSize();
}
ProjectStatus Project::GetStatus() {
  return m_impl->GetStatus();
}
MemoryReserver Project::GetReserver() {
  return m_impl->GetReserver();
}
int Project::GetFrameCount() {
  return m_impl->GetFrameCount();
}
int Project::GetPyramidHeight() {
  return m_impl->GetPyramidHeight();
}
int Project::GetTreeK() {
  return m_impl->GetTreeK();
}
glm::ivec3 Project::GetBlockSize() {
  return m_impl->GetBlockSize();
}
std::string Project::GetProjectHash() {
  return m_impl->GetProjectHash();
}
Channels Project::GetChannelCount() {
  return m_impl->GetChannelCount();
}
DataType Project::GetDataType() {
  return m_impl->GetDataType();
}
boost::filesystem::path Project::GetPathToOvgFile() {
  return m_impl->GetPathToOvgFile();
}
boost::filesystem::path Project::GetPathToOvkFile() {
  return m_impl->GetPathToOvkFile();
}
uint64_t Project::GetCacheSize() {
  return m_impl->GetCacheSize();
}
void Project::SetMinCacheSize(uint64_t bytes) {
  m_impl->SetMinCacheSize(bytes);
}
void Project::SetMaxCacheSize(uint64_t bytes) {
  m_impl->SetMaxCacheSize(bytes);
}
uint64_t Project::GetMaxCacheSize() {
  return m_impl->GetMaxCacheSize();
}
glm::mat4 Project::GetSWCTransform() {
  return m_impl->GetSWCTransform();
}
glm::vec3 Project::GetVoxelSize() {
  return m_impl->GetVoxelSize();
}
void Project::CreateIndex() {
  m_impl->CreateIndex();
}
glm::vec3 Project::GetProjectDimensions(glm::vec3 voxelSize) {
  return m_impl->GetProjectDimensions(voxelSize);
}
bool Project::DoesBlockExist(int frame, int block) {
  return m_impl->DoesBlockExist(frame, block);
}
void Project::ForgetBlock(int frame, int block) {
  m_impl->ForgetBlock(frame, block);
}

}  // namespace ProjectIO
