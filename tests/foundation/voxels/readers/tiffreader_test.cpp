// The TIFF reader against fixtures written by tifffile (and libtiff for what tifffile does
// not write), compared voxel for voxel with tifffile's own arrays.
#include "foundation/voxels/readers/tiffreader.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/tiffwriter.h"
#include "qfframework/stringconversions.h"
#include "support/hostilefiles.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Writes every fixture and, beside each, "<name>.raw": the voxels the reader must deliver,
// as (z, y, x, channel) in native byte order, computed by numpy from tifffile's arrays.
const char* kTiffFixtures = R"PY(
import sys, numpy as np, tifffile
d = sys.argv[1] if len(sys.argv) > 1 else '.'
rng = np.random.default_rng(11)
def out(name, expected):
    np.ascontiguousarray(expected).tofile(f'{d}/{name}.raw')

a = rng.integers(0, 65535, (4, 7, 5), dtype=np.uint16)
tifffile.imwrite(f'{d}/stack16.tif', a, photometric='minisblack')
out('stack16', tifffile.imread(f'{d}/stack16.tif'))

b = rng.integers(0, 2, (9, 13)).astype(bool)
tifffile.imwrite(f'{d}/bits1.tif', b)
out('bits1', tifffile.imread(f'{d}/bits1.tif').astype(np.uint8) * 255)

idx = rng.integers(0, 255, (6, 5), dtype=np.uint8)
cmap = rng.integers(0, 65535, (3, 256), dtype=np.uint16)
tifffile.imwrite(f'{d}/palette.tif', idx, photometric='palette', colormap=cmap)
p = tifffile.imread(f'{d}/palette.tif')
assert p.dtype == np.uint8 and p.shape == idx.shape
out('palette', p)

w = rng.integers(0, 255, (6, 5), dtype=np.uint8)
tifffile.imwrite(f'{d}/miniswhite.tif', w, photometric='miniswhite')
out('miniswhite', tifffile.imread(f'{d}/miniswhite.tif'))

rgba = rng.integers(0, 255, (3, 6, 4), dtype=np.uint8)
tifffile.imwrite(f'{d}/rgbalpha.tif', rgba, photometric='rgb', extrasamples=['unassalpha'])
out('rgbalpha', tifffile.imread(f'{d}/rgbalpha.tif')[..., :3])

zc = rng.integers(0, 255, (20, 3, 4, 5), dtype=np.uint8)
tifffile.imwrite(f'{d}/zcyx.tif', zc, imagej=True, metadata={'axes': 'ZCYX'})
r = tifffile.imread(f'{d}/zcyx.tif')
out('zcyx', np.moveaxis(r, 1, -1))
pages = tifffile.TiffFile(f'{d}/zcyx.tif').pages
assert all((pages[c + 3 * z].asarray() == r[z, c]).all() for z in range(20) for c in range(3))

six = rng.integers(0, 255, (2, 6, 3, 5), dtype=np.uint8)
tifffile.imwrite(f'{d}/sixch.tif', six, imagej=True, metadata={'axes': 'ZCYX'})
out('sixch', np.moveaxis(tifffile.imread(f'{d}/sixch.tif')[:, :4], 1, -1))

f = rng.random((2, 3, 4), dtype=np.float32)
tifffile.imwrite(f'{d}/float.tif', f, photometric='minisblack')
out('float', tifffile.imread(f'{d}/float.tif'))

s = np.zeros((3, 4), np.uint8)
tifffile.imwrite(f'{d}/inch300.tif', s, resolution=(300, 300), resolutionunit='INCH')
tifffile.imwrite(f'{d}/cm10000.tif', s, resolution=(10000, 10000), resolutionunit='CENTIMETER')
tifffile.imwrite(f'{d}/none2.tif', s, resolution=(2, 2), resolutionunit='NONE')
tifffile.imwrite(f'{d}/tiled.tif', np.zeros((32, 32), np.uint8), tile=(16, 16))

page = rng.integers(0, 255, (3, 6, 5), dtype=np.uint8)
for i in range(3):
    tifffile.imwrite(f'{d}/stack{i}.tif', page[i:i + 4] if i < 2 else page, photometric='minisblack')
for i in range(5):
    tifffile.imwrite(f'{d}/single{i}.tif', page[i % 3], photometric='minisblack')
out('single', np.stack([page[i % 3] for i in range(5)]))
tifffile.imwrite(f'{d}/wider.tif', np.zeros((6, 6), np.uint8), photometric='minisblack')
s4 = rng.integers(0, 255, (4, 6, 5), dtype=np.uint8)
for i in range(3):
    tifffile.imwrite(f'{d}/four{i}.tif', s4 + i, photometric='minisblack')
    out(f'four{i}', s4 + i)
)PY";

// The tags of an 8-bit grey page of `width` x `height` pixels, as the fixtures below write.
void SetGreyTiffPage(TIFF* t, uint32_t width, uint32_t height) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
}

// Reads every plane of `frame` and compares it with `expected` from `offset`, rows without
// the raster's row padding; where the bytes compared end (or where the first mismatch
// stopped the comparison).
size_t ExpectTiffPlanes(TIFFReader& reader, const std::vector<uint8_t>& expected, int frame,
                        size_t offset) {
  const glm::ivec3 size = reader.GetSize();
  size_t at = offset;
  for (int z = 0; z < size.z; ++z) {
    Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
    EXPECT_TRUE(plane.Valid()) << "z " << z;
    if (!plane.Valid()) return at;
    const size_t row = plane.GetScanLineSize();
    for (int y = 0; y < size.y; ++y, at += row) {
      EXPECT_LE(at + row, expected.size());
      if (at + row > expected.size()) return at;
      const bool same = std::memcmp(plane.GetScanLinePtr(y, 0), expected.data() + at, row) == 0;
      EXPECT_TRUE(same) << "z " << z << " y " << y;
      if (!same) return at;
    }
  }
  return at;
}

// The message of the TIFFException<N> that `open` raises; "" when it raises none.
template <int N, typename Open>
std::string TiffRefusal(Open open) {
  try {
    open();
  } catch (const TIFFReader::TIFFException<N>& e) {
    return e.GetMessage();
  }
  return "";
}

class TiffReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new OvTest::TempDir();
    std::string out;
    ASSERT_EQ(OvTest::RunPythonIn(s_dir->Str(), kTiffFixtures, &out), 0) << out;
    WriteLibTiffOnly();
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  // Pages tifffile will not write: 12 bits per sample, and RGB with four samples but no
  // ExtraSamples tag.
  static void WriteLibTiffOnly() {
    auto write = [](const std::string& name, uint16_t bits, uint16_t samples, uint16_t photo,
                    const std::vector<uint8_t>& row) {
      TIFF* t = TIFFOpen(Path(name).c_str(), "w");
      ASSERT_NE(t, nullptr);
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2u);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1u);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photo);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
      std::vector<uint8_t> buffer = row;
      TIFFWriteScanline(t, buffer.data(), 0, 0);
      TIFFClose(t);
    };
    write("bits12.tif", 12, 1, PHOTOMETRIC_MINISBLACK, {1, 2, 3});
    write("rgb4.tif", 8, 4, PHOTOMETRIC_RGB, {1, 2, 3, 4, 5, 6, 7, 8});
    std::ofstream(Path("rgb4.raw"), std::ios::binary).write("\1\2\3\4\5\6\7\x08", 8);
  }

  static std::string Path(const std::string& name) { return (*s_dir / name).string(); }
  static std::vector<uint8_t> Raw(const std::string& name) {
    std::ifstream in(Path(name + ".raw"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // Reads every plane of `frame` and compares it with the expected bytes starting at
  // `offset`; rows are compared without the raster's row padding.
  static void ExpectPlanes(TIFFReader& reader, const std::vector<uint8_t>& expected, int frame,
                           size_t offset = 0) {
    ExpectTiffPlanes(reader, expected, frame, offset);
  }

  static OvTest::TempDir* s_dir;
};
OvTest::TempDir* TiffReaderTest::s_dir = nullptr;

TEST_F(TiffReaderTest, Descriptions) {
  struct Case {
    const char* file;
    glm::vec3 voxel;
    std::string unit;
    ProjectIO::DataType type;
    glm::ivec3 size;
  } cases[] = {
      {"inch300.tif", glm::vec3(0.084667f), "mm", ProjectIO::UINT8, {4, 3, 1}},
      {"cm10000.tif", glm::vec3(1.0f), "\xB5m", ProjectIO::UINT8, {4, 3, 1}},
      {"none2.tif", glm::vec3(0.5f), "", ProjectIO::UINT8, {4, 3, 1}},
      {"float.tif", glm::vec3(1.0f), "", ProjectIO::FLOAT, {4, 3, 2}},
      {"stack16.tif", glm::vec3(1.0f), "", ProjectIO::UINT16, {5, 7, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TIFFReader reader;
    reader.OpenFile(Path(c.file));
    const glm::vec3 v = reader.GetVoxelDimensions();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.voxel[i], 1e-6);
    EXPECT_EQ(reader.GetVoxelUnit(), c.unit);
    EXPECT_EQ(reader.GetDataType(), c.type);
    EXPECT_EQ(reader.GetSize(), c.size);
    EXPECT_EQ(reader.GetFrameCount(), 1);
  }
}

TEST_F(TiffReaderTest, TiledAndRefusedFiles) {
  TIFFReader reader;
  reader.OpenFile(Path("stack16.tif"));
  // A tiled file is refused with one reason and no notice of its own.
  testing::internal::CaptureStdout();
  EXPECT_EQ(TiffRefusal<4>([&] { reader.OpenFile(Path("tiled.tif")); }),
            "cannot open '" + Path("tiled.tif") +
                "': Tile-mode TIFF files are not yet supported. Please try "
                "again with a strip-mode TIFF.");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(TiffRefusal<4>([&] { reader.OpenFile(Path("bits12.tif")); }),
            "cannot open '" + Path("bits12.tif") + "': Does not support 12 bits per sample");
  // The failed open changed nothing.
  EXPECT_EQ(reader.GetSize(), glm::ivec3(5, 7, 4));
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
  ExpectPlanes(reader, Raw("stack16"), 0);

  try {
    reader.OpenFiles({Path("no-such.tif")}, false);
    FAIL() << "missing file accepted";
  } catch (const TIFFReader::TIFFException<0>& e) {
    EXPECT_EQ(e.GetMessage(),
              "cannot open '" + Path("no-such.tif") + "': No such file or directory");
    EXPECT_EQ(e.what(), e.GetMessage());
  }
  EXPECT_THROW(reader.OpenFiles({}, true), TIFFReader::TIFFException<0>);
  EXPECT_EQ(reader.GetSize(), glm::ivec3(5, 7, 4));
}

TEST_F(TiffReaderTest, VoxelsEqualTifffile) {
  struct Case {
    const char* name;
    ProjectIO::Channels channels;
    glm::ivec3 size;
    int names;            // channel names
    std::string warning;  // a log line that must appear ("" none)
  } cases[] = {
      {"stack16", ProjectIO::SingleChannel, {5, 7, 4}, 1, ""},
      {"bits1", ProjectIO::SingleChannel, {13, 9, 1}, 1, ""},
      {"palette", ProjectIO::SingleChannel, {5, 6, 1}, 1, ""},
      {"miniswhite", ProjectIO::SingleChannel, {5, 6, 1}, 1, ""},
      {"rgbalpha", ProjectIO::ThreeChannels, {6, 3, 1}, 3, ""},
      {"rgb4", ProjectIO::FourChannels, {2, 1, 1}, 4, "W: Wrong number of channels fro RGB: 4"},
      {"zcyx", ProjectIO::ThreeChannels, {5, 4, 20}, 3, ""},
      {"sixch", ProjectIO::FourChannels, {5, 3, 2}, 6, ""},
      {"float", ProjectIO::SingleChannel, {4, 3, 2}, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OvTest::LogCapture log;
    TIFFReader reader;
    reader.OpenFile(Path(std::string(c.name) + ".tif"));
    EXPECT_EQ(reader.GetChannelsCount(), c.channels);
    EXPECT_EQ(reader.GetSize(), c.size);
    const auto names = reader.GetChannelNames();
    ASSERT_EQ(int(names.size()), c.names);
    EXPECT_EQ(names.back(), "Channel " + std::to_string(c.names));
    ExpectPlanes(reader, Raw(c.name), 0);
    // libtiff's complaint about ImageJ's private tags is logged once per reader, not per page.
    const std::string text = log.Text();
    const size_t first = text.find("Unknown field with tag");
    if (first != std::string::npos) {
      EXPECT_EQ(text.find(text.substr(first, 30), first + 1), std::string::npos) << text;
    }
    if (!c.warning.empty()) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.Text();
    }
  }
}

TEST_F(TiffReaderTest, ChannelSelections) {
  // (y, x, c) bytes of plane 0 of the 3-channel hyperstack.
  const auto zcyx = Raw("zcyx");
  struct Case {
    std::vector<int> selection;
    ProjectIO::Channels channels;
    std::vector<int> sources;  // delivered channel k comes from stored channel (−1: zero)
  } cases[] = {
      {{2, 0}, ProjectIO::TwoChannels, {2, 0}},
      {{1}, ProjectIO::SingleChannel, {1}},
      {{2, 7}, ProjectIO::TwoChannels, {2, -1}},  // a channel the file lacks stays zero
      {{}, ProjectIO::ThreeChannels, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection.size());
    TIFFReader reader;
    reader.OpenFile(Path("zcyx.tif"));
    reader.SetIncludedChannels(c.selection);
    EXPECT_EQ(reader.GetChannelsCount(), c.channels);
    Raster plane = reader.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(5, 4, 1), 0);
    ASSERT_TRUE(plane.Valid());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x)
        for (size_t k = 0; k < c.sources.size(); ++k) {
          const int s = c.sources[k];
          const uint8_t want = s < 0 ? 0 : zcyx[((1 * 4 + y) * 5 + x) * 3 + size_t(s)];
          EXPECT_EQ(plane.GetScanLinePtr(y, 0)[x * c.sources.size() + k], want);
        }
  }
  // An RGB selection as long as the colour samples is not applied: file order.
  TIFFReader rgb;
  rgb.OpenFile(Path("rgbalpha.tif"));
  rgb.SetIncludedChannels({2, 1, 0});
  ExpectPlanes(rgb, Raw("rgbalpha"), 0);
}

TEST_F(TiffReaderTest, Layouts) {
  const auto page = [&](const std::string& n) { return Path(n); };
  {
    TIFFReader r;
    r.OpenFiles({page("four0.tif")}, false);
    EXPECT_EQ(r.GetSize(), glm::ivec3(5, 6, 4));
    EXPECT_EQ(r.GetFrameCount(), 1);
  }
  {
    TIFFReader r;
    r.OpenFiles({page("four0.tif"), page("four1.tif"), page("four2.tif")}, false);
    EXPECT_EQ(r.GetSize(), glm::ivec3(5, 6, 4));
    EXPECT_EQ(r.GetFrameCount(), 3);
    for (int f = 0; f < 3; ++f) ExpectPlanes(r, Raw("four" + std::to_string(f)), f);
  }
  {
    TIFFReader r;
    std::vector<std::string> singles;
    for (int i = 0; i < 5; ++i) singles.push_back(page("single" + std::to_string(i) + ".tif"));
    r.OpenFiles(singles, false);
    EXPECT_EQ(r.GetSize(), glm::ivec3(5, 6, 5));
    EXPECT_EQ(r.GetFrameCount(), 1);
    ExpectPlanes(r, Raw("single"), 0);

    // A third file one pixel wider: the series is refused when it is opened, naming the file,
    // and the reader keeps what it had.
    singles[2] = page("wider.tif");
    EXPECT_EQ(TiffRefusal<4>([&] { r.OpenFiles(singles, false); }),
              "cannot open '" + page("wider.tif") +
                  "': it holds 6 x 6 pixels of 8-bit unsigned, the first file "
                  "of the list, '" +
                  page("single0.tif") + "', 5 x 6 pixels of 8-bit unsigned");
    ExpectPlanes(r, Raw("single"), 0);
  }
  {
    OvTest::LogCapture log;
    TIFFReader r;
    r.OpenFile(page("stack16.tif"));
    struct Bad {
      glm::ivec3 offset, size;
      int frame;
    } bad[] = {{{0, 0, 0}, {5, 7, 2}, 0}, {{1, 0, 0}, {5, 7, 1}, 0}, {{0, 0, 0}, {4, 7, 1}, 0},
               {{0, 0, 0}, {5, 7, 1}, 1}, {{0, 0, 4}, {5, 7, 1}, 0}, {{0, 0, -1}, {5, 7, 1}, 0}};
    for (const auto& b : bad) {
      log.Clear();
      EXPECT_FALSE(r.ReadBlock(b.offset, b.size, b.frame).Valid());
      EXPECT_TRUE(log.Contains("Reading arbitrary block from tiff not supported"));
    }
  }
}

TEST_F(TiffReaderTest, ReadsWhatThePageWriterWrote) {
  const int width = 5, height = 3;
  std::vector<uint8_t> data(16 * height, 0xEE);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width * 3; ++i) data[y * 16 + i] = uint8_t(y * 40 + i * 3 + 1);
  const std::string path = Path("written.tif");
  ASSERT_EQ(WriteTiffPage(data.data(), width, height, 3, 3, UTF8ToWString(path).c_str()), 0);
  OvTest::LogCapture log;
  TIFFReader reader;
  reader.OpenFile(path);
  EXPECT_TRUE(log.Contains("W: Image is black and white, but number of samples is not one: 3"))
      << log.Text();
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::ThreeChannels);
  Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(width, height, 1), 0);
  ASSERT_TRUE(plane.Valid());
  for (int y = 0; y < height; ++y)
    EXPECT_EQ(std::memcmp(plane.GetScanLinePtr(y, 0), data.data() + y * 16, width * 3), 0);
}

