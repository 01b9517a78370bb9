// The narration player over a Core without a window: refusals, library narrations played,
// paused, trimmed and stopped, the countdown, fades, the replay of due frames, re-dubbing,
// forwarding in a session, restoring and filming.
#include "narration/narrationplayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/narrationlibrary.h"
#include "hud/hud.h"
#include "menustates/menutestcore.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/udppacketheader.h"
#include "platform/csharpcallback.h"
#include "presentations/presentationmanager.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/presentationfiles.h"
#include "support/python.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// One state record: the kind, then its payload.
std::string Record(int32_t kind, const std::string& payload) {
  // The four bytes of the kind are copied in the machine's own byte order. A room record is
  // therefore 5 bytes long: 4 for kind 224 and 1 for the flag.
  std::string bytes(reinterpret_cast<const char*>(&kind), 4);
  return bytes + payload;
}
// Copies the value's memory as it lies, so T must be trivially copyable, and the width of the
// argument's type decides how many bytes are written. That is why callers cast literals, as in
// int32_t(0) for 4 bytes or uint64_t(0) for 8.
template <typename T>
std::string Bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}
std::string RoomOn(bool on) {
  // Built by count and character, because a plain "\0" literal would give an empty string and lose
  // the flag byte.
  return Record(224, std::string(1, on ? '\1' : '\0'));
}
std::string ViewerAt(float x, float y, float z) {
  return Record(233, Bytes(x) + Bytes(y) + Bytes(z));
}
// The time is stored in the record as well as in the frame around it, so a test that moves a voice
// frame has to change both. The payload is 4 + 8 + 4 + 2,708 = 2,724 bytes, and 2,728 with the
// kind.
std::string Voice(double time, char sample) {
  return Record(400,
                Bytes(int32_t(0)) + Bytes(time) + Bytes(int32_t(2708)) + std::string(2708, sample));
}

// A recording: frames of (time, length, records).
class RecordingBuilder {
 public:
  // The stored length counts the records alone, not the 12 bytes of time and length before them: a
  // frame with one room record takes 8 + 4 + 5 = 17 bytes. Times are neither sorted nor checked,
  // so callers add frames in the order they should play.
  RecordingBuilder& Frame(double time, const std::string& records) {
    m_bytes += Bytes(time) + Bytes(int32_t(records.size())) + records;
    return *this;
  }
  QF::FileHandle File() const {
    QF::FileHandle file = NewMemoryFileHandle();
    file.Write(m_bytes.data(), m_bytes.size());
    // Writing leaves the position at the end, so the handle is rewound for a reader to begin at
    // the first frame.
    file.Seek(0);
    return file;
  }
  const std::string& Str() const { return m_bytes; }

 private:
  std::string m_bytes;
};

// Appends its name to a log shared with the other callbacks, so that one vector shows how often
// they fired and in which order. The log is held by reference and must outlive the callback.
class Counter : public CSharpCallback {
 public:
  Counter(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
  void PerformVoidCallback() override { m_log.push_back(m_name); }

 private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

// Gives the tests the player, library and world state of one Core, with the three player callbacks
// writing to one log. Time passes for the player through the steps a test hands to Update, so the
// tests control the clock exactly.
class NarrationPlayerTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    Library().ReloadLibrary();
    Player().SetNarrationPlayCallback(&m_play);
    Player().SetNarrationStopCallback(&m_stop);
    Player().SetNarrationPlayingCallback(&m_playing);
  }
  void TearDown() override {
    // The player was given the addresses of this fixture's members, so they are taken back before
    // the fixture goes. The base class comes last because Player() still needs the Core.
    Player().SetNarrationPlayCallback(nullptr);
    Player().SetNarrationStopCallback(nullptr);
    Player().SetNarrationPlayingCallback(nullptr);
    MenuCoreTest::TearDown();
  }
  NarrationPlayer& Player() { return *TheCore().GetNarrationPlayer(); }
  NarrationLibrary& Library() { return *TheCore().GetNarrationLibrary(); }
  StateSync::WorldState& World() { return *TheCore().GetWorldState(); }
  // Stores a library narration "<name>.ovn".
  void Store(const std::string& name, const RecordingBuilder& recording, int32_t seconds = 9) {
    // A failed assertion here marks the test as failed but returns from Store alone, so the
    // calling test runs on. The seconds are stored as given and need not match the last frame's
    // time.
    ASSERT_FALSE(Library()
                     .CreateNarrationFile(7, name, recording.File(), seconds, {"p"}, {"s.png"},
                                          NewMemoryFileHandle())
                     .empty());
  }
  // The recordings switch this flag from frame to frame, so its value tells which of their room
  // frames was applied last.
  bool RoomIsOn() { return World().GetField<bool>(Offset::IsRoomOn); }
  int Count(const std::string& name) {
    return int(std::count(m_calls.begin(), m_calls.end(), name));
  }

