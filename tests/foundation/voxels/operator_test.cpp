#include "foundation/voxels/operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "foundation/voxels/readers/emptyreader.h"

namespace {

// A source whose every sample of voxel (x, y, z) holds `base` + offset.x + x.
class RampSource : public IReader {
 public:
  RampSource(ProjectIO::DataType type, ProjectIO::Channels channels, int base)
      : m_type(type), m_channels(channels), m_base(base) {}
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int) override {
    Raster r = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(m_type, m_channels), size);
    const uint32_t width = r.GetBytesPerVoxel() / uint32_t(m_channels);
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
          for (int c = 0; c < int(m_channels); ++c) {
            uint32_t v = uint32_t(m_base + offset.x + x);
            std::memcpy(r.GetScanLinePtr(y, z) + (size_t(x) * m_channels + c) * width, &v, width);
          }
    return r;
  }
  glm::ivec3 GetSize() const override { return {16, 4, 2}; }
  int GetFrameCount() const override { return 2; }
  glm::vec3 GetVoxelDimensions() override { return {3.0f, 3.0f, 3.0f}; }
  ProjectIO::DataType GetDataType() const override { return m_type; }
  ProjectIO::Channels GetChannelsCount() const override { return m_channels; }
  bool HasSupportOfArbitraryReads() const override { return false; }
  std::string GetWindowString() const override { return "0 100"; }

 private:
  ProjectIO::DataType m_type;
  ProjectIO::Channels m_channels;
  int m_base;
};

DataProvider Ramp(ProjectIO::DataType type, ProjectIO::Channels channels, int base) {
  return DataProvider(std::make_shared<RampSource>(type, channels, base));
}

template <typename T>
std::vector<T> FirstRow(const Raster& r) {
  std::vector<T> v(r.GetScanLineSize() / sizeof(T));
  std::memcpy(v.data(), r.GetScanLinePtr(0, 0), r.GetScanLineSize());
  return v;
}

TEST(ReaderFilters, DescribeAndTransformBlocks) {
  DataProvider a16 = Ramp(ProjectIO::UINT16, ProjectIO::SingleChannel, 100);
  DataProvider b16 = Ramp(ProjectIO::UINT16, ProjectIO::SingleChannel, 500);
  DataProvider rgb8 = Ramp(ProjectIO::UINT8, ProjectIO::ThreeChannels, 1);
  struct Case {
    const char* name;
    DataProvider filter;
    int dataType, channels;
    uint64_t bytesPerVoxel;
  };
  const Case cases[] = {
      {"combine 2", Combine2(a16, b16), 1, 2, 4},
      {"combine 3", Combine3(a16, b16, a16), 1, 3, 6},
      {"combine 4", Combine4(a16, b16, a16, b16), 1, 4, 8},
      {"extract", ExtractChannel(rgb8, 1), 0, 1, 1},
      {"invert", Invert(a16), 1, 1, 2},
      {"to 8 bit", ConvertTo8Bit(a16), 0, 1, 1},
      {"to 16 bit", ConvertTo16Bit(rgb8), 1, 3, 6},
      {"to float", ConvertToFloat(rgb8), 4, 3, 12},
      {"transform", ApplyTransform(a16, 2.0f, 1.0f), 1, 1, 2},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(int(c.filter.GetDataType()), c.dataType);
    EXPECT_EQ(int(c.filter.GetChannelsCount()), c.channels);
    EXPECT_EQ(c.filter.GetBytesPerVoxel(), c.bytesPerVoxel);
    EXPECT_EQ(c.filter.GetSize(), glm::ivec3(16, 4, 2));
    EXPECT_EQ(c.filter.GetFrameCount(), 2);
    EXPECT_FALSE(c.filter.HasSupportOfArbitraryReads());
    EXPECT_EQ(c.filter.GetWindowString(), "0 100");
    EXPECT_EQ(c.filter.GetVoxelDimensions(), glm::vec3(1.0f));  // not forwarded
    EXPECT_EQ(c.filter.GetChannelNames().size(), size_t(c.channels));
    Raster block = c.filter.ReadBlock({2, 0, 0}, {3, 2, 1}, 0);
    EXPECT_TRUE(block.Valid());
    EXPECT_EQ(block.GetSize(), glm::ivec3(3, 2, 1));
    EXPECT_EQ(block.GetBytesPerVoxel(), c.bytesPerVoxel);
  }
  EXPECT_EQ(FirstRow<uint16_t>(Combine2(a16, b16).ReadBlock({2, 0, 0}, {2, 1, 1}, 0)),
            (std::vector<uint16_t>{102, 502, 103, 503}));
  EXPECT_EQ(FirstRow<uint16_t>(ConvertTo16Bit(rgb8).ReadBlock({0, 0, 0}, {1, 1, 1}, 0)),
            (std::vector<uint16_t>{256, 256, 256}));
  EXPECT_EQ(FirstRow<uint16_t>(ApplyTransform(a16, 2.0f, 1.0f).ReadBlock({0, 0, 0}, {1, 1, 1}, 0)),
            (std::vector<uint16_t>{201}));
  EXPECT_EQ(FirstRow<uint16_t>(Invert(a16).ReadBlock({0, 0, 0}, {1, 1, 1}, 0)),
            (std::vector<uint16_t>{uint16_t(65535 - 100)}));
  // Filters nest.
  EXPECT_EQ(FirstRow<uint8_t>(ConvertTo8Bit(Combine2(a16, b16)).ReadBlock({0, 0, 0}, {1, 1, 1}, 0)),
            (std::vector<uint8_t>{0, 1}));
}

