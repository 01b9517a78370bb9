// Section element processors: per-slot texts and drawing nodes, stroke appends, mesh
// transforms and the supplemental image.
#include "statesync/elementprocessors.h"

#include <gtest/gtest.h>

#include "statesync/stateitems.h"

namespace {

using OvTest::ApplyAll;
using OvTest::FreshState;
using OvTest::PyItems;
using OvTest::SectionBytes;
using OvTest::StreamOf;
using StateSync::WorldState;
using Texts = std::vector<std::string>;

Texts ReadTexts(const WorldState& state, int section) {
  Texts texts;
  state.ReadSection(section, texts);
  return texts;
}

TEST(ElementProcessors, PerSlotTextsReplaceOneEntry) {
  // Item 1 holds two slots just outside 0 to 31, followed by an ordinary record item.
  const std::vector<std::string> items = PyItems({
      "si.slot_text_item('UserNames', 7, 'Ada')",
      "si.slot_text_item('UserNames', 32, 'Eve') + si.slot_text_item('UserNames', -1, 'Mal') + "
      "si.record_item('ChairCount', 2)",
      "si.slot_text_item('ToolNames', 0, 't1', 't2')",
      "si.slot_text_item('UserAffiliations', 31, 'Lab')",
      "si.slot_text_item('UserGeometry', 4, 'quest')",
      "si.slot_text_item('UserAvatarURLs', 9, 'https://a/b.glb')",
  });
  // `entries` lists the texts that must differ from empty. One ToolNames item fills the same slot
  // in two sections, 4 and 5; the out-of-range item fills none.
  const struct {
    size_t item;
    std::vector<std::tuple<int, size_t, std::string>> entries;  // section, slot, text
  } cases[] = {
      {0, {{11, 7, "Ada"}}},
      {1, {}},
      {2, {{4, 0, "t1"}, {5, 0, "t2"}}},
      {3, {{12, 31, "Lab"}}},
      {4, {{6, 4, "quest"}}},
      {5, {{26, 9, "https://a/b.glb"}}},
  };
  for (const auto& c : cases) {
    WorldState state = FreshState();
    QF::FileHandle stream = StreamOf(items[c.item]);
    ApplyAll(state, stream);
    // A refused slot must still have its text consumed, or the leftover bytes would be taken for
    // the next type number.
    EXPECT_EQ(stream.Tell(), stream.GetSize()) << c.item;
    // All six sections are compared in each case, so a text that lands in the wrong one fails as
    // well.
    for (int section : {4, 5, 6, 11, 12, 26}) {
      Texts want(32);
      for (const auto& [s, slot, text] : c.entries)
        if (s == section) want[slot] = text;
      EXPECT_EQ(ReadTexts(state, section), want) << c.item << " section " << section;
    }
  }

  // A list of fewer than 32 entries is grown before the entry is replaced.
  WorldState state = FreshState();
  state.WriteSection(11, Texts{"a", "b", "c"});
  QF::FileHandle stream = StreamOf(items[0]);
  ApplyAll(state, stream);
  // The three old texts stay in front, Ada goes to slot 7, and the slots between and behind are
  // empty.
  Texts want(32);
  want[0] = "a", want[1] = "b", want[2] = "c", want[7] = "Ada";
  EXPECT_EQ(ReadTexts(state, 11), want);
}

TEST(ElementProcessors, DrawingNodesReplaceOneSlot) {
  // The node is sent as ten floats, 1 to 10, and three integers. The first three floats are the
  // position and the tenth is the size; 7 is the stroke id and 1 the kind.
  const std::vector<std::string> items = PyItems({
      "si.item('DrawingPoints', si.u32(31), si.drawing_node(list(range(1, 11)) + [7, 1, 0]))",
      "si.item('DrawingPoints', si.u32(32), si.drawing_node([1] * 10 + [7, 1, 0])) + "
      "si.record_item('ChairCount', 2)",
  });
  WorldState state = FreshState();
  QF::FileHandle stream = StreamOf(items[0]);
  ApplyAll(state, stream);
  std::vector<DrawingManager::DrawingNode> nodes;
  state.ReadSection(27, nodes);
  ASSERT_EQ(nodes.size(), 32u);
  EXPECT_EQ(nodes[31].position, glm::vec3(1, 2, 3));
  EXPECT_EQ(nodes[31].size, 10.0f);
  EXPECT_EQ(nodes[31].strokeId, 7);
  EXPECT_EQ(nodes[31].kind, 1);
  EXPECT_EQ(nodes[30].kind, 0);
  const std::string before = SectionBytes(state);
  stream = StreamOf(items[1]);
  // Both items count as processed although slot 32 is one past the end. The node is read and
  // dropped, and ChairCount behind it doesn't touch the sections.
  EXPECT_EQ(ApplyAll(state, stream), 2);
  EXPECT_EQ(SectionBytes(state), before);

  // A stored list of two nodes has to grow to 32 before slot 31 can be set.
  state.WriteSection(27, std::vector<DrawingManager::DrawingNode>(2));
  stream = StreamOf(items[0]);
  ApplyAll(state, stream);
  state.ReadSection(27, nodes);
  ASSERT_EQ(nodes.size(), 32u);
  EXPECT_EQ(nodes[31].kind, 1);
}

// Makes the bytes of section `index` exactly `bytes`, through the stored table format.
void SetSectionBytes(WorldState& state, int index, const std::string& bytes) {
  // Goes through the stored form so that a section can hold bytes WriteSection would not produce.
  QF::FileHandle stored = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  state.WriteSections(stored);
  std::string table(reinterpret_cast<const char*>(stored.GetPointerConst()), stored.GetSize());
  // The table is an 8-byte head, one 8-byte offset per section, the 8-byte data length, then the
  // data. Offsets count from the start of the data.
  constexpr size_t kOffsets = 8, kLength = 8 + 8 * WorldState::kSectionCount, kData = kLength + 8;
  std::vector<uint64_t> offsets(WorldState::kSectionCount);
  std::memcpy(offsets.data(), table.data() + kOffsets, 8 * offsets.size());
  // A section ends where the next one begins, so `index` must not be the last section.
  const uint64_t start = offsets[size_t(index)], end = offsets[size_t(index) + 1];
  std::string data = table.substr(kData);
  data.replace(start, end - start, bytes);
  // Later sections move by the change in size: when 4 bytes give way to 30, each later offset
  // rises by 26. Subtracting first keeps the unsigned value from wrapping, as these offsets are at
  // least `end`.
  for (size_t i = size_t(index) + 1; i < offsets.size(); ++i)
    offsets[i] = offsets[i] - (end - start) + bytes.size();
  std::memcpy(table.data() + kOffsets, offsets.data(), 8 * offsets.size());
  const uint64_t length = data.size();
  std::memcpy(table.data() + kLength, &length, 8);
  table = table.substr(0, kData) + data;
  // ASSERT leaves just this function, and the caller runs on after a failure.
  ASSERT_TRUE(state.ReadSections(StreamOf(table)));
}

// The section after appends is byte for byte what decoding, appending and encoding gives.
template <typename Stroke>
void ExpectAppendsLikeReencoding(int section, const std::vector<std::string>& items,
                                 const std::vector<Stroke>& initial) {
  // `state` takes the strokes through the processor, while `reference` decodes its whole list,
  // appends and encodes it again. Both start from the same contents.
  WorldState state = FreshState();
  WorldState reference = FreshState();
  state.WriteSection(section, initial);
  reference.WriteSection(section, initial);
  // Section 22 lies behind both stroke sections, so this raster shows whether an append moves the
  // later data intact.
  state.WriteSection(22, Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(16, 1, 1)));
  reference.WriteSection(22, Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(16, 1, 1)));
  for (const std::string& item : items) {
    QF::FileHandle stream = StreamOf(item);
    ASSERT_EQ(ApplyAll(state, stream), 1);
    // Skips the 4-byte type number; what follows is the stroke as the serialiser reads it.
    QF::FileHandle payload = StreamOf(item.substr(4));
    Stroke stroke;
    QFSerialisation::Read(payload, stroke);
    std::vector<Stroke> list;
    reference.ReadSection(section, list);
    list.push_back(stroke);
    reference.WriteSection(section, list);
    // Compared after each item, so a difference is reported at the append that caused it.
    ASSERT_EQ(SectionBytes(state), SectionBytes(reference)) << section;
  }
  std::vector<Stroke> list;
  state.ReadSection(section, list);
  EXPECT_EQ(list.size(), initial.size() + items.size());
}