  // Declared before the callbacks that refer to it: members are destroyed in reverse order, so the
  // log outlives them.
  std::vector<std::string> m_calls;
  Counter m_play{m_calls, "play"}, m_stop{m_calls, "stop"}, m_playing{m_calls, "playing"};
};

TEST_F(NarrationPlayerTest, RefusalsLogTheirTextAndTheLocation) {
  const struct {
    const char* text;
    std::function<bool(NarrationPlayer&)> call;
  } cases[] = {
      {"Must be playing to pause. Not pausing.",
       [](NarrationPlayer& p) { return p.PausePlaying(); }},
      {"Must be paused to resume. Not resuming.",
       [](NarrationPlayer& p) { return p.ResumePlaying(); }},
      {"NarrationPlayer is in wrong state to stop playing.",
       [](NarrationPlayer& p) { return p.StopPlaying(); }},
      {"Must be paused to trim narration. Not trimming.",
       [](NarrationPlayer& p) { return p.TrimRemaining(); }},
  };
  // Each refused call must leave the player Idle, which is also the state that the next case
  // relies on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new capture for each case keeps the text of an earlier refusal from satisfying a later
    // check.
    OvTest::LogCapture log;
    EXPECT_FALSE(c.call(Player()));
    // The match ends at "line:", so code may move within the player's source without breaking the
    // test.
    EXPECT_TRUE(log.Contains(std::string("E: ") + c.text +
                             "\nFile:sources/narration/narrationplayer\nline:"))
        << log.Text();
    EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);
  }
  // A stopped recording waits to be saved or discarded.
  Player().SetState(NarrationPlayer::RecordingStopped);
  OvTest::LogCapture log;
  EXPECT_FALSE(Player().StartRecording());
  EXPECT_TRUE(log.Contains("NarrationPlayer is in wrong state for recording.")) << log.Text();
  Player().DiscardRecording();
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);
  EXPECT_EQ(Player().GetPlaybackPercentage(), 0.0f);
}

// The failure is logged twice: by the library under the file name with its extension, and by the
// player under the name it was given. No callback may fire for a narration that never started.
TEST_F(NarrationPlayerTest, PlayingAMissingNarrationIsRefused) {
  OvTest::LogCapture log;
  EXPECT_FALSE(Player().Play("x"));
  EXPECT_TRUE(log.Contains("E: Narration Library does not contain file 'x.ovn'")) << log.Text();
  EXPECT_TRUE(log.Contains("E: Recording named 'x' not found. Not playing.")) << log.Text();
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);
  EXPECT_TRUE(m_calls.empty());
}

