// The PNG series reader against files written by PIL (checked with pngcheck) at test time.
#include "foundation/voxels/readers/pngreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/logcapture.h"
#include "support/readertest.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// Writes "<name>.png" and "<name>.raw", the voxels the reader must deliver (packed rows).
const char* kPngFixtures = R"PY(
import sys, os, subprocess, numpy as np
from PIL import Image
d = sys.argv[1]
rng = np.random.default_rng(107)
def P(n): return os.path.join(d, n)
def out(name, a): np.ascontiguousarray(a).tofile(P(name + '.raw'))
def check(name, form):
    text = subprocess.run(['pngcheck', '-v', P(name + '.png')], capture_output=True, text=True).stdout
    assert form in text, (name, form, text)

# 16-bit grey: the file's bytes 01 02 (most significant first) are the sample 0x0102.
g16 = rng.integers(0, 65535, (5, 7)).astype(np.uint16); g16[0, 0] = 0x0102
Image.fromarray(g16, 'I;16').save(P('grey16.png'))
check('grey16', '16-bit grayscale')
out('grey16', g16)

pal = rng.integers(0, 256, (256, 3), dtype=np.uint8)
idx = rng.integers(0, 256, (6, 9), dtype=np.uint8)
im = Image.fromarray(idx, 'P'); im.putpalette(pal.tobytes()); im.save(P('pal8.png'))
check('pal8', '8-bit palette')
out('pal8', pal[idx])

idx4 = rng.integers(0, 16, (5, 9), dtype=np.uint8); idx4[0, :3] = [15, 1, 2]
im = Image.fromarray(idx4, 'P'); im.putpalette(pal[:16].tobytes()); im.save(P('pal4.png'), bits=4)
check('pal4', '4-bit palette')
out('pal4', pal[:16][idx4])

b1 = rng.integers(0, 2, (2, 9)).astype(bool)
Image.fromarray(b1).save(P('bits1.png'))
check('bits1', '1-bit grayscale')
out('bits1', b1.astype(np.uint8) * 255)

la = rng.integers(0, 256, (4, 5, 2), dtype=np.uint8)
Image.fromarray(la, 'LA').save(P('greyalpha.png'))
check('greyalpha', 'grayscale+alpha')
out('greyalpha', la)

rgba = rng.integers(0, 256, (3, 5, 4), dtype=np.uint8)
Image.fromarray(rgba, 'RGBA').save(P('rgba.png'))
out('rgba', rgba)

interlaced = rng.integers(0, 256, (13, 11, 3), dtype=np.uint8)
Image.fromarray(interlaced, 'RGB').save(P('interlaced.png'), interlace=1)
check('interlaced', 'interlaced')
out('interlaced', interlaced)

for i in range(3):
    Image.fromarray(np.full((4, 6), 10 * (i + 1), np.uint8)).save(P(f'series{i}.png'))
Image.fromarray(np.full((5, 6), 99, np.uint8)).save(P('larger.png'))
Image.fromarray(np.ones((4, 6), bool)).save(P('series_bits1.png'))
open(P('zeros.png'), 'wb').write(bytes(100))
open(P('text.png'), 'w').write('a list of files, not an image\n')
)PY";

// Shares one set of generated files between the tests below: the Python script runs once for the
// suite, and a test names a fixture by its base name, with Path giving the PNG and Raw the voxels
// expected from it.
class PngReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_fixtures = new OvTest::PythonFixtures(kPngFixtures); }
  static void TearDownTestSuite() {
    delete s_fixtures;
    s_fixtures = nullptr;
  }
  // A fatal failure in SetUp makes gtest skip the test body, so when the script fails each test
  // reports the script's output instead of errors about files that were not written.
  void SetUp() override { ASSERT_TRUE(s_fixtures->Ready()) << s_fixtures->Output(); }
  static std::string Path(const std::string& name) { return s_fixtures->Path(name + ".png"); }
  // Works just for names the script passes to out(); the series, larger, zeros and text files have
  // no .raw beside them.
  static std::vector<uint8_t> Raw(const std::string& name) {
    return s_fixtures->Bytes(name + ".raw");
  }

  static OvTest::PythonFixtures* s_fixtures;
};

