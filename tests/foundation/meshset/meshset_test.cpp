// The mesh set without a GL context: lists, pending meshes, picking, boxes, review tags, ROI
// visibility, the draw order and transforms shared by other users.
#include "foundation/meshset/meshset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <sstream>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "statesync/worldstate.h"
#include "support/boxmesh.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/plainproject.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

// Stands in for the program around the mesh set. The public fields are what a test sets to choose
// the answers, and the transforms the set shares are kept in `sent` instead of going anywhere.
class FakeHost : public MeshSetHost {
 public:
  BaseProject* GetProject() override { return project; }
  VoxelProject* GetAttachedProject() override { return nullptr; }
  int GetMultiplayerState() override { return multiplayerState; }
  int GetNarrationState() override { return narrationState; }
  void UpdateMeshTransforms(const std::string& name, const glm::mat4& transform) override {
    // Repeated names are not merged, so the size of `sent` is the number of messages and tests can
    // prove that nothing was sent twice.
    sent.emplace_back(name, transform);
  }
  const StateSync::WorldState* GetWorldState() override { return state; }

  BaseProject* project = nullptr;
  int multiplayerState = 0;
  int narrationState = 0;
  std::vector<std::pair<std::string, glm::mat4>> sent;
  StateSync::WorldState* state = nullptr;
};

using OvTest::BoxMesh;

// Gives each test a fresh mesh set on a fake host.
class MeshSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_host = std::make_shared<FakeHost>();
    // The host keeps a plain pointer to the fixture's own project, so the project must outlive it;
    // the order of the members below sees to that.
    m_host->project = &m_project;
    m_set = std::make_unique<MeshSet>(m_host, false);
  }
  // Adds without the manager's colours and opacities.
  void Add(const std::shared_ptr<SurfaceMesh>& mesh, float opacity = 1.0f) {
    m_set->AddMesh(mesh);
    // Set after AddMesh, so that the value given by the test is the one that stands.
    mesh->SetOpacity(opacity);
  }

  // Members are destroyed in reverse order: the set goes first, then the host, while the project
  // and the settings still exist.
  OvTest::DefaultSettings m_settings;
  OvTest::PlainProject m_project;  // the mesh set needs only its managers
  std::shared_ptr<FakeHost> m_host;
  std::unique_ptr<MeshSet> m_set;
};

TEST_F(MeshSetTest, EmptySetAndPendingNames) {
  const Box box = m_set->GetBoundingBox();
  EXPECT_EQ(box.min, glm::vec3(0.0f));
  EXPECT_EQ(box.max, glm::vec3(0.0f));
  auto [distance, mesh] = m_set->PickMesh(glm::vec3(0.0f), glm::vec3(0, 0, 1));
  // The literal is FLT_MAX, the distance that goes with a null mesh when the ray meets nothing.
  EXPECT_EQ(distance, 3.4028235e38f);
  EXPECT_EQ(mesh, nullptr);
  EXPECT_FALSE(m_set->HasMeshes());

  // Only the part of a key after its last colon becomes the mesh name: "a:b" ends up as "b", and
  // "meshBoundingBoxes::c" as "c".
  m_set->AddPendingBoxes({{"default::meshBoundingBoxes::a:b", Box{glm::vec3(1), glm::vec3(2)}},
                          {"default::meshBoundingBoxes::c", Box{}}});
  // A second entry for a name already pending is kept, not merged. It finds the box stored under
  // "c" too, which makes three boxes to draw: 3 x 16 = 48 vertices and 3 x 24 = 72 line indices.
  m_set->AddPendingMesh("c");
  EXPECT_EQ(m_set->GetPendingMeshNames(), (std::vector<std::string>{"b", "c", "c"}));
  EXPECT_EQ(m_set->GetPendingBoxes().count("b"), 1u);
  // Pending names count as meshes here, although nothing has been loaded yet.
  EXPECT_TRUE(m_set->HasMeshes());

  GeometryRenderer renderer;
  m_set->Update(&renderer, glm::vec3(0.0f), 0.016f);
  // One solid box (16 vertices, 12 edges) per pending entry with a box.
  ASSERT_EQ(renderer.GetVertices().size(), 3u * 16u);
  EXPECT_EQ(renderer.GetLineIndices().size(), 3u * 24u);
  EXPECT_EQ(glm::ivec4(renderer.GetVertices()[0].colour), glm::ivec4(158, 43, 17, 255));
  EXPECT_EQ(renderer.GetVertices()[7].position, glm::vec3(2.0f));  // the far corner

  // Both entries of one name leave on one arrival.
  m_set->OnMeshLoaded("c", false);
  EXPECT_EQ(m_set->GetPendingMeshNames(), (std::vector<std::string>{"b"}));
  m_set->OnMeshLoaded("b", false);
  EXPECT_FALSE(m_set->HasMeshes());
}