// The clock goes to 0.1, stays there for the long step, reaches 0.3, stands still during the
// pause, then goes on to 0.7 and 1.1. The frames lie at 0, 0.25, 0.25 and 1.0.
TEST_F(NarrationPlayerTest, DueFramesReplayInOrderAndTheEndStops) {
  Store("tour", RecordingBuilder()
                    .Frame(0.0, RoomOn(true))
                    .Frame(0.25, RoomOn(false))
                    .Frame(0.25, ViewerAt(1, 2, 3))
                    .Frame(1.0, RoomOn(true)));
  ASSERT_TRUE(Player().Play("tour"));
  EXPECT_EQ(m_calls, std::vector<std::string>({"play"}));
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Playing);
  EXPECT_EQ(Player().GetPlayingNarrationName(), "tour");

  Player().Update(0.1f);  // the frame at 0
  EXPECT_TRUE(RoomIsOn());
  // A long frame does not move the clock.
  Player().Update(0.6f);
  // The step of 0.6 s is dropped whole, not shortened. A step of 0.5 s still counts, which the
  // trim test depends on.
  EXPECT_FLOAT_EQ(float(Player().GetElapsedSeconds()), 0.1f);
  EXPECT_TRUE(RoomIsOn());
  // Two frames of one time replay in one step; the viewer pose is then taken once.
  Player().Update(0.2f);
  // At 0.3 both frames of 0.25 are due. The room shows that the first was applied, the viewer
  // position that the second was.
  EXPECT_FALSE(RoomIsOn());
  EXPECT_TRUE(Player().GetHasAppliedViewerPosition());
  EXPECT_EQ(Player().GetLastViewerPosition(), glm::vec3(1, 2, 3));

  // Paused, the clock and the cursor stay.
  const float cursor = Player().GetPlaybackPercentage();
  ASSERT_TRUE(Player().PausePlaying());
  Player().Update(5.0f);
  // The 5 s step would be dropped for its length even while playing. This one is short enough to
  // count, so it is the step that proves the pause.
  Player().Update(0.4f);
  EXPECT_EQ(Player().GetPlaybackPercentage(), cursor);
  EXPECT_FALSE(RoomIsOn());
  ASSERT_TRUE(Player().ResumePlaying());

  // The step that replays the last frame returns at once; the next stops.
  Player().Update(0.4f);
  // Drops what was logged so far, so that the check for an empty log below covers just the step
  // that replays the last frame.
  m_calls.clear();
  Player().Update(0.4f);
  EXPECT_TRUE(RoomIsOn());
  EXPECT_EQ(Player().GetPlaybackPercentage(), 1.0f);
  EXPECT_TRUE(m_calls.empty());
  // No frame is left to read, so this step ends the narration: the stop callback fires first, then
  // the playing callback, and the percentage falls from 1 back to 0.
  Player().Update(0.1f);
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);
  EXPECT_EQ(m_calls, std::vector<std::string>({"stop", "playing"}));
  EXPECT_EQ(Player().GetPlaybackPercentage(), 0.0f);
}

// A recording with the narrator's head and no viewer position is seen from the head (a film
// would otherwise wait for a viewer that never comes); a viewer position that comes later
// still takes over.
TEST_F(NarrationPlayerTest, AHeadWithoutAViewerPositionPlacesTheViewerThereUntilOneComes) {
  const float pose[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, -1.5f, 1.5f, 1};
  std::string head = Bytes(int32_t(0));
  // Appended by pointer and length, because the pose contains zero bytes. With the leading integer
  // the payload is 4 + 64 = 68 bytes.
  head.append(reinterpret_cast<const char*>(pose), sizeof pose);
  Store("heads", RecordingBuilder()
                     .Frame(0.0, RoomOn(true))
                     .Frame(0.2, Record(204, head))
                     .Frame(0.4, ViewerAt(1, 2, 3))
                     .Frame(1.0, RoomOn(true)));
  ASSERT_TRUE(Player().Play("heads"));
  Player().Update(0.1f);
  EXPECT_FALSE(Player().GetHasAppliedViewerPosition()) << "no pose yet";
  // The clock is now at 0.3, past the head frame at 0.2 but before the viewer frame at 0.4, so the
  // head alone has to supply the viewer.
  Player().Update(0.2f);
  EXPECT_TRUE(Player().GetHasAppliedViewerPosition());
  EXPECT_FALSE(Player().GetIsThirdPerson());
  // The position reads as zero, not as the translation (0, -1.5, 1.5) in the last row of the pose
  // array.
  EXPECT_EQ(Player().GetLastViewerPosition(), glm::vec3(0.0f));
  Player().Update(0.2f);
  EXPECT_EQ(Player().GetLastViewerPosition(), glm::vec3(1, 2, 3));
  EXPECT_TRUE(Player().GetIsThirdPerson()) << "recorded away from the head";
  ASSERT_TRUE(Player().StopPlaying());
}

