/*
 * Runs the arrow and box lists of the decoration manager against a real database in a temporary
 * directory. Pushing, deleting and clearing go through the manager, and the tests then read the
 * raw records and counters back or load them into a manager again. Coordinates are physical in
 * memory and in voxel units on disk, so tests that depend on the conversion write voxelSize before
 * InjectDB. Later tests follow a selection through one drawn update and exchange the arrow list
 * with the world state of the shared core.
 */
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/qfserialisationtypes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

using DecoArrow = DecoratorToolManager::Arrow;
using DecoBox = DecoratorToolManager::Box;

// A volume project with a placement of its own, without the GL state of a full set-up.
class DecoPlacedProject : public VoxelProject {
 public:
  explicit DecoPlacedProject(Core* core) : VoxelProject(core) {
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
    // A scale other than 1 makes the drawing test notice a vertex size that was left unscaled.
    m_transformation->SetScale(2.0f);
  }
};

class DecorationStoreTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
    m_manager.InjectCore(&m_core);
  }
  // A missing key leaves the string empty, so an empty result is how the tests recognise a record
  // that was deleted or never written.
  std::string Record(const std::string& name) {
    std::string bytes;
    m_db.Get(m_db.ExperimentKey(name), bytes);
    return bytes;
  }
  std::vector<int> ArrowIds(const DecoratorToolManager& manager) {
    std::vector<int> ids;
    for (const DecoArrow& a : manager.GetArrowContainer()) ids.push_back(a.id);
    return ids;
  }
  // The tip becomes the arrow's a and the tail its b; both get w = 1 as positions.
  void Push(const glm::vec3& tip, const glm::vec3& tail, float radius = 1.0f) {
    m_manager.PushArrow(glm::vec4(tip, 1.0f), glm::vec4(tail, 1.0f), radius, {240, 0, 15, 255});
  }

  // Members are destroyed in reverse order: the manager goes first, then the core and the
  // database, and the directory holding the database files only after them.
  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  Core m_core{glm::ivec2(72, 72), true};
  DecoratorToolManager m_manager;
};

TEST_F(DecorationStoreTest, RecordsHoldVoxelUnitsInTheirFixedLayouts) {
  m_db.WriteVec3("voxelSize", {2, 2, 4});
  m_manager.InjectDB(m_db);
  Push({2, 2, 4}, {4, 2, 4}, 0.5f);
  // The corners are given mixed: the box has to sort them per axis into min (0, 2, 4) and max (4,
  // 4, 8).
  m_manager.PushBox({4, 2, 8, 1}, {0, 4, 4, 1}, 0.25f, {1, 2, 3, 4});
  // The sizes are those of the packed layouts unpacked below: 22 four-byte fields make 88 bytes
  // for an arrow, 18 make 72 for a box.
  EXPECT_EQ(Record("arrowDecorations::0").size(), 88u);
  EXPECT_EQ(Record("boxDecorations::0").size(), 72u);
  EXPECT_EQ(m_db.ReadInt("m_arrow_count", -1), 1);
  EXPECT_EQ(m_db.ReadInt("m_next_box_id", -1), 1);

  DecoratorToolManager reloaded;
  reloaded.InjectDB(m_db);
  ASSERT_EQ(reloaded.GetArrowContainer().size(), 1u);
  const DecoArrow arrow = reloaded.GetArrowContainer()[0];
  EXPECT_EQ(arrow.a, glm::vec4(2, 2, 4, 1));
  // Tip and tail lie one voxel apart along x, which is 2 in physical units, so the length belongs
  // to the converted points and not to the stored ones.
  EXPECT_FLOAT_EQ(arrow.length, 2.0f);
  EXPECT_EQ(arrow.alternativeColor, glm::ivec4(255));
  ASSERT_EQ(reloaded.GetBoxContainer().size(), 1u);
  EXPECT_EQ(reloaded.GetBoxContainer()[0].min, glm::vec4(0, 2, 4, 1));
  EXPECT_EQ(reloaded.GetBoxContainer()[0].max, glm::vec4(4, 4, 8, 1));

  // The records as another LevelDB reader sees them.
  m_db.Close();
  std::string out;
  // LevelDB lets one process open a database at a time, so this command works only after the close
  // above. Divided by the voxel size (2, 2, 4), the tip (2, 2, 4) reads (1, 1, 1) and the box runs
  // from (0, 1, 1) to (2, 2, 2).
  EXPECT_EQ(OvTest::RunCommand(
                "/usr/bin/python3 -c 'import plyvel, struct, sys; db = plyvel.DB(sys.argv[1]); "
                "a = db.get(b\"default::arrowDecorations::0\"); b = db.get(b\"default::boxDecorations::0\"); "
                "print(struct.unpack(\"<10f8i3fi\", a)[:4], struct.unpack(\"<10f8i3fi\", a)[-1], "
                "struct.unpack(\"<8f8ifi\", b)[:8])' " +
                    OvTest::ShellQuote((m_dir / "db").string()),
                &out),
            0);
  EXPECT_EQ(out, "(1.0, 1.0, 1.0, 1.0) 0 (0.0, 1.0, 1.0, 1.0, 2.0, 2.0, 2.0, 1.0)\n");
}