// A compressed strip that does not decode is found when the source is checked whole, and
// raised by the read that meets it, naming the file, the page and the strip with libtiff's
// reason; never delivered as rows of zeros, never with libtiff's or an assertion's lines.
TEST_F(TiffReaderTest, DamagedStripIsNamedNeverReadAsZeros) {
  // Three LZW pages of four strips; strip 2 of page 3 is damaged.
  const std::string path = Path("damaged.tif");
  {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int page = 0; page < 3; ++page) {
      SetGreyTiffPage(t, 4, 8);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2u);
      uint8_t row[4];
      for (uint32_t y = 0; y < 8; ++y) {
        std::memset(row, int(10 * page + y + 1), 4);
        TIFFWriteScanline(t, row, y, 0);
      }
      ASSERT_EQ(TIFFWriteDirectory(t), 1);
    }
    TIFFClose(t);
    t = TIFFOpen(path.c_str(), "r");
    ASSERT_EQ(TIFFSetDirectory(t, 2), 1);
    const uint64_t at = TIFFGetStrileOffset(t, 1);
    TIFFClose(t);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(at));
    f.write("\xFF\xFF\xFF\xFF\xFF\xFF", 6);
  }
  OvTest::LogCapture log;
  TIFFReader reader;
  reader.OpenFile(path);
  const std::string named =
      "'" + path + "' is damaged: page 3 of 3, strip 2 of 4 does not decode (";
  EXPECT_EQ(reader.FindIncompleteFile().rfind(named, 0), 0u) << reader.FindIncompleteFile();
  for (int z = 0; z < 2; ++z) {
    Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(4, 8, 1), 0);
    ASSERT_TRUE(plane.Valid());
    for (int y = 0; y < 8; ++y) EXPECT_EQ(plane.GetScanLinePtr(y, 0)[0], 10 * z + y + 1) << y;
  }
  try {
    reader.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(4, 8, 1), 0);
    FAIL() << "the damaged page read";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind(named, 0), 0u) << e.what();
  }
  // The reason went into the refusal, not beside it.
  EXPECT_FALSE(log.Contains("LZW")) << log.Text();
  EXPECT_FALSE(log.Contains("tiffreader.cpp")) << log.Text();
}

// Each page is read as its own tags lay out its rows: one of separate sample planes among
// interleaved ones reads the same; one whose colour is subsampled (fewer bytes per row than
// its samples need) is refused when read, naming it, never read past its decoded rows.
TEST_F(TiffReaderTest, EachPageIsReadByItsOwnRowLayout) {
  const uint32_t side = 64;
  auto sample = [](uint32_t x, uint32_t y, int s) { return uint8_t((x + 3 * y + 50 * s) % 256); };
  const std::string path = Path("layouts.tif");
  {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int page = 0; page < 3; ++page) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, side);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, page == 2 ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG,
                   page == 1 ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
      if (page == 2) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 4, 4);
      for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        std::vector<uint8_t> strip(size_t(TIFFStripSize(t)), 200);
        if (page < 2)
          for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
              for (int c = 0; c < 3; ++c) {
                if (page == 0) strip[(y * side + x) * 3 + size_t(c)] = sample(x, y, c);
                if (page == 1 && int(s) == c) strip[y * side + x] = sample(x, y, c);
              }
        ASSERT_GE(TIFFWriteEncodedStrip(t, s, strip.data(), tmsize_t(strip.size())), 0);
      }
      ASSERT_EQ(TIFFWriteDirectory(t), 1);
    }
    TIFFClose(t);
  }
  TIFFReader reader;
  reader.OpenFile(path);
  ASSERT_EQ(reader.GetSize(), glm::ivec3(int(side), int(side), 3));
  for (int z = 0; z < 2; ++z) {
    SCOPED_TRACE(z);
    Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(int(side), int(side), 1), 0);
    ASSERT_TRUE(plane.Valid());
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(plane.GetScanLinePtr(int(y), 0)[x * 3 + uint32_t(c)], sample(x, y, c));
  }
  EXPECT_EQ(
      TiffRefusal<4>(
          [&] { reader.ReadBlock(glm::ivec3(0, 0, 2), glm::ivec3(int(side), int(side), 1), 0); }),
      "page 3 of '" + path + "' stores its colour subsampled, which the reader does not read");
}

// An ImageJ description may claim any number of channels, in digit runs of any length; a file
// cannot hold more channels than pages, so no more channel names than pages are listed.
TEST_F(TiffReaderTest, AbsurdImageJChannelCountsStayBounded) {
  const std::string longRun(1000000, '7');
  struct Case {
    std::string description;
    size_t names;
    glm::ivec3 size;
  } cases[] = {
      {"ImageJ=1.11a\nimages=2147483647\nchannels=2147483647\nslices=1\n", 4, {3, 2, 0}},
      {"ImageJ=1.11a\nimages=99999999999999\nchannels=99999999999999\nslices=1\n", 4, {3, 2, 0}},
      {"ImageJ=1.11a\nimages=4\nchannels=2\nslices=2\n", 2, {3, 2, 2}},
      {"ImageJ=1.11a\nimages=" + longRun + "\nchannels=" + longRun + "\nslices=1\n", 4, {3, 2, 0}},
      {"ImageJ=1.11a\nchannels=" + longRun + "\n", 1, {3, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description.substr(0, 60));
    const std::string path = Path("absurd.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int p = 0; p < 4; ++p) {
      SetGreyTiffPage(t, 3, 2);
      TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, c.description.c_str());
      uint8_t row[3] = {1, 2, 3};
      for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(t, row, y, 0);
      ASSERT_EQ(TIFFWriteDirectory(t), 1);
    }
    TIFFClose(t);
    TIFFReader reader;
    reader.OpenFile(path);
    EXPECT_EQ(reader.GetSize(), c.size);
    EXPECT_EQ(reader.GetChannelNames().size(), c.names);
  }
}

// Pages wider or taller than a raster's int sizes are refused when the file is opened, so
// no plane is ever sized with a negative width.
TEST_F(TiffReaderTest, PagesBeyondRasterSizesAreRefused) {
  struct Case {
    uint32_t width, height;
  } cases[] = {{0x80000000u, 1}, {1, 0x80000000u}, {0xFFFFFFFFu, 1}, {0x80000000u, 0x80000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    OvTest::WriteFile(Path("huge.tif"), OvTest::OneStripTiff(c.width, c.height));
    TIFFReader reader;
    EXPECT_EQ(TiffRefusal<4>([&] { reader.OpenFile(Path("huge.tif")); }),
              "cannot open '" + Path("huge.tif") + "': Does not support pages of " +
                  std::to_string(c.width) + " x " + std::to_string(c.height) + " pixels");
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
  }
  // The same layout at a size that fits reads its strip.
  OvTest::WriteFile(Path("small.tif"), OvTest::OneStripTiff(16, 1));
  TIFFReader reader;
  reader.OpenFile(Path("small.tif"));
  ASSERT_EQ(reader.GetSize(), glm::ivec3(16, 1, 1));
  Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(16, 1, 1), 0);
  ASSERT_TRUE(plane.Valid());
  EXPECT_EQ(plane.GetScanLinePtr(0, 0)[15], 0x5A);
}

