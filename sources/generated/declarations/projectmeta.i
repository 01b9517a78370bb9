/* `ProjectMeta`: the metadata of an open project (experiments, annotations, meshes, tags,
 * labels, render defaults), kept as records of the project database. It is the first base
 * of every project implementation, so an implementation's handle is also its metadata
 * handle. Nobody but the project owns one: there is no constructor, and the destructor is
 * the binding's own business.
 *
 * The virtual members come first, in the order of the class's virtual table; the first
 * string of most members names an experiment.
 */

%{
#include "projectfileio/projectmeta.h"
#include "foundation/voxels/raster.h"
%}

namespace ProjectIO {

%nodefaultctor ProjectMeta;
%nodefaultdtor ProjectMeta;
class ProjectMeta {
 public:
  virtual void DeleteExperiment(const std::string& experiment);
  virtual void AddExperiment(const std::string& experiment);
  virtual void SetExperiment(const std::string& experiment);
  virtual bool CopyAnnotations(const std::string& prefix, const std::string& source,
                               const std::string& target);
  virtual bool CopyExperiment(const std::string& source, const std::string& target);
  virtual std::string GetCurrentExperiment();
  virtual std::vector< glm::vec4 > GetCutplanes(const std::string& experiment);
  virtual void SetCoordinateFrame(const ProjectIO::CoordinateFrame& frame);
  virtual int GetNumberOfCounts(const std::string& experiment);
  virtual void DeleteCounts(const std::string& experiment);
  virtual bool ExportCountJSON(const std::string& experiment, const std::string& path);
  virtual bool ExportCountCSV(const std::string& experiment, const std::string& path);
  virtual bool ImportCountJSON(const std::string& experiment, const std::string& path);
  virtual bool ImportCountCSV(const std::string& experiment, const std::string& path);
  virtual bool ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path,
                                       glm::vec3 const dimensions);
  virtual bool ImportCountLists(const std::vector< std::vector< glm::vec3 > >& lists);
  virtual int GetNumberOfOnionSeries(const std::string& experiment);
  virtual void DeleteOnionSeries(const std::string& experiment);
  virtual bool ExportOnionSeriesCSV(const std::string& experiment, const std::string& path);
  virtual bool ImportOnionSeriesCSV(const std::string& experiment, const std::string& path);
  virtual int GetNumberOfTraces(const std::string& experiment);
  virtual void DeleteTraces(const std::string& experiment);
  virtual bool ExportTraceJSON(const std::string& experiment, const std::string& path);
  virtual bool ExportTraceCSV(const std::string& experiment, const std::string& path);
  virtual bool ImportTraceJSON(const std::string& experiment, const std::string& path);
  virtual bool ImportTraceCSV(const std::string& experiment, const std::string& path);
  virtual int GetNumberOfMeasurements(const std::string& experiment);
  virtual void DeleteMeasurements(const std::string& experiment);
  virtual bool ExportMeasurementJSON(const std::string& experiment, const std::string& path);
  virtual bool ExportMeasurementCSV(const std::string& experiment, const std::string& path);
  virtual bool ImportMeasurementJSON(const std::string& experiment, const std::string& path);
  virtual bool ImportMeasurementCSV(const std::string& experiment, const std::string& path);
  virtual int GetNumberOfSkeletonNodes(const std::string& experiment);
  virtual void DeleteSkeletons(const std::string& experiment);
  virtual bool ExportSkeletonHOC(const std::string& experiment, const std::string& path);
  virtual bool ExportSkeletonSWC(const std::string& experiment, const std::string& path);
  virtual bool ExportSkeletonCSV(const std::string& experiment, const std::string& path);
  virtual bool ExportAdjacencyListCSV(const std::string& experiment, const std::string& path);
  virtual bool ImportSkeletonSWC(const std::string& experiment,
                                 const std::vector< std::string >& paths);
  virtual bool ImportSkeletonSWCFromVaa3D(const std::string& experiment,
                                          const std::string& path,
                                          glm::vec3 const dimensions);
  virtual bool ImportSkeletonHOC(const std::string& experiment,
                                 const std::vector< std::string >& paths);
  // ImportSWCGraph: below.
  virtual bool ImportMeshOBJs(const std::string& experiment, const std::string& paths);
  virtual bool ImportMeshOBJsSync(const std::string& experiment,
                                  const std::vector< boost::filesystem::path >& paths);
  virtual bool ExportMeshOBJs(const std::string& experiment, const std::string& directory,
                              const std::string& names);
  virtual void CancelMeshIO();
  virtual float GetMeshIOPercentage();
  virtual std::string GetMeshIOName();
  virtual std::pair< int,int > GetMeshIOItemizedProgress();
  virtual std::map< std::string,std::pair< int,int > > GetMeshNamesAndSizes(
      const std::string& experiment);
  virtual void DeleteMeshByName(const std::string& experiment, const std::string& mesh);
  virtual void RenameMesh(const std::string& experiment, const std::string& mesh,
                          const std::string& newName);
  virtual void DeleteAllMeshes(const std::string& experiment);
  virtual bool SetMeshColor(const std::string& experiment, const std::string& mesh,
                            const int& colour);
  virtual bool RandomizeMeshColors(const std::string& experiment);
  virtual std::map< std::string,int > GetMeshColors(const std::string& experiment);
  virtual bool SetPDB(const std::string& experiment, const std::string& name,
                      const glm::mat4& transform);
  virtual std::vector< std::string > GetPDBs(const std::string& experiment);
  virtual bool DeletePDB(const std::string& experiment, const std::string& name);
  virtual void EmbedPDBs(const std::string& experiment);
  virtual std::vector< std::string > GetTags(const std::string& experiment);
  virtual bool CreateTag(const std::string& experiment, const std::string& tag);
  virtual bool DeleteTag(const std::string& experiment, const std::string& tag);
  virtual bool AddTagToMesh(const std::string& experiment, const std::string& tag,
                            const std::string& mesh);
  virtual bool RemoveTagFromMesh(const std::string& experiment, const std::string& tag,
                                 const std::string& mesh);
  virtual std::vector< std::string > GetMeshTags(const std::string& experiment,
                                                 const std::string& mesh);
  virtual void SetTagOpacity(const std::string& experiment, const std::string& tag,
                             float opacity);
  virtual int GetNumberOfReviewedMeshes(const std::string& experiment);
  virtual void DeleteMeshReview(const std::string& experiment);
  virtual bool ExportMeshReviewJSON(const std::string& experiment, const std::string& path);
  virtual bool ImportMeshReviewJSON(const std::string& experiment, const std::string& path);
  virtual bool SetDVIDFields(const std::string& experiment, const std::string& server,
                             const std::string& uuid, const std::string& dataTypeName);
  virtual std::string GetDVIDServer(const std::string& experiment);
  virtual std::string GetDVIDUUID(const std::string& experiment);
  virtual std::string GetDVIDDataTypeName(const std::string& experiment);
  virtual bool CreateLabel(const std::string& experiment, const std::string& label);
  virtual bool DeleteLabel(const std::string& experiment, const std::string& label);
  virtual std::vector< std::string > GetLabels(const std::string& experiment);
  virtual void SetCitation(const std::string& citation);
  virtual std::string GetCitation();
  virtual int GetNumberOfMVDPoints(const std::string& experiment);
  virtual bool ImportMultivariateDataCSV(const std::string& experiment,
                                         const std::string& path);
  virtual void DeleteMultivariateData(const std::string& experiment);
  virtual glm::vec3 GetMinROIPoint(const std::string& experiment, int regionId = 1);
  virtual glm::vec3 GetMaxROIPoint(const std::string& experiment, int regionId = 1);
  virtual void SetAcquisitionCoordinate(const glm::vec3& coordinate);
  virtual glm::vec3 GetAcquisitionCoordinate();
  virtual std::string GetProjectName();
  virtual void SetLiveAcquisitionDirectory(const std::string& directory);
  virtual std::string GetLiveAcquisitionDirectory();
  virtual void SetLiveFilesPerImage(int count);
  virtual int GetLiveFilesPerImage();
  virtual std::string GetBlockHash();
  virtual void SetBlockHash(const std::string& hash);
  virtual void ApplyWindowDefaults(const std::string& experiment);
  virtual void ApplyContrastDefaults(const std::string& experiment);
  virtual void ApplyAbsorptionModel();
  virtual void ApplyMIPModel();

