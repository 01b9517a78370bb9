// The register: the type table and the processor hash, dispatch by type number, the
// changed flag, diversion of global items, unknown types and streams that end early.
#include "statesync/istateprocessor.h"

#include <gtest/gtest.h>

#include "statesync/stateitems.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

using OvTest::FreshState;
using OvTest::PyItem;
using OvTest::PyItems;
using OvTest::RecordBytes;
using OvTest::StreamOf;
using StateSync::WorldState;
namespace Offset = StateSync::RecordOffset;

TEST(StateProcessorRegister, HashSourceAndHashFollowTheTypeTable) {
  const std::string source = StateProcessorRegister::GetProcessorHashSource();
  EXPECT_EQ(source.size(), 1561u);
  EXPECT_EQ(source.rfind("ProjectTransformationAttachedProjectTransformationOpenedProject", 0), 0u);
  EXPECT_TRUE(source.ends_with("MenuPanelVisibility11")) << source.substr(source.size() - 40);

  // The digest as coreutils computes it from the text the Python table spells.
  OvTest::TempDir dir;
  const std::string text = PyItems({"(''.join(n for n, _, _ in si.TYPES) + '11').encode()"})[0];
  EXPECT_EQ(text, source);
  OvTest::WriteFile(dir / "source.txt", text);
  std::string digest;
  ASSERT_EQ(
      OvTest::RunCommand("sha256sum " + OvTest::ShellQuote((dir / "source.txt").string()), &digest),
      0);
  EXPECT_EQ(digest.substr(0, 64), StateProcessorRegister::GetProcessorHash());
  EXPECT_EQ(StateProcessorRegister::GetProcessorHash(),
            "e506dcf9d2537a8db26368fb675026bd7e55141c83aad602b34c95d06affa774");
}

TEST(StateProcessorRegister, RepeatedConstructionKeepsTheSameProcessorsAndHash) {
  const std::string hash = StateProcessorRegister::GetProcessorHash();
  IStateProcessor* head = StateProcessorRegister::GetProcessor(IStateProcessor::HeadTransform);
  { StateProcessorRegister again; }
  { StateProcessorRegister andAgain; }
  EXPECT_EQ(StateProcessorRegister::GetProcessorHash(), hash);
  EXPECT_EQ(StateProcessorRegister::GetProcessor(IStateProcessor::HeadTransform), head);
  EXPECT_EQ(StateProcessorRegister::GetProcessorCount(), 98u);
  int global = 0, user = 0;
  for (const StateItemType& type : kStateItemTypes) {
    IStateProcessor* processor = StateProcessorRegister::GetProcessor(int32_t(type.number));
    ASSERT_NE(processor, nullptr) << type.name;
    EXPECT_EQ(processor->IsGlobalState(), type.global) << type.name;
    (type.global ? global : user) += 1;
  }
  EXPECT_EQ(global, 75);
  EXPECT_EQ(user, 23);
  for (int32_t unknown : {-1, 0, 200, 268, 300, 401, 529, 699, 701, 1023, 1024, 1 << 30})
    EXPECT_EQ(StateProcessorRegister::GetProcessor(unknown), nullptr) << unknown;
}