// A page's strip is decoded whole, every sample of every pixel: a file of a few hundred
// bytes naming thousands of samples per pixel would take gigabytes for a plane of a few
// hundred kilobytes. A first page declaring that is refused when the file is opened, a later
// page when it is read, before anything is allocated, with any codec; strips wider than the
// plane that the file does fill, compressed or not, still read.
TEST_F(TiffReaderTest, StripsTheFileCannotFillAreRefusedBeforeAllocating) {
  const uint32_t width = 65528, height = 4;
  const uint16_t samples = 9728;  // 2.5 GB of strip for one 262 KB plane
  const struct {
    const char* name;
    uint16_t compression;
  } refused[] = {{"none", COMPRESSION_NONE},
                 {"deflate", COMPRESSION_ADOBE_DEFLATE},
                 {"unknown codec", 0xF601}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("wide.tif");
    OvTest::WriteFile(path, OvTest::OneStripTiff(width, height, samples, c.compression));
    TIFFReader reader;
    EXPECT_EQ(TiffRefusal<4>([&] { reader.OpenFile(path); }),
              "cannot open '" + path +
                  "': its first page declares 65528 x 4 pixels of 9728 x 8 bits "
                  "(2549825536 bytes), more than its file of " +
                  std::to_string(fs::file_size(path)) + " bytes can hold");
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
  }

  // The same strip on a second page, behind a first that its file fills.
  const std::string path = Path("widelater.tif");
  {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (const uint16_t pageSamples : {uint16_t(1), samples}) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, pageSamples);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
      std::vector<uint8_t> strip(pageSamples == 1 ? width * height : 16, 7);
      ASSERT_EQ(TIFFWriteRawStrip(t, 0, strip.data(), tmsize_t(strip.size())),
                tmsize_t(strip.size()));
      ASSERT_EQ(TIFFWriteDirectory(t), 1);
    }
    TIFFClose(t);
  }
  // The page of 9,728 samples is no plane of the stack: it is left out, named, when the file
  // is opened, with little room, and nothing is sized from it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // An address-space limit does not suit the sanitizers' shadow memory.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_EXIT(
      OvTest::ExitWhetherRefusedWithLittleRoom([&] {
        TIFFReader reader;
        reader.OpenFile(path);
        return reader.GetSize() == glm::ivec3(int(width), int(height), 1) &&
               reader.FindIncompleteFile().empty() &&
               reader.ReadBlock(glm::ivec3(0), glm::ivec3(int(width), int(height), 1), 0).Valid();
      }),
      ::testing::ExitedWithCode(0), "refused 1");
#endif
  {
    OvTest::LogCapture log;
    TIFFReader reader;
    reader.OpenFile(path);
    EXPECT_TRUE(log.Contains("W: TIFF file '" + path +
                             "': page 2 of 2 left out, not planes of its stack (page 2: 65528 x 4 "
                             "pixels of 9728 samples of 8-bit unsigned); the stack is its 1 page "
                             "of 65528 x 4 pixels of 8-bit unsigned"))
        << log.Text();
  }

  // Gray with one extra sample: twice the plane's bytes per strip, all of them in the file.
  const uint32_t side = 64;
  for (const uint16_t compression :
       {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_LZW}) {
    SCOPED_TRACE(compression);
    const std::string path = Path("extra.tif");
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 2);
    const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, side);
    std::vector<uint8_t> pixels(side * side * 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 2 ? 255 : uint8_t(i / 2 % 251);
    ASSERT_GE(TIFFWriteEncodedStrip(t, 0, pixels.data(), tmsize_t(pixels.size())), 0);
    TIFFClose(t);
    TIFFReader reader;
    reader.OpenFile(path);
    Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(int(side), int(side), 1), 0);
    ASSERT_TRUE(plane.Valid());
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x)
        ASSERT_EQ(plane.GetScanLinePtr(int(y), 0)[x], uint8_t((y * side + x) % 251))
            << y << " " << x;
  }
}

TEST_F(TiffReaderTest, OpenHelpersShareTheReader) {
  DataProvider one = OpenTIFF(Path("stack16.tif"));
  EXPECT_EQ(one.GetSize(), glm::ivec3(5, 7, 4));
  EXPECT_FALSE(one.HasSupportOfArbitraryReads());
  DataProvider list = OpenTIFFs({Path("four0.tif"), Path("four1.tif")}, true);
  EXPECT_EQ(list.GetFrameCount(), 2);
  EXPECT_THROW(OpenTIFF(Path("missing.tif")), TIFFReader::TIFFException<0>);
}

}  // namespace

namespace {

// OME-TIFF files as tifffile writes them (and two whose OME-XML is written by hand: planes in
// a second file, pages in an order of their own), beside each "<name>.raw": the voxels the
// reader must deliver, as (t, z, y, x, channel), computed by numpy from tifffile's arrays.
const char* kOmeFixtures = R"PY(
import sys, os, uuid, numpy as np, tifffile
d = sys.argv[1]
rng = np.random.default_rng(5)
def out(name, tzcyx):
    np.ascontiguousarray(np.moveaxis(tzcyx, 2, -1)).tofile(f'{d}/{name}.raw')
def noisy(shape, dtype, top):
    return rng.integers(0, top, shape).astype(dtype)
um = {'PhysicalSizeX': 0.2, 'PhysicalSizeY': 0.2, 'PhysicalSizeZ': 1.0}
cases = [
    ('c3z_12bit', 'ZCYX', noisy((5, 3, 12, 16), np.uint16, 4096), um),
    ('c2z_8bit', 'CZYX', noisy((2, 6, 12, 16), np.uint8, 256), {}),
    ('c1z_16bit', 'ZYX', noisy((7, 12, 16), np.uint16, 65536),
     {'PhysicalSizeX': 0.65, 'PhysicalSizeY': 0.65, 'PhysicalSizeZ': 4.0}),
    ('t3c2z_8bit', 'TZCYX', noisy((3, 4, 2, 12, 16), np.uint8, 256),
     {'PhysicalSizeX': 150, 'PhysicalSizeXUnit': 'nm', 'PhysicalSizeY': 150,
      'PhysicalSizeYUnit': 'nm', 'PhysicalSizeZ': 0.5}),
    ('t2c3z_16bit', 'TZCYX', noisy((2, 3, 3, 12, 16), np.uint16, 65536), {}),
    ('t2c1z_12bit', 'TZYX', noisy((2, 5, 12, 16), np.uint16, 4096), um),
]
for name, axes, a, meta in cases:
    tifffile.imwrite(f'{d}/{name}.ome.tif', a, ome=True, photometric='minisblack',
                     metadata=dict(axes=axes, **meta))
    s = tifffile.TiffFile(f'{d}/{name}.ome.tif').series[0]
    r = s.asarray()
    assert s.axes == axes, s.axes
    full = r
    for ax in 'TZC':
        if ax not in axes:
            full = np.expand_dims(full, axes.index('Y') if False else 0)
            axes = ax + axes
    order = [axes.index(ax) for ax in 'TZCYX']
    out(name, np.transpose(full, order))

rgb = noisy((4, 12, 16, 3), np.uint8, 256)
tifffile.imwrite(f'{d}/rgb.ome.tif', rgb, ome=True, photometric='rgb', metadata={'axes': 'ZYXS'})
out('rgb', np.moveaxis(tifffile.imread(f'{d}/rgb.ome.tif'), -1, 1)[None])

# Two images of different sizes in one file.
with tifffile.TiffWriter(f'{d}/twoimages.ome.tif', ome=True) as w:
    w.write(noisy((3, 12, 16), np.uint8, 256), metadata={'axes': 'ZYX'})
    w.write(noisy((2, 6, 8), np.uint8, 256), metadata={'axes': 'ZYX'})

# Hand-written OME-XML: (z, c) planes of XYZCT spread over two files, those of channel 1 in
# the second file; and one whose pages lie in reverse order.
def xml(own, entries, size_z=3, size_c=2, order='XYZCT'):
    data = ''.join(entries)
    return (f'<?xml version="1.0" encoding="UTF-8"?><OME xmlns="http://www.openmicroscopy.org/'
            f'Schemas/OME/2016-06" UUID="{own}"><Image ID="Image:0"><Pixels ID="Pixels:0" '
            f'DimensionOrder="{order}" Type="uint8" SizeX="16" SizeY="12" SizeZ="{size_z}" '
            f'SizeC="{size_c}" SizeT="1" PhysicalSizeX="0.5" PhysicalSizeY="0.5" '
            f'PhysicalSizeZ="2">{data}</Pixels></Image></OME>')
def td(ifd, z, c, count, fname=None, u=None):
    ref = f'<UUID FileName="{fname}">{u}</UUID>' if fname else ''
    return f'<TiffData IFD="{ifd}" FirstZ="{z}" FirstC="{c}" PlaneCount="{count}">{ref}</TiffData>'
v = noisy((3, 2, 12, 16), np.uint8, 256)  # z, c
ua, ub = f'urn:uuid:{uuid.uuid4()}', f'urn:uuid:{uuid.uuid4()}'
entries = [td(0, 0, 0, 3, 'split_a.ome.tif', ua), td(0, 0, 1, 3, 'split_b.ome.tif', ub)]
for name, own, c in (('split_a', ua, 0), ('split_b', ub, 1)):
    tifffile.imwrite(f'{d}/{name}.ome.tif', v[:, c], description=xml(own, entries),
                     photometric='minisblack', metadata=None)
out('split_a', v[None])
entries = [td(5 - (z + 3 * c), z, c, 1) for z in range(3) for c in range(2)]
pages = np.stack([v[z, c] for c in range(2) for z in range(3)])[::-1]
tifffile.imwrite(f'{d}/reversed.ome.tif', pages, description=xml('urn:uuid:r', entries),
                 photometric='minisblack', metadata=None)
out('reversed', v[None])
# Planes in a file that is missing; a plane in no page; a page past the file's.
tifffile.imwrite(f'{d}/missing.ome.tif', v[:, 0],
                 description=xml('urn:uuid:m', [td(0, 0, 0, 3), td(0, 0, 1, 3, 'gone.ome.tif', 'urn:uuid:g')]),
                 photometric='minisblack', metadata=None)
tifffile.imwrite(f'{d}/unplaced.ome.tif', v[:, 0],
                 description=xml("urn:uuid:u", [td(0, 0, 0, 3), td(0, 0, 1, 2)]),
                 photometric='minisblack', metadata=None)
tifffile.imwrite(f'{d}/pastend.ome.tif', v[:, 0],
                 description=xml('urn:uuid:p', [td(0, 0, 0, 3), td(3, 0, 1, 3)]),
                 photometric='minisblack', metadata=None)
)PY";

