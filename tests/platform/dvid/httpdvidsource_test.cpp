// The DVID source over HTTP against a loopback server answering raw-block requests from a
// numpy volume: planes equal numpy's nearest-voxel samples, and wrong replies are refused.
#include "platform/dvid/httpdvidsource.h"

#include <chrono>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "online/dvidgrabber/dvidgrabber.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/pythonpeer.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

using namespace std::chrono_literals;

const std::string kDvidPeerPath = OV_TEST_SOURCE_DIR "/platform/dvid/dvidpeer.py";

// A plane to sample: its size in pixels, the voxel at its centre as x, y, z, and the directions in
// which its columns (dim1) and rows (dim2) advance.
struct DvidPlane {
  int width, height;
  std::array<int, 3> center;
  std::array<double, 3> dim1, dim2;
};

// numpy's samples of the plane (of the labels' greys with `labels`).
std::string DvidExpected(const DvidPlane& p, bool labels = false) {
  // Runs the peer script in its "expect" mode. A line put in front of the script replaces
  // sys.argv, so that the script finds the mode, the output file and eleven numbers where its
  // command line would be. The folder is still read from the old sys.argv[1], as the right side is
  // evaluated before the assignment.
  OvTest::TempDir dir;
  std::string args = "import sys\nsys.argv = ['dvidpeer', 'expect', sys.argv[1] + '/plane.raw'";
  for (const double v :
       {double(p.width), double(p.height), double(p.center[0]), double(p.center[1]),
        double(p.center[2]), p.dim1[0], p.dim1[1], p.dim1[2], p.dim2[0], p.dim2[1], p.dim2[2]})
    args += ", '" + std::to_string(v) + "'";
  args += labels ? ", 'labels']\n" : "]\n";
  std::string out;
  // A failed run returns its output as text, which then fails the caller's comparison with the
  // pixels.
  if (OvTest::RunPythonIn(dir.Str(), args + OvTest::ReadFile(kDvidPeerPath), &out) != 0)
    return "failed: " + out;
  return OvTest::ReadFile(dir / "plane.raw");
}

class HttpDvidSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
    m_peer = std::make_unique<OvTest::PythonPeer>(OvTest::ReadFile(kDvidPeerPath),
                                                  std::vector<std::string>{"serve"});
    // A fatal failure in SetUp keeps the test body from running, so the tests can count on a
    // listening server.
    ASSERT_TRUE(m_peer->Ready() && m_peer->Port() > 0) << m_peer->FirstLine();
  }
  // The defaults name the ordinary volume. Other node names make the peer misbehave, and other
  // instance names select labels or a type that is refused.
  Platform::DvidConfig Config(const std::string& uuid = "a1b2c3",
                              const std::string& instance = "grayscale") const {
    return {"127.0.0.1:" + std::to_string(m_peer->Port()), uuid, instance};
  }
  // Started anew for each test, so the request lines read from it belong to that test alone.
  std::unique_ptr<OvTest::PythonPeer> m_peer;
};

TEST_F(HttpDvidSourceTest, PlanesEqualNumpysSamplesOfTheVolume) {
  const std::shared_ptr<Platform::DvidImageSource> source = Platform::MakeDvidImageSource(Config());
  const DvidPlane planes[] = {
      {40, 30, {28, 24, 7}, {1, 0, 0}, {0, 1, 0}},         // an axis-aligned slice: one box
      {50, 18, {45, 10, 9}, {1, 0, 0}, {0, 0, 1}},         // another axis, past the volume's edge
      {400, 300, {28, 24, 10}, {0.8, 0.6, 0}, {0, 0, 1}},  // oblique and large: tiles
  };
  for (const DvidPlane& p : planes) {
    // Filled with 0x7f so that a pixel the fetch leaves unwritten, such as one past the volume's
    // edge, doesn't pass by accident as a zero.
    std::string got(size_t(p.width) * size_t(p.height), '\x7f');
    source->FetchArbitraryPlane(p.width, p.height, p.center, p.dim1, p.dim2,
                                reinterpret_cast<uint8_t*>(got.data()), 0, false);
    // Compared inside EXPECT_TRUE so that a failure prints the plane's size and not thousands of
    // raw bytes.
    EXPECT_TRUE(got == DvidExpected(p)) << p.width << " x " << p.height;
  }
  // The peer prints a line for each request. The first plane asks for the instance's description
  // and then one box of 40 x 30 x 1 voxels, whose corner is 28 - 40 / 2 = 8, 24 - 30 / 2 = 9 and z
  // = 7.
  EXPECT_EQ(m_peer->ReadLine(5000).value_or(""), "GET /api/node/a1b2c3/grayscale/info");
  EXPECT_EQ(m_peer->ReadLine(5000).value_or(""),
            "GET /api/node/a1b2c3/grayscale/raw/0_1_2/40_30_1/8_9_7");
  // A label instance: 64-bit labels, each shown as its grey.
  const std::shared_ptr<Platform::DvidImageSource> labels =
      Platform::MakeDvidImageSource(Config("a1b2c3", "segmentation"));
  for (const DvidPlane& p : {planes[0], planes[2]}) {
    std::string got(size_t(p.width) * size_t(p.height), '\x7f');
    labels->FetchArbitraryPlane(p.width, p.height, p.center, p.dim1, p.dim2,
                                reinterpret_cast<uint8_t*>(got.data()), 0, false);
    EXPECT_TRUE(got == DvidExpected(p, true)) << "labels " << p.width << " x " << p.height;
  }
  // Label 0 is drawn black, and neighbouring labels need different greys to be told apart.
  EXPECT_EQ(Platform::HttpDvidSource::GreyOfLabel(0), 0);
  EXPECT_NE(Platform::HttpDvidSource::GreyOfLabel(1), Platform::HttpDvidSource::GreyOfLabel(2));
  // Neither grey values nor labels: refused by name.
  uint8_t pixel = 0;
  // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
  try {
    Platform::MakeDvidImageSource(Config("a1b2c3", "tiles"))
        ->FetchArbitraryPlane(1, 1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, &pixel, 0, false);
    ADD_FAILURE() << "an image-tile instance was read";
  } catch (const Platform::DvidError& error) {
    EXPECT_STREQ(error.what(),
                 "the DVID data instance \"tiles\" is a imagetile, neither grayscale nor labels");
  }
}

