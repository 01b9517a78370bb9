// The audio scene over OpenAL Soft's wave writer (the only output device a test machine
// has): the capture step with a simulated microphone, which block goes where, voice
// playback by timestamp, join and leave tones (checked in the written file with python3's
// struct and numpy), spatial placement, narration and capture rules, and device selection.
#include "audio/audioscene.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <thread>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "qfframework/qffixedconstants.h"
#include "statesync/worldstate.h"
#include "support/tempdir.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// OpenAL Soft reads its configuration once per process: every test of this file uses the
// same one, a 12 kHz mono 16-bit wave writer into a file of this process, both in a folder
// of the process that goes with it.
const OvTest::TempDir& SceneFolder() {
  // The function-local static is made on the first call and removed at process exit, so the folder
  // outlives the tests that write into it and every caller gets the same paths.
  static const OvTest::TempDir folder;
  return folder;
}

std::string SceneWavePath() {
  return (SceneFolder() / "scene.wav").string();
}

void SceneUseWaveWriter() {
  // The lambda writes the configuration file once, on the first call; later calls set the variable
  // to the same path again. This has to happen before the first OpenAL call of the process,
  // because a later change would not be read.
  static const std::string conf = [] {
    const std::string path = (SceneFolder() / "alsoft.conf").string();
    OvTest::WriteFile(path,
                      "[general]\ndrivers=wave\nchannels=mono\nsample-type=int16\n"
                      "frequency=12000\n[wave]\nfile=" +
                          SceneWavePath() + "\n");
    return path;
  }();
  setenv("ALSOFT_CONF", conf.c_str(), 1);
}

// A simulated microphone that reads from a queue the fixture owns. Tests append samples to that
// queue, and the raw pointer stays valid because the fixture declares the queue before the scene
// and so destroys it after the scene.
class SceneCapture final : public IAudioCapture {
 public:
  explicit SceneCapture(std::deque<int16_t>* waiting) : m_waiting(waiting) {}
  void Start() override { ++starts; }
  void Stop() override {}
  int GetAvailableSamples() override { return int(m_waiting->size()); }
  // Takes samples from the front, oldest first. The caller must not ask for more than
  // GetAvailableSamples reports, since front() on an empty deque is undefined.
  void ReadSamples(int16_t* samples, int count) override {
    for (int i = 0; i < count; ++i) {
      samples[i] = m_waiting->front();
      m_waiting->pop_front();
    }
  }
  std::string GetName() override { return "simulated"; }
  int starts = 0;

 private:
  std::deque<int16_t>* m_waiting;
};

// Answers the scene's questions from plain public fields that a test sets between updates, and
// records what the scene hands over, so that a test can tell where a block went.
class SceneContext final : public IAudioSceneContext {
 public:
  MultiplayerClient* GetClient() override { return client; }
  StateSync::WorldState* GetWorldState() override { return world; }
  AudioRecorder* GetRecorder() override { return nullptr; }
  int GetNarrationState() override { return narration; }
  bool GetIsRedubbingAudio() override { return redubbing; }
  void RedubAudio(const int16_t*, uint64_t bytes, double time) override {
    redubbed.push_back(time);
    // One block is 1354 samples of 2 bytes, 2708 bytes in all.
    EXPECT_EQ(bytes, 2708u);
  }
  bool GetIsDroneEnabled() override { return drone; }
  bool GetIsKeyFrameCapturing() override { return capturing; }
  void PushCaptureAudio(const void*, int bytes) override {
    ++pushed;
    EXPECT_EQ(bytes, 2708);
  }
  glm::vec3 GetHeadWorldPosition() override { return head; }
  void PlaceUser(glm::mat4&, int, int) override {}

  MultiplayerClient* client = nullptr;
  StateSync::WorldState* world = nullptr;
  int narration = 0;
  bool redubbing = false, drone = false, capturing = false;
  std::vector<double> redubbed;
  int pushed = 0;
  // Far from the positions the tests give to heads, so that the rule for a voice close to the
  // listener applies only where a test moves this point.
  glm::vec3 head{100.0f, 0.0f, 0.0f};
};

class AudioSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneUseWaveWriter();
    // These variables are static and outlive a test. Setting them here undoes what an earlier test
    // left, such as useSpatialAudio switched off or a device name that does not exist.
    ConfigManager::m_variables.SetStringVariable("defaultAudioInput", "");
    ConfigManager::m_variables.SetStringVariable("defaultAudioOutput", "");
    ConfigManager::m_variables.SetStringVariable("voiceScrambleKey", "");
    ConfigManager::m_variables.SetBoolVariable("useSpatialAudio", true);
    world.Initialize();
    context.client = &client;
    context.world = &world;
    // The factory notes the requested name and keeps a raw pointer to the capture whose ownership
    // it gives away, so microphone may be used only while the selector still holds that capture.
    auto devices = std::make_shared<AudioDeviceSelector>([this](const std::string& name) {
      opened.push_back(name);
      auto capture = std::make_unique<SceneCapture>(&waiting);
      microphone = capture.get();
      return capture;
    });
    scene = std::make_unique<AudioScene>(devices, &context);
    // OpenAL Soft reads its configuration once per process: after a test of another back
    // end in the same process (the program run whole) the wave writer is not there, and the
    // suite needs a process of its own, as CTest runs it.
    if (devices->GetAvailableOutputDeviceNames() != std::vector<std::string>{"Wave File Writer"})
      GTEST_SKIP() << "OpenAL Soft has the back end of an earlier test of this process; run "
                      "the suite alone (--gtest_filter=AudioSceneTest.*)";
  }
  // Puts the client into a session by hand: slots is a bit mask with bit j for slot j, and me is
  // the own slot. Connect(1u << 2, 2), for example, is a session with nobody but user 2. The
  // address is 127.0.0.1.
  void Connect(uint32_t slots, int me) {
    ServerInfo info;
    info.address = 0x7F000001;
    client.Connect(info, "");
    client.SetUserId(me);
    client.SetClientSlots(slots);
  }
  // Writes a voice block of `value` samples into slot j, scrambled as a sender does for j > 0.
  void Voice(int j, int16_t value, double time, int32_t reportedMean = 0) {
    // The record holds 2708 bytes of samples, 4 bytes left at zero, and the timestamp as a double
    // at offset 2712, the next multiple of 8. Only the samples are scrambled, so the time can be
    // compared without unscrambling.
    uint8_t record[StateSync::WorldState::kVoiceSlotSize] = {};
    std::vector<int16_t> samples(1354, value);
    std::memcpy(record, samples.data(), 2708);
    if (j != 0) QF::XorScramble(record, 2708, QF::kVoiceScrambleKey);
    std::memcpy(record + 2712, &time, 8);
    world.SetVoiceSlot(uint32_t(j), record);
    // The means are an array of 4-byte integers, one per slot. The default of 0 also clears a mean
    // reported by an earlier call, which makes the scene compute the loudness itself.
    world.SetField(Offset::UserAudioBufferMeans + 4u * uint32_t(j), reportedMean);
  }
  // Writes an identity rotation with the position in elements 12 to 14, the last column in glm's
  // column-major order. A matrix takes 16 x 4 = 64 bytes, so slot 7 starts 448 bytes into the
  // array.
  void HeadAt(int j, const glm::vec3& position) {
    std::array<float, 16> m{1, 0, 0, 0, 0,          1,          0,          0,
                            0, 0, 1, 0, position.x, position.y, position.z, 1};
    world.SetField(Offset::HeadTransform + 64u * uint32_t(j), m);
  }
  // Usable only once the device is open, as GetUserSource returns null before that.
  int Queued(int j) const { return scene->GetUserSource(j)->GetQueuedBufferCount(); }

  StateSync::WorldState world;
  MultiplayerClient client{&world};
  SceneContext context;
  std::deque<int16_t> waiting;
  SceneCapture* microphone = nullptr;
  std::vector<std::string> opened;
  std::unique_ptr<AudioScene> scene;
};

TEST_F(AudioSceneTest, NothingOpensUntilABlockOrAVoiceHasSomewhereToGo) {
  scene->Update(0.1f);
  EXPECT_FALSE(scene->GetDeviceSelector()->IsOpen());
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(scene->GetUserSource(0), nullptr);
  // No source exists yet, so the scene has to remember this gain and apply it when the sources are
  // built. Slot 4, which was never set, shows the default of 10.
  scene->SetUserGain(3, 0.5f);
  Connect(1u << 2, 2);
  scene->Update(0.1f);
  ASSERT_TRUE(scene->GetDeviceSelector()->IsOpen());
  EXPECT_EQ(opened, std::vector<std::string>({""}));
  EXPECT_EQ(microphone->starts, 1);
  ASSERT_TRUE(scene->GetUserSource(3)->IsValid());
  EXPECT_FLOAT_EQ(scene->GetUserSource(3)->GetGain(), 0.5f);
  EXPECT_FLOAT_EQ(scene->GetUserSource(4)->GetGain(), 10.0f);
}

