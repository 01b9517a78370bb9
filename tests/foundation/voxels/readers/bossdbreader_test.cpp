// The BossDB reader against the HTTPS stub: browsing and its failures, opening an
// experiment, cutout requests and their contents, octant splits, retries and channels.
#include "foundation/voxels/readers/bossdbreader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

#include "configsettings/configmanager.h"
#include "support/defaultsettings.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"

namespace {

// An unusual value, so that finding it in the log can only mean that the reader wrote the token
// there.
const char* const kToken = "tok-5e3ret";

Json::Value J(const std::string& text) {
  return OvTest::JsonOf(text);
}

// The stub's value of voxel (x, y, z) of frame t (absolute coordinates).
uint32_t Expected(int x, int y, int z, int t, int offset, int bits) {
  // The axes and the frame have different factors, so swapped axes, a shift by one voxel or a
  // wrong frame changes the sum. Voxel (100, 0, 0) of frame 2 with offset 0 gives 700 + 6 = 706.
  const uint64_t v = uint64_t(7 * x + 13 * y + 31 * z + 3 * t + offset);
  // 706 becomes 194 at 8 bits (706 - 2 * 256) and stays 706 at 16. The 32-bit case uses a mask
  // because shifting a 32-bit 1 by 32 places is undefined.
  return uint32_t(bits == 32 ? v & 0xffffffffu : v % (1u << bits));
}

// Every voxel of a single-channel raster read at `origin` against the stub's formula.
int CountMismatches(const Raster& raster, glm::ivec3 origin, int frame, int offset, int bits) {
  int mismatches = 0;
  const glm::ivec3 size = raster.GetSize();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      // Each row is asked for by its own pointer, so padding at the end of a row never shifts the
      // voxels that follow.
      const uint8_t* row = raster.GetScanLinePtr(y, z);
      for (int x = 0; x < size.x; ++x) {
        // Cleared for each voxel because the copy below fills only bits / 8 of its four bytes. On
        // a little-endian machine these are the low bytes, so v then holds the voxel's value.
        uint32_t v = 0;
        std::memcpy(&v, row + x * (bits / 8), bits / 8);
        // The loop counts from the raster's corner while the formula takes absolute coordinates,
        // hence the added origin.
        if (v != Expected(origin.x + x, origin.y + y, origin.z + z, frame, offset, bits))
          ++mismatches;
      }
    }
  return mismatches;
}

// Compares each byte that GetScanLineSize counts in a row, whatever the voxel type. A raster
// without rows would pass too, so callers check Valid() first.
bool BossdbAllZero(const Raster& raster) {
  for (int z = 0; z < raster.GetSize().z; ++z)
    for (int y = 0; y < raster.GetSize().y; ++y)
      for (uint64_t i = 0; i < raster.GetScanLineSize(); ++i)
        if (raster.GetScanLinePtr(y, z)[i] != 0) return false;
  return true;
}

// The search resumes one character after each hit, so overlapping hits count as well: "aa" occurs
// twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& fragment) {
  size_t count = 0;
  for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
    ++count;
  return count;
}

