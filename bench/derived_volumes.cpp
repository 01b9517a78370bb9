// The derived volumes against the block reads they are made of, both from warm project caches:
//  - the combined reader, 64^3 grid blocks over two 8-bit projects at identity placement,
//    against two GetCustomBlock reads of the same boxes. Target: ratio at most 20.
//  - the project extractor's ReadBlock of one of two channels against GetCustomBlock of the same
//    box plus ExtractChannel. Target: ratio at most 1.2.
#include <benchmark/benchmark.h>

#include "benchutil.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/readers/combinedvolumereader.h"
#include "foundation/voxels/readers/projectextractorreader.h"
#include "projectfileio/blockaccess.h"
#include "support/blockproject.h"
#include "support/defaultsettings.h"
#include "support/sceneprojects.h"
#include "support/tempdir.h"

namespace {

struct Projects {
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  std::unique_ptr<OvTest::DefaultSettings> settings;
  // a: two channels (the extractor's); b and c: one channel each (the combined reader's).
  std::unique_ptr<OvTest::PlacedProject> a, b, c;
  OvTest::SceneCore core;
  Projects() {
    OvTest::UseTemporaryHome(env, home.Path());
    settings = std::make_unique<OvTest::DefaultSettings>();
    OvTest::BlockProjectSpec spec;
    spec.blockSize = glm::ivec3(64);
    spec.height = 1;
    spec.channels = 2;
    OvTest::MakeBlockProject(home.Str(), "a", spec, [](const glm::ivec3& p, int, int c) {
      return uint32_t((p.x * 3 + p.y * 5 + p.z + c * 40) % 251);
    }).Close();
    spec.channels = 1;
    for (const char* name : {"c", "d"})
      OvTest::MakeBlockProject(home.Str(), name, spec, [](const glm::ivec3& p, int, int) {
        return uint32_t((p.x * 3 + p.y * 5 + p.z) % 251);
      }).Close();
    a = std::make_unique<OvTest::PlacedProject>((home / "a").string());
    b = std::make_unique<OvTest::PlacedProject>((home / "c").string());
    c = std::make_unique<OvTest::PlacedProject>((home / "d").string());
    core.current = b.get();
    core.attached = c.get();
  }
};

Projects& Shared() {
  static Projects* projects = new Projects();
  return *projects;
}

void BM_CombinedBlock(benchmark::State& state) {
  Projects& p = Shared();
  CombinedVolumeReader reader(&p.core);
  ProjectIO::Project fa = p.b->GetProjectFile(), fb = p.c->GetProjectFile();
  const glm::ivec3 block(64);
  int at = 0;
  const glm::ivec3 offsets[4] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 64}, {64, 64, 64}};
  Raster ours, peerA, peerB;
  OvBench::CompareWithPeer(
      state, [&] { ours = reader.ReadBlock(offsets[at++ % 4], block, 0); },
      [&] {
        const glm::vec3 o(offsets[at % 4]);
        peerA = GetCustomBlock(fa, 0, 1, o, glm::vec3(block));
        peerB = GetCustomBlock(fb, 0, 1, o, glm::vec3(block));
      });
  state.counters["grid"] = double(reader.GetSize().x);
}
BENCHMARK(BM_CombinedBlock)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ExtractorBlock(benchmark::State& state) {
  Projects& p = Shared();
  OvTest::SceneCore core;
  core.current = p.a.get();
  p.a->GetROIManager()->SetRoiBB(glm::vec3(-60), glm::vec3(60));
  ProjectExtractorReader reader(&core);
  reader.SetIncludedChannels({1});
  ProjectIO::Project fa = p.a->GetProjectFile();
  const glm::ivec3 box(64), offset(20, 30, 40);
  Raster ours, peer;
  OvBench::CompareWithPeer(
      state, [&] { ours = reader.ReadBlock(offset, box, 0); },
      [&] {
        peer = GetCustomBlock(fa, 0, 1, glm::vec3(offset) + glm::vec3(4), glm::vec3(box))
                   .ExtractChannel(1);
      });
}
BENCHMARK(BM_ExtractorBlock)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
