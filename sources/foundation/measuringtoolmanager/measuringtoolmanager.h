// The measuring store keeps the distance polylines and angle measurements of a project. So
// far its records (20 and 40 bytes wherever they are stored) and the scale bar, the object
// the current project shows in the object scene (a movable box at unit scale; its drawing
// comes with the measuring tools). The manager owns the scale bar and shares it with the scene.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "interactiveobject/interactivecuboidobject.h"
#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class GeometryRenderer;
class LabelTextureFactory;

class MeasuringToolManager {
 public:
  // One point of a distance polyline.
  struct Anchor {
    glm::vec3 position{0.0f};
    float segmentLength = 0.0f;
    float totalLength = 0.0f;
  };
  // One angle: the vertex, two reference points and the angle in degrees.
  struct AngleAnchor {
    glm::vec3 position{0.0f};
    glm::vec3 ref1{0.0f};
    glm::vec3 ref2{0.0f};
    float angle = 0.0f;
  };
  // The project hands over its Core; drawing the measurements comes with the tools.
  void SetCore(Core* core) { m_core = core; }
  void Update(GeometryRenderer*, BaseProject*, LabelTextureFactory*) {}
  // Makes the scale bar on first use and sets it back to unit scale.
  void SetUpScaleBar() {
    if (!m_scaleBar) m_scaleBar = std::make_shared<InteractiveCuboidObject>();
    m_scaleBar->SetScale(1.0f);
  }
  // The project's database; the measurements are read with the tools.
  void LoadMeasurements(ProjectIO::DBAccessor db) { m_db = std::move(db); }
  // Null until `SetUpScaleBar`.
  std::shared_ptr<InteractiveCuboidObject> GetScaleBar() const { return m_scaleBar; }

 private:
  Core* m_core = nullptr;
  ProjectIO::DBAccessor m_db;
  std::shared_ptr<InteractiveCuboidObject> m_scaleBar;
};