// The frames at 5 s are never reached, so neither narration can end by itself. The stop in the log
// can only come from the second Play, and it must precede the new play callback.
TEST_F(NarrationPlayerTest, PlayWhilePlayingStopsFirst) {
  Store("a", RecordingBuilder().Frame(5.0, RoomOn(true)));
  Store("b", RecordingBuilder().Frame(5.0, RoomOn(true)));
  ASSERT_TRUE(Player().Play("a"));
  ASSERT_TRUE(Player().Play("b"));
  EXPECT_EQ(m_calls, std::vector<std::string>({"play", "stop", "play"}));
  EXPECT_EQ(Player().GetPlayingNarrationName(), "b");
  // A playing presentation keeps library narrations out.
  Player().StopPlaying();
  OvTest::StartLongPresentation(TheCore(), Home());
  // The player is stopped while the presentation goes on, so the refusal below rests on the
  // presentation and not on a narration that is still playing.
  Player().StopPlaying();
  OvTest::LogCapture log;
  EXPECT_FALSE(Player().Play("a"));
  EXPECT_TRUE(log.Contains("Unable to play narration because a presentation is playing."));
  TheCore().GetPresentationManager()->StopPlaying();
}

// Trimming writes the part already replayed back under the same name. The length becomes the time
// played, and other fields such as the project names stay.
TEST_F(NarrationPlayerTest, TrimKeepsWhatWasPlayed) {
  const RecordingBuilder full = RecordingBuilder()
                                    .Frame(0.0, RoomOn(true))
                                    .Frame(2.0, RoomOn(false))
                                    .Frame(4.0, RoomOn(true));
  // Right after Play nothing has been read: the stored recording is empty, of 0 seconds.
  Store("cut", full);
  // There is no Update between playing and pausing, so not even the frame at time 0 has been read.
  ASSERT_TRUE(Player().Play("cut"));
  ASSERT_TRUE(Player().PausePlaying());
  ASSERT_TRUE(Player().TrimRemaining());
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);
  NarrationFile trimmed = Player().ReadNarrationFile("cut");
  EXPECT_EQ(trimmed.narration.recording.GetSize(), 0u);
  EXPECT_EQ(trimmed.narration.narrationDurationSeconds, 0);
  EXPECT_EQ(trimmed.projectNames, std::vector<std::string>({"p"}));
  // An empty recording ends at once.
  ASSERT_TRUE(Player().Play("cut"));
  Player().Update(0.1f);
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);

  // Cut after the second frame: the first two frames stay, the time played is the length.
  Store("part", full);
  ASSERT_TRUE(Player().Play("part"));
  // Six steps of 0.5 s bring the clock to 3.0, past the frame at 2.0 and short of the one at 4.0.
  // A single step of 3 s would be dropped for its length.
  for (int i = 0; i < 6; ++i) Player().Update(0.5f);
  ASSERT_TRUE(Player().PausePlaying());
  ASSERT_TRUE(Player().TrimRemaining());
  trimmed = Player().ReadNarrationFile("part");
  const std::string kept =
      RecordingBuilder().Frame(0.0, RoomOn(true)).Frame(2.0, RoomOn(false)).Str();
  EXPECT_EQ(trimmed.narration.recording.ReadToString(), kept);
  // The length is the 3 s on the clock, neither the 2 s of the last frame kept nor the 9 s first
  // stored.
  EXPECT_EQ(trimmed.narration.narrationDurationSeconds, 3);
}

