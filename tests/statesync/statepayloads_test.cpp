// The byte layouts of the composite values, read back by an independent decoder (python3
// struct), and the sizes that section writes compute before encoding.
#include "statesync/statepayloads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/worldstate.h"
#include "support/hex.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

// Encodes values into a growing memory file and judges the bytes from two sides. The layout test
// passes them as hex to one Python script, whose struct module unpacks them, so the C++ reading
// code has no say in the result. The size test compares StateSync::EncodedSize with the length of
// the same encoding. The other tests cover the update writers and what a section read does to a
// list that already has entries.
template <typename T>
std::string Encoded(const T& value) {
  QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  QFSerialisation::Write(file, value);
  return std::string(reinterpret_cast<const char*>(file.GetPointerConst()), file.GetSize());
}

// isSelected is set, yet the expected tuple has no value for it: one arrow is 10 floats, 8 ints, 3
// floats and the id, 40 + 32 + 12 + 4 = 88 bytes, so two arrows and their count make 180.
DecoratorToolManager::Arrow MakeArrow(int id) {
  DecoratorToolManager::Arrow arrow;
  arrow.a = {1, 2, 3, 4};
  arrow.b = {5, 6, 7, 8};
  arrow.threshold_along = {0.5f, 0.25f};
  arrow.color = {255, 128, 0, 255};
  arrow.alternativeColor = {1, 2, 3, 4};
  arrow.length = 9;
  arrow.aRadius = 0.125f;
  arrow.bRadius = 0.375f;
  arrow.isSelected = true;
  arrow.id = id;
  return arrow;
}

TEST(StatePayloads, LayoutsReadBackFieldByField) {
  OnionTrackingManager::OnionPointSeries series;
  series.m_color = {1, 2, 3};
  // The keys are given as 4, 2 but expected back as 2, 4: the encoding follows key order, not
  // insertion order.
  series.m_framePositions = {{4, {1, 1, 1}}, {2, {2, 2, 2}}};
  Raster raster = Raster::ConstructEmpty(Raster::R8, {16, 1, 1});
  for (int i = 0; i < 16; ++i) raster.GetScanLinePtr(0, 0)[i] = uint8_t(i);
  DrawingManager::DrawingNode node{{1, 2, 3}, {4, 5, 6}, {255, 0, 15}, 0.5f, 0xFFFF, 2, 1};
  MaskStroke stroke;
  stroke.position = {1, 2, 3};
  stroke.radius = 4;
  stroke.flags = 512 + 256 + 7;
  // Element [c][r] holds 4 * c + r, so [2][1] is 9. Reading back 0 to 15 in sequence proves that
  // the matrix is written column by column.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) stroke.brushOrientation[c][r] = float(4 * c + r);
  WhiteboardStroke whiteboard{{10, 20}, {30, 40}, {255, 0, 128, 255}, 2.5f};

  // The leading < in each format turns off struct's padding. The drawing node depends on it: 10
  // floats, a uint16 and two ints are 40 + 2 + 8 = 50 bytes, while native alignment would add two
  // bytes after the uint16 and expect 52.
  const struct {
    const char* name;
    std::string bytes;
    size_t size;
    const char* format;
    const char* expected;
  } cases[] = {
      {"no arrows", Encoded(std::vector<DecoratorToolManager::Arrow>()), 4, "<i", "(0,)"},
      {"two arrows", Encoded(std::vector<DecoratorToolManager::Arrow>{MakeArrow(7), MakeArrow(8)}),
       180, "<i4f4f2f4i4i3fi4f4f2f4i4i3fi",
       "(2, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 0.5, 0.25, 255, 128, 0, 255, 1, 2, 3, 4, 9.0, "
       "0.125, 0.375, 7, "
       "1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 0.5, 0.25, 255, 128, 0, 255, 1, 2, 3, 4, 9.0, "
       "0.125, 0.375, 8)"},
      {"colour map", Encoded(std::map<int32_t, int32_t>{{5, 1}, {2, 7}, {9, 3}}), 28, "<iiiiiii",
       "(3, 2, 7, 5, 1, 9, 3)"},
      {"label", Encoded(LabelManager::PlacedLabelInfo{{1, 2, 3}, "abc", 1.5f}), 23, "<3fi3sf",
       "(1.0, 2.0, 3.0, 3, b'abc', 1.5)"},
      {"onion series",
       Encoded(std::map<int32_t, OnionTrackingManager::OnionPointSeries>{{7, series}}),
       4 + 4 + 12 + 4 + 32, "<ii3iii3fi3f",
       "(1, 7, 1, 2, 3, 2, 2, 2.0, 2.0, 2.0, 4, 1.0, 1.0, 1.0)"},
      {"raster", Encoded(raster), 32, "<4i16B",
       "(0, 16, 1, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15)"},
      {"drawing node", Encoded(node), 50, "<10fHii",
       "(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 255.0, 0.0, 15.0, 0.5, 65535, 2, 1)"},
      {"mask stroke", Encoded(stroke), 84, "<4fI16f",
       "(1.0, 2.0, 3.0, 4.0, 775, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, "
       "12.0, 13.0, 14.0, "
       "15.0)"},
      {"whiteboard stroke", Encoded(whiteboard), 36, "<8if",
       "(10, 20, 30, 40, 255, 0, 128, 255, 2.5)"},
  };
  std::string script = "import struct, binascii\n";
  for (const auto& c : cases) {
    // struct.unpack raises on a wrong length and ends the whole script, so the size is compared
    // here first, where the failure still carries the case's name.
    EXPECT_EQ(c.bytes.size(), c.size) << c.name;
    script += "print(struct.unpack('" + std::string(c.format) + "', binascii.unhexlify('" +
              OvTest::ToHex(c.bytes) + "')))\n";
  }
  std::string out;
  ASSERT_EQ(OvTest::RunPython(script, &out), 0) << out;
  std::istringstream lines(out);
  // Output lines and cases are paired by order alone. A missing line stays empty and fails under
  // the name of its case.
  for (const auto& c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, c.expected) << c.name;
  }
}

