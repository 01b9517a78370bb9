// The DVID slice grabber over the simulated source: which settings name a source, which
// requests reach the worker, what the fetch is asked for, and failures.
#include "online/dvidgrabber/dvidgrabber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dvid/simulateddvidsource.h"
#include "support/enginerun.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

using Platform::SimulatedDvidSource;
using namespace std::chrono_literals;

// Gives each test a fresh database and a simulated 64 x 64 x 64 source in place of the
// process-wide source maker. The maker has to be in place before Grabber() runs, because a grabber
// gets its source through it.
class DVIDGrabberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps a second reference to the newest source, so a test can hold, fail and inspect fetches
    // while the grabber uses it. m_source stays null as long as no grabber has asked for a source.
    m_previous = Platform::SetDvidSourceMaker([this](const Platform::DvidConfig& config) {
      m_source = std::make_shared<SimulatedDvidSource>(config, glm::ivec3(64, 64, 64));
      return m_source;
    });
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir.Path() / "db"));
  }
  // The installed maker captures this fixture, so leaving it in place would let a later test call
  // into a destroyed object.
  void TearDown() override { Platform::SetDvidSourceMaker(m_previous); }

  // A grabber over a database with these settings ("" leaves one unset).
  std::shared_ptr<DVIDGrabber> Grabber(const std::string& server, const std::string& uuid,
                                       const std::string& instance) {
    // Settings are written before SetProjectDB, and they stay in m_db: a second call in the same
    // test with "" keeps what an earlier call wrote.
    if (!server.empty()) m_db.WriteExperimentString("dvid_server", server);
    if (!uuid.empty()) m_db.WriteExperimentString("dvid_uuid", uuid);
    if (!instance.empty()) m_db.WriteExperimentString("dvid_datatypename", instance);
    std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
    grabber->SetProjectDB(m_db);
    return grabber;
  }

  // An axis-aligned slice facing z, with x and y as its in-plane directions; tests override single
  // fields where direction matters.
  static DVIDGrabber::SliceParameters Slice(glm::vec3 center, int width = 4, int height = 4) {
    DVIDGrabber::SliceParameters slice;
    slice.center = center;
    slice.normal = glm::vec3(0, 0, 1);
    slice.width = width;
    slice.height = height;
    slice.dim1 = glm::vec3(1, 0, 0);
    slice.dim2 = glm::vec3(0, 1, 0);
    return slice;
  }

  // Runs the grabber's frame updates until its worker is idle and every completion ran.
  static void Settle(DVIDGrabber& grabber) {
    // The wait comes first, since a finished fetch changes the shown slice only in Update. A
    // failed ASSERT here leaves just this helper, and the calling test runs on.
    ASSERT_TRUE(grabber.WaitForFetches(5000ms));
    grabber.Update(0.016f);
  }

  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  std::shared_ptr<SimulatedDvidSource> m_source;
  Platform::DvidSourceMaker m_previous;
};

TEST_F(DVIDGrabberTest, AnyOneSettingNamesASource) {
  {
    // Every project has a grabber: one without a source keeps no thread.
    const int threads = OvTest::ThreadCount();
    std::shared_ptr<DVIDGrabber> grabber = Grabber("", "", "");
    EXPECT_EQ(OvTest::ThreadCount(), threads);
    EXPECT_FALSE(grabber->HasSource());
    // Still null, so the maker wasn't even called.
    EXPECT_EQ(m_source, nullptr);
    // Without a source a request reaches nothing.
    grabber->RequestSlice(Slice({1, 2, 3}));
    Settle(*grabber);
    EXPECT_EQ(grabber->GetSlice().width, 0);
  }
  // The uuid alone is enough; the missing server reaches the source as an empty string.
  std::shared_ptr<DVIDGrabber> grabber = Grabber("", "a1b2", "");
  EXPECT_TRUE(grabber->HasSource());
  ASSERT_NE(m_source, nullptr);
  EXPECT_EQ(m_source->GetConfig().server, "");
  EXPECT_EQ(m_source->GetConfig().uuid, "a1b2");
  EXPECT_FALSE(grabber->IsVisible());
  EXPECT_FALSE(grabber->IsSliceLocked());
}