TEST_F(NarrationPlayerTest, CountdownShowsEachSecondOnceThenRecords) {
  ConfigManager::SetIntVariable("localUDP", 0);
  Player().RecordWithCountdown("talk");
  Player().RecordWithCountdown("other");  // the running countdown keeps its name
  std::vector<std::string> shown;
  std::string last;
  int steps = 0;
  // The bound of 400 steps turns a countdown that never ends into a failed check instead of a
  // hang; 3 s at 60 steps a second need about 180.
  while (Player().GetState() == NarrationPlayer::Idle && steps < 400) {
    Player().Update(1.0f / 60.0f);
    ++steps;
    const std::string text = TheCore().GetHUD()->GetLastMessage().text;
    // A message that stays up for many steps is listed once. As `last` starts empty, a HUD without
    // a message adds nothing to the list.
    if (text != last) shown.push_back(text);
    last = text;
  }
  EXPECT_EQ(shown, std::vector<std::string>({" 3 ", " 2 ", " 1 "}));
  // One step of tolerance, because 1/60 has no exact float value and the sum may cross 3 s a step
  // early or late.
  EXPECT_NEAR(steps, 180, 1);
  EXPECT_EQ(TheCore().GetHUD()->GetLastMessage().milliseconds, 1000);
  ASSERT_EQ(Player().GetState(), NarrationPlayer::Recording);
  EXPECT_EQ(Player().GetCurrentRecordingName(), "talk");
  // Recording involves both objects: the multiplayer client has to enter its own recording state
  // along with the player.
  EXPECT_EQ(TheCore().GetMultiplayerClient()->GetState(), MultiplayerClient::State::Recording);
  EXPECT_TRUE(Player().InterfacesShouldHide());  // the thumbnail frames

  // The snapshot went into the recording; with no project open its name is "\n".
  TheCore().GetMultiplayerClient()->Update(0.01f);
  ASSERT_TRUE(Player().StopRecording());
  EXPECT_EQ(Player().GetState(), NarrationPlayer::RecordingStopped);
  // The recording can be read as soon as it is stopped, before SaveRecording puts it in the
  // library.
  EXPECT_GT(Player().GetRecordingFile().GetSize(), 0u);
  ASSERT_TRUE(Player().SaveRecording());
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);
  EXPECT_EQ(Player().GetRecordingNames(), std::vector<std::string>({"talk"}));
  // The "\n" written for a missing project must not come back as the name of a required project.
  EXPECT_TRUE(Player().GetRecordingRequiredProjects("talk").empty());

  // Restoring it with no project loaded ends the restore.
  ASSERT_TRUE(Player().RestoreState("talk"));
  // At most five steps, so a restore that hangs fails the checks below instead of looping forever.
  for (int i = 0; i < 5 && Player().GetState() != NarrationPlayer::Idle; ++i) Player().Update(0.1f);
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);
  EXPECT_FALSE(Player().GetIsRestoringState());
}

// A presentation's narration is handed over as a file, not looked up in the library. The old scene
// fades out before the clock starts, and the fade-in then overlaps the first frames.
TEST_F(NarrationPlayerTest, APresentationNarrationFadesOutThenIn) {
  PresentationFile::Narration narration;
  narration.narrationName = "slides";
  narration.narrationRecording =
      RecordingBuilder().Frame(0.0, RoomOn(false)).Frame(9.0, RoomOn(true)).File();
  ASSERT_TRUE(Player().PlayPresentation(narration));
  EXPECT_TRUE(m_calls.empty());  // no play callback
  // Playing, another is refused.
  OvTest::LogCapture log;
  EXPECT_FALSE(Player().PlayPresentation(narration));
  EXPECT_TRUE(log.Contains("NarrationPlayer is in wrong state for playing."));
  // Exactly 2 s of fade-out, with no frame and no callback.
  ASSERT_TRUE(RoomIsOn());  // the default state
  // Nineteen steps make 1.9 s, which leaves a last bit of the fade-out for the twentieth.
  for (int i = 0; i < 19; ++i) Player().Update(0.1f);
  EXPECT_TRUE(RoomIsOn());
  EXPECT_GT(Player().GetFadeOutSeconds(), 0.0f);
  Player().Update(0.1f);
  // The fade-out has to end at exactly 0. The step that ends it sets the full 2 s of fade-in but
  // uses up none of it, and the clock is still at 0.
  EXPECT_EQ(Player().GetFadeOutSeconds(), 0.0f);
  EXPECT_FLOAT_EQ(Player().GetFadeInSeconds(), 2.0f);
  EXPECT_TRUE(RoomIsOn());
  EXPECT_TRUE(m_calls.empty());
  EXPECT_EQ(Player().GetElapsedSeconds(), 0.0);
  // Then the fade-in runs while frames replay.
  Player().Update(0.1f);
  // The frame at time 0 switches the room off now, which shows that it was held back during the
  // fade-out.
  EXPECT_FALSE(RoomIsOn());
  EXPECT_FLOAT_EQ(Player().GetFadeInSeconds(), 1.9f);
  // A presentation's narration is not the library's to change.
  ASSERT_TRUE(Player().PausePlaying());
  // Cleared so that the text searched for below can only come from the two refused changes.
  log.Clear();
  EXPECT_FALSE(Player().TrimRemaining());
  Player().SetIsRedubbingAudio(true);
  // The setter returns nothing, so its refusal shows only in the flag staying false and in the
  // log.
  EXPECT_FALSE(Player().GetIsRedubbingAudio());
  EXPECT_EQ(log.Text().find("Cannot change a presentation's narration.") != std::string::npos,
            true);
  ASSERT_TRUE(Player().StopPlaying());
}

