// The ND2 reader over a fake library layer (and over the default layer of this build,
// which has no ND2 library).
#include "foundation/voxels/readers/nd2reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/logcapture.h"

namespace {

// A library that "opens" any path: attributes, metadata and loops as set by the test;
// pixel value of component c at (x, y) of sequence index i = i * 1000 + y * 10 + x + c * 7.
class FakeNd2Sdk : public Nd2Sdk {
 public:
  // JSON text that FileGetAttributes hands out. Tests change it between openings, so one fake can
  // stand for many files.
  std::string attributes;
  // JSON text as well, but when it is empty the fake succeeds with a null pointer, which stands
  // for a file that has no metadata.
  std::string metadata;
  // Loop name and length, outermost first: the last loop varies fastest in the sequence index.
  std::vector<std::pair<std::string, uint32_t>> loops;
  // Sequence indices for which FileGetImageData returns false.
  std::set<uint32_t> failing;
  // Indices in the order they were asked for, including those that then fail. It grows until a
  // test clears it.
  std::vector<uint32_t> requested;
  // Extra bytes at the end of each row, so that a reader assuming tightly packed rows gets wrong
  // samples from the second row on.
  size_t rowPadding = 6;
  // Openings minus closings. A count that returns to its earlier value shows that each handle was
  // given back.
  int open = 0;

  bool IsAvailable() const override { return true; }
  bool FileOpenForReadUtf8(const std::string&, Nd2File& file) override {
    file = this;
    ++open;
    return true;
  }
  void FileClose(Nd2File) override { --open; }
  bool FileGetAttributes(Nd2File, char*& text) override {
    // The copy comes from strdup because FileFreeString releases it with free; the two must stay a
    // pair.
    text = strdup(attributes.c_str());
    return true;
  }
  bool FileGetMetadata(Nd2File, char*& text) override {
    text = metadata.empty() ? nullptr : strdup(metadata.c_str());
    return true;
  }
  void FileFreeString(char* text) override { free(text); }
  bool FileGetCoordSize(Nd2File, uint32_t& count) override {
    count = uint32_t(loops.size());
    return true;
  }
  bool FileGetCoordInfo(Nd2File, uint32_t coord, std::string& type, uint32_t& size) override {
    type = loops[coord].first;
    size = loops[coord].second;
    return true;
  }
  bool InitPicture(Nd2Picture& p, uint32_t width, uint32_t height, uint32_t bits,
                   uint32_t components) override {
    p.width = width;
    p.height = height;
    p.bitsPerComponent = bits;
    p.components = components;
    // Three components of 12 bits at width 5 give 5 * 3 * 2 + 6 = 36 bytes per row.
    p.widthBytes = width * components * Bytes(bits) + rowPadding;
    // The parentheses zero the buffer. It is allocated with new[], which DestroyPicture matches
    // with delete[].
    p.imageData = new uint8_t[p.widthBytes * height]();
    return true;
  }
  bool FileGetImageData(Nd2File, uint32_t index, Nd2Picture& p) override {
    // Recorded before the failure check, so a test sees every attempt and not just the successful
    // ones.
    requested.push_back(index);
    if (failing.count(index)) return false;
    const uint32_t b = Bytes(p.bitsPerComponent);
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x)
        for (uint32_t c = 0; c < p.components; ++c) {
          const uint32_t v = Value(index, x, y, c);
          // Copies the first b bytes of v, which are its low bytes on a little-endian machine.
          // Rows are placed by widthBytes, so the padding stays zero.
          std::memcpy(
              static_cast<uint8_t*>(p.imageData) + y * p.widthBytes + (x * p.components + c) * b,
              &v, b);
        }
    return true;
  }
  void DestroyPicture(Nd2Picture& p) override { delete[] static_cast<uint8_t*>(p.imageData); }

  static uint32_t Bytes(uint32_t bits) { return bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }
  // As a 16-bit sample holds it.
  static uint32_t Value(uint32_t index, uint32_t x, uint32_t y, uint32_t c) {
    // Index 252 at (2, 1) gives 252012, which is kept as 55404. The expected values pass through
    // the same function, so the wrap does not matter to the comparisons.
    return (index * 1000 + y * 10 + x + c * 7) & 0xFFFF;
  }
};

