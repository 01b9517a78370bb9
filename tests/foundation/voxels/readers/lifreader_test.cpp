// The LIF reader against files laid out byte by byte with Python's struct (a UTF-16LE XML
// description and memory blocks), compared with numpy's view of the block bytes.
#include "foundation/voxels/readers/lifreader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/logcapture.h"
#include "support/python.h"
#include "support/readertest.h"
#include "support/rasterbytes.h"
#include "support/tempdir.h"

namespace {

// Writes the files into D and "<case>.raw" beside them: the voxels a read must give, as
// (z, y, x, channel) arrays.
const char* kLifFixtures = R"PY(
import struct, numpy as np

def lif(path, xml, blocks, version=1, test=0x70):
    x = xml.encode('utf-16-le')
    out = struct.pack('<ii', test, len(x) + 5) + b'\x2a' + struct.pack('<i', len(xml)) + x
    for data in blocks:
        name = 'MemBlock_7'.encode('utf-16-le')
        size = struct.pack('<i' if version == 1 else '<q', len(data))
        out += (struct.pack('<ii', 0x70, len(data)) + b'\x2a' + size + b'\x2a' +
                struct.pack('<i', len(name) // 2) + name + data)
    open(path, 'wb').write(out)

def description(channels, dims, frames=0, version=1):
    c = ''.join(f'<ChannelDescription {a}/>' for a in channels)
    d = ''.join(f'<DimensionDescription DimID="{i + 1}" {a}/>' for i, a in enumerate(dims))
    t = f'<TimeStampList>{"<TimeStamp/>" * frames}</TimeStampList>' if frames else ''
    return (f'<LMSDataContainerHeader Version="{version}"><Element><Data><Image>'
            f'<ImageDescription><Channels>{c}</Channels><Dimensions>{d}</Dimensions>'
            f'</ImageDescription></Image></Data>{t}</Element></LMSDataContainerHeader>')

def out(name, expected):
    np.ascontiguousarray(expected).tofile(f'{D}/{name}.raw')

rng = np.random.default_rng(9)

# One 8-bit channel, rows of 5 bytes, two slices; blocks of 0, P*2 and P*2 bytes: frames 0
# and 1 are the second and third block, frame 2 has none.
P = 5 * 3
blocks = [b'', rng.bytes(2 * P), rng.bytes(2 * P)]
dims = ['NumberOfElements="5" Length="1.5e-05"', 'NumberOfElements="3" Length="1.5e+03"',
        'NumberOfElements="2" Length="2"']
for name, version, test in [('v1', 1, 0x70), ('v2', 2, 0x70), ('test71', 1, 0x71)]:
    lif(f'{D}/{name}.lif', description(['Resolution="8"'], dims, 3, version), blocks, version, test)
out('frame0', np.frombuffer(blocks[1], np.uint8).reshape(2, 3, 5, 1))
out('frame1', np.frombuffer(blocks[2], np.uint8).reshape(2, 3, 5, 1))
out('frame2', np.zeros((2, 3, 5, 1), np.uint8))

# Two 16-bit channels, Z = 3: channel after channel (BytesInc 0 and Z*P, slice stride P), or,
# without BytesInc, slices interleaved by channel.
X, Y, Z = 6, 4, 3
P = X * Y * 2
data = rng.bytes(2 * Z * P)
planes = np.frombuffer(data, np.uint16).reshape(2 * Z, Y, X)
dims = [f'NumberOfElements="{X}" Length="6" BytesInc="2"',
        f'NumberOfElements="{Y}" Length="4" BytesInc="{X * 2}"',
        f'NumberOfElements="{Z}" Length="3" BytesInc="{P}"']
lif(f'{D}/described.lif',
    description([f'Resolution="16" BytesInc="0"', f'Resolution="16" BytesInc="{Z * P}"'], dims),
    [data])
out('described', np.stack([planes[0:Z], planes[Z:2 * Z]], axis=-1))
plain = [a.split(' BytesInc')[0] for a in dims]
lif(f'{D}/interleaved.lif', description(['Resolution="16"'] * 2, plain), [data])
out('interleaved', np.stack([planes[0::2], planes[1::2]], axis=-1))
# A block too short for its last slice: that slice reads as zeros.
lif(f'{D}/short.lif', description(['Resolution="16"'], plain), [data[:2 * P + 10]])
short = np.zeros((Z, Y, X, 1), np.uint16)
short[0:2, ..., 0] = planes[0:2]
out('short', short)

lif(f'{D}/six.lif', description(['Resolution="12"'] * 6, plain), [rng.bytes(6 * Z * P)])
lif(f'{D}/wide.lif', description(['Resolution="32"'], plain), [rng.bytes(2 * Z * P)])
lif(f'{D}/nochannels.lif', description([], plain), [data])
lif(f'{D}/zerosize.lif', description(['Resolution="8"'], ['NumberOfElements="0" Length="1"'] * 3), [data])
)PY";

// Wraps the script in a function because the fixture suite takes it as a template argument, and a
// pointer to a string literal cannot be one.
std::string LifFixtures() {
  return kLifFixtures;
}

// The suite supplies Path, which locates a file written by the script, and Expected, which gives
// the bytes of a case's ".raw" file as the reference for a read.
class LIFReaderTest : public OvTest::PythonFixtureSuite<LifFixtures> {};

// The same voxels are stored three ways: with 4-byte block sizes, with the 8-byte sizes of version
// 2, and with 0x71 instead of 0x70 as the leading test value. The empty first block must not take
// up a frame number, otherwise frame 0 would read as zeros and the other frames would shift by
// one.
TEST_F(LIFReaderTest, MemoryBlocksWithDataAreTheFrames) {
  for (const char* name : {"v1.lif", "v2.lif", "test71.lif"}) {
    SCOPED_TRACE(name);
    OvTest::LogCapture log;
    DataProvider provider = OpenLIF(Path(name));
    // Comparing two booleans checks both directions: the message must appear for test71.lif and
    // must be absent for the other two. The wrong test value is reported but does not stop the
    // file from being read.
    EXPECT_EQ(log.Contains("Incorrect test byte"), std::string(name) == "test71.lif") << log.Text();
    EXPECT_EQ(provider.GetSize(), glm::ivec3(5, 3, 2));
    EXPECT_EQ(provider.GetFrameCount(), 3);
    EXPECT_EQ(provider.GetDataType(), ProjectIO::UINT8);
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::SingleChannel);
    // The voxel size is Length divided by NumberOfElements on each axis: 1.5e-05 / 5 = 3e-06, 1500
    // / 3 = 500 and 2 / 2 = 1. The lengths use exponent notation with both signs, so number
    // parsing is covered as well.
    const glm::vec3 voxel = provider.GetVoxelDimensions();
    EXPECT_FLOAT_EQ(voxel.x, 1.5e-5f / 5);
    EXPECT_FLOAT_EQ(voxel.y, 1500.0f / 3);
    EXPECT_FLOAT_EQ(voxel.z, 1.0f);
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      // Frame 2 has a time stamp but no block with data. It still has to give a raster of full
      // size, filled with zeros.
      EXPECT_TRUE(OvTest::SameVoxels(provider.ReadBlock({0, 0, 0}, {5, 3, 2}, frame),
                                     Expected("frame" + std::to_string(frame))));
    }
  }
}

