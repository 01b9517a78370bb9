// The metadata side of an open project: experiments, single records, render defaults and
// thresholds, labels, meshes' colours and tags, and the import and export of annotations,
// all kept as records of the project database. Works without a scene, so the host and
// scripts can inspect and edit a project's metadata directly. The annotation slots borrow
// the file code of each family's manager (foundation/), built over this database for one
// call: the one place where the project files reach up to the annotation managers.
//
// Every project implementation derives from `ProjectMeta`; its 98 virtual operations open
// every implementation's virtual table in a fixed order (positions 0 to 97), which the host
// bindings rely on. Never reorder, insert or remove them.
//
// An operation that takes an experiment first makes it current (and stores it as the
// database's "currentExp"); an unknown experiment is reported and the operation returns its
// neutral result (false, 0, empty, nothing). Damaged records never escape: every operation
// that reads records logs the error and returns its neutral result.
//
// Thread safety: none of its own. The current experiment is state of the shared database
// accessor, so calls on one project must not run concurrently. A mesh transfer runs on its
// own thread, in its own experiment; its progress queries read what that thread publishes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "foundation/voxels/projectdatatypes.h"
#include "projectfileio/coordinateframe.h"
#include "projectfileio/dbaccessor.h"

class MeshManager;
class Raster;
namespace SWCP {
class Graph;
}

namespace ProjectIO {

class ProjectMeta {
 public:
  // --- positions 0-7: experiments and frames
  virtual void DeleteExperiment(const std::string& name);
  virtual void AddExperiment(const std::string& name);
  virtual void SetExperiment(const std::string& name);
  virtual bool CopyAnnotations(const std::string& prefix, const std::string& source,
                               const std::string& target);
  virtual bool CopyExperiment(const std::string& source, const std::string& target);
  virtual std::string GetCurrentExperiment();
  virtual std::vector<glm::vec4> GetCutplanes(const std::string& experiment);
  virtual void SetCoordinateFrame(const CoordinateFrame& frame);

  // --- positions 8-15: counting points
  virtual int GetNumberOfCounts(const std::string& experiment);
  virtual void DeleteCounts(const std::string& experiment);
  virtual bool ExportCountJSON(const std::string& experiment, const std::string& path);
  virtual bool ExportCountCSV(const std::string& experiment, const std::string& path);
  virtual bool ImportCountJSON(const std::string& experiment, const std::string& path);
  virtual bool ImportCountCSV(const std::string& experiment, const std::string& path);
  virtual bool ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path,
                                       glm::vec3 dimensions);
  virtual bool ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists);

  // --- positions 16-31: onion series, traces, measurements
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

  // --- positions 32-41: skeletons
  virtual int GetNumberOfSkeletonNodes(const std::string& experiment);
  virtual void DeleteSkeletons(const std::string& experiment);
  virtual bool ExportSkeletonHOC(const std::string& experiment, const std::string& path);
  virtual bool ExportSkeletonSWC(const std::string& experiment, const std::string& path);
  virtual bool ExportSkeletonCSV(const std::string& experiment, const std::string& path);
  virtual bool ExportAdjacencyListCSV(const std::string& experiment, const std::string& path);
  virtual bool ImportSkeletonSWC(const std::string& experiment,
                                 const std::vector<std::string>& paths);
  virtual bool ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& path,
                                          glm::vec3 dimensions);
  virtual bool ImportSkeletonHOC(const std::string& experiment,
                                 const std::vector<std::string>& paths);
  virtual bool ImportSWCGraph(SWCP::Graph& graph);

  // --- positions 42-55: mesh files, progress, meshes and colours
  virtual bool ImportMeshOBJs(const std::string& experiment, const std::string& paths);
  virtual bool ImportMeshOBJsSync(const std::string& experiment,
                                  const std::vector<boost::filesystem::path>& paths);
  virtual bool ExportMeshOBJs(const std::string& experiment, const std::string& names,
                              const std::string& paths);
  virtual void CancelMeshIO();
  virtual float GetMeshIOPercentage();
  virtual std::string GetMeshIOName();
  virtual std::pair<int, int> GetMeshIOItemizedProgress();
  virtual std::map<std::string, std::pair<int, int>> GetMeshNamesAndSizes(
      const std::string& experiment);
  virtual void DeleteMeshByName(const std::string& experiment, const std::string& mesh);
  virtual void RenameMesh(const std::string& experiment, const std::string& oldName,
                          const std::string& newName);
  virtual void DeleteAllMeshes(const std::string& experiment);
  virtual bool SetMeshColor(const std::string& experiment, const std::string& mesh,
                            const int& packedColour);
  virtual bool RandomizeMeshColors(const std::string& experiment);
  virtual std::map<std::string, int> GetMeshColors(const std::string& experiment);

  // --- positions 56-59: protein structures
  virtual bool SetPDB(const std::string& experiment, const std::string& name,
                      const glm::mat4& transform);
  virtual std::vector<std::string> GetPDBs(const std::string& experiment);
  virtual bool DeletePDB(const std::string& experiment, const std::string& name);
  virtual void EmbedPDBs(const std::string& experiment);

  // --- positions 60-66: tags
  virtual std::vector<std::string> GetTags(const std::string& experiment);
  virtual bool CreateTag(const std::string& experiment, const std::string& tag);
  virtual bool DeleteTag(const std::string& experiment, const std::string& tag);
  virtual bool AddTagToMesh(const std::string& experiment, const std::string& tag,
                            const std::string& mesh);
  virtual bool RemoveTagFromMesh(const std::string& experiment, const std::string& tag,
                                 const std::string& mesh);
  virtual std::vector<std::string> GetMeshTags(const std::string& experiment,
                                               const std::string& mesh);
  virtual void SetTagOpacity(const std::string& experiment, const std::string& tag, float opacity);

  // --- positions 67-70: mesh review
  virtual int GetNumberOfReviewedMeshes(const std::string& experiment);
  virtual void DeleteMeshReview(const std::string& experiment);
  virtual bool ExportMeshReviewJSON(const std::string& experiment, const std::string& path);
  virtual bool ImportMeshReviewJSON(const std::string& experiment, const std::string& path);

  // --- positions 71-74: the DVID source of the volume
  virtual bool SetDVIDFields(const std::string& experiment, const std::string& server,
                             const std::string& uuid, const std::string& dataTypeName);
  virtual std::string GetDVIDServer(const std::string& experiment);
  virtual std::string GetDVIDUUID(const std::string& experiment);
  virtual std::string GetDVIDDataTypeName(const std::string& experiment);

  // --- positions 75-79: labels and citation
  virtual bool CreateLabel(const std::string& experiment, const std::string& text);
  virtual bool DeleteLabel(const std::string& experiment, const std::string& text);
  virtual std::vector<std::string> GetLabels(const std::string& experiment);
  virtual void SetCitation(const std::string& text);
  virtual std::string GetCitation();

  // --- positions 80-84: multivariate data and region bounds
  virtual int GetNumberOfMVDPoints(const std::string& experiment);
  virtual bool ImportMultivariateDataCSV(const std::string& experiment, const std::string& path);
  virtual void DeleteMultivariateData(const std::string& experiment);
  virtual glm::vec3 GetMinROIPoint(const std::string& experiment, int regionId = 1);
  virtual glm::vec3 GetMaxROIPoint(const std::string& experiment, int regionId = 1);

  // --- positions 85-97: acquisition, live acquisition, block hash, display defaults
  virtual void SetAcquisitionCoordinate(const glm::vec3& coordinate);
  virtual glm::vec3 GetAcquisitionCoordinate();
  virtual std::string GetProjectName() = 0;
  virtual void SetLiveAcquisitionDirectory(const std::string& directory);
  virtual std::string GetLiveAcquisitionDirectory();
  virtual void SetLiveFilesPerImage(int count);
  virtual int GetLiveFilesPerImage();
  virtual std::string GetBlockHash();
  virtual void SetBlockHash(const std::string& hash);
  virtual void ApplyWindowDefaults(const std::string& window);
  virtual void ApplyContrastDefaults(const std::string& contrast);
  virtual void ApplyAbsorptionModel();
  virtual void ApplyMIPModel();

  // --- non-virtual: project-wide parameters of the measurements
  float GetGrayLevelDensityRatio();
  void SetGrayLevelDensityRatio(float ratio);
  float GetSampleWeight();
  void SetSampleWeight(float weight);
  bool GetUseDensityRatio();
  void SetUseDensityRatio(bool use);
  uint16_t GetMedianFilterSize();
  void SetMedianFilterSize(uint16_t size);
  // Channels count from 0; channel c is stored as "estimatedGrayLevelCh" + (c + 1).
  uint64_t GetTotalGrayLevelEstimate(int channel);
  glm::ivec3 GetUnpaddedImageDimensions();
  void SetUnpaddedImageDimensions(const glm::ivec3& dimensions);
  // Stores the raster, resized to `size`, as "roiMask::" + region id of the experiment.
  bool SetMaskRaster(Raster raster, int regionId, const std::string& experiment,
                     const glm::ivec3& size);
  // Per channel (lower, upper) voxel values of the stored threshold sliders of the active
  // render of a preset.
  std::vector<glm::ivec2> GetThresholds(const std::string& experiment, int preset,
                                        DataType dataType, int channelCount);

  // Makes the experiment current; reports and returns false when it is not registered.
  bool SelectExperiment(const std::string& name);

 protected:
  ProjectMeta() = default;
  // Implementations are destroyed through their own virtual destructor.
  ~ProjectMeta() = default;
  ProjectMeta(const ProjectMeta&) = delete;
  ProjectMeta& operator=(const ProjectMeta&) = delete;

  DBAccessor m_db;
  // The mesh import or export started last, over a database handle fixed to the experiment
  // it started in; kept until a progress query sees 100 or the next transfer replaces it.
  // Implementations release it before they close the database (releasing waits for it).
  std::shared_ptr<MeshManager> m_meshIO;
  CoordinateFrame m_coordinateFrame;
  bool m_frameGiven = false;

 private:
  // The frame the annotation files are written and read in: the one a caller gave, else
  // the project's own (its stored voxel size, centred, physical units). Stored records are
  // in voxels and the managers hold them in physical units, so a frame whose voxel size
  // differs from the project's would rescale every import.
  CoordinateFrame AnnotationFrame() const;
};

}  // namespace ProjectIO