TEST(StateProcessorRegister, DispatchesDivertsAndRefuses) {
  const std::vector<std::string> streams = PyItems({
      "si.record_item('ShaderVariant', 3) + si.record_item('ColorPalette', 9)",
      "si.record_item('ProjectTransformation', tuple(range(1, 17))) +"
      " si.slot_item('HeadTransform', 2, *range(16))",
      "si.item(300, si.i32(5)) + si.record_item('ShaderVariant', 4)",
  });

  // Two items, two calls, applied in order.
  WorldState state = FreshState();
  QF::FileHandle stream = StreamOf(streams[0]);
  EXPECT_TRUE(StateProcessorRegister::ProcessState(state, stream, false));
  EXPECT_EQ(state.GetField<int32_t>(Offset::ShaderVariant), 3);
  EXPECT_EQ(state.GetField<int32_t>(Offset::ColorPalette), -1);
  EXPECT_TRUE(state.GetChanged());
  EXPECT_TRUE(StateProcessorRegister::ProcessState(state, stream, false));
  EXPECT_EQ(state.GetField<int32_t>(Offset::ColorPalette), 9);
  EXPECT_EQ(stream.Tell(), stream.GetSize());

  // Diverted: the global item is consumed without effect, the user item still applies.
  WorldState diverted = FreshState();
  const std::string before = RecordBytes(diverted);
  stream = StreamOf(streams[1]);
  EXPECT_TRUE(StateProcessorRegister::ProcessState(diverted, stream, true));
  EXPECT_EQ(stream.Tell(), 68u);
  EXPECT_EQ(RecordBytes(diverted), before);
  EXPECT_FALSE(diverted.GetChanged());
  EXPECT_TRUE(StateProcessorRegister::ProcessState(diverted, stream, true));
  EXPECT_EQ(diverted.GetField<float>(Offset::HeadTransform + 2 * 64 + 4), 1.0f);
  EXPECT_TRUE(diverted.GetChanged());

  // An unknown type: reported, nothing applied, nothing read behind the type number.
  WorldState unknown = FreshState();
  const std::string fresh = RecordBytes(unknown);
  OvTest::LogCapture log;
  stream = StreamOf(streams[2]);
  EXPECT_FALSE(StateProcessorRegister::ProcessState(unknown, stream, false));
  EXPECT_EQ(stream.Tell(), 4u);
  EXPECT_TRUE(log.Contains("W: sources/statesync/istateprocessor(160): it != m_processors.end()"))
      << log.Text();
  EXPECT_TRUE(log.Contains("W: Unknown state processor type")) << log.Text();
  EXPECT_FALSE(unknown.GetChanged());
  EXPECT_EQ(RecordBytes(unknown), fresh);

  // A stream that ends inside the type number.
  for (size_t cut : {1u, 2u, 3u}) {
    stream = StreamOf(streams[0].substr(0, cut));
    try {
      StateProcessorRegister::ProcessState(unknown, stream, false);
      ADD_FAILURE() << "a stream ending inside the type number must throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "IO Error. Failed on ReadUInt in QFSerialisation line 199");
    }
    EXPECT_FALSE(unknown.GetChanged());
    EXPECT_EQ(RecordBytes(unknown), fresh);
  }
}