TEST(ElementProcessors, StrokesAppendInOrder) {
  const std::vector<std::string> whiteboard = PyItems({
      "si.item('WhiteboardStrokes', si.stroke_whiteboard(list(range(8)) + [1.5]))",
      "si.item('WhiteboardStrokes', si.stroke_whiteboard(list(range(10, 18)) + [2.5]))",
  });
  const std::vector<std::string> mask = PyItems({
      "si.item('MaskStrokes', si.stroke_mask([1.0] * 4 + [3] + [0.5] * 16))",
      "si.item('MaskStrokes', si.stroke_mask([2.0] * 4 + [4] + [0.5] * 16))",
  });
  // Each stroke type starts once from an empty list and once from a filled one, as the count has
  // to be raised in both cases.
  ExpectAppendsLikeReencoding<WhiteboardStroke>(13, whiteboard, {});
  ExpectAppendsLikeReencoding<WhiteboardStroke>(13, whiteboard, std::vector<WhiteboardStroke>(3));
  ExpectAppendsLikeReencoding<MaskStroke>(17, mask, {});
  ExpectAppendsLikeReencoding<MaskStroke>(17, mask, std::vector<MaskStroke>(2));

  std::vector<WhiteboardStroke> strokes;
  WorldState state = FreshState();
  // Here both strokes arrive in one stream, so the second append starts right where the first
  // stopped reading.
  QF::FileHandle stream = StreamOf(whiteboard[0] + whiteboard[1]);
  EXPECT_EQ(ApplyAll(state, stream), 2);
  state.ReadSection(13, strokes);
  ASSERT_EQ(strokes.size(), 2u);
  EXPECT_EQ(strokes[0].point1, glm::ivec2(0, 1));
  EXPECT_EQ(strokes[1].radius, 2.5f);

  // A section whose bytes are not exactly its list (foreign or damaged) is re-encoded, and
  // one whose count cannot be honoured refuses the stroke.
  const std::string list = PyItems({"si.i32(1) + si.stroke_whiteboard([5] * 8 + [1.0]) + b'xy'"})[0];
  // The full bytes are a count of 1, one 36-byte stroke and two stray bytes, 42 in all. Cut to 30,
  // the count still says 1 but just 26 bytes of the stroke remain.
  for (const auto& [bytes, accepted] :
       {std::pair{list, true}, std::pair{list.substr(0, 30), false}}) {
    WorldState damaged = FreshState();
    SetSectionBytes(damaged, 13, bytes);
    const std::string before = SectionBytes(damaged);
    stream = StreamOf(whiteboard[0]);
    if (accepted) {
      ApplyAll(damaged, stream);
      damaged.ReadSection(13, strokes);
      ASSERT_EQ(strokes.size(), 2u);
      EXPECT_EQ(strokes[0].point1, glm::ivec2(5, 5));
      EXPECT_EQ(strokes[1].point1, glm::ivec2(0, 1));
      // The count and two strokes make 76 bytes, so the stray two are gone; appending at the old
      // end would have left them between the strokes.
      EXPECT_EQ(damaged.GetSectionOffset(14) - damaged.GetSectionOffset(13), 4u + 2 * 36);
    } else {
      EXPECT_THROW(ApplyAll(damaged, stream), std::runtime_error);
      // The refusal must come before anything is written, so the damaged bytes stay as they were.
      EXPECT_EQ(SectionBytes(damaged), before);
    }
  }
}