// The routes of the collection "col": experiment "exp" with channels seg (uint64), em
// (uint8), em2 and em3 (uint8, other values), em16 (uint16) and big (UINT16, capitals);
// experiment "far" in parsecs; experiment "empty" without channels.
std::string Routes() {
  // Details that the tests lean on: z runs from 10 to 110, an extent of 100; em2 alone has a base
  // resolution of 1; the frame "sky" gives no voxel sizes; and "big" is answered both with and
  // without a trailing slash, the other channels only without.
  return R"({
    "/v1/collection/": [{"json": {"collections": ["col", "a b/c"]}}],
    "/v1/collection/col/experiment/": [{"json": {"experiments": ["exp", "far", "empty"]}}],
    "/v1/collection/col/experiment/exp/": [{"json": {"coord_frame": "frame",
        "channels": ["seg", "em", "em2", "em3", "em16", "big"]}}],
    "/v1/collection/col/experiment/exp/channel/": [{"json": {"channels":
        ["seg", "em", "em2", "em3", "em16", "big"]}}],
    "/v1/collection/col/experiment/exp/channel/seg": [{"json": {"datatype": "uint64"}}],
    "/v1/collection/col/experiment/exp/channel/em": [{"json": {"datatype": "uint8", "base_resolution": 0}}],
    "/v1/collection/col/experiment/exp/channel/em2": [{"json": {"datatype": "uint8", "base_resolution": 1}}],
    "/v1/collection/col/experiment/exp/channel/em3": [{"json": {"datatype": "uint8"}}],
    "/v1/collection/col/experiment/exp/channel/em16": [{"json": {"datatype": "uint16"}}],
    "/v1/collection/col/experiment/exp/channel/big": [{"json": {"datatype": "UINT16"}}],
    "/v1/collection/col/experiment/exp/channel/big/": [{"json": {"datatype": "UINT16"}}],
    "/v1/coord/frame/": [{"json": {"x_start": 0, "x_stop": 1000, "y_start": 0, "y_stop": 800,
        "z_start": 10, "z_stop": 110, "x_voxel_size": 4, "y_voxel_size": 4.0,
        "z_voxel_size": 0.5, "voxel_unit": "micrometers"}}],
    "/v1/collection/col/experiment/far/": [{"json": {"coord_frame": "sky", "channels": ["em"]}}],
    "/v1/collection/col/experiment/far/channel/": [{"json": {"channels": ["em"]}}],
    "/v1/collection/col/experiment/far/channel/em": [{"json": {"datatype": "uint8"}}],
    "/v1/coord/sky/": [{"json": {"x_start": 0, "x_stop": 10, "y_start": 0, "y_stop": 10,
        "z_start": 0, "z_stop": 10, "voxel_unit": "parsecs"}}],
    "/v1/collection/col/experiment/empty/": [{"json": {"coord_frame": "frame", "channels": []}}],
    "/v1/collection/col/experiment/empty/channel/": [{"json": {"channels": []}}]
  })";
}

// `cutout` is the text of a JSON object with the limits or failures that a test wants from the
// cutout service. Its "channels" entry is always overwritten here. The offsets 0, 50 and 100 of
// em, em2 and em3 let a test tell which channel a byte came from.
Json::Value Answers(const std::string& cutout = "{}") {
  Json::Value answers;
  answers["routes"] = J(Routes());
  Json::Value c = J(cutout);
  c["channels"] = J(R"({"em": {"dtype": "uint8"}, "em2": {"dtype": "uint8", "offset": 50},
                        "em3": {"dtype": "uint8", "offset": 100}, "em16": {"dtype": "uint16"}})");
  answers["cutout"] = c;
  return answers;
}

// A test calls Serve first and creates its reader afterwards, so that the reader finds the stub's
// address in the settings. The settings are reached through ConfigManager's static variables, not
// handed to the reader, which is why SetUp and TearDown have to set and reset them.
class BossDBReaderTest : public ::testing::Test {
 protected:
  // Every setting at its shipped default, in a HOME of the test's own.
  OvTest::DefaultSettings m_settings;

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without
    // certificates.
    ASSERT_TRUE(OvTest::GetTestCertificates().ok);
    ConfigManager::m_variables.SetStringVariable("webCaBundle",
                                                 OvTest::GetTestCertificates().caFile);
    ConfigManager::m_variables.SetStringVariable("bossdbToken", kToken);
    // This is the total number of attempts per cutout, the first one included: the retry test
    // counts five requests when each one fails. The short delay below keeps such tests quick.
    ConfigManager::m_variables.SetIntVariable("bossdbRetries", 5);
    ConfigManager::m_variables.SetIntVariable("bossdbRetryDelayMs", 50);
  }
  void TearDown() override {
    ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
    ConfigManager::m_variables.SetStringVariable("bossdbToken", "public");
  }

  // Each call replaces the stub, so the recorded requests start again from none, and the address
  // is written anew for the new stub. The assertion leaves only this function when it fails, not
  // the calling test.
  void Serve(const Json::Value& answers) {
    m_stub = std::make_unique<OvTest::HttpsStub>(answers);
    ASSERT_TRUE(m_stub->Ready()) << m_stub->Output();
    ConfigManager::m_variables.SetStringVariable("bossdbBaseUrl", m_stub->BaseUrl());
  }
  // Keeps the order and the repeats, so its size counts retries and repeated reads too. Requests
  // for collections, experiments and frames are left out. Serve must have run, since m_stub is
  // null until then.
  std::vector<std::string> CutoutPaths() const {
    std::vector<std::string> paths;
    for (const std::string& p : m_stub->Paths())
      if (p.find("/cutout/") != std::string::npos) paths.push_back(p);
    return paths;
  }

  std::unique_ptr<OvTest::HttpsStub> m_stub;
  OvTest::LogCapture m_log;
};

