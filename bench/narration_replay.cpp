// The narration player's replay of a 10-minute recording (the opening viewer pose, then a
// frame of head and hand poses every 1/60 s and a voice frame every 113 ms), stepped at 60
// and at 10 frames a second, against
// `StateProcessorRegister::ProcessState` of the same records in a loop over the same
// bytes. Target: <= 1.3x, with no allocation per frame.
#include <benchmark/benchmark.h>

#include <string>

#include <glm/glm.hpp>

#include "benchutil.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"

namespace {

constexpr double kSeconds = 600.0;
constexpr double kFrameSeconds = 1.0 / 60.0;
constexpr double kVoiceSeconds = 0.113;

template <typename T>
void Put(std::string& bytes, const T& value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// One frame: time, length, then the records.
void PutFrame(std::string& recording, double time, const std::string& records) {
  Put(recording, time);
  Put(recording, int32_t(records.size()));
  recording += records;
}

std::string PoseRecords(float t) {
  std::string records;
  glm::mat4 head(1.0f);
  head[3] = glm::vec4(t, 1.6f, 0.0f, 1.0f);
  Put(records, int32_t(204));
  Put(records, int32_t(0));
  Put(records, head);
  Put(records, int32_t(205));
  Put(records, int32_t(0));
  Put(records, head);
  Put(records, head);
  return records;
}

std::string VoiceRecord(double time) {
  std::string record;
  Put(record, int32_t(400));
  Put(record, int32_t(0));
  Put(record, time);
  Put(record, int32_t(2708));
  record.append(2708, '\x11');
  return record;
}

std::string Recording() {
  std::string recording;
  // A recording opens with the snapshot's viewer pose (kinds 233 and 234).
  std::string pose;
  Put(pose, int32_t(233));
  Put(pose, glm::vec3(0.0f, 1.6f, 0.0f));
  Put(pose, int32_t(234));
  Put(pose, glm::vec3(0.0f, 0.0f, -1.0f));
  PutFrame(recording, 0.0, pose);
  double nextVoice = 0.0;
  for (double t = 0.0; t < kSeconds; t += kFrameSeconds) {
    PutFrame(recording, t, PoseRecords(float(t)));
    if (t >= nextVoice) {
      PutFrame(recording, t, VoiceRecord(t));
      nextVoice += kVoiceSeconds;
    }
  }
  return recording;
}

void BM_NarrationReplay(benchmark::State& state) {
  Core core(glm::ivec2(72, 72), true);
  NarrationPlayer& player = *core.GetNarrationPlayer();
  const std::string bytes = Recording();
  PresentationFile::Narration narration;
  narration.narrationName = "bench";
  narration.narrationRecording = NewMemoryFileHandle();
  narration.narrationRecording.Write(bytes.data(), bytes.size());
  StateSync::WorldState& world = *core.GetWorldState();

  auto ours = [&] {
    player.PlayPresentation(narration);
    // The fade-out before a presentation's narration replays nothing.
    while (player.GetFadeOutSeconds() > 0.0f) player.Update(0.4f);
    const float step = 1.0f / float(state.range(0));
    while (player.GetState() == NarrationPlayer::Playing) player.Update(step);
    // The fade-in's veil went into the overlay geometry, which the frame loop empties.
    core.GetGeometryRenderer()->Clear(false);
  };
  // The same records, applied frame by frame straight from the bytes.
  QF::MemoryFileNoCopy* view = new QF::MemoryFileNoCopy(static_cast<const void*>(bytes.data()), 0);
  QF::FileHandle frame(view, {});
  auto peer = [&] {
    world.Initialize();
    const char* data = bytes.data();
    size_t at = 0;
    while (at < bytes.size()) {
      int32_t length;
      std::memcpy(&length, data + at + 8, 4);
      at += 12;
      view->View(data + at, uint64_t(length));
      while (frame.Tell() < uint64_t(length))
        if (!StateProcessorRegister::ProcessState(world, frame, false)) break;
      world.SetChanged(true);
      at += size_t(length);
    }
  };
  OvBench::CompareWithPeer(state, ours, peer);
  state.counters["frames"] = double(kSeconds / kFrameSeconds);
}
BENCHMARK(BM_NarrationReplay)->Arg(60)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
