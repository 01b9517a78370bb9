// The decorations manager keeps the arrows and boxes of a project. So far only its records
// exist; their binary layout leaves the selection flag out.
#pragma once

#include <glm/glm.hpp>

#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;

class DecoratorToolManager {
 public:
  struct Arrow {
    glm::vec4 a{0.0f};
    glm::vec4 b{0.0f};
    glm::vec2 threshold_along{0.0f};
    glm::ivec4 color{0};
    glm::ivec4 alternativeColor{0};
    float length = 0.0f;
    float aRadius = 0.0f;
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
  // The project hands over its Core; drawing the decorations comes with the tools.
  void SetCore(Core* core) { m_core = core; }
  void Update(GeometryRenderer*, BaseProject*, float) {}

  // The project's database; the records are read with the manager's tools.
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  ProjectIO::DBAccessor m_db;
  Core* m_core = nullptr;
};
