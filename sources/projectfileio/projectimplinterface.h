// The project handle and the operation list of every project storage format.
//
// `ProjectImplInterface` is the single list of operations that the standard octree project,
// Imaris files and VirurIvedo block trees answer: the 98 metadata operations of
// `ProjectMeta` first, then 36 of its own beginning with the virtual destructor. The order
// is fixed (the host bindings address the operations by position).
//
// `Project` is a small value handle that shares one implementation with its copies; the
// implementation goes when its last owner (handle or `Lock` result) goes. A handle is not
// synchronised: one handle object is used by one thread at a time, but copies may live on
// different threads. After `Close` a handle is empty and may only be destroyed or assigned.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <leveldb/options.h>
#include <boost/filesystem/path.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/raster.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/databasearchive.h"
#include "projectfileio/dbaccessor.h"
#include "projectfileio/projectmeta.h"

namespace ProjectIO {

// The state an implementation reports for its file.
enum ProjectStatus : int32_t {
  PS_INVALID = 0,
  PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANTA = 1,
  PS_CONVERSION_WAS_INTERRUPTED = 2,
  PS_CONVERTING = 3,
  PS_CONVERSION_DONE = 4,
  PS_VALID = 5,
};

// Asked by a queued block load before it reads: true goes on, false drops the load.
using CancelCallback = std::function<bool()>;

class ProjectImplInterface;
// The shared pointer by which projects and their handles own an implementation.
using ProjectImplInterfacePtr = std::shared_ptr<ProjectImplInterface>;

class ProjectImplInterface : public ProjectMeta {
 public:
  virtual ~ProjectImplInterface();
  virtual void InitMemoryReservation() = 0;
  virtual void Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames,
                    int pyramidHeight) = 0;
  virtual void Terminate() = 0;
  virtual void Wait() = 0;
  virtual bool AddBlock(Raster raster, int frame, int block, MemoryReservation reservation,
                        bool keep) = 0;
  // The next GetBlock with a callback that always answers true.
  virtual Raster GetBlock(int frame, int block, bool request);
  virtual Raster GetBlock(int frame, int block, bool request, CancelCallback cancel) = 0;
  virtual Raster GetBlockWithMask(int frame, int block, uint64_t maskValue, bool request,
                                  CancelCallback cancel) = 0;
  virtual Raster GetMaskBlockRaster(int block) = 0;
  virtual void RequestMaskBlock(int block, uint64_t maskValue, bool request,
                                CancelCallback cancel) = 0;
  virtual void DeleteAllMaskBlocks() = 0;
  virtual Raster GetBlockSynchronous(int frame, int block, MemoryReservation reservation,
                                     bool keep) = 0;
  virtual void FinalizeConversion() = 0;
  virtual void FreeBlock() = 0;
  virtual void UpdateCacheSize() = 0;
  virtual ProjectStatus GetStatus() = 0;
  virtual MemoryReserver GetReserver() = 0;
  virtual int GetFrameCount() = 0;
  virtual int GetPyramidHeight() = 0;
  virtual int GetTreeK() = 0;
  virtual glm::ivec3 GetBlockSize() = 0;
  virtual std::string GetProjectHash() = 0;
  virtual Channels GetChannelCount() = 0;
  virtual DataType GetDataType() = 0;
  virtual boost::filesystem::path GetPathToOvgFile() = 0;
  virtual boost::filesystem::path GetPathToOvkFile() = 0;
  virtual uint64_t GetCacheSize() = 0;
  virtual void SetMinCacheSize(uint64_t bytes) = 0;
  virtual void SetMaxCacheSize(uint64_t bytes) = 0;
  virtual uint64_t GetMaxCacheSize() = 0;
  virtual glm::mat4 GetSWCTransform() = 0;
  virtual glm::vec3 GetVoxelSize() = 0;
  virtual void CreateIndex() = 0;
  virtual glm::vec3 GetProjectDimensions(glm::vec3 voxelSize) = 0;
  virtual bool DoesBlockExist(int frame, int block) = 0;
  // Drops the cache's copy of a stored block whose holder keeps its own (a block on a card
  // that shares the system's memory); it is read again when next asked for. A block of a
  // conversion not yet written, or one not in the cache, stays as it is.
  virtual void ForgetBlock(int frame, int block);

  // Opens the project database at the accessor's path with these options (copied into the
  // accessor first) and registers the experiment "default". Failure is logged and answered
  // false; the accessor then has no database.
  bool InitDB(leveldb::Options& options);
  // A copy of the database accessor, sharing its database.
  DBAccessor GetDBAccessor() { return m_db; }
  // The implementation itself, or empty when no owner is left or none was ever set.
  std::shared_ptr<ProjectImplInterface> Lock() { return m_self.lock(); }
  // REQUIRES: `self` owns this implementation.
  void SetPointer(const std::shared_ptr<ProjectImplInterface>& self) { m_self = self; }

