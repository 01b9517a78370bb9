// The OME-Zarr reader against groups written by zarr and numcodecs, compared voxel for voxel
// with zarr's own slices.
#include "foundation/voxels/readers/zarrreader.h"

#include <gtest/gtest.h>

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

def group(name, data, chunks, compressor, separator, fill=0, axes='tczyx', dtype=None):
    root = zarr.open_group(f'{D}/{name}', mode='w')
    root.create_dataset('0', data=data if dtype is None else data.astype(dtype), chunks=chunks,
                        compressor=compressor, fill_value=fill, dimension_separator=separator)
    kinds = {'t': 'time', 'c': 'channel', 'z': 'space', 'y': 'space', 'x': 'space'}
    ax = [{'name': a, 'type': kinds[a]} for a in axes]
    ax[-1]['unit'] = 'micrometer'
    lead = [1] * (len(axes) - 3)
    root.attrs['multiscales'] = [{
        'version': '0.4', 'axes': ax,
        'coordinateTransformations': [{'type': 'scale', 'scale': lead + [0.5, 0.2, 0.2]}],
        'datasets': [{'path': '0', 'coordinateTransformations':
                      [{'type': 'scale', 'scale': lead + [2, 2, 2]}]}]}]
    root.attrs['omero'] = {'channels': [{'label': l} for l in ['A', 'B', 'C'][:data.shape[1] if len(axes) == 5 else 1]]}
    return zarr.open(f'{D}/{name}/0', mode='r')

def out(name, expected):  # in native byte order, as the reader delivers
    expected = expected.astype(expected.dtype.newbyteorder('='))
    np.ascontiguousarray(expected).tofile(f'{D}/{name}.raw')

def box(a):  # frame 1, channels {2, 0}, z 5..25, y 10..40, x 20..50
    return np.moveaxis(a[1, [2, 0], 5:25, 10:40, 20:50], 0, -1)

rng = np.random.default_rng(5)
data = rng.integers(0, 65535, (2, 3, 40, 50, 60), dtype=np.uint16)
lz4 = numcodecs.Blosc(cname='lz4', clevel=5, shuffle=numcodecs.Blosc.SHUFFLE)
chunks = (1, 1, 16, 32, 32)
for name, compressor, sep, dtype in [('lz4_nested', lz4, '/', None), ('lz4_flat', lz4, '.', None),
                                     ('raw', None, '/', None), ('bigendian', lz4, '/', '>u2')]:
    a = group(name, data, chunks, compressor, sep, dtype=dtype)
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

# A truncated chunk cannot be decoded: its part is the fill value, the rest exact.
a = group('truncated', data, chunks, lz4, '/')
whole = a[...].copy()
chunk = f'{D}/truncated/0/1/0/1/0/0'
size = os.path.getsize(chunk)
open(chunk, 'r+b').truncate(size // 2)
whole[1, 0, 16:32, 0:32, 0:32] = 0
out('truncated', box(whole))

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

# Raw chunks of 2 x 2 x 4 (z, y, x): at z, y = 0 the chunk is missing, at y = 2 it is empty;
# both read as the fill value.
a = group('empty_raw', small, (1, 1, 2, 2, 4), None, '/', fill=7)
os.remove(f'{D}/empty_raw/0/0/0/0/0/0')
open(f'{D}/empty_raw/0/0/0/0/1/0', 'w').close()
expected = small[0, 0].copy()
expected[0:2] = 7
out('empty_raw', expected[..., None])
out('empty_raw_part', expected[0:2, 2:4, :, None])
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
broken('deep_leading_chunk', {'0/.zarray': set_key('chunks', value=[1, 2, 4, 4, 4])})
broken('fortran_order', {'0/.zarray': set_key('order', value='F')})
broken('zlib', {'0/.zarray': set_key('compressor', value={'id': 'zlib', 'level': 1})})
broken('double', {'0/.zarray': set_key('dtype', value='<f8')})
broken('shape_text', {'0/.zarray': set_key('shape', value=[1, 1, 4, 4, 'four'])})
broken('shape_zero', {'0/.zarray': set_key('shape', value=[1, 1, 0, 4, 4])})
broken('bad_json', {'.zattrs': '{"multiscales": ['})
broken('no_array', {'0/.zarray': None})
)PY";

std::string ZarrFixtures() {
  return kZarrFixtures;
}

class ZarrReaderTest : public OvTest::PythonFixtureSuite<ZarrFixtures> {
 protected:
  static std::string Attrs(const std::string& name) {
    return (FixtureDir() / name / ".zattrs").string();
  }
};

