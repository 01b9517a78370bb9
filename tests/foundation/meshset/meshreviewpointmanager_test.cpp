// Review markers: adding, strokes and their undo, the nearest marker, voice toggles, drawing
// during a review and the stored review record.
#include "foundation/meshset/meshreviewpointmanager.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <leveldb/options.h>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/defaultsettings.h"
#include "support/plainproject.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// A host with no attached project, no world state and zero for both states, so the set under test
// depends only on the one project the fixture puts into `project`.
class ReviewHost : public MeshSetHost {
 public:
  BaseProject* GetProject() override { return project; }
  VoxelProject* GetAttachedProject() override { return nullptr; }
  int GetMultiplayerState() override { return 0; }
  int GetNarrationState() override { return 0; }
  void UpdateMeshTransforms(const std::string&, const glm::mat4&) override {}
  const StateSync::WorldState* GetWorldState() override { return nullptr; }
  // Not owned. It stays null until SetUp points it at the fixture's own project.
  BaseProject* project = nullptr;
};

// Two projects share one database here: tag A of `m_project` marks the points in the stroke and
// drawing tests, while the loading test passes `m_voxels` and looks up its tags instead. The
// members are destroyed in reverse order, so the set and its host go before the project they refer
// to, and the directory outlasts the database inside it.
class ReviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
    // The labels must be stored before the managers get the database, because the lookup of "A"
    // below uses at(), which throws if the tag is absent.
    m_db.WriteExperimentStringVector("meshTags", {"A", "B"});
    m_voxels.GetMeshManager()->InjectDB(m_db);
    m_project.GetMeshManager()->InjectDB(m_db);
    m_tag = m_project.GetMeshManager()->GetTags().at("A");
    m_host = std::make_shared<ReviewHost>();
    m_host->project = &m_project;
    m_set = std::make_shared<MeshSet>(m_host, false);
    m_review.InjectDB(m_db);
  }
  // The drawing test closes the database itself, so there this is a second Close on the same
  // accessor.
  void TearDown() override { m_db.Close(); }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  VoxelProject m_voxels;
  OvTest::PlainProject m_project;
  std::shared_ptr<MeshTag> m_tag;
  std::shared_ptr<ReviewHost> m_host;
  std::shared_ptr<MeshSet> m_set;
  MeshReviewPointManager m_review;
};

TEST_F(ReviewTest, StrokesUndoExactlyTheirMarkers) {
  // This marker has a stroke of its own and must survive the undo below; its position (9, 9, 9)
  // tells it apart from the others.
  m_review.AddMarker(glm::vec3(9), glm::vec3(0), 1, m_tag);
  m_review.CloseStroke(m_tag);
  // One stroke of three markers at (0, 0, 0), (1, 1, 1) and (2, 2, 2). With the earlier one that
  // makes 4, and the undo takes away exactly these 3.
  for (int k = 0; k < 3; ++k) m_review.AddMarker(glm::vec3(float(k)), glm::vec3(0), 2, m_tag);
  m_review.CloseStroke(m_tag);
  m_review.CloseStroke(m_tag);  // nothing open: nothing filed
  ASSERT_EQ(m_review.GetMarkers(m_tag).size(), 4u);
  m_review.UndoStroke(m_tag, nullptr);
  const auto left = m_review.GetMarkers(m_tag);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].position, glm::vec3(9));
  // at() throws for a missing entry, so this line checks both that the entry still exists and that
  // it holds nothing.
  EXPECT_TRUE(m_review.GetStrokes().at(3).empty()) << "the entry stays, emptied";
  // Without a review, the nearest marker is the empty result.
  const ReviewMarker none = m_review.FindNearestMarker(glm::vec3(0), nullptr);
  // Colour 9 with id -1 stands for "no marker". Ids of loaded markers start at 0, so a negative id
  // cannot be mistaken for one.
  EXPECT_EQ(none.color, 9);
  EXPECT_EQ(none.id, -1);
}