// The walk over a whole stream leaves the state, the changed flag, the position and the error
// exactly as one ProcessState call per item does: slot items read through the one cursor, a
// processor that reads through the stream in between, an unknown type, payloads cut short
// inside the slot or the value, a slot out of range, and diversion.
TEST(StateProcessorRegister, WalkOfAStreamMatchesOneCallPerItem) {
  const std::string heads = PyItem(
      "si.slot_item('HeadTransform', 2, *range(16)) + si.slot_item('HeadTransform', 40, "
      "*range(16)) + si.record_item('ShaderVariant', 3) + si.slot_item('UserColors', 5, 7)");
  const std::vector<std::string> streams = PyItems({
      "si.slot_item('HeadTransform', 2, *range(16)) + si.record_item('ColorPalette', 9) +"
      " si.item(300, si.i32(5)) + si.record_item('ShaderVariant', 4)",
      "si.slot_item('HeadTransform', 1, *range(16)) + si.slot_item('HeadTransform', 3, "
      "*range(16))[:40]",
      "si.slot_item('HeadTransform', 1, *range(16)) + si.slot_item('HeadTransform', 3, "
      "*range(16))[:6]",
      "si.record_item('ProjectTransformation', tuple(range(1, 17))) +"
      " si.slot_item('HeadTransform', 4, *range(16))",
  });
  struct Outcome {
    std::string record;
    bool changed = false;
    uint64_t position = 0;
    std::string error;
    bool finished = false;
  };
  auto walk = [](const std::string& bytes, bool divert, bool whole) {
    Outcome outcome;
    WorldState state = FreshState();
    QF::FileHandle stream = StreamOf(bytes);
    OvTest::LogCapture log;
    try {
      if (whole) {
        outcome.finished = StateProcessorRegister::ProcessStates(state, stream, divert);
      } else {
        OvTest::ApplyAll(state, stream, divert);
        outcome.finished = stream.Tell() == stream.GetSize();
      }
    } catch (const std::runtime_error& e) {
      outcome.error = e.what();
    }
    outcome.record = RecordBytes(state);
    outcome.changed = state.GetChanged();
    outcome.position = stream.Tell();
    return outcome;
  };
  std::vector<std::string> cases = streams;
  cases.push_back(heads);
  for (size_t c = 0; c < cases.size(); ++c)
    for (bool divert : {false, true}) {
      const Outcome one = walk(cases[c], divert, false);
      const Outcome all = walk(cases[c], divert, true);
      EXPECT_EQ(all.record, one.record) << c << divert;
      EXPECT_EQ(all.changed, one.changed) << c << divert;
      EXPECT_EQ(all.position, one.position) << c << divert;
      EXPECT_EQ(all.error, one.error) << c << divert;
      EXPECT_EQ(all.finished, one.finished) << c << divert;
    }
  // The cases do what they are meant to: an unknown type stops the walk, cut payloads throw
  // the field's own error.
  EXPECT_FALSE(walk(streams[0], false, true).finished);
  EXPECT_EQ(walk(streams[0], false, true).position, 68u + 12u + 4u);
  EXPECT_EQ(walk(streams[1], false, true).error,
            "IO Error. Failed on ReadFloat in QFSerialisation line 239");
  EXPECT_EQ(walk(streams[2], false, true).error,
            "IO Error. Failed on ReadInt in QFSerialisation line 191");
  EXPECT_TRUE(walk(heads, false, true).finished);

  // A processor that reads through the stream hands the walk back to the cursor.
  struct Recording final : IStateProcessorGlobal {
    std::vector<int32_t> seen;
    void UpdateState(WorldState*, const QF::FileHandle& stream) override {
      int32_t value = 0;
      if (!stream.Read(&value, sizeof value)) throw std::runtime_error("short");
      seen.push_back(value);
    }
  };
  static Recording recording;
  StateProcessorRegister::Register(IStateProcessor::ShaderVariant, "ShaderVariant", &recording);
  const Outcome one = walk(heads, false, false);
  const Outcome all = walk(heads, false, true);
  { StateProcessorRegister rebuilt; }
  EXPECT_EQ(recording.seen, (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(all.record, one.record);
  EXPECT_TRUE(all.finished);
  EXPECT_EQ(all.position, heads.size());
}

// A processor registered by hand replaces the built-in one until the register is built
// again; it reads its payload through the stream, diverted or not.
TEST(StateProcessorRegister, ProcessorsRegisteredByHandUntilTheNextConstruction) {
  struct Recording final : IStateProcessorGlobal {
    std::vector<std::pair<WorldState*, int32_t>> seen;
    void UpdateState(WorldState* state, const QF::FileHandle& stream) override {
      int32_t value = 0;
      if (!stream.Read(&value, sizeof value)) throw std::runtime_error("short");
      seen.emplace_back(state, value);
    }
  };
  static Recording recording;
  const std::string hash = StateProcessorRegister::GetProcessorHash();
  StateProcessorRegister::Register(IStateProcessor::ShaderVariant, "ShaderVariant", &recording);
  EXPECT_EQ(StateProcessorRegister::GetProcessor(IStateProcessor::ShaderVariant), &recording);
  EXPECT_EQ(StateProcessorRegister::GetProcessorHash(), hash) << "same name, same place";

  const std::string items =
      PyItem("si.record_item('ShaderVariant', 3) + si.record_item('ColorPalette', 9)");
  for (bool divert : {false, true}) {
    recording.seen.clear();
    WorldState state = FreshState();
    QF::FileHandle stream = StreamOf(items);
    EXPECT_EQ(OvTest::ApplyAll(state, stream, divert), 2);
    ASSERT_EQ(recording.seen.size(), 1u) << divert;
    EXPECT_EQ(recording.seen[0].first == &state, !divert);
    EXPECT_EQ(recording.seen[0].second, 3);
    EXPECT_EQ(state.GetField<int32_t>(Offset::ShaderVariant), -1) << "the built-in one is out";
    EXPECT_EQ(state.GetField<int32_t>(Offset::ColorPalette), divert ? -1 : 9);
    EXPECT_EQ(state.GetChanged(), !divert);
  }

  { StateProcessorRegister rebuilt; }
  EXPECT_NE(StateProcessorRegister::GetProcessor(IStateProcessor::ShaderVariant), &recording);
  recording.seen.clear();
  WorldState state = FreshState();
  QF::FileHandle stream = StreamOf(items);
  EXPECT_EQ(OvTest::ApplyAll(state, stream), 2);
  EXPECT_TRUE(recording.seen.empty());
  EXPECT_EQ(state.GetField<int32_t>(Offset::ShaderVariant), 3);
  EXPECT_EQ(StateProcessorRegister::GetProcessorHash(), hash);
}

}  // namespace
