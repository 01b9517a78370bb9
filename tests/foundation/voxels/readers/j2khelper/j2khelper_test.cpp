// JPEG 2000 decoding against code streams written by opj_compress and decoded by
// opj_decompress at test time.
#include "foundation/voxels/readers/j2khelper/j2khelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/logcapture.h"
#include "support/readertest.h"
#include "support/tempdir.h"

namespace {

// "<name>.j2k" code streams and "<name>.raw", the samples given to opj_compress (planar,
// big-endian above 8 bits).
const char* kJ2kFixtures = R"PY(
import sys, os, subprocess, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(103)
def P(n): return os.path.join(d, n)
def run(*a): subprocess.run(a, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def j2k(name, planes, bits, signed, layout=''):
    planes = np.asarray(planes)
    dtype = ('>i2' if signed else '>u2') if bits > 8 else ('i1' if signed else 'u1')
    planes.astype(dtype).tofile(P(name + '.raw'))
    h, w = planes.shape[-2:]
    comps = planes.shape[0] if planes.ndim == 3 else 1
    run('opj_compress', '-i', P(name + '.raw'), '-o', P(name + '.j2k'), '-n', '2',
        '-F', f'{w},{h},{comps},{bits},{"s" if signed else "u"}' + layout)
j12 = np.minimum(np.arange(64 * 48).reshape(48, 64) * 2, 4095); j12[0, 0] = 4095
j2k('j12', j12, 12, False)
s = rng.integers(-1000, 3000, (40, 32)); s[3, 4] = -1024
j2k('jsigned', s, 16, True)
j2k('j10', rng.integers(0, 1024, (40, 32)), 10, False)
j2k('jrgb', rng.integers(0, 256, (3, 40, 32)), 8, False)
j2k('j5', rng.integers(0, 256, (5, 40, 32)), 8, False)
j2k('jsub', rng.integers(0, 256, (3, 40, 32)), 8, False, '@1x1:2x2:2x2')
run('opj_decompress', '-i', P('jrgb.j2k'), '-o', P('jrgb_dec.raw'))
code = open(P('j12.j2k'), 'rb').read()
open(P('jtrunc.j2k'), 'wb').write(code[:len(code) * 2 // 3])
)PY";

// The fixture files are made once for the whole suite, because each build runs Python and the
// OpenJPEG tools. SetUp then fails each test with the script's output if that run did not succeed.
class J2kTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_fixtures = new OvTest::PythonFixtures(kJ2kFixtures); }
  static void TearDownTestSuite() {
    delete s_fixtures;
    s_fixtures = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_fixtures->Ready()) << s_fixtures->Output(); }
  static std::vector<uint8_t> Bytes(const std::string& name) { return s_fixtures->Bytes(name); }
  // The samples opj_compress was given, as ints, planar.
  static std::vector<int> Samples(const std::string& name, int bytes, bool isSigned) {
    const std::vector<uint8_t> raw = Bytes(name + ".raw");
    std::vector<int> out;
    // Testing i + bytes drops an incomplete sample at the end instead of reading past the buffer.
    for (size_t i = 0; i + bytes <= raw.size(); i += bytes) {
      int v = bytes == 2 ? (raw[i] << 8 | raw[i + 1]) : raw[i];
      // Narrowing to the signed type restores the sign: the bytes FC 00 first join to 64512 and
      // then become -1024.
      if (isSigned) v = bytes == 2 ? int(int16_t(v)) : int(int8_t(v));
      out.push_back(v);
    }
    return out;
  }
  // Decodes `name`.j2k with a record whose window is centre 40, width 400.
  static DICOMReader::Description Decode(const std::string& name, DICOMFileInfo& info) {
    const std::vector<uint8_t> code = Bytes(name + ".j2k");
    // Starts from a fresh record each time, since decoding rewrites the window and a second call
    // would otherwise scale values that are already scaled.
    info = DICOMFileInfo("x");
    info.m_fWindowCenter = 40.0f;
    info.m_fWindowWidth = 400.0f;
    return DecodeJ2k(code.data(), code.size(), info);
  }

  static OvTest::PythonFixtures* s_fixtures;
};

OvTest::PythonFixtures* J2kTest::s_fixtures = nullptr;

