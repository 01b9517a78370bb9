// The OME-Zarr reader against groups written by zarr and numcodecs, compared voxel for voxel
// with zarr's own slices.
#include "foundation/voxels/readers/zarrreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/logcapture.h"
#include "support/python.h"
#include "support/rasterbytes.h"
#include "support/readertest.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Writes the groups into D and, beside them, "<case>.raw": the voxels a read must give, as
// (z, y, x, channel) arrays.
const char* kZarrFixtures = R"PY(
import json, os, numpy as np, zarr, numcodecs

def group(name, data, chunks, compressor, separator, fill=0, axes='tczyx', dtype=None, level='0'):
    root = zarr.open_group(f'{D}/{name}', mode='w')
    root.create_dataset(level, data=data if dtype is None else data.astype(dtype), chunks=chunks,
                        compressor=compressor, fill_value=fill, dimension_separator=separator)
    kinds = {'t': 'time', 'c': 'channel', 'z': 'space', 'y': 'space', 'x': 'space'}
    ax = [{'name': a, 'type': kinds[a]} for a in axes]
    ax[-1]['unit'] = 'micrometer'
    lead = [1] * (len(axes) - 3)
    root.attrs['multiscales'] = [{
        'version': '0.4', 'axes': ax,
        'coordinateTransformations': [{'type': 'scale', 'scale': lead + [0.5, 0.2, 0.2]}],
        'datasets': [{'path': level, 'coordinateTransformations':
                      [{'type': 'scale', 'scale': lead + [2, 2, 2]}]}]}]
    root.attrs['omero'] = {'channels': [{'label': l} for l in ['A', 'B', 'C'][:data.shape[1] if len(axes) == 5 else 1]]}
    return zarr.open(f'{D}/{name}/{level}', mode='r')

def out(name, expected):  # in native byte order, as the reader delivers
    expected = expected.astype(expected.dtype.newbyteorder('='))
    np.ascontiguousarray(expected).tofile(f'{D}/{name}.raw')

def box(a):  # frame 1, channels {2, 0}, z 5..25, y 10..40, x 20..50
    return np.moveaxis(a[1, [2, 0], 5:25, 10:40, 20:50], 0, -1)

rng = np.random.default_rng(5)
data = rng.integers(0, 65535, (2, 3, 40, 50, 60), dtype=np.uint16)
lz4 = numcodecs.Blosc(cname='lz4', clevel=5, shuffle=numcodecs.Blosc.SHUFFLE)
chunks = (1, 1, 16, 32, 32)
zlib = numcodecs.Zlib(level=3)
for name, compressor, sep, dtype, level, shape in [
        ('lz4_nested', lz4, '/', None, '0', chunks), ('lz4_flat', lz4, '.', None, '0', chunks),
        ('raw', None, '/', None, '0', chunks), ('bigendian', lz4, '/', '>u2', '0', chunks),
        ('zlib', zlib, '/', None, '0', chunks), ('gzip', numcodecs.GZip(5), '.', None, '0', chunks),
        ('level_s0', lz4, '/', None, 's0', chunks),
        ('channels_by_3', zlib, '/', None, 'scale/0', (2, 3, 16, 32, 32))]:
    a = group(name, data, shape, compressor, sep, dtype=dtype, level=level)
    out(name, box(a[...]))

# Flat keys without the separator key: nested keys are tried first, then flat ones.
group('flat_unmarked', data, chunks, lz4, '.')
meta = json.load(open(f'{D}/flat_unmarked/0/.zarray'))
del meta['dimension_separator']
json.dump(meta, open(f'{D}/flat_unmarked/0/.zarray', 'w'))

# A deleted chunk reads as the fill value, as zarr reads it.
for fill in (0, 7):
    a = group(f'deleted_{fill}', data, chunks, lz4, '/', fill=fill)
    os.remove(f'{D}/deleted_{fill}/0/1/2/0/0/1')
    out(f'deleted_{fill}', box(a[...]))

