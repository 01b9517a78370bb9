// The CZI reader against files laid out byte by byte with Python's struct, compared with
// the numpy image they were cut from.
#include "foundation/voxels/readers/czireader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/logcapture.h"
#include "support/python.h"
#include "support/readertest.h"
#include "support/rasterbytes.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Writes the files into D and "<case>.raw" beside them: the voxels a read must give, as
// (z, y, x, channel) arrays.
const char* kFixtures = R"PY(
import struct, numpy as np

def segment(name, data):
    return name.encode().ljust(16, b'\0') + struct.pack('<qq', len(data), len(data)) + data

def dims_bytes(dims):
    return b''.join(n.encode().ljust(4, b'\0') + struct.pack('<iifi', s, z, 0.0, z)
                    for n, s, z in dims)

def entry(position, compression, dims):
    return (b'DV' + struct.pack('<iqii', 0, position, 0, compression) + b'\0' * 6 +
            struct.pack('<i', len(dims)) + dims_bytes(dims))

def czi(path, xml, blocks, first='ZISRAWFILE'):
    """blocks: (dims [(name, start, size)], samples bytes, compression)"""
    out = bytearray(segment(first, b'\0' * 512))
    meta_at = len(out)
    xml = xml.encode()
    out += segment('ZISRAWMETADATA', struct.pack('<ii', len(xml), 0).ljust(256, b'\0') + xml)
    entries = []
    for dims, samples, compression in blocks:
        position = len(out)
        e = entry(position, compression, dims)
        fixed = struct.pack('<iiq', 0, 0, len(samples)) + e
        fixed = fixed.ljust(256, b'\0')   # fixed parts longer than 256 bytes stay as they are
        out += segment('ZISRAWSUBBLOCK', fixed + samples)
        entries.append(e)
    dir_at = len(out)
    out += segment('ZISRAWDIRECTORY', struct.pack('<i', len(entries)).ljust(128, b'\0') + b''.join(entries))
    out[32 + 52:32 + 68] = struct.pack('<qq', dir_at, meta_at)
    open(path, 'wb').write(out)

def xml(pixel='Gray16', sizes=(64, 48, 3, 2)):
    x, y, z, c = sizes
    channels = ''.join(f'<Channel Id="Channel:{i}" Name="Ch{i}"/>' for i in range(c))
    return (f'<ImageDocument><Metadata><Information><Image><PixelType>{pixel}</PixelType>'
            f'<SizeX>{x}</SizeX><SizeY>{y}</SizeY><SizeZ>{z}</SizeZ><SizeC>{c}</SizeC>'
            f'<Dimensions><Channels>{channels}</Channels></Dimensions></Image></Information>'
            '<Scaling><Items><Distance Id="X"><Value>2.5e-07</Value></Distance>'
            '<Distance Id="Y"><Value>5e-07</Value></Distance></Items></Scaling>'
            '<Experiment><TileAcquisitionMode>1</TileAcquisitionMode></Experiment>'
            '</Metadata></ImageDocument>')

def out(name, expected):
    np.ascontiguousarray(expected).tofile(f'{D}/{name}.raw')

rng = np.random.default_rng(3)
image = rng.integers(0, 65535, (2, 3, 48, 64), dtype=np.uint16)   # c, z, y, x
mirrored = image.copy()
skipped = (0, 1, 1, 0)   # channel, z, tile x, tile y: stored with compression 1

def tiles(order, extra=()):
    blocks = []
    for c in range(2):
        for z in range(3):
            for ty in range(2):
                for tx in range(2):
                    tile = image[c, z, ty * 24:(ty + 1) * 24, tx * 32:(tx + 1) * 32]
                    named = {'X': (-100 + 32 * tx, 32), 'Y': (10 + 24 * ty, 24), 'Z': (z, 1),
                             'C': (c, 1), 'T': (0, 1)}
                    dims = [(n, *named[n]) for n in order] + list(extra)
                    compression = 1 if (c, z, tx, ty) == skipped else 0
                    blocks.append((dims, tile.tobytes(), compression))
    # Another time point, never read for frame 0.
    junk = np.full((24, 32), 65535, np.uint16).tobytes()
    blocks.append(([('X', -100, 32), ('Y', 10, 24), ('Z', 0, 1), ('C', 0, 1), ('T', 1, 1)], junk, 0))
    return blocks

for c in range(2):
    for z in range(3):
        for ty in range(2):
            for tx in range(2):
                ys, xs = slice(ty * 24, (ty + 1) * 24), slice(tx * 32, (tx + 1) * 32)
                mirrored[c, z, ys, xs] = 0 if (c, z, tx, ty) == skipped else image[c, z, ys, xs][::-1]

czi(f'{D}/xyzct.czi', xml(), tiles('XYZCT'))
czi(f'{D}/xyczt.czi', xml(), tiles('XYCZT'))
# Twelve dimensions: the sub-block's fixed part outgrows its 256 bytes.
czi(f'{D}/manydims.czi', xml(),
    tiles('XYCZT', [(n, 0, 1) for n in 'MSBHRIV']))
volume = np.moveaxis(mirrored, 0, -1)          # z, y, x, c
out('whole', volume)
out('swapped', volume[..., ::-1])
out('part', volume[1:3, 5:35, 10:50, :])

