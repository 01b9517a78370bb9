// Section processors: each of the 20 replaces its section by exactly the value it carries;
// the values read back; damaged payloads leave the section as it was, before allocating.
#include "statesync/sectionprocessors.h"

#include <gtest/gtest.h>

#include "statesync/stateitems.h"

namespace {

using OvTest::ApplyAll;
using OvTest::FreshState;
using OvTest::PyItems;
using OvTest::SectionBytes;
using OvTest::StreamOf;
using StateSync::WorldState;

// The bytes of section `index`.
std::string Section(const WorldState& state, int index) {
  // A section has no length of its own here: it ends where the next one starts, and the last one
  // ends with the stream.
  const uint64_t start = state.GetSectionOffset(index);
  const uint64_t end = index + 1 < WorldState::kSectionCount ? state.GetSectionOffset(index + 1)
                                                             : state.GetSectionStream().GetSize();
  return SectionBytes(state).substr(start, end - start);
}

TEST(SectionProcessors, EachSectionHoldsExactlyThePayload) {
  // One value of every section type, with distinct sorted keys so that the encoding is the
  // one a writer of the value produces.
  const std::vector<std::pair<int, std::string>> values = {
      {0, "si.section_item('OpenedProject', 'C:/data/brain.ovg')"},
      {1, "si.section_item('AttachedProject', 'other')"},
      {2, "si.section_item('ShaderUniforms', 'u=1;v=2')"},
      {3, "si.section_item('AttachedShaderUniforms', '')"},
      {7, "si.section_item('CountingPoints', [(1.0, 2.0, 3.0, 4, 5), (6.0, 7.0, 8.0, 9, 10)])"},
      {8, "si.section_item('CountingPointColorMap', [(1, 5), (3, -7)])"},
      {9,
       "si.section_item('ArrowDecorations', [tuple(float(i) for i in range(10)) + tuple(range(8)) "
       "+ (1.0, 2.0, 3.0, 77)])"},
      {10, "si.section_item('BoxDecorations', [(1.0,) * 8 + (2,) * 8 + (0.5, 9)] * 2)"},
      {14, "si.section_item('AngleMeasurements', [tuple(float(i) for i in range(10))])"},
      {15, "si.section_item('LengthMeasurements', [[(1.0,) * 5, (2.0,) * 5], [], [(3.0,) * 5]])"},
      {16, "si.section_item('SurfaceTagOpacities', [('axon', 0.5), ('soma', 1.0)])"},
      {18, "si.section_item('TransferFunctionColors', [(0.0, 1.0, 0.0, 0.0), (1.0, 0, 0, 1.0)])"},
      {19, "si.section_item('TransferFunctionOpacity', [(0.0, 0.0), (0.5, 1.0)])"},
      {21, "si.section_item('PaletteHash', 'abc123')"},
      {22, "si.section_item('PaletteRaster', (9, (256, 1, 1)))"},
      {23, "si.section_item('AttachedPaletteRaster', (1, (3, 2, 1)))"},
      {24, "si.section_item('AttachedPaletteHash', 'def')"},
      {25,
       "si.section_item('MultiTrackingSeries', {2: ((255, 0, 0), {1: (1, 2, 3), 4: (5, 6, 7)}),"
       " 7: ((0, 0, 9), {})})"},
      {28, "si.section_item('Labels', [(1.0, 2.0, 3.0, 'nucleus', 0.25), (0, 0, 0, '', 1.0)])"},
      {29, "si.section_item('SelectedMesh', 'mesh 12')"},
  };
  // All expressions go to Python in one call, and items[i] stays paired with values[i].
  std::vector<std::string> expressions;
  for (const auto& [section, e] : values) expressions.push_back(e);
  const std::vector<std::string> items = PyItems(expressions);
  // One state takes all the values in turn, so each write also has to keep the sections written
  // before it.
  WorldState state = FreshState();
  for (size_t i = 0; i < values.size(); ++i) {
    const int section = values[i].first;
    // Without its 4-byte type, the item is exactly what the section should hold.
    const std::string payload = items[i].substr(4);
    QF::FileHandle stream = StreamOf(items[i]);
    ASSERT_EQ(ApplyAll(state, stream), 1) << section;
    EXPECT_EQ(stream.Tell(), stream.GetSize()) << section;
    // The last section runs to the end of the stream, where bytes of an earlier, longer content
    // can remain, so only its beginning is compared.
    if (section == WorldState::kSectionCount - 1)
      EXPECT_EQ(Section(state, section).substr(0, payload.size()), payload);
    else
      EXPECT_EQ(Section(state, section), payload) << section;
  }
  // All at once, the sections behind each write having moved: still every value in place.
  for (size_t i = 0; i + 1 < values.size(); ++i)
    EXPECT_EQ(Section(state, values[i].first), items[i].substr(4)) << values[i].first;

  Raster palette;
  state.ReadSection(22, palette);
  EXPECT_EQ(palette.GetDataType(), Raster::RGBA8);
  EXPECT_EQ(palette.GetSize(), glm::ivec3(256, 1, 1));
  // 256 pixels of 4 bytes each.
  ASSERT_EQ(palette.GetDataSize(), 1024u);
  // Index 14 is the PaletteRaster entry of `values`. Its pixels start after the 4-byte type and 16
  // bytes of raster header, the data type and three dimensions.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(palette.GetScanLinePtr(0, 0)), 1024),
            items[14].substr(4 + 16));
  std::map<int32_t, OnionTrackingManager::OnionPointSeries> series;
  state.ReadSection(25, series);
  ASSERT_EQ(series.size(), 2u);
  // The payload carries only key, colour and positions, so this flag is set by reading the section
  // and not by the sender.
  EXPECT_TRUE(series[2].m_isGrabHandleDirty);
  EXPECT_EQ(series[2].m_framePositions.at(4), glm::vec3(5, 6, 7));
  std::vector<DecoratorToolManager::Arrow> arrows;
  state.ReadSection(9, arrows);
  ASSERT_EQ(arrows.size(), 1u);
  // The encoded tuple has no selection value either; a read arrow comes out unselected.
  EXPECT_FALSE(arrows[0].isSelected);
  EXPECT_EQ(arrows[0].id, 77);
}

