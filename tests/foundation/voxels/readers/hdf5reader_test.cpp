// The Imaris reader against files written by h5py, compared voxel for voxel with numpy's
// arrays; the fixtures' attribute encodings are confirmed with h5dump.
#include "foundation/voxels/readers/hdf5reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/imarisfixture.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/readertest.h"
#include "support/rasterbytes.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Writes the fixtures into D and, beside them, "<case>.raw": the voxels a read must give,
// as (z, y, x, channel) arrays computed by numpy.
const char* kHdf5Fixtures = R"PY(
def out(name, expected):
    np.ascontiguousarray(expected).tofile(f'{D}/{name}.raw')

names = ['DAPI', 'GFP', 'RFP', 'Cy5', 'Bright']
for twin, nullpad in [('nullterm', False), ('nullpad', True)]:
    a = imaris(f'{D}/{twin}.ims', 100, 60, 20, 3, 2, 5, np.uint16, names,
               (-5, 0, 0), (45, 30, 10), 'um', nullpad)
    box = np.s_[2:7, 5:12, 10:23]
    out(f'{twin}_block', np.stack([a[(1, 1, c)][box] for c in range(4)], axis=-1))

a = imaris(f'{D}/edges.ims', 100, 60, 20, 3, 2, 5, np.uint16, names, (0, 0, 0), (1, 1, 1), 'nm')
out('channel2', a[(1, 1, 2)][2:7, 5:12, 10:23])
pair = np.zeros((5, 7, 13, 2), np.uint16)
pair[..., 0] = a[(1, 1, 4)][2:7, 5:12, 10:23]
out('channel4_and_missing9', pair)
edge = np.zeros((1, 4, 20, 4), np.uint16)
edge[:, :, :10, :] = np.stack([a[(0, 0, c)][0:1, 0:4, 90:100] for c in range(4)], axis=-1)
out('past_right_edge', edge)
out('zeros_block', np.zeros((2, 3, 4, 4), np.uint16))

with h5py.File(f'{D}/edges.ims', 'a') as f:
    level0 = f['DataSet/ResolutionLevel 0']
    h = np.zeros(256, np.int32); h[[3, 200]] = 1
    level0['TimePoint 0/Channel 0'].create_dataset('Histogram', data=h)
    h = np.zeros(256, np.int32); h[[17]] = 5
    level0['TimePoint 1/Channel 3'].create_dataset('Histogram', data=h)
    # Another bin count is skipped, whatever it holds.
    level0['TimePoint 1/Channel 1'].create_dataset('Histogram', data=np.ones(300, np.int32))
    content = f.create_group('Scene/Content')
    content.create_dataset('Points0/CoordsXYZR',
                           data=np.array([[0, 0, 0, 1], [1, 2, 3, 9]], np.float32))
    content.create_dataset('Points1/CoordsXYZR', data=np.zeros((1, 3), np.float32))  # skipped
    content.create_dataset('Points2/CoordsXYZR', data=np.array([[7, 8, 9, 1]], np.float32))
    v = np.array([[k, 10 + k, 20 + k, 0.5 + k, 99] for k in range(3)], np.float32)
    content.create_dataset('Filaments0/Graphs/Vertices', data=v)
    content.create_dataset('Filaments0/Graphs/Segments', data=np.array([[0, 1], [1, 2]], np.int64))
    content.create_dataset('Filaments1/Graphs/Vertices', data=v + 100)
    content.create_dataset('Filaments1/Graphs/Segments',
                           data=np.array([[0, 1], [0, 7], [1, 2]], np.int64))

b = imaris(f'{D}/float64.ims', 8, 6, 4, 1, 1, 1, np.float64, ['x'], (0, 0, 0), (8, 6, 4), 'um')
out('float64', b[(0, 0, 0)].astype(np.float32))

open(f'{D}/text.ims', 'w').write('not an HDF5 file\n')
)PY";

std::string Hdf5Fixtures() {
  return OvTest::ImarisPythonHelpers() + std::string(kHdf5Fixtures);
}

