// The ROI store of a loaded project. So far the name of its region record (the record itself
// is the project database's, which stores regions), the region that surface meshes are built
// in (normalised), and the current box in physical units relative to the centre of the volume
// (all zero while no box is set), which counting and extraction read, with its shown flag.
// Thread safety: none; the frame thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "foundation/voxels/box.h"
#include "foundation/voxels/raster.h"
#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;
class OctreeDriver;

class ROIManager {
 public:
  ROIManager() = default;
  ROIManager(Core* core, bool attached) : m_core(core), m_attached(attached) {}
  // Per frame; drawing the regions comes with the tools.
  void Update(GeometryRenderer*, BaseProject*) {}

  // A region's id and bounding box.
  using RoiMeta = ProjectIO::RoiMeta;

  // The region of interest in normalised volume coordinates [0,1]^3; the whole volume
  // (0, 0, 0)-(1, 1, 1) while no region is set.
  Box GetNormalizedRoiForMarchingCubes() const {
    return m_region.value_or(Box{glm::vec3(0.0f), glm::vec3(1.0f)});
  }
  // Sets (or, with no value, clears) the region, normalised.
  void SetNormalizedRoi(std::optional<Box> region) { m_region = region; }

  // Sets the current box (its dimensions follow).
  void SetRoiBB(const glm::vec3& min, const glm::vec3& max, bool flag = true);
  // Clears the current box.
  void ResetROI();
  glm::vec3 GetMin() const { return m_min; }
  glm::vec3 GetMax() const { return m_max; }
  glm::vec3 GetROIDimensions() const { return m_max - m_min; }
  // Whether the box is shown; surface meshes wholly outside a shown box are hidden.
  bool GetShowRoi() const { return m_showRoi; }
  // Whether the region's bounding box is drawn (the camera hides it while a photo is taken).
  bool GetDrawBoundingBox() const { return m_drawBoundingBox; }
  void SetDrawBoundingBox(bool draw) { m_drawBoundingBox = draw; }
  void SetShowRoi(bool show) { m_showRoi = show; }
  // Whether a region of interest has been drawn (counting and proofreading use its box).
  bool GetIsRoiDrawn() const { return m_isRoiDrawn; }
  void SetIsRoiDrawn(bool drawn) { m_isRoiDrawn = drawn; }
  // (main menu, region menus): both true make the region-of-interest menus rebuild.
  void SetAreMenusDirty(bool main, bool regions) { m_areMenusDirty = {main, regions}; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  // The selected mask (the mask the tools paint and the statistics describe).
  void SetMaskID(uint16_t id) { m_maskID = id; }
  uint16_t GetMaskID() const { return m_maskID; }
  // The project's database; the records are read with the manager's tools.
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

  // --- The mask octree. The project hands over its own driver; mask records are written
  // into that driver's ".ovk" at the offsets it hands out.
  void SetOctreeDriver(OctreeDriver* driver) { m_driver = driver; }
  OctreeDriver* GetOctreeDriver() const { return m_driver; }
  // Writes a zero record of `payloadSize` bytes for `blockID` at `offset` (now), then has the
  // driver write its index after it. "Failed to append to mask file" when a write fails.
  void AppendMaskBlock(int blockID, uint64_t offset, uint64_t payloadSize);
  // Reads the block's mask back from the card and writes it into its record (now, whatever
  // `async` says), then sets the driver's saving flag to false. "Failed saving mask block %d"
  // when the block has no record or the write fails.
  void SaveMaskBlock(int blockID, bool async);
  // Flags the region tools read.
  void SetMaskEditMode(int mode) { m_maskEditMode = mode; }
  int GetMaskEditMode() const { return m_maskEditMode; }
  void SetEnableResizingForMaskOctree(bool enable) { m_resizingForMaskOctree = enable; }
  bool GetEnableResizingForMaskOctree() const { return m_resizingForMaskOctree; }
  void SetLocked(bool locked) { m_locked = locked; }
  bool GetLocked() const { return m_locked; }
  void SelectRoiByID(int id) { m_selectedRoiID = id; }
  int GetSelectedRoiID() const { return m_selectedRoiID; }

 private:
  uint16_t m_maskID = 1;
  Core* m_core = nullptr;
  bool m_attached = false;
  std::optional<Box> m_region;
  glm::vec3 m_min{0.0f};
  glm::vec3 m_max{0.0f};
  bool m_showRoi = false;
  bool m_drawBoundingBox = true;
  bool m_isRoiDrawn = false;
  std::pair<bool, bool> m_areMenusDirty{false, false};
  ProjectIO::DBAccessor m_db;
  OctreeDriver* m_driver = nullptr;
  // The mask read back for a save, reused from block to block (a block is up to megabytes).
  Raster m_saveRaster;
  int m_maskEditMode = 0;
  bool m_resizingForMaskOctree = false;
  bool m_locked = false;
  int m_selectedRoiID = 0;
};