// Puts a new fake in place of the library for each test and restores the earlier one afterwards,
// so tests that need the default library are not affected by the order of execution.
class Nd2ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_sdk = std::make_shared<FakeNd2Sdk>();
    // A single 16-bit component is the default, which is the layout At reads.
    m_sdk->attributes =
        R"({"widthPx": 5, "heightPx": 4, "componentCount": 1, "bitsPerComponentInMemory": 16})";
    m_previous = SetNd2Sdk(m_sdk);
  }
  void TearDown() override { SetNd2Sdk(m_previous); }

  // The 16-bit sample at (x, y, z) of a read raster.
  static uint32_t At(const Raster& r, int x, int y, int z, int channel = 0) {
    uint16_t v = 0;
    // Bytes per voxel divided by 2 is the number of 16-bit channels, so with three channels voxel
    // x starts at sample 3 * x. Going through GetScanLinePtr leaves the row layout to the raster.
    std::memcpy(&v, r.GetScanLinePtr(y, z) + (x * int(r.GetBytesPerVoxel()) / 2 + channel) * 2, 2);
    return v;
  }

  std::shared_ptr<FakeNd2Sdk> m_sdk;
  std::shared_ptr<Nd2Sdk> m_previous;
};

// Slice 3 of frame 2 has a different sequence index for each loop order. Time outside Z gives 2 *
// 30 + 3 = 63, and Z outside time gives 3 * 10 + 2 = 32. An inner loop of four positions
// multiplies 63 by 4, and an outer one adds nothing, because the first position is the one read.
TEST_F(Nd2ReaderTest, SequenceIndexRunsOverAllLoops) {
  const struct {
    std::vector<std::pair<std::string, uint32_t>> loops;
    int slices, frames;
    uint32_t slice3frame2;
  } cases[] = {
      {{{"TimeLoop", 10}, {"ZStackLoop", 30}}, 30, 10, 63},
      {{{"ZStackLoop", 30}, {"TimeLoop", 10}}, 30, 10, 32},
      {{{"TimeLoop", 10}, {"ZStackLoop", 30}, {"XYPosLoop", 4}}, 30, 10, (30 * 2 + 3) * 4},
      {{{"XYPosLoop", 4}, {"TimeLoop", 10}, {"ZStackLoop", 30}}, 30, 10, 63},
  };
  for (const auto& c : cases) {
    m_sdk->loops = c.loops;
    // The cases share one fake, so requests of the previous case would otherwise remain in the
    // list.
    m_sdk->requested.clear();
    Nd2Reader reader;
    reader.OpenFile("a.nd2");
    ASSERT_TRUE(reader.LastOpenFileSucceeded());
    EXPECT_EQ(reader.GetSize(), glm::ivec3(5, 4, c.slices));
    EXPECT_EQ(reader.GetFrameCount(), c.frames);
    const Raster r = reader.ReadBlock(glm::ivec3(0, 0, 3), glm::ivec3(5, 4, 1), 2);
    // A box one slice deep must cost exactly one picture request, whatever the number of loops.
    ASSERT_EQ(m_sdk->requested, std::vector<uint32_t>{c.slice3frame2});
    EXPECT_EQ(At(r, 2, 1, 0), FakeNd2Sdk::Value(c.slice3frame2, 2, 1, 0));
  }
  m_sdk->loops = {{"TimeLoop", 3}};
  Nd2Reader timeOnly;
  timeOnly.OpenFile("t.nd2");
  EXPECT_EQ(timeOnly.GetSize().z, 1);
  EXPECT_EQ(timeOnly.GetFrameCount(), 3);
  // Reopened on a file without loops, nothing of the earlier file stays.
  m_sdk->loops.clear();
  timeOnly.OpenFile("plain.nd2");
  EXPECT_EQ(timeOnly.GetFrameCount(), 1);
  EXPECT_EQ(timeOnly.GetVoxelDimensions(), glm::vec3(1.0f));
}

