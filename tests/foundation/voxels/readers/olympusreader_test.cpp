// The Olympus reader over a fake image access library: metadata, channel slots, clipping,
// damaged bodies, the library's life cycle across threads, and the default back end.
#include "foundation/voxels/readers/olympusreader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/voxels/readers/olympushelpers/olympusmetadata.h"
#include "platform/olympus/idal.h"
#include "support/logcapture.h"

namespace {

using Platform::IdalTypes::AxisPosition;
using Platform::IdalTypes::Handle;
using Platform::IdalTypes::ParameterList;
using Platform::IdalTypes::PropertyValue;
using Platform::IdalTypes::Rect;

// Channel 2, z 1, t 1 at (2, 3) gives 2000 + 100 + 50 + 6 + 21 = 2177. The weights make a mix-up
// of channel, plane or frame visible, and the largest value in the fake's image is far below the
// 16-bit limit.
uint16_t Sample(int channel, int z, int t, int64_t x, int64_t y) {
  return uint16_t(channel * 1000 + z * 100 + t * 50 + x * 3 + y * 7);
}

// One file of W x H 16-bit images over Z planes and T frames, with three enabled channels
// whose image channels are "ic0", "ic1", "ic2" (channel 1 answers code 1 for its list and is
// its own image channel "ch1").
class FakeIdal : public Platform::IdalLibrary {
 public:
  // The sizes, like the depths and codes below, are looked up when a call is made, so a test can
  // change them after a file is open.
  int W = 20, H = 10, Z = 3, T = 2;
  // When set, GetImageBody reports one sample less than the rectangle needs.
  bool shortBodies = false;
  std::vector<std::u16string> names = {u"DAPI", u"\u03b1-GFP", u"RFP"};
  // Bytes per sample of each channel: 2 is read as UINT16, 3 as FLOAT.
  std::vector<int> depths = {2, 2, 2};
  // A non-zero value makes Open fail with that code and a file handle of 0.
  int openCode = 0;

  std::atomic<int> initializations{0}, terminations{0};
  // Set when Initialize is called on a library that is already running, and when two calls are
  // inside the library at once. Neither is ever reset, so a single violation on any thread remains
  // visible at the end of the test.
  std::atomic<bool> doubleInitialize{false}, overlapped{false};

  int Initialize(int) override {
    Enter e(this);
    if (m_initialised) doubleInitialize = true;
    m_initialised = true;
    ++initializations;
    return 0;
  }
  int Terminate() override {
    Enter e(this);
    m_initialised = false;
    ++terminations;
    return 0;
  }
  int GetAccessor(const std::u16string&, Handle* accessor) override {
    Enter e(this);
    *accessor = 77;
    return 0;
  }
  // The Enter temporary lives until the end of the full expression, so it covers the whole call
  // just as the named guard does elsewhere. The value after the last comma is what is returned.
  int Connect(Handle) override { return Enter(this), 0; }
  int Disconnect(Handle) override { return Enter(this), 0; }
  int ReleaseAccessor(Handle* accessor) override { return Enter(this), *accessor = 0, 0; }
  int Open(Handle, const std::u16string& path, int, Handle* file) override {
    Enter e(this);
    // Stored before the result is decided, so the converted path can be checked for failed
    // openings too.
    lastPath = path;
    *file = openCode == 0 ? 5 : 0;
    return openCode;
  }
  int Close(Handle, Handle) override { return Enter(this), 0; }
  int GetNumOfGroups(Handle, Handle, int* count) override { return Enter(this), *count = 1, 0; }
  int GetGroup(Handle, Handle, int index, Handle* group) override {
    // Only group 0 exists. Any other index gives handle 0 and code 1.
    return Enter(this), *group = index == 0 ? 11 : 0, index == 0 ? 0 : 1;
  }
  int ReleaseGroup(Handle, Handle) override { return Enter(this), 0; }
  int GetNumOfLevels(Handle, Handle, int* count) override { return Enter(this), *count = 1, 0; }
  int GetNumOfArea(Handle, Handle, int, int* count) override { return Enter(this), *count = 1, 0; }
  int GetArea(Handle, Handle, int, int, Handle* area) override {
    return Enter(this), *area = 13, 0;
  }
  int ReleaseArea(Handle, Handle) override { return Enter(this), 0; }

