// The voice recorder: MP3 files in the run's folder under the music folder, checked with
// ffprobe; two starts in one second; an unwritable folder.
#include "audio/audiorecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

class AudioRecorderTest : public OvTest::TempHomeTest {
 protected:
  // `blocks` capture blocks of a 440 Hz tone.
  void Record(AudioRecorder& recorder, int blocks) {
    recorder.StartRecording();
    ASSERT_EQ(recorder.GetState(), 1);
    std::vector<int16_t> block(1354);
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < 1354; ++i)
        block[size_t(i)] = int16_t(8000 * std::sin(2 * M_PI * 440 * (b * 1354 + i) / 12000.0));
      recorder.EncodeAudio(block.data(), 2708);
    }
    recorder.StopRecording();
    EXPECT_EQ(recorder.GetState(), 0);
  }
  // ffprobe's view: "format sample_rate channels bit_rate duration".
  static std::string Probe(const std::string& file) {
    std::string out;
    OvTest::RunCommand(
        "ffprobe -v error -show_entries format=format_name,duration,bit_rate:"
        "stream=sample_rate,channels -of default=noprint_wrappers=1 " +
            OvTest::ShellQuote(file),
        &out);
    return out;
  }
  static double Field(const std::string& probe, const std::string& key) {
    const size_t at = probe.find(key + "=");
    return at == std::string::npos ? -1.0 : std::atof(probe.c_str() + at + key.size() + 1);
  }
};

TEST_F(AudioRecorderTest, RecordingsAreMonoMp3At12kHzInOneFolderPerRun) {
  AudioRecorder recorder;
  EXPECT_TRUE(recorder.GetRecordingFiles().empty());
  Record(recorder, 40);  // 4.5 s
  const std::string first = recorder.GetCurrentFile();
  Record(recorder, 9);
  const std::string second = recorder.GetCurrentFile();
  EXPECT_NE(first, second);
  EXPECT_EQ(std::filesystem::path(first).parent_path(),
            std::filesystem::path(second).parent_path());
  EXPECT_EQ(std::filesystem::path(first).parent_path().string(), recorder.GetRecordingFolder());
  EXPECT_EQ(recorder.GetRecordingFiles().size(), 2u);
  EXPECT_NE(recorder.GetRecordingFolder().find(Home().string()), std::string::npos);

  const std::string probe = Probe(first);
  EXPECT_NE(probe.find("format_name=mp3"), std::string::npos) << probe;
  EXPECT_EQ(Field(probe, "sample_rate"), 12000.0) << probe;
  EXPECT_EQ(Field(probe, "channels"), 1.0) << probe;
  // MPEG-2.5, the form MP3 takes at 12 kHz, goes up to 64 kb/s.
  EXPECT_NEAR(Field(probe, "bit_rate"), 64000.0, 4000.0) << probe;
  // ffprobe counts whole frames and the encoder's delay.
  EXPECT_NEAR(Field(probe, "duration"), 40 * 1354 / 12000.0, 0.15) << probe;
  EXPECT_NEAR(Field(Probe(second), "duration"), 9 * 1354 / 12000.0, 0.15);
}

TEST_F(AudioRecorderTest, AnUnwritableFolderLeavesTheRecorderIdle) {
  OvTest::LogCapture log;
  AudioRecorder recorder;
  recorder.SetRecordingFolder("/proc/orvanta-recordings");
  recorder.StartRecording();
  EXPECT_EQ(recorder.GetState(), 0);
  EXPECT_TRUE(log.Contains("Cannot open file")) << log.Text();
  std::vector<int16_t> block(1354, 5);
  recorder.EncodeAudio(block.data(), 2708);
  recorder.StopRecording();
  EXPECT_EQ(recorder.GetState(), 0);
  EXPECT_TRUE(recorder.GetRecordingFiles().empty());
}

}  // namespace