TEST_F(MeshSetTest, PickingSkipsTransparentAndCutMeshesButTheBoxCountsThemAll) {
  auto nearMesh = BoxMesh("near", glm::vec3(-1, -1, 4), glm::vec3(1, 1, 6));
  auto farMesh = BoxMesh("far", glm::vec3(-1, -1, -1), glm::vec3(1, 1, 1));
  Add(nearMesh);
  Add(farMesh);
  const glm::vec3 origin(0, 0, 10), down(0, 0, -1);
  auto [t, hit] = m_set->PickMesh(origin, down);
  EXPECT_EQ(hit, nearMesh);
  // The ray starts at z = 10 and the near box ends at z = 6, hence 4. The far box ends at z = 1,
  // which gives the 9 expected further down.
  EXPECT_NEAR(t, 4.0f, 1e-4f);

  // A plane keeping z <= 3: the near hit lies behind it and the far mesh wins.
  m_set->SetCutPlane(glm::vec4(0, 0, -1, 3), 0);
  // With the plane (0, 0, -1, 3) a point is kept when -z + 3 is not negative: the near hit at z =
  // 6 gives -3 and is dropped, the far hit at z = 1 gives 2 and stays.
  m_set->SetCutPlaneCount(1);
  std::tie(t, hit) = m_set->PickMesh(origin, down);
  EXPECT_EQ(hit, farMesh);
  EXPECT_NEAR(t, 9.0f, 1e-4f);
  // Takes the plane out again, so that the next picks depend on opacity and visibility alone.
  m_set->SetCutPlaneCount(0);

  nearMesh->SetOpacity(0.0f);
  EXPECT_EQ(m_set->PickMesh(origin, down).second, farMesh);
  farMesh->SetVisible(false);
  EXPECT_EQ(m_set->PickMesh(origin, down).second, nullptr);
  // The box still holds the transparent mesh: r = 1.733 × the largest half extent.
  const Box box = m_set->GetBoundingBox();
  // The centres are at z = 5 and z = 0 with a half extent of 1. The lower bound comes from the far
  // mesh, so a mesh hidden with SetVisible(false) counts as well.
  EXPECT_NEAR(box.max.z, 5.0f + 1.733f, 1e-4f);
  EXPECT_NEAR(box.min.z, -1.733f, 1e-4f);
}

TEST_F(MeshSetTest, UnsavedMeshesAreDiscardedFromTheTailAndSharedOnRemoval) {
  for (const char* name : {"a", "b", "c", "d", "e"}) Add(BoxMesh(name, glm::vec3(0), glm::vec3(1)));
  for (const char* name : {"c", "d", "e"}) {
    // The mesh's own flag and the set's count are separate: each OnMeshLoaded call with true
    // raises the count by one, and three calls make the 3 checked below.
    m_set->GetMesh(name)->SetUnsaved(true);
    m_set->OnMeshLoaded(name, true);
  }
  EXPECT_EQ(m_set->GetUnsavedMeshCount(), 3u);
  m_set->DiscardUnsavedMeshes();
  // Five meshes less the three unsaved ones at the end of the list leave "a" and "b".
  ASSERT_EQ(m_set->GetMeshes().size(), 2u);
  EXPECT_EQ(m_set->GetMeshes()[1]->GetName(), "b");
  EXPECT_EQ(m_set->GetMesh("e"), nullptr);
  EXPECT_FALSE(m_project.GetMeshManager()->GetState());

  m_set->RemoveMesh("a");
  m_set->RemoveMesh("unknown");
  m_set->RemoveMesh("");
  // Removing a known mesh shares the identity under its name. The single message also shows that
  // discarding "c", "d" and "e" sent nothing, and neither did the unknown and the empty name.
  ASSERT_EQ(m_host->sent.size(), 1u);
  EXPECT_EQ(m_host->sent[0].first, "a");
  EXPECT_EQ(m_host->sent[0].second, glm::mat4(1.0f));
  EXPECT_EQ(m_set->GetMeshes().size(), 1u);
}