// An empty slice is dropped silently, an oversized one with a warning, and neither reaches the
// source.
TEST_F(DVIDGrabberTest, RequestsOfNoOrTooManyPixelsAreIgnored) {
  std::shared_ptr<DVIDGrabber> grabber = Grabber("http://127.0.0.1:8000", "u", "grayscale");
  OvTest::LogCapture log;
  grabber->RequestSlice(Slice({1, 2, 3}, 0, 4));
  grabber->RequestSlice(Slice({1, 2, 3}, 4, 0));
  EXPECT_TRUE(log.Lines().empty());
  // 4097 x 4096 is 16,781,312 pixels, 4096 more than the 16,777,216 accepted below.
  grabber->RequestSlice(Slice({1, 2, 3}, 4097, 4096));
  EXPECT_TRUE(log.Contains("W: DVID slice of 4097 x 4096 pixels ignored"));
  Settle(*grabber);
  EXPECT_TRUE(m_source->GetRequests().empty());
  // Exactly the limit is fetched.
  m_source->Hold();
  grabber->RequestSlice(Slice({1, 2, 3}, 4096, 4096));
  ASSERT_TRUE(m_source->WaitForRequests(1, 5000ms));
  m_source->Release();
  Settle(*grabber);
  EXPECT_EQ(grabber->GetSlice().width, 4096);
}

TEST_F(DVIDGrabberTest, RequestsDuringAFetchCollapseIntoTheNewest) {
  std::shared_ptr<DVIDGrabber> grabber = Grabber("s", "u", "i");
  // Blocks the first fetch inside the source, so the next three requests are certain to arrive
  // while it is running.
  m_source->Hold();
  grabber->RequestSlice(Slice({10, 10, 10}));
  // Without this wait the worker might not have taken centre 10 yet; a newer request could then
  // replace it and only one fetch would be seen.
  ASSERT_TRUE(m_source->WaitForRequests(1, 5000ms));
  grabber->RequestSlice(Slice({11, 10, 10}));
  grabber->RequestSlice(Slice({12, 10, 10}));
  grabber->RequestSlice(Slice({13, 10, 10}));
  m_source->Release();
  Settle(*grabber);
  // Settled again so that a fetch begun during the first Update would also be finished and
  // applied.
  Settle(*grabber);
  const auto requests = m_source->GetRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].center[0], 10);
  EXPECT_EQ(requests[1].center[0], 13);
  EXPECT_EQ(grabber->GetSlice().center, glm::vec3(13, 10, 10));
}

TEST_F(DVIDGrabberTest, FetchTakesTheTruncatedCentreAndFullResolution) {
  std::shared_ptr<DVIDGrabber> grabber = Grabber("s", "u", "i");
  DVIDGrabber::SliceParameters slice = Slice({-2.7f, 2.7f, 5.5f}, 5, 3);
  slice.dim1 = glm::vec3(0, 0.6f, 0.8f);
  grabber->RequestSlice(slice);
  Settle(*grabber);
  ASSERT_EQ(m_source->GetRequests().size(), 1u);
  const SimulatedDvidSource::Request request = m_source->GetRequests()[0];
  // Truncation goes towards zero: -2.7 becomes -2, where rounding down would give -3, and 5.5
  // becomes 5.
  EXPECT_EQ(request.center, (std::array<int, 3>{-2, 2, 5}));
  EXPECT_EQ(request.width, 5);
  EXPECT_EQ(request.height, 3);
  EXPECT_FLOAT_EQ(float(request.dim1[1]), 0.6f);
  EXPECT_FLOAT_EQ(float(request.dim1[2]), 0.8f);
  EXPECT_EQ(request.zoom, 0);
  EXPECT_FALSE(request.centerCut);
  // The shown slice keeps the exact centre.
  EXPECT_EQ(grabber->GetSlice().center, slice.center);
}

