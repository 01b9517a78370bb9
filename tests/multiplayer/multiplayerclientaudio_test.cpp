// The voice setter: what a microphone block becomes in each client state (fragmented kind
// 400 plus the 12-byte kind 254 live, scrambled unless recording; slot 0 of the voice table
// otherwise), muting, the narration gate and the refused oversized block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/udppacketheader.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "qfframework/qffixedconstants.h"
#include "qfframework/qfserialisation.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"

namespace {

namespace Offset = StateSync::RecordOffset;
constexpr int kVoiceSamples = 1354;
constexpr uint32_t kVoiceLoopback = 0x7F000001;

std::vector<int16_t> VoiceRamp() {
  std::vector<int16_t> samples(kVoiceSamples);
  for (int i = 0; i < kVoiceSamples; ++i) samples[size_t(i)] = int16_t((i * 37) % 2001 - 1000);
  return samples;
}

int32_t VoiceMean(const std::vector<int16_t>& samples) {
  int64_t sum = 0;
  for (size_t i = 0; i < samples.size() && i < size_t(kVoiceSamples); ++i)
    sum += std::abs(int32_t(samples[i]));
  return int32_t(sum / kVoiceSamples);
}

template <typename T>
T VoiceAt(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

class MultiplayerClientAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigManager::m_variables.SetIntVariable("localUDP", 0);
    ConfigManager::m_variables.SetIntVariable("multiplayerServerPort", 9);
    ConfigManager::m_variables.SetStringVariable("voiceScrambleKey", "");
    shared.Initialize();
  }
  void Connect() {
    ServerInfo info;
    info.address = kVoiceLoopback;
    info.name = "test";
    client.Connect(info, "");
    client.SetUserId(5);
  }
  // The update groups of kind 400 queued since `from`, joined: slot, time, count, bytes.
  std::vector<uint8_t> SentVoice(size_t from) const {
    std::vector<uint8_t> joined;
    const auto& out = client.GetOutgoingPackets();
    for (size_t i = from; i < out.size(); ++i) {
      if (out[i].GetSize() < 38 || VoiceAt<int32_t>(out[i].GetData() + 34) != 400) continue;
      joined.insert(joined.end(), out[i].GetData() + 38, out[i].GetData() + out[i].GetSize());
    }
    return joined;
  }
  // The 254 update at the start of the current packet: slot and mean.
  std::pair<int32_t, int32_t> CurrentMean() const {
    const uint8_t* packet = client.GetCurrentUpdatePacket().GetPointerConst();
    EXPECT_EQ(client.GetCurrentUpdatePacket().Tell(), 34u + 12u);
    EXPECT_EQ(VoiceAt<int32_t>(packet + 34), 254);
    return {VoiceAt<int32_t>(packet + 38), VoiceAt<int32_t>(packet + 42)};
  }
  std::vector<int16_t> Unscrambled(const std::vector<uint8_t>& sent) const {
    std::vector<uint8_t> bytes(sent.begin() + 16, sent.end());
    QF::XorScramble(bytes.data(), bytes.size(), QF::kVoiceScrambleKey);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
  }

  OvTest::LogCapture log;
  StateSync::WorldState shared;
  MultiplayerClient client{&shared};
};

