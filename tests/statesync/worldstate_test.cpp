// The shared state: its defaults, section writes and the moves they cause, the stored
// section table and how damaged ones are refused, copy and share semantics.
#include "statesync/worldstate.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"
#include "statesync/statepayloads.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using StateSync::WorldState;

// Drives WorldState through its public calls and compares snapshots. Stored gives the whole
// serialised section table and Offsets only the section starts, so a test can take either before
// and after an operation and see what moved or that nothing did. Table builds such a serialised
// form by hand, with counts and lengths that need not match the contents, and Over turns the bytes
// into a stream for ReadSections. The section tests mostly use a state straight from its
// constructor, since the default sections exist without Initialize; the fixed block does not.
QF::FileHandle NewMemory() {
  return QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
}

QF::FileHandle Over(const std::string& bytes) {
  return QF::FileHandle::FileHandle_FromFile(new QF::MemoryFile(bytes.data(), bytes.size()), "");
}

std::string Stored(const WorldState& state) {
  QF::FileHandle file = NewMemory();
  state.WriteSections(file);
  return std::string(reinterpret_cast<const char*>(file.GetPointerConst()), file.GetSize());
}

std::vector<uint64_t> Offsets(const WorldState& state) {
  std::vector<uint64_t> offsets;
  for (int i = 0; i < WorldState::kSectionCount; ++i) offsets.push_back(state.GetSectionOffset(i));
  return offsets;
}

// A stored table: count, the offsets, then L and the bytes.
std::string Table(uint64_t count, const std::vector<uint64_t>& offsets, uint64_t length,
                  const std::string& bytes) {
  // Count and length are written as given, not taken from the vector or the string, so a caller
  // can build a table that contradicts itself, such as a count of 31 over 30 offsets.
  QF::FileHandle file = NewMemory();
  QFSerialisation::Write(file, count);
  for (uint64_t offset : offsets) QFSerialisation::Write(file, offset);
  QFSerialisation::Write(file, length);
  file.Write(bytes.data(), bytes.size());
  return std::string(reinterpret_cast<const char*>(file.GetPointerConst()), file.GetSize());
}

TEST(WorldState, InitializeWritesTheDefaultBlockAndAZeroVoiceTable) {
  WorldState state;
  // Raised beforehand so that the last check of this test shows Initialize clearing it.
  state.SetChanged(true);
  state.Initialize();
  ASSERT_EQ(state.GetFixedBlock().GetSize(), 8209u);
  const uint8_t* block = state.GetFixedBlock().GetPointerConst();
  // The range is half open: 6440 to 6496 covers 56 bytes and leaves byte 6496 out.
  auto bytesEqual = [&](uint64_t from, uint64_t to, uint8_t value) {
    for (uint64_t i = from; i < to; ++i)
      if (block[i] != value) return false;
    return true;
  };
  EXPECT_EQ(state.GetField<int32_t>(6552), 29);
  EXPECT_TRUE(bytesEqual(6440, 6496, 0xFF));
  EXPECT_TRUE(bytesEqual(8172, 8204, 6));
  EXPECT_EQ(block[7365], 1);
  // 7506 is not a multiple of 4, so fields may lie unaligned in the block and have to be read by
  // offset, not through an aligned float pointer.
  EXPECT_EQ(state.GetField<float>(7506), 1.0f);
  EXPECT_EQ(state.GetField<float>(64), 1.2f);
  EXPECT_EQ(state.GetField<float>(128), 1.2f);
  EXPECT_EQ(state.GetField<float>(4), 1.0f);
  EXPECT_EQ(state.GetField<float>(8), 0.0f);
  EXPECT_EQ(state.GetField<uint32_t>(6684), 0xFFDDDDDDu);
  EXPECT_TRUE(bytesEqual(6688, 6812, 0));
  EXPECT_EQ(state.GetField<int32_t>(StateSync::RecordOffset::SkyboxID), -1);
  EXPECT_EQ(state.GetField<int32_t>(StateSync::RecordOffset::IsShowingMasks), 1);
  EXPECT_EQ(block[StateSync::RecordOffset::UseAutoBrightness], 1);
  // Byte 60 of the field starts the float at index 60 / 4 = 15.
  EXPECT_EQ(state.GetField<float>(StateSync::RecordOffset::DroneCameraTransform + 60), 1.0f);
  EXPECT_TRUE(bytesEqual(296, 6440, 0));

  ASSERT_EQ(state.GetVoiceTable().GetSize(), 87048u);
  const uint8_t* voice = state.GetVoiceTable().GetPointerConst();
  EXPECT_TRUE(std::all_of(voice, voice + 87048, [](uint8_t b) { return b == 0; }));
  EXPECT_FALSE(state.GetChanged());
}

