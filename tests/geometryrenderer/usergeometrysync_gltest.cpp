/*
 * Checks that strokes drawn into the renderer can be recorded as text and rebuilt from it.
 * Vertices go to the renderer first; the recorder's End call then writes the open group as text,
 * before the renderer's End call of the same kind closes it. Apply turns a text back into renderer
 * lists, ApplyRemote does so for the per-slot texts in section 6 of the world state, and Send
 * empties the recorded text, sharing it when a session is connected. The tests work on the running
 * application's own objects, so whatever they change has to be put back.
 */
#include "geometryrenderer/usergeometrysync.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/udppacketheader.h"
#include "narration/narrationplayer.h"
#include "network/packet.h"
#include "statesync/worldstate.h"
#include "support/frameapp.h"
#include "support/logcapture.h"
#include "support/loopbacksession.h"

namespace {

// Core's recorder and renderer of the started application, emptied around each test.
class UserGeometrySyncTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_core = App().GetCore();
    m_sync = m_core->GetUserGeometrySync();
    m_renderer = m_core->GetGeometryRenderer();
    m_sync->Send();  // state 0: empties the text
    m_renderer->Clear(false);
  }
  void TearDown() override {
    // Session and playback end before Send below, so that it empties the text without sharing a
    // test's leftovers.
    m_core->GetMultiplayerClient()->Disconnect();
    m_core->GetMultiplayerClient()->SetUserId(-1);
    m_core->GetNarrationPlayer()->SetState(0);
    // Blank texts for 32 slots overwrite those a test wrote, which a later ApplyRemote could
    // otherwise replay.
    m_core->GetWorldState()->WriteSection(6, std::vector<std::string>(32));
    m_sync->Send();
    m_renderer->Clear(false);
    OvTest::FrameAppTest::TearDown();
  }
  // Joins a session on the loopback address whose server reports `slots`.
  void Connect(uint32_t slots) {
    // `slots` is a bit mask with bit n for slot n: 0b0111 reports slots 0, 1 and 2 as occupied.
    OvTest::JoinLoopbackSession(*m_core->GetMultiplayerClient(), slots);
    ASSERT_EQ(m_core->GetMultiplayerClient()->GetState(), MultiplayerClient::State::Connected);
  }

  // Borrowed from the application and set in SetUp; the fixture never deletes them.
  Core* m_core = nullptr;
  UserGeometrySync* m_sync = nullptr;
  GeometryRenderer* m_renderer = nullptr;
};

TEST_F(UserGeometrySyncTest, AVertexIsRecordedWithThreeDecimalsInAnyLocale) {
  // Copied into a string because a later setlocale call may overwrite the returned buffer.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  // A decimal comma would be mistaken for the field separator. Where this locale is not installed,
  // setlocale returns null and changes nothing, so the failure message says which case ran.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  m_renderer->AddVertex(glm::vec3(1.0f, 2.5f, -3.0f), 0.01f, 255, 0, 0, 255);
  m_sync->EndLines();
  m_renderer->EndLines();
  std::setlocale(LC_NUMERIC, before.c_str());
  // Position, size and four colour channels, with the group's tag after its vertices; 0.01 is
  // padded to 0.010.
  EXPECT_EQ(m_sync->GetText(), "1.000,2.500,-3.000,0.010,255,0,0,255;l:") << "german " << german;

  // A recorder made on its own does not see the application's renderer, so it writes the tag with
  // no vertex before it.
  UserGeometrySync detached;
  m_renderer->AddVertex(glm::vec3(1.0f), 0.01f, 255, 0, 0, 255);
  detached.EndLines();
  EXPECT_EQ(detached.GetText(), "l:");
}

