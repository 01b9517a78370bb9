// RayCaster: a project's ray-cast measurement engine for sheet-like porous samples.
//
// The user places a box (a "site"); rays are cast through it on a square grid along the box's
// local y axis, from the entry face y = +1 to the exit face y = -1; the octree driver's
// intensity-versus-distance pass samples the volume along every ray and hands the per-ray
// profiles back (`SetRayProfiles`). The next update finds where each ray enters and leaves
// the sample and measures (raycastermeasure.cpp): average thickness, porosity, gray sums and
// the entry face's area, from which basis weight, volumetric density and capacity follow;
// results are kept as numbered sites with text labels in the scene and exported as a CSV
// with a 1024 x 1024 snapshot (raycastersites.cpp).
//
// Geometry: the box transform maps the box-local cube [-1, 1]^3 into the project's physical
// space; all zeros means no current box. A ray's grid position is its local (x, z); depth
// along a ray is a local y value.
//
// In a live session (or while a narration plays) every participant follows the shared box
// transform and saved flag: a transform that is new casts at once (the follower cast), bounded
// to 8 driver passes or 250 ms; a cast the driver has not served by then stays pending and the
// next ordinary draw serves it. The identity transform means the sites were deleted.
// The ray caster stores nothing in the project; sites live as long as the project is loaded.
//
// A ray caster made without a core works on the project given with `SetProject` (tests,
// tools); with a core it works on the core's current project.
// Ownership: the project owns its ray caster (shared pointer); the map texture is its own.
// Thread safety: the frame thread, except the export image task (a shared-pool worker), which
// touches only its frame, the name and the atomic export-pending flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"
#include "projectfileio/coordinateframe.h"

class Core;
class GeometryRenderer;
class IRayCasterHost;
class ITransformation;
class UserGeometrySync;
class VoxelProject;
namespace QF {
class CollisionMesh;
class Texture;
}  // namespace QF

class RayCaster {
 public:
  // (refresh while the tool menu is shown, refresh while it is hidden).
  struct MenuRefreshFlags {
    bool shown = false;
    bool hidden = false;
    bool operator==(const MenuRefreshFlags&) const = default;
  };
  struct SiteRecord {
    float thickness = 0.0f;
    float averageGray = 0.0f;
    float porosity = 0.0f;
    double boxGraySum = 0.0;
    float area = 0.0f;
    double bandVoxelCount = 0.0;
    double bandGraySum = 0.0;
    glm::mat4 transform{0.0f};
  };
  struct Label {
    glm::ivec2 size{0};
    std::shared_ptr<QF::Texture> texture;
    glm::mat4 transform{1.0f};
    std::string text;
  };
  // What the voxel classification adds up (Measurements).
  struct VoxelSums {
    double boxGraySum = 0.0;
    double bandGraySum = 0.0;
    double solid = 0.0;
    double pores = 0.0;
  };
  // The per-voxel-unit factors of the labels and the export.
  struct UnitFactors {
    double volume = 1.0;     // one cubic voxel unit in cubic centimetres
    double thickness = 1.0;  // one voxel unit in micrometres
    double area = 1.0;       // one square voxel unit in square metres
  };
  // The derived quantities of one site.
  struct SiteQuantities {
    double sampleMass = 0.0;
    double bandMass = 0.0;
    double basisWeight = 0.0;
    double density = 0.0;
    double capacity = 0.0;
  };
  // The follower cast's bounds.
  static constexpr int kFollowerPasses = 8;
  static constexpr int kFollowerMilliseconds = 250;
  static constexpr float kMaxGridSize = 256.0f;
  // The rays the octree driver adds on each side of the grid for the median filter.
  static constexpr int kMarginRays = 12;
  static constexpr int64_t kSlabVoxels = 32768;

  // REQUIRES: a current GL context when GL is loaded (the map texture is made here).
  explicit RayCaster(Core* core = nullptr);
  ~RayCaster();
  RayCaster(const RayCaster&) = delete;
  RayCaster& operator=(const RayCaster&) = delete;

  // Per frame (the time is not used).
  void Update(float seconds);
  void SetProject(VoxelProject* project) { m_project = project; }