class HDF5ReaderTest : public OvTest::PythonFixtureSuite<Hdf5Fixtures> {
 protected:
  static std::shared_ptr<HDF5Reader> Open(const std::string& name) {
    auto reader = std::make_shared<HDF5Reader>();
    reader->OpenFile(Path(name));
    return reader;
  }
};

TEST_F(HDF5ReaderTest, BothTextEncodingsGiveTheSameDescriptionAndVoxels) {
  for (const std::string twin : {"nullterm", "nullpad"}) {
    SCOPED_TRACE(twin);
    std::string dump;
    OvTest::RunCommand("h5dump -A -a /DataSetInfo/Image/X " + Path(twin + ".ims"), &dump);
    EXPECT_NE(dump.find("STRSIZE 1;"), std::string::npos) << dump;
    EXPECT_NE(dump.find(twin == "nullterm" ? "H5T_STR_NULLTERM" : "H5T_STR_NULLPAD"),
              std::string::npos)
        << dump;

    DataProvider provider = OpenHDF5(Path(twin + ".ims"));
    EXPECT_EQ(provider.GetSize(), glm::ivec3(100, 60, 20));
    EXPECT_EQ(provider.GetResolutionLayersCount(), 3);
    EXPECT_EQ(provider.GetFrameCount(), 2);
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::FourChannels);
    EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(provider.GetChannelNames(),
              (std::vector<std::string>{"Channel 1: DAPI", "Channel 2: GFP", "Channel 3: RFP",
                                        "Channel 4: Cy5", "Channel 5: Bright"}));
    EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(0.5f));
    EXPECT_EQ(provider.GetVoxelUnit(), "\xB5m");
    ASSERT_NE(provider.GetNativeHDF5Reader(), nullptr);
    EXPECT_TRUE(OvTest::SameVoxels(provider.ReadBlockAtResolution({10, 5, 2}, {13, 7, 5}, 1, 1),
                                   Expected(twin + "_block")));
  }
}

TEST_F(HDF5ReaderTest, ChannelSelectionPicksSlotsAndZeroesChannelsNotStored) {
  auto reader = Open("edges.ims");
  EXPECT_EQ(reader->GetVoxelUnit(), "nm");

  reader->SetIncludedChannels({2});
  EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::SingleChannel);
  Raster one = reader->ReadBlock({10, 5, 2}, {13, 7, 5}, 1, 1);
  EXPECT_EQ(one.GetScanLineSizeAligned(), 28u);  // 13 x 2 bytes, padded to 4
  EXPECT_TRUE(OvTest::SameVoxels(one, Expected("channel2")));

  reader->SetIncludedChannels({4, 9});
  EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::TwoChannels);
  EXPECT_TRUE(OvTest::SameVoxels(reader->ReadBlock({10, 5, 2}, {13, 7, 5}, 1, 1),
                                 Expected("channel4_and_missing9")));

  reader->SetIncludedChannels({0, 1, 2, 3, 4});
  EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::FourChannels);
  reader->SetIncludedChannels({});
  EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::FourChannels);
  EXPECT_EQ(reader->GetChannelNames().size(), 5u);
}

TEST_F(HDF5ReaderTest, BoxesOutsideTheStoredDataGiveZeros) {
  struct Case {
    const char* name;
    glm::ivec3 offset, size;
    int frame, level;
    const char* expected;
    const char* log;  // a fragment the log must hold, or ""
  };
  const Case cases[] = {
      {"past the right edge", {90, 0, 0}, {20, 4, 1}, 0, 0, "past_right_edge", ""},
      {"level past the last", {0, 0, 0}, {4, 3, 2}, 0, 3, "zeros_block", "Wrong resolution layer"},
      {"negative level", {0, 0, 0}, {4, 3, 2}, 0, -1, "zeros_block", "Wrong resolution layer"},
      {"frame past the last", {0, 0, 0}, {4, 3, 2}, 2, 0, "zeros_block", ""},
      {"box wholly outside", {500, -40, 0}, {4, 3, 2}, 0, 0, "zeros_block", ""},
  };
  auto reader = Open("edges.ims");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvTest::LogCapture log;
    EXPECT_TRUE(OvTest::SameVoxels(reader->ReadBlock(c.offset, c.size, c.frame, c.level),
                                   Expected(c.expected)));
    if (*c.log) {
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
  }
}