# A chunk cut short, and one with bytes changed, are damaged: neither is delivered.
group('truncated', data, chunks, lz4, '/')
chunk = f'{D}/truncated/0/1/0/1/0/0'
open(chunk, 'r+b').truncate(os.path.getsize(chunk) // 2)
group('flipped', data, chunks, zlib, '/')
chunk = f'{D}/flipped/0/1/2/0/0/1'
b = bytearray(open(chunk, 'rb').read()); b[len(b) // 2] ^= 0xFF
open(chunk, 'wb').write(bytes(b))
# Nothing stored at all: every voxel would be the fill value.
root = zarr.open_group(f'{D}/nothing', mode='w')
root.create_dataset('0', shape=(1, 1000000, 65535, 65535), chunks=(1, 64, 64, 64), dtype='u2')
root.attrs['multiscales'] = [{'version': '0.4', 'datasets': [{'path': '0'}],
    'axes': [{'name': 'c', 'type': 'channel'}] + [{'name': a, 'type': 'space'} for a in 'zyx']}]

# A box reaching past the array: the outside is zero.
edge = np.zeros((20, 20, 20, 1), np.uint16)
edge[:10, :10, :10, 0] = data[0, 1, 30:40, 40:50, 50:60]
out('past_edge', edge)

f = rng.random((2, 3, 40, 50, 60)).astype('<f4')
a = group('float', f, chunks, lz4, '/')
out('float', box(a[...]))

zyx = rng.integers(0, 255, (20, 30, 40), dtype=np.uint8)
group('zyx', zyx, (8, 16, 16), lz4, '/', axes='zyx')
out('zyx', zyx[3:13, 5:25, 7:37, None])

small = rng.integers(0, 255, (1, 1, 4, 4, 4), dtype=np.uint8)

# Raw chunks of 2 x 2 x 4 (z, y, x): at z, y = 0 the chunk is missing, which reads as the
# fill value; at z = 0, y = 2 it is empty, which no chunk of raw samples is.
a = group('empty_raw', small, (1, 1, 2, 2, 4), None, '/', fill=7)
os.remove(f'{D}/empty_raw/0/0/0/0/0/0')
open(f'{D}/empty_raw/0/0/0/0/1/0', 'w').close()
expected = small[0, 0].copy()
expected[0:2] = 7
out('empty_raw_part', expected[0:2, 0:2, :, None])
out('empty_raw_below', expected[2:4, :, :, None])
def broken(name, change):
    group(name, small, (1, 1, 4, 4, 4), None, '/')
    for file, edit in change.items():
        path = f'{D}/{name}/{file}'
        if edit is None:
            os.remove(path)
        elif isinstance(edit, str):
            open(path, 'w').write(edit)
        else:
            meta = json.load(open(path))
            edit(meta)
            json.dump(meta, open(path, 'w'))
def set_key(*keys, value):
    def edit(meta):
        m = meta
        for k in keys[:-1]:
            m = m[k]
        m[keys[-1]] = value
    return edit
broken('filters', {'0/.zarray': set_key('filters', value=[{'id': 'delta', 'dtype': '|u1'}])})
broken('two_axes', {'.zattrs': set_key('multiscales', 0, 'axes', value=[{'name': 'y'}, {'name': 'x'}])})
broken('axes_number', {'.zattrs': set_key('multiscales', 0, 'axes', value=5)})
broken('fortran_order', {'0/.zarray': set_key('order', value='F')})
broken('zstd', {'0/.zarray': set_key('compressor', value={'id': 'zstd', 'level': 1})})
broken('double', {'0/.zarray': set_key('dtype', value='<f8')})
broken('complex', {'0/.zarray': set_key('dtype', value='<c8')})
broken('escaping_path', {'.zattrs': set_key('multiscales', 0, 'datasets', 0, 'path', value='../0')})
broken('shape_text', {'0/.zarray': set_key('shape', value=[1, 1, 4, 4, 'four'])})
broken('shape_zero', {'0/.zarray': set_key('shape', value=[1, 1, 0, 4, 4])})
broken('bad_json', {'.zattrs': '{"multiscales": ['})
broken('no_array', {'0/.zarray': None})
)PY";

// PythonFixtureSuite takes the script through a function passed as a template argument, so the
// text is reached by calling this rather than by naming the pointer.
std::string ZarrFixtures() {
  return kZarrFixtures;
}

// The tests compare reads with the .raw files through Expected(name), where the name is a
// fixture's out() name and need not be that of the group being read.
class ZarrReaderTest : public OvTest::PythonFixtureSuite<ZarrFixtures> {
 protected:
  // A group is opened by the path of its attributes file, not by its directory. The path is only
  // put together here, so it may name a group that does not exist, as the refusal test does with
  // missing_group.
  static std::string Attrs(const std::string& name) {
    return (FixtureDir() / name / ".zattrs").string();
  }
};

// Each group goes through the same checks, so chunk keys, codec, byte order, level path and chunk
// shape may change how the samples are stored but not what a caller sees.
TEST_F(ZarrReaderTest, StorageVariantsReadLikeZarr) {
  struct Case {
    const char* group;
    // Base name of the .raw file. It differs from the group for flat_unmarked, which has no file
    // of its own: it is written from the same array as lz4_flat, so it must give the same voxels.
    const char* expected;
    // Type after conversion to native byte order, hence plain UINT16 for the big-endian group as
    // well.
    ProjectIO::DataType type;
  };
  const Case cases[] = {
      {"lz4_nested", "lz4_nested", ProjectIO::UINT16},
      {"lz4_flat", "lz4_flat", ProjectIO::UINT16},
      {"flat_unmarked", "lz4_flat", ProjectIO::UINT16},
      {"raw", "raw", ProjectIO::UINT16},
      {"bigendian", "bigendian", ProjectIO::UINT16},
      {"zlib", "zlib", ProjectIO::UINT16},
      {"gzip", "gzip", ProjectIO::UINT16},
      {"level_s0", "level_s0", ProjectIO::UINT16},
      {"channels_by_3", "channels_by_3", ProjectIO::UINT16},
      {"deleted_0", "deleted_0", ProjectIO::UINT16},
      {"deleted_7", "deleted_7", ProjectIO::UINT16},
      {"float", "float", ProjectIO::FLOAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    OvTest::LogCapture log;
    DataProvider provider = OpenZarr(Attrs(c.group));
    // Sizes are x, y, z here, while the array's shape is t, c, z, y, x: (2, 3, 40, 50, 60) gives
    // 60, 50, 40 and two frames.
    EXPECT_EQ(provider.GetSize(), glm::ivec3(60, 50, 40));
    EXPECT_EQ(provider.GetFrameCount(), 2);
    EXPECT_EQ(provider.GetDataType(), c.type);
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::ThreeChannels);
    EXPECT_EQ(provider.GetChannelNames(), (std::vector<std::string>{"A", "B", "C"}));
    // The scale of the multiscale entry and that of the dataset multiply: z is 0.5 * 2 = 1.0, y
    // and x are 0.2 * 2 = 0.4. Using only one of the two would give 0.5 or 2 for z.
    EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(0.4f, 0.4f, 1.0f));
    // The micro sign is the single byte B5, not its two-byte UTF-8 form. The fixture writes the
    // unit 'micrometer' on the x axis only.
    EXPECT_EQ(provider.GetVoxelUnit(), "\xB5m");
    EXPECT_TRUE(provider.HasSupportOfArbitraryReads());
    // The order counts: stored channel 2 becomes the first channel of a block and channel 0 the
    // second, as box() does in the script. The channel count then reports the selection instead of
    // the three stored.
    provider.SetIncludedChannels({2, 0});
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::TwoChannels);
    // Offset and size are x, y, z, so this is x 20..50, y 10..40, z 5..25. With chunks of 16 x 32
    // x 32 the box crosses a chunk border on each axis, joining eight chunks per channel. In the
    // deleted_* groups the part from x 32, y below 32 and z below 16 of channel 2 comes from the
    // fill value.
    EXPECT_TRUE(
        OvTest::SameVoxels(provider.ReadBlock({20, 10, 5}, {30, 30, 20}, 1), Expected(c.expected)));
    // An empty string means no unreadable chunk was found. The deleted_* groups must give it too:
    // a missing chunk is not a damaged one.
    EXPECT_EQ(static_cast<ZarrReader*>(provider.GetReader().get())->FindUnreadableChunk(), "");
    // The capture starts before the group is opened, so neither opening nor reading may log a
    // line, the missing chunks included.
    EXPECT_EQ(log.Text(), "");
  }
}

