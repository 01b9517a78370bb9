// The SlideBook reader over a fake SlideBook library: captures, window strings, planes,
// passes, failures and the serialisation of library calls; and the default back end.
#include "foundation/voxels/readers/iiireader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/slidebook/slidebookfile.h"
#include "support/logcapture.h"

namespace {

// limitsFirst, limitsSecond and contrasts need one entry for each channel: the fake reads them
// with at(), so a shorter vector throws out_of_range in the middle of a reader call.
struct FakeCapture {
  int columns, rows, planes, timepoints, channels, passes;
  std::vector<uint16_t> limitsFirst, limitsSecond;
  std::vector<float> contrasts;
};

// Sample value of every plane the fake delivers.
uint16_t Sample(int capture, int pass, int t, int plane, int channel, int x, int y) {
  // Each coordinate has its own weight, so swapping pass, time, plane or channel changes the
  // value. The values are not unique: x 5 with y 0 and x 0 with y 3 both add 15, so tests compare
  // whole boxes or several channels.
  return uint16_t(capture * 7 + pass * 13 + t * 31 + plane * 17 + channel * 1001 + x * 3 + y * 5);
}

// Each library call opens an Enter for its whole duration, which is how a test learns afterwards
// whether two calls were ever in progress together. The public counters and switches at the end
// are set and read directly by the tests.
class FakeFile : public Platform::SlideBookFile {
 public:
  explicit FakeFile(std::vector<FakeCapture> captures) : m_captures(std::move(captures)) {}
  void Release() override {
    Enter e(this);
    ++released;
  }
  bool Close() override {
    Enter e(this);
    ++closed;
    return closeResult;
  }
  // The Enter temporary lives until the end of the full return expression, so the value on the
  // right of the comma is computed while the call still counts as inside. The one-line overrides
  // below rely on the same rule.
  int CaptureCount() override { return Enter(this), int(m_captures.size()); }
  int PassCount(int c) override { return Enter(this), m_captures.at(size_t(c)).passes; }
  int ColumnCount(int c) override { return Enter(this), m_captures.at(size_t(c)).columns; }
  int RowCount(int c) override { return Enter(this), m_captures.at(size_t(c)).rows; }
  int PlaneCount(int c) override { return Enter(this), m_captures.at(size_t(c)).planes; }
  int TimepointCount(int c) override { return Enter(this), m_captures.at(size_t(c)).timepoints; }
  int ChannelCount(int c) override { return Enter(this), m_captures.at(size_t(c)).channels; }
  void VoxelSize(int c, float& x, float& y, float& z) override {
    Enter e(this);
    // x depends on the capture, so a reader that asks about the wrong one is noticed: capture 0
    // gives 0.5, capture 1 gives 1.0.
    x = 0.5f * float(c + 1), y = 0.25f, z = 2.0f;
  }
  std::u16string ChannelName(int c, int channel) override {
    Enter e(this);
    // The accented letter lies outside ASCII and checks the conversion from UTF-16: it must come
    // out as the two bytes C3 A9. The digits after it are capture and channel, so capture 1,
    // channel 4 ends in "14".
    return u"Chan\u00e9" + std::u16string(1, char16_t(u'0' + c)) + char16_t(u'0' + channel);
  }
  uint16_t DisplayLimitFirst(int c, int ch) override {
    return Enter(this), m_captures.at(size_t(c)).limitsFirst.at(size_t(ch));
  }
  uint16_t DisplayLimitSecond(int c, int ch) override {
    return Enter(this), m_captures.at(size_t(c)).limitsSecond.at(size_t(ch));
  }
  float DisplayContrast(int c, int ch) override {
    return Enter(this), m_captures.at(size_t(c)).contrasts.at(size_t(ch));
  }
  std::u16string CaptureName(int c) override { return Enter(this), u"capture " + Digit(c); }
  std::u16string CaptureComments(int c) override { return Enter(this), u"notes " + Digit(c); }
  std::u16string CaptureDate(int c) override { return Enter(this), u"2024-0" + Digit(c + 1); }
  bool ReadImagePlaneBuf(uint16_t* buffer, int c, int pass, int t, uint16_t plane,
                         int channel) override {
    Enter e(this);
    const FakeCapture& capture = m_captures.at(size_t(c));
    // The reader must drop planes beyond the capture before calling the library; a box that
    // reaches past the last plane would otherwise fail here.
    EXPECT_LT(int(plane), capture.planes);
    EXPECT_LT(channel, capture.channels);
    // Returns before the buffer is touched. The default of -1 matches no plane, because plane is
    // unsigned.
    if (failPlane == int(plane)) return false;
    // Fills a complete plane row by row without padding, so the caller's buffer must hold columns
    // * rows samples even when it wants a small box.
    for (int y = 0; y < capture.rows; ++y)
      for (int x = 0; x < capture.columns; ++x)
        buffer[y * capture.columns + x] = Sample(c, pass, t, plane, channel, x, y);
    // Gives up the time slice while Enter is still alive, so that another thread has a real chance
    // to walk in if the reader does not hold its lock across the call.
    std::this_thread::yield();
    return true;
  }

  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  // Plain ints, unlike the two members above, and read by the tests after the reader has been
  // destroyed.
  int closed = 0, released = 0;
  bool closeResult = true;
  int failPlane = -1;