TEST_F(ReviewTest, DrawingFollowsVisibilityAndTheRadiusSetting) {
  // Review mode and a current tag are both set first, as the update draws the markers of a running
  // review.
  m_set->SetReviewMode(true);
  m_set->SetCurrentTag(m_tag);
  m_review.AddMarker(glm::vec3(1, 2, 3), glm::vec3(0), 7, m_tag);  // the eraser: hidden
  m_review.AddMarker(glm::vec3(4, 5, 6), glm::vec3(0, 0, 1), 0, m_tag);
  ConfigManager::SetFloatVariable("radiusMultiplier", 2.0f);
  GeometryRenderer renderer;
  m_review.UpdateForSet(&renderer, *m_set);
  // Two markers were added but one vertex arrives, since the eraser colour 7 starts out hidden.
  ASSERT_EQ(renderer.GetVertices().size(), 1u);
  EXPECT_FLOAT_EQ(renderer.GetVertices()[0].size, 0.01f);
  // The casts widen the colour channels to int, so a failure prints numbers and not characters.
  EXPECT_EQ(glm::ivec4(renderer.GetVertices()[0].colour), glm::ivec4(240, 0, 15, 255));
  m_review.EventReceiver_OnEvent(
      {MeshReviewPointManager::kVoiceColorToggle, {"show eraser", "eraser"}});
  // A new renderer starts empty, so the 2 vertices counted below come from this update alone: the
  // eraser marker has joined the other one.
  GeometryRenderer again;
  m_review.UpdateForSet(&again, *m_set);
  EXPECT_EQ(again.GetVertices().size(), 2u);
  EXPECT_FALSE(m_review.IsDirty()) << "the first update during a review stored the change";
  // LevelDB lets one process at a time open a database, so it has to be closed before the Python
  // script can read it.
  m_db.Close();
  std::string out;
  // A failed assert in the script gives a non-zero exit code, and its output is then shown. The
  // record must be one line of JSON with a single newline at the end; the first marker's zero
  // direction is left out, the second keeps direction_z 1.
  EXPECT_EQ(OvTest::RunPythonIn(m_dir.Str(), R"(
import sys, plyvel, json
db = plyvel.DB(sys.argv[1] + '/db')
v = db.get(b'default::meshReview').decode()
assert v.endswith('\n') and v.count('\n') == 1, repr(v)
doc = json.loads(v)
m = doc['meshReview'][0]['pointMarkers']
assert 'direction_x' not in m[0] and m[1]['direction_z'] == 1, m
print('ok')
)",
                                &out),
            0)
      << out;
}

TEST_F(ReviewTest, LoadingReplacesTheReview) {
  Json::Value doc;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream text(R"({"meshReview": [
      {"label": "A", "grade": "good", "reviewTime": 2.5,
       "pointMarkers": [{"color": 1, "x": 1, "y": 2, "z": 3,
                         "direction_x": 0, "direction_y": 1, "direction_z": 0},
                        {"color": 2, "x": 4, "y": 5, "z": 6}]},
      {"label": "B", "grade": "Bad", "reviewTime": 1, "pointMarkers": []},
      {"label": "unknown", "grade": "Good", "pointMarkers": [{"color": 1, "x": 0, "y": 0, "z": 0}]}]})");
  ASSERT_TRUE(Json::parseFromStream(builder, text, &doc, &errors)) << errors;
  const auto tags = m_voxels.GetMeshManager()->GetTags();
  // The same document is loaded twice. If the second load added to the first, tag A would have 4
  // markers in round 1 and not 2.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(m_review.LoadFromJSON(doc, &m_voxels));
    const auto markers = m_review.GetMarkers(tags.at("A"));
    ASSERT_EQ(markers.size(), 2u) << "round " << round;
    EXPECT_EQ(markers[0].direction, glm::vec3(0, 1, 0));
    EXPECT_EQ(markers[1].direction, glm::vec3(0));
    // Also holds in the second round, so numbering starts again with each load.
    EXPECT_EQ(markers[0].id, 0);
  }
  // The stored "good" does not match and leaves grade 0, while "Bad" gives 2. The review time of
  // the same entry is still taken over, as the 2.5 below shows.
  EXPECT_EQ(tags.at("A")->grade, 0) << "grades are case-sensitive";
  EXPECT_EQ(tags.at("B")->grade, 2);
  EXPECT_FLOAT_EQ(tags.at("A")->reviewTime, 2.5f);
  // Written back, the marker without a direction has no direction members.
  const Json::Value back = m_review.ToJSON();
  // Three entries went in and two come out: B is kept although it has no markers, and the label
  // that matches no tag is dropped.
  ASSERT_EQ(back["meshReview"].size(), 2u);
  // A missing record loads nothing.
  EXPECT_FALSE(m_review.LoadReview(&m_voxels));
}

}  // namespace
