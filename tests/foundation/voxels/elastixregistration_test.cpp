// Image registration without running a registration: refusals, the fixed image's 16-bit
// output, and a missing elastix program. The registrations themselves are in
// elastixregistration_longtest.cpp.
#include "foundation/voxels/elastixregistration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "foundation/voxels/registrationfixtures.h"
#include "platform/processorcount.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/readertest.h"

namespace {

namespace fs = std::filesystem;

// Takes ElastixRegistration through its public calls: series are added, WriteRegisteredFiles
// accepts the job, WaitDone waits for its end, and then GetFailed, the log and the files on disk
// tell the outcome. Inputs come by name from the fixture script through Path, while outputs go to
// the test's home directory through Str. Two cases change PATH before the write, one so that
// elastix cannot be found, one so that a shell script is run in its place.
class ElastixRegistrationTest
    : public OvTest::PythonFixtureSuite<RegistrationFixtureScript, OvTest::TempHomeTest> {
 protected:
  std::string Str(const std::string& name) const { return (Home() / name).string(); }
  OvTest::LogCapture m_log;
};

TEST_F(ElastixRegistrationTest, RefusesAFifthSeriesAndMismatchedPaths) {
  ElastixRegistration registration;
  std::vector<float> seen;
  std::mutex mutex;
  // The lock lets the observer be called from a thread other than the test's.
  registration.SetProgressObserver([&](float p) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(p);
  });
  // The same file four times is accepted: the limit counts series, not different files.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(registration.AddImageSeries({Path("fixed.tif")}));
  EXPECT_FALSE(registration.AddImageSeries({Path("fixed.tif")}));
  EXPECT_TRUE(m_log.Contains("E: Cannot register more than four images.")) << m_log.Text();

  ElastixRegistration three;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(three.AddImageSeries({Path("fixed.tif")}));
  EXPECT_FALSE(three.WriteRegisteredFiles({Str("a.tif"), Str("b.tif")}));
  EXPECT_TRUE(
      m_log.Contains("E: Number of target paths given for registration must match number "
                     "of images for registration."))
      << m_log.Text();
  // A refused write leaves no trace: progress stays at its start and not even the first target is
  // created.
  EXPECT_EQ(three.GetProgress(), 0.0f);
  EXPECT_FALSE(fs::exists(Home() / "a.tif"));
  // This object was only given series, never told to write, so neither the accepted nor the
  // refused additions may report progress.
  EXPECT_TRUE(seen.empty());

  EXPECT_FALSE(ElastixRegistration().AddImageSeries({Str("missing.tif")}));
  EXPECT_TRUE(m_log.Contains("E: Image registration cannot read the series: ")) << m_log.Text();
}

TEST_F(ElastixRegistrationTest, ASignedFixedImageIsMovedIntoTheUnsignedRange) {
  ElastixRegistration registration;
  // A single series is the fixed image itself, so there is nothing to align.
  ASSERT_TRUE(registration.AddImageSeries({Path("signed.tif")}));
  // Twice: the shift is made on a copy, so the second write gives the same file.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Both rounds use one target, so the second also has to replace an existing file.
    const std::string target = Str("signed-out.tif");
    ASSERT_TRUE(registration.WriteRegisteredFiles({target}));
    ASSERT_TRUE(WaitDone(registration, std::chrono::seconds(60)));
    EXPECT_FALSE(registration.GetFailed()) << m_log.Text();
    std::string info;
    ASSERT_EQ(OvTest::RunCommand("tiffinfo " + OvTest::ShellQuote(target) + " 2>&1", &info), 0);
    EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
    // No sample format tag, or "unsigned integer": both mean unsigned.
    EXPECT_EQ(info.find("Sample Format: signed"), std::string::npos) << info;
    std::string out;
    // The bytes must equal signed.raw: 2 * 4 * 8 samples of two bytes, 128 in all, x running
    // fastest. For signed 16-bit input, the only shift that reaches both 0 and 65535 is +32768:
    // -32768 becomes 0 and 32767 becomes 65535.
    EXPECT_EQ(OvTest::RunPython("import tifffile, numpy\n"
                                "a = tifffile.imread('" +
                                    target +
                                    "')\n"
                                    "assert a.dtype == numpy.uint16 and a.shape == (2, 4, 8), a\n"
                                    "assert a.tobytes() == open('" +
                                    Path("signed.raw") +
                                    "', 'rb').read(), a\n"
                                    "assert a.min() == 0 and a.max() == 65535\n",
                                &out),
              0)
        << out;
    for (const auto& entry : fs::directory_iterator(Home()))
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos);
  }
}

TEST_F(ElastixRegistrationTest, WithoutTheElastixProgramTheWriteFails) {
  OvTest::ScopedEnv env;
  env.Set("PATH", "/nonexistent");
  ElastixRegistration registration;
  ASSERT_TRUE(registration.AddImageSeries({Path("fixed.tif")}));
  ASSERT_TRUE(registration.AddImageSeries({Path("moved0.tif")}));
  // True only means that the job was accepted; the missing program shows up later, through
  // GetFailed.
  ASSERT_TRUE(registration.WriteRegisteredFiles({Str("f.tif"), Str("m.tif")}));
  // While it runs, nothing may change; afterwards the outcome shows.
  ASSERT_TRUE(WaitDone(registration, std::chrono::seconds(60)));
  // Progress reaches 1 on failure too, so it tells that the work has ended, not that it succeeded.
  EXPECT_EQ(registration.GetProgress(), 1.0f);
  EXPECT_TRUE(registration.GetFailed());
  EXPECT_TRUE(
      m_log.Contains("E: Image registration is not available: the elastix program is missing"))
      << m_log.Text();
  // The fixed image is written without elastix, so it exists even though the moved one could not
  // be made.
  EXPECT_TRUE(fs::exists(Home() / "f.tif"));
  EXPECT_FALSE(fs::exists(Home() / "m.tif"));
}

// elastix is told how many threads it may start: the processors this process may use, not
// the machine's (a process held to two of many would share them among too many threads).
TEST_F(ElastixRegistrationTest, ElastixGetsAThreadPerUsableProcessor) {
  fs::create_directories(Home() / "bin");
  const fs::path fake = Home() / "bin" / "elastix";
  OvTest::WriteFile(fake, "#!/bin/sh\necho \"$@\" > " +
                              OvTest::ShellQuote((Home() / "arguments").string()) + "\nexit 1\n");
  // Without the execute permission the script could not be started as a program.
  fs::permissions(fake, fs::perms::owner_all);
  OvTest::ScopedEnv env;
  // The script's directory comes first, so it is found before an installed elastix.
  env.Set("PATH", (Home() / "bin").string() + ":/usr/bin:/bin");
  ElastixRegistration registration;
  ASSERT_TRUE(registration.AddImageSeries({Path("fixed.tif")}));
  ASSERT_TRUE(registration.AddImageSeries({Path("moved0.tif")}));
  ASSERT_TRUE(registration.WriteRegisteredFiles({Str("f.tif"), Str("m.tif")}));
  ASSERT_TRUE(WaitDone(registration, std::chrono::seconds(60)));
  EXPECT_TRUE(registration.GetFailed());
  const std::string arguments = OvTest::ReadFile(Home() / "arguments");
  // The spaces on both sides keep a count from matching the start of a longer one: " -threads 4 "
  // is not found in " -threads 48 ".
  EXPECT_NE(arguments.find(" -threads " + std::to_string(Platform::UsableProcessorCount()) + " "),
            std::string::npos)
      << arguments;
}

}  // namespace
