/*
 * Keeps a list of live confetti bursts, feeds it from three sources and steps it once a frame.
 * Update first fires the local controller's cannon, then ReadSharedState adds bursts for the
 * shared session time and the slots' cannons, and only then are all bursts advanced and finished
 * ones erased. The shared state is polled, so remembered times tell a new event from an old one.
 */
#include "geometryrenderer/confettimanager.h"

#include <array>
#include <cstring>

#include "core.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "statesync/worldstate.h"

namespace {
constexpr uint32_t kConfettiManagerEntryBytes = 16;  // double time, bool hand, 7 padding
constexpr uint32_t kConfettiManagerPoseBytes = 64;

// glm's matrix is not trivially copyable: the pose travels as its sixteen floats.
glm::mat4 ConfettiManagerReadPose(const StateSync::WorldState& world, uint32_t offset) {
  const auto elements = world.GetField<std::array<float, 16>>(offset);
  glm::mat4 m;
  std::memcpy(&m[0][0], elements.data(), sizeof m);
  return m;
}
}  // namespace

void ConfettiManager::MakeBurst(const glm::vec3& origin, const glm::vec3& direction) {
  // A zero direction has none to normalise: such a burst would be all NaN.
  if (!(glm::length(direction) > 0.0f)) return;
  m_bursts.emplace_back(origin, direction, m_random);
  // A step of zero seconds draws the new burst at its origin without ageing it; the result is
  // ignored, so removal is left to Update.
  m_bursts.back().Update(m_core ? m_core->GetGeometryRenderer() : nullptr, 0.0f);
}

void ConfettiManager::StartConfetti() {
  for (int i = 0; i <= 6; ++i)
    for (int j = 0; j <= 6; ++j) {
      // Skips the 5 x 5 interior, which leaves 49 - 25 = 24 cells.
      if (i != 0 && i != 6 && j != 0 && j != 6) continue;
      const glm::vec3 origin(float(i) * 0.6666667f - 2.0f, float(j) * 0.67f - 2.0f, 0.0f);
      MakeBurst(origin, glm::vec3(0, 0, 1));
      MakeBurst(origin, glm::vec3(0, 0, 1));
    }
}

void ConfettiManager::ReadSharedState() {
  StateSync::WorldState* world = m_core->GetWorldState();
  if (!world || !world->GetFixedBlock().Valid()) return;
  namespace Offset = StateSync::RecordOffset;
  const MultiplayerClient* client = m_core->GetMultiplayerClient();
  const NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const bool fromServer = world->GetField<uint32_t>(Offset::StateCounter) != 0;
  const bool playing = narration && narration->GetState() == 2;
  if (!fromServer && !playing) return;

  const double sessionTime = world->GetField<double>(Offset::PartyMode);
  // Zero is ignored without being remembered: the times 5, 0, 5 fire one celebration, while 5, 0,
  // 6 fire two.
  if (sessionTime != m_lastSessionTime && sessionTime != 0.0) {
    m_lastSessionTime = sessionTime;
    StartConfetti();
  }
  const bool connected = client && client->GetState() == MultiplayerClient::State::Connected;
  const int own = client ? client->GetUserId() : -1;
  for (int u = 0; u < kSlots; ++u) {
    const uint32_t entry = Offset::ConfettiBuffer + kConfettiManagerEntryBytes * uint32_t(u);
    const double time = world->GetField<double>(entry);
    // A changed time switches only the hand named by the flag at byte 8: non-zero turns its cannon
    // on, zero turns it off. The cannon then fires every frame until another change.
    if (time != m_lastSlotTime[size_t(u)]) {
      if (world->GetField<bool>(entry + 8))
        m_rightCannon[size_t(u)] = time != 0.0;
      else
        m_leftCannon[size_t(u)] = time != 0.0;
      m_lastSlotTime[size_t(u)] = time;
    }
    // This check follows the bookkeeping above, so the own slot's cannon flags stay current even
    // while it does not fire.
    if (connected && u == own) continue;
    const uint32_t pose = kConfettiManagerPoseBytes * uint32_t(u);
    // With both hands on, the right one wins and the slot still makes one burst per frame.
    if (m_rightCannon[size_t(u)])
      MakeBurst(ConfettiManagerReadPose(*world, Offset::SecondHandTransform + pose));
    else if (m_leftCannon[size_t(u)])
      MakeBurst(ConfettiManagerReadPose(*world, Offset::FirstHandTransform + pose));
  }
}

void ConfettiManager::Update(float dt) {
  if (!m_core) return;
  if (m_source) {
    const QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
    const glm::vec3 origin =
        world ? world->TransformPointToWorld(m_source->GetPosition()) : m_source->GetPosition();
    const glm::mat4 pose = world ? world->TransformMatrixToWorld(m_source->GetOrientation())
                                 : m_source->GetOrientation();
    // The cannon shoots along the controller's negative z axis, the third column of its pose
    // negated.
    MakeBurst(origin, -glm::vec3(pose[2]));
  }
  ReadSharedState();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  for (auto it = m_bursts.begin(); it != m_bursts.end();) {
    if (it->Update(renderer, dt))
      it = m_bursts.erase(it);
    else
      ++it;
  }
}