  float GetGrayLevelDensityRatio();
  void SetGrayLevelDensityRatio(float ratio);
  unsigned short GetMedianFilterSize();
  void SetMedianFilterSize(unsigned short size);
  float GetSampleWeight();
  void SetSampleWeight(float weight);
  // GetThresholds: below.
  unsigned long long GetTotalGrayLevelEstimate(int channel);
  glm::ivec3 GetUnpaddedImageDimensions();
  void SetUnpaddedImageDimensions(const glm::ivec3& dimensions);
  bool GetUseDensityRatio();
  void SetUseDensityRatio(bool use);
  bool SetMaskRaster(Raster raster, int regionId, const std::string& experiment,
                     const glm::ivec3& size);
};

}  // namespace ProjectIO

// Two members whose declared types differ from the engine's: the graph arrives as a const
// reference (the import only reads it), and the data type of the thresholds as its integer.
%extend ProjectIO::ProjectMeta {
  bool ImportSWCGraph(const SWCP::Graph& graph) {
    return $self->ImportSWCGraph(const_cast<SWCP::Graph&>(graph));
  }
  std::vector< glm::ivec2 > GetThresholds(const std::string& experiment, int preset,
                                          unsigned int dataType, int channelCount) {
    return $self->GetThresholds(experiment, preset, (ProjectIO::DataType)dataType,
                                channelCount);
  }
}