TEST_F(MultiplayerClientAudioTest, ConnectedSendsTheScrambledBlockThenItsMean) {
  Connect();
  const std::vector<int16_t> samples = VoiceRamp();
  struct Case {
    const char* name;
    bool muted;
    std::vector<int16_t> samples;
    std::vector<int16_t> sent;
    int32_t mean;
  };
  const std::vector<int16_t> loudest(kVoiceSamples, int16_t(-32768));
  const Case cases[] = {
      {"plain", false, samples, samples, VoiceMean(samples)},
      {"muted", true, samples, std::vector<int16_t>(kVoiceSamples, 0), VoiceMean(samples)},
      {"loudest", false, loudest, loudest, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.SetIsMuted(c.muted);
    const size_t before = client.GetOutgoingPackets().size();
    client.UpdateAudioBuffer(c.samples.data(), 2708, 2.5);
    const std::vector<uint8_t> sent = SentVoice(before);
    ASSERT_EQ(sent.size(), 16u + 2708u);
    EXPECT_EQ(VoiceAt<int32_t>(sent.data()), 5);
    EXPECT_EQ(VoiceAt<double>(sent.data() + 4), 2.5);
    EXPECT_EQ(VoiceAt<int32_t>(sent.data() + 12), 2708);
    if (!c.muted && c.name[0] == 'p') {
      EXPECT_NE(std::memcmp(sent.data() + 16, c.samples.data(), 2708), 0) << "scrambled";
    }
    EXPECT_EQ(Unscrambled(sent), c.sent);
    EXPECT_EQ(CurrentMean(), std::make_pair(int32_t(5), c.mean));
  }
  // Nothing was written locally.
  EXPECT_EQ(shared.GetField<int32_t>(Offset::UserAudioBufferMeans), 0);
}

TEST_F(MultiplayerClientAudioTest, RecordingKeepsThePlainSamplesAndIdleWritesSlotZero) {
  const std::vector<int16_t> samples = VoiceRamp();
  // State 0: slot 0's record holds the samples and the time, entry 0 of the means the mean.
  client.UpdateAudioBuffer(samples.data(), 2708, 7.0);
  EXPECT_TRUE(client.GetOutgoingPackets().empty());
  const uint8_t* record = shared.GetVoiceTable().GetPointerConst();
  EXPECT_EQ(std::memcmp(record, samples.data(), 2708), 0);
  EXPECT_EQ(VoiceAt<double>(record + 2712), 7.0);
  EXPECT_EQ(shared.GetField<int32_t>(Offset::UserAudioBufferMeans), VoiceMean(samples));

  // Fewer samples: the mean of those present over a whole block.
  client.UpdateAudioBuffer(samples.data(), 1000, 8.0);
  std::vector<int16_t> half(samples.begin(), samples.begin() + 500);
  EXPECT_EQ(shared.GetField<int32_t>(Offset::UserAudioBufferMeans), VoiceMean(half));

  // State 3: one record of the plain update, then the mean in the frame's packet.
  QF::FileHandle stream = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  client.Record(stream);
  client.SetTime(3.0);
  client.UpdateAudioBuffer(samples.data(), 2708, 1.5);
  stream.Seek(0);
  double time = 0;
  uint32_t size = 0;
  QFSerialisation::Read(stream, time);
  QFSerialisation::Read(stream, size);
  ASSERT_EQ(size, 4u + 4u + 8u + 4u + 2708u);
  std::vector<uint8_t> body(size);
  stream.Read(body.data(), size);
  EXPECT_EQ(VoiceAt<int32_t>(body.data()), 400);
  EXPECT_EQ(VoiceAt<int32_t>(body.data() + 4), 0);
  EXPECT_EQ(VoiceAt<double>(body.data() + 8), 1.5);
  EXPECT_EQ(std::memcmp(body.data() + 20, samples.data(), 2708), 0) << "recorded plain";
  EXPECT_EQ(CurrentMean(), std::make_pair(int32_t(0), VoiceMean(samples)));
}

TEST_F(MultiplayerClientAudioTest, WhileANarrationPlaysOnlyConnectedSendsAndPausedWritesLocally) {
  const std::vector<int16_t> samples = VoiceRamp();
  client.SetIsNarrationPlaying(true);
  // State 1 (initialised) and 3 (recording): nothing at all.
  client.Init();
  client.UpdateAudioBuffer(samples.data(), 2708, 1.0);
  QF::FileHandle stream = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  client.Record(stream);
  client.UpdateAudioBuffer(samples.data(), 2708, 1.0);
  client.Update(0.1f);
  EXPECT_EQ(stream.GetSize(), 0u);
  EXPECT_EQ(shared.GetField<int32_t>(Offset::UserAudioBufferMeans), 0);
  // State 2: sent.
  client.Disconnect();
  Connect();
  const size_t before = client.GetOutgoingPackets().size();
  client.UpdateAudioBuffer(samples.data(), 2708, 1.0);
  EXPECT_EQ(SentVoice(before).size(), 16u + 2708u);
  // State 4: written locally.
  client.Pause();
  client.UpdateAudioBuffer(samples.data(), 2708, 4.0);
  EXPECT_EQ(VoiceAt<double>(shared.GetVoiceTable().GetPointerConst() + 2712), 4.0);
  client.Deinit();
}

TEST_F(MultiplayerClientAudioTest, ABlockLongerThanAVoiceRecordIsRefused) {
  std::vector<int16_t> samples(1400, 1000);
  Connect();
  const size_t before = client.GetOutgoingPackets().size();
  client.UpdateAudioBuffer(samples.data(), 2800, 1.0);
  EXPECT_EQ(client.GetOutgoingPackets().size(), before);
  EXPECT_TRUE(log.Contains("W: A voice block of 2800 bytes is refused")) << log.Text();
  client.Disconnect();
  client.UpdateAudioBuffer(samples.data(), 2800, 1.0);
  EXPECT_EQ(VoiceAt<double>(shared.GetVoiceTable().GetPointerConst() + 2712), 0.0);
  EXPECT_EQ(shared.GetField<int32_t>(Offset::UserAudioBufferMeans), 0);
}

}  // namespace
