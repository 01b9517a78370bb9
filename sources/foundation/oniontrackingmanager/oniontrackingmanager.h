// The onion-tracking manager follows objects through the frames of a time series. So far
// only its series record exists; the grab handle's type is declared, not defined, here.
#pragma once

#include <map>
#include <memory>

#include <glm/glm.hpp>

namespace ProjectIO {
class DBAccessor;
}
class InteractiveObject;
using InteractiveObjectPtr = std::shared_ptr<InteractiveObject>;

class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;

class OnionTrackingManager {
 public:
  struct OnionPointSeries {
    std::map<int, glm::vec3> m_framePositions;  // frame -> position, ascending
    InteractiveObjectPtr m_grabHandle;
    glm::ivec3 m_color{0};
    bool m_isGrabHandleDirty = true;  // the handle is placed by the next update
  };
  // The project hands over its Core; drawing the tracked series comes with the tools.
  void SetCore(Core* core) { m_core = core; }
  void Update(BaseProject*, GeometryRenderer*, LabelTextureFactory*) {}
  // The project's database; the series are read with the tools. (The accessor's header
  // includes this one, hence the indirection.)
  void InjectDB(const ProjectIO::DBAccessor& db);

 private:
  Core* m_core = nullptr;
  std::shared_ptr<ProjectIO::DBAccessor> m_db;
};
