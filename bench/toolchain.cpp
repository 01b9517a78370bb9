// The tool framework's hot paths against plain code doing the same work:
// - a typed component lookup (`Tool::GetDevices`) against indexing the same vector directly;
// - `Tool::DispatchInput` over eight components against a plain loop of the same eight
//   virtual calls;
// - `Toolchain::Update` for two hands, counting heap allocations per warm frame (must be 0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/fakevr.h"
#include "support/newhook.h"
#include "support/tempdir.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "usagereporter/usagereporter.h"

namespace {
// The hook sees every thread's allocations; only the frame thread's are the frame's (Core's
// workers, the IPC listener among them, allocate on their own schedule).
std::atomic<uint64_t> g_allocations{0};
thread_local bool t_countAllocations = false;
void CountAllocation(size_t) {
  if (t_countAllocations) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace {

constexpr int kTools = 64;
constexpr int kLookups = 4096;

// A component that answers false to presses: every one of them is asked.
template <int N>
class Listener : public ToolComponent {
 public:
  explicit Listener(Tool* tool) : ToolComponent(tool) {}
  bool OnButtonPress(ControllerPtr, ControllerPtr, Button) override {
    ++calls;
    return false;
  }
  int calls = 0;
};

std::vector<std::shared_ptr<Tool>> MakeTools() {
  std::vector<std::shared_ptr<Tool>> tools;
  for (int i = 0; i < kTools; ++i) {
    auto tool = std::make_shared<Tool>(nullptr, "t");
    tool->AddComponent<Listener<0>>();
    tool->AddComponent<DefaultToolDevices>();
    tool->AddComponent<Listener<1>>();
    tools.push_back(tool);
  }
  return tools;
}

void BM_GetDevices(benchmark::State& state) {
  const auto tools = MakeTools();
  const size_t id = size_t(ComponentTypeId<DefaultToolDevices>());
  uintptr_t sink = 0;
  OvBench::CompareWithPeer(
      state,
      [&] {
        for (int i = 0; i < kLookups; ++i)
          sink += reinterpret_cast<uintptr_t>(tools[size_t(i) % kTools]->GetDevices());
        benchmark::DoNotOptimize(sink);
      },
      [&] {
        for (int i = 0; i < kLookups; ++i) {
          const auto& components = tools[size_t(i) % kTools]->GetComponents();
          sink +=
              reinterpret_cast<uintptr_t>(static_cast<DefaultToolDevices*>(components[id].get()));
        }
        benchmark::DoNotOptimize(sink);
      });
}
BENCHMARK(BM_GetDevices);

void BM_DispatchInput(benchmark::State& state) {
  auto tool = std::make_shared<Tool>(nullptr, "t");
  ToolComponent* parts[8] = {
      tool->AddComponent<Listener<10>>(), tool->AddComponent<Listener<11>>(),
      tool->AddComponent<Listener<12>>(), tool->AddComponent<Listener<13>>(),
      tool->AddComponent<Listener<14>>(), tool->AddComponent<Listener<15>>(),
      tool->AddComponent<Listener<16>>(), tool->AddComponent<Listener<17>>()};
  for (int i = 0; i < 8; ++i) {
    parts[i]->SetInputMode(i % 2 ? ToolComponent::Always : ToolComponent::Queue);
    parts[i]->SetPriority(i);
  }
  tool->SortComponents();
  const std::vector<Tool::ComponentPtr> plain = tool->GetSortedComponents();
  const QF::VR::IControllerPtr controller = std::make_shared<QF::VR::IController>();
  constexpr int kEvents = 1024;
  OvBench::CompareWithPeer(
      state,
      [&] {
        bool handled = false;
        for (int e = 0; e < kEvents; ++e)
          handled ^= Tool::DispatchInput(tool, [&](const Tool::ComponentPtr& c) {
            return c->OnButtonPress(controller, nullptr, QF::VR::IController::Trigger);
          });
        benchmark::DoNotOptimize(handled);
      },
      [&] {
        bool handled = false;
        for (int e = 0; e < kEvents; ++e)
          for (const Tool::ComponentPtr& c : plain)
            handled =
                c->OnButtonPress(controller, nullptr, QF::VR::IController::Trigger) || handled;
        benchmark::DoNotOptimize(handled);
      });
}
BENCHMARK(BM_DispatchInput);

void BM_ToolchainUpdate(benchmark::State& state) {
  OvTest::AddShippedResources();
  Core core(glm::ivec2(72, 72), true);
  auto toolchain = std::make_shared<Toolchain>(&core);
  toolchain->Init();
  UsageReporter reporter("bench");
  toolchain->SetUsageReporter(&reporter);
  core.GetMenuStateMachine()->SetToolchain(toolchain);
  auto vr = std::make_shared<OvTest::FakeVR>();
  core.GetVRSelector()->SetVR(vr);
  core.GetVRSelector()->SetCurrentState(3);
  vr->Left();
  vr->Right();
  vr->DispatchEvents(*toolchain);
  for (int i = 0; i < 4; ++i) toolchain->Update(0.011f);  // warm
  uint64_t allocations = 0;
  OvTest::ScopedNewHook hook(CountAllocation);
  t_countAllocations = true;
  for (auto _ : state) {
    // The frame empties the overlay before the tools add to it.
    core.GetGeometryRenderer()->Clear(false);
    const uint64_t before = g_allocations.load();
    toolchain->Update(0.011f);
    allocations += g_allocations.load() - before;
  }
  t_countAllocations = false;
  state.counters["allocs_per_frame"] =
      state.iterations() ? double(allocations) / double(state.iterations()) : 0.0;
  core.GetMenuStateMachine()->SetToolchain(nullptr);
}
BENCHMARK(BM_ToolchainUpdate);

}  // namespace
