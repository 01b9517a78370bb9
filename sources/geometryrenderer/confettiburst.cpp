/*
 * Computes where a burst's points stand from a fixed throw and the elapsed time alone, and hands
 * those not yet too low to a renderer; each step advances the time first, then asks for the
 * positions.
 */
#include "geometryrenderer/confettiburst.h"

#include <cmath>

#include "foundation/swcmanager/palettecolor.h"
#include "geometryrenderer/geometryrenderer.h"

ConfettiBurst::ConfettiBurst(const glm::vec3& origin, const glm::vec3& direction,
                             std::mt19937& random)
    : m_origin(origin), m_direction(direction / glm::length(direction)) {
  std::uniform_real_distribution<float> offset(-0.25f, 0.25f);
  for (glm::vec3& o : m_offsets) {
    o.x = offset(random);
    o.y = offset(random);
    o.z = offset(random);
  }
  // The largest z offset goes to the last particle, so no other is above it at any time. Update
  // can therefore test that one alone to know the burst is over.
  m_offsets.back().z = 0.25f;
}

glm::vec3 ConfettiBurst::GetParticlePosition(int j) const {
  const float t = m_elapsed;
  // The throw speed falls quickly from 110 towards 10; gravity pulls along -z.
  const float k = std::pow(100.0f, 1.0f - 2.0f * t) + 10.0f;
  glm::vec3 p = m_origin + t * k * (m_offsets[size_t(j)] + m_direction);
  p.z -= 29.4f * t * t;
  return p;
}

bool ConfettiBurst::Update(GeometryRenderer* renderer, float timeStep) {
  m_elapsed += 0.1f * timeStep;
  glm::vec3 last(0.0f);
  for (int j = 0; j < kParticles; ++j) {
    const glm::vec3 p = GetParticlePosition(j);
    last = p;
    if (renderer && p.z > -0.5f) {
      const glm::vec3 c = GetPaletteColor(j);
      renderer->AddVertexRGB(p, 0.005f, int(c.r), int(c.g), int(c.b));
    }
  }
  if (renderer) renderer->EndPoints();
  return last.z <= -0.5f;
}
