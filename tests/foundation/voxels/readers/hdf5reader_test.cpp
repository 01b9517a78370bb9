// The Imaris reader against files written by h5py, compared voxel for voxel with numpy's
// arrays; the fixtures' attribute encodings are confirmed with h5dump.
#include "foundation/voxels/readers/hdf5reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/imarisfixture.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/rasterbytes.h"
#include "support/readertest.h"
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

imaris(f'{D}/float64.ims', 8, 6, 4, 1, 1, 1, np.float64, ['x'], (0, 0, 0), (8, 6, 4), 'um')

open(f'{D}/text.ims', 'w').write('not an HDF5 file\n')
with h5py.File(f'{D}/plain.ims', 'w') as f:
    f.create_dataset('data', data=np.zeros((4, 8, 8), np.uint16))
imaris(f'{D}/unsized.ims', 7, 5, 3, 1, 1, 1, np.uint8, ['x'], (0, 0, 0), (7, 5, 3), 'um')
with h5py.File(f'{D}/unsized.ims', 'a') as f:
    del f['DataSetInfo/Image'].attrs['Y']

# Sample types: the values as a project holds them (signed 8 and 16 bits shifted, signed 32
# bits as floats).
for name, dtype in [('int8', np.int8), ('int16', '>i2'), ('int32', np.int32), ('uint32', np.uint32),
                    ('half', np.float16)]:
    a = imaris(f'{D}/{name}.ims', 7, 5, 3, 1, 1, 1, np.uint8, ['x'], (0, 0, 0), (7, 5, 3), 'um')
    v = np.random.default_rng(3).integers(-100, 100, (3, 5, 7)).astype(dtype)
    with h5py.File(f'{D}/{name}.ims', 'a') as f:
        g = f['DataSet/ResolutionLevel 0/TimePoint 0/Channel 0']
        del g['Data']
        g.create_dataset('Data', data=v, chunks=(2, 2, 4), compression='gzip')
    n = np.dtype(dtype).newbyteorder('=')
    held = {1: lambda x: (x.astype(np.int16) + 128).astype(np.uint8),
            2: lambda x: (x.astype(np.int32) + 32768).astype(np.uint16)}
    out(name, held[n.itemsize](v) if n.kind == 'i' and n.itemsize < 4 else
        v.astype(np.float32) if n == np.int32 else v.astype(n))

# What the description declares against what the file holds, and data that cannot be read.
def changed(name, edit, X=6, Y=5, Z=4, frames=2, channels=2):
    imaris(f'{D}/{name}.ims', X, Y, Z, 1, frames, channels, np.uint16, ['a', 'b'],
           (0, 0, 0), (6, 5, 4), 'um')
    with h5py.File(f'{D}/{name}.ims', 'a') as f:
        edit(f)
def attr(path, key, value):
    def edit(f):
        del f[path].attrs[key]
        text_attr(f[path], key, value, False)
    return edit
def replace(path, **options):
    def edit(f):
        g = f[path]
        old = g['Data'][...]
        del g['Data']
        g.create_dataset('Data', **options) if 'shape' in options else \
            g.create_dataset('Data', data=old, **options)
    return edit
changed('declares_more', attr('DataSetInfo/Image', 'X', '7'))
changed('declares_frames', attr('DataSetInfo/TimeInfo', 'FileTimePoints', '3'))
changed('no_time_info', lambda f: f.__delitem__('DataSetInfo/TimeInfo'))
changed('missing_frame', lambda f: f.move('DataSet/ResolutionLevel 0/TimePoint 1',
                                           'DataSet/ResolutionLevel 0/Other'))
changed('other_type', replace('DataSet/ResolutionLevel 0/TimePoint 1/Channel 1', dtype=np.uint8))
changed('lzf', replace('DataSet/ResolutionLevel 0/TimePoint 1/Channel 0', compression='lzf',
                       chunks=(2, 2, 2)))
