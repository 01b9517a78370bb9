// Random item streams (valid items of every type, then truncated, with bytes flipped or a
// count made hostile) through ProcessState: each ends in time, throws nothing but the
// serialisation errors, leaves the record, voice table and sections sound, and never asks
// for much more memory than the stream holds.
#include <gtest/gtest.h>

#include <atomic>

#include "qfframework/qfprofiler.h"
#include "statesync/stateitems.h"
#include "statesync/statepayloads.h"
#include "support/newhook.h"

namespace {
std::atomic<size_t> g_largest{0};

void KeepLargest(size_t size) {
  size_t largest = g_largest.load(std::memory_order_relaxed);
  while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
  }
}
}  // namespace

namespace OvTest {
void CountAllocations(bool on) {
  SetNewHook(on ? KeepLargest : nullptr);
}
size_t LargestAllocationSinceLastCall() {
  return g_largest.exchange(0);
}
}  // namespace OvTest

namespace {

using StateSync::WorldState;

// Every section decodes as the type it holds.
void ExpectSoundSections(const WorldState& state) {
  for (int i = 1; i < WorldState::kSectionCount; ++i)
    ASSERT_LE(state.GetSectionOffset(i - 1), state.GetSectionOffset(i));
  ASSERT_LE(state.GetSectionOffset(WorldState::kSectionCount - 1),
            state.GetSectionStream().GetSize());
  std::string text;
  std::vector<std::string> texts;
  for (int i : {0, 1, 2, 3, 21, 24, 29}) state.ReadSection(i, text);
  for (int i : {4, 5, 6, 11, 12, 26}) state.ReadSection(i, texts);
  std::vector<CountingPointManager::ColorPoint> points;
  std::map<int32_t, int32_t> colors;
  std::vector<DecoratorToolManager::Arrow> arrows;
  std::vector<DecoratorToolManager::Box> boxes;
  std::vector<WhiteboardStroke> strokes;
  std::vector<MeasuringToolManager::AngleAnchor> angles;
  std::vector<std::vector<MeasuringToolManager::Anchor>> lengths;
  std::map<std::string, float> tags;
  std::vector<MaskStroke> masks;
  std::vector<std::pair<float, glm::vec3>> tfColors;
  std::vector<std::pair<float, float>> tfOpacity;
  std::map<std::string, glm::mat4> meshes;
  Raster palette;
  std::map<int32_t, OnionTrackingManager::OnionPointSeries> series;
  std::vector<DrawingManager::DrawingNode> nodes;
  std::vector<LabelManager::PlacedLabelInfo> labels;
  state.ReadSection(7, points);
  state.ReadSection(8, colors);
  state.ReadSection(9, arrows);
  state.ReadSection(10, boxes);
  state.ReadSection(13, strokes);
  state.ReadSection(14, angles);
  state.ReadSection(15, lengths);
  state.ReadSection(16, tags);
  state.ReadSection(17, masks);
  state.ReadSection(18, tfColors);
  state.ReadSection(19, tfOpacity);
  state.ReadSection(20, meshes);
  state.ReadSection(22, palette);
  state.ReadSection(23, palette);
  state.ReadSection(25, series);
  state.ReadSection(27, nodes);
  state.ReadSection(28, labels);
  EXPECT_EQ(nodes.size(), 32u);
  for (int i : {4, 5, 6, 11, 12, 26}) {
    state.ReadSection(i, texts);
    EXPECT_EQ(texts.size(), 32u) << i;
  }
}

TEST(StateItemsRobustness, DamagedStreamsChangeOnlyWhatTheyMayAndEndInTime) {
  const std::vector<std::string> streams =
      OvTest::SplitBlobs(OvTest::PyItems({"si.blobs(si.damaged_streams(2024, 20000))"})[0]);
  ASSERT_EQ(streams.size(), 20000u);
  constexpr size_t kFloor = 4 << 10;  // the state's own lists (32 texts, 32 nodes) decoded
  WorldState state = OvTest::FreshState();
  // One uncounted pass first: what the process sets up once (logs, statics) is not measured.
  for (size_t n = 0; n < 200; ++n) try {
      OvTest::ApplyAll(state, OvTest::StreamOf(streams[n]));
    } catch (const std::runtime_error&) {
    }
  size_t applied = 0, refused = 0, unknown = 0, worst = 0;
  for (size_t n = 0; n < streams.size(); ++n) {
    if (n % 500 == 0) state.Initialize();  // keep the appended lists small
    const std::string& bytes = streams[n];
    QF::FileHandle stream = OvTest::StreamOf(bytes);
    // The in-memory log keeps its capacity when cleared: the reports of unknown types
    // below are not what is measured.
    ProfilerLog::GetInstance().Clear();
    OvTest::LargestAllocationSinceLastCall();
    OvTest::CountAllocations(true);
    int items = 0;
    while (stream.Tell() < stream.GetSize()) {
      ASSERT_LT(++items, 64) << "stream " << n << " does not end";
      const uint64_t position = stream.Tell();
      try {
        if (!StateProcessorRegister::ProcessState(state, stream, n % 3 == 0)) {
          ++unknown;
          break;
        }
        ++applied;
      } catch (const std::runtime_error&) {
        ++refused;
        break;
      }
      ASSERT_GT(stream.Tell(), position) << "stream " << n;
    }
    OvTest::CountAllocations(false);
    const size_t largest = OvTest::LargestAllocationSinceLastCall();
    worst = std::max(worst, largest);
    ASSERT_LE(largest, 4 * bytes.size() + kFloor) << "stream " << n << " of " << bytes.size();
    ASSERT_EQ(state.GetFixedBlock().GetSize(), WorldState::kRecordSize);
    ASSERT_EQ(state.GetVoiceTable().GetSize(), WorldState::kVoiceTableSize);
    if (n % 50 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectSoundSections(state)) << "stream " << n;
    }
  }
  ExpectSoundSections(state);
  // The mix exercises every outcome.
  EXPECT_GT(applied, 20000u);
  EXPECT_GT(refused, 2000u);
  EXPECT_GT(unknown, 100u);
  RecordProperty("largest_allocation", int(worst));
}

}  // namespace
