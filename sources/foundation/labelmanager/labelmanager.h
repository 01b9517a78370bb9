// The label manager keeps the 3-D text labels placed in a project. So far only its record
// exists.
#pragma once

#include <string>

#include <glm/glm.hpp>

#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;

class LabelManager {
 public:
  struct PlacedLabelInfo {
    glm::vec3 position{0.0f};
    std::string text;
    float scale = 0.0f;
  };
  LabelManager() = default;
  explicit LabelManager(Core* core) : m_core(core) {}
  // Per frame; placing the labels comes with the tools.
  void Update(BaseProject*, GeometryRenderer*, LabelTextureFactory*) {}

  // The project's database; the records are read with the manager's tools.
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  ProjectIO::DBAccessor m_db;
  Core* m_core = nullptr;
};