TEST_F(AudioSceneTest, CaptureReadsOneBlockOnlyWhenMoreThanABlockWaits) {
  scene->GetDeviceSelector()->Open();
  // Exactly one block waits, which is not enough: the scene wants more than 1354 samples. The
  // alternating signs give a plain mean of 0 but a mean magnitude of 1000, so the amplitude
  // checked below must be built from absolute values.
  for (int i = 0; i < 1354; ++i) waiting.push_back(i % 2 ? 1000 : -1000);
  scene->Update(0.25f);
  EXPECT_EQ(waiting.size(), 1354u);
  EXPECT_EQ(scene->GetCaptureAmplitude(), 0);
  // With 1355 waiting, one block is read and one sample stays behind.
  waiting.push_back(7);
  scene->Update(0.25f);
  EXPECT_EQ(waiting.size(), 1u);
  EXPECT_EQ(scene->GetCaptureAmplitude(), 1000);
  // The sum of both steps, including the update that read nothing. 0.25 is exact in binary, so
  // comparing for equality is sound.
  EXPECT_EQ(scene->GetCaptureBuffer().timestamp, 0.5);
  // A silent block: amplitude 0.
  waiting.assign(1400, 0);
  scene->Update(0.25f);
  EXPECT_EQ(scene->GetCaptureAmplitude(), 0);
}

TEST_F(AudioSceneTest, CapturedBlocksGoToTheSessionOrToTheRedub) {
  scene->GetDeviceSelector()->Open();
  struct Case {
    const char* name;
    bool connected;
    int narration;
    bool redubbing, drone;
    bool toClient, toRedub;
  };
  // A session takes the block even while redubbing. Without one, redubbing takes it unless the
  // drone is enabled, and a narration being recorded uses the client's path too.
  const Case cases[] = {
      {"connected while redubbing", true, 2, true, false, true, false},
      {"redubbing alone", false, 2, true, false, false, true},
      {"redubbing with the drone", false, 2, true, true, true, false},
      {"recording a narration", false, 1, false, false, true, false},
      {"idle", false, 0, false, false, false, false},
  };
  double time = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client.Disconnect();
    if (c.connected) Connect(1u << 3, 3);
    context.narration = c.narration;
    context.redubbing = c.redubbing;
    context.drone = c.drone;
    context.redubbed.clear();
    // Cleared so that a 500 found after the update was written by this case and not by the one
    // before.
    world.SetField(Offset::UserAudioBufferMeans, int32_t(0));
    const size_t sent = client.GetOutgoingPackets().size();
    waiting.assign(1355, 500);
    scene->Update(0.1f);
    time += double(0.1f);
    // Either trace counts as the client's path: a further outgoing packet, or the mean of slot 0
    // set to 500, the loudness of the constant block.
    const bool toClient = client.GetOutgoingPackets().size() > sent ||
                          world.GetField<int32_t>(Offset::UserAudioBufferMeans) == 500;
    EXPECT_EQ(toClient, c.toClient);
    EXPECT_EQ(!context.redubbed.empty(), c.toRedub);
  }
}

