// The scatter plot's per-frame update at 10,000 points against emitting the same geometry
// alone (grid, axes, points as spheres, the six axis labels as billboards), into Core's
// renderer, cleared before each round.
#include <string>
#include <vector>

#include "benchutil.h"
#include "core.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/interactivepointobject.h"
#include "support/tempdir.h"

namespace {

// Times a plot's Update against a hand-written loop that emits matching geometry into a renderer
// of its own. The plot draws into Core's renderer, so that one is cleared at the start of each
// round, as is the peer's; otherwise vertices would pile up from round to round. The two sides are
// not fully separate: the peer takes its points from the plot and also moves the plot's
// interactive objects.
void BM_ScatterPlotUpdate(benchmark::State& state) {
  OvTest::AddShippedResources();
  Core core(glm::ivec2(72, 72), true);
  std::vector<std::shared_ptr<MVD::Column>> columns;
  for (const char* name : {"x", "y", "z"}) {
    columns.push_back(std::make_shared<MVD::FloatColumn>());
    columns.back()->SetName(name);
  }
  MVD::DataSet set("bench", columns);
  // The moduli are distinct primes, so a triple would first repeat after 97 * 89 * 83 = 716,539
  // rows and all 10,000 points differ. Row 100 holds 3, 11, 17.
  for (int i = 0; i < 10000; ++i)
    set.AddRow(std::to_string(i),
               {std::to_string(i % 97), std::to_string(i % 89), std::to_string(i % 83)});
  set.SetChanged(false);
  MVD::Visualization plot(&core, set);
  plot.Rebuild();
  GeometryRenderer& renderer = *core.GetGeometryRenderer();
  GeometryRenderer peer;
  const glm::mat4 cube = plot.GetCuboid()->GetTransform();
  auto world = [&](const glm::vec3& p) { return glm::vec3(cube * glm::vec4(p, 1.0f)); };
  OvBench::CompareWithPeer(
      state,
      [&] {
        renderer.Clear(false);
        plot.Update();
      },
      [&] {
        peer.Clear(false);
        // 75 grid lines: i = 1, j = 2, k = 0 runs from (0.25, 0.5, 0) to (0.25, 0.5, 1).
        for (int i = 0; i < 5; ++i)
          for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 3; ++k) {
              glm::vec3 a(0.0f);
              a[k] = float(i) * 0.25f;
              a[(k + 1) % 3] = float(j) * 0.25f;
              glm::vec3 b = a;
              b[(k + 2) % 3] = 1.0f;
              peer.AddVertex(world(a), 0.001f, 35, 35, 35, 35);
              peer.AddVertex(world(b), 0.001f, 35, 35, 35, 35);
              peer.EndCylinders();
            }
        for (int axis = 0; axis < 3; ++axis) {
          glm::vec3 end(0.0f);
          end[axis] = 1.0f;
          // Column 3 of the matrix is its translation, the same place as world(0, 0, 0).
          peer.AddVertex(glm::vec3(cube[3]), 0.005f, 10, 10, 10, 255);
          peer.AddVertex(world(end), 0.005f, 10, 10, 10, 255);
        }
        peer.EndCylinders();
        for (int label = 0; label < 6; ++label) {
          peer.SetBillboardTexture(nullptr, glm::ivec4(0));
          peer.AddVertex(world(glm::vec3(-0.01f)), 0.0005f, 255, 255, 255, 255);
          peer.EndBillboards();
        }
        for (const MVD::VisualizationPoint& point : plot.GetPoints()) {
          peer.AddVertex(world(point.m_position), 0.002f, point.m_color.r, point.m_color.g,
                         point.m_color.b, point.m_color.a);
          point.m_object->SetRadius(0.008f);
          glm::mat4 pose = cube;
          // Replaces only the translation, so the object keeps the cuboid's rotation and scale but
          // sits at its point.
          pose[3] = cube * glm::vec4(point.m_position, 1.0f);
          point.m_object->SetTransform(pose);
        }
        peer.EndSpheres();
      });
}
BENCHMARK(BM_ScatterPlotUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