TEST(WorldState, FieldAccessOutsideTheBlockIsRefused) {
  WorldState state;
  EXPECT_THROW(state.GetField<int32_t>(0), std::out_of_range) << "no block before Initialize";
  state.Initialize();
  // The last place where four bytes fit: 8205 + 4 = 8209, the size of the block. One byte further
  // is refused.
  state.SetField<uint32_t>(8205, 0x01020304u);
  EXPECT_EQ(state.GetField<uint32_t>(8205), 0x01020304u);
  EXPECT_THROW(state.SetField<uint32_t>(8206, 1u), std::out_of_range);
  // Adding the 8 bytes of the value to this offset wraps round to 5, so a bounds check that simply
  // sums offset and size would let it through.
  EXPECT_THROW(state.GetField<uint64_t>(UINT64_MAX - 2), std::out_of_range);
  // The refused write at 8206 would have overlapped these bytes; the old value shows that nothing
  // was written before the throw.
  EXPECT_EQ(state.GetField<uint32_t>(8205), 0x01020304u);
}

TEST(WorldState, ResetTableHasTheDefaultOffsetsAndValues) {
  WorldState state;
  OvTest::TempDir dir;
  const std::string stored = Stored(state);
  OvTest::WriteFile(dir / "table.bin", stored);
  std::string out;
  // Python parses the table on its own and asserts the total length: 16 + 8 * 30 + 2512 = 2768
  // bytes.
  ASSERT_EQ(OvTest::RunPython("import struct\n"
                              "d = open('" +
                                  (dir / "table.bin").string() +
                                  "', 'rb').read()\n"
                                  "n, = struct.unpack_from('<Q', d, 0)\n"
                                  "offs = struct.unpack_from('<%dQ' % n, d, 8)\n"
                                  "L, = struct.unpack_from('<Q', d, 8 + 8 * n)\n"
                                  "assert len(d) == 16 + 8 * n + L\n"
                                  "print(n, *offs, L)\n",
                              &out),
            0)
      << out;
  // The gaps are the sizes of the default values. An empty string or list takes its 4-byte count,
  // 32 empty strings take 4 + 32 * 4 = 132, an empty raster its 16-byte header, and section 27
  // takes 4 + 32 * 50 = 1604 for 32 drawing nodes. A change to any of these encodings shifts the
  // offsets behind it.
  EXPECT_EQ(out,
            "30 0 4 8 12 16 148 280 412 416 420 424 428 560 692 696 700 704 708 712 716 720 724 "
            "728 744 760 "
            "764 768 900 2504 2508 2512\n");

  // Starts with other contents, so the comparison also proves that a read replaces the list and
  // does not append to it.
  std::vector<std::string> names(3, "x");
  for (int index : {4, 5, 6, 11, 12, 26}) {
    state.ReadSection(index, names);
    EXPECT_EQ(names, std::vector<std::string>(32)) << index;
  }
  std::vector<DrawingManager::DrawingNode> nodes;
  state.ReadSection(27, nodes);
  ASSERT_EQ(nodes.size(), 32u);
  for (const auto& node : nodes)
    EXPECT_TRUE(node.kind == 0 && node.size == 0 && node.strokeId == 0);
  std::vector<DecoratorToolManager::Arrow> arrows(2);
  state.ReadSection(9, arrows);
  EXPECT_TRUE(arrows.empty());
  Raster palette = Raster::ConstructEmpty(Raster::RGBA8, {4, 1, 1});
  state.ReadSection(22, palette);
  EXPECT_EQ(palette.GetDataSize(), 0u);
  std::string project = "x";
  state.ReadSection(0, project);
  EXPECT_EQ(project, "");
}

