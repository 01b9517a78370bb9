// ConfettiBurst: one burst of twenty coloured points thrown from an origin along a direction
// and falling under gravity, drawn as points of a GeometryRenderer each time it is stepped.
//
// Only the elapsed time carries over between steps; positions follow from it in closed form.
// The offsets are drawn from the caller's generator, so two bursts made at one place differ
// and a seeded generator repeats a burst exactly.
// Thread safety: the thread of its renderer (the frame thread).
#pragma once

#include <array>
#include <random>

#include <glm/glm.hpp>

class GeometryRenderer;

class ConfettiBurst {
 public:
  static constexpr int kParticles = 20;
  // Every offset component uniform in [-0.25, 0.25], the last particle's z exactly 0.25.
  ConfettiBurst(const glm::vec3& origin, const glm::vec3& direction, std::mt19937& random);

  // Advances the burst by `timeStep` seconds and adds the particles still above z = -0.5 to
  // `renderer` (none when null). True once the last particle is at or below z = -0.5.
  bool Update(GeometryRenderer* renderer, float timeStep);

  // Where particle `j` stands at the current time.
  glm::vec3 GetParticlePosition(int j) const;
  const glm::vec3& GetOrigin() const { return m_origin; }
  const glm::vec3& GetDirection() const { return m_direction; }
  const std::array<glm::vec3, kParticles>& GetOffsets() const { return m_offsets; }
  float GetElapsed() const { return m_elapsed; }

 private:
  glm::vec3 m_origin;
  glm::vec3 m_direction;
  std::array<glm::vec3, kParticles> m_offsets;
  float m_elapsed = 0.0f;
};
