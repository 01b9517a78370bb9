// Image registrations with Debian's elastix: series shifted against the first are written
// back aligned with it, progress advances per series, and a registration can be abandoned.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "foundation/voxels/elastixregistration.h"
#include "foundation/voxels/registrationfixtures.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/readertest.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

// The progress values a registration reports, in order.
struct ProgressLog {
  std::mutex mutex;
  std::vector<float> values;
  void Watch(ElastixRegistration& registration) {
    registration.SetProgressObserver([this](float p) {
      std::lock_guard<std::mutex> lock(mutex);
      values.push_back(p);
    });
  }
  void ExpectSteps(const std::vector<float>& expected) {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-5) << i;
  }
};

// The processes whose parent is this one.
std::vector<std::string> Children() {
  std::vector<std::string> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    std::string line, name;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(5);
      if (line.rfind("PPid:", 0) == 0 && std::stol(line.substr(5)) == long(::getpid()))
        children.push_back(name);
    }
  }
  return children;
}

// The iterations per resolution at which the fixtures still align to a correlation of 0.98
// (16 reach 0.980 to 0.983, as elastix's 256 do; 8 fall to 0.975; the unaligned series
// stand at 0.84 to 0.91): a sixteenth of the time.
constexpr int kIterations = 16;

class ElastixRegistrationLongTest
    : public OvTest::PythonFixtureSuite<RegistrationFixtureScript, OvTest::TempHomeTest> {
 protected:
  void SetUp() override {
    PythonFixtureSuite::SetUp();
    Platform::Registration::SetMaximumIterations(kIterations);
  }
  void TearDown() override {
    Platform::Registration::SetMaximumIterations(0);
    PythonFixtureSuite::TearDown();
  }
  std::string Str(const std::string& name) const { return (Home() / name).string(); }
  OvTest::LogCapture m_log;
};

TEST_F(ElastixRegistrationLongTest, ShiftedSeriesAreWrittenBackAligned) {
  ElastixRegistration registration;
  ProgressLog progress;
  progress.Watch(registration);
  const std::vector<std::string> inputs = {"fixed.tif", "moved0.tif", "moved1.tif", "moved2.tif"};
  std::vector<std::string> outputs;
  for (const std::string& input : inputs) {
    ASSERT_TRUE(registration.AddImageSeries({Path(input)}));
    outputs.push_back(Str("out-" + input));
  }
  ASSERT_TRUE(registration.WriteRegisteredFiles(outputs));
  EXPECT_FALSE(registration.AddImageSeries({Path("fixed.tif")}));
  EXPECT_TRUE(m_log.Contains("E: Image registration is running"));
  ASSERT_TRUE(WaitDone(registration, std::chrono::seconds(900)));
  EXPECT_FALSE(registration.GetFailed()) << m_log.Text();
  progress.ExpectSteps({0.0f, 0.1f, 0.4f, 0.7f, 1.0f});

  // Each registered output correlates with the fixed output voxel by voxel; the inputs did
  // not, before.
  std::string out;
  EXPECT_EQ(
      OvTest::RunPython(
          "import tifffile, numpy\n"
          "def r(a, b):\n"
          "    return numpy.corrcoef(a.astype(float).ravel(), b.astype(float).ravel())[0, 1]\n"
          "fixed = tifffile.imread('" +
              outputs[0] +
              "')\n"
              "assert fixed.dtype == numpy.uint16 and fixed.shape == (32, 40, 48), fixed.shape\n"
              "for i in range(3):\n"
              "    out = tifffile.imread('" +
              Str("out-moved") +
              "%d.tif' % i)\n"
              "    before = tifffile.imread('" +
              Path("moved") +
              "%d.tif' % i)\n"
              "    assert out.dtype == numpy.uint16 and out.shape == fixed.shape\n"
              "    print(i, r(fixed, before), r(fixed, out))\n"
              "    assert r(fixed, out) >= 0.95, (i, r(fixed, out))\n"
              "    assert r(fixed, before) < r(fixed, out)\n",
          &out),
      0)
      << out;
  std::cout << out;
}

TEST_F(ElastixRegistrationLongTest, TwoSeriesAdvanceInTwoSteps) {
  // The steps and the files, not the alignment (the case above checks that): one iteration
  // per resolution.
  Platform::Registration::SetMaximumIterations(1);
  ElastixRegistration registration;
  ProgressLog progress;
  progress.Watch(registration);
  ASSERT_TRUE(registration.AddImageSeries({Path("fixed.tif")}));
  ASSERT_TRUE(registration.AddImageSeries({Path("moved1.tif")}));
  ASSERT_TRUE(registration.WriteRegisteredFiles({Str("a.tif"), Str("b.tif")}));
  ASSERT_TRUE(WaitDone(registration, std::chrono::seconds(600)));
  EXPECT_FALSE(registration.GetFailed()) << m_log.Text();
  progress.ExpectSteps({0.0f, 0.1f, 1.0f});
  EXPECT_TRUE(fs::exists(Str("a.tif")) && fs::exists(Str("b.tif")));
}

TEST_F(ElastixRegistrationLongTest, ARegistrationIsEndedWithItsObject) {
  // elastix's own iterations: it is still at work when the object goes.
  Platform::Registration::SetMaximumIterations(0);
  auto registration = std::make_unique<ElastixRegistration>();
  ASSERT_TRUE(registration->AddImageSeries({Path("fixed.tif")}));
  ASSERT_TRUE(registration->AddImageSeries({Path("moved0.tif")}));
  ASSERT_TRUE(registration->WriteRegisteredFiles({Str("a.tif"), Str("b.tif")}));
  // Once the fixed image is written, elastix runs.
  ASSERT_TRUE(OvTest::WaitUntil([&] { return registration->GetProgress() >= 0.1f; }));
  // A child shows the test's own name until it has replaced itself with elastix.
  const std::vector<std::string> running{"\telastix"};
  EXPECT_TRUE(OvTest::WaitUntil([&] { return Children() == running; }));
  EXPECT_EQ(Children(), running);
  // Ended, not waited out: elastix alone takes a minute and more here.
  const auto start = std::chrono::steady_clock::now();
  registration.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, OvTest::Scaled(std::chrono::seconds(10)));
  EXPECT_TRUE(Children().empty());
  EXPECT_FALSE(fs::exists(Str("b.tif")));
  EXPECT_TRUE(m_log.Contains("E: Image registration failed: the registration was cancelled"))
      << m_log.Text();
}

}  // namespace