TEST_F(MeshSetTest, ReviewModeWalksTheUngradedTagsInNameOrder) {
  MeshManager& manager = *m_project.GetMeshManager();
  auto a = manager.GetOrAddTag("A");
  // A grade on the middle tag gives the walk something to skip.
  manager.GetOrAddTag("B")->grade = 1;
  auto c = manager.GetOrAddTag("C");
  m_set->SetReviewMode(true);
  EXPECT_EQ(m_set->GetCurrentTag(), c);
  // From C the search wraps round to the start of the names and finds A; from A, later on, it
  // passes the graded B and reaches C.
  EXPECT_TRUE(m_set->SelectNextUngradedTag());
  EXPECT_EQ(m_set->GetCurrentTag(), a);

  // Review mode picks only meshes of the current tag, and times the tag.
  auto tagged = BoxMesh("tagged", glm::vec3(-1), glm::vec3(1));
  Add(tagged);
  EXPECT_EQ(m_set->PickMesh(glm::vec3(0, 0, 5), glm::vec3(0, 0, -1)).second, nullptr);
  tagged->SetTags({a});
  EXPECT_EQ(m_set->PickMesh(glm::vec3(0, 0, 5), glm::vec3(0, 0, -1)).second, tagged);
  // The frame time goes to the current tag, even with no renderer to draw to.
  m_set->Update(nullptr, glm::vec3(0.0f), 0.5f);
  EXPECT_FLOAT_EQ(a->reviewTime, 0.5f);

  m_set->SetCurrentTagGrade(2);
  EXPECT_EQ(a->grade, 2);
  EXPECT_TRUE(m_set->SelectNextUngradedTag());
  EXPECT_EQ(m_set->GetCurrentTag(), c);
  c->grade = 1;
  // With every tag graded the search reports false and leaves the current tag where it was, rather
  // than clearing it.
  EXPECT_FALSE(m_set->SelectNextUngradedTag());
  EXPECT_EQ(m_set->GetCurrentTag(), c);
}

TEST_F(MeshSetTest, RoiHidesOnlyMeshesWhollyOutsideTheShownBox) {
  // Reaches from 0.5 to 1.5 and so only partly overlaps the box from 0 to 1, which is enough to
  // stay visible.
  auto inside = BoxMesh("touching", glm::vec3(0.5f), glm::vec3(1.5f));
  auto outside = BoxMesh("outside", glm::vec3(5.0f), glm::vec3(6.0f));
  Add(inside);
  Add(outside);
  ROIManager& roi = *m_project.GetROIManager();
  roi.SetRoiBB(glm::vec3(0.0f), glm::vec3(1.0f));
  roi.SetShowRoi(true);
  m_set->ApplyRoiVisibility();
  EXPECT_TRUE(inside->IsVisible());
  EXPECT_FALSE(outside->IsVisible());
  // No box at all shows everything again.
  roi.SetRoiBB(glm::vec3(0.0f), glm::vec3(0.0f));
  // Equal corners stand for no box, even though SetShowRoi(true) is still in force.
  m_set->ApplyRoiVisibility();
  EXPECT_TRUE(outside->IsVisible());
}