// A move shifts the centre along the shown slice's normal and fetches the result as a new slice.
TEST_F(DVIDGrabberTest, MovesStartFromTheShownSlice) {
  std::shared_ptr<DVIDGrabber> grabber = Grabber("s", "u", "i");
  // Before the first fetch the shown slice has no size: moves are ignored.
  grabber->MoveSlice(3);
  Settle(*grabber);
  EXPECT_TRUE(m_source->GetRequests().empty());

  DVIDGrabber::SliceParameters slice = Slice({20, 20, 20});
  // A normal along y makes the direction of the move visible in the second coordinate alone.
  slice.normal = glm::vec3(0, 1, 0);
  grabber->RequestSlice(slice);
  Settle(*grabber);
  EXPECT_EQ(grabber->GetNormal(), glm::vec3(0, 1, 0));
  // A move by zero isn't skipped: it fetches the same centre again, which is requests[1].
  grabber->MoveSlice(0);
  Settle(*grabber);
  grabber->MoveSlice(-4);
  // Each move is settled before the next step because it starts from the shown slice, not from one
  // still being fetched. Here 20 + (-4) * 1 gives y = 16.
  Settle(*grabber);
  const auto requests = m_source->GetRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].center, (std::array<int, 3>{20, 20, 20}));
  EXPECT_EQ(requests[2].center, (std::array<int, 3>{20, 16, 20}));
  EXPECT_EQ(grabber->GetSlice().center, glm::vec3(20, 16, 20));
}

TEST_F(DVIDGrabberTest, AFailedFetchKeepsTheSliceAndTheWorker) {
  std::shared_ptr<DVIDGrabber> grabber = Grabber("s", "u", "i");
  grabber->RequestSlice(Slice({5, 5, 5}));
  Settle(*grabber);
  OvTest::LogCapture log;
  // Covers centres 6 and 7; the request for 8 then succeeds, which shows that the worker survived
  // both failures.
  m_source->FailNext(2);
  grabber->RequestSlice(Slice({6, 5, 5}));
  Settle(*grabber);
  grabber->RequestSlice(Slice({7, 5, 5}));
  Settle(*grabber);
  EXPECT_EQ(grabber->GetSlice().center, glm::vec3(5, 5, 5));
  // One warning for the run of failures.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "W: DVID slice fetch failed: simulated DVID fetch failure"});
  grabber->RequestSlice(Slice({8, 5, 5}));
  Settle(*grabber);
  EXPECT_EQ(grabber->GetSlice().center, glm::vec3(8, 5, 5));
}

// Uses no fixture, so the default source maker is in effect rather than the simulated one.
TEST(DVIDGrabberDefaultSource, FailsEveryFetchWithOneWarning) {
  OvTest::TempDir dir;
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, dir.Path() / "db"));
  db.WriteExperimentString("dvid_server", "http://127.0.0.1:1");
  std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
  grabber->SetProjectDB(db);
  ASSERT_TRUE(grabber->HasSource());
  OvTest::LogCapture log;
  for (int k = 0; k < 3; ++k) {
    DVIDGrabber::SliceParameters slice;
    // The size must be set, as a slice without pixels would be ignored and never fail.
    slice.width = slice.height = 8;
    grabber->RequestSlice(slice);
    // Waiting in every round makes three separate fetches fail; requests sent back to back could
    // collapse into fewer, and the single warning would prove less.
    ASSERT_TRUE(grabber->WaitForFetches(5000ms));
    grabber->Update(0.0f);
  }
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"W: DVID slice fetch failed: DVID image "
                                                  "service is not available in this build"});
}

// Destroying the grabber blocks until the running fetch returns, and drops the request still
// queued behind it.
TEST_F(DVIDGrabberTest, AGrabberGoingAwayDuringAFetchWaitsForIt) {
  std::shared_ptr<DVIDGrabber> grabber = Grabber("s", "u", "i");
  m_source->Hold();
  grabber->RequestSlice(Slice({5, 5, 5}));
  grabber->RequestSlice(Slice({6, 5, 5}));
  ASSERT_TRUE(m_source->WaitForRequests(1, 5000ms));
  // The release has to come from another thread, because reset() blocks this one until the held
  // fetch ends. The pause gives reset() time to start waiting first.
  std::thread release([this] {
    std::this_thread::sleep_for(50ms);
    m_source->Release();
  });
  grabber.reset();
  release.join();
  // The fixture's own reference keeps the source alive past the grabber. Only one request was
  // recorded, so the slice at centre 6 was not fetched on the way out.
  EXPECT_EQ(m_source->GetRequests().size(), 1u);
}

}  // namespace