TEST_F(NarrationPlayerTest, RedubDropsOldVoiceAndAppendsTheNew) {
  const std::string state = RoomOn(true);
  Store("dub", RecordingBuilder()
                   .Frame(0.0, state)
                   .Frame(0.05, Voice(0.05, 'a'))
                   .Frame(0.1, RoomOn(false))
                   .Frame(9.0, RoomOn(true)));
  ASSERT_TRUE(Player().Play("dub"));
  Player().SetIsRedubbingAudio(true);
  ASSERT_TRUE(Player().GetIsRedubbingAudio());
  // As many bytes as one voice record carries, so this buffer fills exactly one chunk.
  std::vector<uint8_t> voice(2708, 'n');
  Player().UpdateAudioBuffer(voice.data(), voice.size(), 1.5);
  Player().Update(0.2f);  // three frames: one voice chunk appended after the first
  // The old voice frame at 0.05 is gone. The new chunk stands in a frame of its own, and both of
  // its times are 0.0, that of the frame before it, not the 1.5 passed with the audio. The frame
  // at 9.0 is absent because it was not due yet.
  const std::string expected = RecordingBuilder()
                                   .Frame(0.0, state)
                                   .Frame(0.0, Voice(0.0, 'n'))
                                   .Frame(0.1, RoomOn(false))
                                   .Str();
  EXPECT_EQ(Player().GetRedubFile().ReadToString(), expected);
  // Stopping stores the re-dubbed recording.
  ASSERT_TRUE(Player().StopPlaying());
  // What is stored ends where playing stopped: the frame at 9.0, never reached, is lost from the
  // library's copy too.
  EXPECT_EQ(Player().ReadNarrationFile("dub").narration.recording.ReadToString(), expected);
}