// A plane is 6 * 4 * 2 = 48 bytes. The first two files hold identical data and differ only in the
// description. Byte 144 starts channel 1 of slice 0 in described.lif, where channel 1 begins after
// three planes, but channel 1 of slice 1 in interleaved.lif, where slice z of channel c is plane 2
// * z + c.
TEST_F(LIFReaderTest, ChannelPlanesFollowTheDescription) {
  struct Case {
    const char* file;
    const char* expected;
  };
  // The block of short.lif has 2 * 48 + 10 = 106 of the 144 bytes needed. The ten bytes present
  // for slice 2 must not show up in the result.
  for (const Case& c : {Case{"described.lif", "described"}, Case{"interleaved.lif", "interleaved"},
                        Case{"short.lif", "short"}}) {
    SCOPED_TRACE(c.file);
    LIFReader reader;
    reader.OpenFile(Path(c.file));
    const int channels = std::string(c.file) == "short.lif" ? 1 : 2;
    EXPECT_EQ(int(reader.GetChannelsCount()), channels);
    EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
    // Plane by plane, as the conversion reads a source without arbitrary reads.
    std::string planes;
    // Appending the planes in ascending z gives the (z, y, x, channel) order of the reference
    // bytes, so the whole volume can be compared as one string.
    for (int z = 0; z < 3; ++z)
      planes += OvTest::PackedVoxels(reader.ReadBlock({0, 0, z}, {6, 4, 1}, 0));
    EXPECT_EQ(planes, Expected(c.expected));
  }
}

// Resolution is in bits and is widened to the next sample type, so 12 bits become UINT16, while 32
// bits are read as an unsigned integer and not as a float. Six channels in the file are reported
// as four.
TEST_F(LIFReaderTest, ChannelWidthsAndCounts) {
  struct Case {
    const char* file;
    ProjectIO::DataType type;
    int channels;
  };
  for (const Case& c : {Case{"v1.lif", ProjectIO::UINT8, 1}, Case{"six.lif", ProjectIO::UINT16, 4},
                        Case{"wide.lif", ProjectIO::UINT32, 1}}) {
    SCOPED_TRACE(c.file);
    DataProvider provider = OpenLIF(Path(c.file));
    EXPECT_EQ(provider.GetDataType(), c.type);
    EXPECT_EQ(int(provider.GetChannelsCount()), c.channels);
    // Only v1.lif lists time stamps. The other two have no list and a single block, which counts
    // as one frame.
    EXPECT_EQ(provider.GetFrameCount(), std::string(c.file) == "v1.lif" ? 3 : 1);
  }
}

// An empty channel list, dimensions of zero elements and an absent file must all end in the same
// state: no size, no frames and an error in the log.
TEST_F(LIFReaderTest, DescriptionsWithoutAnImageLeaveTheReaderUnopened) {
  for (const char* name : {"nochannels.lif", "zerosize.lif", "missing.lif"}) {
    SCOPED_TRACE(name);
    // A new capture for each file keeps a message logged for an earlier one from satisfying the
    // check.
    OvTest::LogCapture log;
    LIFReader reader;
    reader.OpenFile(Path(name));
    EXPECT_TRUE(log.Contains(std::string(name) == "missing.lif"
                                 ? "E: ERROR: Could not open specified LIF file"
                                 : "E: LIF file " + Path(name) + " describes no image."))
        << log.Text();
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_EQ(reader.GetFrameCount(), 0);
    // The raster is invalid here, unlike the valid, zero-filled one that a frame without data
    // gives.
    EXPECT_FALSE(reader.ReadBlock({0, 0, 0}, {6, 4, 1}, 0).Valid());
  }
}

}  // namespace