TEST(WorldState, SectionWritesMoveOnlyTheSectionsBehind) {
  WorldState state;
  const std::vector<uint64_t> reset = Offsets(state);
  // Ten characters behind the 4-byte length: the section grows from 4 to 14 bytes, so the later
  // ones start 10 further on.
  state.WriteSection(0, std::string("0123456789"));
  std::vector<uint64_t> moved = Offsets(state);
  EXPECT_EQ(moved[0], 0u);
  for (int i = 1; i < 30; ++i) EXPECT_EQ(moved[size_t(i)], reset[size_t(i)] + 10) << i;
  std::string value;
  state.ReadSection(0, value);
  EXPECT_EQ(value, "0123456789");
  std::vector<std::string> names;
  state.ReadSection(26, names);
  EXPECT_EQ(names.size(), 32u) << "the moved sections still decode";

  state.WriteSection(0, std::string());
  EXPECT_EQ(Offsets(state), reset);
  // 2512 default bytes plus the 10 by which section 0 had grown. The stream's size therefore says
  // nothing about where the last section ends.
  EXPECT_EQ(state.GetSectionStream().GetSize(), 2522u) << "the stream never shrinks";
  state.WriteSection(29, std::string(40, 'm'));
  EXPECT_EQ(Offsets(state), reset) << "the last section moves nothing";
  state.ReadSection(29, value);
  EXPECT_EQ(value, std::string(40, 'm'));

  // A growing middle section with real values on both sides of it.
  std::vector<MaskStroke> strokes(3);
  // Marks the second stroke and the very last float of the third, so that a wrong stride or a
  // following section placed too early would show.
  strokes[1].flags = 4096 + 7;
  strokes[2].brushOrientation[3][3] = 1.0f;
  state.WriteSection(17, strokes);
  EXPECT_EQ(state.GetSectionOffset(18) - state.GetSectionOffset(17), 4u + 3 * 84);
  std::vector<MaskStroke> back;
  state.ReadSection(17, back);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].flags, 4096u + 7);
  EXPECT_EQ(back[2].brushOrientation[3][3], 1.0f);
  // Section 27 lies behind the grown one and was moved by 256 - 4 = 252 bytes; it must still
  // decode to its 32 nodes.
  std::vector<DrawingManager::DrawingNode> nodes;
  state.ReadSection(27, nodes);
  EXPECT_EQ(nodes.size(), 32u);
  // 30 is the section count and so the first index past the end; the index is signed, so negative
  // values need refusing too.
  EXPECT_THROW(state.WriteSection(30, std::string()), std::out_of_range);
  EXPECT_THROW(state.ReadSection(-1, value), std::out_of_range);
}

TEST(WorldState, StoredTableReproducesOffsetsAndBytes) {
  WorldState source;
  source.WriteSection(0, std::string("project.ovg"));
  source.WriteSection(8, std::map<int32_t, int32_t>{{5, 1}, {2, 7}});
  source.WriteSection(16, std::map<std::string, float>{{"b", 0.5f}, {"a", 1.0f}});
  source.WriteSection(0, std::string("p"));  // leaves stale bytes at the end
  const std::string stored = Stored(source);

  WorldState target;
  ASSERT_TRUE(target.ReadSections(Over(stored)));
  EXPECT_EQ(Offsets(target), Offsets(source));
  // The copy must serialise to the same bytes, not merely decode to equal values.
  EXPECT_EQ(Stored(target), stored);
  std::map<std::string, float> opacities;
  target.ReadSection(16, opacities);
  EXPECT_EQ(opacities, (std::map<std::string, float>{{"a", 1.0f}, {"b", 0.5f}}));

  // A shorter count repeats the last offset: the sections behind it have no extent and
  // reading them leaves the value as it was.
  const std::vector<uint64_t> all = Offsets(source);
  const std::vector<uint64_t> first12(all.begin(), all.begin() + 12);
  const std::string bytes =
      std::string(reinterpret_cast<const char*>(source.GetSectionStream().GetPointerConst()),
                  source.GetSectionStream().GetSize());
  WorldState shorter;
  // Offsets 0 to 11 are given and the section bytes stay complete, so only the count differs from
  // a full table.
  ASSERT_TRUE(shorter.ReadSections(Over(Table(12, first12, bytes.size(), bytes))));
  for (int i = 12; i < 30; ++i) EXPECT_EQ(shorter.GetSectionOffset(i), first12[11]) << i;
  std::vector<std::string> untouched{"keep"};
  shorter.ReadSection(12, untouched);
  EXPECT_EQ(untouched, std::vector<std::string>{"keep"});
}