TEST_F(MeshSetTest, DrawOrderIsAStrictWeakOrderingOpaqueFirstFarToNear) {
  // The fixed seed repeats the same rounds on each run, so the round number printed by a failure
  // can be looked up again.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> count(1, 9), pick(0, 2), unsaved(0, 2);
  // Mesh places are rounded to multiples of 8, so 13 becomes 16 and several meshes often share a
  // place; the camera takes its value unrounded.
  std::uniform_real_distribution<float> place(-20.0f, 20.0f);
  const float opacities[3] = {0.0f, 0.5f, 1.0f};
  for (int round = 0; round < 10000; ++round) {
    MeshSet set(m_host, false);
    std::vector<std::shared_ptr<SurfaceMesh>> meshes;
    const int n = count(random);
    for (int i = 0; i < n; ++i) {
      // Few distinct places, so that equal distances occur.
      const glm::vec3 c(std::round(place(random) / 8.0f) * 8.0f, 0.0f, 0.0f);
      auto mesh = std::make_shared<SurfaceMesh>("m" + std::to_string(i));
      mesh->SetUnsaved(false);
      mesh->SetLocalBounds(c - glm::vec3(1.0f), c + glm::vec3(1.0f));
      set.AddMesh(mesh);
      mesh->SetOpacity(opacities[pick(random)]);
      meshes.push_back(mesh);
    }
    const int tail = std::min(n, unsaved(random));
    // The tail is set by this count alone, as all the meshes have their unsaved flag off. It never
    // exceeds the number of meshes, which keeps the subtraction for `head` from wrapping.
    set.SetUnsavedMeshCount(uint64_t(tail));
    // DrawsBefore is given no camera position, so Update has to run with one before any two meshes
    // are compared.
    set.Update(nullptr, glm::vec3(place(random), 0.0f, 0.0f), 0.0f);
    const auto sorted = set.GetMeshes();
    // The comparison: irreflexive, asymmetric, transitive, with transitive incomparability.
    if (round % 10 == 0) {
      // The standard sorting algorithms demand these rules of a comparison and have undefined
      // behaviour without them. Nine meshes make 729 triples, so only every tenth round checks
      // them.
      for (const auto& a : sorted)
        for (const auto& b : sorted) {
          ASSERT_FALSE(MeshSet::DrawsBefore(*a, *a));
          if (MeshSet::DrawsBefore(*a, *b)) {
            ASSERT_FALSE(MeshSet::DrawsBefore(*b, *a));
          }
          for (const auto& c : sorted) {
            if (MeshSet::DrawsBefore(*a, *b) && MeshSet::DrawsBefore(*b, *c)) {
              ASSERT_TRUE(MeshSet::DrawsBefore(*a, *c));
            }
            // Two meshes are the same to the order when neither draws before the other.
            auto same = [](const SurfaceMesh& x, const SurfaceMesh& y) {
              return !MeshSet::DrawsBefore(x, y) && !MeshSet::DrawsBefore(y, x);
            };
            // A comparison with a tolerance would fail here: if 0.5 were allowed, 1.0 would match
            // 1.4 and 1.4 would match 1.8, yet 1.0 and 1.8 would differ.
            if (same(*a, *b) && same(*b, *c)) {
              ASSERT_TRUE(same(*a, *c));
            }
          }
        }
    }
    const size_t head = sorted.size() - size_t(tail);
    // Checking neighbours is enough because the order is transitive. Writing i + 1 < head also
    // copes with a head of zero, where head - 1 would wrap.
    for (size_t i = 0; i + 1 < head; ++i)
      ASSERT_FALSE(MeshSet::DrawsBefore(*sorted[i + 1], *sorted[i])) << "round " << round;
    // Unsaved meshes stay at the end in the order they were added, whatever their distance or
    // opacity: with five meshes and a tail of two, places 3 and 4 must hold meshes 3 and 4.
    for (size_t i = 0; i < size_t(tail); ++i)
      ASSERT_EQ(sorted[head + i], meshes[meshes.size() - size_t(tail) + i]);
  }
}

// Section 20 as the serialisation helpers write a name -> matrix map.
void WriteShared(StateSync::WorldState& state, const std::map<std::string, glm::mat4>& map) {
  state.WriteSection(20, map);
}

