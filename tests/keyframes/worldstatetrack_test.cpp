// The world-state track: spins about the pivot, the uniform texts, transfer-function lists,
// recording with and without the live viewpoint, and its versioned record read back by itself
// and by a Python reader of the field sequence through plyvel.
#include "keyframes/worldstatetrack.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "keyframes/keyframemanager.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

namespace Offset = StateSync::RecordOffset;

StateSync::WorldState WorldFresh() {
  StateSync::WorldState state;
  state.Initialize();
  return state;
}

void WorldSetHead(StateSync::WorldState& state, const glm::mat4& m) {
  std::array<float, 16> e;
  std::memcpy(e.data(), &m[0][0], sizeof m);
  state.SetField(Offset::HeadTransform, e);
}

glm::mat4 WorldProjectMatrix(const StateSync::WorldState& state) {
  const auto e = state.GetField<std::array<float, 16>>(Offset::ProjectTransformation);
  glm::mat4 m;
  std::memcpy(&m[0][0], e.data(), sizeof m);
  return m;
}

TEST(WorldStateTrack, ASpinTurnsAboutThePivotWithEasing) {
  StateSync::WorldState a = WorldFresh(), b = WorldFresh();
  b.SetField(Offset::RotationCount, int32_t(2));
  b.SetField(Offset::RotationDirection, std::array<float, 3>{0, 0, 1});
  b.SetField(Offset::RotationPoint, std::array<float, 3>{1, 0, 0});
  const glm::vec3 pivot(1, 0, 0), probe(2, 0, 0);
  for (const float u : {0.25f, 0.5f, 1.0f}) {
    SCOPED_TRACE(u);
    const auto r = WorldStateTrack::InterpolateWorldState(0, a, 1000, b, 1000 * u, a, b);
    const glm::mat4 m = WorldProjectMatrix(r);
    const float s = 3 * u * u - 2 * u * u * u;
    const float angle = 2.0f * float(M_PI) * 2.0f * s;  // two eased turns
    const glm::vec3 expected = pivot + glm::vec3(std::cos(angle), std::sin(angle), 0.0f);
    EXPECT_NEAR(glm::distance(glm::vec3(m * glm::vec4(pivot, 1)), pivot), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(glm::vec3(m * glm::vec4(probe, 1)), expected), 0.0f, 1e-4f);
    // The rotation fields are the target's once the transition has begun.
    EXPECT_EQ(r.GetField<int32_t>(Offset::RotationCount), 2);
  }
  const auto start = WorldStateTrack::InterpolateWorldState(0, a, 1000, b, 0, a, b);
  EXPECT_EQ(start.GetField<int32_t>(Offset::RotationCount), 0);
}

TEST(WorldStateTrack, UniformTextsBlendTokenByToken) {
  const struct {
    const char *a, *b, *blended;
  } cases[] = {{"0.5", "1.5", "1"},    {"1 2 3", "3 2 1", "2 2 2"},
               {"1 2 3 4 5", "1", ""}, {"2 x", "", "1 0"},
               {"", "4", ""},          {"0.1 0.2 0.3 0.4", "0.3 0.4 0.5 0.6", "0.2 0.3 0.4 0.5"}};
  for (const auto& c : cases)
    EXPECT_EQ(WorldStateTrack::BlendUniformText(c.a, c.b, 0.5f), c.blended) << c.a;

  // Through the shader-uniform section: a member neither text nor number is kept from A.
  StateSync::WorldState a = WorldFresh(), b = WorldFresh();
  a.WriteSection(2, std::string(R"({"gain":"0.5","list":[1,2],"n":1})"));
  b.WriteSection(2, std::string(R"({"gain":"1.5","list":[3],"n":3})"));
  const auto r = WorldStateTrack::InterpolateWorldState(0, a, 1000, b, 500, a, b);
  std::string text;
  r.ReadSection(2, text);
  EXPECT_EQ(text, R"({"gain":"1","list":[1,2],"n":"2"})");
}

TEST(WorldStateTrack, DamagedOrTooDeeplyNestedSectionsBlendAsNone) {
  // A peer's or a stored state's uniforms nested deeper than the JSON reader allows read as
  // none, so the blend takes the other key frame's (the reader's own limit would throw out
  // of the evaluation).
  const std::string nested = std::string(2000, '[') + std::string(2000, ']');
  StateSync::WorldState a = WorldFresh(), b = WorldFresh();
  a.WriteSection(2, nested);
  b.WriteSection(2, std::string(R"({"gain":"1.5"})"));
  const auto r = WorldStateTrack::InterpolateWorldState(0, a, 1000, b, 500, a, b);
  std::string text;
  r.ReadSection(2, text);
  EXPECT_EQ(text, R"({"gain":"1.5"})");

  // A section that does not read as its type (a text where a list of pairs belongs) blends
  // as an empty one: B's list.
  a.WriteSection(18, std::string("not a list"));
  b.WriteSection(18, std::vector<std::pair<float, glm::vec3>>{{0.5f, glm::vec3(1, 0, 0)}});
  std::vector<std::pair<float, glm::vec3>> list;
  WorldStateTrack::InterpolateWorldState(0, a, 1000, b, 500, a, b).ReadSection(18, list);
  EXPECT_EQ(list.size(), 1u);
}

