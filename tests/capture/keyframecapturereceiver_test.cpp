// The key-frame video's receiver, read back with ffprobe and ffmpeg: codecs, sizes, frame
// counts, audio, the first picture's colours (through PIL), the clock with empty frames, the
// bit rate, the even sizes and a folder that is not there.
#include "capture/keyframecapturereceiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "configsettings/configmanager.h"
#include "support/defaultsettings.h"
#include "support/tempdir.h"

namespace {

using OvTest::RunCommand;
using OvTest::ShellQuote;

// A picture whose colours run left to right and bottom to top, bottom row first.
Raster VideoGradient(glm::ivec2 size, int shift) {
  Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(size, 1));
  for (int y = 0; y < size.y; ++y) {
    uint8_t* row = frame.GetScanLinePtr(y, 0);
    for (int x = 0; x < size.x; ++x) {
      // The shift moves the red ramp up one level per frame, and the mask wraps it: at x = 639 of
      // 640 the ramp is 254, so a shift of 60 gives 314 & 255 = 58. Successive frames therefore
      // differ.
      row[3 * x] = uint8_t((x * 255 / size.x + shift) & 255);
      row[3 * x + 1] = uint8_t(y * 255 / size.y);
      row[3 * x + 2] = 128;
    }
  }
  return frame;
}

// Returns ffprobe's key=value lines in ffprobe's own order, not the order of `entries`: the
// callers' expected text has width and height ahead of pix_fmt even where pix_fmt was asked for
// first. `count` makes ffprobe go through the whole stream, which nb_read_frames needs.
std::string VideoProbe(const std::string& path, const std::string& stream,
                       const std::string& entries, bool count = false) {
  std::string out;
  RunCommand("ffprobe -v error " + std::string(count ? "-count_frames -count_packets " : "") +
                 "-select_streams " + stream + " -show_entries stream=" + entries +
                 " -of default=noprint_wrappers=1 " + ShellQuote(path),
             &out);
  return out;
}

// Every test starts from 30 frames a second, 20 Mbps and the Normal mode. A test that needs other
// settings stores them before it constructs its receiver.
class VideoExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigManager::SetIntVariable("captureFrameRate", 30);
    ConfigManager::SetFloatVariable("captureBitRateMbps", 20.0f);
    ConfigManager::SetStringVariable("videoCaptureMode", "Normal");
  }
  // The receiver is given a name without an extension and writes to that name plus ".mp4", so
  // Out("clip") goes in and Out("clip.mp4") is probed.
  std::string Out(const char* name) const { return (m_dir.Path() / name).string(); }
  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
};