TEST_F(BossDBReaderTest, FailedBrowsingLogsTheReasonAndGivesNothing) {
  struct Case {
    const char* reply;
    const char* logged;  // null: no warning at all
  };
  // A message in the reply is logged as it stands, an empty one gives way to a general text, and a
  // reply that is not JSON leaves the status code. A 200 whose body holds no list yields an empty
  // result without a warning.
  const Case cases[] = {
      {R"({"status": 401, "json": {"message": "Invalid token"}})", "W: Invalid token"},
      {R"({"status": 400, "json": {"message": ""}})",
       "W: Not connected to a network or bad request"},
      {R"({"status": 502, "text": "<html>Bad gateway</html>", "type": "text/html"})", "W: 502"},
      {R"({"status": 200, "text": "collections: none", "type": "text/plain"})", nullptr},
      {R"({"status": 200})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Json::Value answers;
    answers["routes"]["/v1/collection/"].append(J(c.reply));
    Serve(answers);
    // Without this, a warning from the case before could satisfy or spoil the checks below.
    m_log.Clear();
    BossDBReader reader;
    EXPECT_TRUE(reader.GetCollections().empty());
    if (c.logged != nullptr) {
      EXPECT_TRUE(m_log.Contains(c.logged)) << m_log.Text();
    } else {
      EXPECT_FALSE(m_log.Contains("W: ")) << m_log.Text();
    }
  }
}

TEST_F(BossDBReaderTest, RequestsCarryTheTokenWhichIsNeverLogged) {
  Json::Value answers;
  answers["routes"]["/v1/collection/"].append(J(R"({"status": 401, "json": {"message": "no"}})"));
  Serve(answers);
  BossDBReader reader;
  reader.GetCollections();
  const std::vector<Json::Value> requests = m_stub->Requests();
  // Besides guarding the index below, this shows that a 401 while browsing is not tried again.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["Authorization"].asString(), std::string("Token ") + kToken);
  EXPECT_EQ(requests[0]["headers"]["User-Agent"].asString(), "Orvanta");
  // Shows that the failure did reach the captured log; otherwise the absence of the token below
  // would prove nothing.
  EXPECT_TRUE(m_log.Contains("Server returned error: [401]")) << m_log.Text();
  EXPECT_FALSE(m_log.Contains(kToken)) << m_log.Text();
}

TEST_F(BossDBReaderTest, AServerOutsideTheConfiguredAuthoritiesIsRefused) {
  Serve(Answers());
  // Takes back the authority that SetUp configured, so the stub's certificate no longer leads to a
  // known one.
  ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
  BossDBReader reader;
  EXPECT_TRUE(reader.GetCollections().empty());
  EXPECT_TRUE(m_log.Contains("Request ended with error : [60]")) << m_log.Text();
  // The connection ends before any HTTP request is sent, so the token in its header does not leave
  // either.
  EXPECT_TRUE(m_stub->Paths().empty());
}

TEST_F(BossDBReaderTest, BrowsesCollectionsExperimentsChannelsAndBitDepths) {
  Serve(Answers());
  BossDBReader reader;
  EXPECT_EQ(reader.GetCollections(), (std::vector<std::string>{"col", "a b/c"}));
  EXPECT_EQ(reader.GetCollectionExperiments("col"),
            (std::vector<std::string>{"exp", "far", "empty"}));
  // Browsing lists all six channels, also the 64-bit seg, which opening an experiment leaves out.
  EXPECT_EQ(reader.GetCollectionExperimentsChannels("col", "exp").size(), 6u);
  // The type of this channel is spelled UINT16, so the depth must be found whatever the case of
  // the letters.
  EXPECT_EQ(reader.GetChannelBitDepth("col", "exp", "big"), 16);
}

TEST_F(BossDBReaderTest, NamesAreOneEncodedSegmentAndDotsAreRefused) {
  Serve(Answers());
  BossDBReader reader;
  reader.GetCollectionExperiments("a b/c");
  // The slash within the name becomes %2F; left as it is, it would split the name into two path
  // segments and address another resource.
  EXPECT_EQ(m_stub->Paths().back(), "/v1/collection/a%20b%2Fc/experiment/");

  const size_t sent = m_stub->Paths().size();
  // As path segments, "." and ".." would be resolved away and an empty name would leave a double
  // slash, so the request would go to another address. The name is tried in turn as collection,
  // experiment and channel.
  for (const char* name : {"..", ".", ""}) {
    m_log.Clear();
    EXPECT_TRUE(reader.GetCollectionExperiments(name).empty());
    EXPECT_EQ(reader.GetChannelBitDepth("col", name, "em"), 0);
    EXPECT_TRUE(
        m_log.Contains(std::string("E: BossDB name \"") + name + "\" cannot be part of a request"))
        << m_log.Text();
    BossDBReader opened;
    opened.OpenExperiment("col", "exp", name, glm::ivec3(0), glm::ivec3(8));
    EXPECT_EQ(opened.GetTotalSize(), glm::ivec3(0));
  }
  // The count was taken before the loop. It also covers OpenExperiment, which therefore has to
  // refuse a bad channel name before it asks for the valid experiment.
  EXPECT_EQ(m_stub->Paths().size(), sent);
}

TEST_F(BossDBReaderTest, OpeningDescribesTheChannelAndItsFrame) {
  Serve(Answers());
  BossDBReader reader;
  // The last two arguments are the region's origin and its size, not its end: the region covers x
  // from 100 to 300.
  reader.OpenExperiment("col", "exp", "em", glm::ivec3(100, 0, 0), glm::ivec3(200, 64, 16));
  // The 64-bit seg is dropped, and the indices given to SetIncludedChannels count in this
  // shortened list: 0 is em and 3 is em16.
  EXPECT_EQ(reader.GetChannelNames(),
            (std::vector<std::string>{"em", "em2", "em3", "em16", "big"}));
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT8);
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel);
  // The unit is shortened, with the micro sign as the single byte B5 rather than as UTF-8. A unit
  // without a short form, such as parsecs below, is passed on unchanged.
  EXPECT_EQ(reader.GetVoxelUnit(), "\xB5m");
  EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(4.0f, 4.0f, 0.5f));
  // The whole frame, not the opened region: z is 110 - 10 = 100.
  EXPECT_EQ(reader.GetTotalSize(), glm::ivec3(1000, 800, 100));
  EXPECT_EQ(reader.GetSize(), glm::ivec3(200, 64, 16));
  EXPECT_TRUE(reader.HasSupportOfArbitraryReads());

  BossDBReader copy(reader);
  EXPECT_EQ(copy.GetTotalSize(), glm::ivec3(1000, 800, 100));
  EXPECT_EQ(copy.GetChannelNames(), reader.GetChannelNames());

  BossDBReader far;
  far.OpenExperiment("col", "far", "em", glm::ivec3(0), glm::ivec3(10));
  EXPECT_EQ(far.GetVoxelUnit(), "parsecs");
  // The frame "sky" names no voxel sizes, and each missing one counts as 1.
  EXPECT_EQ(far.GetVoxelDimensions(), glm::vec3(1.0f));
}

