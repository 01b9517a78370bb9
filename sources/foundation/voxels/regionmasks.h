// RegionMasks: what the octree driver asks of its project's region store (`ROIManager`).
//
// The store holds the project's regions and is an annotation store, above the data floor;
// the driver sets its flags when the mask preview starts and ends, reads the edit mode and
// colocalisation pair it paints and measures with, and has the store write the mask records
// of the ".ovk" file. It reaches the store through this handle, whose calls are defined with
// the store. A handle is as valid as the store it names: test it before calling.
// `MakeSpareMaskWriter` makes a store of the driver's own, for the writes when the project's
// store serves another driver or there is none; it writes as the project's would, and going
// waits for its queued writes.
// Thread safety: the frame thread, as the store's own calls.
#pragma once

#include <cstdint>
#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

class OctreeDriver;
class ROIManager;

class RegionMasks {
 public:
  explicit RegionMasks(ROIManager* store = nullptr) : m_store(store) {}
  explicit operator bool() const { return m_store != nullptr; }

  // The mask preview begins: the region covers the volume (`min`..`max`), drawn, painting
  // (edit mode 0), resizable for the mask octree and locked, and the menus rebuild.
  void BeginMaskPreview(const glm::vec3& min, const glm::vec3& max);
  // The mask preview ends: the region is cleared before the masks are saved, and unlocked
  // and no longer resizable after.
  void ClearRegion();
  void EndMaskPreview();
  // The region tools edit masks: the region is locked and not being resized.
  bool IsEditingMasks() const;
  int GetMaskEditMode() const;
  glm::ivec2 GetColocChannels() const;
  // The main and the region menus rebuild (the masked volumes changed).
  void RebuildMenus();

  // The mask records: the driver whose ".ovk" the store writes, and the writes.
  OctreeDriver* GetOctreeDriver() const;
  void AppendMaskBlock(int blockID, uint64_t offset, uint64_t payloadSize);
  void SaveMaskBlock(int blockID, bool async);

 private:
  ROIManager* m_store;
};

std::shared_ptr<ROIManager> MakeSpareMaskWriter(OctreeDriver* driver);
