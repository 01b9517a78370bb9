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

  // The flags the region tools read: the region drawn over the volume and its box, the
  // menus rebuilt, the edit mode, the box resizable for the mask octree, and locked.
  void SetIsRoiDrawn(bool drawn);
  void SetRoiBB(const glm::vec3& a, const glm::vec3& b, bool show);
  void SetAreMenusDirty(bool main, bool regions);
  void SetMaskEditMode(int mode);
  int GetMaskEditMode() const;
  void SetEnableResizingForMaskOctree(bool enable);
  bool GetEnableResizingForMaskOctree() const;
  void SetLocked(bool locked);
  bool GetLocked() const;
  void SelectRoiByID(int id);
  glm::ivec2 GetColocChannels() const;

  // The mask records: the driver whose ".ovk" the store writes, and the writes.
  OctreeDriver* GetOctreeDriver() const;
  void AppendMaskBlock(int blockID, uint64_t offset, uint64_t payloadSize);
  void SaveMaskBlock(int blockID, bool async);

 private:
  ROIManager* m_store;
};

std::shared_ptr<ROIManager> MakeSpareMaskWriter(OctreeDriver* driver);
