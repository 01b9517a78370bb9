/*
 * Draws the dashed pointing ray and finds its floor crossing in the same walk. `Init` must set
 * start and direction before `Trace`, which moves a point along the ray through `Advance`; that
 * helper records the crossing as a side effect, in drawn dashes and gaps alike.
 */
#include "qfframework/qfvr/teleportarc.h"

#include "geometryrenderer/geometryrenderer.h"

namespace {

constexpr float kSpeed = 6.0f;        // units per second of ray time
constexpr float kDash = 0.03f;        // seconds of ray time per dash, and per gap
constexpr float kPhaseSpeed = 0.1f;   // ray time per second
constexpr float kPhaseCycle = 0.06f;  // one dash and one gap
constexpr int kSteps = 5;
// A dash and its gap cover 0.36 units, so the ray reaches 18 units beyond the lead-in.
constexpr int kMaxDashes = 50;
constexpr float kLineSize = 0.005f;

float g_phase = 0.0f;

}  // namespace

float TeleportArc::GetPhase() {
  return g_phase;
}
void TeleportArc::SetPhase(float phase) {
  g_phase = phase;
}

void TeleportArc::Init(const glm::vec3& start, const glm::vec3& direction) {
  m_start = start;
  const float length = glm::length(direction);
  m_direction = length > 0.0f ? direction / length : glm::vec3(0.0f);
}

void TeleportArc::Advance(glm::vec3& p, const glm::vec3& velocity, float time, int steps) {
  const glm::vec3 start = p;
  const glm::vec3 step = velocity * (time / float(steps));
  for (int i = 0; i < steps; ++i) p += step;
  // Falling from z = 1 to z = -0.5 puts the crossing at 1 / 1.5, two thirds of the way. The
  // condition also keeps the divisor above zero.
  if (start.z > 0.0f && p.z <= 0.0f) m_endPoint = start + (p - start) * (start.z / (start.z - p.z));
}

void TeleportArc::Trace(GeometryRenderer& renderer, float seconds) {
  const glm::vec3 velocity = m_direction * kSpeed;
  glm::vec3 p = m_start;
  const auto vertex = [&](const glm::vec3& at) {
    renderer.AddVertexRGB(at, kLineSize, m_colour.r, m_colour.g, m_colour.b);
  };

  g_phase += seconds * kPhaseSpeed;
  float leadIn;
  if (g_phase > kPhaseCycle) {
    g_phase = 0.0f;
    leadIn = 0.0f;
  } else if (g_phase > kDash) {
    // The tail of a dash that started before the origin.
    vertex(p);
    // At phase 0.05 this draws a tail of 0.02 s, then the lead-in skips a gap of 0.03 s, so the
    // first full dash starts at 0.05.
    Advance(p, velocity, g_phase - kDash, kSteps);
    vertex(p);
    renderer.EndLines();
    leadIn = kDash;
  } else {
    leadIn = g_phase;
  }
  Advance(p, velocity, leadIn, kSteps);

  for (int i = 0; i < kMaxDashes; ++i) {
    const glm::vec3 a = p;
    Advance(p, velocity, kDash, kSteps);
    const glm::vec3 b = p;
    // `Advance` has already stored the crossing, so leaving here loses only the dash.
    if (b.z < 0.0f) break;
    Advance(p, velocity, kDash, kSteps);
    vertex(a);
    vertex(b);
    renderer.EndLines();
  }

  if (!(m_start.z > 0.0f && m_direction.z <= 0.0f)) m_endPoint = glm::vec3(kNone);
}