TEST(ElementProcessors, MeshTransformsAreSetAndRemoved) {
  // The first item scales by 2, the second sends the identity for the same name, and the third the
  // identity for a name that was not stored.
  const std::vector<std::string> items = PyItems({
      "si.item('IndependentMeshTransforms', si.string('lung'), struct.pack('<16f', 2, 0, 0, 0, "
      "0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1))",
      "si.item('IndependentMeshTransforms', si.string('lung'), struct.pack('<16f', 1, 0, 0, 0, "
      "0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1))",
      "si.item('IndependentMeshTransforms', si.string('heart'), struct.pack('<16f', 1, 0, 0, 0, "
      "0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1))",
  });
  WorldState state = FreshState();
  std::map<std::string, glm::mat4> transforms;
  QF::FileHandle stream = StreamOf(items[0]);
  ApplyAll(state, stream);
  state.ReadSection(20, transforms);
  ASSERT_EQ(transforms.size(), 1u);
  EXPECT_EQ(transforms["lung"], glm::mat4(glm::vec4(2, 0, 0, 0), glm::vec4(0, 2, 0, 0),
                                          glm::vec4(0, 0, 2, 0), glm::vec4(0, 0, 0, 1)));
  stream = StreamOf(items[1]);
  ApplyAll(state, stream);
  transforms.clear();
  state.ReadSection(20, transforms);
  // An identity transform is not stored as an entry but removes the one under that name.
  EXPECT_TRUE(transforms.empty());
  const std::string before = SectionBytes(state);
  stream = StreamOf(items[2]);
  ApplyAll(state, stream);
  // With nothing to remove, an identity must not add an entry either.
  EXPECT_EQ(SectionBytes(state), before);
}

