// The audio scene: the capture step over a simulated microphone (where each block goes), and
// playback through OpenAL Soft's wave writer (tones, voice blocks, spatial placement, device
// switches). The playback cases run in a child process of this program, as OpenAL reads its
// driver settings once per process.
#include "audio/audioscene.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "audio/audiorecorder.h"
#include "capture/dronecamera.h"
#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/voicekey.h"
#include "narration/narrationplayer.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

constexpr const char* kWaveFileVariable = "ORVANTA_AUDIO_WAVE_FILE";

ServerInfo AudioSceneServer() {
  ServerInfo info;
  info.address = 0x7F000001;
  info.name = "test";
  return info;
}

// The settings the scene reads, set before it is made. (The shipped defaults stay off the
// resource path: later folders' tests bring their own.)
struct AudioSceneSettings {
  AudioSceneSettings() {
    ConfigManager::m_variables.SetStringVariable("defaultAudioInput", "");
    ConfigManager::m_variables.SetStringVariable("defaultAudioOutput", "");
    ConfigManager::m_variables.SetBoolVariable("useSpatialAudio", false);
    ConfigManager::m_variables.SetStringVariable("voiceScrambleKey",
                                                 "d62d5cf02dff9d5915241eec12ce4799");
  }
};

class AudioSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.Initialize();
    links.client = &client;
    links.narration = &narration;
    links.drone = &drone;
    links.recorder = &recorder;
    links.world = &world;
    scene.SetLinks(links);
    auto capture = std::make_unique<Platform::SimulatedAudioCapture>();
    microphone = capture.get();
    scene.GetDeviceSelector()->SetInputDevice(std::move(capture));
  }
  void Speak(int32_t count, int16_t (*sample)(int)) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) samples[size_t(i)] = sample(i);
    microphone->Push(samples.data(), count);
  }

  AudioSceneSettings settings;
  StateSync::WorldState world;
  MultiplayerClient client{&world};
  NarrationPlayer narration{nullptr};
  DroneCamera drone{nullptr};
  AudioRecorder recorder;
  AudioScene::Links links;
  AudioScene scene{nullptr};
  Platform::SimulatedAudioCapture* microphone = nullptr;
};

}  // namespace

// A block is read only once more than one waits; its amplitude is the mean absolute sample.
TEST_F(AudioSceneTest, TheCaptureStepReadsOneBlockOnceMoreThanOneWaits) {
  EXPECT_TRUE(microphone->IsStarted());
  Speak(1354, [](int i) { return int16_t(i % 2 ? 1000 : -1000); });
  scene.Update(0.1f);
  EXPECT_EQ(microphone->AvailableSamples(), 1354) << "exactly one block waiting: nothing read";
  EXPECT_EQ(scene.GetCaptureAmplitude(), 0);
  Speak(1, [](int) { return int16_t(5); });
  scene.Update(0.1f);
  EXPECT_EQ(microphone->AvailableSamples(), 1) << "one block read, the rest waits";
  EXPECT_EQ(scene.GetCaptureAmplitude(), 1000);
  EXPECT_DOUBLE_EQ(scene.GetCaptureBuffer().timestamp, double(0.1f) + double(0.1f));

  Speak(1400, [](int) { return int16_t(0); });
  scene.Update(0.1f);
  EXPECT_EQ(scene.GetCaptureAmplitude(), 0) << "silence";

  scene.GetDeviceSelector()->SetInputDevice(std::unique_ptr<Platform::IAudioCapture>());
  scene.Update(0.1f);
  EXPECT_EQ(scene.GetCaptureAmplitude(), 0);
}

TEST_F(AudioSceneTest, TheRecorderEncodesEveryCapturedBlock) {
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  OvTest::UseTemporaryHome(env, home.Path());
  recorder.StartRecording();
  ASSERT_EQ(recorder.GetState(), 1);
  for (int block = 0; block < 3; ++block) {
    Speak(1355, [](int i) { return int16_t(i * 3); });
    scene.Update(0.12f);
  }
  EXPECT_EQ(recorder.GetSamplesEncoded() / 1152 * 1152, 3 * 1354 / 1152 * 1152);
  recorder.StopRecording();
  EXPECT_EQ(recorder.GetSamplesEncoded(), 3 * 1354);
}

// ---- Playback through the wave writer (child process) ------------------------------------------