// Section writes place values by these sizes: each must be exactly what is written.
TEST(StatePayloads, EncodedSizesMatchTheEncodings) {
  OnionTrackingManager::OnionPointSeries series;
  series.m_framePositions = {{1, {}}, {2, {}}, {3, {}}};
  auto check = [](const char* name, const auto& value) {
    EXPECT_EQ(StateSync::EncodedSize(value), Encoded(value).size()) << name;
  };
  check("string", std::string("abcdef"));
  check("strings", std::vector<std::string>{"", "a", "bcd"});
  check("colour map", std::map<int32_t, int32_t>{{1, 2}, {3, 4}});
  check("opacities", std::map<std::string, float>{{"tag", 0.5f}, {"longer tag", 1.0f}});
  check("mesh transforms", std::map<std::string, glm::mat4>{{"mesh", glm::mat4(1.0f)}});
  // By the layout above, key 1 takes 4 + 12 + 4 + 3 * 16 = 68 bytes and the empty key 2 takes 20;
  // with the leading count that is 92.
  check("series", std::map<int32_t, OnionTrackingManager::OnionPointSeries>{{1, series}, {2, {}}});
  check("opacity points", std::vector<std::pair<float, float>>(3));
  check("colour points", std::vector<std::pair<float, glm::vec3>>(2));
  check("counting points", std::vector<CountingPointManager::ColorPoint>(3));
  check("boxes", std::vector<DecoratorToolManager::Box>(2));
  check("angles", std::vector<MeasuringToolManager::AngleAnchor>(2));
  check("lengths", std::vector<std::vector<MeasuringToolManager::Anchor>>{{{}, {}}, {}, {{}}});
  check("labels", std::vector<LabelManager::PlacedLabelInfo>{{{}, "x", 0}, {{}, "", 0}});
  check("raster", Raster::ConstructEmpty(Raster::RGB8, {3, 2, 1}));
  check("empty raster", Raster());
  EXPECT_EQ(StateSync::CountingPointColorMapSize({{1, 1}, {2, 2}, {3, 3}}), 28u);
}

TEST(StatePayloads, UpdatePayloadsOfSingleValues) {
  QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  StateSync::WriteConfetti(file, 2.0, true);
  StateSync::WriteCutplanes(file, std::vector<glm::vec4>(10, glm::vec4(1.0f)));
  StateSync::WriteROI(file, {1, 2, 3}, {4, 5, 6});
  // The three writers append to one file: 8 + 1 bytes, then a 4-byte count with 10 * 16, then 2 *
  // 12, which gives 197.
  EXPECT_EQ(file.GetSize(), 9u + 4u + 160u + 24u);
  // The double 2.0 is 0x4000000000000000, stored low byte first, so its 40 comes eighth; the bool
  // follows as 01.
  EXPECT_EQ(OvTest::ToHex(file.GetPointerConst(), 9), "000000000000004001");
}

TEST(StatePayloads, WhiteboardSectionOfNoExtentKeepsTheListAndCountZeroEmptiesIt) {
  StateSync::WorldState state;
  std::vector<WhiteboardStroke> strokes(2);
  // Section 13 spans its default empty list: a count of zero.
  state.ReadSection(13, strokes);
  EXPECT_TRUE(strokes.empty());

  // A table whose count leaves section 13 without extent.
  QF::FileHandle stored = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  StateSync::WorldState source;
  source.WriteSections(stored);
  std::string bytes(reinterpret_cast<const char*>(stored.GetPointerConst()), stored.GetSize());
  const uint64_t count = 13;  // offsets 13..29 repeat offset 12
  std::memcpy(bytes.data(), &count, 8);
  // Keeps the count and offsets 0 to 12, which are 8 + 13 * 8 = 112 bytes, and resumes at byte 8 +
  // 30 * 8 = 248, where the length and the section bytes start.
  std::string shortened = bytes.substr(0, 8 + 13 * 8) + bytes.substr(8 + 30 * 8);
  ASSERT_TRUE(state.ReadSections(QF::FileHandle::FileHandle_FromFile(
      new QF::MemoryFile(shortened.data(), shortened.size()), "")));
  // The first read emptied the list. It needs entries again, or the last check could not tell a
  // list left alone from one that was cleared.
  strokes.resize(2);
  state.ReadSection(13, strokes);
  EXPECT_EQ(strokes.size(), 2u);
}

}  // namespace
