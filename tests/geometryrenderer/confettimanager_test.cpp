// The confetti manager over a full Core: the celebration's 48 bursts, the local cannon, and
// the bursts the shared session state fires (session time, participant cannons, own slot).
#include "geometryrenderer/confettimanager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core.h"
#include "multiplayer/multiplayerclient.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "statesync/worldstate.h"
#include "support/fakevr.h"

namespace {

namespace Offset = StateSync::RecordOffset;

class ConfettiManagerTest : public ::testing::Test {
 protected:
  ConfettiManager& Confetti() { return *m_core.GetConfettiManager(); }
  StateSync::WorldState& World() { return *m_core.GetWorldState(); }
  // Marks the world state as the server's and sets the session's confetti time.
  void ShareSessionTime(double time) {
    World().SetField(Offset::StateCounter, uint32_t(1));
    World().SetField(Offset::PartyMode, time);
  }
  void ShareCannon(int slot, double time, bool right) {
    World().SetField(Offset::StateCounter, uint32_t(1));
    World().SetField(Offset::ConfettiBuffer + 16u * uint32_t(slot), time);
    World().SetField(Offset::ConfettiBuffer + 16u * uint32_t(slot) + 8u, right);
  }
  // Bursts made by one step that is too short to finish any.
  void SharePose(uint32_t offset, const glm::mat4& pose) {
    std::array<float, 16> elements;
    std::memcpy(elements.data(), &pose[0][0], sizeof elements);
    World().SetField(offset, elements);
  }
  int BurstsMadeByOneStep() {
    const int before = Confetti().GetBurstCount();
    Confetti().Update(0.0f);
    return Confetti().GetBurstCount() - before;
  }

  Core m_core{glm::ivec2(72, 72), true};
};

TEST_F(ConfettiManagerTest, CelebrationThrowsFortyEightBurstsFromTheSquaresEdge) {
  Confetti().StartConfetti();
  ASSERT_EQ(Confetti().GetBurstCount(), 48);
  int lowCorner = 0, highCorner = 0;
  for (const ConfettiBurst& b : Confetti().GetBursts()) {
    EXPECT_EQ(b.GetDirection(), glm::vec3(0, 0, 1));
    if (glm::distance(b.GetOrigin(), glm::vec3(-2.0f, -2.0f, 0.0f)) < 1e-6f) ++lowCorner;
    if (glm::distance(b.GetOrigin(), glm::vec3(2.0f, 2.02f, 0.0f)) < 1e-6f) ++highCorner;
  }
  EXPECT_EQ(lowCorner, 2);
  EXPECT_EQ(highCorner, 2);
  // Each was drawn once at its start.
  EXPECT_EQ(m_core.GetGeometryRenderer()->GetVertices().size(), 48u * 20u);
  // All are gone once they have fallen.
  for (int frame = 0; frame < 90 * 6; ++frame) Confetti().Update(1.0f / 90.0f);
  EXPECT_EQ(Confetti().GetBurstCount(), 0);
}

TEST_F(ConfettiManagerTest, LocalCannonFiresAlongTheControllerWhileSet) {
  auto controller = std::make_shared<OvTest::FakeController>();
  controller->SetPosition(glm::vec3(0.0f, 1.0f, 1.5f));
  Confetti().SetSource(controller);
  EXPECT_EQ(BurstsMadeByOneStep(), 1);
  const ConfettiBurst& b = Confetti().GetBursts().back();
  EXPECT_EQ(b.GetOrigin(),
            m_core.GetVRWorldTransform()->TransformPointToWorld(glm::vec3(0.0f, 1.0f, 1.5f)));
  Confetti().SetSource(nullptr);
  EXPECT_EQ(BurstsMadeByOneStep(), 0);
  EXPECT_EQ(Confetti().GetBurstCount(), 1) << "a flying burst finishes its fall";
}

TEST_F(ConfettiManagerTest, SharedSessionTimeFiresOnlyOnANewNonZeroTime) {
  struct Step {
    double time;
    int bursts;
  };
  const Step steps[] = {{12.5, 48}, {12.5, 0}, {0.0, 0}, {12.5, 0}, {13.0, 48}};
  for (const Step& s : steps) {
    ShareSessionTime(s.time);
    EXPECT_EQ(BurstsMadeByOneStep(), s.bursts) << s.time;
  }
}

TEST_F(ConfettiManagerTest, ParticipantCannonsFireFromTheirHandButNeverTheOwnSlot) {
  glm::mat4 right(1.0f), left(1.0f);
  right[3] = glm::vec4(1, 2, 3, 1);
  left[3] = glm::vec4(-1, -2, 3, 1);
  SharePose(Offset::SecondHandTransform + 64u * 5u, right);
  SharePose(Offset::FirstHandTransform + 64u * 5u, left);
  ShareCannon(5, 2.0, false);
  EXPECT_EQ(BurstsMadeByOneStep(), 1);
  EXPECT_EQ(Confetti().GetBursts().back().GetOrigin(), glm::vec3(-1, -2, 3));
  // Switched to the right hand while the left stays on: the right wins.
  ShareCannon(5, 3.0, true);
  EXPECT_EQ(BurstsMadeByOneStep(), 1);
  EXPECT_EQ(Confetti().GetBursts().back().GetOrigin(), glm::vec3(1, 2, 3));
  EXPECT_EQ(Confetti().GetBursts().back().GetDirection(), glm::vec3(0, 0, -1));

  // Connected as slot 5, the own entry fires nothing.
  MultiplayerClient& client = *m_core.GetMultiplayerClient();
  client.Connect(ServerInfo{}, "");
  ASSERT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  client.SetUserId(5);
  EXPECT_EQ(BurstsMadeByOneStep(), 0);
  client.SetUserId(6);
  EXPECT_EQ(BurstsMadeByOneStep(), 1);
}

}  // namespace
