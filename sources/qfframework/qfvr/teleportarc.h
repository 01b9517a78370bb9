// TeleportArc: the teleport tool's pointing ray: a straight, dashed ray whose dashes crawl
// slowly outwards from the controller, and the point where it meets the floor (z = 0), which
// is where the tool moves the user.
//
// The ray is traced at 6 units per second of "ray time" in dashes and gaps of 0.03 s each
// (0.18 units), at most 50 dashes, each advance in 5 equal steps; a dash is drawn only while
// its far end is at or above the floor. One animation phase (0.1 s of ray time per second,
// wrapping at 0.06 s) is shared by every ray of the program. The end point is the last floor
// crossing found; it keeps its previous value when the ray does not reach the floor, and is
// (-1000, -1000, -1000) when the ray starts at or below the floor or points upwards.
// Thread safety: the frame thread (the shared phase is not protected).
#pragma once

#include <glm/glm.hpp>

class GeometryRenderer;

class TeleportArc {
 public:
  // The end point that means "no floor".
  static constexpr float kNone = -1000.0f;

  // Stores the start and the normalised direction.
  void Init(const glm::vec3& start, const glm::vec3& direction);
  // Advances the shared phase by `seconds`, draws the dashes as lines into `renderer` and
  // updates the end point.
  void Trace(GeometryRenderer& renderer, float seconds);
  glm::vec3 GetEndPoint() const { return m_endPoint; }
  // RGB 0-255 of the dashes.
  void SetColor(int r, int g, int b) { m_colour = glm::ivec3(r, g, b); }
  glm::ivec3 GetColor() const { return m_colour; }

  // Moves `p` by `velocity` x `time` in `steps` equal steps; when that takes it from above
  // the floor to at or below it, the end point becomes the crossing.
  void Advance(glm::vec3& p, const glm::vec3& velocity, float time, int steps);

  // The phase shared by all rays (seconds of ray time).
  static float GetPhase();
  static void SetPhase(float phase);

 private:
  glm::vec3 m_endPoint{0.0f};
  glm::vec3 m_start{0.0f};
  glm::vec3 m_direction{0.0f};
  glm::ivec3 m_colour{0};
};
