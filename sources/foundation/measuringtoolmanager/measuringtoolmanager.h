// The measuring store keeps the distance polylines and angle measurements of a project. So
// far only its records exist (20 and 40 bytes wherever they are stored).
#pragma once

#include <glm/glm.hpp>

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

 private:
  Core* m_core = nullptr;
};