TEST_F(UserGeometrySyncTest, ApplyingARecordedTextRebuildsTheSameLists) {
  // AddLine and AddBox are handed the recorder, so no End calls follow them here, unlike the
  // groups built by hand below.
  m_renderer->AddLine(m_sync, glm::vec3(0.0f), glm::vec3(1.0f, 0, 0), 0.3f, 0.01f, 1, 2, 3, 4);
  m_renderer->AddBox(m_sync, glm::vec3(0.0f), glm::vec3(0.5f), glm::mat4(1.0f), 0.0f, 0.02f, 5, 6,
                     7, 8);
  for (int k = 0; k < 3; ++k) m_renderer->AddVertex(glm::vec3(float(k)), 0.125f, 9, 9, 9, 255);
  m_sync->EndPoints();
  m_renderer->EndPoints();
  m_renderer->AddVertex(glm::vec3(0.0f), 0.25f, 1, 1, 1, 1);
  m_renderer->AddVertex(glm::vec3(0.0f, 0.0f, 1.0f), 0.5f, 1, 1, 1, 1);
  m_sync->EndCylinders();
  m_renderer->EndCylinders();
  m_renderer->AddVertex(glm::vec3(2.0f), 0.75f, 1, 1, 1, 1);
  m_sync->EndSpheres();
  m_renderer->EndSpheres();
  const std::string text = m_sync->GetText();
  // Plain auto makes copies here, which the Clear below cannot empty.
  const auto vertices = m_renderer->GetVertices();
  const auto lines = m_renderer->GetLineIndices(), points = m_renderer->GetPointIndices(),
             cylinders = m_renderer->GetCylinderIndices(), spheres = m_renderer->GetSphereIndices();
  m_renderer->Clear(false);
  m_sync->Apply(text);
  EXPECT_EQ(m_renderer->GetLineIndices(), lines);
  EXPECT_EQ(m_renderer->GetPointIndices(), points);
  EXPECT_EQ(m_renderer->GetCylinderIndices(), cylinders);
  EXPECT_EQ(m_renderer->GetSphereIndices(), spheres);
  ASSERT_EQ(m_renderer->GetVertices().size(), vertices.size());
  for (size_t v = 0; v < vertices.size(); ++v) {
    // Three decimals round each axis by at most 0.0005, so a point moves at most about 0.00087,
    // just under the tolerance. Colours are written as integers and must match exactly.
    EXPECT_LT(glm::distance(m_renderer->GetVertices()[v].position, vertices[v].position), 1e-3f);
    EXPECT_NEAR(m_renderer->GetVertices()[v].size, vertices[v].size, 1e-3f);
    EXPECT_EQ(m_renderer->GetVertices()[v].colour, vertices[v].colour);
  }
}

TEST_F(UserGeometrySyncTest, ABadVertexIsLoggedAndEndsItsGroupWithoutThrowing) {
  const std::string good = "1,2,3,0.5,1,2,3,4;";
  // In turn: a field too few, no number, not finite, too big for a float, too big for a 32-bit
  // integer, a field too many, and a blank after a number.
  for (const std::string bad :
       {"1,2,3,4,5,6,7", "x,2,3,4,5,6,7,8", "nan,2,3,4,5,6,7,8", "1e99,2,3,4,5,6,7,8",
        "1,2,3,4,5,6,7,99999999999", "1,2,3,4,5,6,7,8,9", "1 ,2,3,4,5,6,7,8"}) {
    SCOPED_TRACE(bad);
    m_renderer->Clear(false);
    OvTest::LogCapture log;
    EXPECT_NO_THROW(m_sync->Apply(good + bad + ";" + good + "p:" + good + good + "l:"));
    EXPECT_TRUE(log.Contains("Bad vertex while parsing user geometry string."));
    EXPECT_TRUE(log.Contains("File:sources/geometryrenderer/usergeometrysync\nline:118\n"));
    // The first group keeps its one good vertex as a point; the next group is whole.
    EXPECT_EQ(m_renderer->GetPointIndices(), (std::vector<int32_t>{0}));
    // The good vertex after the bad one is skipped up to the tag and takes no index, so the next
    // group starts at 1, not 2.
    EXPECT_EQ(m_renderer->GetLineIndices(), (std::vector<int32_t>{1, 2}));
  }
}