// The first part maps bits and components to a source type: 12 bits widen to UINT16, 32 bits are
// taken as FLOAT, and six components are reduced to one channel. The later parts separate damage
// that prevents opening from damage that only loses the voxel size.
TEST_F(Nd2ReaderTest, AttributesAndMetadataDescribeTheSource) {
  const struct {
    const char* attributes;
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
  } cases[] = {
      {R"({"widthPx": 5, "heightPx": 4, "componentCount": 1, "bitsPerComponentInMemory": 8})",
       ProjectIO::UINT8, ProjectIO::SingleChannel},
      {R"({"widthPx": 5, "heightPx": 4, "componentCount": 3, "bitsPerComponentInMemory": 12})",
       ProjectIO::UINT16, ProjectIO::ThreeChannels},
      {R"({"widthPx": 5, "heightPx": 4, "componentCount": 2, "bitsPerComponentInMemory": 32})",
       ProjectIO::FLOAT, ProjectIO::TwoChannels},
      {R"({"widthPx": 5, "heightPx": 4, "componentCount": 6, "bitsPerComponentInMemory": 16})",
       ProjectIO::UINT16, ProjectIO::SingleChannel},
  };
  m_sdk->metadata = R"({"channels": [{"volume": {"axesCalibration": [0.25, 0.5, 2.0]}}]})";
  for (const auto& c : cases) {
    m_sdk->attributes = c.attributes;
    Nd2Reader reader;
    reader.OpenFile("a.nd2");
    ASSERT_TRUE(reader.LastOpenFileSucceeded()) << c.attributes;
    EXPECT_EQ(reader.GetDataType(), c.type) << c.attributes;
    EXPECT_EQ(reader.GetChannelsCount(), c.channels) << c.attributes;
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(0.25f, 0.5f, 2.0f));
  }
  // Six components: component 0 of each pixel.
  Nd2Reader six;
  // The attributes are still those of the last case above, the one with six components.
  six.OpenFile("six.nd2");
  const Raster r = six.ReadBlock(glm::ivec3(0), glm::ivec3(5, 4, 1), 0);
  EXPECT_EQ(At(r, 3, 2, 0), FakeNd2Sdk::Value(0, 3, 2, 0));

  // Files whose attributes cannot describe a picture do not open: JSON that is no object,
  // members of the wrong type, and metadata that is there but no object. Each is closed
  // again with a warning, and nothing throws.
  const std::string good = m_sdk->attributes;
  const struct {
    const char* attributes;
    const char* metadata;
  } bad[] = {
      {R"({"widthPx": 0, "heightPx": 4, "componentCount": 1, "bitsPerComponentInMemory": 8})", ""},
      {R"({"widthPx": 5, "heightPx": 4, "componentCount": 0, "bitsPerComponentInMemory": 8})", ""},
      {R"({"widthPx": 5})", ""},
      {"not json", ""},
      {"", ""},
      {"4", ""},
      {"[5, 4, 1, 16]", ""},
      {R"("widthPx")", ""},
      {"null", ""},
      {R"({"widthPx": "5", "heightPx": [4], "componentCount": 1, "bitsPerComponentInMemory": {}})",
       ""},
      {good.c_str(), "4"},
      {good.c_str(), R"([{"channels": []}])"},
      {good.c_str(), "{"},
  };
  // Readers such as six are still in scope and may hold a file, so the check compares with this
  // count and not with zero.
  const int openBefore = m_sdk->open;
  for (const auto& c : bad) {
    SCOPED_TRACE(std::string(c.attributes) + " / " + c.metadata);
    m_sdk->attributes = c.attributes;
    m_sdk->metadata = c.metadata;
    OvTest::LogCapture log;
    Nd2Reader reader;
    EXPECT_NO_THROW(reader.OpenFile("bad.nd2"));
    EXPECT_FALSE(reader.LastOpenFileSucceeded());
    // Checked while the reader is still alive, so the closing has to come from OpenFile itself and
    // not from the destructor.
    EXPECT_EQ(m_sdk->open, openBefore) << "closed again";
    EXPECT_TRUE(log.Contains("W: ND2 file bad.nd2 was not opened: ")) << log.Text();
    // Reading from a reader that did not open must be harmless too.
    EXPECT_NO_THROW(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2), 0));
  }

  // Metadata of the wrong shape below its top leaves the voxel size at its default.
  m_sdk->attributes = good;
  // A calibration is taken whole or not at all: [1, 2] must not give y = 2, and [1, "2", 3] must
  // not give z = 3. Unlike a wrong top level, these shapes still let the file open.
  for (const char* metadata :
       {R"({"channels": 4})", R"({"channels": [4]})", R"({"channels": [{"volume": [1, 2, 3]}]})",
        R"({"channels": [{"volume": {"axesCalibration": {"0": 1}}}]})",
        R"({"channels": [{"volume": {"axesCalibration": [1, "2", 3]}}]})",
        R"({"channels": [{"volume": {"axesCalibration": [1, 2]}}]})"}) {
    SCOPED_TRACE(metadata);
    m_sdk->metadata = metadata;
    Nd2Reader reader;
    EXPECT_NO_THROW(reader.OpenFile("odd.nd2"));
    ASSERT_TRUE(reader.LastOpenFileSucceeded());
    EXPECT_EQ(reader.GetVoxelDimensions(), glm::vec3(1.0f));
  }
}