TEST_F(MeshSetTest, SharedTransformsApplyOnlyWhileLiveAndOnlyWhenWellFormed) {
  StateSync::WorldState state;
  state.Initialize();
  m_host->state = &state;
  // Differs from both the identity and `shared`, so that a mesh left alone, one given the shared
  // matrix and one reset can be told apart.
  const glm::mat4 own = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  const glm::mat4 shared = glm::translate(glm::mat4(1.0f), glm::vec3(7, 0, 0));
  auto listed = BoxMesh("listed", glm::vec3(0), glm::vec3(1));
  auto missing = BoxMesh("missing", glm::vec3(0), glm::vec3(1));
  Add(listed);
  Add(missing);
  glm::mat4 nan = shared;
  // One bad element out of sixteen is enough to have the whole section refused.
  nan[2][1] = std::nanf("");

  struct Case {
    const char* what;
    int multiplayer, narration;
    std::function<void()> write;
    bool applied;
  };
  const Case cases[] = {
      {"not live", 0, 0, [&] { WriteShared(state, {{"listed", shared}}); }, false},
      {"live", 2, 0, [&] { WriteShared(state, {{"listed", shared}}); }, true},
      {"narration playing", 0, 2, [&] { WriteShared(state, {{"listed", shared}}); }, true},
      {"a NaN element", 2, 0, [&] { WriteShared(state, {{"listed", nan}}); }, false},
      // A string's length word reads as a count of 36 entries, in 40 bytes.
      {"a count the bytes cannot hold", 2, 0,
       [&] { state.WriteSection(20, std::string(36, 'x')); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts back what the case before may have changed; the state itself carries over from case to
    // case.
    listed->SetTransform(own);
    missing->SetTransform(own);
    m_host->multiplayerState = c.multiplayer;
    m_host->narrationState = c.narration;
    c.write();
    OvTest::LogCapture log;
    // The second frame sees the same section again, which shows that the result holds and that the
    // report is not repeated.
    EXPECT_NO_THROW(m_set->Update(nullptr, glm::vec3(0.0f), 0.0f));
    EXPECT_NO_THROW(m_set->Update(nullptr, glm::vec3(0.0f), 0.0f));
    EXPECT_EQ(listed->GetTransform(), c.applied ? shared : own);
    // In a live, well-formed section a mesh that is not listed goes to the identity. When the
    // section is refused or not live it keeps its own transform.
    EXPECT_EQ(missing->GetTransform(), c.applied ? glm::mat4(1.0f) : own);
    // A malformed section is reported once, not every frame.
    const bool malformed = !c.applied && c.multiplayer == 2;
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.find("malformed") != std::string::npos;
                            }),
              malformed ? 1 : 0)
        << log.Text();
  }
}

TEST_F(MeshSetTest, ShareAndTheClientsOwnSectionAgree) {
  // Not live, the client writes section 20 itself; the identity withdraws a mesh.
  StateSync::WorldState state;
  state.Initialize();
  MultiplayerClient client(&state);
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(0, 4, 0));
  client.UpdateMeshTransforms("a", moved);
  client.UpdateMeshTransforms("b", moved);
  client.UpdateMeshTransforms("b", glm::mat4(1.0f));
  std::map<std::string, glm::mat4> section;
  state.ReadSection(20, section);
  ASSERT_EQ(section.size(), 1u);
  EXPECT_EQ(section["a"], moved);

  // The set shares every mesh now, and again once the pending ones arrive.
  auto a = BoxMesh("a", glm::vec3(0), glm::vec3(1));
  Add(a);
  a->SetTransform(moved);
  // Still pending when the transforms are shared, which is what makes the set share again later.
  m_set->AddPendingMesh("late");
  m_set->ShareMeshTransforms();
  ASSERT_EQ(m_host->sent.size(), 1u);
  EXPECT_EQ(m_host->sent[0].second, moved);
  m_set->OnMeshLoaded("late", false);
  // No mesh called "late" is ever added, so the second round sends "a" alone: 1 + 1 = 2. The
  // repeated arrival below finds nothing pending and sends nothing.
  EXPECT_EQ(m_host->sent.size(), 2u);
  m_set->OnMeshLoaded("late", false);
  EXPECT_EQ(m_host->sent.size(), 2u);
}