TEST(ReaderFilters, FilterKeepsItsSourcesAndItsOwnChannelList) {
  auto source = std::make_shared<RampSource>(ProjectIO::UINT8, ProjectIO::SingleChannel, 7);
  std::weak_ptr<IReader> watch = source;
  DataProvider filtered = Invert(DataProvider(source));
  source.reset();
  EXPECT_FALSE(watch.expired());
  filtered.SetIncludedChannels({0});
  EXPECT_TRUE(watch.lock()->GetIncludedChannels().empty());
  filtered = DataProvider();
  EXPECT_TRUE(watch.expired());
}

// A provider without a source (a failed open) stays neutral when filtered, instead of the
// filter reaching through a null source on its first question.
TEST(ReaderFilters, FilterOverAProviderWithoutSourceIsNeutral) {
  const DataProvider none;
  const DataProvider a = Ramp(ProjectIO::UINT16, ProjectIO::SingleChannel, 1);
  const std::pair<const char*, DataProvider> cases[] = {
      {"combine 2", Combine2(a, none)},
      {"combine 3", Combine3(none, a, a)},
      {"combine 4", Combine4(a, a, a, none)},
      {"extract", ExtractChannel(none, 0)},
      {"invert", Invert(none)},
      {"to 8-bit", ConvertTo8Bit(none)},
      {"to 16-bit", ConvertTo16Bit(none)},
      {"to float", ConvertToFloat(none)},
      {"transform", ApplyTransform(none, 2.0f, 1.0f)},
  };
  for (const auto& [name, filter] : cases) {
    SCOPED_TRACE(name);
    DataProvider f = filter;
    EXPECT_FALSE(f.Valid());
    EXPECT_EQ(f.GetSize(), glm::ivec3(0));
    EXPECT_EQ(int(f.GetChannelsCount()), 0);
    EXPECT_EQ(f.GetFrameCount(), 0);
    EXPECT_EQ(f.ReadBlock({0, 0, 0}, {2, 2, 2}, 0).GetDataSize(), 0u);
  }
}

TEST(EmptyReader, ZeroBlocksOfTheRequestedSize) {
  DataProvider p = OpenEmptyReader({64, 32, 8}, ProjectIO::TwoChannels, ProjectIO::UINT16);
  EXPECT_EQ(p.GetFrameCount(), 1);
  EXPECT_EQ(p.GetSize(), glm::ivec3(64, 32, 8));
  EXPECT_TRUE(p.HasSupportOfArbitraryReads());
  for (glm::ivec3 offset : {glm::ivec3(0), glm::ivec3(60, 30, 7), glm::ivec3(-5, 1000, 3)}) {
    Raster r = p.ReadBlock(offset, {5, 3, 2}, 4);
    EXPECT_EQ(r.GetDataType(), Raster::RG16);
    EXPECT_EQ(r.GetSize(), glm::ivec3(5, 3, 2));
    ASSERT_TRUE(r.Valid());
    const uint8_t* b = r.GetScanLinePtr(0, 0);
    EXPECT_TRUE(std::all_of(b, b + r.GetDataSize(), [](uint8_t v) { return v == 0; }));
  }
  EXPECT_EQ(p.ReadBlock({0, 0, 0}, {-1, 2, 2}, 0).GetDataSize(), 0u);
  DataProvider d = OpenEmptyReader();
  EXPECT_EQ(d.GetSize(), glm::ivec3(0));
  EXPECT_EQ(d.GetChannelsCount(), ProjectIO::SingleChannel);
  EXPECT_EQ(d.GetDataType(), ProjectIO::UINT8);
  EXPECT_EQ(d.GetFrameCount(), 1);
}

}  // namespace
