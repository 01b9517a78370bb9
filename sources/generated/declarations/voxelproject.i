/* `BaseProject` and `VoxelProject`: the project placed in the scene, its per-project managers,
 * frames, channel colours, cut planes and saved settings.
 *
 * A `VoxelProject` handle is also a `BaseProject` handle (its first base), and the virtual
 * members reach the object's own override through either. The managers and the driver are
 * the project's: their handles live as long as the project. The smart pointers the project
 * shares (crosshair, slice renderer, live builder, mesh set, the weak voxel renderer) reach
 * the host as pointer objects of their own, each freed by its delete export, empty ones too.
 */

%{
#include "core.h"
#include "crosshair.h"
#include "foundation/meshset/meshset.h"
#include "foundation/multivariatedata/mvddataset.h"
#include "foundation/voxels/dataslicerenderer.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/liveprojectbuilder.h"
#include "projects/voxelproject/voxelproject.h"

using CrosshairPtr = std::shared_ptr<Crosshair>;
using DataSliceRendererPtr = std::shared_ptr<DataSliceRenderer>;
using LiveProjectBuilderPtr = std::shared_ptr<LiveProjectBuilder>;
using MeshSetPtr = std::shared_ptr<MeshSet>;
using DenseVoxelRendererWeakPtr = std::weak_ptr<DenseVoxelRenderer>;
%}

%nodefaultctor CrosshairPtr;
class CrosshairPtr {};
%nodefaultctor DataSliceRendererPtr;
class DataSliceRendererPtr {};
%nodefaultctor LiveProjectBuilderPtr;
class LiveProjectBuilderPtr {};
%nodefaultctor MeshSetPtr;
class MeshSetPtr {};
%nodefaultctor DenseVoxelRendererWeakPtr;
class DenseVoxelRendererWeakPtr {};

namespace MVD {
enum DataSource { None = 0, SavedData = 1, MaskStatistics = 2, AnnotatedMasks = 3 };
}  // namespace MVD

// The C# proxies' `GetType` is the project's kind, not the runtime's type of the proxy.
%csmethodmodifiers BaseProject::GetType "public new virtual";

%nodefaultctor BaseProject;
class BaseProject {
 public:
  enum Type { NoType = 0, VoxelType = 1, SparseType = 2, MeshSetType = 3 };

  virtual ~BaseProject();

  // --- through the object's virtual table
  virtual BaseProject::Type GetType() = 0;
  virtual void OnNonUIRender(int depthTexture, bool multisampled, QF::Camera* camera) = 0;
  virtual void Update(float seconds);
  virtual void SetCutPlaneObject(const glm::vec4& plane, bool broadcast);
  virtual void SetSlab(const glm::vec4& first, const glm::vec4& second, bool broadcast);
  virtual void ResetCutPlaneObject();
  virtual void NextCutplaneObject();
  virtual void PreviousCutplaneObject();
  virtual void ReinjectDB();
  virtual std::string GetProjectUnit() const;
  virtual void ShareProjectSettings();
  static VoxelProject* ToVoxelProject(BaseProject* project);
  static SparseVoxelProject* ToSparseVoxelProject(BaseProject* project);

  // --- placement
  ITransformation* GetTransformation();
  void ResetPositionInRoom();
  void SetProjectDefaultPosition(const glm::vec3& position);
  void SetProjectDefaultRotation(const glm::quat& rotation);
  void SetProjectDefaultScale(float scale);
  void SetProjectDefaultScale(const glm::vec3& scale);
  bool GetIsTransformationDirty() const;
  void SetIsTransformationDirty(bool dirty);
  void SetRotateX(bool rotate);
  void SetRotateY(bool rotate);
  void SetRotateZ(bool rotate);
  bool GetRotateZ() const;
  bool GetMoveMeshOnly() const;
  void SetMoveMeshOnly(bool moveMeshOnly);
  bool GetIsAttached() const;
  const std::string& GetProjectName() const;
  void SetProjectName(std::string name);
  void SetTransformationTestDVR();