TEST(SectionProcessors, LaterItemsReplaceEarlierOnesWhole) {
  // Most entries join two items in one stream, so that the second has to deal with what the first
  // one left.
  const std::vector<std::string> items = PyItems({
      "si.section_item('OpenedProject', 'first') + si.section_item('OpenedProject', '')",
      "si.section_item('CountingPoints', [(1.0, 2.0, 3.0, 4, 5)] * 3) + "
      "si.section_item('CountingPoints', [])",
      "si.section_item('CountingPointColorMap', [(4, 1), (2, 8), (4, 3)])",
      "si.section_item('ArrowDecorations', [(1.0,) * 10 + (1,) * 8 + (1.0,) * 3 + (1,)] * 2) + "
      "si.section_item('ArrowDecorations', [(2.0,) * 10 + (2,) * 8 + (2.0,) * 3 + (2,)])",
      "si.section_item('BoxDecorations', [(1.0,) * 8 + (2,) * 8 + (0.5, 9)]) + "
      "si.record_item('ChairCount', 3)",
      "si.section_item('MultiTrackingSeries', {3: ((1, 2, 3), {1: (1, 1, 1), 2: (2, 2, 2)})}) + "
      "si.record_item('ChairCount', 3)",
  });
  WorldState state = FreshState();
  QF::FileHandle stream = StreamOf(items[0]);
  EXPECT_EQ(ApplyAll(state, stream), 2);
  // Starts non-empty so that reading an empty section has to clear the string, not just leave it
  // alone.
  std::string text = "x";
  state.ReadSection(0, text);
  EXPECT_EQ(text, "");

  stream = StreamOf(items[1]);
  EXPECT_EQ(ApplyAll(state, stream), 2);
  // An empty list is its 4-byte count of zero and nothing else; no byte of the three earlier
  // points may remain.
  EXPECT_EQ(Section(state, 7), std::string(4, '\0'));

  stream = StreamOf(items[2]);
  ApplyAll(state, stream);
  std::map<int32_t, int32_t> colors;
  state.ReadSection(8, colors);
  // The pairs arrive unsorted and with key 4 twice. The later value wins, so (4, 1) gives way to
  // (4, 3).
  EXPECT_EQ(colors, (std::map<int32_t, int32_t>{{2, 8}, {4, 3}}));

  stream = StreamOf(items[3]);
  ApplyAll(state, stream);
  std::vector<DecoratorToolManager::Arrow> arrows;
  state.ReadSection(9, arrows);
  ASSERT_EQ(arrows.size(), 1u);
  EXPECT_EQ(arrows[0].id, 2);

  // These two are stepped one item at a time, to see where the stream stands between the first
  // item and the second.
  for (size_t i : {4u, 5u}) {
    stream = StreamOf(items[i]);
    ASSERT_TRUE(StateProcessorRegister::ProcessState(state, stream, false));
    // A box has 18 values of 4 bytes, so 72 behind type and count. The series has a 4-byte key, 12
    // bytes of colour, a 4-byte count and two positions of 4 + 12 bytes each, which makes 60 bytes
    // in all.
    EXPECT_EQ(stream.Tell(), i == 4 ? 4u + 4 + 72 : 4u + 4 + (4 + 12 + 4 + 32)) << i;
    ASSERT_TRUE(StateProcessorRegister::ProcessState(state, stream, false));
    EXPECT_EQ(state.GetField<uint8_t>(StateSync::RecordOffset::ChairCount), 3);
  }
}