TEST_F(DecorationStoreTest, IdsSurviveDeletesUntilCleared) {
  m_manager.InjectDB(m_db);
  // Arrow i covers z from 10i to 10i + 5, so the point at z = 31 meets arrow 3 alone.
  for (int i = 0; i < 5; ++i) Push({0, 0, float(10 * i)}, {0, 0, float(10 * i + 5)}, 0.5f);
  m_manager.SelectArrow({0, 0, 31, 1});
  m_manager.DeleteSelectedArrows();
  EXPECT_EQ(ArrowIds(m_manager), (std::vector<int>{0, 1, 2, 4}));
  EXPECT_TRUE(Record("arrowDecorations::3").empty());
  EXPECT_EQ(m_db.ReadInt("m_arrow_count", -1), 4);
  Push({1, 1, 1}, {2, 2, 2});
  // The next id is kept apart from the count: four arrows remain, but id 4 is still in use and a
  // new arrow numbered by count would overwrite its record.
  EXPECT_EQ(ArrowIds(m_manager).back(), 5);

  m_manager.PushBox({0, 0, 0, 1}, {1, 1, 1, 1}, 0.1f, {1, 1, 1, 1});
  m_manager.ClearArrows();
  EXPECT_TRUE(m_manager.GetArrowContainer().empty());
  EXPECT_TRUE(Record("arrowDecorations::5").empty());
  EXPECT_EQ(m_manager.GetBoxContainer().size(), 1u);
  Push({1, 1, 1}, {2, 2, 2});
  // Clearing restarts the arrow ids at 0 and leaves the boxes alone.
  EXPECT_EQ(ArrowIds(m_manager), std::vector<int>{0});
}

TEST_F(DecorationStoreTest, LoadingKeepsKeyOrderConvertsOlderRecordsAndSkipsShortOnes) {
  m_db.WriteVec3("voxelSize", {2, 1, 1});
  // Writes the record directly, without the manager's conversion, so tip is exactly what the
  // database holds.
  auto put = [&](const std::string& key, int id, glm::vec3 tip) {
    DecoArrow arrow;
    arrow.a = glm::vec4(tip, 1.0f);
    arrow.b = glm::vec4(tip + glm::vec3(0, 0, 1), 1.0f);
    arrow.id = id;
    m_db.PutSerialised(m_db.ExperimentKey(key), arrow);
  };
  put("arrowDecorations::2", 2, {1, 0, 0});
  put("arrowDecorations::10", 10, {2, 0, 0});
  put("arrows::7", 7, {8, 0, 0});  // older form: physical units
  m_db.Put(m_db.ExperimentKey("arrowDecorations::4"), std::string(40, '\x01'));
  // One byte short of a box record, the closest a truncated one can come to passing.
  m_db.Put(m_db.ExperimentKey("boxDecorations::1"), std::string(71, '\x01'));
  OvTest::LogCapture log;
  m_manager.InjectDB(m_db);
  EXPECT_TRUE(log.Contains("W: Decorations: 1 stored records under \"arrowDecorations::\""));
  EXPECT_TRUE(log.Contains("W: Decorations: 1 stored records under \"boxDecorations::\""));
  // LevelDB orders keys bytewise, so "10" comes before "2"; the arrow in the older form follows
  // the current ones.
  EXPECT_EQ(ArrowIds(m_manager), (std::vector<int>{10, 2, 7}));
  // With a voxel 2 wide, reading the older record as voxel units would give x = 16.
  EXPECT_EQ(m_manager.GetArrowContainer()[2].a, glm::vec4(8, 0, 0, 1));
  EXPECT_TRUE(Record("arrows::7").empty());
  EXPECT_EQ(Record("arrowDecorations::7").size(), 88u);
}