TEST_F(ZarrReaderTest, StorageVariantsReadLikeZarr) {
  struct Case {
    const char* group;
    const char* expected;
    ProjectIO::DataType type;
  };
  const Case cases[] = {
      {"lz4_nested", "lz4_nested", ProjectIO::UINT16},
      {"lz4_flat", "lz4_flat", ProjectIO::UINT16},
      {"flat_unmarked", "lz4_flat", ProjectIO::UINT16},
      {"raw", "raw", ProjectIO::UINT16},
      {"bigendian", "bigendian", ProjectIO::UINT16},
      {"deleted_0", "deleted_0", ProjectIO::UINT16},
      {"deleted_7", "deleted_7", ProjectIO::UINT16},
      {"float", "float", ProjectIO::FLOAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    OvTest::LogCapture log;
    DataProvider provider = OpenZarr(Attrs(c.group));
    EXPECT_EQ(provider.GetSize(), glm::ivec3(60, 50, 40));
    EXPECT_EQ(provider.GetFrameCount(), 2);
    EXPECT_EQ(provider.GetDataType(), c.type);
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::ThreeChannels);
    EXPECT_EQ(provider.GetChannelNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(provider.GetVoxelDimensions(), glm::vec3(0.4f, 0.4f, 1.0f));
    EXPECT_EQ(provider.GetVoxelUnit(), "\xB5m");
    EXPECT_TRUE(provider.HasSupportOfArbitraryReads());
    provider.SetIncludedChannels({2, 0});
    EXPECT_EQ(provider.GetChannelsCount(), ProjectIO::TwoChannels);
    EXPECT_TRUE(
        OvTest::SameVoxels(provider.ReadBlock({20, 10, 5}, {30, 30, 20}, 1), Expected(c.expected)));
    EXPECT_EQ(log.Text(), "");
  }
}

TEST_F(ZarrReaderTest, DamagedChunksAndBoxesPastTheArray) {
  auto reader = std::make_shared<ZarrReader>();
  ASSERT_TRUE(reader->OpenFile(Attrs("truncated")));
  reader->SetIncludedChannels({2, 0});
  for (int round = 0; round < 2; ++round) {
    OvTest::LogCapture log;
    EXPECT_TRUE(
        OvTest::SameVoxels(reader->ReadBlock({20, 10, 5}, {30, 30, 20}, 1), Expected("truncated")));
    // Once per reader.
    EXPECT_EQ(log.Contains("could not be decoded"), round == 0) << log.Text();
  }

  ZarrReader plain;
  ASSERT_TRUE(plain.OpenFile(Attrs("lz4_nested")));
  plain.SetIncludedChannels({1});
  EXPECT_TRUE(
      OvTest::SameVoxels(plain.ReadBlock({50, 40, 30}, {20, 20, 20}, 0), Expected("past_edge")));
  // A frame or a channel that is not stored reads as zeros.
  const std::string zeros(20 * 20 * 20 * 2, '\0');
  EXPECT_TRUE(OvTest::SameVoxels(plain.ReadBlock({0, 0, 0}, {20, 20, 20}, 2), zeros));
  plain.SetIncludedChannels({5});
  EXPECT_TRUE(OvTest::SameVoxels(plain.ReadBlock({0, 0, 0}, {20, 20, 20}, 0), zeros));
}

TEST_F(ZarrReaderTest, EmptyAndMissingRawChunksReadAsTheFillValue) {
  ZarrReader reader;
  ASSERT_TRUE(reader.OpenFile(Attrs("empty_raw")));
  // Each read on a thread of its own, whose scratch buffers have never held a chunk: the
  // first chunk of the whole box is missing, that of the part is empty.
  bool whole = false, part = false;
  std::thread([&] {
    whole = OvTest::SameVoxels(reader.ReadBlock({0, 0, 0}, {4, 4, 4}, 0), Expected("empty_raw"));
  }).join();
  std::thread([&] {
    part =
        OvTest::SameVoxels(reader.ReadBlock({0, 2, 0}, {4, 2, 2}, 0), Expected("empty_raw_part"));
  }).join();
  EXPECT_TRUE(whole);
  EXPECT_TRUE(part);
}

TEST_F(ZarrReaderTest, ThreeSpatialAxesUseThreePartKeys) {
  ASSERT_TRUE(fs::exists(FixtureDir() / "zyx" / "0" / "2" / "1" / "2"));
  ZarrReader reader;
  ASSERT_TRUE(reader.OpenFile(Attrs("zyx")));
  EXPECT_EQ(reader.GetSize(), glm::ivec3(40, 30, 20));
  EXPECT_EQ(reader.GetFrameCount(), 1);
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::SingleChannel);
  EXPECT_TRUE(OvTest::SameVoxels(reader.ReadBlock({7, 5, 3}, {30, 20, 10}, 0), Expected("zyx")));
}

TEST_F(ZarrReaderTest, ArraysTheReaderCannotServeAreRefused) {
  for (const char* name :
       {"filters", "two_axes", "axes_number", "deep_leading_chunk", "fortran_order", "zlib",
        "double", "shape_text", "shape_zero", "bad_json", "no_array", "missing_group"}) {
    SCOPED_TRACE(name);
    OvTest::LogCapture log;
    ZarrReader reader;
    EXPECT_FALSE(reader.OpenFile(Attrs(name)));
    EXPECT_TRUE(log.Contains("W: Not an OME-Zarr image: " + Attrs(name) + " (")) << log.Text();
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_EQ(reader.GetFrameCount(), 0);
    EXPECT_FALSE(reader.ReadBlock({0, 0, 0}, {4, 4, 4}, 0).Valid());
  }
}

TEST_F(ZarrReaderTest, ConcurrentReadsAgree) {
  auto reader = std::make_shared<ZarrReader>();
  ASSERT_TRUE(reader->OpenFile(Attrs("lz4_nested")));
  reader->SetIncludedChannels({2, 0});
  const std::string expected = Expected("lz4_nested");
  std::vector<int> good(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i)
        good[t] += OvTest::SameVoxels(reader->ReadBlock({20, 10, 5}, {30, 30, 20}, 1), expected);
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 10) << t;
}

}  // namespace