 private:
  // Notes calls that overlap: the reader must serialise them.
  struct Enter {
    explicit Enter(FakeFile* f) : file(f) {
      // fetch_add returns the count before this call, so anything but 0 means another call has not
      // finished. The flag is never cleared, and one overlap is enough to fail the test.
      if (file->inside.fetch_add(1) != 0) file->overlapped = true;
    }
    ~Enter() { file->inside.fetch_sub(1); }
    FakeFile* file;
  };
  // Yields one character, so it suits values 0 to 9.
  static std::u16string Digit(int v) { return std::u16string(1, char16_t(u'0' + v)); }
  std::vector<FakeCapture> m_captures;
};

class FakeLibrary : public Platform::SlideBookLibrary {
 public:
  // Hands out the same pointer on each call and keeps no ownership. While file is null, this plays
  // a library that cannot open the path.
  Platform::SlideBookFile* NewSBReadFile(const std::string& path, int flags) override {
    EXPECT_EQ(flags, 0);
    lastPath = path;
    return file;
  }
  bool IsPresent() const override { return true; }
  FakeFile* file = nullptr;
  std::string lastPath;
};

class IIIReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_library = std::make_shared<FakeLibrary>();
    // The library is set for the whole process, so TearDown must put the default back end in place
    // again before another test runs.
    Platform::SetSlideBookLibrary(m_library);
  }
  void TearDown() override { Platform::SetSlideBookLibrary(nullptr); }
  // A reader over a fake file that outlives it (the fake's Release only counts).
  std::shared_ptr<IIIReader> Open(FakeFile* file) {
    m_library->file = file;
    auto reader = std::make_shared<IIIReader>();
    reader->OpenFile("/data/cells.sld");
    return reader;
  }
  std::shared_ptr<FakeLibrary> m_library;
};

// Read in field order: 40 columns, 30 rows, 6 planes, 2 timepoints, 2 channels and 1 pass, then
// the per-channel limits and contrasts.
const FakeCapture kTwoChannels{40, 30, 6, 2, 2, 1, {0, 0}, {65535, 65535}, {1.0f, 0.5f}};
// Has one channel more than a raster can carry, and two passes, so that both the cap on channels
// and the choice of pass can be seen.
const FakeCapture kFiveChannels{
    8, 4, 2, 1, 5, 2, {1, 0, 0, 0, 0}, {32768, 1, 1, 1, 1}, {0, 0, 0, 0, 0}};

