/* `ROIManager`: the regions of interest of a project, their masks and mask blocks, the
 * handles of the region box and the 2-D segmentation mode; `RoiMeta`, a region's id and
 * bounding box, as lists carry it.
 *
 * A project's own manager is reached through the project and never freed by the caller; one
 * made here serves the core's current project (or, `attached`, its attached one). The box
 * (`aabbf`), the shared renderer pointer (`dvrPtr`) and the other values without a class of
 * their own are answered as copies the caller passes back and frees.
 */

%{
#include <cstddef>

#include "foundation/roimanager/roimanager.h"

// A region's box is its two corners, stored one after the other as a box keeps them.
static_assert(offsetof(ROIManager::RoiMeta, max) ==
                  offsetof(ROIManager::RoiMeta, min) + sizeof(glm::vec3) &&
              sizeof(ROIManager::aabbf) == 2 * sizeof(glm::vec3));
%}

OV_NESTED_NAME(ROIManager, RoiMeta)
OV_NESTED_NAME(ROIManager, aabbf)
OV_NESTED_NAME(ROIManager, dvrPtr)

class Core;
class GeometryRenderer;
class BaseProject;
class VoxelProject;
class LabelTextureFactory;
namespace QF {
class CollisionMesh;
}

OV_REFUSE_NULL(Core *, GeometryRenderer *, BaseProject *, VoxelProject *, LabelTextureFactory *,
               QF::CollisionMesh const *)

class ROIManager {
 public:
  // Opaque to the caller: answered, passed back and freed.
  %nodefaultctor aabbf;
  struct aabbf {};
  %nodefaultctor dvrPtr;
  struct dvrPtr {};

  struct RoiMeta {
    RoiMeta();
    int id;
    %extend {
      // The box, in place (as a field of the record's own would be).
      ROIManager::aabbf *bb_get() { return reinterpret_cast<ROIManager::aabbf *>(&$self->min); }
      void bb_set(ROIManager::aabbf const *box) {
        if (!$self) return;
        if (!box) return OvRefuseNull("Attempt to dereference null ROIManager::aabbf");
        $self->min = box->min;
        $self->max = box->max;
      }
      static int size() { return ROIManager::kRoiMetaSize; }
    }
  };

  ROIManager(Core *core, bool attached);
  ~ROIManager();

  void ClearUndoIdPairs();
  void Perform2DSegmentationSlice();
  void ResetCurrentMask();
  void ResetROI();
  void SetNeedRunCountShader();
  void UpdateKeyFrame();

  bool GetEnableResizingForMaskOctree();
  bool GetHasRunningTasks();
  bool GetIs2DSegmentationMode();
  bool GetIsRoiDrawn();
  bool GetLocked();
  bool GetShowDataSize();
  bool GetShowRoi();
  bool IsRoiValid();
  bool ResetNeedRunCountShader();

  int Get2DSegmentationSliceCount();
  int Get2DSegmentationSliceNumber();
  int GetHighlightedCornerIndex();
  int GetHighlightedEdgeIndex();
  int GetMaskDilateChannel();
  int GetMaskEditMode();
  int GetMaskID();
  int GetROICount();
  int GetSelectedRoiID();

  glm::vec3 GetMin();
  glm::vec3 GetMax();
  glm::vec3 GetROIDimensions();
  glm::ivec2 GetColocChannels();
  ROIManager::aabbf GetNormalizedRoiForMarchingCubes();
  glm::uvec2 PopUndoIdPair();
  std::pair< bool,bool > GetAreMenusDirty();
  std::pair< int,bool > GetCachedMaskResolutionSettings();
  std::vector< glm::vec3 > GetRoiCorners();
  std::vector< std::pair< glm::vec3,glm::vec3 > > GetRoiEdges();
  std::vector< ROIManager::RoiMeta > GetRoiList();

  void SetDrawBoundingBox(bool draw);
  void SetEnableResizingForMaskOctree(bool enable);
  void SetIs2DSegmentationMode(bool on);
  void SetIsRoiDrawn(bool drawn);
  void SetLocked(bool locked);
  void SetPerformRoi(bool perform);
  void SetShowDataSize(bool show);
  void SetShowRoi(bool show);

  void HighlightCorner(int index);
  void HighlightEdge(int index);
  void Set2DSegmentationSlice(int slice);
  void SetMaskDilateChannel(int channel);
  void SetMaskEditMode(int mode);
  void SetMaskID(int id);
  void SetSelectedRoiID(int id);
  void SelectRoiByID(int id);

  void EraseROI(int id, bool keep);
  void SaveMaskBlock(int block, bool async);
  uint64_t GetROIDataSize(int id, int channels);
  void SetColocChannels(int index, int channel);
  void AppendMaskBlock(int index, uint64_t offset, uint64_t size);

  void SaveRoiMeta(bool flag = false);
  void SetRoiBB(glm::vec3 const &min, glm::vec3 const &max, bool flag = true);
  %extend {
    // The manager may move the given position; the caller's copy stays as it was.
    void DragCorner(glm::vec3 position) { $self->DragCorner(position); }
    void DragEdge(glm::vec3 position) { $self->DragEdge(position); }
  }
  void PushUndoIdPair(glm::uvec2 const &pair);
  void SetAreMenusDirty(std::pair< bool,bool > dirty);
  void CacheMaskResolutionSettings(std::pair< int,bool > settings);

  void Update(GeometryRenderer *renderer, BaseProject *project);
  void DrawDimensionBillboard(LabelTextureFactory *labels, GeometryRenderer *renderer,
                              VoxelProject *project);
  void MeshToMask(ROIManager::aabbf meshBox, ROIManager::aabbf projectBox, glm::mat4 transform,
                  ROIManager::dvrPtr renderer, QF::CollisionMesh const *mesh);
  void InjectDB(ProjectIO::DBAccessor db);
  static std::string ConvertROIDataSizeToString(uint64_t bytes);
  static Raster ThresholdMask(Raster mask, Raster image, ProjectIO::DBAccessor db);
};

OV_TAKE_NULL(Core *, GeometryRenderer *, BaseProject *, VoxelProject *, LabelTextureFactory *,
             QF::CollisionMesh const *)
