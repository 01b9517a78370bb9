// The JPEG series reader against files written by PIL and decoded by djpeg at test time.
#include "foundation/voxels/readers/jpegreader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/logcapture.h"
#include "support/readertest.h"
#include "support/tempdir.h"

namespace {

// Writes "<name>.jpg" and "<name>.raw", djpeg's samples of it (the PNM payload).
const char* kJpegFixtures = R"PY(
import sys, os, subprocess, numpy as np
from PIL import Image
d = sys.argv[1]
rng = np.random.default_rng(1071)
def P(n): return os.path.join(d, n)
def save(name, image, **kw):
    image.save(P(name + '.jpg'), **kw)
    pnm = subprocess.run(['djpeg', '-pnm', P(name + '.jpg')], capture_output=True, check=True).stdout
    # Header: magic, width height, maxval, each followed by one whitespace byte.
    fields, at = 0, 0
    while fields < 4:
        while pnm[at] in b' \n\t\r': at += 1
        while pnm[at] not in b' \n\t\r': at += 1
        fields += 1
    open(P(name + '.raw'), 'wb').write(pnm[at + 1:])
save('grey', Image.fromarray(rng.integers(0, 256, (37, 53), dtype=np.uint8), 'L'), quality=85)
photo = rng.integers(0, 256, (30, 41, 3), dtype=np.uint8); photo[:15] = (200, 30, 60)
save('colour', Image.fromarray(photo, 'RGB'), quality=90)
save('progressive', Image.fromarray(photo, 'RGB'), quality=70, progressive=True)
for i in range(3):
    save(f'series{i}', Image.fromarray(np.full((8, 8), 40 * (i + 1), np.uint8), 'L'), quality=100)
save('larger', Image.fromarray(np.full((9, 8), 7, np.uint8), 'L'), quality=100)
data = open(P('colour.jpg'), 'rb').read()
open(P('cut.jpg'), 'wb').write(data[:len(data) // 2])
pnm = subprocess.run(['djpeg', '-pnm', P('cut.jpg')], capture_output=True).stdout
open(P('cut.raw'), 'wb').write(pnm[-41 * 30 * 3:])
open(P('zeros.jpg'), 'wb').write(bytes(300))
)PY";

// The images and djpeg's samples of them are made once and shared by all tests, which only read
// them. SetUp reports the script's output when PIL or djpeg is not available.
class JpegReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_fixtures = new OvTest::PythonFixtures(kJpegFixtures); }
  static void TearDownTestSuite() {
    delete s_fixtures;
    s_fixtures = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_fixtures->Ready()) << s_fixtures->Output(); }
  // Builds a path without checking it, so it also serves for a file that was never written.
  static std::string Path(const std::string& name) { return s_fixtures->Path(name + ".jpg"); }
  static std::vector<uint8_t> Raw(const std::string& name) {
    return s_fixtures->Bytes(name + ".raw");
  }

  static OvTest::PythonFixtures* s_fixtures;
};

OvTest::PythonFixtures* JpegReaderTest::s_fixtures = nullptr;

TEST_F(JpegReaderTest, SamplesEqualDjpeg) {
  const struct {
    const char* name;
    ProjectIO::Channels channels;
  } cases[] = {{"grey", ProjectIO::SingleChannel},
               {"colour", ProjectIO::ThreeChannels},
               {"progressive", ProjectIO::ThreeChannels}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JPEGReader reader;
    reader.OpenFiles({Path(c.name)});
    EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT8);
    EXPECT_EQ(reader.GetChannelsCount(), c.channels);
    // Allows no tolerance: each sample must equal djpeg's. The reference has no row padding, so
    // the 53 by 37 grey image is exactly 1961 bytes.
    EXPECT_EQ(OvTest::PackedBytes(OvTest::ReadPlane(reader, 0)), Raw(c.name));
  }
}

TEST_F(JpegReaderTest, SeriesPlanesAndFailures) {
  OvTest::LogCapture log;
  JPEGReader reader;
  // The first file sets width and height, and the number of files sets the depth. The larger and
  // undecodable files therefore still count as planes.
  reader.OpenFiles({Path("series0"), Path("series1"), Path("larger"), Path("zeros")});
  EXPECT_EQ(reader.GetSize(), glm::ivec3(8, 8, 4));
  // Plane 5 of a series of four wraps round to 5 % 4 = 1 and gives 80. Planes 2 and 3, one of the
  // wrong size and one that is not a JPEG, come back as full planes of zeros.
  const struct {
    int z;
    uint8_t value;
  } planes[] = {{0, 40}, {1, 80}, {5, 80}, {2, 0}, {3, 0}};
  for (const auto& p : planes) {
    const std::vector<uint8_t> plane = OvTest::PackedBytes(OvTest::ReadPlane(reader, p.z));
    ASSERT_EQ(plane.size(), 64u);
    EXPECT_EQ(std::count(plane.begin(), plane.end(), p.value), 64) << p.z;
  }
  EXPECT_TRUE(log.Contains("JPEG file " + Path("larger") + " is inconsistent")) << log.Text();
  // Cleared so that the next check can match nothing but the message of the partial read.
  log.Clear();
  // Asks for 4 of the 8 rows: a plane is served whole or not at all.
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(8, 4, 1), 0).Valid());
  EXPECT_TRUE(log.Contains("Reading arbitrary block from a sequence of jpegs is not supported"));

  // If the first file is absent or undecodable, there is no size to work with. Width and height
  // stay 0 while the depth is still 2, and plane 1 is refused although its own file is good.
  for (const char* first : {"zeros", "missing"}) {
    JPEGReader empty;
    empty.OpenFiles({Path(first), Path("series0")});
    EXPECT_EQ(empty.GetSize(), glm::ivec3(0, 0, 2)) << first;
    EXPECT_FALSE(OvTest::ReadPlane(empty, 1).Valid()) << first;
  }

  // A file cut short decodes as far as the library gets, as djpeg shows it.
  JPEGReader cut;
  // The intact file comes first to fix the size at 41 by 30, so the shortened one is decoded as a
  // later plane.
  cut.OpenFiles({Path("colour"), Path("cut")});
  EXPECT_EQ(OvTest::PackedBytes(OvTest::ReadPlane(cut, 1)), Raw("cut"));
}

TEST_F(JpegReaderTest, ConcurrentPlaneReads) {
  // The grey file has another size and channel count; the threads never read it, as i % 2 picks
  // plane 0 or 1.
  DataProvider provider = OpenJPEGs({Path("colour"), Path("progressive"), Path("grey")});
  ASSERT_EQ(provider.GetSize(), glm::ivec3(41, 30, 3));
  const std::vector<uint8_t> colour = Raw("colour"), progressive = Raw("progressive");
  // The threads make 8 * 20 = 160 reads that alternate between two different images, so decoder
  // state shared between calls would show up as a mismatch.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i)
        if (OvTest::PackedBytes(OvTest::ReadPlane(provider, i % 2)) !=
            (i % 2 ? progressive : colour))
          ++mismatches;
    });
  // All threads must have finished before the count is read and the provider and reference samples
  // go out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