// With 10 bytes of padding a row of five 16-bit samples takes 20 bytes, so half of each row is not
// picture data.
TEST_F(Nd2ReaderTest, ReadsHonourThePitchAndTheEdges) {
  m_sdk->loops = {{"ZStackLoop", 3}};
  m_sdk->rowPadding = 10;
  Nd2Reader reader;
  reader.OpenFile("a.nd2");
  // A box reaching past every edge: what lies outside the picture is zero.
  const Raster r = reader.ReadBlock(glm::ivec3(2, -1, 1), glm::ivec3(6, 6, 3), 0);
  ASSERT_EQ(r.GetSize(), glm::ivec3(6, 6, 3));
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) {
        const int px = x + 2, py = y - 1, pz = z + 1;
        // No lower bounds for px and pz are needed, because the box starts at 2 and 1 on those
        // axes.
        const bool inside = px < 5 && py >= 0 && py < 4 && pz < 3;
        EXPECT_EQ(At(r, x, y, z), inside ? FakeNd2Sdk::Value(uint32_t(pz), px, py, 0) : 0u)
            << x << "," << y << "," << z;
      }
}

TEST_F(Nd2ReaderTest, BoxesNearTheLastOfTwoBillionSlices) {
  // As many slices as an int holds: the end of a box past the last one is no int.
  m_sdk->loops = {{"ZStackLoop", UINT32_MAX}};
  Nd2Reader reader;
  reader.OpenFile("tall.nd2");
  ASSERT_TRUE(reader.LastOpenFileSucceeded());
  // The loop length does not fit an int, so the depth is limited to INT32_MAX.
  ASSERT_EQ(reader.GetSize().z, INT32_MAX);
  // The end of this box would be INT32_MAX + 6, which overflows a signed int, so clipping cannot
  // rely on offset plus size in that type.
  const Raster r = reader.ReadBlock(glm::ivec3(0, 0, INT32_MAX - 2), glm::ivec3(5, 4, 8), 0);
  ASSERT_TRUE(r.Valid());
  // The last valid slice is INT32_MAX - 1, so two of the eight slices are requested and raster
  // slice 2 onwards stays zero.
  EXPECT_EQ(m_sdk->requested, (std::vector<uint32_t>{INT32_MAX - 2, INT32_MAX - 1}));
  EXPECT_EQ(At(r, 2, 1, 1), FakeNd2Sdk::Value(INT32_MAX - 1, 2, 1, 0));
  EXPECT_EQ(At(r, 2, 1, 2), 0u);
}

// A failed slice must not end the block: slice 3 comes after both failures and still has its
// samples.
TEST_F(Nd2ReaderTest, FailedSlicesAreZeroWithOneWarning) {
  m_sdk->loops = {{"ZStackLoop", 4}};
  m_sdk->failing = {1, 2};
  OvTest::LogCapture log;
  Nd2Reader reader;
  reader.OpenFile("a.nd2");
  const Raster r = reader.ReadBlock(glm::ivec3(0), glm::ivec3(5, 4, 4), 0);
  EXPECT_EQ(At(r, 1, 1, 0), FakeNd2Sdk::Value(0, 1, 1, 0));
  EXPECT_EQ(At(r, 1, 1, 1), 0u);
  EXPECT_EQ(At(r, 1, 1, 2), 0u);
  EXPECT_EQ(At(r, 1, 1, 3), FakeNd2Sdk::Value(3, 1, 1, 0));
  // Reads the failing slice 2 a second time, which must not add another warning.
  reader.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(5, 4, 1), 0);
  const std::string text = log.Text();
  EXPECT_NE(text.find("W: ND2 frame 1 of a.nd2 could not be read."), std::string::npos) << text;
  // The first and the last occurrence coincide only if there is one. The check before it rules out
  // that both searches found nothing.
  EXPECT_EQ(text.find("could not be read."), text.rfind("could not be read.")) << "one warning";
}

// A plain TEST without the fixture, so no fake is installed and the default library answers.
TEST(Nd2DefaultLibrary, NothingOpensAndTheReasonIsLoggedOnce) {
  OvTest::LogCapture log;
  EXPECT_FALSE(GetNd2Sdk()->IsAvailable());
  DataProvider provider = OpenNd2("/no/such/file.nd2");
  // The success flag belongs to the ND2 reader, so the test reaches through the provider to the
  // concrete type.
  auto* reader = dynamic_cast<Nd2Reader*>(provider.GetReader().get());
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(reader->LastOpenFileSucceeded());
  EXPECT_EQ(reader->GetSize(), glm::ivec3(0));
  // A second failing open gives the reader the chance to log the reason again, which the count
  // below rules out.
  reader->OpenFile("/another.nd2");
  const std::string text = log.Text();
  const std::string line = "ND2 files cannot be read: this build has no ND2 reading library.";
  // Once per process: an earlier test may already have logged it.
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  EXPECT_LE(count, 1u);
}

}  // namespace
