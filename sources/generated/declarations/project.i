/* `Project`: the project handle, a value that shares one storage back end with its copies.
 * Every member forwards to the back end; after `Close` the handle holds none.
 *
 * The two block indices are passed on by position: the time point first, then the block.
 */

%{
#include "projectfileio/projectimplinterface.h"
%}

namespace ProjectIO {

class Project {
 public:
  Project();
  Project(ProjectIO::ProjectImplInterfacePtr impl);
  static ProjectIO::Project CreateTestProject();
  // Handles over a new Imaris or VirurIvedo back end, not yet bound to a file.
  static ProjectIO::Project CreateImaris();
  static ProjectIO::Project CreateVirurivedo();

  // --- life cycle and blocks
  void Init(ProjectIO::DataType type, ProjectIO::Channels channels, glm::ivec3 blockSize,
            int frameCount, int pyramidHeight);
  void FinilizeConversion();
  void Wait();
  void Close();
  ProjectIO::ProjectStatus GetStatus();
  bool AddBlock(Raster raster, int frame, int block, MemoryReservation reservation, bool keep);
  Raster GetBlock(int frame, int block, bool load);
  Raster GetBlockSynchronous(int frame, int block, MemoryReservation reservation, bool cache);
  bool DoesBlockExist(int frame, int block);
  bool SetMaskRaster(Raster raster, int regionId, const std::string& experiment);
  void CreateBlockHash();
  std::string GetBlockHash();

  // --- geometry and format
  ProjectIO::DataType GetDataType();
  ProjectIO::Channels GetChannelCount();
  int GetFrameCount();
  int GetPyramidHeight();
  int GetTreeK();
  glm::ivec3 GetBlockSize();
  glm::vec3 GetVoxelSize();
  void SetVoxelSize(glm::vec3 size);
  std::string GetVoxelUnit();
  void SetVoxelUnit(const std::string& unit);
  glm::vec3 GetProjectDimensions();
  glm::ivec3 GetProjectDimensionsInUnitVoxels();
  glm::ivec3 GetUnpaddedImageDimensions();
  void SetUnpaddedImageDimensions(const glm::ivec3& dimensions);
  glm::mat4 GetSWCTransform();
  void SetCoordinateFrame(const ProjectIO::CoordinateFrame& frame);
  glm::vec3 GetAcquisitionCoordinate();
  void SetAcquisitionCoordinate(const glm::vec3& coordinate);

  // --- identity
  std::string GetProjectName();
  std::string GetProjectHash();
  boost::filesystem::path GetPathToOvgFile();
  boost::filesystem::path GetPathToOvkFile();
  std::string GetProjectCreationTime();
  void SetProjectCreationTime();
  std::string GetCitation();
  void SetCitation(const std::string& citation);

  // --- cache
  unsigned long long GetCacheSize();
  void SetMinCacheSize(size_t bytes);
  void SetMaxCacheSize(size_t bytes);
  unsigned long long GetMaxCacheSize();
  MemoryReserver GetReserver();

  // --- database and experiments
  ProjectIO::DBAccessor GetDBAccessor();
  void AddExperiment(const std::string& experiment);
  void SetExperiment(const std::string& experiment);
  void DeleteExperiment(const std::string& experiment);
  std::string GetCurrentExperiment();
  bool CopyExperiment(const std::string& source, const std::string& target);
  bool CopyAnnotations(const std::string& prefix, const std::string& source,
                       const std::string& target);
  void CopyShaderSettingsFromProject(ProjectIO::Project& source);

  // --- render defaults
  void ApplyWindowDefaults(const std::string& experiment);
  void ApplyContrastDefaults(const std::string& experiment);
  void ApplyAbsorptionModel();
  void ApplyMIPModel();
  std::vector< glm::ivec2 > GetThresholds(const std::string& experiment, int preset);
  std::vector< glm::vec4 > GetCutplanes(const std::string& experiment);
  float GetGrayLevelDensityRatio();
  void SetGrayLevelDensityRatio(float ratio);
  bool GetUseDensityRatio();
  void SetUseDensityRatio(bool use);
  float GetSampleWeight();
  void SetSampleWeight(float weight);
  unsigned short GetMedianFilterSize();
  void SetMedianFilterSize(unsigned short size);
  unsigned long long GetTotalGrayLevelEstimate(int channel);

  // --- counting points
  int GetNumberOfCounts(const std::string& experiment);
  void DeleteCounts(const std::string& experiment);
  bool ExportCountCSV(const std::string& experiment, const std::string& path);
  bool ExportCountJSON(const std::string& experiment, const std::string& path);
  bool ImportCountCSV(const std::string& experiment, const std::string& path);
  bool ImportCountJSON(const std::string& experiment, const std::string& path);
  bool ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path,
                               glm::vec3 const unused);
  bool ImportCountLists(const std::vector< std::vector< glm::vec3 > >& lists);