// A suite over files that one Python script writes, once, into a folder of the suite's own.
template <const char* const* kScript>
class ScriptedFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new OvTest::TempDir();
    std::string out;
    ASSERT_EQ(OvTest::RunPythonIn(s_dir->Str(), *kScript, &out), 0) << out;
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }
  static std::string Path(const std::string& name) { return (*s_dir / name).string(); }
  static inline OvTest::TempDir* s_dir = nullptr;
};

class OmeTiffTest : public ScriptedFilesTest<&kOmeFixtures> {};

// Channels, planes and time points land where the OME description puts them, and the voxel
// size and unit are the file's; every voxel equals tifffile's.
TEST_F(OmeTiffTest, PlanesChannelsAndTimePointsLandWhereTheDescriptionPutsThem) {
  const std::string um = "\xB5m";
  struct Case {
    const char* name;
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    int depth, frames;
    glm::vec3 voxel;
    std::string unit;
  } cases[] = {
      {"c3z_12bit", ProjectIO::UINT16, ProjectIO::ThreeChannels, 5, 1, {0.2f, 0.2f, 1.0f}, um},
      {"c2z_8bit", ProjectIO::UINT8, ProjectIO::TwoChannels, 6, 1, {1.0f, 1.0f, 1.0f}, ""},
      {"c1z_16bit", ProjectIO::UINT16, ProjectIO::SingleChannel, 7, 1, {0.65f, 0.65f, 4.0f}, um},
      {"t3c2z_8bit",
       ProjectIO::UINT8,
       ProjectIO::TwoChannels,
       4,
       3,
       {150.0f, 150.0f, 500.0f},
       "nm"},
      {"t2c3z_16bit", ProjectIO::UINT16, ProjectIO::ThreeChannels, 3, 2, {1.0f, 1.0f, 1.0f}, ""},
      {"t2c1z_12bit", ProjectIO::UINT16, ProjectIO::SingleChannel, 5, 2, {0.2f, 0.2f, 1.0f}, um},
      {"rgb", ProjectIO::UINT8, ProjectIO::ThreeChannels, 4, 1, {1.0f, 1.0f, 1.0f}, ""},
      {"split_a", ProjectIO::UINT8, ProjectIO::TwoChannels, 3, 1, {0.5f, 0.5f, 2.0f}, um},
      {"reversed", ProjectIO::UINT8, ProjectIO::TwoChannels, 3, 1, {0.5f, 0.5f, 2.0f}, um},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIFFReader reader;
    reader.OpenFile(Path(std::string(c.name) + ".ome.tif"));
    EXPECT_EQ(reader.GetSize(), glm::ivec3(16, 12, c.depth));
    EXPECT_EQ(reader.GetFrameCount(), c.frames);
    EXPECT_EQ(reader.GetChannelsCount(), c.channels);
    EXPECT_EQ(reader.GetDataType(), c.type);
    const glm::vec3 v = reader.GetVoxelDimensions();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.voxel[i], 1e-4) << i;
    EXPECT_EQ(reader.GetVoxelUnit(), c.unit);
    std::ifstream in(Path(std::string(c.name) + ".raw"), std::ios::binary);
    const std::vector<uint8_t> expected(std::istreambuf_iterator<char>(in), {});
    const size_t frameBytes = expected.size() / size_t(c.frames);
    for (int t = 0; t < c.frames; ++t) {
      size_t at = frameBytes * size_t(t);
      for (int z = 0; z < c.depth; ++z) {
        Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(16, 12, 1), t);
        ASSERT_TRUE(plane.Valid()) << "t " << t << " z " << z;
        const size_t row = plane.GetScanLineSize();
        for (int y = 0; y < 12; ++y, at += row) {
          ASSERT_LE(at + row, expected.size());
          ASSERT_EQ(std::memcmp(plane.GetScanLinePtr(y, 0), expected.data() + at, row), 0)
              << "t " << t << " z " << z << " y " << y;
        }
      }
    }
  }
}

// What a description cannot place is refused when the file is opened, naming the reason; the
// reader keeps what it had.
TEST_F(OmeTiffTest, WhatCannotBePlacedIsRefused) {
  struct Case {
    const char* name;
    std::string reason;
  } cases[] = {
      {"twoimages",
       "its OME description names 2 images (16 x 12 x 3 x 1 x 1, 8 x 6 x 2 x 1 x 1 "
       "in x, y, z, c, t); the reader converts files of one image"},
      {"missing",
       "its OME description puts planes in '" + Path("gone.ome.tif") + "', which is missing"},
      {"unplaced", "its OME description puts z 3, channel 2, time point 1 in no page"},
      {"pastend", "its OME description puts z 1, channel 2, time point 1 in page 4 of '" +
                      Path("pastend.ome.tif") + "', which holds 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIFFReader reader;
    reader.OpenFile(Path("c1z_16bit.ome.tif"));
    EXPECT_EQ(TiffRefusal<4>([&] { reader.OpenFile(Path(std::string(c.name) + ".ome.tif")); }),
              "cannot open '" + Path(std::string(c.name) + ".ome.tif") + "': " + c.reason);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(16, 12, 7));
  }
}

}  // namespace

