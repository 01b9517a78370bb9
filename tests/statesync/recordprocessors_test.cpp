// Record field processors: every one of the 52 stores exactly the Python encoding at its
// offset; the rules of the project transformations and cut planes; payloads that end early.
#include "statesync/recordprocessors.h"

#include <gtest/gtest.h>

#include "statesync/stateitems.h"

namespace {

using OvTest::ApplyAll;
using OvTest::ChangedRanges;
using OvTest::FreshState;
using OvTest::PyItems;
using OvTest::RecordBytes;
using OvTest::StreamOf;
using StateSync::WorldState;

// Reads the uint32 at `at` of a byte string.
uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // Copying the bytes avoids an unaligned read, since `at` may be any offset. The value comes out
  // in host byte order, so it matches Python's '<I' packing on a little-endian machine; the caller
  // must leave 4 bytes after `at`.
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

TEST(RecordProcessors, EveryFieldTakesExactlyItsEncodedBytes) {
  for (int seed : {1, 2, 3}) {
    // The one expression yields one string, hence [0]. Each case in it is 8 bytes of type and
    // record offset, then two nested blobs: the item to apply and the bytes it should leave in the
    // record.
    const std::vector<std::string> cases = OvTest::SplitBlobs(
        PyItems({"si.blobs([struct.pack('<II', n, o) + si.blobs([i, e]) for n, o, i, e in "
                 "si.record_cases(" +
                 std::to_string(seed) + ")])"})[0]);
    ASSERT_EQ(cases.size(), 52u);
    for (const std::string& c : cases) {
      const uint32_t type = U32(c, 0), offset = U32(c, 4);
      const std::vector<std::string> parts = OvTest::SplitBlobs(c.substr(8));
      const std::string& item = parts[0];
      const std::string& expected = parts[1];
      WorldState state = FreshState();
      std::string want = RecordBytes(state);
      // The replaced stretch and its replacement have the same length, so everything behind the
      // field keeps its offset and the whole record can be compared.
      want.replace(offset, expected.size(), expected);
      QF::FileHandle stream = StreamOf(item);
      ASSERT_EQ(ApplyAll(state, stream), 1) << type;
      // A processor that read too little or too much would make the next item in a stream start at
      // the wrong byte.
      EXPECT_EQ(stream.Tell(), item.size()) << type;
      const std::string got = RecordBytes(state);
      // Comparing with the wanted record, not the earlier one, catches a wrong value in the field
      // and a stray write anywhere else.
      EXPECT_EQ(ChangedRanges(want, got), (std::vector<std::pair<size_t, size_t>>{}))
          << "type " << type << " at " << offset;
    }
  }
}

TEST(RecordProcessors, FieldRulesOfTheirOwn) {
  namespace Offset = StateSync::RecordOffset;
  // The order matters: the cases below and the checks after the loop pick these items by index.
  const std::vector<std::string> items = PyItems({
      "si.record_item('ProjectTransformation', (0.0,) * 16)",
      "si.record_item('AttachedProjectTransformation', (0.0,) * 16)",
      "si.record_item('ProjectTransformation', (0.0,) * 15 + (3.0,))",
      "si.record_item('MeshTransformation', (0.0,) * 16)",
      "si.record_item('Cutplanes', [(i, i + .25, i + .5, i + .75) for i in range(10)])",
      "si.record_item('Cutplanes', [(i, i, i, i) for i in range(12)]) + "
      "si.record_item('ChairCount', 4)",
      "si.record_item('Cutplanes', [(9.0,) * 4] * 3)",
      "si.record_item('NarrationMenuState', 0x0502)",
      "si.item('MultiTrackingHash', b'f' * 64 + b'\\0')",
      "si.item('IsRoomOn', b'\\x02')",
  });
  // The ranges follow from the field sizes: a matrix is 16 * 4 = 64 bytes, so 4 to 67; ten cut
  // planes are 10 * 16 = 160 bytes, so 136 to 295. Item 5 reaches 7816 because its second part
  // sets ChairCount there.
  struct Case {
    size_t item;
    uint64_t first, last;  // the bytes expected to change, inclusive; first > last: none
  } cases[] = {{0, 1, 0},      {1, 1, 0},     {2, 4, 67},      {3, 6556, 6619}, {4, 136, 295},
               {5, 136, 7816}, {6, 136, 295}, {7, 7416, 7417}, {8, 7750, 7814}, {9, 1, 0}};
  for (const Case& c : cases) {
    WorldState state = FreshState();
    // Cut planes start non-zero so that the zeroing of the places not sent shows.
    for (uint64_t at = 136; at < 296; at += 4) state.SetField(at, 7.0f);
    // Item 3 sends an all-zero matrix. With a non-zero element in place, storing it shows as a
    // change, which sets this field apart from the two project matrices, where all zeros are
    // ignored.
    state.SetField(Offset::MeshTransformation, 1.0f);
    const std::string before = RecordBytes(state);
    QF::FileHandle stream = StreamOf(items[c.item]);
    ApplyAll(state, stream);
    // Holds for ignored values too: the payload must be read off the stream even when nothing is
    // stored.
    EXPECT_EQ(stream.Tell(), stream.GetSize()) << c.item;
    const auto changed = ChangedRanges(before, RecordBytes(state));
    if (c.first > c.last) {
      EXPECT_TRUE(changed.empty()) << c.item;
    } else {
      // Must stop here on failure, as front() and back() below are undefined on an empty vector.
      ASSERT_FALSE(changed.empty()) << c.item;
      // Only the outer ends are checked, because bytes in between may happen to keep their value.
      // The contents are checked after the loop.
      EXPECT_GE(changed.front().first, c.first) << c.item;
      EXPECT_LE(changed.back().second, c.last) << c.item;
    }
  }

  WorldState state = FreshState();
  QF::FileHandle stream = StreamOf(items[4]);
  ApplyAll(state, stream);
  EXPECT_EQ(state.GetField<float>(136), 0.0f);
  // Plane 9 starts at 136 + 9 * 16 = 280, and its fourth float, 12 bytes on, is 9 + .75.
  EXPECT_EQ(state.GetField<float>(280 + 12), 9.75f) << "p9 ends the ten places";
  stream = StreamOf(items[5]);
  // Twelve planes are 192 bytes, of which 160 have a place. If the last 32 stayed unread,
  // ChairCount could not be found behind them.
  EXPECT_EQ(ApplyAll(state, stream), 2) << "all twelve planes are consumed";
  EXPECT_EQ(state.GetField<float>(280), 9.0f);
  EXPECT_EQ(state.GetField<uint8_t>(Offset::ChairCount), 4);
  stream = StreamOf(items[6]);
  ApplyAll(state, stream);
  EXPECT_EQ(state.GetField<float>(136 + 32), 9.0f);
  // Three planes end at 136 + 3 * 16 = 184. The ten planes written before must not show through in
  // the other seven places.
  for (uint64_t at = 184; at < 296; at += 4) EXPECT_EQ(state.GetField<float>(at), 0.0f) << at;

  stream = StreamOf(items[7] + items[8]);
  ApplyAll(state, stream);
  // 0x0502 is stored low byte first.
  EXPECT_EQ(state.GetField<uint8_t>(7416), 0x02);
  EXPECT_EQ(state.GetField<uint8_t>(7417), 0x05);
  EXPECT_EQ(RecordBytes(state).substr(7750, 65), std::string(64, 'f') + '\0');

  state = FreshState();
  stream = StreamOf(items[2]);
  ApplyAll(state, stream);
  EXPECT_EQ(state.GetField<float>(Offset::ProjectTransformation), 0.0f)
      << "one non-zero element replaces the whole matrix";
  // The fresh state already holds 1, which is why item 9 is expected to change nothing in the
  // table above.
  EXPECT_EQ(state.GetField<uint8_t>(Offset::IsRoomOn), 1);
  stream = StreamOf(items[9]);
  ApplyAll(state, stream);
  EXPECT_EQ(state.GetField<uint8_t>(Offset::IsRoomOn), 1) << "any true byte is stored as 1";
}

TEST(RecordProcessors, ShortOrDamagedPayloadsLeaveTheFieldAsItWas) {
  // The slices count the 4-byte type as well: [:60] leaves 56 of the hash's 65 bytes, and [:10]
  // leaves 6 bytes of the colour matrix, one whole integer and half of the next.
  const std::vector<std::string> items = PyItems({
      "si.item('PartyMode', b'\\1\\2\\3\\4')",
      "si.item('Cutplanes', si.i32(100000), b'\\0' * 64)",
      "si.item('Cutplanes', si.i32(-1), b'\\0' * 64)",
      "si.record_item('Cutplanes', [(1.0,) * 4] * 3)[:-1]",
      "si.record_item('MultiTrackingHash', b'a' * 65)[:60]",
      "si.record_item('ColorMatrix', (1, 2, 3, 4))[:10]",
  });
  const struct {
    std::string item;
    const char* error;
  } cases[] = {
      {items[0], "IO Error. Failed on ReadDouble in QFSerialisation line 247"},
      {items[1], "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {items[2], "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {items[3], "IO Error. Failed on ReadInt in QFSerialisation line 191"},
      {items[4], "IO Error. Failed on ReadByte in QFSerialisation line 183"},
      {items[5], "IO Error. Failed on ReadInt in QFSerialisation line 191"},
  };
  std::vector<std::pair<std::string, const char*>> all;
  for (const auto& c : cases) all.emplace_back(c.item, c.error);
  // Every matrix cut after 30 of its 64 bytes.
  std::vector<std::string> matrices;
  // Of the 34 bytes kept, 4 are the type. The other 30 hold seven whole floats and 2 bytes of the
  // eighth, so the failure comes in the middle of the matrix.
  for (const char* name :
       {"ProjectTransformation", "AttachedProjectTransformation", "MeshTransformation",
        "AttachedMeshTransformation", "NarrationMenuTransform", "MVDTransformation",
        "RayCasterTransform", "DroneCameraTransform"})
    matrices.push_back(std::string("si.record_item('") + name + "', (5.0,) * 16)[:34]");
  for (const std::string& item : PyItems(matrices))
    all.emplace_back(item, "IO Error. Failed on ReadFloat in QFSerialisation line 239");
  for (const auto& [item, error] : all) {
    WorldState state = FreshState();
    const std::string before = RecordBytes(state);
    QF::FileHandle stream = StreamOf(item);
    try {
      StateProcessorRegister::ProcessState(state, stream, false);
      // Records the failure without leaving the test, so the state is still compared below.
      ADD_FAILURE() << "must throw: " << error;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), error);
    }
    // Several items fail after some elements were read correctly. The record stays equal only if a
    // processor reads its whole value before it stores any of it.
    EXPECT_EQ(RecordBytes(state), before) << error;
    EXPECT_FALSE(state.GetChanged());
  }
}

}  // namespace