  // ---- The tool's operations
  glm::mat4 GetBoxTransform() const { return m_transform; }
  void SetBoxTransform(const glm::mat4& transform) { m_transform = transform; }
  void SetIsCastPending(bool pending) { m_castPending = pending; }
  bool GetIsCastPending() const { return m_castPending; }
  bool GetHasResults() const { return m_hasResults; }
  // Start and end threshold (fractions of the ray length); the next update measures again.
  void SetDistanceThresholds(const glm::vec2& thresholds);
  glm::vec2 GetDistanceThresholds() const { return {m_startThreshold, m_endThreshold}; }
  void SetShowRays(bool show) { m_showRays = show; }
  bool GetShowRays() const { return m_showRays; }
  void SetSkipPreview(bool skip) { m_skipPreview = skip; }
  bool GetSkipPreview() const { return m_skipPreview; }
  void SetMapMode(int mode) { m_mapMode = mode; }
  void RequestExport() {
    *m_exportPending = true;
    m_exportWritten = false;
  }
  bool GetIsExportPending() const { return *m_exportPending; }
  void SetMenuRefreshFlags(MenuRefreshFlags flags) { m_menuRefresh = flags; }
  MenuRefreshFlags GetMenuRefreshFlags() const { return m_menuRefresh; }
  std::vector<glm::vec4> GetProfileHistogram() const { return m_profileHistogram; }
  // Full edge lengths of the box along local x, y and z.
  glm::vec3 GetBoxDimensions() const;
  // Stores the current results and transform as the next site (only while a cast is pending).
  void SaveSite();
  // The results label and the site-number label of the site just saved.
  void CreateSiteLabels(const glm::mat4& siteTransform);
  // The histogram goes, the results stay; no current box.
  void ClearCurrentCast();
  // Tells the other participants (identity transform) and forgets every site.
  void DeleteSavedSites();
  void ClearResultLabels();

  // ---- The octree driver's pass
  void SetGridSizeFromVoxelStep(const glm::vec3& voxelStep);
  glm::vec2 GetGridSize() const { return m_gridSize; }
  void SetGridSize(const glm::vec2& size) { m_gridSize = size; }
  float GetMaxGridSize() const { return kMaxGridSize; }
  void SetPreMarginTransform(bool active, const glm::mat4& transform);
  // The three channels of the pass, one vector per ray (row-major grid), one float per sample.
  void SetRayProfiles(const std::vector<std::vector<float>>& intensity,
                      const std::vector<std::vector<float>>& auxiliary,
                      const std::vector<std::vector<float>>& weights);
  // True when the map raster replaces the palette (results, a raster, a mode other than 3).
  bool HasColorMap() const;
  // Uploads slice `map mode` of the map raster on unit 5.
  void BindColorMap();
  // The map raster: RGBA8 slices of w x h.
  void SetMapRaster(std::shared_ptr<Raster> raster) { m_mapRaster = std::move(raster); }

  // ---- Measurements (raycastermeasure.cpp)
  void DetectSurfaces();
  void ComputeMeasurements();
  // The voxels of `block` (first channel, native width) classified against the slab mesh
  // (inside the sample; the middle band by depth along `normal`) and the box mesh.
  // `lo` and `scale` place voxel (x, y, z) at lo + (x, y, z) * scale in frame voxels.
  // The block is split into slabs of whole rows (about kSlabVoxels voxels each) that the
  // caller and up to `workers` - 1 workers of the shared pool classify; the slabs' sums are
  // added in slab order, so every worker count gives the same result.
  static VoxelSums ClassifyVoxels(const Raster& block, const glm::vec3& lo, float scale,
                                  const ProjectIO::CoordinateFrame& frame, const glm::vec3& normal,
                                  const QF::CollisionMesh& slab, const QF::CollisionMesh& box,
                                  float averageThickness, int workers = 1);
  // The caller and every worker of the shared pool.
  static int GetClassificationWorkers();
  // The length in the project's unit of `direction`, given in object space (one unit a voxel
  // along each axis): each axis at `voxelSize`; unscaled without a usable size.
  static float PhysicalLength(const glm::vec3& voxelSize, const glm::vec3& direction);
  static UnitFactors GetUnitFactors(const std::string& unit);
  // The results label's text: thickness, basis weight, porosity, density and capacity.
  static std::string SiteLabelText(const SiteRecord& site, const SiteQuantities& quantities,
                                   const std::string& unit);
  // Site quantities from the project's weight, estimate, ratio and dimensions.
  SiteQuantities ComputeQuantities(const SiteRecord& site, VoxelProject* project) const;