namespace {

// ImageJ stacks of every order tifffile writes (ImageJ's own: time points, slices, channels,
// channel fastest; a key whose count is 1 left out), beside each "<name>.raw": the voxels
// the reader must deliver, as (t, z, y, x, channel), from tifffile's arrays by numpy.
const char* kImageJOrderFixtures = R"PY(
import sys, numpy as np, tifffile
d = sys.argv[1]
rng = np.random.default_rng(17)
cases = [
    ('tzyx', 'TZYX', (3, 5, 12, 16), np.uint16),
    ('tzcyx', 'TZCYX', (3, 4, 2, 12, 16), np.uint16),
    ('zcyx', 'ZCYX', (4, 3, 12, 16), np.uint8),
    ('t1zyx', 'TZYX', (1, 6, 12, 16), np.uint16),
    ('tyx', 'TYX', (4, 12, 16), np.uint8),
    ('tcyx', 'TCYX', (3, 2, 12, 16), np.uint16),
    ('tzyxs', 'TZYXS', (2, 3, 12, 16, 3), np.uint8),
]
for name, axes, shape, dtype in cases:
    a = (rng.integers(0, 4096, shape) % np.iinfo(dtype).max).astype(dtype)
    tifffile.imwrite(f'{d}/{name}.tif', a, imagej=True, resolution=(2.0, 2.0),
                     metadata={'axes': axes, 'spacing': 2.5, 'unit': 'um'})
    # (tifffile reads a single time point back without its axis)
    r = tifffile.imread(f'{d}/{name}.tif').reshape(a.shape)
    assert (r == a).all()
    full = r
    axes = axes.replace('S', 'C')
    for ax in 'TZC':
        if ax not in axes:
            full = np.expand_dims(full, 0)
            axes = ax + axes
    np.ascontiguousarray(np.transpose(full, [axes.index(ax) for ax in 'TZYXC'])).tofile(
        f'{d}/{name}.raw')
# A description naming three time points of four slices over six pages: a file cut short.
tifffile.imwrite(f'{d}/short.tif', np.zeros((6, 12, 16), np.uint8), photometric='minisblack',
                 description='ImageJ=1.11a\nimages=12\nslices=4\nframes=3\nhyperstack=true\n',
                 metadata=None)
)PY";

class ImageJOrderTest : public ScriptedFilesTest<&kImageJOrderFixtures> {};

// The pages land as the time points, slices and channels the description names, with the
// stack's voxel size and unit; every voxel equals tifffile's.
TEST_F(ImageJOrderTest, PagesBecomeTimePointsSlicesAndChannels) {
  const glm::vec3 voxel(0.5f, 0.5f, 2.5f);
  struct Case {
    const char* name;
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    int depth, frames;
  } cases[] = {
      {"tzyx", ProjectIO::UINT16, ProjectIO::SingleChannel, 5, 3},
      {"tzcyx", ProjectIO::UINT16, ProjectIO::TwoChannels, 4, 3},
      {"zcyx", ProjectIO::UINT8, ProjectIO::ThreeChannels, 4, 1},
      {"t1zyx", ProjectIO::UINT16, ProjectIO::SingleChannel, 6, 1},
      {"tyx", ProjectIO::UINT8, ProjectIO::SingleChannel, 1, 4},
      {"tcyx", ProjectIO::UINT16, ProjectIO::TwoChannels, 1, 3},
      {"tzyxs", ProjectIO::UINT8, ProjectIO::ThreeChannels, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIFFReader reader;
    reader.OpenFile(Path(std::string(c.name) + ".tif"));
    EXPECT_EQ(reader.GetSize(), glm::ivec3(16, 12, c.depth));
    EXPECT_EQ(reader.GetFrameCount(), c.frames);
    EXPECT_EQ(reader.GetChannelsCount(), c.channels);
    EXPECT_EQ(reader.GetDataType(), c.type);
    const glm::vec3 v = reader.GetVoxelDimensions();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], voxel[i], 1e-5) << i;
    EXPECT_EQ(reader.GetVoxelUnit(), "\xB5m");
    EXPECT_EQ(reader.FindIncompleteFile(), "");
    std::ifstream in(Path(std::string(c.name) + ".raw"), std::ios::binary);
    const std::vector<uint8_t> expected(std::istreambuf_iterator<char>(in), {});
    size_t at = 0;
    for (int t = 0; t < c.frames; ++t)
      for (int z = 0; z < c.depth; ++z) {
        Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(16, 12, 1), t);
        ASSERT_TRUE(plane.Valid()) << "t " << t << " z " << z;
        const size_t row = plane.GetScanLineSize();
        for (int y = 0; y < 12; ++y, at += row) {
          ASSERT_LE(at + row, expected.size());
          ASSERT_EQ(std::memcmp(plane.GetScanLinePtr(y, 0), expected.data() + at, row), 0)
              << "t " << t << " z " << z << " y " << y;
        }
      }
    EXPECT_EQ(at, expected.size());
    // A time point past the last is not read.
    OvTest::LogCapture log;
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(16, 12, 1), c.frames).Valid());
  }
}

// A list of files that each hold time points of their own is refused (the reader keeps what
// it had); a description naming more pages than the file holds is a stack cut short.
TEST_F(ImageJOrderTest, WhatCannotBePlacedIsRefused) {
  TIFFReader reader;
  reader.OpenFile(Path("zcyx.tif"));
  EXPECT_EQ(TiffRefusal<4>([&] {
              reader.OpenFiles({Path("tzyx.tif"), Path("tzcyx.tif")}, true);
            }),
            "cannot open '" + Path("tzyx.tif") +
                "': its ImageJ description names 3 time points of its own; "
                "such files convert one at a time");
  EXPECT_EQ(reader.GetSize(), glm::ivec3(16, 12, 4));
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::ThreeChannels);

  OvTest::LogCapture log;
  TIFFReader cut;
  cut.OpenFile(Path("short.tif"));
  EXPECT_EQ(cut.GetFrameCount(), 1);
  EXPECT_EQ(cut.FindIncompleteFile(),
            "'" + Path("short.tif") +
                "' is incomplete: it holds 6 of the 12 pages its description "
                "names");
}

}  // namespace