  // Nothing is looked up here. The name and the first parameter value are stored under a new
  // handle, and GetPropertyValue works out the answer from them, so the parameter list need not
  // outlive this call.
  int GetAreaProperty(Handle, Handle, const std::u16string& name, const ParameterList* list,
                      Handle* property) override {
    Enter e(this);
    std::u16string parameter = list && !list->empty() ? list->front().value : u"";
    m_properties[++m_nextProperty] = {name, parameter};
    *property = m_nextProperty;
    return 0;
  }
  // Follows a two-step protocol: with null values it reports how many there are and the code of
  // the query; with a buffer it copies at most capacity values and reports the number copied.
  int GetPropertyValue(Handle, Handle property, const std::u16string& key, PropertyValue* values,
                       int capacity, int* count) override {
    Enter e(this);
    // at() throws for a handle that was never given out or was already released, so using a
    // property after its release does not go unnoticed.
    const auto& [name, parameter] = m_properties.at(property);
    std::vector<PropertyValue> answer;
    int code = 0;
    auto text = [](const std::u16string& s) {
      PropertyValue v;
      v.text = s;
      return v;
    };
    auto integer = [](int a, int b = 0) {
      PropertyValue v;
      v.integers[0] = a;
      v.integers[1] = b;
      return v;
    };
    // A name and key that match none of these lines give zero values with code 0, which is how the
    // fake says that a property is present but empty.
    if (name == u"ImageSize" && key == u"size") answer = {integer(W, H)};
    // There is no lambda axis, so images are addressed by Z and time alone.
    if (name == u"Axes" && key == u"axisName") answer = {text(u"ZSTACK"), text(u"TIMELAPSE")};
    if (name == u"AxisInfo" && key == u"maxSize")
      answer = {integer(parameter == u"ZSTACK" ? Z : T)};
    if (name == u"EnabledChannelIdList" && key == u"id")
      answer = {text(u"ch0"), text(u"ch1"), text(u"ch2")};
    // Channel "ch0" lists the image channel "ic0", with the digit carried over. "ch1" gives code 1
    // and no values, and the reader then has to use the channel's own id as its image channel.
    if (name == u"ImageChannelIdList" && key == u"id") {
      if (parameter == u"ch1")
        code = 1;
      else
        answer = {text(u"ic" + parameter.substr(2))};
    }
    if (name == u"ChannelInfo" && key == u"name") answer = {text(names.at(ChannelOf(parameter)))};
    if (name == u"ChannelInfo" && key == u"depth")
      answer = {integer(depths.at(ChannelOf(parameter)))};
    if (!values) {
      *count = int(answer.size());
      return code;
    }
    for (int i = 0; i < capacity && i < int(answer.size()); ++i) values[i] = answer[size_t(i)];
    *count = std::min(capacity, int(answer.size()));
    return 0;
  }
  int ReleaseProperty(Handle, Handle property) override {
    Enter e(this);
    // Forgetting the handle is what turns a later use of it into an exception.
    m_properties.erase(property);
    return 0;
  }
  int GetImage(Handle, Handle, const std::u16string& id, const AxisPosition* positions, int n,
               Handle* image) override {
    Enter e(this);
    int z = -1, t = -1;
    // Kind 1 sets z and any other kind sets t. An axis that is not passed keeps -1 and is refused
    // below, so the reader has to give both positions.
    for (int i = 0; i < n; ++i) (positions[i].kind == 1 ? z : t) = int(positions[i].index);
    if (z < 0 || z >= Z || t < 0 || t >= T) return *image = 0, 1;
    *image = Handle(1000 + ChannelOf(id) * 100 + z * 10 + t);
    return 0;
  }
  // With a null buffer only the size is reported. Otherwise samples are written as far as capacity
  // allows.
  int GetImageBody(Handle, Handle image, const Rect& rect, uint8_t* buffer, uint64_t capacity,
                   uint64_t* size) override {
    Enter e(this);
    // The library is never to be asked for pixels outside the image, so the reader has to clip a
    // box before it calls, not after.
    EXPECT_GE(rect.x, 0);
    EXPECT_LE(rect.x + rect.width, W);
    EXPECT_LE(rect.y + rect.height, H);
    // A 4 x 4 rectangle needs 32 bytes, and 30 are reported when bodies are short.
    const uint64_t bytes = uint64_t(rect.width * rect.height * 2) - (shortBodies ? 2 : 0);
    *size = bytes;
    if (!buffer) return 0;
    // Undoes the packing done in GetImage: handle 1211 is channel 2, z 1, t 1. One decimal digit
    // each for z and t means that Z and T must not exceed 10.
    const int channel = int(image - 1000) / 100, z = int(image / 10 % 10), t = int(image % 10);
    uint16_t* samples = reinterpret_cast<uint16_t*>(buffer);
    for (int64_t y = 0; y < rect.height; ++y)
      for (int64_t x = 0; x < rect.width; ++x)
        if (uint64_t((y * rect.width + x) * 2 + 2) <= capacity)
          samples[y * rect.width + x] = Sample(channel, z, t, rect.x + x, rect.y + y);
    return 0;
  }
  int ReleaseImage(Handle, Handle) override { return Enter(this), 0; }

