// Cutting meshes along a plane and joining meshes: sides, shared cut vertices, attribute
// words, index widths and the merged arrays.
#include "foundation/meshset/meshsplitmerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/meshset/surfacemesh.h"
#include "taskmanager/taskmanager.h"

namespace SplitMergeTest {
namespace {

float Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  const uint8_t bytes[4] = {b0, b1, b2, b3};
  float w;
  std::memcpy(&w, bytes, 4);
  return w;
}

uint32_t Bits(float w) {
  uint32_t b;
  std::memcpy(&b, &w, 4);
  return b;
}

// Vertices of `f` words from positions; word 3 holds the vertex number as its material byte
// so that copies can be traced, later words are filled by `extra`.
struct MeshBuilder {
  int f = 4;
  std::vector<float> words;
  std::vector<uint32_t> indices;

  int Add(glm::vec3 p, std::vector<float> extra = {}) {
    const int n = int(words.size()) / f;
    words.insert(words.end(), {p.x, p.y, p.z, Word(0, 127, 0, uint8_t(n))});
    extra.resize(size_t(f - 4), 0.0f);
    words.insert(words.end(), extra.begin(), extra.end());
    return n;
  }
  void Triangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }

  std::shared_ptr<SurfaceMesh> Build(bool shortIndices) {
    auto mesh = std::make_shared<SurfaceMesh>("m");
    glm::vec3 lo(1e12f), hi(-1e24f);
    for (size_t v = 0; v < words.size(); v += size_t(f)) {
      lo = glm::min(lo, glm::vec3(words[v], words[v + 1], words[v + 2]));
      hi = glm::max(hi, glm::vec3(words[v], words[v + 1], words[v + 2]));
    }
    std::vector<float> copy = words;
    mesh->SetVertices(copy, f);
    if (shortIndices) {
      std::vector<uint16_t> narrow(indices.begin(), indices.end());
      mesh->SetIndices16(narrow);
    } else {
      std::vector<uint32_t> wide = indices;
      mesh->SetIndices32(wide);
    }
    mesh->SetLocalBounds(lo, hi);
    return mesh;
  }
};

std::vector<uint32_t> IndicesOf(const SurfaceMesh& mesh) {
  if (!mesh.GetIndices16().empty())
    return std::vector<uint32_t>(mesh.GetIndices16().begin(), mesh.GetIndices16().end());
  return mesh.GetIndices32();
}

glm::vec3 Position(const SurfaceMesh& mesh, uint32_t v) {
  const float* p = &mesh.GetVertices()[size_t(v) * size_t(mesh.GetCpuFloatsPerVertex())];
  return {p[0], p[1], p[2]};
}

// The summed area-weighted normal of a mesh's triangles: winding kept means it keeps its
// direction.
glm::vec3 WindingNormal(const SurfaceMesh& mesh) {
  const std::vector<uint32_t> idx = IndicesOf(mesh);
  glm::vec3 sum(0.0f);
  for (size_t i = 0; i + 2 < idx.size(); i += 3) {
    const glm::vec3 a = Position(mesh, idx[i]), b = Position(mesh, idx[i + 1]),
                    c = Position(mesh, idx[i + 2]);
    sum += glm::cross(b - a, c - a);
  }
  return sum;
}

struct Halves {
  SurfaceMesh positive{"p"};
  SurfaceMesh negative{"n"};
};

void Split(const SplitPlane& plane, const SurfaceMesh& source, Halves& out) {
  SplitMeshByPlane(plane, source, out.positive, out.negative);
}

TEST(MeshSplitTest, RotationPutsTheLoneCornerLastKeepingTheWinding) {
  struct Case {
    bool sides[3];
    uint32_t order[3];
    bool lonePositive;
  };
  const Case cases[] = {
      {{true, true, false}, {0, 1, 2}, false}, {{true, false, false}, {1, 2, 0}, true},
      {{true, false, true}, {2, 0, 1}, false}, {{false, false, true}, {0, 1, 2}, true},
      {{false, true, false}, {2, 0, 1}, true}, {{false, true, true}, {1, 2, 0}, false},
  };
  for (const Case& c : cases) {
    uint32_t tri[3] = {0, 1, 2};
    EXPECT_EQ(RotateLoneVertexLast(c.sides, tri), c.lonePositive);
    EXPECT_EQ(tri[0], c.order[0]);
    EXPECT_EQ(tri[1], c.order[1]);
    EXPECT_EQ(tri[2], c.order[2]);
  }
}