TEST(WorldState, CopiesShareTheBlockButNotTheSections) {
  WorldState source;
  source.Initialize();
  WorldState copy(source);
  source.SetField<int32_t>(StateSync::RecordOffset::ShaderVariant, 12);
  source.WriteSection(1, std::string("attached"));
  // The copy was made before the write and still sees it: both use one block, while section 1
  // written in the source does not reach the copy.
  EXPECT_EQ(copy.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant), 12);
  std::string attached;
  copy.ReadSection(1, attached);
  EXPECT_EQ(attached, "");

  WorldState assigned;
  // Has to be a separate statement. Joined with the declaration it would call the copy
  // constructor, which keeps the sections apart, and not the assignment tested here.
  assigned = source;
  EXPECT_EQ(assigned.GetSectionStream().GetPointerConst(),
            source.GetSectionStream().GetPointerConst())
      << "assignment shares the section stream";

  WorldState independent;
  // The argument is the destination. It gets its own block and sections, so the two writes that
  // follow must not show in it.
  source.CopyRecordAndSections(independent);
  source.SetField<int32_t>(StateSync::RecordOffset::ShaderVariant, 13);
  source.WriteSection(1, std::string("again"));
  EXPECT_EQ(independent.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant), 12);
  independent.ReadSection(1, attached);
  EXPECT_EQ(attached, "attached");

  // Initialize gives the source a new block instead of resetting the shared one; otherwise the
  // copy would drop from 13 to the default -1.
  source.Initialize();
  EXPECT_EQ(copy.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant), 13)
      << "earlier sharers keep the old block";
  EXPECT_EQ(source.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant), -1);
}

TEST(WorldState, DamagedTablesAreRefusedWithTheTableUnchanged) {
  WorldState reference;
  const std::vector<uint64_t> offsets = Offsets(reference);
  const std::string bytes(
      reinterpret_cast<const char*>(reference.GetSectionStream().GetPointerConst()),
      reference.GetSectionStream().GetSize());
  std::vector<uint64_t> decreasing = offsets;
  // Offset 6 is 280, so 3 runs backwards here.
  decreasing[7] = 3;
  std::vector<uint64_t> pastEnd = offsets;
  // One past the length but still ascending, so this case meets the end check and not the one for
  // decreasing offsets.
  pastEnd[29] = bytes.size() + 1;
  const struct {
    const char* name;
    std::string table;
    const char* message;
  } cases[] = {
      {"no offsets", Table(0, {}, bytes.size(), bytes), "damaged: it holds no offsets"},
      {"decreasing", Table(30, decreasing, bytes.size(), bytes), "damaged: its offsets decrease"},
      {"offset past L", Table(30, pastEnd, bytes.size(), bytes),
       "damaged: an offset lies past its end"},
      {"L past the data", Table(30, offsets, bytes.size() + 1, bytes),
       "damaged: it is longer than the data"},
  };
  for (const auto& c : cases) {
    WorldState state;
    // Makes the state differ from a fresh one, so a refusal that fell back to the default table
    // would be noticed.
    state.WriteSection(0, std::string("mine"));
    const std::string before = Stored(state);
    OvTest::LogCapture log;
    EXPECT_FALSE(state.ReadSections(Over(c.table))) << c.name;
    EXPECT_EQ(Stored(state), before) << c.name;
    EXPECT_TRUE(log.Contains(std::string("E: WorldState section table is ") + c.message))
        << c.name << log.Text();
  }

  WorldState state;
  const std::string before = Stored(state);
  QF::FileHandle newer = Over(Table(31, offsets, bytes.size(), bytes));
  OvTest::LogCapture log;
  EXPECT_FALSE(state.ReadSections(newer));
  // Only the 8-byte count has been consumed: a count above 30 is refused before an offset is read.
  EXPECT_EQ(newer.Tell(), 8u);
  // The expected text includes the place of the log call in its source, so moving that call
  // changes this string as well.
  EXPECT_EQ(log.Text(),
            "E: Cannot read this WorldState, which is from a newer version of Orvanta\n"
            "File:sources/statesync/worldstate\nline:650\n");
  EXPECT_EQ(Stored(state), before);

  // Cut inside the offsets: the read error, with nothing changed.
  const std::string cut = Table(30, offsets, bytes.size(), bytes).substr(0, 100);
  // The cut leaves 100 - 8 = 92 bytes of offsets, eleven whole ones and half of the twelfth. The
  // try block is there to compare the message, which EXPECT_THROW would not do.
  try {
    state.ReadSections(Over(cut));
    ADD_FAILURE() << "a cut table must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "IO Error. Failed on ReadUInt64 in QFSerialisation line 231");
  }
  // Eleven offsets had been read by then, so ReadSections must not store them in the state until
  // the table is complete.
  EXPECT_EQ(Stored(state), before);
}