// Damage must show in two ways: FindUnreadableChunk describes the chunk without a read having been
// asked for, and ReadBlock returns an invalid block instead of partly filled voxels.
TEST_F(ZarrReaderTest, DamagedChunksAreNotDeliveredAndAreNamed) {
  const struct {
    const char* group;
    // In x, y, z, chosen so that the box meets the bad chunk. For truncated, z 20..30 falls in z
    // chunk 20 / 16 = 1 with y and x chunks 0; for flipped, x 40..50 falls in x chunk 40 / 32 = 1.
    glm::ivec3 offset;
    int frame;
    const char* found;  // what FindUnreadableChunk says
  } cases[] = {
      {"truncated",
       {20, 10, 20},
       1,
       "its chunk 0/1/0/1/0/0 is cut short: its Blosc header declares "},
      {"flipped",
       {40, 10, 0},
       1,
       "its chunk 0/1/2/0/0/1 does not inflate to the 32768 bytes of a chunk (cut short or "
       "damaged)"},
      {"empty_raw",
       {0, 2, 0},
       0,
       "its chunk 0/0/0/0/1/0 is cut short: it holds 0 of the 16 bytes of a chunk"},
      {"nothing",
       {0, 0, 0},
       0,
       "its array '0' of 1 x 1000000 x 65535 x 65535 samples stores no chunk: every voxel would "
       "be its fill value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    // A new reader for each case, because the message about a bad chunk is counted per reader.
    auto reader = std::make_shared<ZarrReader>();
    ASSERT_TRUE(reader->OpenFile(Attrs(c.group)));
    // Only the start is compared, since the Blosc message goes on with sizes that depend on the
    // compressor. The 32768 bytes of the zlib case are 16 * 32 * 32 samples of 2 bytes, and the 16
    // of the raw case are 2 * 2 * 4 samples of 1 byte.
    EXPECT_EQ(reader->FindUnreadableChunk().substr(0, strlen(c.found)), c.found);
    // This group has no damaged chunk to refuse: missing chunks read as the fill value, so the
    // checks below do not apply to it.
    if (std::string(c.group) == "nothing") continue;
    // Both channels are needed: the cut chunk belongs to channel 0 and the flipped one to channel
    // 2. One bad chunk makes the whole block invalid, even where the other channel's chunk is
    // intact.
    reader->SetIncludedChannels({2, 0});
    // The second round repeats the same read with a new capture. It must fail again although
    // nothing more is logged, so a silent log does not mean that the block was delivered.
    for (int round = 0; round < 2; ++round) {
      OvTest::LogCapture log;
      EXPECT_FALSE(reader->ReadBlock(c.offset, {10, 10, 10}, c.frame).Valid());
      // Once per reader, naming the chunk.
      EXPECT_EQ(log.Contains("Zarr chunk " + (FixtureDir() / c.group).string() + "/0/"), round == 0)
          << log.Text();
    }
  }
}

// Asking for voxels outside the stored ranges is not an error: the block is still delivered, with
// zeros there, unlike a block that meets a damaged chunk.
TEST_F(ZarrReaderTest, BoxesPastTheArrayAndChannelsNotStored) {
  ZarrReader plain;
  ASSERT_TRUE(plain.OpenFile(Attrs("lz4_nested")));
  plain.SetIncludedChannels({1});
  // The array ends at 60, 50, 40, so only the first 10 voxels along each axis are stored; the rest
  // of the 20-voxel cube must be zero.
  EXPECT_TRUE(
      OvTest::SameVoxels(plain.ReadBlock({50, 40, 30}, {20, 20, 20}, 0), Expected("past_edge")));
  // A frame or a channel that is not stored reads as zeros.
  const std::string zeros(20 * 20 * 20 * 2, '\0');
  // Frames 0 and 1 exist, so 2 is the first one past the end. The expected string is one channel
  // of 20 * 20 * 20 samples at 2 bytes each.
  EXPECT_TRUE(OvTest::SameVoxels(plain.ReadBlock({0, 0, 0}, {20, 20, 20}, 2), zeros));
  // Channel 5 is beyond the three stored. Selecting it is accepted, and the read that follows
  // gives zeros.
  plain.SetIncludedChannels({5});
  EXPECT_TRUE(OvTest::SameVoxels(plain.ReadBlock({0, 0, 0}, {20, 20, 20}, 0), zeros));
}

TEST_F(ZarrReaderTest, MissingChunksReadAsTheFillValue) {
  ZarrReader reader;
  ASSERT_TRUE(reader.OpenFile(Attrs("empty_raw")));
  // Each read on a thread of its own, whose scratch buffers have never held a chunk: the
  // first chunk of the box is missing.
  bool part = false, below = false;
  // The box is exactly the removed chunk, x 0..4, y 0..2, z 0..2, so each voxel must be the fill
  // value 7. It stops short of y = 2, where the empty chunk file would make the read fail.
  std::thread([&] {
    part =
        OvTest::SameVoxels(reader.ReadBlock({0, 0, 0}, {4, 2, 2}, 0), Expected("empty_raw_part"));
  }).join();
  // This box, z 2..4, covers two stored chunks of the same array and must give their own bytes,
  // not the fill value. Each thread is joined before the next statement, so the reads do not
  // overlap and the flags can be checked safely afterwards.
  std::thread([&] {
    below =
        OvTest::SameVoxels(reader.ReadBlock({0, 0, 2}, {4, 4, 2}, 0), Expected("empty_raw_below"));
  }).join();
  EXPECT_TRUE(part);
  EXPECT_TRUE(below);
}

TEST_F(ZarrReaderTest, ThreeSpatialAxesUseThreePartKeys) {
  // Guards the fixture itself. Shape 20 x 30 x 40 in chunks of 8 x 16 x 16 makes a grid of 3 x 2 x
  // 3, whose last key is 2/1/2, with no parts for time or channel.
  ASSERT_TRUE(fs::exists(FixtureDir() / "zyx" / "0" / "2" / "1" / "2"));
  ZarrReader reader;
  ASSERT_TRUE(reader.OpenFile(Attrs("zyx")));
  EXPECT_EQ(reader.GetSize(), glm::ivec3(40, 30, 20));
  // An array without time and channel axes counts as one frame of one channel.
  EXPECT_EQ(reader.GetFrameCount(), 1);
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel);
  // The box x 7..37, y 5..25, z 3..13 crosses chunk borders at x 16 and 32, y 16 and z 8, so a
  // mix-up of the three key parts would show in the voxels.
  EXPECT_TRUE(OvTest::SameVoxels(reader.ReadBlock({7, 5, 3}, {30, 20, 10}, 0), Expected("zyx")));
}