TEST_F(IIIReaderTest, CapturesAreVolumesWithTheirDisplayStrings) {
  FakeFile file({kTwoChannels, kFiveChannels, kTwoChannels});
  auto reader = Open(&file);
  EXPECT_EQ(m_library->lastPath, "/data/cells.sld");
  EXPECT_EQ(reader->GetVolumeCount(), 3);
  const auto volumes = reader->GetVolumeInfo();
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[1].name, "capture 1");
  EXPECT_EQ(volumes[1].comments, "notes 1");
  EXPECT_EQ(volumes[1].date, "2024-02");
  EXPECT_EQ(volumes[1].channelCount, "5");
  EXPECT_EQ(volumes[1].dimensions, "8 x 4 x 2");
  EXPECT_EQ(reader->GetDefaultOpticalModel(), IReader::MIP);
  EXPECT_EQ(reader->GetDataType(), ProjectIO::UINT16);

  // Capture 0 is served before any selection; the strings wait for one.
  EXPECT_EQ(reader->GetSize(), glm::ivec3(40, 30, 6));
  EXPECT_EQ(reader->GetWindowString(), "");
  reader->SetSelectedVolume(0);
  // One pair of numbers for each channel: limits 0 and 65535 give -4 and 0. The mapping is not
  // linear, as capture 1 shows below, where 32768, about half the range, gives -0.674983 rather
  // than -2.
  EXPECT_EQ(reader->GetWindowString(), "-4.000000 0.000000 -4.000000 0.000000");
  EXPECT_EQ(reader->GetContrastString(), "1.000000 0.500000");

  reader->SetSelectedVolume(1);
  EXPECT_EQ(reader->GetSize(), glm::ivec3(8, 4, 2));
  EXPECT_EQ(reader->GetFrameCount(), 1);
  EXPECT_EQ(reader->GetVoxelDimensions(), glm::vec3(1.0f, 0.25f, 2.0f));
  // The first 20 characters are the pair of channel 0 with its trailing space, from the limits 1
  // and 32768.
  EXPECT_EQ(reader->GetWindowString().substr(0, 20), "-3.999182 -0.674983 ");
  // The channel count is capped at four, while the volume's channelCount string and the list of
  // names still report all five.
  EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::FourChannels);
  const std::vector<std::string> names = reader->GetChannelNames();
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[4],
            "Chan\xC3\xA9"
            "14");

  OvTest::LogCapture log;
  // With three captures the valid indices are 0 to 2. Each bad index logs one line and leaves
  // capture 1 selected, which the unchanged size confirms.
  reader->SetSelectedVolume(3);
  reader->SetSelectedVolume(-1);
  EXPECT_EQ(reader->GetSize(), glm::ivec3(8, 4, 2));
  EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
  EXPECT_TRUE(log.Contains("W: SlideBook capture 3 does not exist")) << log.Text();

  // Drops the last reference, so the destructor has run before the counters are checked.
  reader.reset();
  EXPECT_EQ(file.closed, 1);
  EXPECT_EQ(file.released, 1);
  EXPECT_FALSE(file.overlapped);
}