TEST_F(VideoExportTest, AToneAndGradientsMakeAFrameAccurateMp4) {
  const glm::ivec2 size(640, 360);
  // 24,000 samples at 12,000 a second are 2 s of sound, the same length as the 2000 ms end time
  // given to the receiver.
  std::vector<int16_t> tone(24000);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * double(i) / 12000.0));
  Raster first;
  {
    // The receiver has a block of its own so that it is destroyed, and the file finished, before
    // ffprobe and ffmpeg open it.
    KeyFrameCaptureReceiver video(Out("clip"), size, 2000, nullptr);
    ASSERT_FALSE(video.GetHasFailed());
    EXPECT_TRUE(video.IsFrameNeeded());
    size_t sent = 0;
    // Frame 60 falls at exactly 60 / 30 = 2.0 s and is still wanted, since the end time itself is
    // included. Only after it, with the clock at 61 / 30 s, does IsDone turn true, hence 61 frames
    // and not 60.
    for (int i = 0; i < 61; ++i) {
      EXPECT_FALSE(video.IsDone()) << i;
      EXPECT_FLOAT_EQ(video.GetNextFrameTime(), float(i) / 30.0f);
      const Raster frame = VideoGradient(size, i);
      if (i == 0) first = frame;
      video.PushFrame(frame);
      // The voice side's 2,708-byte chunks, as many as the frame's time holds.
      while (sent < tone.size() * 2 && sent < size_t(i + 1) * 800 + 2708) {
        // A frame lasts 12000 / 30 = 400 samples, or 800 bytes, and the loop's bound lets the
        // sound run slightly ahead: at i = 0 it is 3508, so two chunks go out. The minimum trims
        // the last chunk, as 48,000 bytes are 17 whole chunks and 1,964 bytes.
        const size_t bytes = std::min<size_t>(2708, tone.size() * 2 - sent);
        video.PushAudioBuffer(reinterpret_cast<const uint8_t*>(tone.data()) + sent, int(bytes));
        sent += bytes;
      }
    }
    EXPECT_TRUE(video.IsDone());
    EXPECT_EQ(video.GetEncodedFrames(), 61);
  }
  const std::string path = Out("clip.mp4");
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(
      VideoProbe(path, "v:0", "codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames", true),
      "codec_name=h264\nwidth=640\nheight=360\npix_fmt=yuv420p\nr_frame_rate=30/1\n"
      "nb_read_frames=61\n");
  EXPECT_EQ(VideoProbe(path, "a:0", "codec_name,profile,sample_rate,channels"),
            "codec_name=aac\nprofile=LC\nsample_rate=12000\nchannels=1\n");
  std::string duration;
  RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=duration -of csv=p=0 " +
                 ShellQuote(path),
             &duration);
  // The bound sits a little under the 2 s that were sent, so a lost tail of more than a tenth of a
  // second fails.
  EXPECT_GE(std::stod(duration), 1.9) << duration;
  std::string decodeErrors;
  // Decoding to the null muxer reads every stream to its end. The 2>&1 brings ffmpeg's messages
  // into the captured text, so damage that is reported while the exit code stays 0 is still
  // caught.
  EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -f null - 2>&1",
                       &decodeErrors),
            0);
  EXPECT_EQ(decodeErrors, "");

  // Frame 0 against the raster read bottom-up.
  const std::string raw = Out("first.rgb");
  {
    std::FILE* file = std::fopen(raw.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The raster holds its bottom row first while the PNG is read top row first, so the rows are
    // written from the last to the first to line the two up.
    for (int y = size.y - 1; y >= 0; --y)
      std::fwrite(first.GetScanLinePtr(y, 0), 1, size_t(size.x) * 3, file);
    std::fclose(file);
  }
  const std::string png = Out("first.png");
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -frames:v 1 -y " +
                       ShellQuote(png)),
            0);
  std::string mean;
  // Prints the mean absolute difference of each colour channel. Both arrays become floats before
  // the subtraction, because unsigned bytes would wrap around below zero.
  const std::string script =
      "import sys\nfrom PIL import Image\nimport numpy as np\n"
      "a=np.asarray(Image.open(sys.argv[1]).convert('RGB'),dtype=float)\n"
      "b=np.fromfile(sys.argv[2],dtype=np.uint8).reshape(a.shape).astype(float)\n"
      "print(' '.join('%.3f'%v for v in np.abs(a-b).mean(axis=(0,1))))\n";
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(png) + " " +
                           ShellQuote(raw),
                       &mean),
            0);
  double r = 99, g = 99, b = 99;
  ASSERT_EQ(std::sscanf(mean.c_str(), "%lf %lf %lf", &r, &g, &b), 3) << mean;
  // The coding is lossy and yuv420p stores colour at half the resolution, so the match is a mean
  // within 3 levels and not exact. Swapped channels or a flipped picture would be far outside
  // that.
  EXPECT_LE(r, 3.0);
  EXPECT_LE(g, 3.0);
  EXPECT_LE(b, 3.0);
}