czi(f'{D}/float.czi', xml('Gray32Float'), tiles('XYZCT'))
czi(f'{D}/subblock_first.czi', xml(), tiles('XYZCT'), first='ZISRAWSUBBLOCK')
)PY";

// Hands the script to the suite as a function, which can serve as a template argument. The script
// cuts a seeded random image of 2 channels, 3 planes and 48 rows of 64 into tiles of 32 x 24. The
// expected voxels have every tile flipped top to bottom on its own: output row 0 is image row 23,
// and row 24 is image row 47. The one tile marked as compressed is expected as zeros.
std::string Fixtures() {
  return kFixtures;
}

class CZIReaderTest : public OvTest::PythonFixtureSuite<Fixtures> {};

// The three files hold the same pixels and differ in how their tiles list the dimensions, so one
// set of expected arrays serves them all.
TEST_F(CZIReaderTest, TilesAreMirroredWithinTheirRowsWhateverTheDimensionOrder) {
  // With five dimensions the fixed part of a sub-block takes 16 + 32 + 5 * 20 = 148 bytes and is
  // padded to 256. With twelve it takes 288 and is not padded, so the samples start later; a
  // reader that assumed 256 would take dimension bytes for pixels.
  for (const char* name : {"xyzct.czi", "xyczt.czi", "manydims.czi"}) {
    SCOPED_TRACE(name);
    OvTest::LogCapture log;
    DataProvider provider = OpenCZI(Path(name));
    // Tile positions start at X = -100 and Y = 10, so the volume has to be counted from the lowest
    // start: the tile at X = -68 lands in column 32.
    EXPECT_EQ(provider.GetSize(), glm::ivec3(64, 48, 3));
    // The directory also lists a tile of time point 1 at the place of the first tile, filled with
    // 65535. It must neither add a frame nor show up in the reads of frame 0.
    EXPECT_EQ(provider.GetFrameCount(), 1);
    EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::TwoChannels);
    EXPECT_EQ(provider.GetChannelNames(), (std::vector<std::string>{"Ch0", "Ch1"}));
    // The metadata gives X and Y in metres, and 2.5e-07 m becomes 0.25 micrometres. It has no
    // distance for Z, which must then come out as 1.
    EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(0.25f, 0.5f, 1.0f));
    EXPECT_FALSE(provider.HasSupportOfArbitraryReads());
    // The cast reaches IsTiled on the concrete reader behind the provider.
    auto reader = std::dynamic_pointer_cast<CZIReader>(provider.GetReader());
    EXPECT_TRUE(reader->IsTiled());

    EXPECT_TRUE(
        OvTest::SameVoxels(provider.ReadBlock({0, 0, 0}, {64, 48, 3}, 0), Expected("whole")));
    // This box crosses the tile borders at x = 32 and y = 24 and cuts into the compressed tile on
    // plane 1, so partial copies and the zero fill are both checked. It matches the numpy slice
    // [1:3, 5:35, 10:50].
    EXPECT_TRUE(
        OvTest::SameVoxels(provider.ReadBlock({10, 5, 1}, {40, 30, 2}, 0), Expected("part")));
    // The selection stays set on the provider, so this read comes after those that expect the
    // file's own channel order.
    provider.SetIncludedChannels({1, 0});
    EXPECT_TRUE(
        OvTest::SameVoxels(provider.ReadBlock({0, 0, 0}, {64, 48, 3}, 0), Expected("swapped")));
    // One warning for the compressed tile, however often it is met.
    const std::vector<std::string> lines = log.Lines();
    // All three reads above touch the compressed tile, yet one line may be logged. The capture is
    // created anew for each file, so the count does not add up across the loop.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find("skipped") != std::string::npos; }),
        1)
        << log.Text();
    EXPECT_TRUE(log.Contains("W: CZI sub-block at ")) << log.Text();
  }
  // Opening and reading must not leave a test.xml behind, neither in the working directory nor
  // beside the fixtures.
  EXPECT_FALSE(fs::exists("test.xml"));
  EXPECT_FALSE(fs::exists(FixtureDir() / "test.xml"));
}

// A refused file must make OpenFile return false and leave a reader that can still be queried and
// reports an empty volume.
TEST_F(CZIReaderTest, FilesTheReaderCannotServeAreRefused) {
  struct Case {
    const char* file;
    const char* log;
  };
  // The first two files are ordinary fixtures with one change each: the pixel type in the
  // metadata, or the name of the first segment. The script never writes missing.czi, and its empty
  // text means that no particular message is required.
  const Case cases[] = {
      {"float.czi", "W: CZI pixel type \"Gray32Float\" is not supported."},
      {"subblock_first.czi", "Input file does not start with a ZISRAWFILE segment."},
      {"missing.czi", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    OvTest::LogCapture log;
    // The reader is used directly here because the result of OpenFile is what the test checks.
    CZIReader reader;
    EXPECT_FALSE(reader.OpenFile(Path(c.file)));
    if (*c.log) {
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_EQ(int(reader.GetChannelsCount()), 0);
    // The box would be valid for the intact fixtures, so an invalid raster comes from the failed
    // open and not from the request.
    EXPECT_FALSE(reader.ReadBlock({0, 0, 0}, {64, 48, 1}, 0).Valid());
  }
}

}  // namespace