TEST(MeshSplitTest, PlaneMissingTheMeshGivesOneSideEverything) {
  MeshBuilder b;
  b.Add({0, 0, 0});
  b.Add({1, 0, -1});
  b.Add({0, 1, -2});
  b.Add({1, 1, 0});
  b.Triangle(0, 1, 2);
  b.Triangle(2, 1, 3);
  const auto source = b.Build(true);
  // z = 0 holds vertices 0 and 3: s = 0 counts as negative.
  Halves h;
  Split({glm::vec3(0.0f), glm::vec3(0, 0, 3)}, *source, h);
  EXPECT_EQ(h.positive.GetVertexCount(), 0);
  EXPECT_EQ(h.positive.GetIndexCount(), 0);
  EXPECT_EQ(h.negative.GetVertices(), source->GetVertices());
  EXPECT_EQ(IndicesOf(h.negative), b.indices);
  glm::vec3 lo, hi;
  h.negative.GetLocalBounds(lo, hi);
  EXPECT_EQ(lo, glm::vec3(0, 0, -2));
  EXPECT_EQ(hi, glm::vec3(1, 1, 0));

  Halves flipped;
  Split({glm::vec3(0, 0, -5), glm::vec3(0, 0, 1)}, *source, flipped);
  EXPECT_EQ(flipped.negative.GetVertexCount(), 0);
  EXPECT_EQ(flipped.positive.GetVertices(), source->GetVertices());
  EXPECT_EQ(IndicesOf(flipped.positive), b.indices);
}

// A quad of two triangles across x = 0.5 (normal of any length): the cut edges shared by
// both triangles get one vertex per side.
TEST(MeshSplitTest, SharedCutEdgesShareOneVertexPerSide) {
  MeshBuilder b;
  b.Add({0, 0, 0});  // 0 negative
  b.Add({1, 0, 0});  // 1 positive
  b.Add({1, 1, 0});  // 2 positive
  b.Add({0, 1, 0});  // 3 negative
  b.Triangle(0, 1, 2);
  b.Triangle(0, 2, 3);
  const auto source = b.Build(true);
  Halves h;
  Split({glm::vec3(0.5f, 0, 0), glm::vec3(4, 0, 0)}, *source, h);

  // Cut edges 0-1, 0-2 and 2-3: two source vertices and three cut vertices a side.
  EXPECT_EQ(h.positive.GetVertexCount(), 5);
  EXPECT_EQ(h.negative.GetVertexCount(), 5);
  EXPECT_EQ(h.positive.GetIndexCount() + h.negative.GetIndexCount(), 3 * 6);
  for (SurfaceMesh* side : {&h.positive, &h.negative}) {
    const std::vector<uint32_t> idx = IndicesOf(*side);
    for (uint32_t i : idx) ASSERT_LT(i, uint32_t(side->GetVertexCount()));
    for (int v = 2; v < 5; ++v) EXPECT_FLOAT_EQ(Position(*side, uint32_t(v)).x, 0.5f);
    // Same winding as the source: the normals point along +z.
    const glm::vec3 n = WindingNormal(*side);
    EXPECT_GT(n.z, 0.0f);
    EXPECT_NEAR(n.z, 0.5f * 2.0f, 1e-5f);  // each half is half the unit quad
  }
  // (0, 1, 2) rotates to (1, 2, 0) with 0 alone: cuts 1-0 and 2-0 are measured from 1 and 2
  // and copy their words. (0, 2, 3) rotates to (3, 0, 2) with 2 alone: cut 3-2 copies 3's,
  // and edge 0-2 keeps the vertex made from 2, not a new one from 0.
  std::vector<uint32_t> materials;
  for (int v = 2; v < 5; ++v)
    materials.push_back(Bits(h.positive.GetVertices()[size_t(v) * 4 + 3]) >> 24);
  EXPECT_EQ(materials, (std::vector<uint32_t>{1, 2, 3}));
  // The positive box holds only its source vertices.
  glm::vec3 lo, hi;
  h.positive.GetLocalBounds(lo, hi);
  EXPECT_EQ(lo, glm::vec3(1, 0, 0));
  EXPECT_EQ(hi, glm::vec3(1, 1, 0));
}

// Seven words (colour, then u, v): red corners at x = 0, a blue one at x = 2, cut by x = 1.
const SplitPlane kAtX1{glm::vec3(1, 0, 0), glm::vec3(1, 0, 0)};
std::shared_ptr<SurfaceMesh> ColouredTriangle() {
  MeshBuilder b;
  b.f = 7;
  b.Add({0, 0, 0}, {Word(255, 0, 0, 9), 0.0f, 1.0f});
  b.Add({0, 1, 0}, {Word(255, 0, 0, 9), 0.0f, 1.0f});
  b.Add({2, 0, 0}, {Word(0, 0, 255, 4), 1.0f, 0.0f});
  b.Triangle(0, 1, 2);
  auto mesh = b.Build(true);
  mesh->SetHasVertexColors(true);
  return mesh;
}

TEST(MeshSplitTest, CutVerticesCopyTheMeasuredCornersWordAndBlendTheRest) {
  const auto source = ColouredTriangle();
  Halves h;
  Split(kAtX1, *source, h);
  ASSERT_EQ(h.negative.GetVertexCount(), 4);
  ASSERT_EQ(h.positive.GetVertexCount(), 3);
  EXPECT_TRUE(h.positive.HasVertexColors());
  // Edge 0-2 is cut at t = 0.5 on both sides with the same words.
  const float* cut = &h.negative.GetVertices()[2 * 7];
  EXPECT_EQ(glm::vec3(cut[0], cut[1], cut[2]), glm::vec3(1, 0, 0));
  EXPECT_EQ(Bits(cut[3]), Bits(source->GetVertices()[3]));
  EXPECT_EQ(Bits(cut[4]), Bits(Word(128, 0, 128, 9)));
  EXPECT_FLOAT_EQ(cut[5], 0.5f);
  EXPECT_FLOAT_EQ(cut[6], 0.5f);
  const float* same = &h.positive.GetVertices()[1 * 7];
  for (int k = 0; k < 7; ++k) EXPECT_EQ(Bits(same[k]), Bits(cut[k]));
  // Edge 1-2 is measured from vertex 1 and takes its word.
  const float* second = &h.negative.GetVertices()[3 * 7];
  EXPECT_EQ(Bits(second[3]), Bits(source->GetVertices()[7 + 3]));
  EXPECT_FLOAT_EQ(second[1], 0.5f);

  // Four words: only position and attribute word.
  MeshBuilder plain;
  plain.Add({0, 0, 0});
  plain.Add({0, 1, 0});
  plain.Add({2, 0, 0});
  plain.Triangle(0, 1, 2);
  Halves p;
  Split(kAtX1, *plain.Build(false), p);
  EXPECT_EQ(p.negative.GetVertices().size(), 4u * 4u);
  EXPECT_EQ(p.negative.GetCpuFloatsPerVertex(), 4);
}

// `positives` isolated vertices at x = 1 plus two cut triangles (x1 or x2 positive, y and z
// negative) that add four cut vertices to each side.
std::shared_ptr<SurfaceMesh> CrowdedSource(int positives, bool shortIndices) {
  MeshBuilder b;
  for (int i = 0; i < positives; ++i) b.Add({1, float(i) * 1e-3f, 0});
  const int y = b.Add({-1, 0, 0});
  const int z = b.Add({-1, 1, 0});
  b.Triangle(0, uint32_t(y), uint32_t(z));
  b.Triangle(1, uint32_t(z), uint32_t(y));
  return b.Build(shortIndices);
}

TEST(MeshSplitTest, IndexWidthFollowsEachSidesFinalVertexCount) {
  struct Case {
    int positives;
    bool shortSource;
    bool positiveShort;
  };
  const Case cases[] = {
      {65531, true, true},    // 65531 + 4 = 65535 vertices
      {65532, true, false},   // 65536: a 16-bit source, a 32-bit side
      {65531, false, true},   // a 32-bit source narrows
      {65600, false, false},  // more source vertices than 16 bits hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.positives);
    const auto source = CrowdedSource(c.positives, c.shortSource);
    Halves h;
    Split({glm::vec3(0.0f), glm::vec3(1, 0, 0)}, *source, h);
    EXPECT_EQ(h.positive.GetVertexCount(), c.positives + 4);
    EXPECT_EQ(h.positive.GetIndices16().empty(), !c.positiveShort);
    EXPECT_EQ(h.positive.GetIndices32().empty(), c.positiveShort);
    EXPECT_EQ(h.negative.GetVertexCount(), 6);
    EXPECT_FALSE(h.negative.GetIndices16().empty());
    const std::vector<uint32_t> idx = IndicesOf(h.positive);
    ASSERT_EQ(idx.size(), 6u);
    for (uint32_t i : idx) EXPECT_LT(i, uint32_t(h.positive.GetVertexCount()));
    EXPECT_EQ(*std::max_element(idx.begin(), idx.end()), uint32_t(c.positives + 3));
  }
}

TEST(MeshMergeTest, IndicesFollowTheFirstSourceAndTheWidthFollowsTheSum) {
  struct Case {
    int m, n;
    bool firstShort, secondShort;
    bool targetShort;
  };
  const Case cases[] = {
      {40000, 25535, true, true, true},
      {40000, 25536, true, true, false},
      {70000, 5, false, true, false},
      {5, 70000, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m + c.n);
    MeshBuilder a, b;
    for (int i = 0; i < c.m; ++i) a.Add({float(i), 0, 0});
    for (int i = 0; i < c.n; ++i) b.Add({0, float(i), -1});
    a.Triangle(0, 1, uint32_t(c.m - 1));
    b.Triangle(uint32_t(c.n - 1), 0, 2);
    const auto first = a.Build(c.firstShort), second = b.Build(c.secondShort);
    TaskManager pool(3);
    const auto merged = std::make_shared<SurfaceMesh>("t");
    MergeMeshes(merged, *first, *second, pool);
    pool.WaitUntilIdle();
    pool.Update();
    SurfaceMesh& target = *merged;
    EXPECT_EQ(target.GetIndices16().empty(), !c.targetShort);
    EXPECT_EQ(IndicesOf(target),
              (std::vector<uint32_t>{0, 1, uint32_t(c.m - 1), uint32_t(c.m + c.n - 1),
                                     uint32_t(c.m), uint32_t(c.m + 2)}));
    EXPECT_EQ(target.GetVertexCount(), c.m + c.n);
    EXPECT_EQ(Position(target, uint32_t(c.m + 1)), glm::vec3(0, 1, -1));
    glm::vec3 lo, hi;
    target.GetLocalBounds(lo, hi);
    EXPECT_EQ(lo, glm::vec3(0, 0, -1));
    EXPECT_EQ(hi, glm::vec3(float(c.m - 1), float(c.n - 1), 0));
    EXPECT_NE(target.GetCollisionMesh(), nullptr);
  }
}

TEST(MeshMergeTest, AnUnsavedSplitResultOfSevenWordsKeepsPositionsAndNormalWords) {
  Halves h;
  Split(kAtX1, *ColouredTriangle(), h);
  ASSERT_EQ(h.negative.GetCpuFloatsPerVertex(), 7);

  SurfaceMesh target("t");
  MergeMeshArrays(target, h.negative, h.positive);
  ASSERT_EQ(target.GetVertexCount(), 7);
  EXPECT_EQ(target.GetCpuFloatsPerVertex(), 4);
  ASSERT_EQ(target.GetVertices().size(), 7u * 4u);
  for (int v = 0; v < 7; ++v) {
    const SurfaceMesh& from = v < 4 ? h.negative : h.positive;
    const int local = v < 4 ? v : v - 4;
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(Bits(target.GetVertices()[size_t(v) * 4 + size_t(k)]),
                Bits(from.GetVertices()[size_t(local) * 7 + size_t(k)]));
  }
}

// A side x side grid in z = `z` of four-word vertices, two triangles a cell, 32-bit indices.
std::shared_ptr<SurfaceMesh> Grid(int side, float z) {
  auto mesh = std::make_shared<SurfaceMesh>("grid");
  std::vector<float> words;
  words.reserve(size_t(side) * size_t(side) * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) words.insert(words.end(), {float(x), float(y), z, 0.0f});
  std::vector<uint32_t> indices;
  for (int y = 0; y + 1 < side; ++y)
    for (int x = 0; x + 1 < side; ++x) {
      const uint32_t v = uint32_t(y * side + x), s = uint32_t(side);
      indices.insert(indices.end(), {v, v + 1, v + s, v + 1, v + 1 + s, v + s});
    }
  mesh->SetVertices(words, 4);
  mesh->SetIndices32(indices);
  mesh->SetLocalBounds(glm::vec3(0, 0, z), glm::vec3(float(side - 1), float(side - 1), z));
  return mesh;
}

// The merge of two 500k-vertex meshes as the mesh corrector runs it (the join on a worker,
// the result handed to the frame thread by the task's completion): the frame thread never
// waits for the merged mesh's collision mesh. Until it is swapped in the merged mesh picks
// nothing, its arrays are there to draw and save, and a release asked for meanwhile (as
// after a save) waits for the swap; after it a pick meets the upper grid.
TEST(MeshMergeTest, FramesDuringALargeMergeDoNotWaitForTheCollisionMesh) {
  using Clock = std::chrono::steady_clock;
  const auto first = Grid(707, 0.0f), second = Grid(707, 1.0f);
  TaskManager pool(4);
  std::shared_ptr<SurfaceMesh> shown;
  const glm::vec3 above(10.25f, 20.5f, 5.0f), down(0.0f, 0.0f, -1.0f);
  bool pickedNothingBefore = false, releaseWaited = false;
  // A frame: the pool's completions, then a pick on the merged mesh once it is shown.
  auto frame = [&] {
    const Clock::time_point start = Clock::now();
    pool.Update();
    if (shown && shown->IsCollisionMeshPending()) {
      pickedNothingBefore = shown->RayDistance(above, down) == FLT_MAX;
      if (!releaseWaited) {
        EXPECT_EQ(shown->GetVertices().size(), size_t(2 * 707 * 707 * 4));
        shown->ReleaseCpuGeometry();
        releaseWaited = !shown->GetVertices().empty();
      }
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  auto slowestOf = [&](auto&& more) {
    double slowest = 0.0;
    for (int i = 0; i < 100000 && more(); ++i) {
      slowest = std::max(slowest, frame());
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return slowest;
  };
  int quiet = 0;
  const double without = slowestOf([&] { return quiet++ < 40; });

  pool.AddTask(new TaskManager::Task([&](std::function<void()>& completion) {
    auto merged = std::make_shared<SurfaceMesh>("merged");
    MergeMeshes(merged, *first, *second, pool);
    completion = [&shown, merged] { shown = merged; };
  }));
  const Clock::time_point begun = Clock::now();
  const double during = slowestOf([&] {
    return (!shown || shown->IsCollisionMeshPending()) &&
           Clock::now() - begun < std::chrono::seconds(120);
  });
  ASSERT_TRUE(shown);
  ASSERT_FALSE(shown->IsCollisionMeshPending()) << "the collision mesh never came";
  EXPECT_LE(during, without + 50.0);
  EXPECT_TRUE(pickedNothingBefore);
  EXPECT_TRUE(releaseWaited);
  EXPECT_TRUE(shown->GetVertices().empty()) << "the release happens at the swap";
  ASSERT_NE(shown->GetCollisionMesh(), nullptr);
  EXPECT_FLOAT_EQ(shown->RayDistance(above, down), 4.0f);
  shown.reset();
}

}  // namespace
}  // namespace SplitMergeTest
