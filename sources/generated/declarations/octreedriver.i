/* `OctreeDriver`: a project's block streaming, cache, cut planes, slice patches, statistics
 * and mask octree. A project's driver belongs to the project (its handle lives as long as
 * the project); a driver made here is the host's.
 *
 * Value results (glm values, lists, paths, block textures) are new objects the host frees;
 * `GetNodeByID` and `RenderSlice` point into the driver and its renderer. The id and tag
 * lists (`std::vector<uint16_t>`, `std::unordered_set<int>`, `std::set<uint64_t>`) are
 * opaque here.
 */

%{
#include "core.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/volumetexture.h"
%}

// One block's texture record, as the mask-file reads hand it out.
%nodefaultctor VolumeTexture;
class VolumeTexture {};

class OctreeDriver {
 public:
  OctreeDriver();
  ~OctreeDriver();

  // --- life cycle and drawing
  void Init(ProjectIO::Project project, ITransformation* transformation, RenderSchemes* schemes,
            DenseVoxelRenderer* renderer, Core* core, bool isAttachedProject);
  void InitMaskOctreeFile();
  void Update();
  void Draw(int depthTexture, bool multisampled, QF::Camera* camera);
  void OnDrawFinish();
  QF::FBO* RenderSlice(const glm::mat4& view, const glm::mat4& projection, bool useBrightness);
  void RenderOrthogonalPatches();
  bool CanKeyFramingProceed() const;

  // --- cache and levels
  void ClearCache();
  void ReduceCacheByIDs(const std::set< uint64_t >& keep);
  int GetMaxCachedBlockCount() const;
  int GetCountOfMissingBlock() const;
  OctreeDriver::Node* GetNodeByID(int blockID);
  uint64_t GetOctreeBlockOffsetByID(int blockID);
  void SetForceHighRes(bool force);
  void SetResolutionMode(int mode);
  int GetResolutionMode() const;
  void SetFrame(int frame);
  int GetFixedLevel() const;
  int GetMaxFixedLevel() const;
  bool GetIsLevelFixed() const;
  void UpdateFixedLevel(int level, bool clamp);
  void UpdateMaxFixedLevelByRoi(const glm::vec3& roiMin, const glm::vec3& roiMax);

  // --- cut planes
  void SetCutPlaneObject(const glm::vec4& plane, bool broadcast = true);
  void ResetCutplane(bool broadcast = true);
  void RemoveCutplane(int index);
  void NextCutplane();
  void PreviousCutplane();
  void SelectCutplaneIndex(int index);
  int GetCutplaneIndex() const;
  int GetCutPlaneCount() const;
  std::vector< glm::vec4 > GetCutPlaneList() const;

  // --- orthogonal patches, head clipping, region of interest
  void EnableOrthogonalPatches(bool enable);
  bool GetIsOrthogonalPatchesEnabled() const;
  void SetOrthogonalPatches(const glm::vec3& position, const glm::mat4& transform, float size);
  void SetUseHeadClipping(bool use);
  bool GetUseHeadClipping() const;
  void SetFakeHeadPosition(const glm::vec3& position);
  void SetUseFakeHeadPosition(bool use);
  void SetRoi(glm::vec3 lower, glm::vec3 upper);

  // --- statistics
  void SetCreateHistogram(bool create, int mode = 0, bool ofMask = false);
  std::vector< glm::vec4 > GetHistogram() const;
  void ResetHistogram();
  void SetIsHistogramReady(bool ready);
  bool GetIsHistogramReady() const;
  void SetCalculateColoc(bool calculate);
  bool GetCalculateColoc() const;
  glm::vec2 GetColocCoeff() const;
  void SetIsColocReady(bool ready);
  bool GetIsColocReady() const;
  void SetGetIntenVsDis(bool request);
  bool GetGetIntenVsDis() const;
  std::vector< uint16_t > GetIntensityList() const;
  void SetIsIntensityListReady(bool ready);
  bool GetIsIntensityListReady() const;
  glm::vec4 GetAverageIntensities() const;
  glm::mat4 GetColorMatrix() const;
  float GetPorosity() const;
  unsigned int GetValueAtPosition(int frame, int channel, glm::vec3 position);
  void SetAutoWindowSaturatedPercentage(const glm::vec2& p);

  // --- masks
  void SetMaskID(int id);
  int GetMaskIDCount();
  int GetNextUnusedMaskID(int current);
  std::vector< uint16_t > GetMaskedTags() const;
  float GetMaskedVolumeByID(int id) const;
  void ResetMaskedVolume();
  void SetMaskRenderingMode(int mode);
  int GetMaskRenderingMode() const;
  void ToggleMaskPreviewMode(bool on);
  bool GetIsMaskPreviewEnabled() const;
  void SetCullMask(bool cull);
  void SetCountVolume(bool count);
  void ClearMaskNodes(bool keepRoot = false);
  void AppendMaskBlock(int blockID);
  void AppendMaskOctreeIndex(bool atIndexOffset);
  VolumeTexture GetMaskBlockFromFile(int blockID);
  VolumeTexture GetMaskOctreeVoxelGrid(int blockID);
  boost::filesystem::path GetMaskOctreePath() const;
  void DownSampleMaskBlocks(const std::unordered_set< int >& blocks);
  void UpSampleMaskBlocks(const std::vector< int >& blocks);
  void SaveUpdatedMaskBlocks(bool useEditTest);
  int GetNextMaskBlockToSave();
  void SetIsSavingMaskBlock(bool saving);
  bool GetIsSavingMaskBlock() const;
  void ResetMaskRasterUpdated(bool value);
};