TEST_F(AudioSceneTest, EachBlockIsPlayedOnceAndItsLoudnessComputedWhenNotReported) {
  Connect((1u << 2) | (1u << 7), 2);
  HeadAt(7, glm::vec3(1.0f, 2.0f, 3.0f));
  scene->Update(0.016f);
  Voice(7, -300, 1.0);
  scene->Update(0.016f);
  EXPECT_EQ(context.pushed, 1);
  EXPECT_EQ(Queued(7), 1);
  EXPECT_EQ(scene->GetUserAmplitude(7), 300);
  scene->Update(0.016f);  // the same timestamp again
  EXPECT_EQ(context.pushed, 1);
  // At most one, not exactly one: a block lasts 1354 / 12000 = 0.113 s and may have finished
  // playing by now. The unchanged push count is what proves that it was not taken again.
  EXPECT_LE(Queued(7), 1);
  Voice(7, 40, 2.0, 99);  // a reported mean is taken as it is
  scene->Update(0.016f);
  EXPECT_EQ(context.pushed, 2);
  EXPECT_EQ(scene->GetUserAmplitude(7), 99);
  // The own slot is not played.
  Voice(2, 40, 3.0);
  scene->Update(0.016f);
  EXPECT_EQ(context.pushed, 2);

  // Positions: the head's, or the listener's when closer than 0.1; the origin unless spatial.
  float p[3] = {};
  alGetSource3f(scene->GetUserSource(7)->GetName(), AL_POSITION, &p[0], &p[1], &p[2]);
  EXPECT_EQ(glm::vec3(p[0], p[1], p[2]), glm::vec3(1.0f, 2.0f, 3.0f));
  // 0.05 from the voice's head, inside the 0.1 limit, so the source moves to the listener. No new
  // block arrives here, which shows that positions follow on updates without one.
  context.head = glm::vec3(1.05f, 2.0f, 3.0f);
  scene->Update(0.016f);
  alGetSource3f(scene->GetUserSource(7)->GetName(), AL_POSITION, &p[0], &p[1], &p[2]);
  EXPECT_EQ(glm::vec3(p[0], p[1], p[2]), context.head);
  ConfigManager::m_variables.SetBoolVariable("useSpatialAudio", false);
  scene->Update(0.016f);
  alGetSource3f(scene->GetUserSource(7)->GetName(), AL_POSITION, &p[0], &p[1], &p[2]);
  EXPECT_EQ(glm::vec3(p[0], p[1], p[2]), glm::vec3(0.0f));
  scene->SetListenerPosition(glm::vec3(4.0f));
  scene->SetListenerOrientation(glm::vec3(0, 1, 0), glm::vec3(0, 0, 1));
  // Starts at ones so that the zeros expected below must have come from OpenAL. Spatial audio is
  // still off at this point.
  float o[6] = {1, 1, 1, 1, 1, 1};
  alGetListenerfv(AL_ORIENTATION, o);
  alGetListener3f(AL_POSITION, &p[0], &p[1], &p[2]);
  EXPECT_EQ(std::vector<float>(o, o + 6), std::vector<float>(6, 0.0f));
  EXPECT_EQ(glm::vec3(p[0], p[1], p[2]), glm::vec3(0.0f));
}

TEST_F(AudioSceneTest, NarrationsPlaySlotZeroAloneAndCapturesTakeVoicesUnplayed) {
  // There is no session here; narration state 2 alone makes slot 0 play, while the block in slot 3
  // is ignored.
  context.narration = 2;
  Voice(0, 100, 1.0);
  Voice(3, 100, 1.0);
  scene->Update(0.016f);
  EXPECT_EQ(context.pushed, 1);
  EXPECT_EQ(scene->GetUserAmplitude(0), 100);
  EXPECT_EQ(scene->GetUserAmplitude(3), 0);
  EXPECT_EQ(Queued(0), 1);
  // A key-frame capture: the block reaches the capture but is not queued.
  context.capturing = true;
  Voice(0, 100, 2.0);
  scene->Update(0.016f);
  EXPECT_EQ(context.pushed, 2);
  // The first block may still be queued, so a count of 2 is what would show that the captured
  // block had been queued as well.
  EXPECT_LE(Queued(0), 1);
  // Redubbing: nothing plays.
  context.redubbing = true;
  Voice(0, 100, 3.0);
  scene->Update(0.016f);
  EXPECT_EQ(context.pushed, 2);
}

TEST_F(AudioSceneTest, JoinsAndLeavesQueueTonesButTheFirstUpdateNone) {
  Connect((1u << 1) | (1u << 4), 1);
  scene->Update(0.016f);
  EXPECT_EQ(scene->GetToneSource()->GetQueuedBufferCount(), 0);
  client.SetClientSlots((1u << 1) | (1u << 4) | (1u << 9));
  scene->Update(0.016f);
  EXPECT_EQ(scene->GetToneSource()->GetQueuedBufferCount(), 1);
  client.SetClientSlots(1u << 1);
  scene->Update(0.016f);
  // One tone for the join plus two for the leaves. The count relies on the updates following one
  // another quickly, before the first tone of half a second has played out.
  EXPECT_EQ(scene->GetToneSource()->GetQueuedBufferCount(), 3) << "slots 4 and 9 left";
}