namespace {

// Files of every sample type, of pages that do not belong to their stacks, of samples stored as
// planes of their own and of ImageJ's layout for stacks over 4 GiB, beside each "<name>.raw"
// where they read: the voxels the reader must deliver as (t, z, y, x, channel), computed by
// numpy (signed samples shifted into their unsigned type, signed 32-bit ones as floats).
const char* kSampleFixtures = R"PY(
import sys, struct, numpy as np, tifffile, warnings
d = sys.argv[1]
rng = np.random.default_rng(23)
def out(name, a):
    np.ascontiguousarray(a).tofile(f'{d}/{name}.raw')
def noisy(dtype, shape=(3, 5, 7)):
    dtype = np.dtype(dtype)
    if dtype.kind == 'f':
        return (rng.standard_normal(shape) * 100).astype(dtype)
    info = np.iinfo(dtype)
    a = rng.integers(max(info.min, -20000000), min(info.max, 20000000), shape, endpoint=True)
    a.flat[0], a.flat[1] = max(info.min, -20000000), min(info.max, 20000000)
    return a.astype(dtype)
shifted = {'i1': ('u1', 128), 'i2': ('u2', 32768)}
for code in ['i1', 'i2', '>i2', 'u4', '>u4', 'i4', '>i4', 'f2', '>f2', '>f4']:
    a = noisy(code)
    name = 'type_' + code.replace('>', 'be')
    tifffile.imwrite(f'{d}/{name}.tif', a, photometric='minisblack',
                     byteorder='>' if code[0] == '>' else '<')
    base = code.lstrip('>')
    if base in shifted:
        unsigned, shift = shifted[base]
        out(name, (a.astype(np.int64) + shift).astype(unsigned))
    elif base == 'i4':
        out(name, a.astype(np.float32))
    else:
        out(name, a.astype(a.dtype.newbyteorder('=')))
for code in ['f8', 'i8', 'c8']:
    tifffile.imwrite(f'{d}/type_{code}.tif', np.zeros((2, 3, 4), code), photometric='minisblack')

# Three and four planes as tifffile writes them by default: one page, each sample a plane.
with warnings.catch_warnings():
    warnings.simplefilter('ignore')
    for n in (3, 4):
        a = rng.integers(0, 65535, (n, 6, 5)).astype(np.uint16)
        tifffile.imwrite(f'{d}/planar{n}.tif', a)
        assert tifffile.TiffFile(f'{d}/planar{n}.tif').pages[0].planarconfig == 2
        out(f'planar{n}', np.moveaxis(a, 0, -1))

# A stack with pages that are none of its planes.
stack = rng.integers(0, 4095, (4, 8, 10)).astype(np.uint16)
out('stack', stack)
def pages(name, planes):
    with tifffile.TiffWriter(f'{d}/{name}.tif') as w:
        for plane, options in planes:
            w.write(plane, **{'photometric': 'minisblack', 'contiguous': False, **options})
small = np.zeros((2, 3), np.uint8)
pages('thumblast', [(p, {}) for p in stack] + [(small, {'subfiletype': 1})])
pages('short', [(p, {}) for p in stack[:3]])
tifffile.imwrite(f'{d}/calibrated.tif', stack, photometric='minisblack', resolution=(20000, 20000),
                 resolutionunit='CENTIMETER')
pages('thumbfirst', [(small, {})] + [(p, {}) for p in stack])
pages('rgbpreview', [(p, {}) for p in stack] + [(np.zeros((8, 10, 3), np.uint8), {'photometric': 'rgb'})])
pages('oddmiddle', [(p if z != 1 else p.astype(np.uint8), {}) for z, p in enumerate(stack)])
pages('flaggedsame', [(p, {'subfiletype': 1 if z == 0 else 0}) for z, p in enumerate(np.concatenate([stack[:1], stack]))])

# ImageJ's layout for stacks over 4 GiB: one page header whose description names all the
# images, the planes one after the other behind it. tifffile writes an ImageJ stack's planes
# together, after its first page; cutting the chain of pages after that one makes the layout.
for order in ('<', '>'):
    name = 'virtual' if order == '<' else 'virtualbe'
    a = rng.integers(0, 65535, (5, 6, 7)).astype(np.uint16)
    tifffile.imwrite(f'{d}/{name}.tif', a, imagej=True, byteorder=order,
                     metadata={'axes': 'ZYX', 'spacing': 3.0, 'unit': 'um'})
    data = bytearray(open(f'{d}/{name}.tif', 'rb').read())
    with tifffile.TiffFile(f'{d}/{name}.tif') as t:
        first = t.pages[0]
        count = struct.unpack_from(order + 'H', data, first.offset)[0]
        struct.pack_into(order + 'I', data, first.offset + 2 + 12 * count, 0)
    open(f'{d}/{name}.tif', 'wb').write(data)
    with tifffile.TiffFile(f'{d}/{name}.tif') as t:
        assert len(t.pages) == 1 and (t.series[0].asarray() == a).all()
    out(name, a)
    if order == '<':
        # The same layout, its last plane cut off: no layout, a file cut short.
        open(f'{d}/virtualcut.tif', 'wb').write(data[:first.dataoffsets[0] + 4 * 6 * 7 * 2])

# Five channels, channel c of plane z holding 1000 (c + 1) + z: as an ImageJ hyperstack, as
# the interleaved samples of grey pages (the last four "unspecified data"), as sample planes.
five = np.stack([np.full((2, 6, 5), 1000 * (c + 1)) + np.arange(2)[:, None, None]
                 for c in range(5)]).astype(np.uint16)                        # c z y x
tifffile.imwrite(f'{d}/five_imagej.tif', np.moveaxis(five, 0, 1), imagej=True,
                 metadata={'axes': 'ZCYX'})
tifffile.imwrite(f'{d}/five_samples.tif', np.moveaxis(five, 0, -1), photometric='minisblack',
                 planarconfig='contig')
tifffile.imwrite(f'{d}/five_planes.tif', five[:, 0], photometric='minisblack',
                 planarconfig='separate')

open(f'{d}/empty.tif', 'wb').close()
open(f'{d}/text.tif', 'w').write('x;y;z\n1;2;3\n')
open(f'{d}/png.tif', 'wb').write(b'\x89PNG\r\n\x1a\n' + bytes(40))
)PY";

class TiffSamplesTest : public ScriptedFilesTest<&kSampleFixtures> {
 protected:
  static std::vector<uint8_t> Raw(const std::string& name) {
    std::ifstream in(Path(name + ".raw"), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Every plane of frame 0 against `expected`, rows without their padding, to its end.
  static void ExpectPlanes(TIFFReader& reader, const std::vector<uint8_t>& expected) {
    EXPECT_EQ(ExpectTiffPlanes(reader, expected, 0, 0), expected.size());
  }
};

// BitsPerSample and SampleFormat together give the type, in either byte order: signed 8 and
// 16 bits shifted into their unsigned types (the shift in the mapping), signed 32 bits as
// floats of their values, unsigned 32 bits as they are, 16-bit floats as half floats.
TEST_F(TiffSamplesTest, SampleTypesFollowTheSampleFormat) {
  struct Case {
    const char* name;
    ProjectIO::DataType type;
    int64_t shift;
  } cases[] = {
      {"type_i1", ProjectIO::UINT8, 128},      {"type_i2", ProjectIO::UINT16, 32768},
      {"type_bei2", ProjectIO::UINT16, 32768}, {"type_u4", ProjectIO::UINT32, 0},
      {"type_beu4", ProjectIO::UINT32, 0},     {"type_i4", ProjectIO::FLOAT, 0},
      {"type_bei4", ProjectIO::FLOAT, 0},      {"type_f2", ProjectIO::HALF_FLOAT, 0},
      {"type_bef2", ProjectIO::HALF_FLOAT, 0}, {"type_bef4", ProjectIO::FLOAT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIFFReader reader;
    reader.OpenFile(Path(std::string(c.name) + ".tif"));
    EXPECT_EQ(reader.GetDataType(), c.type);
    EXPECT_EQ(reader.GetSampleMapping().signedShift, c.shift);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(7, 5, 3));
    ExpectPlanes(reader, Raw(c.name));
  }
  // What a project cannot hold is refused, saying what the file holds.
  struct Refused {
    const char* name;
    const char* what;
  } refused[] = {{"type_f8", "64-bit floating point"},
                 {"type_i8", "64-bit integers"},
                 {"type_c8", "complex numbers"}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    TIFFReader reader;
    EXPECT_EQ(TiffRefusal<4>([&] { reader.OpenFile(Path(std::string(r.name) + ".tif")); }),
              "cannot open '" + Path(std::string(r.name) + ".tif") + "': its samples are " +
                  r.what +
                  ", which a project cannot hold (it holds 8-, 16- and 32-bit "
                  "integers and 16- and 32-bit floating point); save the image "
                  "as 32-bit floating point or 16-bit integers");
  }
}

// Samples stored as planes of their own (PlanarConfiguration 2, tifffile's default for an
// array of 3 or 4 planes) are the file's channels, every one of them, said in one line; a
// channel selection picks among them.
TEST_F(TiffSamplesTest, SeparateSamplePlanesAreChannels) {
  for (int n : {3, 4}) {
    SCOPED_TRACE(n);
    const std::string path = Path("planar" + std::to_string(n) + ".tif");
    OvTest::LogCapture log;
    TIFFReader reader;
    reader.OpenFile(path);
    EXPECT_EQ(int(reader.GetChannelsCount()), n);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(5, 6, 1));
    ExpectPlanes(reader, Raw("planar" + std::to_string(n)));
    EXPECT_TRUE(log.Contains("W: TIFF file '" + path + "' stores its " + std::to_string(n) +
                             " samples per pixel as planes of their own"))
        << log.Text();
    EXPECT_FALSE(log.Contains("separated")) << log.Text();
  }
  TIFFReader reader;
  reader.OpenFile(Path("planar4.tif"));
  reader.SetIncludedChannels({3, 0});
  const std::vector<uint8_t> all = Raw("planar4");
  Raster plane = reader.ReadBlock(glm::ivec3(0), glm::ivec3(5, 6, 1), 0);
  ASSERT_TRUE(plane.Valid());
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x)
      for (int k = 0; k < 2; ++k) {
        uint16_t got, want;
        std::memcpy(&got, plane.GetScanLinePtr(y, 0) + (x * 2 + k) * 2, 2);
        std::memcpy(&want, all.data() + ((y * 5 + x) * 4 + (k == 0 ? 3 : 0)) * 2, 2);
        ASSERT_EQ(got, want) << x << " " << y << " " << k;
      }
}