OvTest::PythonFixtures* PngReaderTest::s_fixtures = nullptr;

// Palette indices come out as the RGB colours they select, so pal8 and pal4 have three channels
// although the file stores one index per pixel; grey, alpha and interlaced images keep their own
// channels.
TEST_F(PngReaderTest, SamplesAsStored) {
  const struct {
    const char* name;
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
  } cases[] = {
      {"grey16", ProjectIO::UINT16, ProjectIO::SingleChannel},
      {"pal8", ProjectIO::UINT8, ProjectIO::ThreeChannels},
      {"pal4", ProjectIO::UINT8, ProjectIO::ThreeChannels},
      {"bits1", ProjectIO::UINT8, ProjectIO::SingleChannel},
      {"greyalpha", ProjectIO::UINT8, ProjectIO::TwoChannels},
      {"rgba", ProjectIO::UINT8, ProjectIO::FourChannels},
      {"interlaced", ProjectIO::UINT8, ProjectIO::ThreeChannels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PNGReader reader;
    reader.OpenFiles({Path(c.name)});
    EXPECT_EQ(reader.GetDataType(), c.type);
    EXPECT_EQ(reader.GetChannelsCount(), c.channels);
    // PackedBytes drops the row padding, since the .raw files have none: pal4, 9 x 5 pixels of 3
    // bytes, compares 135 bytes. Size and content are checked at once.
    EXPECT_EQ(OvTest::PackedBytes(OvTest::ReadPlane(reader, 0)), Raw(c.name));
  }
  PNGReader grey16;
  grey16.OpenFiles({Path("grey16")});
  uint16_t first = 0;
  // Checks the byte order against a fixed number rather than a file: the PNG stores 01 02, and a
  // reader that copied these bytes unswapped on a little-endian host would give 0x0201. memcpy
  // reads the sample without assuming the pointer is aligned for uint16_t.
  std::memcpy(&first, OvTest::ReadPlane(grey16, 0).GetScanLinePtr(0, 0), 2);
  EXPECT_EQ(first, 0x0102);
  EXPECT_TRUE(grey16.GetSampleMapping().IsNeutral());
  // Grey of one bit is spread over 0..255, and says so.
  PNGReader bits1;
  bits1.OpenFiles({Path("bits1")});
  // The factor takes the stored 1 to the delivered 255, matching the script's multiplication by
  // 255 for bits1.raw.
  EXPECT_EQ(bits1.GetSampleMapping().widening, 255.0);
}

// Opening does not throw for these files; what is wrong with them is asked for afterwards through
// FindIncompleteFile, which answers with a text naming the file.
TEST_F(PngReaderTest, AFileOfAnotherKindIsNamedAsNoPng) {
  PNGReader reader;
  reader.OpenFiles({Path("text")});
  EXPECT_EQ(reader.FindIncompleteFile(),
            "'" + Path("text") + "' is not a PNG file: it does not begin with the PNG signature");
  PNGReader zeros;
  // The bad file stands second, behind a good one, so a check of the first file alone would miss
  // it.
  zeros.OpenFiles({Path("series0"), Path("zeros")});
  EXPECT_NE(zeros.FindIncompleteFile().find("is not a PNG file"), std::string::npos);
  // A one-bit slice among 8-bit ones would be widened by another factor.
  PNGReader depths;
  // Both files are 6 x 4 pixels, so the bit depth is what sets them apart: a stored 1 would become
  // 255 in one slice and stay 1 in the other.
  depths.OpenFiles({Path("series0"), Path("series_bits1")});
  EXPECT_EQ(depths.FindIncompleteFile(),
            "'" + Path("series_bits1") + "' is unlike the first file of the series");
}

TEST_F(PngReaderTest, SeriesPlanesAndFailures) {
  OvTest::LogCapture log;
  PNGReader reader;
  // The first file sets width and height, and each listed file counts as a plane, readable or not:
  // four names give a depth of 4 even though the third has 5 rows and the fourth does not exist.
  reader.OpenFiles({Path("series0"), Path("series1"), Path("larger"), Path("missing")});
  EXPECT_EQ(reader.GetSize(), glm::ivec3(6, 4, 4));
  const struct {
    int z;
    // A z outside the stack wraps round by the depth of 4: 5 - 4 = 1 and -3 + 4 = 1, so both give
    // plane 1 with its value 20. Planes 2 and 3, the larger and the missing file, come back as
    // zeros.
    uint8_t value;
  } planes[] = {{0, 10}, {1, 20}, {5, 20}, {2, 0}, {3, 0}, {-3, 20}};
  for (const auto& p : planes) {
    const std::vector<uint8_t> plane = OvTest::PackedBytes(OvTest::ReadPlane(reader, p.z));
    // 6 x 4 pixels of one byte. A plane that could not be read must still have its full size, or
    // the count below would prove nothing.
    ASSERT_EQ(plane.size(), 24u);
    EXPECT_EQ(std::count(plane.begin(), plane.end(), p.value), 24) << p.z;
  }
  EXPECT_TRUE(log.Contains("PNG file " + Path("larger") + " is inconsistent")) << log.Text();
  // Emptied so that the next message can only come from the read that follows.
  log.Clear();
  // Rows 1 to 3 of a plane of 4 rows: a part of a plane gives an invalid raster and a log line,
  // not a cropped copy.
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0, 1, 0), glm::ivec3(6, 3, 1), 0).Valid());
  EXPECT_TRUE(log.Contains("Reading arbitrary block from tiff not supported"));

  PNGReader empty;
  // With an unreadable first file there is no width or height to go by, so the size is 0 x 0 x 2
  // and even the good second file yields no raster.
  empty.OpenFiles({Path("zeros"), Path("series0")});
  EXPECT_EQ(empty.GetSize(), glm::ivec3(0, 0, 2));
  EXPECT_FALSE(OvTest::ReadPlane(empty, 1).Valid());

  // The caller's own raster is filled when it has the series' shape.
  Raster mine = Raster::ConstructEmpty(Raster::R8, glm::ivec3(6, 4, 1));
  ASSERT_TRUE(reader.ReadPlaneInto(mine, 1));
  // The last pixel of the last row, which shows that the fill reached the end of the raster.
  EXPECT_EQ(mine.GetScanLinePtr(3, 0)[5], 20);
  // One row too many: the shape has to match exactly, and the result is false rather than a partly
  // filled raster.
  Raster other = Raster::ConstructEmpty(Raster::R8, glm::ivec3(6, 5, 1));
  EXPECT_FALSE(reader.ReadPlaneInto(other, 1));
}

