// DecoratorToolManager: the arrow and box decorations of one project. Each arrow points at a
// place in the volume and each box frames a region; both carry a colour and a colour used
// while selected. Every change is stored in the project database (outside demo mode and
// live sessions; records in voxel units, the physical position divided by the "voxelSize"
// record; 88 bytes an arrow, 72 a box, keyed by id) and handed
// to the multiplayer client; the project's update draws them and clears the selections.
//
// Stored records and shared lists are checked before use: a short record is skipped with a
// warning, and a shared section that does not fit its records leaves the lists as they are.
// Ownership: one per project (BaseProject). Thread safety: the frame thread.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;

class DecoratorToolManager {
 public:
  struct Arrow {
    // Tip and tail (xyz used).
    glm::vec4 a{0.0f};
    glm::vec4 b{0.0f};
    // The range along the arrow (0 at the tip, 1 at the tail) in which a point selects it.
    glm::vec2 threshold_along{0.0f};
    glm::ivec4 color{0};
    glm::ivec4 alternativeColor{0};
    float length = 0.0f;
    float aRadius = 0.0f;
    // Shaft radius, also the selection radius.
    float bRadius = 0.0f;
    bool isSelected = false;
    int id = 0;
  };
  struct Box {
    glm::vec4 min{0.0f};
    glm::vec4 max{0.0f};
    glm::ivec4 color{0};
    glm::ivec4 alternativeColor{0};
    float edgeRadius = 0.0f;
    bool isSelected = false;
    int id = 0;
  };

  DecoratorToolManager() = default;

  void InjectCore(Core* core) { m_core = core; }
  // Attaches the database and loads both lists; older records are converted. Nothing is
  // sent to peers.
  void InjectDB(ProjectIO::DBAccessor db);

  void PushArrow(const glm::vec4& tip, const glm::vec4& tail, float radius, const glm::ivec4& color);
  void PushBox(const glm::vec4& corner, const glm::vec4& opposite, float edgeRadius,
               const glm::ivec4& color);
  // Flags the arrows whose shaft passes within their radius of `point`.
  void SelectArrow(const glm::vec4& point);
  // Flags the boxes containing `point` (faces included).
  void SelectBox(const glm::vec4& point);
  void UnselectAll();
  void DeleteSelectedArrows();
  void DeleteSelectedBoxes();
  void ClearArrows();
  void ClearBoxes();

  std::vector<Arrow> GetArrowContainer() const { return m_arrows; }
  std::vector<Box> GetBoxContainer() const { return m_boxes; }
  bool GetIsShowingDecorations() const { return m_isShowingDecorations; }
  void SetIsShowingDecorations(bool showing) { m_isShowingDecorations = showing; }
  int GetNextArrowId() const { return m_next_arrow_id; }
  // A volume project's space counts voxels about the centre: its decorations are stored as
  // they are. Off (the default), they are physical and stored divided by the voxel size. Set
  // before InjectDB.
  void SetPositionsInVoxels(bool inVoxels) { m_positionsInVoxels = inVoxels; }
  bool GetPositionsInVoxels() const { return m_positionsInVoxels; }
  int GetNextBoxId() const { return m_next_box_id; }

  // Takes over shared lists, draws both lists and clears every selection.
  void Update(GeometryRenderer* renderer, BaseProject* project, double unused);

 private:
  bool Persisting() const;
  glm::vec3 VoxelSize() const;
  // What a kept position is per unit of its record: 1 where the project's space counts
  // voxels, else the voxel size.
  glm::vec3 KeptPerStored() const;
  // Write a record with the positions divided per axis by `divisor`.
  void WriteArrow(const Arrow& arrow, const glm::vec3& divisor);
  void WriteBox(const Box& box, const glm::vec3& divisor);
  void SaveArrowState();
  void SaveBoxState();
  void TakeSharedLists();

  Core* m_core = nullptr;
  ProjectIO::DBAccessor m_db;
  std::vector<Arrow> m_arrows;
  std::vector<Box> m_boxes;
  int m_arrow_count = 0;
  int m_box_count = 0;
  int m_next_arrow_id = 0;
  int m_next_box_id = 0;
  bool m_isShowingDecorations = true;
  bool m_positionsInVoxels = false;
  // A shared section that did not fit has been reported; cleared by the next good one.
  bool m_warnedArrows = false;
  bool m_warnedBoxes = false;
};
