// LabelManager: the 3-D text labels of one project. The label texts (the palette the user
// chooses from) live in the project metadata under "labels::"; each text is rendered once into
// a texture. Placed labels are kept in placing order, each stored as its own record (position
// in voxel units: the physical position divided by the "voxelSize" record; text, scale) under "labelInstancesScaled::", shared with the other users of a
// session through the world state's labels section, and drawn as camera-facing squares.
//
// Records and peer lists are checked before use: a short stored record is skipped with a
// warning, and a shared list that does not fit its section leaves the placed labels as they
// are.
// Ownership: one per project (BaseProject). Thread safety: the frame thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;
class ITransformation;
class LabelTextureFactory;
namespace QF {
class Texture;
}

class LabelManager {
 public:
  struct PlacedLabelInfo {
    // Project coordinates.
    glm::vec3 position{0.0f};
    std::string text;
    float scale = 0.0f;
  };
  struct LabelTexture {
    std::shared_ptr<QF::Texture> texture;
    // The text's size in pixels.
    glm::ivec2 size{0};
  };
  // A record read back from the database: its full key and what it holds (the scale is
  // 0.0005 for a record of the older form without one).
  struct StoredLabel {
    std::string key;
    PlacedLabelInfo label;
  };

  LabelManager() = default;
  explicit LabelManager(Core* core) : m_core(core) {}

  // Keeps the database and rebuilds the texts, textures and placed labels from it; converts
  // records of the older form and deletes records whose text is not among the label texts.
  // Nothing is sent to peers.
  void InjectDB(ProjectIO::DBAccessor db);

  // Places label text `index` at `position` (project coordinates); an index outside the
  // label texts does nothing.
  void PlaceLabel(int index, const glm::vec3& position, float scale);
  // A volume project's space counts voxels about the centre: its label positions are stored
  // as they are. Off (the default), positions are physical and stored divided by the voxel
  // size. Set before InjectDB.
  void SetPositionsInVoxels(bool inVoxels) { m_positionsInVoxels = inVoxels; }
  bool GetPositionsInVoxels() const { return m_positionsInVoxels; }
  // Removes the first placed label at exactly this position (text and scale not compared).
  void RemoveLabel(PlacedLabelInfo label);
  // Moves a placed label (a reference into this manager's list; others are ignored) without
  // storing it.
  void MoveLabel(PlacedLabelInfo& label, const glm::vec3& position);
  // Stores a label moved away from `oldPosition`: the old record goes, the new one is
  // written. Does nothing at all when storing is not allowed.
  void StoreMovedLabel(PlacedLabelInfo& label, const glm::vec3& oldPosition);
  void ClearLabels();

  std::vector<PlacedLabelInfo> GetPlacedLabels() const { return m_placedLabels; }
  size_t GetPlacedLabelCount() const { return m_placedLabels.size(); }
  // The placed label at `index`, none outside the list. Valid until the list changes.
  PlacedLabelInfo* GetPlacedLabelAt(size_t index);
  // The placed label nearest to `world` (positions mapped through `transformation`) and
  // nearer than 0.04; none otherwise.
  PlacedLabelInfo* GetNearestLabel(const glm::vec3& world, ITransformation* transformation);
  // The position of `label` in the placed list, -1 when it is not one of them.
  int IndexOf(const PlacedLabelInfo* label) const;

  const std::vector<std::string>& GetLabelTexts() const { return m_labelTexts; }
  // Makes `text` one of the label texts and gives its index: a text already among them keeps
  // its place; a new one is appended, rendered and, when storing is allowed, kept in the
  // project as a label text (a "labels::" record, as the project metadata writes one). An
  // empty text does nothing and gives -1.
  int AddLabelText(std::string text);
  int GetNextLabelIndex(int index) const;
  int GetPreviousLabelIndex(int index) const;
  // The texture of label text `index`; empty when there are no textures or the index lies
  // outside the label texts.
  LabelTexture GetLabelTextureAt(int index);

  // Takes over a shared list when the world state changed, then draws the labels unless
  // "showLabels" is off.
  void Update(BaseProject* project, GeometryRenderer* renderer, LabelTextureFactory* factory);
  // Re-records the world state into the current key frame while key frames are active.
  void UpdateKeyFrame();

  // The key of a record: family, text, then the voxel-unit position (and scale for the
  // scaled family), each number with six decimals.
  static std::string RecordKey(const std::string& family, const std::string& text,
                               const glm::vec3& voxelPosition, const float* scale);

 private:
  bool StorageAllowed() const;
  glm::vec3 VoxelSize() const;
  // A position as kept, in the voxel units of its record and key.
  glm::vec3 StoredPosition(const glm::vec3& position) const;
  void StoreRecord(const PlacedLabelInfo& label);
  void DeleteRecord(const PlacedLabelInfo& label, const glm::vec3& position);
  void Sync();
  // Renders `text` after turning its newlines into "<n>" and dropping carriage returns; the
  // text is changed in place to the key of its texture entry.
  LabelTexture RenderText(std::string& text, LabelTextureFactory* factory);
  // Reads every record of a family; short records are skipped with one warning.
  std::vector<StoredLabel> ListFamily(const std::string& family, bool scaled) const;
  void TakeSharedLabels();

  ProjectIO::DBAccessor m_db;
  Core* m_core = nullptr;
  std::vector<PlacedLabelInfo> m_placedLabels;
  std::vector<std::string> m_labelTexts;
  std::map<std::string, LabelTexture> m_textures;
  // A shared list that did not fit has been reported; cleared by the next good one.
  bool m_warnedShared = false;
  bool m_positionsInVoxels = false;
};
