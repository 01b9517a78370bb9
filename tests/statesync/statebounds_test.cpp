// Bounds of the shared state: floods of every item type, of small values and of values past
// every bound (items from the independent encoder, stateitems.py), keep each section within
// its bound and a whole copy of the state within what a client takes in; the whiteboard's
// clear frees its strokes; mesh transforms edited in place keep the map's meaning.
#include "statesync/statebounds.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "multiplayer/multiplayerclient.h"
#include "statesync/stateitems.h"

namespace {

using OvTest::FreshState;
using OvTest::PyItems;
using OvTest::StreamOf;
using StateSync::kSectionBounds;
using StateSync::WorldState;

// The bytes of a whole state copy as the server sends one: base, block and section image
// with their lengths.
uint64_t StateCopyBytes(const WorldState& state) {
  QF::FileHandle image(new QF::MemoryFileAppenable(), "");
  state.WriteSections(image);
  return 4 + 4 + state.GetFixedBlock().GetSize() + 4 + image.GetSize();
}

uint64_t StateCopyDatagrams(const WorldState& state) {
  constexpr uint64_t kPerDatagram = 1400 - 34 - 8;
  return (StateCopyBytes(state) + kPerDatagram - 1) / kPerDatagram;
}

void Apply(WorldState& state, const std::string& items) {
  QF::FileHandle stream = StreamOf(items);
  EXPECT_NO_THROW(StateProcessorRegister::ProcessStates(state, stream, false));
}

// The types whose items can grow a section (or the image's name); every other type writes
// fixed places only.
const std::set<std::string_view> kGrowing = {
    "OpenedProject", "AttachedProject", "ShaderUniforms", "AttachedShaderUniforms",
    "ToolNames", "UserGeometry", "CountingPoints", "CountingPointColorMap",
    "ArrowDecorations", "BoxDecorations", "UserNames", "UserAffiliations",
    "WhiteboardStrokes", "AngleMeasurements", "LengthMeasurements", "Labels", "SelectedMesh",
    "SurfaceTagOpacities", "MaskStrokes", "TransferFunctionColors", "TransferFunctionOpacity",
    "IndependentMeshTransforms", "PaletteHash", "PaletteRaster", "AttachedPaletteRaster",
    "AttachedPaletteHash", "MultiTrackingSeries", "UserAvatarURLs", "SupplementalImage"};

TEST(StateBounds, FloodsOfEveryTypeKeepEverySectionWithinItsBound) {
  // Per type: three values past any bound, then many small ones (5,000 for the types whose
  // every item adds an entry), then one more small one.
  std::vector<std::string> expressions;
  for (const StateItemType& type : kStateItemTypes) {
    const std::string name(type.name);
    const bool adds = name == "WhiteboardStrokes" || name == "MaskStrokes" ||
                      name == "IndependentMeshTransforms";
    expressions.push_back("b''.join(si.flood_item(r, '" + name + "', 1, 200000) for _ in range(3))" +
                          " + b''.join(si.flood_item(r, '" + name + "', 1, 0) for _ in range(" +
                          (adds ? "5000" : "300") + "))");
    expressions.push_back("si.flood_item(r, '" + name + "', 1, 0)");
  }
  const std::vector<std::string> items = PyItems(expressions, "import random\nr = random.Random(11)");
  ASSERT_EQ(items.size(), 2 * kStateItemTypes.size());

  WorldState state = FreshState();
  StateSync::TakeBoundRefusals();
  for (size_t t = 0; t < kStateItemTypes.size(); ++t) {
    const std::string_view name = kStateItemTypes[t].name;
    SCOPED_TRACE(std::string(name));
    Apply(state, items[2 * t]);
    const uint64_t refused = StateSync::TakeBoundRefusals();
    if (kGrowing.count(name))
      EXPECT_GT(refused, 0u) << "a flood past the bound was taken whole";
    else
      EXPECT_EQ(refused, 0u);
    // The last section runs to the stream's end (stale bytes count as part of it): its
    // value is what is bounded, and the whole stream by the sum of the bounds.
    for (int section = 0; section + 1 < WorldState::kSectionCount; ++section)
      EXPECT_LE(state.GetSectionBytes(section).size(), kSectionBounds[size_t(section)].bytes)
          << "section " << section << " (" << kSectionBounds[size_t(section)].what << ")";
    std::string selected;
    state.ReadSection(29, selected);
    EXPECT_LE(4 + selected.size(), kSectionBounds[29].bytes);
    EXPECT_LE(state.GetSectionStream().GetSize(), StateSync::kSectionBudget);
    EXPECT_LE(state.GetSupplementalImageName().size(), StateSync::kMaxImageNameBytes);
    // A full list or map takes nothing new, but a small value of a replaced section or text
    // is still taken: the bound refuses only what would pass it.
    Apply(state, items[2 * t + 1]);
    const bool full = name == "WhiteboardStrokes" || name == "MaskStrokes" ||
                      name == "IndependentMeshTransforms";
    const uint64_t last = StateSync::TakeBoundRefusals();
    if (!full) {
      EXPECT_EQ(last, 0u);
    }
  }
  // Every growing section at or near its bound: a whole copy still fits a quarter of the
  // fragments a client joins.
  const uint64_t datagrams = StateCopyDatagrams(state);
  std::printf("whole state copy after every flood: %llu bytes, %llu datagrams (default %llu)\n",
              static_cast<unsigned long long>(StateCopyBytes(state)),
              static_cast<unsigned long long>(datagrams),
              static_cast<unsigned long long>(StateCopyDatagrams(FreshState())));
  EXPECT_LE(datagrams, MultiplayerClient::kMaxStateFragments / 4);
}

TEST(StateBounds, ClearingTheWhiteboardFreesItsStrokes) {
  const std::vector<std::string> items = PyItems(
      {"b''.join(si.flood_item(r, 'WhiteboardStrokes', 1, 0) for _ in range(1000))",
       "si.record_item('ShouldClearWhiteboard', True)",
       "si.record_item('ShouldClearWhiteboard', False) + "
       "si.flood_item(r, 'WhiteboardStrokes', 1, 0)"},
      "import random\nr = random.Random(3)");
  WorldState state = FreshState();
  const uint64_t empty = StateCopyBytes(state);
  Apply(state, items[0]);
  EXPECT_EQ(StateCopyBytes(state), empty + 1000 * 36);
  Apply(state, items[1]);
  EXPECT_TRUE(state.GetField<bool>(StateSync::RecordOffset::ShouldClearWhiteboard));
  std::vector<WhiteboardStroke> strokes{WhiteboardStroke()};
  state.ReadSection(13, strokes);
  EXPECT_TRUE(strokes.empty());
  EXPECT_EQ(StateCopyBytes(state), empty) << "the cleared strokes still travel with the state";
  // Drawing goes on after the clear.
  Apply(state, items[2]);
  state.ReadSection(13, strokes);
  EXPECT_EQ(strokes.size(), 1u);
  EXPECT_FALSE(state.GetField<bool>(StateSync::RecordOffset::ShouldClearWhiteboard));
}

TEST(StateBounds, MeshTransformsEditedInPlaceMatchTheMap) {
  // Random sets, changes and removals (the identity) of a few hundred names, some too long:
  // the section must decode to what a map given the same edits holds, within the bounds.
  std::mt19937 random(5);
  std::map<std::string, glm::mat4> model;
  WorldState state = FreshState();
  StateSync::TakeBoundRefusals();
  uint64_t expectedRefusals = 0;
  const StateSync::SectionBound& bound = kSectionBounds[20];
  for (int i = 0; i < 4000; ++i) {
    const uint32_t pick = random() % 400;
    std::string name = "mesh" + std::to_string(pick);
    if (pick % 97 == 0) name += std::string(300, 'x');  // longer than any name may be
    glm::mat4 matrix(1.0f);
    if (random() % 4 != 0) matrix[3][0] = float(random() % 1000);
    const bool identity = matrix == glm::mat4(1.0f);
    if (identity) {
      model.erase(name);
    } else if (model.count(name)) {
      model[name] = matrix;
    } else if (name.size() > bound.textBytes || model.size() >= bound.entries) {
      ++expectedRefusals;
    } else {
      model[name] = matrix;
    }
    std::string item(4, '\0');
    const uint32_t kind = IStateProcessor::IndependentMeshTransforms;
    std::memcpy(item.data(), &kind, 4);
    const int32_t n = int32_t(name.size());
    item.append(reinterpret_cast<const char*>(&n), 4);
    item += name;
    item.append(reinterpret_cast<const char*>(&matrix), 64);
    Apply(state, item);
    if (i % 500 == 499 || i == 3999) {
      std::map<std::string, glm::mat4> stored;
      state.ReadSection(20, stored);
      ASSERT_EQ(stored, model) << "after " << i + 1 << " edits";
    }
  }
  EXPECT_EQ(StateSync::TakeBoundRefusals(), expectedRefusals);
  EXPECT_GT(expectedRefusals, 0u);
  EXPECT_LE(state.GetSectionBytes(20).size(), bound.bytes);
  // The sections behind it moved with it.
  std::string selected;
  state.ReadSection(29, selected);
  EXPECT_EQ(selected, "");
}

}  // namespace