// The opener over a list: slices in the list's order whatever the names, an empty list, and
// a file unlike the first read as zeros.
TEST_F(PngReaderTest, OpenPNGsStacksTheListAsGiven) {
  const std::vector<std::string> orders[] = {
      {Path("series2"), Path("series0"), Path("series1")},
      {Path("series0"), Path("series1"), Path("series2")},
  };
  // File seriesN is filled with 10 * (N + 1), so the list 2, 0, 1 must read 30, 10, 20. An opener
  // that sorted by name would give 10, 20, 30 for both lists.
  const uint8_t expected[][3] = {{30, 10, 20}, {10, 20, 30}};
  for (int o = 0; o < 2; ++o) {
    DataProvider provider = OpenPNGs(orders[o]);
    EXPECT_EQ(provider.GetSize(), glm::ivec3(6, 4, 3));
    for (int z = 0; z < 3; ++z) {
      const std::vector<uint8_t> plane = OvTest::PackedBytes(OvTest::ReadPlane(provider, z));
      EXPECT_EQ(std::count(plane.begin(), plane.end(), expected[o][z]), 24) << o << " " << z;
    }
  }
  EXPECT_EQ(OpenPNGs({}).GetSize(), glm::ivec3(0));
  OvTest::LogCapture log;
  DataProvider mixed = OpenPNGs({Path("series0"), Path("larger")});
  const std::vector<uint8_t> unlike = OvTest::PackedBytes(OvTest::ReadPlane(mixed, 1));
  // The file has 6 x 5 pixels, but its plane keeps the first file's 6 x 4, hence 24 zeros.
  EXPECT_EQ(std::count(unlike.begin(), unlike.end(), 0), 24);
  EXPECT_TRUE(log.Contains("is inconsistent"));
}

}  // namespace