// Channels past the fourth are stored and chosen like the others, however the file holds
// them: pages of a hyperstack, interleaved samples, sample planes.
TEST_F(TiffSamplesTest, ChannelsPastTheFourthAreStoredAndChosen) {
  struct Case {
    const char* name;
    int depth;
  } cases[] = {{"five_imagej.tif", 2}, {"five_samples.tif", 2}, {"five_planes.tif", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIFFReader reader;
    reader.OpenFile(Path(c.name));
    EXPECT_EQ(reader.GetStoredChannelCount(), 5);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(5, 6, c.depth));
    reader.SetIncludedChannels({0, 1, 2, 4});
    ASSERT_EQ(reader.GetChannelsCount(), ProjectIO::FourChannels);
    for (int z = 0; z < c.depth; ++z) {
      Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(5, 6, 1), 0);
      ASSERT_TRUE(plane.Valid());
      const int stored[] = {0, 1, 2, 4};
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 5; ++x)
          for (int k = 0; k < 4; ++k) {
            uint16_t got;
            std::memcpy(&got, plane.GetScanLinePtr(y, 0) + (x * 4 + k) * 2, 2);
            ASSERT_EQ(got, 1000 * (stored[k] + 1) + z) << x << " " << y << " " << k;
          }
    }
  }
}

// Pages that are no planes of the stack (a preview, a thumbnail first or last, a page marked
// as a reduced image) are left out, named in one line; a page of the stack's size but another
// type between its planes is refused, as leaving it out would move the planes after it.
TEST_F(TiffSamplesTest, PagesThatAreNoPlanesAreLeftOutOrRefused) {
  struct Case {
    const char* name;
    const char* leftOut;  // the warning's middle part
  } cases[] = {
      {"thumblast",
       "page 5 of 5 left out, not planes of its stack (page 5: 3 x 2 pixels of 8-bit unsigned, "
       "marked as a reduced image)"},
      {"thumbfirst",
       "page 1 of 5 left out, not planes of its stack (page 1: 3 x 2 pixels of 8-bit unsigned)"},
      {"rgbpreview",
       "page 5 of 5 left out, not planes of its stack (page 5: 10 x 8 pixels of 3 samples of "
       "8-bit unsigned)"},
      {"flaggedsame",
       "page 1 of 5 left out, not planes of its stack (page 1: 10 x 8 pixels of 16-bit "
       "unsigned, marked as a reduced image)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".tif");
    OvTest::LogCapture log;
    TIFFReader reader;
    reader.OpenFile(path);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(10, 8, 4));
    EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT16);
    EXPECT_EQ(reader.FindIncompleteFile(), "");
    ExpectPlanes(reader, Raw("stack"));
    EXPECT_TRUE(log.Contains("W: TIFF file '" + path + "': " + c.leftOut +
                             "; the stack is its 4 pages of 10 x 8 pixels of 16-bit unsigned"))
        << log.Text();
  }
  TIFFReader reader;
  EXPECT_EQ(TiffRefusal<4>([&] { reader.OpenFile(Path("oddmiddle.tif")); }),
            "cannot open '" + Path("oddmiddle.tif") +
                "': page 2 of 4 holds 10 x 8 pixels of 8-bit unsigned, the "
                "stack's other pages 10 x 8 pixels of 16-bit unsigned");
}

// Files of a series or a time series hold what the first holds, or the list is refused
// naming the file: a stack cut short by a stopped acquisition, a slice of another type.
TEST_F(TiffSamplesTest, FilesOfASeriesHoldWhatTheFirstHolds) {
  {
    // The same four planes, each file with a thumbnail left out: a time series of two.
    TIFFReader reader;
    reader.OpenFiles({Path("thumblast.tif"), Path("thumbfirst.tif")}, true);
    EXPECT_EQ(reader.GetFrameCount(), 2);
    EXPECT_EQ(reader.GetSize().z, 4);
  }
  struct Case {
    std::vector<std::string> files;
    bool stackPerFile;
    std::string refusal;
  } cases[] = {
      {{Path("thumblast.tif"), Path("thumbfirst.tif"), Path("short.tif")},
       false,
       "cannot open '" + Path("short.tif") + "': it holds 3 planes, the first file of the list, '" +
           Path("thumblast.tif") + "', 4; every file of a series or time series holds as many"},
      {{Path("thumblast.tif"), Path("virtual.tif")},
       true,
       "cannot open '" + Path("virtual.tif") +
           "': it holds 7 x 6 pixels of 16-bit unsigned, the first file of the list, '" +
           Path("thumblast.tif") + "', 10 x 8 pixels of 16-bit unsigned"},
      {{Path("type_i2.tif"), Path("type_bei2.tif"), Path("type_i1.tif")},
       true,
       "cannot open '" + Path("type_i1.tif") +
           "': it holds 7 x 5 pixels of 8-bit signed, the first file of the list, '" +
           Path("type_i2.tif") + "', 7 x 5 pixels of 16-bit signed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    TIFFReader reader;
    EXPECT_EQ(TiffRefusal<4>([&] { reader.OpenFiles(c.files, c.stackPerFile); }), c.refusal);
  }
}

// ImageJ's layout for stacks over 4 GiB reads as ImageJ and tifffile read it, in either byte
// order; cut short, it is no such layout but a file cut short.
TEST_F(TiffSamplesTest, ImageJContiguousPlanesReadAsImageJReadsThem) {
  for (const char* name : {"virtual", "virtualbe"}) {
    SCOPED_TRACE(name);
    TIFFReader reader;
    reader.OpenFile(Path(std::string(name) + ".tif"));
    EXPECT_EQ(reader.GetSize(), glm::ivec3(7, 6, 5));
    EXPECT_NEAR(reader.GetVoxelDimensions().z, 3.0f, 1e-6);
    EXPECT_EQ(reader.FindIncompleteFile(), "");
    ExpectPlanes(reader, Raw(name));
  }
  OvTest::LogCapture log;
  TIFFReader cut;
  cut.OpenFile(Path("virtualcut.tif"));
  EXPECT_EQ(cut.GetSize().z, 1);
  EXPECT_EQ(cut.FindIncompleteFile(), "'" + Path("virtualcut.tif") +
                                          "' is incomplete: it holds 1 of the 5 pages its "
                                          "description names");
}

// A file that does not open says why, naming it: a person reads what the file is.
TEST_F(TiffSamplesTest, FilesThatDoNotOpenSayWhy) {
  struct Case {
    std::string path;
    std::string why;
  } cases[] = {
      {Path("missing.tif"), "No such file or directory"},
      {s_dir->Str(), "it is a folder"},
      {Path("empty.tif"), "it is empty, not a TIFF file"},
      {Path("text.tif"), "it is a text file, not a TIFF file (it begins \"x;y;z 1;2;3 \")"},
      {Path("png.tif"),
       "it is not a TIFF file (its first bytes are 89 50 4E 47; a TIFF file begins with II or "
       "MM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    OvTest::LogCapture log;
    TIFFReader reader;
    EXPECT_EQ(TiffRefusal<0>([&] { reader.OpenFile(c.path); }),
              "cannot open '" + c.path + "': " + c.why);
    EXPECT_EQ(log.Text(), "");
  }
  // A header declaring more than its file holds names the sizes.
  OvTest::WriteFile(Path("lie.tif"), OvTest::OneStripTiff(2000000000u, 2000000000u));
  TIFFReader reader;
  const std::string refusal = TiffRefusal<4>([&] { reader.OpenFile(Path("lie.tif")); });
  EXPECT_NE(refusal.find("declares 2000000000 x 2000000000 pixels"), std::string::npos) << refusal;
}

// A stack's depth that its file does not give is taken as its width, in one line saying so.
TEST_F(TiffSamplesTest, AMissingZSpacingIsSaid) {
  struct Case {
    const char* name;
    const char* warning;  // "" none
  } cases[] = {
      {"type_i2.tif", ""},  // no size at all: pixels
      {"calibrated.tif",
       "names no z spacing: its voxels are taken to be as deep as they are wide (0.5 \xC2\xB5m)"},
      {"virtual.tif", ""},  // ImageJ's spacing
      {"planar3.tif", ""},  // a single plane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OvTest::LogCapture log;
    TIFFReader reader;
    reader.OpenFile(Path(c.name));
    if (*c.warning)
      EXPECT_TRUE(log.Contains("W: TIFF file '" + Path(c.name) + "' " + c.warning)) << log.Text();
    else
      EXPECT_FALSE(log.Contains("names no")) << log.Text();
  }
}

}  // namespace