TEST_F(VideoExportTest, StereoModesRecordHevcAndSlowRatesKeepEveryAudioFrame) {
  const struct {
    const char* mode;
    int rate;
    glm::ivec2 size;
    int frames;
    const char* codec;
  } cases[] = {{"Stereo for Phone", 30, {1024, 1024}, 3, "hevc"},
               {"Normal", 10, {320, 180}, 20, "h264"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
    ConfigManager::SetIntVariable("captureFrameRate", c.rate);
    const std::string name = Out(c.rate == 10 ? "slow" : "stereo");
    {
      // Neither case runs past the 2000 ms end: 3 frames at 30 a second take 0.1 s and 20 at 10
      // take 2 s. The file has to be complete although the receiver is destroyed without having
      // been told to stop.
      KeyFrameCaptureReceiver video(name, c.size, 2000, nullptr);
      ASSERT_FALSE(video.GetHasFailed());
      std::vector<int16_t> chunk(1354, 1000);
      for (int i = 0; i < c.frames; ++i) {
        video.PushFrame(VideoGradient(c.size, i));
        // 2 s of sound over the frames: 24,000 samples.
        for (int k = 0; k < 24000 / 1354 / c.frames + 1; ++k)
          video.PushAudioBuffer(chunk.data(), 2708);
      }
    }
    const std::string path = name + ".mp4";
    EXPECT_EQ(VideoProbe(path, "v:0", "codec_name,width,height"),
              std::string("codec_name=") + c.codec + "\nwidth=" + std::to_string(c.size.x) +
                  "\nheight=" + std::to_string(c.size.y) + "\n");
    if (c.rate == 10) {
      std::string packets;
      RunCommand(
          "ffprobe -v error -select_streams a:0 -count_packets -show_entries "
          "stream=nb_read_packets -of csv=p=0 " +
              ShellQuote(path),
          &packets);
      // An AAC-LC packet holds 1024 samples, so 24,000 samples fill 23 of them. At 10 frames a
      // second a picture lasts 1200 samples, longer than a packet, so writing just one packet per
      // picture would stop at 20.
      EXPECT_GE(std::stoi(packets), 23) << packets;
    }
  }
}

TEST_F(VideoExportTest, EmptyFramesAdvanceTheClockButStayOutOfTheVideo) {
  const glm::ivec2 size(64, 36);
  {
    KeyFrameCaptureReceiver video(Out("gaps"), size, 2147483647, nullptr);
    for (int i = 0; i < 10; ++i) video.PushFrame(Raster());
    for (int i = 0; i < 20; ++i) video.PushFrame(VideoGradient(size, i));
    // 10 empty and 20 real frames make 30 / 30 = 1 s: the clock counts both kinds.
    EXPECT_FLOAT_EQ(video.GetNextFrameTime(), 1.0f);
    EXPECT_EQ(video.GetSkippedFrames(), 10);
    // Open-ended until an end time is set.
    EXPECT_FALSE(video.IsDone());
    // The clock already stands at 1 s, so an end time of 0 is behind it and the receiver is done
    // at once.
    video.SetEndTime(0);
    EXPECT_TRUE(video.IsDone());
    // A frame of another size is left out rather than read past its end.
    video.PushFrame(VideoGradient(glm::ivec2(32, 18), 0));
    EXPECT_EQ(video.GetSkippedFrames(), 11);
  }
  // Only the 20 real pictures are stored; the 10 empty ones and the one of the wrong size are not.
  EXPECT_EQ(VideoProbe(Out("gaps.mp4"), "v:0", "nb_read_frames", true), "nb_read_frames=20\n");
}

// A flat grey picture, bottom row first.
Raster VideoGrey(glm::ivec2 size, int grey) {
  Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(size, 1));
  for (int y = 0; y < size.y; ++y) std::memset(frame.GetScanLinePtr(y, 0), grey, size_t(size.x) * 3);
  return frame;
}

// Frames pushed faster than the encoder thread takes them, then frames reserved as the
// capture's read-back ring does (each picture handed over two frames after its reservation),
// one of whose pictures never comes: every frame is in the video, in the order taken, and
// only the missing one is left out (its place counted by the clock).
TEST_F(VideoExportTest, QueuedAndReservedFramesComeOutInOrderAndWhole) {
  const glm::ivec2 size(64, 36);
  // Each frame has its own grey, from 20 for frame 0 to 197 for frame 59, which fits in a byte.
  // The step of 3 is wide enough to tell neighbours apart after lossy coding.
  const auto grey = [](int frame) { return 20 + 3 * frame; };
  // The missing frame has to lie in the second half, 30 to 59, because only those frames are
  // reserved first and filled later.
  constexpr int kFrames = 60, kMissing = 45;
  {
    KeyFrameCaptureReceiver video(Out("order"), size, 2147483647, nullptr);
    ASSERT_FALSE(video.GetHasFailed());
    for (int i = 0; i < kFrames / 2; ++i) video.PushFrame(VideoGrey(size, grey(i)));
    std::vector<std::pair<int64_t, int>> inFlight;
    for (int i = kFrames / 2; i < kFrames; ++i) {
      inFlight.push_back({video.ReserveFrame(), i});
      // Holding two reservations back delays each picture: frame 30 is handed over once frame 32
      // has been reserved. After the loop 58 and 59 are still open.
      if (inFlight.size() > 2) {
        const auto [pts, frame] = inFlight.front();
        inFlight.erase(inFlight.begin());
        // The missing frame's reservation is still answered, with an empty raster, so that the
        // frames behind it can go on.
        video.PushReservedFrame(pts, frame == kMissing ? Raster() : VideoGrey(size, grey(frame)));
      }
    }
    // The count is already 60 although 58 and 59 have no pictures yet and 45 came back empty, so
    // it follows the frames taken, not the pictures delivered. The clock below does the same: 60 /
    // 30 = 2 s.
    EXPECT_EQ(video.GetEncodedFrames(), kFrames);
    EXPECT_FLOAT_EQ(video.GetNextFrameTime(), 2.0f);
    // The last two reservations are filled before the receiver is destroyed at the end of the
    // block.
    for (const auto& [pts, frame] : inFlight) video.PushReservedFrame(pts, VideoGrey(size, grey(frame)));
    EXPECT_FALSE(video.GetHasFailed());
  }
  std::string means;
  // Prints the number of decoded frames and then the mean grey of each. With one byte per pixel, a
  // frame is 36 rows of 64.
  const std::string script =
      "import subprocess, sys, numpy as np\n"
      "raw = subprocess.run(['ffmpeg', '-nostdin', '-v', 'error', '-i', sys.argv[1], '-fps_mode',"
      " 'passthrough', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'], check=True,"
      " capture_output=True).stdout\n"
      "f = np.frombuffer(raw, np.uint8).reshape(-1, 36, 64).astype(float)\n"
      "print(len(f), *['%.2f' % m for m in f.mean(axis=(1, 2))])\n";
  ASSERT_EQ(RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " +
                           ShellQuote(Out("order.mp4")),
                       &means),
            0)
      << means;
  std::istringstream in(means);
  int count = 0;
  in >> count;
  ASSERT_EQ(count, kFrames - 1) << means;
  std::vector<double> luma(static_cast<size_t>(count), 0.0);
  for (double& m : luma) in >> m;
  // The decoded frames as stored (no frame repeated to fill the missing one's time), each
  // within a grey level or two of its own picture: a frame out of place would be 3 off.
  for (int i = 0; i < count; ++i) {
    // From the gap on, stored frames sit one place earlier than their numbers: index 44 is frame
    // 44, but index 45 is frame 46, with grey 20 + 3 * 46 = 158.
    const int frame = i < kMissing ? i : i + 1;
    EXPECT_NEAR(luma[size_t(i)], grey(frame), 1.6) << "frame " << frame << ": " << means;
  }
}