changed('unwritten', replace('DataSet/ResolutionLevel 0/TimePoint 1/Channel 1', shape=(4, 5, 6),
                             dtype=np.uint16, chunks=(2, 5, 6)))
def half_written(f):
    replace('DataSet/ResolutionLevel 0/TimePoint 1/Channel 1', shape=(4, 5, 6), dtype=np.uint16,
            chunks=(2, 5, 6))(f)
    f['DataSet/ResolutionLevel 0/TimePoint 1/Channel 1/Data'][0:2] = 9
changed('half_written', half_written)
changed('gzip', replace('DataSet/ResolutionLevel 0/TimePoint 1/Channel 1', compression='gzip',
                        chunks=(2, 5, 6)))
import shutil
shutil.copy(f'{D}/gzip.ims', f'{D}/damaged.ims')
with h5py.File(f'{D}/gzip.ims', 'r') as f:
    info = f['DataSet/ResolutionLevel 0/TimePoint 1/Channel 1/Data'].id.get_chunk_info(1)
b = bytearray(open(f'{D}/damaged.ims', 'rb').read())
for k in range(4):
    b[info.byte_offset + info.size // 2 + k] ^= 0xA5
open(f'{D}/damaged.ims', 'wb').write(bytes(b))
)PY";

// The fixture script calls imaris and text_attr without defining them, and Python runs from top to
// bottom, so the helpers have to come first.
std::string Hdf5Fixtures() {
  return OvTest::ImarisPythonHelpers() + std::string(kHdf5Fixtures);
}

class HDF5ReaderTest : public OvTest::PythonFixtureSuite<Hdf5Fixtures> {
 protected:
  // Opens the reader directly rather than through a DataProvider, which gives the tests its
  // channel selection and data checks. Exceptions from OpenFile pass through, and the refusal
  // tests rely on that.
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
    // Confirms with an independent tool that the twins really differ in string padding. If both
    // were written alike, the loop would pass without testing the second encoding. STRSIZE 1 shows
    // that the text is stored as one-character strings.
    OvTest::RunCommand("h5dump -A -a /DataSetInfo/Image/X " + Path(twin + ".ims"), &dump);
    EXPECT_NE(dump.find("STRSIZE 1;"), std::string::npos) << dump;
    EXPECT_NE(dump.find(twin == "nullterm" ? "H5T_STR_NULLTERM" : "H5T_STR_NULLPAD"),
              std::string::npos)
        << dump;

    DataProvider provider = OpenHDF5(Path(twin + ".ims"));
    EXPECT_EQ(provider.GetSize(), glm::ivec3(100, 60, 20));
    EXPECT_EQ(provider.GetResolutionLayersCount(), 3);
    EXPECT_EQ(provider.GetFrameCount(), 2);
    // Five channels are stored, but a read delivers at most four, while the names below still list
    // all five.
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::FourChannels);
    EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(provider.GetChannelNames(),
              (std::vector<std::string>{"Channel 1: DAPI", "Channel 2: GFP", "Channel 3: RFP",
                                        "Channel 4: Cy5", "Channel 5: Bright"}));
    // The extent divided by the voxel count on each axis: (45 - -5) / 100, 30 / 60 and 10 / 20 all
    // give 0.5. The negative minimum on x would show a reader that used the maximum alone.
    EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(0.5f));
    // The file says um; the reader gives the micro sign as the single byte B5, not as UTF-8. The
    // escape ends before m because m is not a hex digit.
    EXPECT_EQ(provider.GetVoxelUnit(), "\xB5m");
    ASSERT_NE(provider.GetNativeHDF5Reader(), nullptr);
    // Offset and size are in x, y, z order, whereas the numpy box runs z, y, x: 2:7, 5:12, 10:23
    // is offset 10, 5, 2 with size 13, 7, 5.
    EXPECT_TRUE(OvTest::SameVoxels(provider.ReadBlockAtResolution({10, 5, 2}, {13, 7, 5}, 1, 1),
                                   Expected(twin + "_block")));
  }
}