namespace {

// Writes `samples` scrambled (unless slot 0) into `slot`'s voice record at `time`.
void AudioScenePutVoice(StateSync::WorldState& world, int slot, std::vector<int16_t> samples,
                        double time) {
  uint8_t record[StateSync::WorldState::kVoiceSlotSize] = {};
  if (slot != 0) QF::XorScramble(samples.data(), samples.size() * 2, VoiceScrambleKey().c_str());
  std::memcpy(record, samples.data(), samples.size() * 2);
  std::memcpy(record + 2712, &time, 8);
  world.SetVoiceSlot(uint32_t(slot), record);
}

glm::vec3 AudioSceneSourcePosition(AudioScene::StreamingSource& source) {
  glm::vec3 p(-1.0f);
  alGetSource3f(source.GetSourceName(), AL_POSITION, &p.x, &p.y, &p.z);
  return p;
}

}  // namespace

// Run only in the child started below, with OpenAL writing to a wave file.
TEST_F(AudioSceneTest, WaveProbeJoinAndLeaveTones) {
  if (!std::getenv(kWaveFileVariable)) return;
  ASSERT_NE(scene.GetDeviceSelector()->GetCurrentOutputContext(), nullptr);
  client.Connect(AudioSceneServer(), "");
  client.SetUserId(1);
  client.SetClientSlots(0b0110);
  scene.Update(0.01f);
  EXPECT_EQ(scene.GetToneSource().GetFreeBufferCount(), 8u) << "a session's first update: no tone";
  client.SetClientSlots(0b1110);  // slot 3 joins
  scene.Update(0.01f);
  EXPECT_EQ(scene.GetToneSource().GetFreeBufferCount(), 7u);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  client.SetClientSlots(0b0110);  // and leaves
  scene.Update(0.01f);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

TEST_F(AudioSceneTest, WaveProbeVoiceBlocksAndPlacement) {
  if (!std::getenv(kWaveFileVariable)) return;
  client.Connect(AudioSceneServer(), "");
  client.SetUserId(1);
  client.SetClientSlots(0b0110);
  glm::mat4 pose(1.0f);
  pose[3] = glm::vec4(2.0f, 1.0f, -3.0f, 1.0f);
  std::array<float, 16> elements;
  std::memcpy(elements.data(), &pose[0][0], sizeof elements);
  world.SetField(StateSync::RecordOffset::HeadTransform + 2 * sizeof(glm::mat4), elements);
  std::vector<int16_t> voice(1354);
  for (size_t i = 0; i < voice.size(); ++i) voice[i] = int16_t(i % 2 ? 300 : -300);

  for (bool spatial : {true, false}) {
    ConfigManager::m_variables.SetBoolVariable("useSpatialAudio", spatial);
    const double time = spatial ? 1.0 : 2.0;
    AudioScenePutVoice(world, 2, voice, time);
    scene.Update(0.01f);
    AudioScene::StreamingSource& source = scene.GetUserSource(2);
    EXPECT_EQ(source.GetFreeBufferCount(), spatial ? 7u : 6u);
    EXPECT_EQ(scene.GetUserAmplitude(2), 300) << "a zero mean is computed from the samples";
    EXPECT_EQ(AudioSceneSourcePosition(source), spatial ? glm::vec3(2, 1, -3) : glm::vec3(0.0f));
    scene.Update(0.01f);
    EXPECT_EQ(source.GetFreeBufferCount(), spatial ? 7u : 6u)
        << "the same block is not queued again";
  }

  // A narration playing unconnected plays slot 0 only.
  MultiplayerClient idle(&world);
  links.client = &idle;
  scene.SetLinks(links);
  narration.SetState(2);
  const size_t slotTwoFree = scene.GetUserSource(2).GetFreeBufferCount();
  const size_t slotZeroFree = scene.GetUserSource(0).GetFreeBufferCount();
  AudioScenePutVoice(world, 0, voice, 5.0);
  AudioScenePutVoice(world, 2, voice, 5.0);
  scene.Update(0.01f);
  EXPECT_EQ(scene.GetUserSource(0).GetFreeBufferCount(), slotZeroFree - 1);
  EXPECT_EQ(scene.GetUserSource(2).GetFreeBufferCount(), slotTwoFree);

  // Case-different names keep the default device; a switch rebuilds the sources next update.
  AudioDeviceSelector& selector = *scene.GetDeviceSelector();
  const std::string current = selector.GetCurrentOutputDeviceName();
  ASSERT_FALSE(current.empty());
  std::string upper = current;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(upper, current);
  ConfigManager::m_variables.SetStringVariable("defaultAudioOutput", upper);
  ConfigManager::m_variables.SetStringVariable("defaultAudioInput", "no such microphone");
  {
    AudioDeviceSelector other;
    EXPECT_FALSE(other.GetIsContextDirty());
    EXPECT_EQ(other.GetCurrentOutputDeviceName(), current);
  }
  ASSERT_TRUE(selector.SetOutputDevice(current));
  EXPECT_TRUE(selector.GetIsContextDirty());
  scene.Update(0.01f);
  EXPECT_FALSE(selector.GetIsContextDirty());
  EXPECT_EQ(scene.GetUserSource(0).GetFreeBufferCount(), 8u) << "rebuilt: earlier queues gone";
  EXPECT_TRUE(scene.GetUserSource(0).IsValid());
}

TEST(AudioScenePlayback, TonesAndVoicesThroughTheWaveWriter) {
  OvTest::TempDir dir;
  const std::string conf = (dir / "alsoft.conf").string();
  std::ofstream(conf) << "[general]\nfrequency = 48000\nchannels = mono\nsample-type = int16\n"
                      << "[wave]\nfile = " << (dir / "out.wav").string() << "\n";
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  auto probe = [&](const char* filter) {
    std::string output;
    const int status =
        OvTest::RunCommand(std::string("ALSOFT_DRIVERS=wave ALSOFT_CONF=") +
                               OvTest::ShellQuote(conf) + " " + kWaveFileVariable + "=1 " +
                               OvTest::ShellQuote(self) + " --gtest_filter=" + filter + " 2>&1",
                           &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  };
  probe("AudioSceneTest.WaveProbeVoiceBlocksAndPlacement");
  probe("AudioSceneTest.WaveProbeJoinAndLeaveTones");

  // The file holds the join tone, silence, then the leave tone: each about half a second;
  // the join tone's pitch rises (zero crossings over its first and last 50 ms), the leave
  // tone's falls.
  std::string result;
  ASSERT_EQ(OvTest::RunPythonIn(dir.Str(), R"(
import struct, sys
# The writer's header is WAVE_FORMAT_EXTENSIBLE, which the wave module refuses: read the chunks.
b = open(sys.argv[1] + '/out.wav', 'rb').read()
assert b[:4] == b'RIFF' and b[8:12] == b'WAVE'
at, fmt, body = 12, None, None
while at + 8 <= len(b):
    cid, size = b[at:at + 4], struct.unpack('<I', b[at + 4:at + 8])[0]
    if cid == b'fmt ': fmt = struct.unpack('<HHIIHH', b[at + 8:at + 24])
    if cid == b'data': body = b[at + 8:at + 8 + size]
    at += 8 + size + (size & 1)
channels, rate, bits = fmt[1], fmt[2], fmt[5]
assert channels == 1 and bits == 16, fmt
data = struct.unpack('<%dh' % (len(body) // 2), body[:len(body) // 2 * 2])
segments, start, last = [], None, 0
for i, x in enumerate(list(data) + [0] * rate):
    if abs(x) > 300:
        if start is None: start = i
        last = i
    elif start is not None and i - last > rate // 10:
        segments.append((start, last)); start = None
win = rate // 20
def crossings(a, b):
    return sum(1 for i in range(a + 1, b) if (data[i - 1] < 0) != (data[i] < 0))
for a, b in segments:
    print('%.2f %d %d' % ((b - a) / rate, crossings(a, a + win), crossings(b - win, b)))
)",
                                &result),
            0)
      << result;
  std::istringstream lines(result);
  std::vector<std::tuple<double, int, int>> segments;
  for (double seconds; lines >> seconds;) {
    int first = 0, last = 0;
    lines >> first >> last;
    segments.emplace_back(seconds, first, last);
  }
  ASSERT_EQ(segments.size(), 2u) << result;
  for (const auto& [seconds, first, last] : segments) EXPECT_NEAR(seconds, 0.5, 0.08) << result;
  EXPECT_LT(std::get<1>(segments[0]), std::get<2>(segments[0])) << "the join tone rises\n"
                                                                << result;
  EXPECT_GT(std::get<1>(segments[1]), std::get<2>(segments[1])) << "the leave tone falls\n"
                                                                << result;
}
