// Built and run by octreeview_longtest.cpp under ThreadSanitizer (not part of any test
// program): one thread publishes 10,000 views the way the driver's updates do, while eight
// threads ask read predicates against them. Exits 0 when every check held; the sanitizer
// makes it exit otherwise.
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/voxels/octreeview.h"

int main() {
  auto state = std::make_shared<OctreeViewState>();
  std::atomic<bool> done{false};
  std::atomic<uint64_t> generation{state->BeginUpdate()};
  std::atomic<long> asked{0}, negative{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      std::mt19937 random{unsigned(t)};
      std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
      while (!done.load()) {
        const glm::vec3 a(coordinate(random), coordinate(random), coordinate(random));
        const Box box{glm::min(a, glm::vec3(0.5f)), glm::max(a, glm::vec3(0.5f))};
        OctreeReadPredicate predicate{state, int(random() % 4681), box, generation.load()};
        predicate();
        if (state->GetMissing() < 0) ++negative;
        ++asked;
      }
    });
  }
  std::mt19937 random(99);
  std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
  for (int update = 0; update < 10000; ++update) {
    generation = state->BeginUpdate();
    OctreeView& view = state->ViewToFill();
    view.viewStored = update % 7 != 0;
    const glm::vec3 eye(coordinate(random), coordinate(random), coordinate(random));
    const glm::mat4 projection = glm::frustum(-0.1f, 0.1f, -0.1f, 0.1f, 0.1f, 100.0f);
    view.frustum = Frustum(projection * glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0, 0, 1)));
    view.eyeInVolume = eye;
    view.cutPlanes.assign(size_t(update % 3), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    view.roiActive = update % 5 == 0;
    view.roiMin = glm::vec3(-0.5f);
    view.roiMax = glm::vec3(0.5f);
    view.lodScale = 200.0f + float(update % 100);
    view.blockStop = 1.0f;
    view.resolutionMode = update % 11 == 0 ? 1 : 0;
    view.forceHighRes = update % 4 == 0;
    view.blockSize = glm::ivec3(16);
    view.drawnBlockIDs.clear();
    for (int id = 0; id < update % 50; ++id) view.drawnBlockIDs.push_back(id * 3);
    view.drawListEmpty = update % 9 == 0;
    view.firstDrawID = update % 4681;
    view.firstDrawHasData = update % 2 == 0;
    state->Publish();
    state->AddMissing(int(random() % 20));
  }
  state->Close();
  done = true;
  for (std::thread& reader : readers) reader.join();
  std::printf("%ld predicates asked\n", asked.load());
  return negative.load() == 0 && asked.load() > 0 ? 0 : 1;
}