TEST_F(HDF5ReaderTest, ChannelSelectionPicksSlotsAndZeroesChannelsNotStored) {
  auto reader = Open("edges.ims");
  EXPECT_EQ(reader->GetVoxelUnit(), "nm");

  // The selection changes the layout of later reads from the same open reader: one channel gives a
  // raster with one sample per voxel.
  reader->SetIncludedChannels({2});
  EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::SingleChannel);
  Raster one = reader->ReadBlock({10, 5, 2}, {13, 7, 5}, 1, 1);
  EXPECT_EQ(one.GetScanLineSizeAligned(), 28u);  // 13 x 2 bytes, padded to 4
  EXPECT_TRUE(OvTest::SameVoxels(one, Expected("channel2")));

  // Slots follow the selection. Channel 4 fills the first, and channel 9, which the file lacks,
  // keeps the second as zeros instead of being dropped or failing the read.
  reader->SetIncludedChannels({4, 9});
  EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::TwoChannels);
  EXPECT_TRUE(OvTest::SameVoxels(reader->ReadBlock({10, 5, 2}, {13, 7, 5}, 1, 1),
                                 Expected("channel4_and_missing9")));

  // A selection of five is capped at four slots.
  reader->SetIncludedChannels({0, 1, 2, 3, 4});
  EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::FourChannels);
  // An empty selection means the default of four channels, not none. The names are those of the
  // file, so there are five whatever is selected.
  reader->SetIncludedChannels({});
  EXPECT_EQ(reader->GetChannelsCount(), ProjectIO::FourChannels);
  EXPECT_EQ(reader->GetChannelNames().size(), 5u);
}

// On an open reader a request out of range is not an error: the raster keeps the requested size,
// and whatever the file does not hold is zero.
TEST_F(HDF5ReaderTest, BoxesOutsideTheStoredDataGiveZeros) {
  struct Case {
    const char* name;
    glm::ivec3 offset, size;
    int frame, level;
    const char* expected;
    // An empty fragment means that the log is not checked, not that it must be empty.
    const char* log;  // a fragment the log must hold, or ""
  };
  // The image is 100 wide with levels 0 to 2 and frames 0 and 1. The first box spans x 90 to 109,
  // so its first ten columns hold data and the last ten are zero.
  const Case cases[] = {
      {"past the right edge", {90, 0, 0}, {20, 4, 1}, 0, 0, "past_right_edge", ""},
      {"level past the last", {0, 0, 0}, {4, 3, 2}, 0, 3, "zeros_block", "Wrong resolution layer"},
      {"negative level", {0, 0, 0}, {4, 3, 2}, 0, -1, "zeros_block", "Wrong resolution layer"},
      {"frame past the last", {0, 0, 0}, {4, 3, 2}, 2, 0, "zeros_block", ""},
      {"box wholly outside", {500, -40, 0}, {4, 3, 2}, 0, 0, "zeros_block", ""},
  };
  // One reader serves every case, so an out-of-range request must also leave it fit for the next
  // read.
  auto reader = Open("edges.ims");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created inside the loop so that a message from an earlier case cannot satisfy a later one.
    OvTest::LogCapture log;
    EXPECT_TRUE(OvTest::SameVoxels(reader->ReadBlock(c.offset, c.size, c.frame, c.level),
                                   Expected(c.expected)));
    if (*c.log) {
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
  }
}

TEST_F(HDF5ReaderTest, WideFloatsAreRefusedNamingWhatAProjectHolds) {
  OvTest::LogCapture log;
  // A try block rather than EXPECT_THROW, because the text of the message is compared. If opening
  // succeeds, the line after it records the failure.
  try {
    Open("float64.ims");
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "its samples are 64-bit floating-point, and a project holds 8-, 16- or 32-bit "
                 "integers or 16- or 32-bit floating-point samples");
  }
  // The reason travels in the exception alone, so nothing may be logged as well.
  EXPECT_TRUE(log.Lines().empty()) << log.Text();
}