  // --- the database archive as opening found it (set by the opening functions)
  // One line naming the archive and its damage when the database was refused, "" else.
  const std::string& GetDatabaseProblem() const { return m_databaseProblem; }
  // What a person should hear about the database, "" for nothing: entries read back from a
  // damaged archive, a project folder that cannot be written.
  const std::string& GetDatabaseNotice() const { return m_databaseNotice; }
  // False when the database is never packed back into the archive: the project's folder
  // cannot be written, or the process only reads projects.
  bool SavesDatabase() const { return m_savesDatabase; }
  // Whether this opening unpacked the live folder (else it was there, holding records that
  // may not be in the archive yet).
  bool UnpackedLiveFolder() const { return m_unpackedLiveFolder; }
  void SetDatabaseProblem(const std::string& problem) { m_databaseProblem = problem; }
  void SetDatabaseNotice(const std::string& notice) { m_databaseNotice = notice; }
  void SetSavesDatabase(bool saves) { m_savesDatabase = saves; }
  void SetUnpackedLiveFolder(bool unpacked) { m_unpackedLiveFolder = unpacked; }
  // True when entries of a damaged archive were lost: the database holds only part of the
  // project's records, and a command cannot give the whole answer.
  bool IsDatabasePartial() const { return m_databasePartial; }
  void SetDatabasePartial(bool partial) { m_databasePartial = partial; }
  // Whether a save of this opening succeeded (the first one makes the backup).
  bool HasSaved() const { return m_saved; }
  void NoteSaved() { m_saved = true; }
  // What the live database was read from; each save moves it on to the archive it wrote.
  // Only the opening functions and the saves use it, one at a time.
  ArchiveOrigin& GetArchiveOrigin() { return m_archiveOrigin; }
  void SetArchiveOrigin(const ArchiveOrigin& origin) { m_archiveOrigin = origin; }
  // The database library's reason for the last failed `InitDB` ("" when it opened).
  const std::string& GetDatabaseOpenError() const { return m_databaseOpenError; }
  // While set, a failed `InitDB` is an information line: the caller tries another way (a
  // repair of what a damaged archive left) and reports the outcome itself.
  void SetQuietOpening(bool quiet) { m_quietOpening = quiet; }

 protected:
  ProjectImplInterface() = default;

  std::string m_projectName;
  boost::filesystem::path m_projectFolder;
  boost::filesystem::path m_dbArchivePath;
  std::weak_ptr<ProjectImplInterface> m_self;
  std::string m_databaseProblem;
  std::string m_databaseNotice;
  bool m_savesDatabase = true;
  bool m_unpackedLiveFolder = false;
  bool m_databasePartial = false;
  ArchiveOrigin m_archiveOrigin;
  std::string m_databaseOpenError;
  bool m_quietOpening = false;
  bool m_saved = false;
};

class Project {
 public:
  // A new standard implementation, given its self pointer and its memory reservation.
  Project();
  static Project CreateTestProject();
  // New, unopened Imaris and VirurIvedo implementations (projectio.h opens them).
  static Project CreateImaris();
  static Project CreateVirurivedo();
  // Wraps an existing implementation unchanged.
  explicit Project(std::shared_ptr<ProjectImplInterface> implementation);
  // Copies share the implementation; a moved-from handle is empty.
  Project(const Project&) = default;
  Project& operator=(const Project&) = default;
  Project(Project&&) noexcept = default;
  Project& operator=(Project&&) noexcept = default;

  virtual void SetLiveAcquisitionDirectory(const std::string& directory);
  virtual std::string GetLiveAcquisitionDirectory();
  virtual void SetLiveFilesPerImage(int count);
  virtual int GetLiveFilesPerImage();

  // True while the handle holds an implementation.
  bool IsEmpty() const { return m_impl == nullptr; }
  // The implementation itself, for callers that work on one kind (the live builder).
  std::shared_ptr<ProjectImplInterface> GetImplementation() const { return m_impl; }
  // Stops the implementation's background work and lets go of this handle's share.
  void Close();
  DBAccessor GetDBAccessor();

  // --- operations of the handle's own
  // Stores the SHA-256 of the root block's bytes as the block hash. Waits for the root block
  // at most `timeout`, polling every millisecond; stores nothing when it never arrives or
  // nothing is open.
  void CreateBlockHash(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::string GetVoxelUnit();
  void SetVoxelUnit(const std::string& unit);
  void SetVoxelSize(const glm::vec3& size);
  void SetUnpaddedImageDimensions(const glm::ivec3& dimensions);
  void SetProjectCreationTime();
  std::string GetProjectCreationTime();
  glm::vec3 GetProjectDimensions();
  glm::ivec3 GetProjectDimensionsInUnitVoxels();
  std::vector<glm::ivec2> GetThresholds(const std::string& experiment, int preset);
  bool SetMaskRaster(Raster raster, int regionId, const std::string& experiment);
  std::vector<int> GetRoiIDList();
  void CopyShaderSettingsFromProject(Project& source);

  // --- metadata operations
  void DeleteExperiment(const std::string& name);
  void AddExperiment(const std::string& name);
  void SetExperiment(const std::string& name);
  bool CopyAnnotations(const std::string& prefix, const std::string& source,
                       const std::string& target);
  bool CopyExperiment(const std::string& source, const std::string& target);
  std::string GetCurrentExperiment();
  std::vector<glm::vec4> GetCutplanes(const std::string& experiment);
  void SetCoordinateFrame(const CoordinateFrame& frame);
  int GetNumberOfCounts(const std::string& experiment);
  void DeleteCounts(const std::string& experiment);
  bool ExportCountJSON(const std::string& experiment, const std::string& path);
  bool ExportCountCSV(const std::string& experiment, const std::string& path);
  bool ImportCountJSON(const std::string& experiment, const std::string& path);
  bool ImportCountCSV(const std::string& experiment, const std::string& path);
  // The volume size passed on is the project's own, in voxels; the third argument is unused.
  bool ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path,
                               glm::vec3 unused);
  bool ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists);
  int GetNumberOfOnionSeries(const std::string& experiment);
  void DeleteOnionSeries(const std::string& experiment);
  bool ExportOnionSeriesCSV(const std::string& experiment, const std::string& path);
  bool ImportOnionSeriesCSV(const std::string& experiment, const std::string& path);
  int GetNumberOfTraces(const std::string& experiment);
  void DeleteTraces(const std::string& experiment);
  bool ExportTraceJSON(const std::string& experiment, const std::string& path);
  bool ExportTraceCSV(const std::string& experiment, const std::string& path);
  bool ImportTraceJSON(const std::string& experiment, const std::string& path);
  bool ImportTraceCSV(const std::string& experiment, const std::string& path);
  int GetNumberOfMeasurements(const std::string& experiment);
  void DeleteMeasurements(const std::string& experiment);
  bool ExportMeasurementJSON(const std::string& experiment, const std::string& path);
  bool ExportMeasurementCSV(const std::string& experiment, const std::string& path);
  bool ImportMeasurementJSON(const std::string& experiment, const std::string& path);
  bool ImportMeasurementCSV(const std::string& experiment, const std::string& path);
  int GetNumberOfSkeletonNodes(const std::string& experiment);
  void DeleteSkeletons(const std::string& experiment);
  bool ExportSkeletonHOC(const std::string& experiment, const std::string& path);
  bool ExportSkeletonSWC(const std::string& experiment, const std::string& path);
  bool ExportSkeletonCSV(const std::string& experiment, const std::string& path);
  bool ExportAdjacencyListCSV(const std::string& experiment, const std::string& path);
  bool ImportSkeletonSWC(const std::string& experiment, const std::vector<std::string>& paths);
  bool ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& path,
                                  glm::vec3 dimensions);
  bool ImportSkeletonHOC(const std::string& experiment, const std::vector<std::string>& paths);
  bool ImportSWCGraph(SWCP::Graph& graph);
  bool ImportMeshOBJs(const std::string& experiment, const std::string& paths);
  bool ImportMeshOBJsSync(const std::string& experiment,
                          const std::vector<boost::filesystem::path>& paths);
  bool ExportMeshOBJs(const std::string& experiment, const std::string& names,
                      const std::string& paths);
  void CancelMeshIO();
  float GetMeshIOPercentage();
  std::string GetMeshIOName();
  std::pair<int, int> GetMeshIOItemizedProgress();
  std::map<std::string, std::pair<int, int>> GetMeshNamesAndSizes(const std::string& experiment);
  void DeleteMeshByName(const std::string& experiment, const std::string& mesh);
  void RenameMesh(const std::string& experiment, const std::string& oldName,
                  const std::string& newName);
  void DeleteAllMeshes(const std::string& experiment);
  bool SetMeshColor(const std::string& experiment, const std::string& mesh,
                    const int& packedColour);
  bool RandomizeMeshColors(const std::string& experiment);
  std::map<std::string, int> GetMeshColors(const std::string& experiment);
  bool SetPDB(const std::string& experiment, const std::string& name, const glm::mat4& transform);
  std::vector<std::string> GetPDBs(const std::string& experiment);
  bool DeletePDB(const std::string& experiment, const std::string& name);
  void EmbedPDBs(const std::string& experiment);
  std::vector<std::string> GetTags(const std::string& experiment);
  bool CreateTag(const std::string& experiment, const std::string& tag);
  bool DeleteTag(const std::string& experiment, const std::string& tag);
  bool AddTagToMesh(const std::string& experiment, const std::string& tag, const std::string& mesh);
  bool RemoveTagFromMesh(const std::string& experiment, const std::string& tag,
                         const std::string& mesh);
  std::vector<std::string> GetMeshTags(const std::string& experiment, const std::string& mesh);
  void SetTagOpacity(const std::string& experiment, const std::string& tag, float opacity);
  int GetNumberOfReviewedMeshes(const std::string& experiment);
  void DeleteMeshReview(const std::string& experiment);
  bool ExportMeshReviewJSON(const std::string& experiment, const std::string& path);
  bool ImportMeshReviewJSON(const std::string& experiment, const std::string& path);
  bool SetDVIDFields(const std::string& experiment, const std::string& server,
                     const std::string& uuid, const std::string& dataTypeName);
  std::string GetDVIDServer(const std::string& experiment);
  std::string GetDVIDUUID(const std::string& experiment);
  std::string GetDVIDDataTypeName(const std::string& experiment);
  bool CreateLabel(const std::string& experiment, const std::string& text);
  bool DeleteLabel(const std::string& experiment, const std::string& text);
  std::vector<std::string> GetLabels(const std::string& experiment);
  void SetCitation(const std::string& text);
  std::string GetCitation();
  int GetNumberOfMVDPoints(const std::string& experiment);
  bool ImportMultivariateDataCSV(const std::string& experiment, const std::string& path);
  void DeleteMultivariateData(const std::string& experiment);
  glm::vec3 GetMinROIPoint(const std::string& experiment, int regionId = 1);
  glm::vec3 GetMaxROIPoint(const std::string& experiment, int regionId = 1);
  void SetAcquisitionCoordinate(const glm::vec3& coordinate);
  glm::vec3 GetAcquisitionCoordinate();
  std::string GetProjectName();
  std::string GetBlockHash();
  void SetBlockHash(const std::string& hash);
  void ApplyWindowDefaults(const std::string& window);
  void ApplyContrastDefaults(const std::string& contrast);
  void ApplyAbsorptionModel();
  void ApplyMIPModel();
  float GetGrayLevelDensityRatio();
  void SetGrayLevelDensityRatio(float ratio);
  float GetSampleWeight();
  void SetSampleWeight(float weight);
  uint16_t GetMedianFilterSize();
  void SetMedianFilterSize(uint16_t size);
  bool GetUseDensityRatio();
  void SetUseDensityRatio(bool use);
  uint64_t GetTotalGrayLevelEstimate(int channel);
  glm::ivec3 GetUnpaddedImageDimensions();

  // --- storage operations
  void Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames,
            int pyramidHeight);
  void Terminate();
  void Wait();
  bool AddBlock(Raster raster, int frame, int block, MemoryReservation reservation, bool keep);
  Raster GetBlock(int frame, int block, bool request);
  Raster GetBlock(int frame, int block, bool request, CancelCallback cancel);
  Raster GetBlockWithMask(int frame, int block, uint64_t maskValue, bool request,
                          CancelCallback cancel);
  Raster GetMaskBlockRaster(int block);
  void RequestMaskBlock(int block, uint64_t maskValue, bool request, CancelCallback cancel);
  void DeleteAllMaskBlocks();
  Raster GetBlockSynchronous(int frame, int block, MemoryReservation reservation, bool keep);
  // Spelled so: the name the bindings have always exported.
  void FinilizeConversion();
  void FreeBlock();
  void UpdateCacheSize();
  ProjectStatus GetStatus();
  MemoryReserver GetReserver();
  int GetFrameCount();
  int GetPyramidHeight();
  int GetTreeK();
  glm::ivec3 GetBlockSize();
  std::string GetProjectHash();
  Channels GetChannelCount();
  DataType GetDataType();
  boost::filesystem::path GetPathToOvgFile();
  boost::filesystem::path GetPathToOvkFile();
  uint64_t GetCacheSize();
  void SetMinCacheSize(uint64_t bytes);
  void SetMaxCacheSize(uint64_t bytes);
  uint64_t GetMaxCacheSize();
  glm::mat4 GetSWCTransform();
  glm::vec3 GetVoxelSize();
  void CreateIndex();
  glm::vec3 GetProjectDimensions(glm::vec3 voxelSize);
  bool DoesBlockExist(int frame, int block);
  void ForgetBlock(int frame, int block);

 private:
  std::shared_ptr<ProjectImplInterface> m_impl;
};

}  // namespace ProjectIO
