// Per-user slot processors: entries of the 32-entry arrays, mask bits, the voice record,
// and slots outside 0..31.
#include "statesync/slotprocessors.h"

#include <gtest/gtest.h>

#include "statesync/stateitems.h"
#include "support/logcapture.h"

namespace {

using OvTest::ApplyAll;
using OvTest::ChangedRanges;
using OvTest::FreshState;
using OvTest::PyItems;
using OvTest::RecordBytes;
using OvTest::StreamOf;
using OvTest::VoiceBytes;
using StateSync::WorldState;
using Ranges = std::vector<std::pair<size_t, size_t>>;

// Every array type, slot 7: exactly the entry's bytes change, to the Python encoding.
TEST(SlotProcessors, EachArrayEntryTakesItsEncodedValue) {
  // The Python helper picks one value per format character, which is why '16f' is first spelled
  // out as sixteen f: integers for i and B, True for ?, otherwise a float from 1 to 9. It returns
  // the entry's record offset, base + 7 * entry size, followed by the item and the bytes expected
  // there.
  const std::string setup =
      "import random\n"
      "r = random.Random(4)\n"
      "def case(name):\n"
      "    offset, entry, fmt = si.ARRAYS[name]\n"
      "    values = [r.choice([1, 2, 200]) if c in 'iB' else (c == '?' or r.uniform(1, 9))\n"
      "              for c in fmt.replace('16f', 'f' * 16)]\n"
      "    value = struct.pack('<' + fmt, *values)\n"
      "    return struct.pack('<I', offset + 7 * entry) + si.blobs([si.slot_item(name, 7, "
      "*values), value])\n";
  std::vector<std::string> expressions;
  for (const char* name :
       {"HeadTransform", "UserColors", "UserEmotions", "ConfettiBuffer", "InactiveUsers",
        "UserAvatarVersions", "UserAudioBufferMeans", "RightRadialMenuSelection",
        "LeftRadialMenuSelection", "CutplaneAngleOffset", "HardwareType"})
    expressions.push_back(std::string("case('") + name + "')");
  for (const std::string& c : PyItems(expressions, setup)) {
    uint32_t offset = 0;
    std::memcpy(&offset, c.data(), 4);
    const std::vector<std::string> parts = OvTest::SplitBlobs(c.substr(4));
    WorldState state = FreshState();
    std::string want = RecordBytes(state);
    // Same method as for the plain fields: put the expected bytes into a fresh record, then
    // require the processed record to equal it everywhere.
    want.replace(offset, parts[1].size(), parts[1]);
    QF::FileHandle stream = StreamOf(parts[0]);
    ASSERT_EQ(ApplyAll(state, stream), 1);
    EXPECT_EQ(ChangedRanges(want, RecordBytes(state)), Ranges{}) << offset;
  }
}

TEST(SlotProcessors, EntriesOfOneSlotAndSlotsOutOfRange) {
  // Slots 32, -1 and 40 lie just below, just above or well past the array. Each is followed by a
  // ChairCount item, which is only read correctly if the bad entry was consumed in full.
  const std::vector<std::string> items = PyItems({
      "si.slot_item('HeadTransform', 3, *range(1, 17))",
      "si.slot_item('HeadTransform', 32, *range(1, 17)) + si.slot_item('HeadTransform', -1, "
      "*range(16)) + si.record_item('ChairCount', 9)",
      "si.slot_item('HandleTransforms', 0, *range(1, 33))",
      "si.slot_item('ConfettiBuffer', 1, 2.5, True)",
      "si.slot_item('ConfettiBuffer', 40, 2.5, True) + si.record_item('ChairCount', 9)",
      "si.slot_item('UserColors', 31, -5)",
  });
  // Each case: the record ranges that may change, and (record offset, item offset, length)
  // pieces that must hold the item's bytes.
  struct Piece {
    // Item offsets start at 8 because the 4-byte type and the 4-byte slot come before the value.
    size_t record, item, length;
  };
  // Slot 3 of the head matrices is at 296 + 3 * 64 = 488. A HandleTransforms item holds two
  // matrices that go to separate arrays 32 * 64 = 2048 bytes apart, 2344 and 4392. For the slots
  // out of range only the ChairCount byte at 7816 may change.
  const struct {
    size_t item;
    Ranges allowed;
    std::vector<Piece> pieces;
  } cases[] = {
      {0, {{488, 551}}, {{488, 8, 64}}},
      {1, {{7816, 7816}}, {}},
      {2, {{2344, 2407}, {4392, 4455}}, {{2344, 8, 64}, {4392, 72, 64}}},
      {3, {{6869, 6877}}, {{6869, 8, 9}}},
      {4, {{7816, 7816}}, {}},
      {5, {{6684 + 124, 6684 + 127}}, {{6684 + 124, 8, 4}}},
  };
  for (const auto& c : cases) {
    WorldState state = FreshState();
    const std::string before = RecordBytes(state);
    QF::FileHandle stream = StreamOf(items[c.item]);
    ApplyAll(state, stream);
    EXPECT_EQ(stream.Tell(), stream.GetSize()) << c.item;
    const std::string after = RecordBytes(state);
    // The ranges say where changes are allowed, not that they happen; the pieces below prove that
    // the value arrived.
    EXPECT_TRUE(OvTest::ChangedOnlyWithin(before, after, c.allowed)) << c.item;
    for (const Piece& p : c.pieces)
      EXPECT_EQ(after.substr(p.record, p.length), items[c.item].substr(p.item, p.length))
          << c.item;
  }
}

TEST(SlotProcessors, MaskBitsOfTheSendersSlot) {
  // Slots 33 and -1 have no bit in a 32-bit mask, and shifting by them would be undefined in C++.
  // The last item sends the byte 7 as its truth value.
  const std::vector<std::string> items = PyItems({
      "si.slot_item('AreLeftRadialMenusOpen', 5, True)",
      "si.slot_item('AreLeftRadialMenusOpen', 5, False)",
      "si.slot_item('AreRightRadialMenusOpen', 31, True)",
      "si.slot_item('MutedUsers', 33, True) + si.slot_item('MutedUsers', -1, True)",
      "si.item('MutedUsers', si.i32(0), b'\\x07')",
  });
  namespace Offset = StateSync::RecordOffset;
  // Slot 5 is bit 0x20: setting it turns 0x1 into 0x21, and clearing it in a full mask leaves
  // 0xFFFFFFDF. The byte 7 counts as plain true, so 0x10 becomes 0x11; or-ing the raw byte in
  // would give 0x17.
  const struct {
    size_t item;
    uint64_t offset;
    uint32_t before, after;
  } cases[] = {
      {0, Offset::AreLeftRadialMenusOpen, 0x1, 0x21},
      {1, Offset::AreLeftRadialMenusOpen, 0xFFFFFFFF, 0xFFFFFFDF},
      {2, Offset::AreRightRadialMenusOpen, 0, 0x80000000},
      {3, Offset::MutedUsers, 0, 0},
      {4, Offset::MutedUsers, 0x10, 0x11},
  };
  for (const auto& c : cases) {
    WorldState state = FreshState();
    state.SetField(c.offset, c.before);
    const std::string before = RecordBytes(state);
    QF::FileHandle stream = StreamOf(items[c.item]);
    ApplyAll(state, stream);
    EXPECT_EQ(stream.Tell(), stream.GetSize()) << c.item;
    EXPECT_EQ(state.GetField<uint32_t>(c.offset), c.after) << c.item;
    const Ranges changed = ChangedRanges(before, RecordBytes(state));
    // The neighbouring fields must stay untouched, so each changed range has to lie inside the
    // mask's own 4 bytes.
    for (const auto& [first, last] : changed) {
      EXPECT_GE(first, c.offset) << c.item;
      EXPECT_LT(last, c.offset + 4) << c.item;
    }
  }
}

TEST(SlotProcessors, VoiceBuffersFillOneSlotRecord) {
  // The first buffer fills all 2712 data bytes with values from 1 to 255. None is zero, so a
  // leftover cannot pass for a cleared byte when the shorter buffer follows.
  const std::vector<std::string> items = PyItems({
      "si.voice_item(2, 1.5, bytes(i % 255 + 1 for i in range(2712)))",
      "si.voice_item(2, 2.5, b'\\x09' * 100)",
      "si.voice_item(3, 0.5, b'\\x05' * 3000) + si.record_item('ChairCount', 9)",
      "si.voice_item(40, 0.5, b'\\x05' * 20) + si.record_item('ChairCount', 9)",
  });
  // A slot's record is 2720 bytes, 2712 of sound data and an 8-byte timestamp, so slot 2 covers
  // 5440 to 8159.
  constexpr size_t kSlot2 = 2 * 2720;
  WorldState state = FreshState();
  const std::string silent = VoiceBytes(state);
  QF::FileHandle stream = StreamOf(items[0]);
  ApplyAll(state, stream);
  std::string voice = VoiceBytes(state);
  EXPECT_TRUE(OvTest::ChangedOnlyWithin(silent, voice, {{kSlot2, kSlot2 + 2719}}));
  // The sound data starts 20 bytes into the item.
  EXPECT_EQ(voice.substr(kSlot2, 2712), items[0].substr(20));
  double timestamp = 0;
  // The timestamp has a fixed place behind the full data area, however short the buffer is.
  std::memcpy(&timestamp, voice.data() + kSlot2 + 2712, 8);
  EXPECT_EQ(timestamp, 1.5);

  // A shorter buffer leaves nothing of the earlier one behind it.
  stream = StreamOf(items[1]);
  ApplyAll(state, stream);
  voice = VoiceBytes(state);
  EXPECT_EQ(voice.substr(kSlot2, 100), std::string(100, '\x09'));
  // The remaining 2712 - 100 = 2612 bytes must be zeroed, or the end of the first buffer would
  // still be there.
  EXPECT_EQ(voice.substr(kSlot2 + 100, 2612), std::string(2612, '\0'));
  std::memcpy(&timestamp, voice.data() + kSlot2 + 2712, 8);
  EXPECT_EQ(timestamp, 2.5);

  // Too long for a record, or from a slot out of range: consumed and dropped.
  for (size_t i : {2u, 3u}) {
    const std::string before = VoiceBytes(state);
    // Made anew in each round, so the second round does not see the warning of the first.
    OvTest::LogCapture log;
    stream = StreamOf(items[i]);
    // Both items count as processed: dropping a buffer is no error, and the stream must stand at
    // the item behind it.
    EXPECT_EQ(ApplyAll(state, stream), 2) << i;
    EXPECT_EQ(VoiceBytes(state), before) << i;
    EXPECT_EQ(state.GetField<uint8_t>(StateSync::RecordOffset::ChairCount), 9);
    // The equality checks both ways: the warning appears for the long buffer of slot 3 and must be
    // absent for the one from slot 40.
    EXPECT_EQ(log.Contains("W: Voice buffer of 3000 bytes from slot 3 ignored"), i == 2)
        << log.Text();
  }

  // A negative count, or fewer bytes than counted, is refused.
  for (const char* e : {"si.voice_item(1, 0.5, b'', count=-1)",
                        "si.voice_item(1, 0.5, b'\\x01' * 99, count=100)",
                        "si.voice_item(1, 0.5, b'\\x01' * 2999, count=3000)"}) {
    const std::string before = VoiceBytes(state);
    stream = StreamOf(PyItems({e})[0]);
    try {
      StateProcessorRegister::ProcessState(state, stream, false);
      ADD_FAILURE() << e;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "IO Error. Failed on Read in QFSerialisation line 159");
    }
    // The state still holds slot 2's buffer from above, and the refused items must leave every
    // slot as it was.
    EXPECT_EQ(VoiceBytes(state), before) << e;
  }
}

}  // namespace