TEST_F(NarrationPlayerTest, AConnectedPlayerForwardsFrames) {
  ConfigManager::SetIntVariable("localUDP", 0);
  MultiplayerClient& client = *TheCore().GetMultiplayerClient();
  client.Init();
  ServerInfo server;
  server.address = 0x7f000001;
  client.Connect(server, "");
  // No server runs in this test; the client counts as connected without an answer.
  ASSERT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  const std::string small = RoomOn(false);
  const std::string large = Record(500, Bytes(int32_t(1359)) + std::string(1359, 'x'));
  // With the 34 bytes before the records this makes 1,401, one byte more than 1,400.
  ASSERT_EQ(large.size(), 1367u);  // 1,367 + 34 > 1,400
  Store("live", RecordingBuilder().Frame(0.0, small).Frame(0.0, large).Frame(9.0, small));
  ASSERT_TRUE(Player().Play("live"));
  World().SetField<uint8_t>(Offset::NarrationState, NarrationPlayer::Playing);
  // The small frame would switch the room off, so starting with it on makes a frame applied
  // locally visible.
  World().SetField<bool>(Offset::IsRoomOn, true);
  // Connecting may have queued packets already, so this count is the index of the first one that
  // the step adds.
  const size_t before = client.GetOutgoingPackets().size();
  Player().Update(0.1f);
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Playing);
  EXPECT_TRUE(RoomIsOn());  // nothing applied locally
  const auto& out = client.GetOutgoingPackets();
  // Both frames at time 0 are due in this step: one packet for the small frame and at least two
  // fragments for the large one.
  ASSERT_GE(out.size(), before + 3);
  Network::Packet packet = out[before];
  // The 34 bytes are the 4 of "ov01" and a header of 30. In a packet that is not split, the header
  // is zero except for byte 12, which holds 'h'.
  ASSERT_EQ(packet.GetSize(), 34u + small.size());
  EXPECT_EQ(std::memcmp(packet.GetData(), "ov01", 4), 0);
  std::string header(reinterpret_cast<const char*>(packet.GetData()) + 4, 30);
  std::string zeros(30, '\0');
  zeros[12] = 'h';
  EXPECT_EQ(header, zeros);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.GetData()) + 34, small.size()), small);
  // The large frame went as fragments of one group.
  UDPPacketHeader first = UDPPacketHeader::Decode(out[before + 1].GetData() + 4);
  EXPECT_GE(first.groupSize, 2);
  ASSERT_TRUE(Player().StopPlaying());
  client.Disconnect();
  client.Deinit();
}

TEST_F(NarrationPlayerTest, ReadingChecksTheFile) {
  const boost::filesystem::path folder = DataLibraries::DataPath("narration");
  // Opening an output file does not create its folder, so the folder must exist before the first
  // write.
  std::filesystem::create_directories(folder.string());
  auto write = [&](const std::string& name, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the library reads it.
    std::ofstream((folder / (name + ".ovn")).string(), std::ios::binary) << bytes;
  };
  // Format 7 from a later build reads; the duration of a record without lists is at byte 14.
  std::string v7 = Bytes(uint16_t(7)) + Bytes(uint32_t(999999)) + Bytes(int32_t(0)) +
                   Bytes(int32_t(0)) + Bytes(int32_t(12)) + Bytes(uint64_t(0)) + Bytes(uint64_t(0));
  // The fields before the duration take 2 + 4 + 4 + 4 = 14 bytes. The duration adds 4, and two
  // empty blocks add 8 each for their lengths.
  ASSERT_EQ(v7.size(), 34u);
  write("v7", v7);
  // 2^31 - 1 strings claimed, and a file cut inside its recording.
  write("huge", Bytes(uint16_t(1)) + Bytes(uint32_t(1)) + Bytes(int32_t(0x7fffffff)) + "abcd");
  write("cut", Bytes(uint16_t(1)) + Bytes(uint32_t(1)) + Bytes(int32_t(0)) + Bytes(int32_t(0)) +
                   Bytes(int32_t(1)) + Bytes(uint64_t(100)) + "short");
  // The index is built from the folder again.
  std::filesystem::remove(DataLibraries::DataPath("narrationLibrary.json").string());
  // The files were written past the library, which has to reload before it knows their names.
  Library().ReloadLibrary();
  EXPECT_EQ(Player().GetRecordingDurationSeconds("v7"), 12);
  // Just four bytes follow the claimed count, so reading must end in an error.
  EXPECT_THROW(Player().ReadNarrationFile("huge"), std::runtime_error);
  // Caught by hand because the message is compared as well. ADD_FAILURE covers the case that
  // nothing is thrown.
  try {
    Player().ReadNarrationFile("cut");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // The length of 100 is itself complete in the file, so the 8-byte read that fails is the one
    // for the block after the recording.
    EXPECT_STREQ(e.what(), "IO Error. Failed on ReadUInt64 in QFSerialisation line 231");
  }
}