TEST_F(BossDBReaderTest, ChannelsThatCannotBeReadLeaveTheReaderUnopened) {
  Serve(Answers());
  struct Case {
    const char* experiment;
    const char* channel;
    const char* logged;
  };
  const Case cases[] = {
      {"empty", "em", "W: Experiment has no channels"},
      {"exp", "seg", "E: BossDB channel seg cannot be read (64-bit)"},
      {"exp", "gone", "E: BossDB channel gone cannot be read (not in the experiment)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    m_log.Clear();
    BossDBReader reader;
    reader.OpenExperiment("col", c.experiment, c.channel, glm::ivec3(0), glm::ivec3(8));
    EXPECT_EQ(reader.GetTotalSize(), glm::ivec3(0));
    EXPECT_TRUE(m_log.Contains(c.logged)) << m_log.Text();
    // Taken after opening, which may itself send requests. The read that follows must fail without
    // adding one.
    const size_t sent = m_stub->Paths().size();
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(8), 0).Valid());
    EXPECT_EQ(m_stub->Paths().size(), sent);
  }
}

TEST_F(BossDBReaderTest, BlocksAreCutOutOfTheRegionAndMatchTheService) {
  Serve(Answers());
  struct Case {
    const char* channel;
    glm::ivec3 size;
    int bits;
  };
  // The sizes cover rows with and without padding: 3 voxels of one byte fill 4 bytes, and 33
  // voxels of two bytes take 66, padded to 68.
  const Case cases[] = {
      {"em", glm::ivec3(64, 64, 16), 8},
      {"em", glm::ivec3(3, 5, 2), 8},  // rows padded to 4 bytes
      {"em16", glm::ivec3(33, 7, 3), 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel + std::string(" ") + std::to_string(c.size.x));
    BossDBReader reader;
    // The region starts at x = 100 and ReadBlock counts from that corner, so the block at 0 is
    // compared with the stub's voxels from x = 100 on.
    reader.OpenExperiment("col", "exp", c.channel, glm::ivec3(100, 0, 0), glm::ivec3(200, 64, 16));
    const Raster block = reader.ReadBlock(glm::ivec3(0), c.size, 2);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(block.GetDataType(), c.bits == 8 ? Raster::R8 : Raster::R16);
    EXPECT_EQ(CountMismatches(block, glm::ivec3(100, 0, 0), 2, 0, c.bits), 0);
  }
  // Kept in a variable because `first` below refers to an element of it.
  const std::vector<Json::Value> requests = m_stub->Requests();
  const Json::Value& first =
      *std::find_if(requests.begin(), requests.end(), [](const Json::Value& r) {
        return r["path"].asString().find("/cutout/") != std::string::npos;
      });
  // Ranges are half open: 64 voxels from 100 give 100:164, and frame 2 gives 2:3. The z range
  // starts at 0 although the frame's z_start is 10, so that start is not added to the request.
  EXPECT_EQ(first["path"].asString(), "/v1/cutout/col/exp/em/0/100:164/0:64/0:16/2:3/");
  EXPECT_EQ(first["headers"]["Accept"].asString(), "application/blosc");
}