TEST_F(MeshSetTest, ColoursAndOpacitiesComeFromTheManager) {
  MeshManager& manager = *m_project.GetMeshManager();
  auto mesh = BoxMesh("m", glm::vec3(0), glm::vec3(1));
  EXPECT_EQ(manager.GetMeshColor(*mesh), glm::vec3(0.8f));
  // Given in 0 to 255 and returned in 0 to 1, so 51 becomes 51 / 255 = 0.2.
  manager.SetNewMeshColor("n", glm::vec3(255, 0, 51));
  EXPECT_EQ(manager.GetMeshColor(*BoxMesh("n", glm::vec3(0), glm::vec3(1))),
            glm::vec3(1.0f, 0.0f, 0.2f));
  manager.ClearNewMeshColors();
  EXPECT_EQ(manager.GetMeshColor(*BoxMesh("n", glm::vec3(0), glm::vec3(1))), glm::vec3(0.8f));

  struct Case {
    float global;
    std::vector<std::string> tags;
    bool highest;
    float expected;
  };
  manager.SetTagOpacity("dim", 0.25f);
  // Above 1 on purpose: the case with "bright" expects the result to be limited to 1.
  manager.SetTagOpacity("bright", 3.0f);
  // With the highest value wanted, the global 0.5 competes with the tags and beats "dim" at 0.25.
  // Otherwise "dim" wins over the global value, and the lower of "dim" and "new" counts.
  const Case cases[] = {
      {0.5f, {}, false, 0.5f},          {0.5f, {"dim"}, false, 0.25f},
      {0.5f, {"dim"}, true, 0.5f},      {0.5f, {"bright"}, true, 1.0f},
      {0.5f, {"new"}, true, 1.0f},      {0.5f, {"dim", "new"}, false, 0.25f},
  };
  for (const Case& c : cases) {
    manager.SetGlobalOpacity(c.global);
    ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", c.highest);
    mesh->SetTagNames(c.tags);
    EXPECT_FLOAT_EQ(manager.GetMeshOpacity(*mesh), c.expected);
  }
  // "new" was never given an opacity; using it in the cases above left it listed with 1.
  EXPECT_EQ(manager.GetTagOpacities().at("new"), 1.0f);
}

// Computes the same hash in Python and compares the printed numbers, one line per name.
TEST(MeshSetReviewColour, IndexIsTheLowWordOfFnv1a64) {
  std::ostringstream names, ours;
  for (int i = 0; i < 20; ++i) {
    // The names must stay free of spaces and quotes, because the script receives them inside a
    // quoted string and splits them at white space.
    const std::string name = "mesh_" + std::to_string(i * 37) + (i % 3 ? "x" : "");
    names << name << "\n";
    ours << MeshSet::ReviewColourIndex(name) << "\n";
  }
  // The pack and unpack pair reads the low 32 bits as a signed number, so 0xffffffff prints as -1
  // and ReviewColourIndex has to print its value signed as well.
  const std::string script =
      "import struct,sys\n"
      "for name in '''" + names.str() + "'''.split():\n"
      "    h = 0xcbf29ce484222325\n"
      "    for b in name.encode():\n"
      "        h = ((h ^ b) * 0x100000001b3) % (1 << 64)\n"
      "    print(struct.unpack('<i', struct.pack('<I', h & 0xffffffff))[0])\n";
  std::string output;
  ASSERT_EQ(OvTest::RunPython(script, &output), 0) << output;
  EXPECT_EQ(output, ours.str());
}

TEST(MeshShaders, PassTheReferenceCompiler) {
  for (const char* name :
       {"Mesh.vs", "Mesh.fs", "HighlightedSurface.vs", "HighlightedSurface.fs"}) {
    const std::string file = std::string(OV_RESOURCES_DIR) + "/shaders/" + name;
    // The stage is passed explicitly because the compiler does not know it from the endings vs and
    // fs.
    const std::string stage = file.substr(file.size() - 2) == "vs" ? "vert" : "frag";
    std::string output;
    EXPECT_EQ(OvTest::RunCommand("glslangValidator -S " + stage + " " + OvTest::ShellQuote(file),
                                 &output),
              0)
        << name << ": " << output;
  }
}

}  // namespace