  std::u16string lastPath;

 private:
  // Marks one call as being inside the library. fetch_add returns the count before the increment,
  // so anything but 0 means that another call has not finished yet.
  struct Enter {
    explicit Enter(FakeIdal* f) : fake(f) {
      if (fake->m_inside.fetch_add(1) != 0) fake->overlapped = true;
    }
    ~Enter() { fake->m_inside.fetch_sub(1); }
    FakeIdal* fake;
  };
  // The last character is the channel digit, which works for both "ch1" and "ic1".
  static int ChannelOf(const std::u16string& id) { return id.back() - u'0'; }
  std::atomic<int> m_inside{0};
  bool m_initialised = false;
  Handle m_nextProperty = 100;
  std::map<Handle, std::pair<std::u16string, std::u16string>> m_properties;
};

// Installs a new fake for each test and keeps its own reference to it, so the counters and flags
// can still be read after the readers have gone.
class OlympusReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fake = std::make_shared<FakeIdal>();
    Platform::Idal::Install(m_fake);
  }
  void TearDown() override { Platform::Idal::Install(nullptr); }
  std::shared_ptr<FakeIdal> m_fake;
};

// The 16-bit sample of slot `slot` at (x, y, z) of a block.
uint16_t At(const Raster& r, int slots, int slot, int x, int y, int z) {
  // Channels are interleaved: with three slots, slot 1 of voxel 2 is sample 2 * 3 + 1 = 7 of the
  // row.
  return reinterpret_cast<const uint16_t*>(r.GetScanLinePtr(y, z))[x * slots + slot];
}

TEST_F(OlympusReaderTest, MetadataComesFromTheFirstArea) {
  DataProvider provider = OpenOlympus("/data/scan \xC3\xA9.oir");
  // The UTF-8 bytes C3 A9 must reach the library as the single UTF-16 unit 00E9. The channel names
  // below make the opposite trip.
  EXPECT_EQ(m_fake->lastPath, u"/data/scan \u00e9.oir");
  EXPECT_EQ(provider.GetSize(), glm::ivec3(20, 10, 3));
  EXPECT_EQ(provider.GetFrameCount(), 2);
  EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT16);
  EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::ThreeChannels);
  EXPECT_EQ(provider.GetChannelNames(), (std::vector<std::string>{"DAPI", "\xCE\xB1-GFP", "RFP"}));
  // The fake gives no pixel size, so the default of 1 applies.
  EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(1.0f));
  // The file is already open, so the type has to follow the depth the library reports now. One
  // changed channel out of three is enough to change it.
  m_fake->depths[0] = 3;
  EXPECT_EQ(provider.GetDataType(), ProjectIO::FLOAT);
}