TEST(SectionProcessors, DamagedValuesAreRefusedBeforeAllocation) {
  // The damage covers counts that are huge, negative or just too large for the bytes that follow,
  // also in nested lists and strings. The raster with sides of 2^31 - 1 has a pixel count beyond
  // 64 bits, so a plain product would wrap around.
  const std::vector<std::string> items = PyItems({
      "si.item('ArrowDecorations', si.i32(2**31 - 1), b'\\0' * 100)",
      "si.item('ArrowDecorations', si.i32(2), b'\\0' * 100)",
      "si.item('CountingPoints', si.i32(-1))",
      "si.item('LengthMeasurements', si.i32(3), si.i32(2**30), b'\\0' * 40)",
      "si.item('SurfaceTagOpacities', si.i32(1 << 20), b'\\0' * 64)",
      "si.item('OpenedProject', si.i32(1 << 30), b'abc')",
      "si.item('PaletteRaster', si.raster(20, (4, 1, 1), b'\\0' * 64))",
      "si.item('PaletteRaster', si.raster(9, (-1, 1, 1), b''))",
      "si.item('PaletteRaster', si.raster(9, (256, 1, 1))[:-16])",
      "si.item('AttachedPaletteRaster', si.raster(0, (2**31 - 1,) * 3, b'\\0' * 64))",
      "si.item('MultiTrackingSeries', si.i32(1), si.i32(4), struct.pack('<3i', 1, 2, 3), "
      "si.i32(2**24))",
      "si.item('Labels', si.i32(2), struct.pack('<3f', 1, 2, 3), si.string('t'), "
      "struct.pack('<f', 1))",
      // Counts of as many elements as there are bytes behind them.
      "si.item('ArrowDecorations', si.i32(400), b'\\0' * 400)",
      "si.item('CountingPoints', si.i32(400), b'\\0' * 400)",
      "si.item('LengthMeasurements', si.i32(1), si.i32(400), b'\\0' * 400)",
      "si.item('Labels', si.i32(400), b'\\0' * 400)",
      "si.item('MultiTrackingSeries', si.i32(400), b'\\0' * 400)",
      "si.item('TransferFunctionColors', si.i32(400), b'\\0' * 400)",
  });
  // The register's table is built on its first use; that allocation is not the item's.
  StateProcessorRegister::GetProcessorHash();
  for (size_t i = 0; i < items.size(); ++i) {
    WorldState state = FreshState();
    // Gives the section a value that could be lost. With an empty one, a processor that cleared it
    // before failing might go unnoticed.
    state.WriteSection(9, std::vector<DecoratorToolManager::Arrow>(1));
    const std::string before = SectionBytes(state);
    QF::FileHandle stream = StreamOf(items[i]);
    // Called only to reset the recorded maximum. The state, the copy and the stream are made
    // earlier so that their allocations do not count.
    OvTest::LargestAllocationSinceLastCall();
    OvTest::CountAllocations(true);
    EXPECT_THROW(StateProcessorRegister::ProcessState(state, stream, false), std::runtime_error)
        << i;
    // Counting ends before the checks, which allocate memory for their own messages.
    OvTest::CountAllocations(false);
    // The limit grows with the bytes received, not with the count claimed: the first item is 4 + 4
    // + 100 = 108 bytes, which allows 688, while it announces 2^31 - 1 arrows. A processor
    // therefore has to check a count against the bytes left, taking the element size into account,
    // before it reserves memory.
    EXPECT_LE(OvTest::LargestAllocationSinceLastCall(), 4 * items[i].size() + 256) << i;
    EXPECT_EQ(SectionBytes(state), before) << i;
    // The direct WriteSection above does not set the flag, so a set flag could only come from the
    // refused item.
    EXPECT_FALSE(state.GetChanged()) << i;
  }
}

}  // namespace
