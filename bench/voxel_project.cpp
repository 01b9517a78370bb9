// The frame thread's update of volume projects while their tracing geometry is rebuilt.
//
//   - BM_UpdateWhileTracingsRebuild: `VoxelProject::Update` of two projects, one frame each,
//     while the background job of each writes its 1,000,000 tracing vertices into the back
//     geometry buffer, against the same two updates of two projects whose jobs write nothing,
//     in the same run. Target: ratio <= 1.25 on 2 hardware threads, so the process is held
//     to two processors. "ours_us" and "peer_us" are microseconds per frame (both projects).
//     The two geometry buffers of each project are swapped and reused: "reallocations"
//     counts the timed frames on which either buffer's vertex storage moved (0 expected),
//     and "ours_faults" the page faults per frame (the jobs' included). The peer's jobs end at
//     once, so its projects swap and queue a job every frame, while the traced ones do so
//     once per rebuild ("tracings_swapped_in" counts those): a ratio below 1 is expected.
// The tracings are made once, untimed; the shipped settings are used in a temporary home.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/defaultsettings.h"
#include "taskmanager/taskmanager.h"

namespace {

constexpr int kVertices = 1000000;

// Holds every thread of the process (and those made later) to the first two processors the
// process may use, as on a machine of two hardware threads.
void UseTwoProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t two;
  CPU_ZERO(&two);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    sched_setaffinity(pid_t(std::stoi(task.path().filename().string())), sizeof two, &two);
}

// A volume project whose tracing holds `vertices` points (shown), or none.
std::unique_ptr<VoxelProject> TracedProject(int vertices) {
  auto project = std::make_unique<VoxelProject>();
  SWCManager* swc = project->GetSWCManager();
  for (int i = 0; i < vertices; ++i)
    swc->InsertPoint(glm::vec3(float(i % 1000), float(i / 1000), 0.0f), 0.5f, i % 7);
  swc->SetShowSWC(vertices > 0);
  return project;
}

// Where the vertex storage of the two geometry buffers lies, in a fixed order (the buffers
// swap places every time a job is done).
std::array<const void*, 2> Storage(VoxelProject& project) {
  std::array<const void*, 2> at = {project.GetGrFront()->GetVertices().data(),
                                   project.GetGrBack()->GetVertices().data()};
  if (std::less<const void*>()(at[1], at[0])) std::swap(at[0], at[1]);
  return at;
}

void BM_UpdateWhileTracingsRebuild(benchmark::State& state) {
  UseTwoProcessors();
  // The shipped settings in a temporary home: nothing of the user's is read or written.
  OvTest::DefaultSettings settings;
  // Stored tracings need a database; these live in memory only.
  ConfigManager::SetBoolVariable("demoMode", true);
  std::array<std::unique_ptr<VoxelProject>, 2> traced = {TracedProject(kVertices),
                                                         TracedProject(kVertices)};
  std::array<std::unique_ptr<VoxelProject>, 2> empty = {TracedProject(0), TracedProject(0)};
  constexpr float kFrame = 1.0f / 90.0f;
  // Warm until each traced buffer has been filled by a job at least twice.
  std::array<int, 2> swaps = {0, 0};
  for (int frame = 0; frame < 100000 && (swaps[0] < 5 || swaps[1] < 5); ++frame) {
    for (int k = 0; k < 2; ++k) {
      GeometryRenderer* front = traced[size_t(k)]->GetGrFront();
      traced[size_t(k)]->Update(kFrame);
      swaps[size_t(k)] += traced[size_t(k)]->GetGrFront() != front;
    }
    for (auto& p : empty) p->Update(kFrame);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  std::array<std::array<const void*, 2>, 2> storage = {Storage(*traced[0]), Storage(*traced[1])};
  int reallocations = 0;
  int rebuilt = 0;
  OvBench::CompareWithPeer(
      state,
      [&] {
        for (int k = 0; k < 2; ++k) {
          GeometryRenderer* front = traced[size_t(k)]->GetGrFront();
          traced[size_t(k)]->Update(kFrame);
          rebuilt += traced[size_t(k)]->GetGrFront() != front;
          const std::array<const void*, 2> now = Storage(*traced[size_t(k)]);
          reallocations += now != storage[size_t(k)];
          storage[size_t(k)] = now;
        }
      },
      [&] {
        for (auto& p : empty) p->Update(kFrame);
      });
  state.counters["reallocations"] = reallocations;
  // Tracings of 1,000,000 vertices built and swapped in during the timed frames.
  state.counters["tracings_swapped_in"] = rebuilt;
  TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(60));
}
BENCHMARK(BM_UpdateWhileTracingsRebuild)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
