/*
 * Checks the behaviour a reader inherits from IReader, and how DataProvider passes calls on to the
 * reader it holds. LayeredSource is the one fake source: it marks the first byte of a raster with
 * offset, frame and layer, and remembers the layer, so a test can tell which overload a call
 * reached. The first test calls the inherited defaults, partly through a base reference. The
 * second compares calls on a provider with the same calls through IReader, then looks at sharing
 * between copies and at an empty provider.
 */
#include "foundation/voxels/readers/ireader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/logcapture.h"

namespace {

// A source of one type whose voxel (x, y, z) holds base + x in every sample, and which
// records the resolution layer its reads reached.
class LayeredSource : public IReader {
 public:
  LayeredSource(ProjectIO::DataType type, ProjectIO::Channels channels) : m_type(type), m_channels(channels) {}
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame, int layer) override {
    lastLayer = layer;
    Raster r = Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(m_type, m_channels), size);
    // Writes just the first byte, and skips an empty raster, which has no byte to write. Offset 1,
    // frame 0 and layer 2 give 1 + 0 + 20 = 21.
    if (r.GetDataSize()) r.GetScanLinePtr(0, 0)[0] = uint8_t(offset.x + frame + 10 * layer);
    return r;
  }
  // Goes through the layered overload, so a plain read records layer 0 instead of leaving the
  // previous value.
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override { return ReadBlock(offset, size, frame, 0); }
  glm::ivec3 GetSize() const override { return {64, 32, 8}; }
  int GetFrameCount() const override { return 3; }
  glm::vec3 GetVoxelDimensions() override { return {0.5f, 0.5f, 2.0f}; }
  ProjectIO::DataType GetDataType() const override { return m_type; }
  ProjectIO::Channels GetChannelsCount() const override { return m_channels; }
  bool HasSupportOfArbitraryReads() const override { return true; }
  int GetResolutionLayersCount() const override { return 4; }
  // -1 means that no read has arrived yet.
  int lastLayer = -1;

 private:
  ProjectIO::DataType m_type;
  ProjectIO::Channels m_channels;
};

TEST(IReader, DefaultsFollowTypeAndChannels) {
  struct Case {
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    uint64_t bytesPerVoxel, blockBytes;
  };
  // The block sizes belong to a box of 5 x 2 x 3 whose rows are counted as 8 voxels: 8 * 2 * 3 =
  // 48 voxels, times 6 bytes for three 16-bit channels is 288.
  const Case cases[] = {{ProjectIO::UINT8, ProjectIO::SingleChannel, 1, 48},
                        {ProjectIO::UINT16, ProjectIO::ThreeChannels, 6, 288},
                        {ProjectIO::FLOAT, ProjectIO::TwoChannels, 8, 384},
                        {ProjectIO::HALF_FLOAT, ProjectIO::FourChannels, 8, 384}};
  for (const Case& c : cases) {
    LayeredSource s(c.type, c.channels);
    EXPECT_EQ(s.GetBytesPerVoxel(), c.bytesPerVoxel);
    EXPECT_EQ(s.GetDataSizeForBlock({5, 2, 3}), c.blockBytes);
    // Never smaller than the raster it describes.
    EXPECT_GE(s.GetDataSizeForBlock({5, 2, 3}),
              Raster::ConstructEmpty(ProjectIO::DataTypeAndChannelToRasterType(c.type, c.channels), {5, 2, 3}).GetDataSize());
  }
  LayeredSource s(ProjectIO::UINT8, ProjectIO::ThreeChannels);
  EXPECT_EQ(s.GetChannelNames(), (std::vector<std::string>{"Channel 1", "Channel 2", "Channel 3"}));
  // The base reference is needed: LayeredSource declares GetVoxelDimensions without arguments,
  // which hides the overload that takes a unit.
  IReader& base = s;
  EXPECT_EQ(base.GetVoxelDimensions(std::string("um")), glm::vec3(0.0f));
  EXPECT_EQ(base.GetVolumeCount(), 1);
  EXPECT_TRUE(base.GetVolumeInfo().empty());
  EXPECT_EQ(base.GetNativeHDF5Reader(), nullptr);
  EXPECT_EQ(base.GetDefaultOpticalModel(), IReader::DEFAULT);
  EXPECT_EQ(base.GetWindowString(), "");

  OvTest::LogCapture log;
  EXPECT_EQ(base.GetSampleMagnitude(), 0.0f);
  base.SetSampleMagnitude(2.0f);
  EXPECT_TRUE(log.Contains("Sampling not supported for this reader."));
  base.SetStitchMode(true);
  EXPECT_TRUE(log.Contains("Stitch mode is not supported for this reader."));
}

TEST(DataProvider, ForwardsExceptTheLayeredReadAndVoxelSize) {
  auto source = std::make_shared<LayeredSource>(ProjectIO::UINT16, ProjectIO::TwoChannels);
  DataProvider p(source);
  ASSERT_TRUE(p.Valid());
  EXPECT_EQ(p.GetReader(), source);
  // 21 is 1 from the offset plus 10 * 2 from the layer, so the layer reached the source.
  EXPECT_EQ(p.ReadBlockAtResolution({1, 0, 0}, {4, 4, 4}, 0, 2).GetScanLinePtr(0, 0)[0], 21);
  EXPECT_EQ(source->lastLayer, 2);
  IReader& asReader = p;
  // The same request through IReader loses its layer: the source sees layer 0 and marks the block
  // with 1.
  EXPECT_EQ(asReader.ReadBlock({1, 0, 0}, {4, 4, 4}, 0, 2).GetScanLinePtr(0, 0)[0], 1);
  EXPECT_EQ(source->lastLayer, 0);
  EXPECT_EQ(p.GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));
  // Voxel size also depends on the static type: the provider itself gives the source's values, the
  // base reference gives 1 on each axis.
  EXPECT_EQ(asReader.GetVoxelDimensions(), glm::vec3(1.0f));
  EXPECT_EQ(p.GetResolutionLayersCount(), 4);
  EXPECT_EQ(p.GetFrameCount(), 3);
  EXPECT_EQ(p.GetSize(), glm::ivec3(64, 32, 8));
  EXPECT_EQ(p.GetBytesPerVoxel(), 4u);

  DataProvider copy(p);
  // Copies share one reader, so channels set through the copy show up in the original provider and
  // in the source.
  copy.SetIncludedChannels({1});
  EXPECT_EQ(p.GetIncludedChannels(), std::vector<int>{1});
  EXPECT_EQ(source->GetIncludedChannels(), std::vector<int>{1});

  // A provider without a reader can still be called; it answers with null, zero or empty values.
  DataProvider none;
  EXPECT_FALSE(none.Valid());
  EXPECT_EQ(none.GetReader(), nullptr);
  EXPECT_FALSE(none.ReadBlock({0, 0, 0}, {2, 2, 2}, 0).Valid());
  EXPECT_EQ(none.GetSize(), glm::ivec3(0));
  EXPECT_EQ(int(none.GetChannelsCount()), 0);
  EXPECT_TRUE(none.GetChannelNames().empty());
  EXPECT_EQ(none.GetNativeHDF5Reader(), nullptr);
}

}  // namespace