TEST(ElementProcessors, SupplementalImageIsReplacedOrKept) {
  // `count` overrides the announced length, so the last two items promise more bytes than the
  // three they carry.
  const std::vector<std::string> items = PyItems({
      "si.supplemental_item('slide.png', b'\\x89PNG' + bytes(range(60)))",
      "si.supplemental_item('empty.png', b'')",
      "si.supplemental_item('big.png', b'abc', count=4)",
      "si.supplemental_item('huge.png', b'abc', count=2**63)",
  });
  WorldState state = FreshState();
  QF::FileHandle stream = StreamOf(items[0]);
  ApplyAll(state, stream);
  EXPECT_EQ(state.GetSupplementalImageName(), "slide.png");
  // The image starts after the type number (4), the name length (4), the nine letters of slide.png
  // and the byte count (8), which is 25 bytes in.
  EXPECT_EQ(state.GetSupplementalImageFile().ReadToString(), items[0].substr(4 + 4 + 9 + 8));
  stream = StreamOf(items[1]);
  ApplyAll(state, stream);
  EXPECT_EQ(state.GetSupplementalImageName(), "empty.png");
  // An empty image still replaces the old one: the file is valid with size 0, not absent.
  ASSERT_TRUE(state.GetSupplementalImageFile().Valid());
  EXPECT_EQ(state.GetSupplementalImageFile().GetSize(), 0u);
  // Being short by one byte and announcing 2**63 must end in the same error, so the count has to
  // be checked against what the stream holds.
  for (size_t i : {2u, 3u}) {
    stream = StreamOf(items[i]);
    try {
      StateProcessorRegister::ProcessState(state, stream, false);
      ADD_FAILURE() << i;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "IO Error. Failed on ReadUInt64 in QFSerialisation line 231");
    }
    // The name stays that of the last complete item, so a failed one must not store its name
    // before its data is known to be there.
    EXPECT_EQ(state.GetSupplementalImageName(), "empty.png");
  }
}

}  // namespace