TEST_F(BossDBReaderTest, RefusedBlocksAreFetchedAsOctants) {
  struct Case {
    const char* cutout;
    glm::ivec3 size;
    std::set<std::string> requested;  // the ranges x/y/z of every cutout request
  };
  const std::string whole = "/v1/cutout/col/exp/em/0/";
  // The limits let the whole block fail and its pieces pass. 64^3 is 262144 voxels against 32768,
  // which is exactly 32^3. The length 65 splits into 32 and 33. With one slice, 64 x 64 is 4096
  // voxels against 1024, and four pieces of 32 x 32 fit.
  const Case cases[] = {
      {R"({"max_voxels": 32768})",
       glm::ivec3(64),
       {"0:64/0:64/0:64", "0:32/0:32/0:32", "0:32/0:32/32:64", "0:32/32:64/0:32",
        "0:32/32:64/32:64", "32:64/0:32/0:32", "32:64/0:32/32:64", "32:64/32:64/0:32",
        "32:64/32:64/32:64"}},
      {R"({"max_voxels": 32768})",
       glm::ivec3(65, 32, 32),
       {"0:65/0:32/0:32", "0:32/0:16/0:16", "0:32/0:16/16:32", "0:32/16:32/0:16",
        "0:32/16:32/16:32", "32:65/0:16/0:16", "32:65/0:16/16:32", "32:65/16:32/0:16",
        "32:65/16:32/16:32"}},
      // An axis of length 1 is requested whole.
      {R"({"max_voxels": 1024})",
       glm::ivec3(64, 64, 1),
       {"0:64/0:64/0:1", "0:32/0:32/0:1", "0:32/32:64/0:1", "32:64/0:32/0:1", "32:64/32:64/0:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutout);
    Serve(Answers(c.cutout));
    BossDBReader reader;
    reader.OpenExperiment("col", "exp", "em", glm::ivec3(0), glm::ivec3(100, 100, 100));
    const Raster block = reader.ReadBlock(glm::ivec3(0), c.size, 0);
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(CountMismatches(block, glm::ivec3(0), 0, 0, 8), 0);
    // Each path loses the common prefix and the five characters "/0:1/" of frame 0, which leaves
    // just the x/y/z ranges.
    std::set<std::string> requested;
    for (const std::string& path : CutoutPaths())
      requested.insert(path.substr(whole.size(), path.size() - whole.size() - 5));
    EXPECT_EQ(requested, c.requested);
    // The set hides repeats; the equal count shows that no piece was requested twice.
    EXPECT_EQ(CutoutPaths().size(), c.requested.size());
  }

  // A refused octant is split again, from the reading thread: the two workers stay free.
  Serve(Answers(
      R"({"max_voxels": 32768, "refuse": ["/v1/cutout/col/exp/em/0/32:64/0:32/0:32/0:1/"]})"));
  BossDBReader reader;
  reader.OpenExperiment("col", "exp", "em", glm::ivec3(0), glm::ivec3(100, 100, 100));
  const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(64), 0);
  ASSERT_TRUE(block.Valid());
  EXPECT_EQ(CountMismatches(block, glm::ivec3(0), 0, 0, 8), 0);
  // The whole block, its eight octants of 32^3, and the eight pieces of 16^3 that replace the
  // refused octant.
  EXPECT_EQ(CutoutPaths().size(), 1u + 8u + 8u);
}

TEST_F(BossDBReaderTest, TheSplitOfRefusedBlocksIsBounded) {
  struct Case {
    const char* cutout;
    size_t requests;  // cutout requests of one read
  };
  // In the second case all 585 requests would be needed to fill the block, so it fails although
  // its smallest pieces are within the stub's limit.
  const Case cases[] = {
      // Everything refused: the block, then one piece on each of three levels; the first
      // piece that cannot be split further fails the block.
      {R"({"max_voxels": 0})", 4},
      // Pieces of 8^3 would be served, but 1 + 8 + 64 + 512 requests exceed the budget.
      {R"({"max_voxels": 512})", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutout);
    Serve(Answers(c.cutout));
    BossDBReader reader;
    reader.OpenExperiment("col", "exp", "em", glm::ivec3(0), glm::ivec3(100, 100, 100));
    m_log.Clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(64), 0).Valid());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(CutoutPaths().size(), c.requests);
    // The warning belongs to the block as a whole: refused pieces do not add warnings of their
    // own.
    EXPECT_EQ(Occurrences(m_log.Text(), "W: BossDB block "), 1u) << m_log.Text();
    EXPECT_TRUE(m_log.Contains("it may be asked for again")) << m_log.Text();
  }

  // Nothing of a failed block is kept: it is asked for again, at the same cost. With
  // channels selected, a failed channel fails the read.
  Serve(Answers(R"({"max_voxels": 0})"));
  BossDBReader reader;
  reader.OpenExperiment("col", "exp", "em", glm::ivec3(0), glm::ivec3(100, 100, 100));
  reader.SetIncludedChannels({0, 1});
  for (size_t round = 1; round <= 2; ++round) {
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(16), 0).Valid());
    // The stub is the same in both rounds, so its count adds up: 4, then 8. Had the failure been
    // remembered, the second round would have stayed at 4.
    EXPECT_EQ(CutoutPaths().size(), 4u * round);
  }
}