// The order in which channels are chosen does not matter: {2, 0} gives channel 0 in slot 0 and
// channel 2 in slot 1. An empty choice means all channels, repeats collapse into one slot, and a
// number the file lacks, such as 7, keeps its slot but reads as zero.
TEST_F(OlympusReaderTest, SlotsFollowAscendingChannelNumbers) {
  auto reader = std::make_shared<OlympusReader>();
  reader->OpenFile("/data/scan.oir");
  struct Case {
    std::vector<int> included;
    std::vector<int> channels;  // per slot; -1 stays zero
  };
  const Case cases[] = {
      {{}, {0, 1, 2}},
      {{2, 0}, {0, 2}},
      {{1, 1}, {1}},
      {{0, 7}, {0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.included));
    // Replaces the choice of the previous case on the same open reader, so nothing of the earlier
    // slot layout may remain.
    reader->SetIncludedChannels(c.included);
    const int slots = int(c.channels.size());
    EXPECT_EQ(int(reader->GetChannelsCount()), slots);
    // The offset differs on each axis and the frame is not 0, so a swapped or dropped coordinate
    // shows in the samples. Voxel (0, 0, 0) is image position (2, 3) in plane 1.
    const Raster block = reader->ReadBlock({2, 3, 1}, {6, 4, 2}, 1);
    ASSERT_EQ(block.GetSize(), glm::ivec3(6, 4, 2));
    for (int s = 0; s < slots; ++s)
      for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 6; ++x)
            ASSERT_EQ(At(block, slots, s, x, y, z),
                      c.channels[size_t(s)] < 0
                          ? 0
                          : Sample(c.channels[size_t(s)], z + 1, 1, x + 2, y + 3))
                << "slot " << s << " at " << x << "," << y << "," << z;
  }
  // Covers all the reads above: at no time were two library calls in progress together.
  EXPECT_FALSE(m_fake->overlapped);
}

TEST_F(OlympusReaderTest, BoxesAreClippedToTheImageAndShortBodiesSkipped) {
  OlympusReader reader;
  reader.OpenFile("/data/scan.oir");
  reader.SetIncludedChannels({0});
  // Past the right edge, below the last row and past the last plane.
  const Raster edge = reader.ReadBlock({15, 8, 2}, {8, 4, 2}, 0);
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(At(edge, 1, 0, x, y, z),
                  (x < 5 && y < 2 && z == 0) ? Sample(0, 2, 0, 15 + x, 8 + y) : 0)
            << x << "," << y << "," << z;
  // Offsets past the image read nothing.
  const Raster outside = reader.ReadBlock({20, 0, 0}, {4, 4, 1}, 0);
  ASSERT_TRUE(outside.Valid());
  EXPECT_EQ(At(outside, 1, 0, 0, 0, 0), 0);

  m_fake->shortBodies = true;
  // The reported size is 30 bytes instead of 32, so the plane is left out as a whole and its
  // samples stay zero even though most of them are available.
  const Raster skipped = reader.ReadBlock({0, 0, 0}, {4, 4, 1}, 0);
  ASSERT_TRUE(skipped.Valid());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(skipped, 1, 0, x, y, 0), 0);
}

// The library is started by the first living reader and shut down with the last, under one count
// shared by all threads.
TEST_F(OlympusReaderTest, TheLibraryLivesWhileAnyReaderLives) {
  std::vector<std::thread> threads;
  // Readers are created and destroyed 160 times across eight threads, so the count can drop to
  // zero and rise again at any moment. How often that happens depends on scheduling, so the totals
  // are checked for balance and not for a fixed number.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 20; ++i) {
        OlympusReader reader;
        reader.OpenFile("/data/scan.oir");
        EXPECT_EQ(reader.GetSize(), glm::ivec3(20, 10, 3));
      }
    });
  // All threads must have ended before the totals are compared, since a living reader would leave
  // one initialization without its termination.
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(m_fake->doubleInitialize);
  EXPECT_FALSE(m_fake->overlapped);
  EXPECT_GE(m_fake->initializations.load(), 1);
  EXPECT_EQ(m_fake->initializations.load(), m_fake->terminations.load());

  // Both counters are equal at this point, so this one value serves as the base for both checks
  // below.
  const int before = m_fake->initializations;
  {
    // Constructing a reader is enough to start the library. The second reader joins the running
    // one, so the pair adds a single start and a single shutdown.
    OlympusReader first;
    OlympusReader second;
  }
  EXPECT_EQ(m_fake->initializations.load(), before + 1);
  EXPECT_EQ(m_fake->terminations.load(), before + 1);
}