// These go through OpenHDF5, so they also show that a refusal reaches the caller of the provider
// as an exception.
TEST_F(HDF5ReaderTest, FilesThatAreNotImarisAreRefusedWithAnException) {
  const struct {
    const char* name;
    const char* refusal;
  } cases[] = {
      {"text.ims", "it is not an HDF5 file (an Imaris file is one)"},
      {"missing.ims", "Can not open file!"},
      {"plain.ims", "it is an HDF5 file without an Imaris file's DataSet group"},
      {"unsized.ims", "its size DataSetInfo/Image Y is missing"},
  };
  for (const auto& c : cases) {
    OvTest::LogCapture log;
    try {
      OpenHDF5(Path(c.name));
      ADD_FAILURE() << c.name << " opened";
    } catch (const std::exception& e) {
      // Compares just the beginning, so a message may go on with further detail. One shorter than
      // the expected text still fails, since substr then returns less.
      EXPECT_EQ(std::string(e.what()).substr(0, strlen(c.refusal)), c.refusal);
    }
    // A refusal, not a fault of the engine: no assertion.
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
  }
  // An unopened reader describes nothing and reads nothing.
  HDF5Reader unopened;
  EXPECT_EQ(unopened.GetSize(), glm::ivec3(0));
  EXPECT_EQ(unopened.GetFrameCount(), 0);
  EXPECT_EQ(int(unopened.GetChannelsCount()), 0);
  EXPECT_TRUE(unopened.GetChannelNames().empty());
  // Without a file there is no valid raster at all, unlike a box outside an open file, which gives
  // a valid raster of zeros.
  EXPECT_FALSE(unopened.ReadBlock({0, 0, 0}, {4, 4, 4}, 0).Valid());
}