// The node name picks the kind of bad reply. The request goes through the grabber and not the bare
// source, since it is the grabber's log line and its unchanged state that are checked.
TEST_F(HttpDvidSourceTest, WrongRepliesAreRefusedWithOneLine) {
  const std::map<std::string, std::string> expected = {
      {"short", "W: DVID slice fetch failed: DVID reply of 127 bytes where 128 were asked for"},
      {"long", "W: DVID slice fetch failed: DVID reply longer than the 128 bytes asked for"},
      {"deep",
       "W: DVID slice fetch failed: the DVID data instance \"grayscale\" answered no JSON: "
       "nested deeper than 256 levels"}};
  for (const auto& [node, line] : expected) {
    OvTest::TempDir dir;
    ProjectIO::DBAccessor db;
    ASSERT_TRUE(OvTest::OpenNewDB(db, dir.Path() / "db"));
    const Platform::DvidConfig config = Config(node);
    db.WriteExperimentString("dvid_server", config.server);
    db.WriteExperimentString("dvid_uuid", config.uuid);
    db.WriteExperimentString("dvid_datatypename", config.instance);
    std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
    grabber->SetProjectDB(db);
    // Capture starts once the grabber is set up, so only lines logged from the requests onward are
    // compared.
    OvTest::LogCapture log;
    // The same slice is asked for twice and fails twice, yet the log must hold the line once.
    for (int k = 0; k < 2; ++k) {
      DVIDGrabber::SliceParameters slice;
      slice.center = glm::vec3(20, 20, 5);
      slice.normal = glm::vec3(0, 0, 1);
      slice.dim1 = glm::vec3(1, 0, 0);
      slice.dim2 = glm::vec3(0, 1, 0);
      // 16 x 8 voxels of one byte are the 128 bytes named in the expected messages.
      slice.width = 16;
      slice.height = 8;
      grabber->RequestSlice(slice);
      ASSERT_TRUE(grabber->WaitForFetches(5000ms));
      grabber->Update(0.0f);
    }
    EXPECT_EQ(log.Lines(), std::vector<std::string>{line}) << node;
    // The slice asked for had the normal (0, 0, 1); a zero normal shows that the failed fetch did
    // not become the current slice.
    EXPECT_EQ(grabber->GetNormal(), glm::vec3(0.0f)) << "no slice is shown";
  }
}

// Refused are a scheme other than HTTP, a server with a path after it, and the names "." and "..",
// which would change the request path instead of naming something in it.
TEST(HttpDvidSourceConfig, NamesOnlyAnInstanceOfAServer) {
  for (const Platform::DvidConfig& config :
       {Platform::DvidConfig{"ftp://host", "u", "g"},
        Platform::DvidConfig{"http://host/x", "u", "g"}, Platform::DvidConfig{"host:1", "..", "g"},
        Platform::DvidConfig{"host:1", "u", "."}}) {
    uint8_t pixel = 0;
    // Creating the source and fetching from it stand in one expression, so the error may come from
    // either step.
    EXPECT_THROW(Platform::MakeDvidImageSource(config)->FetchArbitraryPlane(
                     1, 1, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, &pixel, 0, false),
                 Platform::DvidError)
        << config.server << " " << config.uuid << " " << config.instance;
  }
  // Path characters in the names are encoded, not followed.
  EXPECT_NO_THROW(Platform::HttpDvidSource({"http://127.0.0.1:1", "a/b", "c d"}));
}

}  // namespace
