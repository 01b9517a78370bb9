// The interactive-object registry's per-frame queries against plain loops over the same
// objects. The grabbing code asks for the nearest object once per controller per frame and
// the frame update sweeps the registry once per frame, so both must cost about what reading
// the objects costs.
//
// Every object, group and vector is built before timing; the timed rounds allocate nothing.
#include <memory>
#include <random>
#include <vector>

#include "benchutil.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"

namespace {

constexpr int kPoints = 10000;

std::vector<std::shared_ptr<InteractivePointObject>> MakePoints() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
  std::vector<std::shared_ptr<InteractivePointObject>> points;
  points.reserve(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    auto point = std::make_shared<InteractivePointObject>();
    point->SetPosition(glm::vec3(coordinate(rng), coordinate(rng), coordinate(rng)));
    point->SetRadius(0.05f);
    point->m_priority = i % 3 == 0 ? 1 : 0;
    points.push_back(point);
  }
  return points;
}

// FindNearest over 10,000 points of one group, against a loop that reads the same objects'
// fields through the same shared pointers and applies the same choice.
void BM_FindNearest(benchmark::State& state) {
  const auto points = MakePoints();
  ObjectScene scene;
  for (const auto& point : points) scene.Add(point, "Default");
  const glm::vec3 tip(0.1f, -0.2f, 0.3f);
  const float radius = 0.2f;
  const InteractiveObject* found = nullptr;
  const InteractivePointObject* peerFound = nullptr;
  OvBench::CompareWithPeer(
      state,
      [&] {
        found = scene.FindNearest(tip, radius).get();
        benchmark::DoNotOptimize(found);
      },
      [&] {
        float bestDistance = 1000000.0f;
        int32_t bestPriority = 0;
        const InteractivePointObject* best = nullptr;
        for (const auto& point : points) {
          if (!point->m_enabled) continue;
          const float d = glm::distance(tip, point->GetPosition());
          if (!(d < radius + point->GetRadius())) continue;
          if (d < bestDistance || point->m_priority > bestPriority) {
            bestDistance = d;
            bestPriority = point->m_priority;
            best = point.get();
          }
        }
        peerFound = best;
        benchmark::DoNotOptimize(peerFound);
      });
  if (found != peerFound) state.SkipWithError("the two sides chose different objects");
}

// The per-frame sweep when nothing is to be dropped, against a pass over the same shared
// pointers reading their use counts.
void BM_RemoveUnreferencedNothingToDrop(benchmark::State& state) {
  const auto points = MakePoints();
  ObjectScene scene;
  for (const auto& point : points) scene.Add(point, "Default");
  std::vector<std::shared_ptr<InteractiveObject>> entries(points.begin(), points.end());
  OvBench::CompareWithPeer(
      state, [&] { scene.RemoveUnreferenced(); },
      [&] {
        size_t unreferenced = 0;
        for (const auto& entry : entries) unreferenced += entry.use_count() == 1;
        benchmark::DoNotOptimize(unreferenced);
      });
}

}  // namespace

BENCHMARK(BM_FindNearest)->MinTime(0.5);
BENCHMARK(BM_RemoveUnreferencedNothingToDrop)->MinTime(0.5);