TEST_F(OlympusReaderTest, FailedOpeningsAreLoggedOnce) {
  m_fake->openCode = 12;
  {
    OvTest::LogCapture log;
    DataProvider provider = OpenOlympus("/data/broken.oir");
    // Compares the whole log, so any further message for the same failure, for instance from the
    // metadata queries, would fail the test.
    EXPECT_EQ(log.Text(), "E: Olympus file /data/broken.oir could not be opened (code 12).\n");
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
    EXPECT_EQ(int(provider.GetChannelsCount()), 0);
    EXPECT_FALSE(provider.ReadBlock({0, 0, 0}, {4, 4, 1}, 0).Valid());
  }
  // Without an installed library the default back end takes over, which cannot open anything here.
  Platform::Idal::Install(nullptr);
  OvTest::LogCapture log;
  DataProvider provider = OpenOlympus("/data/scan.oir");
  // Exactly one line, even though neither the library nor the file can be used.
  EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
  EXPECT_TRUE(
      log.Contains("E: Olympus file /data/scan.oir could not be opened: the Olympus image "
                   "access library is not available"))
      << log.Text();
  EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
}

// Calls MakeAxisPositions directly, without a library. Kind 0 is time, 1 is Z and 2 is lambda. A
// point region uses time alone, even if there is a Z axis, and a mapping region puts Z before time
// if it has one. A line uses the axes in its table and falls back to time when there are none.
TEST(OlympusAxisPositions, RegionTypesChooseTheAxes) {
  using Positions = std::vector<std::pair<int, int64_t>>;
  struct Case {
    const char* name;
    std::vector<std::u16string> rois;
    std::map<std::u16string, int> axes;
    Positions expected;  // for lambda 1, z 2, frame 3
  };
  // Size 0 is treated differently by region: a line still uses a Z axis of size 0 because it is in
  // the table, while without regions such an axis is left out and only time remains.
  const Case cases[] = {
      {"point", {u"PointROI"}, {{u"ZSTACK", 4}}, {{0, 3}}},
      {"mapping with Z", {u"MappingROI"}, {{u"ZSTACK", 4}}, {{1, 2}, {0, 3}}},
      {"mapping without Z", {u"MappingROI"}, {{u"LAMBDA", 2}}, {{0, 3}}},
      {"line, Z and time", {u"LineROI"}, {{u"ZSTACK", 0}, {u"TIMELAPSE", 0}}, {{1, 2}, {0, 3}}},
      {"line, Z", {u"FreeLineROI"}, {{u"ZSTACK", 4}}, {{1, 2}}},
      {"line, time", {u"LineROI"}, {{u"TIMELAPSE", 5}}, {{0, 3}}},
      {"line with lambda", {u"LineROI"}, {{u"LAMBDA", 2}, {u"ZSTACK", 4}}, {{2, 1}, {1, 2}}},
      {"line without axes", {u"LineROI"}, {}, {{0, 3}}},
      {"plain", {}, {{u"LAMBDA", 2}, {u"ZSTACK", 4}, {u"TIMELAPSE", 6}}, {{2, 1}, {1, 2}, {0, 3}}},
      {"plain, empty axes", {}, {{u"ZSTACK", 0}}, {{0, 3}}},
  };
  for (const Case& c : cases) {
    OlympusRoiInfo rois{c.rois};
    OlympusAxisTable axes;
    // Indexing creates the entry, so an axis of size 0 is present in the table, which is not the
    // same as a missing axis.
    for (const auto& [name, size] : c.axes) axes[name].maxSize = size;
    Positions got;
    // The three indices differ, so one assigned to the wrong kind shows up. The comparison also
    // fixes the order of the positions: lambda, then Z, then time.
    for (const auto& p : MakeAxisPositions(rois, axes, 1, 2, 3)) got.emplace_back(p.kind, p.index);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace
