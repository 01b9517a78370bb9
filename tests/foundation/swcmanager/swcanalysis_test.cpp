// The tracing's measurements: Sholl shells and report, component colours, nearest queries
// and the rotation between two directions.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/voxels/raster.h"
#include "tracingfixture.h"

namespace {

// Builds small tracings in an SWCManager and compares its measurements with values worked out by
// hand. Chain lays its vertices on the x axis, so a coordinate is also the distance from the Sholl
// origin. The origin must be set before the radius, because the shell count depends on how far the
// origin's component reaches. ComputeShollAnalysis then writes a CSV that Reports finds under the
// home folder and, when given a capture manager, requests a snapshot that is completed by the next
// pushed frame. The rotation checks need no manager.
class SWCAnalysisTest : public TracingTest {
 protected:
  // A chain from the origin along x through the given distances; returns the origin's id.
  int64_t Chain(SWCManager& m, const std::vector<float>& distances) {
    const int64_t origin = m.InsertPoint({0, 0, 0}, 1.0f, 3);
    int64_t previous = origin;
    // Each distance is measured from the origin, not from the previous point, so a falling value
    // folds the chain back on itself.
    for (float d : distances) {
      const int64_t id = m.InsertPoint({d, 0, 0}, 1.0f, 3);
      m.InsertEdge(id, previous);
      previous = id;
    }
    return origin;
  }
  // The Sholl files in the home folder, by extension.
  std::vector<std::filesystem::path> Reports(const std::string& extension) {
    std::vector<std::filesystem::path> found;
    // The search is recursive and its order unspecified, so callers check that there is exactly
    // one match before using the first.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Home()))
      if (entry.path().filename().string().rfind("sholl_", 0) == 0 &&
          entry.path().extension() == extension)
        found.push_back(entry.path());
    return found;
  }
};

// The count is the distance over the step, rounded up: 25 / 10 gives 3 shells and 1250 / 10 gives
// 125. At 1250.5 a 126th would be needed, and then count and radius both become 0 instead of
// stopping at 125. A step of 0 also gives no shells.
TEST_F(SWCAnalysisTest, ShellCountReachesTheFurthestMemberUpTo125Shells) {
  const struct {
    float furthest;
    float step;
    int shells;
    float radius;
  } cases[] = {{1250.0f, 10.0f, 125, 10.0f},
               {1250.5f, 10.0f, 0, 0.0f},
               {25.0f, 10.0f, 3, 10.0f},
               {25.0f, 0.0f, 0, 0.0f},
               {0.0f, 0.0f, 0, 0.0f}};
  for (const auto& c : cases) {
    SWCManager m;
    m.InjectDB(m_db);
    const int64_t origin = Chain(m, {c.furthest / 2, c.furthest});
    m.SetShollRadius(5.0f);  // no origin yet: no shells
    EXPECT_EQ(m.GetShollShellCount(), 0);
    m.SetShollOrigin(origin);
    m.SetShollRadius(c.step);
    EXPECT_EQ(m.GetShollShellCount(), c.shells) << c.furthest << " / " << c.step;
    EXPECT_EQ(m.GetShollRadius(), c.radius) << c.furthest << " / " << c.step;
  }
  SWCManager empty;
  EXPECT_EQ(empty.GetShollOrigin().radius, 0.0f);
  EXPECT_EQ(empty.GetShollOrigin().id, 0);
}

TEST_F(SWCAnalysisTest, ReportCountsEdgeCrossingsPerShell) {
  SWCManager m;
  m.InjectDB(m_db);
  // Edges 0-5 (no crossing), 5-25 (shells 1 and 2), 25-18 (shell 2), 18-12 (none).
  const int64_t origin = Chain(m, {5, 25, 18, 12});
  m.InsertPoint({500, 0, 0}, 1.0f, 3);  // another component: never counted
  m.SetShollOrigin(origin);
  m.SetShollRadius(10.0f);
  CaptureManager capture(nullptr);
  m.ComputeShollAnalysis("um", &capture);
  auto csv = Reports(".csv");
  ASSERT_EQ(csv.size(), 1u);
  // The length is 5 + 20 + 7 + 6 = 38. Shell 2 counts twice because the chain passes 20 going out
  // and again coming back; shell 3 lies beyond the tip at 25 but is still listed.
  EXPECT_EQ(OvTest::ReadFile(csv[0]),
            "# Dendrite Length: 38.000000um\r\n# Total Intersections: 3\r\n"
            "Sphere Number, Radius (um), Intersection Count\r\n"
            "1, 10.00, 1\r\n2, 20.00, 2\r\n3, 30.00, 0\r\n");
  // Removed so that the next search finds only the second report.
  std::filesystem::remove(csv[0]);

  m.SetShollRadius(2.5f);
  m.ComputeShollAnalysis("", nullptr);
  csv = Reports(".csv");
  ASSERT_EQ(csv.size(), 1u);
  const std::string text = OvTest::ReadFile(csv[0]);
  EXPECT_NE(text.find("Sphere Number, Radius (units), Intersection Count\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n3, 7.50, "), std::string::npos) << text;
  // 25 / 2.5 gives exactly ten shells, and the last one touches the tip. The edges 5-25 and 25-18
  // merely end on it, which is not a crossing.
  EXPECT_NE(text.find("\r\n10, 25.00, 0\r\n"), std::string::npos) << text;
  std::filesystem::remove(csv[0]);

  // The snapshot: the next captured frame becomes a 1024 x 1024 PNG beside the report.
  ASSERT_TRUE(capture.GetIsThumbnailCapture());
  ASSERT_TRUE(capture.GetReciever());
  EXPECT_EQ(capture.GetReciever()->GetSize(), glm::ivec2(1024));
  // The frame is 64 x 32 on purpose: the picture must come out at the receiver's size, not the
  // frame's.
  capture.GetReciever()->PushFrame(
      Raster::ConstructEmpty(Raster::DataType::RGB8, glm::ivec3(64, 32, 1)));
  EXPECT_FALSE(capture.GetIsThumbnailCapture());
  std::vector<std::filesystem::path> png;
  // The PNG may appear some time after PushFrame returns, so poll for up to 5 seconds.
  for (int i = 0; i < 500 && png.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    png = Reports(".png");
  }
  ASSERT_EQ(png.size(), 1u);
  EXPECT_EQ(OvTest::RunCommand("pngcheck -q " + OvTest::ShellQuote(png[0].string())), 0);
  std::string out;
  OvTest::RunCommand("pngcheck " + OvTest::ShellQuote(png[0].string()), &out);
  EXPECT_NE(out.find("(1024x1024,"), std::string::npos) << out;
}

TEST_F(SWCAnalysisTest, AnOriginWithoutComponentWritesNothing) {
  SWCManager m;
  m.InjectDB(m_db);
  // No vertex has this id, so there is no component to measure, and neither a report nor a
  // snapshot request may result.
  m.SetShollOrigin(42);
  CaptureManager capture(nullptr);
  m.ComputeShollAnalysis("um", &capture);
  EXPECT_TRUE(Reports(".csv").empty());
  EXPECT_FALSE(capture.GetIsThumbnailCapture());
}

TEST_F(SWCAnalysisTest, ComponentColoursAndNearestQueries) {
  SWCManager m;
  m.InjectDB(m_db);
  m.SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
  const int64_t a = m.InsertPoint({2, 0, 0}, 0.5f, 3);  // graph (1, 0, 0)
  const int64_t b = m.InsertPoint({-2, 0, 0}, 0.7f, 3);
  m.InsertPoint({20, 0, 0}, 0.7f, 3);
  m.InsertEdge(b, a);
  // The expected colour uses the component id the manager assigned, so the test does not depend on
  // how components are numbered.
  EXPECT_EQ(m.GetColorByComponent(a), GetPaletteColorInt(int(Access::VertexComponents(m).at(a))));
  // An unknown vertex falls back to the first palette colour.
  EXPECT_EQ(m.GetColorByComponent(99), GetPaletteColorInt(0));
  // Equal distances: the earlier vertex wins; the position comes back in display space.
  SWCManager::NearestResult near = m.GetNearestPoint({0, 0, 0});
  EXPECT_EQ(near.id, a);
  // The radius comes back as inserted: the transform's scale of 2 applies to positions only.
  EXPECT_EQ(near.radius, 0.5f);
  EXPECT_EQ(near.position, glm::vec3(2, 0, 0));
  near = m.GetNearestPoint({-3, 0, 0});
  EXPECT_EQ(near.id, b);
  // No helper nodes, no contracted nodes: radius 0 at the display origin.
  near = m.GetNearestPoint({0, 0, 0}, false);
  EXPECT_EQ(near.radius, 0.0f);
  EXPECT_EQ(m.GetNearestNode({0, 0, 0}).radius, 0.0f);
}

TEST(SWCRotation, RotationBetweenVectors) {
  // Compares component by component, so the sign matters: -q is the same rotation as q but would
  // fail.
  const auto expectNear = [](glm::quat q, glm::quat e) {
    EXPECT_NEAR(q.x, e.x, 1e-6f);
    EXPECT_NEAR(q.y, e.y, 1e-6f);
    EXPECT_NEAR(q.z, e.z, 1e-6f);
    EXPECT_NEAR(q.w, e.w, 1e-6f);
  };
  expectNear(SWCManager::RotationBetweenVectors({1, 0, 0}, {0, 1, 0}),
             glm::quat(0.7071068f, 0, 0, 0.7071068f));
  // Only direction counts, so parallel vectors of different lengths give the identity, and so does
  // a zero vector, which has no direction.
  expectNear(SWCManager::RotationBetweenVectors({0, 2, 0}, {0, 5, 0}), glm::quat(1, 0, 0, 0));
  expectNear(SWCManager::RotationBetweenVectors({0, 0, 0}, {0, 5, 0}), glm::quat(1, 0, 0, 0));
  const glm::vec3 directions[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 2, 3}, {-0.3f, 0.1f, 5}};
  for (const glm::vec3& d : directions) {
    // The exact opposite is the hard case, since the cross product vanishes and gives no axis; the
    // second target is an ordinary direction, such as (0.5, -0.5, 0.5) for (1, 0, 0).
    for (const glm::vec3& to : {-d, glm::vec3(d.y, -d.x, d.z) + glm::vec3(0.5f)}) {
      const glm::quat q = SWCManager::RotationBetweenVectors(d, to);
      ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                  std::isfinite(q.w));
      const glm::vec3 turned = q * glm::normalize(d);
      const glm::vec3 target = glm::normalize(to);
      const float tolerance = to == -d ? 1e-6f : 1e-5f;
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(turned[a], target[a], tolerance);
    }
  }
}

}  // namespace