  // --- onion series, traces, measurements
  int GetNumberOfOnionSeries(const std::string& experiment);
  void DeleteOnionSeries(const std::string& experiment);
  bool ExportOnionSeriesCSV(const std::string& experiment, const std::string& path);
  bool ImportOnionSeriesCSV(const std::string& experiment, const std::string& path);
  int GetNumberOfTraces(const std::string& experiment);
  void DeleteTraces(const std::string& experiment);
  bool ExportTraceCSV(const std::string& experiment, const std::string& path);
  bool ExportTraceJSON(const std::string& experiment, const std::string& path);
  bool ImportTraceCSV(const std::string& experiment, const std::string& path);
  bool ImportTraceJSON(const std::string& experiment, const std::string& path);
  int GetNumberOfMeasurements(const std::string& experiment);
  void DeleteMeasurements(const std::string& experiment);
  bool ExportMeasurementCSV(const std::string& experiment, const std::string& path);
  bool ExportMeasurementJSON(const std::string& experiment, const std::string& path);
  bool ImportMeasurementCSV(const std::string& experiment, const std::string& path);
  bool ImportMeasurementJSON(const std::string& experiment, const std::string& path);

  // --- skeletons
  int GetNumberOfSkeletonNodes(const std::string& experiment);
  void DeleteSkeletons(const std::string& experiment);
  bool ExportSkeletonSWC(const std::string& experiment, const std::string& path);
  bool ExportSkeletonCSV(const std::string& experiment, const std::string& path);
  bool ExportSkeletonHOC(const std::string& experiment, const std::string& path);
  bool ExportAdjacencyListCSV(const std::string& experiment, const std::string& path);
  bool ImportSkeletonSWC(const std::string& experiment,
                         const std::vector< std::string >& files);
  bool ImportSkeletonHOC(const std::string& experiment,
                         const std::vector< std::string >& files);
  bool ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& path,
                                  glm::vec3 const dimensions);
  bool ImportSWCGraph(SWCP::Graph& graph);

  // --- meshes
  bool ImportMeshOBJs(const std::string& experiment, const std::string& files);
  bool ImportMeshOBJsSync(const std::string& experiment,
                          const std::vector< boost::filesystem::path >& paths);
  bool ExportMeshOBJs(const std::string& experiment, const std::string& names,
                      const std::string& files);
  void CancelMeshIO();
  float GetMeshIOPercentage();
  std::string GetMeshIOName();
  std::pair< int,int > GetMeshIOItemizedProgress();
  std::map< std::string,std::pair< int,int > > GetMeshNamesAndSizes(
      const std::string& experiment);
  void DeleteMeshByName(const std::string& experiment, const std::string& mesh);
  void RenameMesh(const std::string& experiment, const std::string& mesh,
                  const std::string& newName);
  void DeleteAllMeshes(const std::string& experiment);
  bool SetMeshColor(const std::string& experiment, const std::string& mesh,
                    const int& colour);
  bool RandomizeMeshColors(const std::string& experiment);
  std::map< std::string,int > GetMeshColors(const std::string& experiment);
  bool ExportMeshReviewJSON(const std::string& experiment, const std::string& path);
  bool ImportMeshReviewJSON(const std::string& experiment, const std::string& path);

  // --- mesh tags
  std::vector< std::string > GetTags(const std::string& experiment);
  bool CreateTag(const std::string& experiment, const std::string& tag);
  bool DeleteTag(const std::string& experiment, const std::string& tag);
  bool AddTagToMesh(const std::string& experiment, const std::string& tag,
                    const std::string& mesh);
  bool RemoveTagFromMesh(const std::string& experiment, const std::string& tag,
                         const std::string& mesh);
  std::vector< std::string > GetMeshTags(const std::string& experiment,
                                         const std::string& mesh);
  void SetTagOpacity(const std::string& experiment, const std::string& tag, float opacity);

  // --- protein structures, labels, remote-volume fields, multivariate data, regions
  bool SetPDB(const std::string& experiment, const std::string& name,
              const glm::mat4& transform);
  // SetPDB without a transform: below.
  std::vector< std::string > GetPDBs(const std::string& experiment);
  bool DeletePDB(const std::string& experiment, const std::string& name);
  void EmbedPDBs(const std::string& experiment);
  bool CreateLabel(const std::string& experiment, const std::string& label);
  bool DeleteLabel(const std::string& experiment, const std::string& label);
  std::vector< std::string > GetLabels(const std::string& experiment);
  bool SetDVIDFields(const std::string& experiment, const std::string& server,
                     const std::string& uuid, const std::string& dataTypeName);
  std::string GetDVIDServer(const std::string& experiment);
  std::string GetDVIDUUID(const std::string& experiment);
  std::string GetDVIDDataTypeName(const std::string& experiment);
  bool ImportMultivariateDataCSV(const std::string& experiment, const std::string& path);
  void DeleteMultivariateData(const std::string& experiment);
  int GetNumberOfMVDPoints(const std::string& experiment);
  std::vector< int > GetRoiIDList();
  glm::vec3 GetMinROIPoint(const std::string& experiment, int regionId = 1);
  glm::vec3 GetMaxROIPoint(const std::string& experiment, int regionId = 1);

  // --- live acquisition
  virtual void SetLiveAcquisitionDirectory(const std::string& directory);
  virtual std::string GetLiveAcquisitionDirectory();
  virtual void SetLiveFilesPerImage(int count);
  virtual int GetLiveFilesPerImage();
};

}  // namespace ProjectIO

%extend ProjectIO::Project {
  // The structure placed with the identity transform.
  bool SetPDB(const std::string& experiment, const std::string& name) {
    return $self->SetPDB(experiment, name, glm::mat4(1.0f));
  }
}
