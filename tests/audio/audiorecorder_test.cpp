// The voice recorder: MP3 files in this run's folder under the user's music folder, checked
// with ffprobe; names that never collide; a folder that cannot be written.
#include "audio/audiorecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

class AudioRecorderTest : public OvTest::TempHomeTest {
 protected:
  // Records `blocks` capture blocks (1,354 samples) of a 440 Hz tone.
  void Record(AudioRecorder& recorder, int blocks) {
    recorder.StartRecording();
    ASSERT_EQ(recorder.GetState(), 1) << log.Text();
    std::vector<int16_t> block(1354);
    int64_t n = 0;
    for (int b = 0; b < blocks; ++b) {
      for (int16_t& s : block) s = int16_t(8000 * std::sin(2 * M_PI * 440 * double(n++) / 12000));
      recorder.EncodeAudio(block.data(), block.size() * 2);
    }
    recorder.StopRecording();
    EXPECT_EQ(recorder.GetState(), 0);
  }
  // ffprobe's "key=value" lines of the file's first stream and format.
  std::map<std::string, std::string> Probe(const std::string& file) {
    std::string out;
    EXPECT_EQ(
        OvTest::RunCommand("ffprobe -v error -show_entries "
                           "stream=codec_name,sample_rate,channels,bit_rate:format=format_name,"
                           "duration -of default=noprint_wrappers=1 '" +
                               file + "'",
                           &out),
        0)
        << out;
    std::map<std::string, std::string> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const size_t eq = line.find('=');
      // The stream's entries come first: its bit_rate is kept apart from the format's.
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      values[key == "bit_rate" && !values.count("format_name") ? "stream_bit_rate" : key] =
          line.substr(eq + 1);
    }
    return values;
  }
  OvTest::LogCapture log;
};

}  // namespace

TEST_F(AudioRecorderTest, RecordingsAreMp3FilesOfOneFolderThatFfprobeReads) {
  AudioRecorder recorder;
  EXPECT_TRUE(recorder.GetRecordingFiles().empty()) << "no folder before the first recording";
  const struct { int blocks; } cases[] = {{20}, {1}};
  std::vector<std::string> files;
  for (const auto& c : cases) {
    Record(recorder, c.blocks);
    files.push_back(recorder.GetFileName());
    const auto probe = Probe(recorder.GetFileName());
    EXPECT_EQ(probe.at("format_name"), "mp3");
    EXPECT_EQ(probe.at("codec_name"), "mp3");
    EXPECT_EQ(probe.at("sample_rate"), "12000");
    EXPECT_EQ(probe.at("channels"), "1");
    // At 12,000 Hz MP3 is MPEG-2.5, whose highest rate is 64 kb/s: the 192 kb/s asked for
    // comes out as that (as with ffmpeg's own command line).
    EXPECT_EQ(probe.at("stream_bit_rate"), "64000");
    // ffprobe counts whole 576-sample frames, the encoder's delay included (about 0.13 s).
    const double seconds = c.blocks * 1354 / 12000.0;
    EXPECT_GE(std::stod(probe.at("duration")), seconds) << c.blocks;
    EXPECT_LE(std::stod(probe.at("duration")), seconds + 0.2) << c.blocks;
    EXPECT_EQ(recorder.GetSamplesEncoded(), c.blocks * 1354);
  }
  // Started within the same second or not, the two never share a name, and share the folder.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0], files[1]);
  EXPECT_EQ(std::filesystem::path(files[0]).parent_path(),
            std::filesystem::path(files[1]).parent_path());
  EXPECT_EQ(std::filesystem::path(files[0]).parent_path().string(), recorder.GetRecordingFolder());
  std::vector<std::string> listed = recorder.GetRecordingFiles();
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected = {std::filesystem::path(files[0]).filename().string(),
                                       std::filesystem::path(files[1]).filename().string()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(std::filesystem::path(files[0]).extension(), ".mp3");
}

// Where the product folder is a file nothing can be written: the assertion's text, state 0,
// and the recorder still works once the way is clear.
TEST_F(AudioRecorderTest, AFolderThatCannotBeWrittenLeavesTheRecorderIdle) {
  std::ofstream(Home() / "Orvanta") << "not a folder";
  AudioRecorder recorder;
  recorder.StartRecording();
  EXPECT_EQ(recorder.GetState(), 0);
  EXPECT_TRUE(log.Contains("Cannot open file")) << log.Text();
  EXPECT_TRUE(log.Contains("sources/audio/audiorecorder")) << log.Text();
  std::vector<int16_t> block(1354, 100);
  recorder.EncodeAudio(block.data(), 2708);  // idle: nothing
  recorder.StopRecording();
  EXPECT_EQ(recorder.GetState(), 0);

  std::filesystem::remove(Home() / "Orvanta");
  Record(recorder, 2);
  EXPECT_TRUE(std::filesystem::exists(recorder.GetFileName()));
}