TEST_F(AudioSceneTest, OutputDevicesAreChosenByExactNameAndSwitchingRebuildsTheSources) {
  // The first name differs from the real device only in case and the second does not exist. Both
  // must fall back to the available device without marking the context dirty.
  for (const char* name : {"wave file writer", "Another Device"}) {
    ConfigManager::m_variables.SetStringVariable("defaultAudioOutput", name);
    ConfigManager::m_variables.SetStringVariable("defaultAudioInput", name);
    AudioDeviceSelector devices([](const std::string&) { return nullptr; });
    devices.Open();
    EXPECT_FALSE(devices.GetIsContextDirty()) << name;
    EXPECT_EQ(devices.GetCurrentOutputDeviceName(), "Wave File Writer");
  }
  ConfigManager::m_variables.SetStringVariable("defaultAudioOutput", "");
  AudioDeviceSelector& devices = *scene->GetDeviceSelector();
  EXPECT_EQ(devices.GetAvailableOutputDeviceNames(),
            std::vector<std::string>({"Wave File Writer"}));
  EXPECT_FALSE(devices.SetOutputDevice("No Such Device"));
  Connect((1u << 1) | (1u << 5), 1);
  Voice(5, 100, 1.0);
  scene->Update(0.016f);
  EXPECT_EQ(Queued(5), 1);
  // Choosing the device already in use still replaces the context. The sources belong to the old
  // one until the next update rebuilds them and clears the dirty flag.
  ASSERT_TRUE(devices.SetOutputDevice("Wave File Writer"));
  EXPECT_TRUE(devices.GetIsContextDirty());
  scene->Update(0.016f);
  EXPECT_FALSE(devices.GetIsContextDirty());
  ASSERT_TRUE(scene->GetUserSource(5)->IsValid());
  EXPECT_EQ(alIsSource(scene->GetUserSource(5)->GetName()), AL_TRUE);
  EXPECT_EQ(Queued(5), 0) << "what was queued went with the old context";
}

// What the wave writer wrote for a tone: duration of sound and the dominant frequency at
// its start and its end, by python3 (struct, numpy).
std::vector<double> SceneToneShape() {
  std::string out;
  // Walks the RIFF chunks from byte 12, skipping the pad byte after a chunk of odd size, then cuts
  // away the quiet ends below an amplitude of 200. The peaks come from windows of 0.1 s: 1200
  // samples at 12 kHz, which gives frequency steps of 10 Hz.
  const std::string script =
      "import struct, numpy, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "assert data[:4] == b'RIFF' and data[8:12] == b'WAVE'\n"
      "at, chunks = 12, {}\n"
      "while at + 8 <= len(data):\n"
      "    name, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]\n"
      "    chunks[name] = data[at + 8:at + 8 + size]\n"
      "    at += 8 + size + (size & 1)\n"
      "channels, rate = struct.unpack('<HI', chunks[b'fmt '][2:8])\n"
      "bits = struct.unpack('<H', chunks[b'fmt '][14:16])[0]\n"
      "assert channels == 1 and bits == 16, (channels, bits)\n"
      "a = numpy.frombuffer(chunks[b'data'], dtype='<i2').astype(float)\n"
      "loud = numpy.nonzero(numpy.abs(a) > 200)[0]\n"
      "s = a[loud[0]:loud[-1] + 1]\n"
      "def peak(x):\n"
      "    f = numpy.abs(numpy.fft.rfft(x * numpy.hanning(len(x))))\n"
      "    return numpy.argmax(f) * rate / len(x)\n"
      "n = int(rate * 0.1)\n"
      "print(len(s) / rate, peak(s[:n]), peak(s[-n:]))\n";
  const OvTest::TempDir folder;
  OvTest::WriteFile(folder / "tone.py", script);
  EXPECT_EQ(
      OvTest::RunCommand("/usr/bin/python3 " + OvTest::ShellQuote((folder / "tone.py").string()) +
                             " " + OvTest::ShellQuote(SceneWavePath()),
                         &out),
      0)
      << out;
  std::istringstream values(out);
  // Starts at zeros, so a failed script gives a shape that fails the duration check and both
  // frequency comparisons.
  std::vector<double> shape(3, 0.0);
  values >> shape[0] >> shape[1] >> shape[2];
  return shape;
}

TEST_F(AudioSceneTest, TheWaveWriterGetsHalfASecondOfRisingOrFallingTone) {
  for (bool leave : {false, true}) {
    SCOPED_TRACE(leave ? "leave" : "join");
    {
      // The inner scope destroys the scene and its selector before the file is read, because the
      // wave writer completes the sizes in the header when the device closes.
      auto devices = std::make_shared<AudioDeviceSelector>(
          [](const std::string&) { return std::unique_ptr<IAudioCapture>(); });
      AudioScene tones(devices, &context);
      tones.QueueTone(leave);
      // The device mixes in real time on its own thread, so the wait must be longer than the tone
      // of 0.5 s.
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    const std::vector<double> shape = SceneToneShape();
    EXPECT_NEAR(shape[0], 0.5, 0.05);
    if (leave)
      EXPECT_GT(shape[1], shape[2]);
    else
      EXPECT_LT(shape[1], shape[2]);
  }
}

}  // namespace