// Truncated and bit-flipped tables end quickly, never read outside their bytes, and a table
// that loads decodes section by section without reaching past any section.
TEST(WorldState, RandomlyDamagedTablesStayInsideTheirBytes) {
  WorldState source;
  source.WriteSection(0, std::string("volume.ovg"));
  source.WriteSection(7, std::vector<CountingPointManager::ColorPoint>(5));
  source.WriteSection(15, std::vector<std::vector<MeasuringToolManager::Anchor>>{{{}, {}}, {}});
  source.WriteSection(25, std::map<int32_t, OnionTrackingManager::OnionPointSeries>{{3, {}}});
  source.WriteSection(28, std::vector<LabelManager::PlacedLabelInfo>{{{1, 2, 3}, "label", 1.0f}});
  source.WriteSection(22, Raster::ConstructEmpty(Raster::R8, {16, 1, 1}));
  const std::string stored = Stored(source);
  OvTest::LogCapture quiet;
  // The fixed seed makes every run damage the same bytes, so a failing round can be repeated.
  std::mt19937 random(1234);
  int loaded = 0;
  for (int round = 0; round < 10000; ++round) {
    std::string damaged = stored;
    // The remainder is below the size, so at least one byte goes and the result may be empty; the
    // loop below checks for that before it takes a remainder by the size.
    if (round % 2 == 0) damaged.resize(random() % damaged.size());
    const int flips = 1 + int(random() % 4);
    for (int f = 0; f < flips && !damaged.empty(); ++f)
      damaged[random() % damaged.size()] ^= char(1 << (random() % 8));
    WorldState target;
    try {
      if (!target.ReadSections(Over(damaged))) continue;
    } catch (const std::runtime_error&) {
      continue;
    }
    ++loaded;
    // Takes the value by copy, so each call decodes into an object of its own. Only
    // std::runtime_error counts as a proper refusal: std::out_of_range, std::length_error or
    // std::bad_alloc would escape and fail the test.
    auto attempt = [&](int index, auto value) {
      try {
        target.ReadSection(index, value);
      } catch (const std::runtime_error&) {
      }
    };
    attempt(0, std::string());
    attempt(4, std::vector<std::string>());
    attempt(7, std::vector<CountingPointManager::ColorPoint>());
    attempt(8, std::map<int32_t, int32_t>());
    attempt(15, std::vector<std::vector<MeasuringToolManager::Anchor>>());
    attempt(16, std::map<std::string, float>());
    attempt(22, Raster());
    attempt(25, std::map<int32_t, OnionTrackingManager::OnionPointSeries>());
    attempt(27, std::vector<DrawingManager::DrawingNode>());
    attempt(28, std::vector<LabelManager::PlacedLabelInfo>());
    attempt(29, std::string());
  }
  // Without this floor the test would also pass if every table were refused and no section were
  // ever decoded.
  EXPECT_GT(loaded, 100) << "flips inside the section bytes load and must decode safely";
}

TEST(WorldState, OnionSeriesSectionMergesIntoTheMap) {
  using Series = OnionTrackingManager::OnionPointSeries;
  WorldState state;
  state.Initialize();
  std::map<int, Series> series;
  series[1].m_color = glm::ivec3(1);
  // The encoding holds only colour and positions, so this flag exists just in the map and shows
  // whether the entry was touched.
  series[1].m_isGrabHandleDirty = false;
  state.ReadOnionSeriesSection(25, series);
  EXPECT_EQ(series.size(), 1u) << "an empty section 25 leaves the map";
  EXPECT_FALSE(series[1].m_isGrabHandleDirty);

  std::map<int32_t, Series> shared;
  shared[2].m_framePositions[0] = glm::vec3(3);
  state.WriteSection(25, shared);
  state.ReadOnionSeriesSection(25, series);
  // Key 1 is not in the section and stays, and key 2 is added. ReadSection, by contrast, replaces
  // what a container held.
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[2].m_framePositions.at(0), glm::vec3(3));
  EXPECT_TRUE(series[2].m_isGrabHandleDirty);
}

}  // namespace
