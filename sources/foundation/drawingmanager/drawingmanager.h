// The drawing store keeps the free-hand 3-D strokes drawn into a project. So far only its
// node record exists: one sample of a stroke, or one command to peers (erase, clear). Its
// 50-byte layout is shared by the project database, multi-user updates and the shared state.
#pragma once

#include <cstdint>

#include <glm/glm.hpp>

#include "projectfileio/dbaccessor.h"

class Core;

class DrawingManager {
 public:
  struct DrawingNode {
    glm::vec3 position{0.0f};  // project coordinates; for an erase, the eraser's centre
    glm::vec3 normal{0.0f};    // brush orientation, the controller's z axis (not normalised)
    glm::vec3 color{0.0f};     // red, green, blue in 0..255
    float size = 0.0f;         // brush size in project units; for an erase, its radius
    uint16_t strokeId = 0;     // 0xFFFF in erase commands
    int32_t kind = 0;          // 1 add, 2 erase near position, 3 clear the sender's; 0 nothing
    int32_t brushType = 0;     // 0 plane, 1 cube
  };
  DrawingManager() = default;
  explicit DrawingManager(Core* core) : m_core(core) {}
  // Per frame; the drawings come with the tools.
  void Update(float) {}

  // The project's database; the records are read with the manager's tools.
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  ProjectIO::DBAccessor m_db;
  Core* m_core = nullptr;
};