TEST_F(BossDBReaderTest, FailedCutoutsAreRetriedAFewTimes) {
  struct Case {
    const char* cutout;
    size_t requests;
    bool zeros;
    const char* logged;
  };
  // Two failures and a success make 3 requests, one truncated reply and a good one make 2, and a
  // service that keeps failing is given up after the 5 attempts set in SetUp.
  const Case cases[] = {
      {R"({"fail_first": 2})", 3, false, "W: BossDB request failed; retrying..."},
      {R"({"truncate_first": 1})", 2, false, "is malformed"},
      {R"({"always_fail": true})", 5, true,
       "E: BossDB cutout https://127.0.0.1"},  // ... failed after 5 attempts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutout);
    Serve(Answers(c.cutout));
    m_log.Clear();
    BossDBReader reader;
    reader.OpenExperiment("col", "exp", "em", glm::ivec3(0), glm::ivec3(100, 100, 100));
    const Raster block = reader.ReadBlock(glm::ivec3(1, 2, 3), glm::ivec3(16, 8, 4), 0);
    // Holds for the exhausted cutout as well: it yields a valid block of zeros, whereas a block
    // refused down to its smallest pieces comes back invalid.
    ASSERT_TRUE(block.Valid());
    EXPECT_EQ(CutoutPaths().size(), c.requests);
    if (c.zeros) {
      EXPECT_TRUE(BossdbAllZero(block));
      EXPECT_TRUE(m_log.Contains("failed after 5 attempts")) << m_log.Text();
    } else {
      EXPECT_EQ(CountMismatches(block, glm::ivec3(1, 2, 3), 0, 0, 8), 0);
    }
    EXPECT_TRUE(m_log.Contains(c.logged)) << m_log.Text();
  }
}

