// The per-frame rebuild of the free-hand drawings' render geometry.
//
//   - BM_RebuildDrawings: `DrawingManager::Update` of 200 strokes of 200 nodes (the geometry
//     of the frame before cleared, as the application does after drawing), against a plain
//     loop writing the same 40,000 vertices of 32 bytes (placement matrix, scaled weight,
//     turned normal, truncated colour) into one reused array. Target: ratio <= 3.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "benchutil.h"
#include "core.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "projects/itransformation.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/defaultsettings.h"
#include "support/tempdir.h"

namespace {

constexpr int kStrokes = 200;
constexpr int kNodes = 200;

// Sets the inherited transformation directly, so the project has a placement without a project
// file being opened.
class BenchPlacedProject : public VoxelProject {
 public:
  explicit BenchPlacedProject(Core* core) : VoxelProject(core) {
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
};

void BM_RebuildDrawings(benchmark::State& state) {
  OvTest::TempDir home;
  OvTest::DefaultSettings settings;
  Core core(glm::ivec2(72, 72), true);
  auto* project = new BenchPlacedProject(&core);
  core.SetProject(project);
  // Any scale other than 1 makes the placement do real work: a node of size 0.05 gets weight 2 x
  // 0.05 = 0.1.
  project->GetTransformation()->SetScale(2.0f);
  DrawingManager manager(&core);
  std::vector<DrawingManager::DrawingNode> nodes;
  for (int s = 0; s < kStrokes; ++s) {
    DrawingManager::Stroke stroke;
    for (int n = 0; n < kNodes; ++n) {
      DrawingManager::DrawingNode node;
      node.position = glm::vec3(float(n) * 0.01f, float(s) * 0.01f, 0.0f);
      node.normal = glm::vec3(0.0f, 0.0f, 1.0f);
      // The half in 200.5 exercises the truncation: the stored red is 200.
      node.color = glm::vec3(200.5f, 10.0f, 30.0f);
      node.size = 0.05f;
      node.strokeId = uint16_t(s);
      node.kind = 1;
      stroke.push_back(node);
      // The same nodes, flattened in stroke order, feed the plain loop, so both sides handle 200 x
      // 200 = 40,000 vertices.
      nodes.push_back(node);
    }
    manager.AddStroke(stroke);
  }

  // Read after the scale is set; the placement stays fixed during timing, so the plain loop can
  // use one copy.
  const glm::mat4 model = project->GetTransformation()->GetCorrectedTransform();
  const float scale = project->GetTransformation()->GetScale();
  std::vector<DrawingManager::RenderVertex> plain(nodes.size());
  OvBench::CompareWithPeer(
      state,
      [&] {
        // Clearing is inside the timed function, so its cost counts as part of the rebuild.
        manager.ClearRenderGeometry();
        manager.Update(0.0f);
        benchmark::DoNotOptimize(manager.GetRenderStrokeCount());
      },
      [&] {
        // The 3 x 3 part leaves out the translation, which must not move a direction. The result
        // is not normalised again.
        const glm::mat3 turn(model);
        for (size_t i = 0; i < nodes.size(); ++i) {
          const DrawingManager::DrawingNode& n = nodes[i];
          DrawingManager::RenderVertex& v = plain[i];
          v.position = glm::vec3(model * glm::vec4(n.position, 1.0f));
          v.weight = scale * n.size;
          v.normal = turn * n.normal;
          // Going through integers drops the fraction before narrowing to bytes; alpha is fixed at
          // 255.
          v.color = glm::u8vec4(glm::ivec3(n.color), 255);
        }
        benchmark::DoNotOptimize(plain.data());
      });
  // Guards the figure: a rebuild that produced fewer strokes would look fast without doing the
  // work.
  if (manager.GetRenderStrokeCount() != kStrokes) state.SkipWithError("wrong stroke count");
}

BENCHMARK(BM_RebuildDrawings)->Unit(benchmark::kMicrosecond);

}  // namespace