  // --- bounding box and frustum
  void FadeBoundingBox();
  void StopFadingBoundingBox();
  void SetBoundingBoxEnabled(bool on, glm::ivec4 colour);
  void SetFrustum(const glm::vec3& origin, const glm::mat4& orientation);
  glm::mat4 GetProjection() const;
  void RenderFrustum();
  void ToggleRoom();

  // --- the project's managers
  PointTraceManager* GetPointTraceManager();
  SWCManager* GetSWCManager();
  PDBManager* GetPDBManager();
  CountingPointManager* GetCountingPointManager();
  MeshReviewPointManager* GetMeshReviewPointManager();
  CountProofreader* GetCountProofreader();
  CutPlaneManager* GetCutPlaneManager();
  ROIManager* GetROIManager();
  RayCaster* GetRayCaster();
  MeasuringToolManager* GetMeasuringToolManager();
  DecoratorToolManager* GetDecoratorToolManager();
  MeshManager* GetMeshManager();
  HeadSlabManager* GetSlabManager();
  DVIDGrabber* GetDVIDGrabber();
  OnionTrackingManager* GetOnionTrackingManager();
  LabelManager* GetLabelManager();
  DrawingManager* GetDrawingManager();
  GeometryRenderer* GetGrFront();
};

// The shorter forms pass what the member's callers pass by default: the box's own colour, no
// broadcast of the plane or slab.
%extend BaseProject {
  void SetBoundingBoxEnabled(bool on) {
    $self->SetBoundingBoxEnabled(on, glm::ivec4(76, 157, 189, 100));
  }
  void SetCutPlaneObject(const glm::vec4& plane) { $self->SetCutPlaneObject(plane, false); }
  void SetSlab(const glm::vec4& first, const glm::vec4& second) {
    $self->SetSlab(first, second, false);
  }
}

class VoxelProject : public BaseProject {
 public:
  enum ChannelControlState { AllChannels = 0, Channel1 = 1, Channel2 = 2, Channel3 = 3, Channel4 = 4 };
  enum Colors { Red = 0, Orange, Yellow, Green, LightBlue, Blue, Violet, White, Grey, Black };

  VoxelProject(Core* core, bool attached);
  virtual ~VoxelProject();

  // --- through the object's virtual table
  virtual BaseProject::Type GetType();
  virtual void OnNonUIRender(int depthTexture, bool multisampled, QF::Camera* camera);
  virtual void Update(float seconds);
  virtual void SetCutPlaneObject(const glm::vec4& plane, bool broadcast);
  virtual void SetSlab(const glm::vec4& first, const glm::vec4& second, bool broadcast);
  virtual void ResetCutPlaneObject();
  virtual void NextCutplaneObject();
  virtual void PreviousCutplaneObject();
  virtual void ReinjectDB();
  virtual std::string GetProjectUnit() const;
  virtual void ShareProjectSettings();
  virtual VoxelProject* ToVoxelProject();
  virtual void Init();
  virtual void OpenProjectFile(const char* path, bool isAttached, bool shareWithPeers = true);

  // --- the volume
  OctreeDriver* GetOctree();
  RenderSchemes* GetRenderSchemes();
  ProjectIO::Project GetProjectFile() const;
  boost::filesystem::path GetPathToProjectFile();
  glm::vec3 GetStackSize();
  std::string GetCitation() const;
  int GetChannelCount();
  std::map< MVD::DataSource,std::shared_ptr< MVD::Visualization > >& GetMultivariateDataMap();
  MVD::DataSource GetCurrentMultivariateDataSource() const;
  void MakeLiveProject();

  // --- selection between the main and the attached project
  bool GetIsCurrent() const;
  void SetIsCurrent(bool current);
  bool GetIsBound() const;
  void SetIsBound(bool bound);
  void SetMaskID(unsigned short id, bool count);
  VoxelProject::ChannelControlState GetChannelControlState() const;
  void SetChannelControlState(VoxelProject::ChannelControlState state);

  // --- cut planes
  int GetPlaneCount() const;
  std::vector< glm::vec4 > GetPlaneList() const;
  bool HasOnScreenCutPlaneConfig() const;
  void SetHasOnScreenCutPlaneConfig(bool has);

