// Shared tables and ipow: palette wrap-around, colour values, the tilt and axis matrices,
// the lookup maps, and ipow's wrap and negative-exponent report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "printfunc.h"
#include "qfframework/qfcommon.h"
#include "support/logcapture.h"

namespace {

// Each channel wraps by its own size. The index must not be negative: the sizes are unsigned, so
// -1 would convert to a huge value and land on slot 15 of 24, not on 23.
glm::ivec3 Palette(int i) {
  return {kPaletteRed[i % kPaletteRed.size()], kPaletteGreen[i % kPaletteGreen.size()],
          kPaletteBlue[i % kPaletteBlue.size()]};
}

TEST(Common, PaletteAndColours) {
  ASSERT_EQ(kPaletteRed.size(), 24u);
  ASSERT_EQ(kPaletteGreen.size(), 24u);
  ASSERT_EQ(kPaletteBlue.size(), 24u);
  struct Case {
    int index;
    glm::ivec3 rgb;
  };
  // Indices 24, 25 and 47 wrap to 0, 1 and 23, so their colours repeat those rows.
  const std::vector<Case> cases = {{0, {255, 0, 0}},    {1, {127, 255, 0}},    {7, {207, 63, 255}},
                                   {13, {0, 255, 63}},  {23, {255, 127, 159}}, {24, {255, 0, 0}},
                                   {25, {127, 255, 0}}, {47, {255, 127, 159}}};
  for (const auto& c : cases) EXPECT_EQ(Palette(c.index), c.rgb) << c.index;

  ASSERT_EQ(kColorNames.size(), 7u);
  ASSERT_EQ(kColors.size(), 7u);
  EXPECT_EQ(kColorNames[4], "Cyan");
  // The expected values are 150/255 and 200/255, compared with a tolerance because neither is
  // exact in binary.
  EXPECT_NEAR(kColors[4].g, 0.5882353f, 1e-6f);
  EXPECT_NEAR(kColors[4].b, 0.7843137f, 1e-6f);
  EXPECT_EQ(kColors[4].r, 0.0f);
  EXPECT_EQ(kColors[4].a, 1.0f);
  EXPECT_NEAR(kColors[1].g, 120 / 255.0f, 1e-7f);
}

TEST(Common, TiltAndAxisMatrices) {
  struct Case {
    const char* name;
    glm::vec4 product, expected;
  };
  // The tilt turns by -30 degrees about x: cosine 0.8660254, sine -0.5. Its 4x4 form also maps w
  // to 0, whereas the axis change keeps w at 1. The 3x3 result is padded with a 0 so that it fits
  // the same four-component check.
  const std::vector<Case> cases = {
      {"tilt y", kPointerTilt * glm::vec4(0, 1, 0, 0), {0, 0.8660254f, -0.5f, 0}},
      {"tilt z", kPointerTilt * glm::vec4(0, 0, 1, 0), {0, 0.5f, 0.8660254f, 0}},
      {"tilt w", kPointerTilt * glm::vec4(0, 0, 0, 1), {0, 0, 0, 0}},
      {"y up to z up", kYUpToZUp * glm::vec4(0, 1, 0, 1), {0, 0, 1, 1}},
      {"z to -y", kYUpToZUp * glm::vec4(0, 0, 1, 1), {0, -1, 0, 1}},
      {"tilt3 y", glm::vec4(kPointerTilt3 * glm::vec3(0, 1, 0), 0), {0, 0.8660254f, -0.5f, 0}},
  };
  for (const auto& c : cases)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.product[k], c.expected[k], 1e-7f) << c.name << k;
}

TEST(Common, LookupTables) {
  EXPECT_EQ(kTrackingColorNames.size(), 9u);
  EXPECT_EQ(kTrackingColorNames.at(7), "Eraser");
  EXPECT_EQ(kTrackingColorNames.at(8), "Unknown");
  EXPECT_EQ(kTrackingColors.size(), 7u);
  EXPECT_EQ(kTrackingColors.at(6), glm::ivec3(139, 0, 139));
  EXPECT_EQ(kTrackingColors.at(0), glm::ivec3(240, 0, 15));
  EXPECT_EQ(kTraceColorIds.size(), 8u);
  // Checks that both tables agree on each id; at() throws if an id has no name. There are nine
  // names for eight ids, so the reverse lookup isn't complete.
  for (const auto& [name, id] : kTraceColorIds) EXPECT_EQ(kTrackingColorNames.at(id), name);
  EXPECT_EQ(kDICOMVRCodes.size(), 28u);
  // The entries are found by position, so inserting or reordering one shifts the codes after it.
  EXPECT_STREQ(kDICOMVRCodes[0], "AE");
  EXPECT_STREQ(kDICOMVRCodes[18], "SQ");
  EXPECT_STREQ(kDICOMVRCodes[26], "UN");
  EXPECT_STREQ(kDICOMVRCodes[27], "Implicit");
  EXPECT_EQ(std::string(kBase64Alphabet).size(), 64u);
  EXPECT_EQ(std::string(kProteinDownloadBase).rfind("https://", 0), 0u);
  // Compares the last three characters, which also rules out a trailing slash.
  EXPECT_EQ(std::string(kRemoteVolumeServiceBase)
                .substr(std::string(kRemoteVolumeServiceBase).size() - 3),
            "/v1");
  EXPECT_STREQ(kRemoteVolumeTokenSetting, "bossdbToken");
  EXPECT_STREQ(kRemoteVolumeServiceBaseSetting, "bossdbBaseUrl");
  EXPECT_EQ(kProductName, L"Orvanta");
}

TEST(Common, IntegerPower) {
  struct Case {
    int base, exp, result;
  };
  // Results wrap modulo 2^32: 3^20 is 3486784401, and subtracting 4294967296 gives -808182895. The
  // smallest int is written as a subtraction because 2147483648 doesn't fit in an int. Any base to
  // the power 0 gives 1, including 0.
  const std::vector<Case> cases = {{2, 10, 1024},
                                   {-3, 3, -27},
                                   {7, 0, 1},
                                   {0, 0, 1},
                                   {2, 31, -2147483647 - 1},
                                   {2, 32, 0},
                                   {3, 20, -808182895},
                                   {-1, 1001, -1},
                                   {10, 9, 1000000000}};
  for (const auto& c : cases) EXPECT_EQ(ipow(c.base, c.exp), c.result) << c.base << "^" << c.exp;

  // Created after the table loop, so the first captured line belongs to the negative exponent,
  // which is reported and yields 0.
  OvTest::LogCapture log;
  EXPECT_EQ(ipow(2, -1), 0);
  const auto lines = log.Lines();
  ASSERT_GE(lines.size(), 4u) << log.Text();
  EXPECT_EQ(lines[0].rfind("W: sources/qfframework/qfcommon.cpp(", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("): exp >= 0"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[3], "W: Exponent of ipow must be > 0");
}

}  // namespace
