// The register: dispatch by kind, the changed flag, diversion of global items, unknown
// kinds and the processor hash.
#include "statesync/istateprocessor.h"

#include <gtest/gtest.h>

#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"
#include "qfframework/sha256.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"

namespace {

using StateSync::WorldState;

// Stores one int32 at a fixed offset of the fixed block.
class Int32Field final : public IStateProcessorGlobal {
 public:
  explicit Int32Field(uint64_t offset) : m_offset(offset) {}
  void UpdateState(WorldState* state, QF::FileHandle stream) override {
    int32_t value = 0;
    QFSerialisation::Read(stream, value);
    state->SetField(m_offset, value);
  }

 private:
  uint64_t m_offset;
};

// A per-user item: the slot, then one float for that slot's head pose.
class HeadX final : public IStateProcessorUser {
 public:
  void UpdateState(WorldState* state, QF::FileHandle stream) override {
    int32_t slot = 0;
    float x = 0;
    QFSerialisation::Read(stream, slot);
    QFSerialisation::Read(stream, x);
    if (uint32_t(slot) <= 31)
      state->SetField(StateSync::RecordOffset::HeadTransform + 64 * uint64_t(slot), x);
  }
};

Int32Field g_shaderVariant(StateSync::RecordOffset::ShaderVariant);
Int32Field g_colorPalette(StateSync::RecordOffset::ColorPalette);
HeadX g_head;

void RegisterTestProcessors() {
  static const bool done = [] {
    StateProcessorRegister::Register(206, "ShaderVariant", &g_shaderVariant);
    StateProcessorRegister::Register(212, "ColorPalette", &g_colorPalette);
    StateProcessorRegister::Register(204, "HeadTransform", &g_head);
    return true;
  }();
  (void)done;
}

// A stream of items: each a kind and its int32 (or slot and float) payload.
QF::FileHandle Items(std::initializer_list<std::pair<int32_t, int32_t>> items) {
  QF::FileHandle file = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  for (const auto& [kind, value] : items) {
    QFSerialisation::Write(file, kind);
    QFSerialisation::Write(file, value);
    if (kind == 204) QFSerialisation::Write(file, 2.5f);
  }
  file.Seek(0);
  return file;
}

TEST(StateProcessorRegister, AppliesItemsInOrderAndSetsTheChangedFlag) {
  RegisterTestProcessors();
  WorldState state;
  state.Initialize();
  QF::FileHandle stream = Items({{206, 3}, {212, 9}});
  EXPECT_TRUE(StateProcessorRegister::ProcessState(state, stream, false));
  EXPECT_EQ(state.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant), 3);
  EXPECT_EQ(state.GetField<int32_t>(StateSync::RecordOffset::ColorPalette), -1);
  EXPECT_TRUE(state.GetChanged());
  EXPECT_TRUE(StateProcessorRegister::ProcessState(state, stream, false));
  EXPECT_EQ(state.GetField<int32_t>(StateSync::RecordOffset::ColorPalette), 9);
  EXPECT_EQ(stream.Tell(), stream.GetSize());
}

TEST(StateProcessorRegister, DivertedGlobalItemsAreConsumedWithoutEffect) {
  RegisterTestProcessors();
  WorldState state;
  state.Initialize();
  QF::FileHandle stream = Items({{206, 3}, {204, 2}});
  EXPECT_TRUE(StateProcessorRegister::ProcessState(state, stream, true));
  EXPECT_EQ(stream.Tell(), 8u) << "the payload is read all the same";
  EXPECT_EQ(state.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant), -1);
  EXPECT_FALSE(state.GetChanged());
  EXPECT_TRUE(StateProcessorRegister::ProcessState(state, stream, true));
  EXPECT_EQ(state.GetField<float>(StateSync::RecordOffset::HeadTransform + 128), 2.5f);
  EXPECT_TRUE(state.GetChanged()) << "per-user items apply even when globals are diverted";
}

TEST(StateProcessorRegister, UnknownKindsAndShortPayloadsChangeNothing) {
  RegisterTestProcessors();
  WorldState state;
  state.Initialize();
  QF::FileHandle unknown = Items({{300, 5}, {206, 4}});
  OvTest::LogCapture log;
  EXPECT_FALSE(StateProcessorRegister::ProcessState(state, unknown, false));
  EXPECT_EQ(unknown.Tell(), 4u) << "nothing after the kind is read";
  EXPECT_TRUE(log.Contains("W: sources/statesync/istateprocessor(160): it != m_processors.end()"))
      << log.Text();
  EXPECT_TRUE(log.Contains("W: Unknown state processor type")) << log.Text();
  EXPECT_FALSE(state.GetChanged());
  EXPECT_EQ(state.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant), -1);

  // A payload cut short throws the primitive's error and leaves the flag clear.
  QF::FileHandle cut = Items({{206, 4}});
  std::string bytes(reinterpret_cast<const char*>(cut.GetPointerConst()), 6);
  QF::FileHandle shortStream =
      QF::FileHandle::FileHandle_FromFile(new QF::MemoryFile(bytes.data(), bytes.size()), "");
  EXPECT_THROW(StateProcessorRegister::ProcessState(state, shortStream, false), std::runtime_error);
  EXPECT_FALSE(state.GetChanged());
  QF::FileHandle noKind =
      QF::FileHandle::FileHandle_FromFile(new QF::MemoryFile(bytes.data(), 2), "");
  try {
    StateProcessorRegister::ProcessState(state, noKind, false);
    ADD_FAILURE() << "a stream ending inside the kind must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "IO Error. Failed on ReadUInt in QFSerialisation line 199");
  }
}

TEST(StateProcessorRegister, HashCoversTheRegisteredNamesInOrder) {
  RegisterTestProcessors();
  EXPECT_EQ(StateProcessorRegister::GetProcessorHash(),
            sha256(std::string("ShaderVariantColorPaletteHeadTransform11")));
  EXPECT_EQ(StateProcessorRegister::GetProcessor(212), &g_colorPalette);
  EXPECT_EQ(StateProcessorRegister::GetProcessor(213), nullptr);
}

}  // namespace