  // --- frames and playback
  void LoadFrame(int frame, bool notify = true);
  void LoadFirstFrame();
  void LoadNextFrame();
  void LoadPreviousFrame();
  void SetPlayState(bool playing, bool notify = true);
  bool IsPlaying() const;
  bool GetPlayState() const;
  void ToggleLoop();
  bool IsLooping() const;
  void SetFrameHzIndex(int index, bool notify = true);
  int GetFrameHzIndex() const;
  int GetFrameHzIndexEnd() const;
  float GetFrameHzValue() const;
  void ResetFrameHz();
  void UpdateKeyFrameTime();
  int GetFrameCount();
  int GetCurrentFrameId() const;
  float GetCurrentFrameTime() const;
  float GetStartTime() const;
  float GetEndTime() const;
  void SetAltFrameId(int id);
  int GetAltFrameId() const;
  bool IsBusy() const;
  bool IsMovieStalling() const;
  bool AreMovieControlsDirty() const;
  void SetAreMovieControlsDirty(bool dirty);

  // --- channel colours, presets and saved settings
  glm::vec3 GetColorForChannel(int channel) const;
  VoxelProject::Colors GetColorIdForChannel(int channel) const;
  static std::string GetColorNameStr(VoxelProject::Colors id);
  static VoxelProject::Colors GetColorTypeFromStr(const std::string& name);
  void SetColorIdForChannel(int channel, VoxelProject::Colors id);
  void SetColorBlindMode();
  void ToggleColorChannelSwitch(unsigned int channel);
  int GetShaderPreset() const;
  bool HasShaderPreset(int preset);
  void SetShaderPreset(int preset);
  void SetIsAdjustingUniforms(bool adjusting);
  void ReceiveSharedProjectSettings();
  void SaveSettings();
  void SaveShaderSettings();
  void SaveCutPlanes();
  void SaveCutPlanesColorList();
  void SaveAnnotationMVDAxisIndex();

  // --- masks, meshes and analyses
  void AllowMaskDilation(bool allow);
  void DilateMasks(bool dilate);
  void CreateMesh();
  void CreateMeshByIntensity();
  void CreateStackForMaskMVD();
  void UpdateMaskMVD(unsigned short id, std::vector< glm::vec4 >& histogram);
  void CreateHistogram();
  void UpdateHistogram();
  void CalculateColoc();
  void AutoThreshold();
  void AutoWindow();
  void CastRays();
  void TiledConvolution(bool tiled);
  void ResetAutoCounter();
  bool AreClimbersDone();
  bool GetIsFoveatedEnabled() const;
  void SetFoveated(bool foveated);
  void ResetDataSliceRenderer();

  // --- shared parts
  CrosshairPtr GetCrosshair() const;
  DataSliceRendererPtr GetDataSliceRenderer() const;
  LiveProjectBuilderPtr GetLiveProjectBuilder() const;
  MeshSetPtr GetMeshSetPtr() const;
  DenseVoxelRendererWeakPtr GetDVR() const;
};

%extend VoxelProject {
  void SetCutPlaneObject(const glm::vec4& plane) { $self->SetCutPlaneObject(plane, false); }
  void SetSlab(const glm::vec4& first, const glm::vec4& second) {
    $self->SetSlab(first, second, false);
  }
  // Tiled, on the project's pool, unless asked otherwise.
  void TiledConvolution() { $self->TiledConvolution(true); }
  // A test project is made by the project file's own test constructor; nothing to do here.
  void CreateTestProject() {}

  // The column of the annotated masks' data set that holds their ids.
  std::string m_annotatedMaskIDColumnName;
}

%{
namespace {
const std::string& VoxelProject_m_annotatedMaskIDColumnName_get(VoxelProject* self) {
  return self->GetAnnotatedMaskIDColumnName();
}
void VoxelProject_m_annotatedMaskIDColumnName_set(VoxelProject* self, const std::string& name) {
  if (self) self->SetAnnotatedMaskIDColumnName(name);
}
}  // namespace
%}