TEST(WorldStateTrack, TransferFunctionListsKeepTheLongerTail) {
  StateSync::WorldState a = WorldFresh(), b = WorldFresh();
  a.WriteSection(19, std::vector<std::pair<float, float>>{{0, 0}, {0.5f, 1}, {1, 1}});
  b.WriteSection(19, std::vector<std::pair<float, float>>{
                         {0, 1}, {0.5f, 0}, {1, 0}, {0.2f, 0.3f}, {0.4f, 0.5f}});
  a.WriteSection(18, std::vector<std::pair<float, glm::vec3>>{{0, glm::vec3(1, 0, 0)}});
  b.WriteSection(18, std::vector<std::pair<float, glm::vec3>>{{1, glm::vec3(0, 1, 0)},
                                                              {0.5f, glm::vec3(0, 0, 1)}});
  const auto r = WorldStateTrack::InterpolateWorldState(0, a, 1000, b, 500, a, b);
  std::vector<std::pair<float, float>> opacity;
  r.ReadSection(19, opacity);
  ASSERT_EQ(opacity.size(), 5u);
  EXPECT_FLOAT_EQ(opacity[0].second, 0.5f);
  EXPECT_FLOAT_EQ(opacity[3].first, 0.2f);
  std::vector<std::pair<float, glm::vec3>> colours;
  r.ReadSection(18, colours);
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_FLOAT_EQ(colours[0].first, 0.5f);
  EXPECT_EQ(colours[0].second, glm::vec3(0.5f, 0.5f, 0.0f));
}

TEST(WorldStateTrack, OlderRecordsReadIntoTheNewerDefaults) {
  std::map<int, WorldStateKeyFrame> keys;
  keys[100].state = WorldFresh();
  keys[100].hold = 250;
  keys[100].state.SetField(Offset::SurfaceGlobalOpacity, 0.25f);
  for (uint32_t i = 0; i < 32; ++i) keys[100].state.SetField(Offset::HardwareType + i, uint8_t(9));
  const auto current = WorldStateTrack::Decode(WorldStateTrack::Encode(keys));
  EXPECT_EQ(current.at(100).state.GetField<uint8_t>(Offset::HardwareType), 9);
  EXPECT_FLOAT_EQ(current.at(100).state.GetField<float>(Offset::SurfaceGlobalOpacity), 0.25f);
  EXPECT_EQ(current.at(100).hold, 250);

  keys[100].state.SetField(Offset::FormatVersion, int32_t(20));
  const std::string older = WorldStateTrack::Encode(keys);
  const auto back = WorldStateTrack::Decode(older);
  for (uint32_t i = 0; i < 32; ++i)
    EXPECT_EQ(back.at(100).state.GetField<uint8_t>(Offset::HardwareType + i), 6) << i;
  EXPECT_FLOAT_EQ(back.at(100).state.GetField<float>(Offset::SurfaceGlobalOpacity), 0.25f);
  EXPECT_THROW(WorldStateTrack::Decode(older.substr(0, older.size() - 2)), std::runtime_error);
}

class WorldStateTrackCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { m_core = std::make_unique<Core>(glm::ivec2(72, 72), true); }
  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
};

TEST_F(WorldStateTrackCoreTest, KeyFramesAreStoredAsAFieldSequence) {
  OvTest::TempDir dir;
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, dir.Path() / "db"));
  WorldStateTrack track(m_core.get());
  track.InjectDB(db);
  StateSync::WorldState* live = m_core->GetWorldState();
  WorldSetHead(*live, glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
  track.AddKeyFrame(0, 400, true);
  WorldSetHead(*live, glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6)));
  track.AddKeyFrame(2000, 0, true);
  // Re-recorded without the live viewpoint: the key frame keeps its camera.
  live->SetField(Offset::SurfaceGlobalOpacity, 0.75f);
  track.AddKeyFrame(2000, 0, false);
  EXPECT_FLOAT_EQ(track.Evaluate(2000).GetField<float>(Offset::SurfaceGlobalOpacity), 0.75f);
  const auto head = track.Evaluate(2000).GetField<std::array<float, 16>>(Offset::HeadTransform);
  EXPECT_EQ(head[12], 4.0f);
  // With the previous camera asked for on an empty track nothing is added.
  WorldStateTrack empty(m_core.get());
  m_core->GetKeyFrameManager()->SetUsePrevCamera(true);
  empty.AddKeyFrame(10, 0, true);
  EXPECT_TRUE(empty.GetKeyFrameTimes().empty());
  EXPECT_FALSE(m_core->GetKeyFrameManager()->GetUsePrevCamera());

  db.Close();
  std::string out;
  ASSERT_EQ(OvTest::RunCommand(
                "/usr/bin/python3 " OV_SOURCE_ROOT "tests/support/worldstatetrack.py " +
                    OvTest::ShellQuote((dir.Path() / "db").string()) + " default::worldStateTrack",
                &out),
            0)
      << out;
  EXPECT_EQ(out,
            "0 400 1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1\n"
            "2000 0 1 0 0 0 0 1 0 0 0 0 1 0 4 5 6 1\n");
}

TEST_F(WorldStateTrackCoreTest, APreviewLeavesTheViewerHeadForTheNextKeyFrame) {
  WorldStateTrack track(m_core.get());
  StateSync::WorldState* live = m_core->GetWorldState();
  WorldSetHead(*live, glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
  track.AddKeyFrame(0, 0, true);
  // The viewer walks on while the time moves: the preview installs the key frame's state but
  // keeps the viewer's head, so the next key frame records where the viewer is.
  WorldSetHead(*live, glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6)));
  live->SetField(Offset::SurfaceGlobalOpacity, 0.25f);
  const auto headX = [](const StateSync::WorldState& state) {
    return state.GetField<std::array<float, 16>>(Offset::HeadTransform)[12];
  };
  track.Apply(500);
  EXPECT_EQ(headX(*live), 4.0f);
  EXPECT_NE(live->GetField<float>(Offset::SurfaceGlobalOpacity), 0.25f);
  track.AddKeyFrame(1000, 0, true);
  EXPECT_EQ(headX(track.Evaluate(1000)), 4.0f);
  EXPECT_EQ(headX(track.Evaluate(0)), 1.0f);
}

}  // namespace