TEST_F(UserGeometrySyncTest, VerticesWithoutAKnownTagAreDropped) {
  for (const char* text : {"1,2,3,4,5,6,7,8;q:", "1,2,3,4,5,6,7,8;", "", "l:", ":::"}) {
    SCOPED_TRACE(text);
    m_sync->Apply(text);
    // Equal counts mean that no vertex is left open for a later group to pick up.
    EXPECT_EQ(size_t(m_renderer->GetFlushedVertex()), m_renderer->GetVertices().size());
    EXPECT_TRUE(m_renderer->GetLineIndices().empty());
    EXPECT_TRUE(m_renderer->GetPointIndices().empty());
  }
  // So they never join the next text's strokes.
  m_sync->Apply("1,2,3,4,5,6,7,8;q:");
  m_sync->Apply("1,1,1,1,1,1,1,1;l:");
  // One vertex makes no line; had the dropped one stayed open, the two would have formed a
  // segment.
  EXPECT_TRUE(m_renderer->GetLineIndices().empty());
}

TEST_F(UserGeometrySyncTest, OnlyOtherOccupiedSlotsAreReplayedAndSlotZeroDuringPlayback) {
  std::vector<std::string> texts(32);
  // The slot number is the x coordinate, so the x values found in the renderer tell which slots
  // were replayed.
  for (int slot = 0; slot < 4; ++slot)
    texts[size_t(slot)] = std::to_string(slot) + ",0,0,0.1,1,1,1,1;p:";
  StateSync::WorldState* state = m_core->GetWorldState();
  // Not connected and no playback: nothing.
  state->WriteSection(6, texts);
  m_sync->ApplyRemote();
  EXPECT_TRUE(m_renderer->GetVertices().empty());

  Connect(0b0111u);
  m_core->GetMultiplayerClient()->SetUserId(1);
  state->WriteSection(6, texts);
  m_sync->ApplyRemote();
  std::vector<float> xs;
  for (const auto& v : m_renderer->GetVertices()) xs.push_back(v.position.x);
  EXPECT_EQ(xs, (std::vector<float>{0.0f, 2.0f}));  // slot 1 is ours, slot 3 is empty

  // During playback slot 0 replays even when it is the local user's.
  m_renderer->Clear(false);
  m_core->GetMultiplayerClient()->SetUserId(0);
  m_core->GetNarrationPlayer()->SetState(2);
  m_sync->ApplyRemote();
  xs.clear();
  for (const auto& v : m_renderer->GetVertices()) xs.push_back(v.position.x);
  EXPECT_EQ(xs, (std::vector<float>{0.0f, 1.0f, 2.0f}));

  // Fewer texts than slots: those present are applied.
  m_renderer->Clear(false);
  // Slot 2 is still occupied but has no text now, leaving one vertex each from slots 0 and 1.
  state->WriteSection(6, std::vector<std::string>(texts.begin(), texts.begin() + 2));
  m_sync->ApplyRemote();
  EXPECT_EQ(m_renderer->GetVertices().size(), 2u);
}

TEST_F(UserGeometrySyncTest, SendSharesTheTextOnlyInAnActiveState) {
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  // What `record` below produces, with 0.07 written as 0.070.
  const std::string marker = "7.000,7.000,7.000,0.070,7,7,7,7;p:";
  const auto sent = [&] {
    for (const Network::Packet& packet : client->GetOutgoingPackets()) {
      // Built with an explicit size, since packet bytes may include zeros that would end a C
      // string early.
      const std::string bytes(reinterpret_cast<const char*>(packet.GetData()), packet.GetSize());
      if (bytes.find(marker) != std::string::npos) return true;
    }
    return false;
  };
  const auto record = [&] {
    m_renderer->AddVertex(glm::vec3(7.0f), 0.07f, 7, 7, 7, 7);
    m_sync->EndPoints();
    m_renderer->EndPoints();
  };
  record();
  m_sync->Send();
  // The text is emptied even when nobody receives it, so old strokes are not sent once a session
  // starts.
  EXPECT_TRUE(m_sync->GetText().empty());
  EXPECT_FALSE(sent());
  std::vector<std::string> section;
  m_core->GetWorldState()->ReadSection(6, section);
  for (const std::string& text : section) EXPECT_EQ(text.find(marker), std::string::npos);

  Connect(0b11u);
  record();
  m_sync->Send();
  EXPECT_TRUE(m_sync->GetText().empty());
  EXPECT_TRUE(sent());
}

}  // namespace
