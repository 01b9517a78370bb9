// The world-state track applying a time between two key frames whose sections hold 1 MiB,
// against one `CopyRecordAndSections` of the same state (installing a result needs at least
// that copy). Target: <= 3x.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "benchutil.h"
#include "core.h"
#include "keyframes/keyframemanager.h"
#include "keyframes/worldstatetrack.h"
#include "statesync/worldstate.h"

namespace {

void BM_KeyFrameBlend(benchmark::State& state) {
  Core core(glm::ivec2(72, 72), true);
  StateSync::WorldState* live = core.GetWorldState();
  // 1 MiB of labels' text in a section the blend copies through.
  live->WriteSection(28, std::string(1 << 20, 'x'));
  live->WriteSection(2, std::string(R"({"gain":"1","window":"0.2 0.8"})"));
  WorldStateTrack track(&core);
  track.AddKeyFrame(0, 0, true);
  live->SetField(StateSync::RecordOffset::SurfaceGlobalOpacity, 1.0f);
  track.AddKeyFrame(2000, 0, true);
  StateSync::WorldState copy;
  OvBench::CompareWithPeer(
      state, [&] { track.Apply(1000); }, [&] { live->CopyRecordAndSections(copy); });
}
BENCHMARK(BM_KeyFrameBlend)->Unit(benchmark::kMicrosecond);

}  // namespace