// Signed 8- and 16-bit samples are shifted to unsigned by half their range: -100 becomes 28 with
// shift 128, and 32668 with shift 32768. Signed 32-bit samples become floats, exact for these
// small values. The int16 file is big-endian, so byte order is covered as well.
TEST_F(HDF5ReaderTest, SampleTypesAsAProjectHoldsThem) {
  const struct {
    const char* name;
    ProjectIO::DataType type;
    int64_t shift;
  } cases[] = {
      {"int8", ProjectIO::UINT8, 128},    {"int16", ProjectIO::UINT16, 32768},
      {"int32", ProjectIO::FLOAT, 0},     {"uint32", ProjectIO::UINT32, 0},
      {"half", ProjectIO::HALF_FLOAT, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = Open(std::string(c.name) + ".ims");
    EXPECT_EQ(reader->GetDataType(), c.type);
    EXPECT_EQ(reader->GetSampleMapping().signedShift, c.shift);
    // Reads the whole volume. Its chunks of 4 x 2 x 2 voxels do not divide 7 x 5 x 3, so the
    // partly filled chunks at the edges are included.
    EXPECT_TRUE(OvTest::SameVoxels(reader->ReadBlock({0, 0, 0}, {7, 5, 3}, 0), Expected(c.name)));
    EXPECT_EQ(reader->FindUnreadableData(), "");
  }
}

// Each mismatch is caught on opening, before any voxel is read, and the message names the object
// at fault. Most of the faults lie in time point 1, so checking the first dataset alone would not
// find them.
TEST_F(HDF5ReaderTest, DescriptionsClaimingMoreThanTheFileHoldsAreRefused) {
  const struct {
    const char* name;
    // A std::string, so that the comparison with what() below is by content. Two plain character
    // pointers would be compared by address.
    std::string refusal;
  } cases[] = {
      {"declares_more",
       "its DataSetInfo declares 7 x 5 x 4 voxels, and DataSet/ResolutionLevel 0/TimePoint 0/"
       "Channel 0/Data holds 6 x 5 x 4"},
      {"declares_frames",
       "its DataSetInfo declares 3 time points, and DataSet/ResolutionLevel 0 holds 2 groups"},
      {"missing_frame",
       "its DataSetInfo declares 2 time points, and DataSet/ResolutionLevel 0/TimePoint 1 is "
       "missing"},
      {"other_type",
       "DataSet/ResolutionLevel 0/TimePoint 1/Channel 1/Data holds samples of another type than "
       "DataSet/ResolutionLevel 0/TimePoint 0/Channel 0/Data"},
      {"lzf",
       "DataSet/ResolutionLevel 0/TimePoint 1/Channel 0/Data is compressed with the filter lzf "
       "(32000), which the HDF5 library here does not have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OvTest::LogCapture log;
    try {
      Open(std::string(c.name) + ".ims");
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.refusal);
    }
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
  }
}

TEST_F(HDF5ReaderTest, WithoutADeclaredCountTheStoredTimePointsCount) {
  // The fixture has lost its TimeInfo group, so the count of 2 has to come from the stored
  // TimePoint groups. Reading frame 1 shows that the last one counted can be used.
  auto reader = Open("no_time_info.ims");
  EXPECT_EQ(reader->GetFrameCount(), 2);
  EXPECT_TRUE(reader->ReadBlock({0, 0, 0}, {6, 5, 4}, 1).Valid());
}

TEST_F(HDF5ReaderTest, DataThatCannotBeReadWholeIsNamedAndNotDelivered) {
  // The control: the same channel rewritten with gzip and complete, so the reports below come from
  // missing or damaged chunks and not from chunking or compression.
  EXPECT_EQ(Open("gzip.ims")->FindUnreadableData(), "");
  // Four slices in chunks of two make 2 chunks. HDF5 returns the fill value for a chunk that was
  // never written, without an error, so the gap shows up by counting stored chunks and not by a
  // failed read.
  EXPECT_EQ(Open("unwritten.ims")->FindUnreadableData(),
            "DataSet/ResolutionLevel 0/TimePoint 1/Channel 1/Data stores 0 of the 2 chunks of its "
            "6 x 5 x 4 voxels: the others were never written");
  // The script writes slices 0 and 1, which is exactly the first chunk, so one of the two is
  // stored.
  EXPECT_EQ(Open("half_written.ims")->FindUnreadableData(),
            "DataSet/ResolutionLevel 0/TimePoint 1/Channel 1/Data stores 1 of the 2 chunks of its "
            "6 x 5 x 4 voxels: the others were never written");
  // Only the channels a read takes are asked for.
  auto chosen = Open("unwritten.ims");
  // The unwritten chunks are in channel 1, so selecting channel 0 leaves nothing to report.
  chosen->SetIncludedChannels({0});
  EXPECT_EQ(chosen->FindUnreadableData(), "");

  // A copy of gzip.ims with four bytes flipped in the middle of the second chunk's compressed
  // data. The file still opens, and the damage appears when that chunk is decoded.
  auto damaged = Open("damaged.ims");
  const std::string found = damaged->FindUnreadableData();
  // The first 90 characters end at the x that begins the position, so the test does not fix the
  // coordinates that follow.
  EXPECT_EQ(found.substr(0, 90),
            "DataSet/ResolutionLevel 0/TimePoint 1/Channel 1/Data has a chunk that does not decode "
            "at x")
      << found;
  // The read must fail both times, but the message is logged just the first time, so repeated
  // reads of a damaged block do not flood the log.
  for (int round = 0; round < 2; ++round) {
    OvTest::LogCapture log;
    // Channel 0 of this time point is intact, yet the block is withheld whole rather than
    // delivered with a gap that would look like data.
    EXPECT_FALSE(damaged->ReadBlock({0, 0, 0}, {6, 5, 4}, 1).Valid());
    EXPECT_EQ(log.Contains("DataSet/ResolutionLevel 0/TimePoint 1/Channel 1/Data of " +
                           Path("damaged.ims") + " could not be read"),
              round == 0)
        << log.Text();
  }
  // The other time point reads.
  EXPECT_TRUE(damaged->ReadBlock({0, 0, 0}, {6, 5, 4}, 0).Valid());
}

TEST_F(HDF5ReaderTest, SpotsFilamentsAndHistograms) {
  auto reader = Open("edges.ims");
  const auto counts = reader->GetCounts();
  ASSERT_EQ(counts.size(), 2u);  // the 3-column table is skipped
  // The table has four columns; the fourth, the radius, is not part of the result.
  EXPECT_EQ(counts[0], (std::vector<glm::vec3>{{0, 0, 0}, {1, 2, 3}}));
  // Points2 takes index 1 because Points1 was skipped, so an index here is not the number in the
  // group's name.
  EXPECT_EQ(counts[1], (std::vector<glm::vec3>{{7, 8, 9}}));

  // Capturing starts after GetCounts, so the single line expected below belongs to the graph
  // alone.
  OvTest::LogCapture log;
  const SWCP::Graph graph = reader->GetSWCGraph();
  // Two filaments of three vertices are joined in one graph, and the ids run on: the second
  // filament's vertices 0 to 2 become 3 to 5.
  ASSERT_EQ(graph.vertices.size(), 6u);
  for (int64_t k = 0; k < 6; ++k) {
    const SWCP::Vertex& v = graph.vertices[size_t(k)];
    // The second filament holds the first one's values plus 100. For k = 4 the base is 101, so x
    // is 101, y is 111 and the radius is 101.5. The fifth column, 99, must not turn up as the
    // type.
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
  // Segments count from their own filament's first vertex, so 3 is added for the second: (0, 1)
  // and (1, 2) become (3, 4) and (4, 5). Its segment (0, 7) points past its three vertices and is
  // dropped with one log line.
  EXPECT_EQ(edges, (std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {1, 2}, {3, 4}, {4, 5}}));
  EXPECT_TRUE(graph.rootIDs.empty());
  EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
  EXPECT_TRUE(log.Contains("outside their object")) << log.Text();

  // The highest bin in use over the selected channels, as a fraction of 255: bin 200 of channel 0
  // gives about 0.784. The 300-bin histogram of channel 1 is full, but has no influence.
  EXPECT_FLOAT_EQ(reader->GetDataRangeUsage(), 200 * 0.003921569f);
  reader->SetIncludedChannels({3});
  // With channel 3 alone, bin 17 is the highest, about 0.067, so the value follows the selection
  // and is not kept from the call before.
  EXPECT_FLOAT_EQ(reader->GetDataRangeUsage(), 17 * 0.003921569f);

  // A file to which the script adds no scene and no histograms gives empty results and zero, not
  // an exception.
  auto plain = Open("nullterm.ims");
  EXPECT_TRUE(plain->GetCounts().empty());
  EXPECT_TRUE(plain->GetSWCGraph().vertices.empty());
  EXPECT_FLOAT_EQ(plain->GetDataRangeUsage(), 0.0f);
}

// Eight threads share one open reader and repeat the same read, so any state mixed up between
// calls shows as wrong voxels.
TEST_F(HDF5ReaderTest, ConcurrentReadsAgree) {
  auto reader = Open("nullterm.ims");
  const std::string expected = Expected("nullterm_block");
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes just its own element, so no lock is
  // needed. A vector of bool would not do, because its elements can share a byte.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i)
        good[t] +=
            OvTest::SameVoxels(reader->ReadBlock({10, 5, 2}, {13, 7, 5}, 1, 1), expected) ? 1 : 0;
    });
  }
  // Joining comes before the counts are read, which makes the threads' writes visible here. A
  // thread destroyed while still joinable would end the program.
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 20) << t;
}

}  // namespace