TEST_F(VideoExportTest, BitRatesTruncateToWholeMegabits) {
  const struct {
    float mbps;
    int64_t bitRate;
  } cases[] = {{0.5f, 0}, {2.9f, 2000000}, {12.7f, 12000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mbps);
    ConfigManager::SetFloatVariable("captureBitRateMbps", c.mbps);
    KeyFrameCaptureReceiver video(Out("rate"), glm::ivec2(64, 36), 1000, nullptr);
    // The fraction is dropped before scaling to bits: 2.9 becomes 2 and then 2,000,000, and
    // anything below 1 ends up as 0.
    EXPECT_EQ(video.GetBitRate(), c.bitRate);
  }
}

TEST_F(VideoExportTest, AStoredRateOfZeroRecordsAtThirty) {
  ConfigManager::SetIntVariable("captureFrameRate", 0);
  KeyFrameCaptureReceiver video(Out("zero"), glm::ivec2(64, 36), 1000, nullptr);
  ASSERT_FALSE(video.GetHasFailed());
  video.PushFrame(VideoGradient(glm::ivec2(64, 36), 0));
  // One frame moves the clock by 1 / 30 s, so the stored 0 is replaced before it is used as a
  // divisor.
  EXPECT_FLOAT_EQ(video.GetNextFrameTime(), 1.0f / 30.0f);
}

TEST_F(VideoExportTest, AMissingFolderFailsWithoutAFile) {
  const std::string name = (m_dir.Path() / "missing" / "clip").string();
  KeyFrameCaptureReceiver video(name, glm::ivec2(64, 36), 1000, nullptr);
  EXPECT_TRUE(video.GetHasFailed());
  // A failed receiver reports itself done and wants no frames, so a loop that asks either question
  // ends instead of waiting for a video that cannot be written.
  EXPECT_TRUE(video.IsDone());
  EXPECT_FALSE(video.IsFrameNeeded());
  video.PushFrame(VideoGradient(glm::ivec2(64, 36), 0));
  // The temporary vector lives until the end of this statement, so the pointer is valid throughout
  // the call; 4000 samples are 8000 bytes.
  video.PushAudioBuffer(std::vector<int16_t>(4000).data(), 8000);
  EXPECT_FALSE(std::filesystem::exists(name + ".mp4"));
  // The receiver must not create the folder itself either.
  EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "missing"));
}

TEST(VideoCaptureSize, SidesFollowTheModeAndAreEven) {
  const struct {
    int resolution;
    bool stereo;
    glm::ivec2 size;
  } cases[] = {{1080, false, {1920, 1080}},
               {480, false, {852, 480}},
               {1080, true, {1080, 1080}},
               {1025, true, {1024, 1024}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolution);
    // Without stereo the width is 16 / 9 of the height: 480 gives 853 and is lowered to the even
    // 852. Stereo pictures are square, so 1025 becomes 1024 on both sides.
    EXPECT_EQ(VideoCaptureSize(c.resolution, c.stereo), c.size);
  }
  // Odd sides are rounded down, never up, because yuv420p halves both sides for its colour planes.
  EXPECT_EQ(EvenVideoSize(glm::ivec2(853, 481)), glm::ivec2(852, 480));
}

}  // namespace