TEST_F(DecorationStoreTest, SelectionByShaftAndBoxFacesLastsOneUpdate) {
  m_manager.InjectDB(m_db);
  Push({0, 0, 0}, {0, 0, 10}, 1.0f);
  // The shaft has radius 1 and runs from z = 0 to 10. The last point lies exactly on the radius
  // and at the tail's end, so both limits are inclusive.
  const struct {
    glm::vec3 point;
    bool selected;
  } cases[] = {{{0.5f, 0, 5}, true}, {{1.5f, 0, 5}, false}, {{0, 0, -1}, false}, {{0, 1, 10}, true}};
  for (const auto& c : cases) {
    // Without this, a hit from an earlier case would still be set when a miss is checked.
    m_manager.UnselectAll();
    m_manager.SelectArrow(glm::vec4(c.point, 1.0f));
    EXPECT_EQ(m_manager.GetArrowContainer()[0].isSelected, c.selected) << c.point.x << " " << c.point.z;
  }
  m_manager.PushBox({0, 0, 0, 1}, {-2, 2, 2, 1}, 0.1f, {9, 9, 9, 255});
  m_manager.SelectBox({-2, 1, 1, 1});
  EXPECT_TRUE(m_manager.GetBoxContainer()[0].isSelected);

  // One drawn frame: the arrow as a cone and shaft, the selected box in its highlight, then
  // no selection is left.
  auto* project = new DecoPlacedProject(&m_core);
  m_core.SetProject(project);
  GeometryRenderer renderer;
  m_manager.SelectArrow({0, 0, 5, 1});
  m_manager.Update(&renderer, project, 0.0);
  EXPECT_FALSE(m_manager.GetArrowContainer()[0].isSelected);
  EXPECT_FALSE(m_manager.GetBoxContainer()[0].isSelected);
  ASSERT_GE(renderer.GetVertices().size(), 4u);
  const float s = project->GetTransformation()->GetScale();
  // At scale 2 these are 0.002 and 3.5 for the cone's point and base, then 2 at both ends of the
  // shaft of radius 1.
  const float sizes[] = {s * 0.001f, 1.75f * s, s, s};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(renderer.GetVertices()[size_t(i)].size, sizes[i]) << i;
  EXPECT_NEAR(renderer.GetVertices()[1].position.z, 3.3f, 1e-5f);
  EXPECT_EQ(renderer.GetVertices()[3].position, glm::vec3(0, 0, 10));
  // The arrow was pushed as {240, 0, 15, 255}, so white comes from its being selected.
  EXPECT_EQ(renderer.GetVertices()[0].colour, glm::u8vec4(255));
  EXPECT_FALSE(renderer.GetCylinderIndices().empty());
}

TEST_F(DecorationStoreTest, DemoModeAndSharedLists) {
  m_manager.InjectDB(m_db);
  ConfigManager::SetBoolVariable("demoMode", true);
  Push({0, 0, 0}, {0, 0, 1});
  ConfigManager::SetBoolVariable("demoMode", false);
  EXPECT_TRUE(Record("arrowDecorations::0").empty());
  // The default of -1 comes back, so demo mode withholds the counter as well as the record.
  EXPECT_EQ(m_db.ReadInt("m_arrow_count", -1), -1);
  // The multiplayer client still has it: without a session it lands in the world state.
  StateSync::WorldState& world = *m_core.GetWorldState();
  std::vector<DecoArrow> shared;
  world.ReadSection(9, shared);
  ASSERT_EQ(shared.size(), 1u);

  // A peer's list with another last arrow replaces ours.
  shared[0].color = {1, 2, 3, 4};
  world.WriteSection(9, shared);
  world.SetChanged(true);
  // The count is still one, so the differing colour of the last arrow is enough for the shared
  // list to be taken over. Null renderer and project leave just the exchange to test.
  m_manager.Update(nullptr, nullptr, 0.0);
  EXPECT_EQ(m_manager.GetArrowContainer()[0].color, glm::ivec4(1, 2, 3, 4));

  // A section whose count claims more arrows than it holds keeps the lists: a text's encoding
  // is a count of 8 followed by 8 bytes.
  world.WriteSection(9, std::string("12345678"));
  OvTest::LogCapture log;
  m_manager.Update(nullptr, nullptr, 0.0);
  m_manager.Update(nullptr, nullptr, 0.0);
  world.SetChanged(false);
  EXPECT_EQ(m_manager.GetArrowContainer().size(), 1u);
  int warnings = 0;
  for (const std::string& line : log.Lines()) warnings += line.find("W: Shared arrows") != std::string::npos;
  // Two updates met the same unreadable section, but the warning is given once and not every
  // frame.
  EXPECT_EQ(warnings, 1);
}

}  // namespace
