// The host program's present command on the X server of the test run: a presentation of two
// synthetic narrations played and filmed, checked with ffprobe, and the files it refuses
// with their one line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "datalibraries/presentationcipher.h"
#include "support/hostrun.h"
#include "support/presentationfiles.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::ShellQuote;

template <typename T>
std::string Bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The narrator's head (slot 0) and the viewer placed: what a recording opens with.
std::string HeadPose() {
  float head[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1.6f, 0, 1};
  std::string records = Bytes(int32_t(204)) + Bytes(int32_t(0));
  records.append(reinterpret_cast<const char*>(head), sizeof head);
  return records + Bytes(int32_t(233)) + Bytes(0.0f) + Bytes(1.6f) + Bytes(0.0f);
}

PresentationFile::Narration TwoSeconds(const std::string& name) {
  return OvTest::TestNarration(name, 2,
                               OvTest::NarrationFrames().Frame(0.0, HeadPose()).Frame(2.0));
}

class HostPresent : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    std::filesystem::create_directories(Home() / "videos");
    m_env.Set("XDG_VIDEOS_DIR", (Home() / "videos").string());
    m_videos = Home() / "videos" / "Orvanta";
  }
  std::string Write(const std::string& name, const PresentationFile& presentation) {
    const std::filesystem::path path = Home() / (name + ".ovp");
    OvTest::WritePresentation(path, presentation);
    return path.string();
  }
  std::filesystem::path m_videos;
};

TEST_F(HostPresent, PlaysAndFilmsThePresentation) {
  PresentationFile talk;
  talk.header.title = "Talk/1";
  talk.narrations = {TwoSeconds("one"), TwoSeconds("two")};
  talk.presentationOrder = {PresentationFile::NarrationItem, PresentationFile::NarrationItem};
  const HostRun run = RunHost("present " + ShellQuote(Write("talk", talk)));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The title is one file name in the videos folder.
  const std::string out = (m_videos / "Talk_1.mp4").string();
  EXPECT_EQ(run.out, out + "\n");
  std::string probe;
  ASSERT_EQ(
      OvTest::RunCommand(
          "ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(out), &probe),
      0)
      << probe;
  EXPECT_NEAR(std::stod(probe), 4.0, 0.2) << probe;
}

TEST_F(HostPresent, RefusesWhatCannotPlay) {
  PresentationFile empty;
  const std::string none = Write("none", empty);
  PresentationFile newer;
  newer.header.minBuildNumber = 99999999;
  newer.narrations = {TwoSeconds("one")};
  const std::string future = Write("future", newer);
  PresentationFile plain;
  plain.narrations = {TwoSeconds("one")};
  const std::string secret = Write("secret", plain);
  std::string bytes = OvTest::ReadFile(secret);
  ASSERT_TRUE(EncipherPresentationBytes(bytes, "k3y"));
  OvTest::WriteFile(secret, bytes);
  const std::string missing = (Home() / "missing.ovp").string();

  struct Case {
    std::string args;
    int status;
    std::string err;
  } cases[] = {
      {"present " + missing, 1, "orvanta present: cannot open " + missing + "\n"},
      {"present " + secret, 1, "orvanta present: " + secret + " is enciphered; give --key-file\n"},
      {"present " + future, 1, "orvanta present: " + future + " needs build 99999999 or later\n"},
      {"present " + none, 1, "orvanta present: " + none + " has no narrations\n"},
      {"present " + secret + " --key-file " + missing, 1,
       "orvanta present: cannot open " + missing + "\n"},
      {"present", 2, "orvanta present: usage: orvanta present FILE.ovp [--key-file KEY]\n"},
      {"present " + none + " --key", 2,
       "orvanta present: usage: orvanta present FILE.ovp [--key-file KEY]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const HostRun run = RunHost(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(HostPresent, AnEncipheredFilePlaysWithItsKey) {
  PresentationFile plain;
  plain.header.title = "Secret";
  plain.narrations = {TwoSeconds("one")};
  const std::string secret = Write("secret", plain);
  std::string bytes = OvTest::ReadFile(secret);
  ASSERT_TRUE(EncipherPresentationBytes(bytes, "k3y"));
  OvTest::WriteFile(secret, bytes);
  OvTest::WriteFile(Home() / "key.txt", "k3y\n");
  const HostRun run = RunHost("present " + ShellQuote(secret) + " --key-file " +
                              ShellQuote((Home() / "key.txt").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, (m_videos / "Secret.mp4").string() + "\n");
}

}  // namespace