TEST_F(J2kTest, SixteenBitOutputIsWidenedAndShifted) {
  const struct {
    const char* name;
    bool isSigned;
    // Stretches the stream's range to 16 bits: 65535 / 4095 for 12 bits and 65535 / 1023 for 10
    // bits. Samples that already have 16 bits keep a factor of 1.
    float factor;
    // Added before scaling. For the signed stream it lifts the smallest sample, -1024, to 0.
    int shift;
  } cases[] = {
      {"j12", false, 16.003662f, 0},
      {"j10", false, 64.061584f, 0},
      {"jsigned", true, 1.0f, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DICOMFileInfo info;
    DICOMReader::Description d = Decode(c.name, info);
    // Takes ownership before the first assertion, because a failing ASSERT returns from the test
    // at once.
    std::unique_ptr<uint8_t[]> owned(d.m_pData);
    ASSERT_NE(d.m_pData, nullptr);
    EXPECT_EQ(d.m_dataType, ProjectIO::UINT16);
    EXPECT_EQ(d.m_bitDepth, 16);
    EXPECT_EQ(d.m_channels, ProjectIO::SingleChannel);
    const std::vector<int> samples = Samples(c.name, 2, c.isSigned);
    ASSERT_EQ(samples.size(), size_t(d.m_width) * d.m_height);
    std::vector<uint16_t> out(samples.size());
    std::memcpy(out.data(), d.m_pData, out.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      // Repeats the calculation in float and cuts off the fraction; rounding, or working in
      // double, could differ by one from the decoder's output.
      const uint16_t expected =
          uint16_t(std::min(65535.0f, std::floor(float(samples[i] + c.shift) * c.factor)));
      ASSERT_EQ(out[i], expected) << "sample " << i;
    }
    // The window must move with the samples. For the signed stream the centre becomes (40 + 1024)
    // * 1 = 1064, while the width is scaled but never shifted.
    EXPECT_NEAR(info.m_fWindowCenter, (40.0f + c.shift) * c.factor, 0.01);
    EXPECT_NEAR(info.m_fWindowWidth, 400.0f * c.factor, 0.01);
  }
  DICOMFileInfo info;
  DICOMReader::Description d = Decode("j12", info);
  // The largest 12-bit sample ends one below the top: 4095 times the float factor is just under
  // 65535, and the fraction is dropped.
  EXPECT_EQ(reinterpret_cast<uint16_t*>(d.m_pData)[0], 65534) << "4095 at 12 bits";
  delete[] d.m_pData;
}

TEST_F(J2kTest, ComponentsArePackedPerPixel) {
  // Three components: the same samples as opj_decompress, interleaved.
  DICOMFileInfo info;
  DICOMReader::Description rgb = Decode("jrgb", info);
  std::unique_ptr<uint8_t[]> ownedRgb(rgb.m_pData);
  EXPECT_EQ(rgb.m_channels, ProjectIO::ThreeChannels);
  EXPECT_EQ(rgb.m_dataType, ProjectIO::UINT8);
  // The reference is planar and the decoder's output is interleaved. With n = 32 * 40 = 1280, the
  // second component of pixel 2 is at 1282 in the reference and at 2 * 3 + 1 = 7 in the output.
  const std::vector<uint8_t> planar = Bytes("jrgb_dec.raw");
  const size_t n = size_t(rgb.m_width) * rgb.m_height;
  ASSERT_EQ(planar.size(), 3 * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < 3; ++k) ASSERT_EQ(rgb.m_pData[i * 3 + k], planar[k * n + i]);
  // Five components: the first four of each pixel.
  DICOMReader::Description five = Decode("j5", info);
  std::unique_ptr<uint8_t[]> ownedFive(five.m_pData);
  EXPECT_EQ(five.m_channels, ProjectIO::FourChannels);
  // Compared with the samples given to the encoder, which works because opj_compress is lossless
  // by default. The fifth plane is left out, and n still fits because both images are 32 by 40.
  const std::vector<int> samples = Samples("j5", 1, false);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < 4; ++k) ASSERT_EQ(five.m_pData[i * 4 + k], samples[k * n + i]);
}

TEST_F(J2kTest, FailuresThrowWithTheirMessage) {
  OvTest::LogCapture log;
  DICOMFileInfo info;
  // Turns the outcome into a string so that each case fits on one line. An exception that is not a
  // logic_error escapes and fails the test.
  auto message = [&](const std::vector<uint8_t>& code, bool null) -> std::string {
    try {
      // The null case keeps the real length, so the pointer alone can cause the failure.
      DICOMReader::Description d = DecodeJ2k(null ? nullptr : code.data(), code.size(), info);
      delete[] d.m_pData;
    } catch (const std::logic_error& e) {
      return e.what();
    }
    return "no exception";
  };
  // Its second and third components are subsampled 2x2, so they are smaller than the first and
  // cannot be packed pixel by pixel.
  EXPECT_EQ(message(Bytes("jsub.j2k"), false), "Components have different sizes or precisions.");
  EXPECT_EQ(message(Bytes("j12.j2k"), true), "input data is null");
  // The stream stops after two thirds of its bytes. The exact wording is left open; what counts is
  // an exception with a message, not a partly decoded image.
  const std::string truncated = message(Bytes("jtrunc.j2k"), false);
  EXPECT_NE(truncated, "no exception");
  EXPECT_FALSE(truncated.empty());
  const std::vector<uint8_t> junk(64, 0x55);
  EXPECT_NE(message(junk, false), "no exception");
}

}  // namespace