TEST_F(IIIReaderTest, PlanesAreReadWholeAndTheBoxCutFromThem) {
  FakeFile file({kTwoChannels, kFiveChannels});
  auto reader = Open(&file);
  // Planes 4 and 5 exist, 6 and 7 do not; the box reaches past the right edge.
  const Raster block = reader->ReadBlock({30, 10, 4}, {12, 5, 4}, 1);
  ASSERT_EQ(block.GetSize(), glm::ivec3(12, 5, 4));
  ASSERT_EQ(block.GetDataType(), Raster::RG16);
  for (int z = 0; z < 4; ++z) {
    for (int y = 0; y < 5; ++y) {
      const uint16_t* row = reinterpret_cast<const uint16_t*>(block.GetScanLinePtr(y, z));
      for (int x = 0; x < 12; ++x) {
        for (int c = 0; c < 2; ++c) {
          // The box covers x 30 to 41 and z 4 to 7 in a capture of 40 columns and 6 planes, so 10
          // columns and 2 planes hold samples. The rest must be zero, not leftovers or
          // neighbouring rows.
          const bool inside = z < 2 && x < 10;
          const uint16_t want = inside ? Sample(0, 0, 1, 4 + z, c, 30 + x, 10 + y) : 0;
          ASSERT_EQ(row[x * 2 + c], want) << x << "," << y << "," << z << " channel " << c;
        }
      }
    }
  }

  // Five channels give four slots; the last pass wins.
  reader->SetSelectedVolume(1);
  const Raster four = reader->ReadBlock({0, 0, 0}, {8, 4, 2}, 0);
  ASSERT_EQ(four.GetDataType(), Raster::RGBA16);
  const uint16_t* first = reinterpret_cast<const uint16_t*>(four.GetScanLinePtr(3, 1));
  // Looks at the last voxel of the block. For c = 3 the expected value is 7 + 13 + 17 + 3003 + 21
  // + 15 = 3076, where the 13 comes from pass 1; pass 0 would give 3063.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(first[7 * 4 + c], Sample(1, 1, 0, 1, c, 7, 3));
  // The raster type follows the number of included channels, so a single one narrows the block
  // from RGBA16 to R16.
  reader->SetIncludedChannels({4});
  EXPECT_EQ(reader->ReadBlock({0, 0, 0}, {8, 4, 2}, 0).GetDataType(), Raster::R16);

  // Plane 1 lies inside the box, so the read must end in an exception instead of returning a block
  // with one plane missing.
  file.failPlane = 1;
  try {
    reader->ReadBlock({0, 0, 0}, {8, 4, 2}, 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "ReadImagePlaneBuf unexpectedly failed.");
  }
}

TEST_F(IIIReaderTest, ReadsFromManyThreadsTakeTurnsInTheLibrary) {
  FakeFile file({kTwoChannels});
  auto reader = Open(&file);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  // Eight threads make five reads each, 40 in all. t % 6 stays within the six planes, so threads 6
  // and 7 read the same planes as threads 0 and 1.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const Raster plane = reader->ReadBlock({0, 0, t % 6}, {40, 30, 1}, 0);
        const uint16_t* row = reinterpret_cast<const uint16_t*>(plane.GetScanLinePtr(29, 0));
        // Checks the far corner, column 39 of row 29 in channel 1. The comparison adds 1 or 0, and
        // the main thread asserts the total after the joins.
        good += row[39 * 2 + 1] == Sample(0, 0, 0, t % 6, 1, 39, 29);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(good.load(), 40);
  EXPECT_FALSE(file.overlapped);
}

TEST_F(IIIReaderTest, AFileObjectThatDoesNotCloseIsNotReleased) {
  FakeFile file({kTwoChannels});
  file.closeResult = false;
  // Open returns the sole reference, so reset destroys the reader at once. Close is tried and
  // reports failure, and Release must then not follow.
  Open(&file).reset();
  EXPECT_EQ(file.closed, 1);
  EXPECT_EQ(file.released, 0);
}

TEST_F(IIIReaderTest, FilesTheLibraryDoesNotOpenLeaveTheReaderUnopened) {
  // The order matters: the first round uses the fake library with a null file, and the second
  // removes that library, which nothing in the loop puts back.
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present ? "library present" : "default back end");
    if (!present) Platform::SetSlideBookLibrary(nullptr);
    OvTest::LogCapture log;
    DataProvider provider = Open3i("/data/missing.sld");
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains(present ? "E: SlideBook file /data/missing.sld could not be opened."
                                     : "reading library is not available"))
        << log.Text();
    // Failing to open does not throw. The provider then answers with zero sizes and counts and an
    // invalid raster.
    EXPECT_EQ(provider.GetSize(), glm::ivec3(0));
    EXPECT_EQ(provider.GetVolumeCount(), 0);
    EXPECT_EQ(int(provider.GetChannelsCount()), 0);
    EXPECT_FALSE(provider.ReadBlock({0, 0, 0}, {4, 4, 1}, 0).Valid());
  }
}

}  // namespace