  // ---- Results
  float GetAverageThickness() const { return m_averageThickness; }
  double GetAverageGray() const { return m_averageGray; }
  double GetBandGraySum() const { return m_bandGraySum; }
  double GetBandVoxelCount() const { return m_bandVoxelCount; }
  float GetPorosity() const { return m_porosity; }
  double GetBoxGraySum() const { return m_boxGraySum; }
  float GetSiteArea() const { return m_siteArea; }
  glm::vec3 GetMeanNormal() const { return m_meanNormal; }
  int GetSamplesPerRay() const { return m_samplesPerRay; }
  // The entry level of the last surface detection, in the profiles' counts.
  float GetSurfaceLevel() const { return m_surfaceLevel; }
  const std::vector<glm::vec3>& GetSurfacePoints() const { return m_surfacePoints; }
  const std::vector<glm::vec2>& GetRayPositions() const { return m_rayPositions; }
  const std::vector<float>& GetMeanProfile() const { return m_meanProfile; }
  const std::map<int32_t, SiteRecord>& GetSites() const { return m_sites; }
  const std::vector<Label>& GetResultLabels() const { return m_resultLabels; }
  const std::vector<Label>& GetSiteNumberLabels() const { return m_siteNumberLabels; }
  int GetNextSiteNumber() const { return m_nextSiteNumber; }
  bool GetIsMarginActive() const { return m_marginActive; }
  // Driver passes the last follower cast made.
  int GetLastFollowerPasses() const { return m_lastFollowerPasses; }
  bool GetLaunchCastDone() const { return m_launchCastDone; }

  // ---- Drawing and export (raycastersites.cpp)
  void DrawCurrentBox(const glm::mat4& transform, UserGeometrySync* recorder);
  static void DrawBox(GeometryRenderer* renderer, UserGeometrySync* recorder,
                      const glm::mat4& transform, float width);
  void DrawThicknessRays();
  void DrawLabels(GeometryRenderer* renderer);
  // Writes the CSV of the saved sites (once per request) and arms the snapshot.
  void ExportCSV();
  void OnExportFrameCaptured(const Raster& frame, const std::string& name);
  void SaveExportImage(const Raster& frame, const std::string& name);
  // The CSV text of the saved sites for the project (bytes as written).
  std::string BuildExportCSV(VoxelProject* project) const;

 private:
  VoxelProject* CurrentProject() const;
  bool SessionLiveOrNarrating() const;
  void FollowSharedState();
  void CastOnLaunch(VoxelProject* project);
  static glm::mat4 LaunchBoxTransform(ITransformation& transformation);
  void FollowerCast(VoxelProject* project);
  void RefreshMenus() { m_menuRefresh = {true, true}; }

  // What the application gives (iraycasterhost.h); null for a ray caster made without a core.
  std::unique_ptr<IRayCasterHost> m_host;
  VoxelProject* m_project = nullptr;
  MenuRefreshFlags m_menuRefresh;
  float m_startThreshold = 0.0f;
  float m_endThreshold = 1.0f;
  std::vector<glm::vec4> m_profileHistogram;
  std::vector<float> m_meanProfile;
  std::vector<std::vector<float>> m_rayProfiles;
  std::vector<std::vector<float>> m_rayWeights;
  std::vector<bool> m_rayCrossesVoxels;  // per ray: whether any voxel added to it
  std::vector<bool> m_rayFindsSample;    // per ray: whether its profile passed the level
  std::vector<bool> m_profileHasVoxels;  // per sample: whether any voxel added to it
  float m_surfaceLevel = 0.0f;           // the level the last detection found surfaces at
  std::vector<std::vector<float>> m_rayAuxiliary;
  std::vector<glm::vec3> m_surfacePoints;
  std::vector<glm::vec2> m_rayPositions;
  std::shared_ptr<Raster> m_mapRaster;
  bool m_castPending = false;
  // Shared with the export image task, which clears it from a worker.
  std::shared_ptr<std::atomic<bool>> m_exportPending = std::make_shared<std::atomic<bool>>(false);
  bool m_exportWritten = false;
  // The snapshot's callback holds a weak reference: a frame after the caster went is dropped.
  std::shared_ptr<RayCaster*> m_self = std::make_shared<RayCaster*>(this);
  bool m_showRays = true;
  float m_averageThickness = 0.0f;
  double m_averageGray = 0.0;
  double m_bandGraySum = 0.0;
  double m_bandVoxelCount = 0.0;
  float m_porosity = 0.0f;
  double m_boxGraySum = 0.0;
  float m_siteArea = 0.0f;
  bool m_hasResults = false;
  bool m_resultsChanged = false;
  bool m_launchCastDone = false;
  bool m_skipPreview = true;
  bool m_marginActive = false;
  glm::mat4 m_preMarginTransform{1.0f};
  glm::vec3 m_meanNormal{0.0f};
  glm::mat4 m_transform{0.0f};
  glm::vec2 m_gridSize{3.0f, 3.0f};
  int m_samplesPerRay = 256;
  uint32_t m_mapTexture = 0;
  int m_mapMode = 0;
  std::map<int32_t, SiteRecord> m_sites;
  std::vector<Label> m_resultLabels;
  std::vector<Label> m_siteNumberLabels;
  int m_nextSiteNumber = 0;
  int m_lastFollowerPasses = 0;
};