TEST_F(NarrationPlayerTest, SavedFilesReadFieldByField) {
  ConfigManager::SetIntVariable("localUDP", 0);
  ASSERT_TRUE(Player().StartRecording());
  // This step gives the recording its content; the script below requires at least one frame with
  // records.
  TheCore().GetMultiplayerClient()->Update(0.01f);
  ASSERT_TRUE(Player().StopRecording());
  Player().RequireSupplementalFile("slide.png");
  ASSERT_TRUE(Player().SaveRecording());  // an unnamed recording is named by its time
  const std::vector<std::string> names = Player().GetRecordingNames();
  ASSERT_EQ(names.size(), 1u);
  // The name depends on the clock, so only its length of 19 characters is compared.
  EXPECT_EQ(names[0].size(), std::string("2026-01-01_00-00-00").size());
  const std::string path = DataLibraries::DataPath("narration/" + names[0] + ".ovn").string();
  std::string output;
  // A reader independent of the C++ code checks the layout. The "<" turns off padding, so the
  // first three fields take 10 bytes, not 12. With the 9 letters of slide.png the duration lies at
  // byte 27, the recording's size at 31 and its first frame at 39. The last assertion rejects
  // anything after the final block.
  EXPECT_EQ(OvTest::RunPythonIn("/",
                                "import struct, sys\n"
                                "d = open('" +
                                    path +
                                    "', 'rb').read()\n"
                                    "v, b, p = struct.unpack_from('<HIi', d, 0)\n"
                                    "assert v == 1 and p == 0, (v, p)\n"
                                    "s, = struct.unpack_from('<i', d, 10)\n"
                                    "assert s == 1\n"
                                    "n, = struct.unpack_from('<i', d, 14)\n"
                                    "assert d[18:18 + n] == b'slide.png'\n"
                                    "o = 18 + n\n"
                                    "dur, r = struct.unpack_from('<iQ', d, o)\n"
                                    "o += 12 + r\n"
                                    "t, l = struct.unpack_from('<di', d, o - r)\n"
                                    "assert r > 0 and l > 0\n"
                                    "v, = struct.unpack_from('<Q', d, o)\n"
                                    "assert o + 8 + v == len(d)\n",
                                &output),
            0)
      << output;
}

// A film takes the name of the narration being played. With film.mp4 and film2.mp4 present the
// next is film3.mp4, as numbering starts at 2. The setting of 1080 is the height, and Mono makes
// it 1920 by 1080.
TEST_F(NarrationPlayerTest, VideoNamesAreNumberedAndSized) {
  Store("film", RecordingBuilder().Frame(9.0, RoomOn(true)));
  ASSERT_TRUE(Player().Play("film"));
  const boost::filesystem::path videos =
      QF::FileSystem::GetAbsolutePath("", QF::Location::UserVideos);
  std::filesystem::create_directories(videos.string());
  for (const char* existing : {"film.mp4", "film2.mp4"})
    std::ofstream((videos / existing).string()) << "x";
  ConfigManager::SetStringVariable("videoCaptureMode", "Mono");
  ConfigManager::SetIntVariable("videoCaptureResolution", 1080);
  Player().RecordVideo();
  // The cast gives null for a receiver of another type, and the assertion after it then ends the
  // test before the pointer is used.
  auto receiver = std::dynamic_pointer_cast<KeyFrameCaptureReceiver>(
      TheCore().GetCaptureManager()->GetReciever());
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver->GetPath(), (videos / "film3.mp4").string());
  EXPECT_EQ(receiver->GetSize(), glm::ivec2(1920, 1080));
  TheCore().GetCaptureManager()->SetReciever(nullptr);
  ASSERT_TRUE(Player().StopPlaying());
}

TEST(NarrationPlayerSizes, SerializedSizes) {
  // A string costs 4 bytes for its length and one for each character: 4 + 3 = 7.
  EXPECT_EQ(NarrationPlayer::GetSerializedSize(std::string("abc")), 7);
  // A list adds 4 bytes for its count, and an empty string still costs its length field: 4 + (4 +
  // 2) + (4 + 0) = 14.
  EXPECT_EQ(NarrationPlayer::GetSerializedSize(std::vector<std::string>{"ab", ""}), 14);
}

}  // namespace