TEST_F(BossDBReaderTest, IncludedChannelsAreInterleaved) {
  Serve(Answers());
  BossDBReader reader;
  reader.OpenExperiment("col", "exp", "em", glm::ivec3(0), glm::ivec3(100, 100, 100));
  reader.SetIncludedChannels({0, 1, 2});  // em, em2 (resolution 1), em3
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::ThreeChannels);
  const glm::ivec3 size(6, 3, 2);
  const Raster rgb = reader.ReadBlock(glm::ivec3(0), size, 0);
  ASSERT_TRUE(rgb.Valid());
  EXPECT_EQ(rgb.GetDataType(), Raster::RGB8);
  // Channel c sits at byte x * 3 + c of a row, in the order of the indices given above, and the
  // stub's offsets for the three channels are 50 * c.
  int mismatches = 0;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x)
        for (int c = 0; c < 3; ++c)
          if (rgb.GetScanLinePtr(y, z)[x * 3 + c] != Expected(x, y, z, 0, 50 * c, 8)) ++mismatches;
  EXPECT_EQ(mismatches, 0);
  // The path carries the channel's own base resolution, which is 1 for em2, even though the reader
  // was opened on em at resolution 0.
  bool resolutionOne = false;
  for (const std::string& path : CutoutPaths())
    resolutionOne |= path.rfind("/v1/cutout/col/exp/em2/1/", 0) == 0;
  EXPECT_TRUE(resolutionOne);

  // A channel of another type reads as zeros, warned once; an index beyond the kept
  // channels or more than four give nothing.
  m_log.Clear();
  reader.SetIncludedChannels({0, 3});
  const Raster mixed = reader.ReadBlock(glm::ivec3(0), size, 0);
  ASSERT_TRUE(mixed.Valid());
  // Two channels take two bytes per voxel, so voxel x = 2 has em at byte 4 and em16 at byte 5. The
  // em value is 14 + 13 + 31 = 58, which cannot be mistaken for the zero fill.
  EXPECT_EQ(mixed.GetScanLinePtr(1, 1)[2 * 2 + 1], 0);
  EXPECT_EQ(mixed.GetScanLinePtr(1, 1)[2 * 2], Expected(2, 1, 1, 0, 0, 8));
  // Read a second time so that the count below can tell one warning per channel from one per read.
  reader.ReadBlock(glm::ivec3(0), size, 0);
  EXPECT_EQ(Occurrences(m_log.Text(), "em16 is not of the opened channel's type"), 1u);
  // Five channels were kept, so the valid indices are 0 to 4.
  reader.SetIncludedChannels({0, 9});
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), size, 0).Valid());
  // Six channels are still reported as FourChannels; only the failing read shows that the
  // selection cannot be used.
  reader.SetIncludedChannels({0, 1, 2, 0, 1, 2});
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::FourChannels);
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), size, 0).Valid());
}

TEST_F(BossDBReaderTest, ARegionBeyondTheFrameIsNeverRequested) {
  Serve(Answers());
  BossDBReader reader;
  // The region ends at 990 + 20 = 1010, past the frame's 1000. The block read below would end at
  // 998, within the frame, so it is the region as a whole that makes the read fail.
  reader.OpenExperiment("col", "exp", "em", glm::ivec3(990, 0, 0), glm::ivec3(20, 8, 8));
  m_log.Clear();
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(8), 0).Valid());
  EXPECT_TRUE(m_log.Contains("Invalid dimensions.")) << m_log.Text();
  EXPECT_TRUE(CutoutPaths().empty());
}

}  // namespace