TEST_F(HDF5ReaderTest, WideFloatsAreReadAsSinglePrecision) {
  OvTest::LogCapture log;
  auto reader = Open("float64.ims");
  EXPECT_TRUE(log.Contains("Only 32b floats supported")) << log.Text();
  EXPECT_EQ(reader->GetDataType(), ProjectIO::FLOAT);
  EXPECT_TRUE(OvTest::SameVoxels(reader->ReadBlock({0, 0, 0}, {8, 6, 4}, 0), Expected("float64")));
}

TEST_F(HDF5ReaderTest, FilesThatAreNotImarisAreRefusedWithAnException) {
  for (const std::string name : {"text.ims", "missing.ims"}) {
    OvTest::LogCapture log;
    try {
      OpenHDF5(Path(name));
      ADD_FAILURE() << name << " opened";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Can not open file!");
    }
    EXPECT_TRUE(log.Contains("Can not open file!")) << log.Text();
  }
  // An unopened reader describes nothing and reads nothing.
  HDF5Reader unopened;
  EXPECT_EQ(unopened.GetSize(), glm::ivec3(0));
  EXPECT_EQ(unopened.GetFrameCount(), 0);
  EXPECT_EQ(int(unopened.GetChannelsCount()), 0);
  EXPECT_TRUE(unopened.GetChannelNames().empty());
  EXPECT_FALSE(unopened.ReadBlock({0, 0, 0}, {4, 4, 4}, 0).Valid());
}

TEST_F(HDF5ReaderTest, SpotsFilamentsAndHistograms) {
  auto reader = Open("edges.ims");
  const auto counts = reader->GetCounts();
  ASSERT_EQ(counts.size(), 2u);  // the 3-column table is skipped
  EXPECT_EQ(counts[0], (std::vector<glm::vec3>{{0, 0, 0}, {1, 2, 3}}));
  EXPECT_EQ(counts[1], (std::vector<glm::vec3>{{7, 8, 9}}));

  OvTest::LogCapture log;
  const SWCP::Graph graph = reader->GetSWCGraph();
  ASSERT_EQ(graph.vertices.size(), 6u);
  for (int64_t k = 0; k < 6; ++k) {
    const SWCP::Vertex& v = graph.vertices[size_t(k)];
    const double base = k < 3 ? double(k) : double(k - 3) + 100.0;
    EXPECT_EQ(v.id, k);
    EXPECT_DOUBLE_EQ(v.x, base);
    EXPECT_DOUBLE_EQ(v.y, base + 10.0);
    EXPECT_FLOAT_EQ(v.radius, float(base) + 0.5f);
    EXPECT_EQ(v.type, 0);
    EXPECT_FALSE(v.visited);
  }
  std::vector<std::pair<int64_t, int64_t>> edges;
  for (const SWCP::Edge& e : graph.edges) edges.emplace_back(e.idParent, e.idChild);
  EXPECT_EQ(edges, (std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {1, 2}, {3, 4}, {4, 5}}));
  EXPECT_TRUE(graph.rootIDs.empty());
  EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
  EXPECT_TRUE(log.Contains("outside their object")) << log.Text();

  EXPECT_FLOAT_EQ(reader->GetDataRangeUsage(), 200 * 0.003921569f);
  reader->SetIncludedChannels({3});
  EXPECT_FLOAT_EQ(reader->GetDataRangeUsage(), 17 * 0.003921569f);

  auto plain = Open("nullterm.ims");
  EXPECT_TRUE(plain->GetCounts().empty());
  EXPECT_TRUE(plain->GetSWCGraph().vertices.empty());
  EXPECT_FLOAT_EQ(plain->GetDataRangeUsage(), 0.0f);
}

TEST_F(HDF5ReaderTest, ConcurrentReadsAgree) {
  auto reader = Open("nullterm.ims");
  const std::string expected = Expected("nullterm_block");
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        good[t] +=
            OvTest::SameVoxels(reader->ReadBlock({10, 5, 2}, {13, 7, 5}, 1, 1), expected) ? 1 : 0;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 20) << t;
}

}  // namespace