TEST_F(ZarrReaderTest, ArraysTheReaderCannotServeAreRefused) {
  // Groups that are no OME-Zarr image are called so; an image the reader cannot serve is
  // refused by its limit.
  const struct {
    // Each name is a group the script spoils in one place, except missing_group, which the script
    // does not write, so its attributes file is absent.
    const char* name;
    std::string refusal;  // the start of the reason; "" for "Not an OME-Zarr image"
  } cases[] = {
      {"two_axes", ""},
      {"axes_number", ""},
      {"shape_text", ""},
      {"shape_zero", ""},
      {"bad_json", ""},
      {"no_array", ""},
      {"missing_group", ""},
      {"escaping_path", ""},
      {"filters", "the filter 'delta' of 0/.zarray is not available"},
      {"fortran_order", "chunks in Fortran order (0/.zarray) are not read"},
      {"zstd", "the codec 'zstd' of 0/.zarray is not available (blosc, zlib and gzip are)"},
      {"double",
       "its samples are 64-bit floating-point, and a project holds 8-, 16- or 32-bit integers or "
       "16- or 32-bit floating-point samples (0/.zarray: \"<f8\")"},
      {"complex",
       "the sample type \"<c8\" of 0/.zarray is not read (u1, i1, u2, i2, u4, i4, f2 and f4 are)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OvTest::LogCapture log;
    ZarrReader reader;
    EXPECT_FALSE(reader.OpenFile(Attrs(c.name)));
    if (c.refusal.empty()) {
      // The two kinds of refusal are checked in different places: this one as a logged warning
      // with the path, the other as the exact text of GetOpenFailure.
      EXPECT_TRUE(log.Contains("W: Not an OME-Zarr image: " + Attrs(c.name) + " (")) << log.Text();
    } else {
      EXPECT_EQ(reader.GetOpenFailure(), c.refusal);
    }
    // After a failed open the reader must look empty, with zero size and no frames, and a read
    // must give an invalid block rather than zeros.
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_EQ(reader.GetFrameCount(), 0);
    EXPECT_FALSE(reader.ReadBlock({0, 0, 0}, {4, 4, 4}, 0).Valid());
  }
}

// Eight threads share one reader and read the same box, so they need the same chunks at the same
// time; a scratch buffer shared between them could mix up voxels.
TEST_F(ZarrReaderTest, ConcurrentReadsAgree) {
  auto reader = std::make_shared<ZarrReader>();
  ASSERT_TRUE(reader->OpenFile(Attrs("lz4_nested")));
  // The selection is part of the reader's state, so it is set before any thread starts and left
  // alone while they run.
  reader->SetIncludedChannels({2, 0});
  const std::string expected = Expected("lz4_nested");
  // One int for each thread to count its matching reads. A vector<bool> would pack neighbouring
  // flags into shared bytes, and the threads' writes would race.
  std::vector<int> good(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Only t is captured by value, because the loop changes it while threads start. The rest is
      // captured by reference and outlives the threads, which are joined below.
      for (int i = 0; i < 10; ++i)
        good[t] += OvTest::SameVoxels(reader->ReadBlock({20, 10, 5}, {30, 30, 20}, 1), expected);
    });
  // The counts may be read only after every join; a thread still running could be changing its
  // own.
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 10) << t;
}

}  // namespace
