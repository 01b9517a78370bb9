/*
 * Checks how LabelManager keeps its texts and placed labels in step with the database and the
 * shared world state. Texts are read when InjectDB runs, so a test adds them first and then refers
 * to them by index in key order. Placing, moving and removing change the list in memory and,
 * outside demo mode, the records under "labelInstancesScaled::", which the tests inspect by key.
 * Peers' lists come in through section 28 of the world state and are taken over by Update.
 */
#include "foundation/labelmanager/labelmanager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/qfserialisationtypes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/usercoordinateframetransformation.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

using LabelInfo = LabelManager::PlacedLabelInfo;

// Builds a stored label by hand: 12 bytes of position, a 4-byte text length, the text without a
// terminator, then the scale if there is one. "Cell" takes 24 bytes with a scale and 20 without. A
// null `scale` gives the older form, kept under "labelInstances::".
std::string LabelRecordBytes(glm::vec3 p, const std::string& text, const float* scale) {
  std::string bytes(12, '\0');
  std::memcpy(bytes.data(), &p, 12);
  const int32_t length = int32_t(text.size());
  bytes.append(reinterpret_cast<const char*>(&length), 4);
  bytes += text;
  if (scale) bytes.append(reinterpret_cast<const char*>(scale), 4);
  return bytes;
}

class LabelStoreTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
  }
  void AddText(const std::string& name, const std::string& text) {
    // The name only forms the key and so sets the order. The value is the text that labels show.
    m_db.WriteExperimentString("labels::" + name, text);
  }
  // Every key under the experiment that starts with `family`.
  std::vector<std::string> Keys(const std::string& family) {
    std::vector<std::string> keys;
    // LevelDB iterates in key order, so the expected lists in the tests are written sorted. The
    // keys come back with the "default::" prefix of the experiment.
    for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(m_db.ExperimentKey(family)); it.Valid();
         it.Next())
      keys.push_back(it.GetKey());
    return keys;
  }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  // Declared last, so it is destroyed before the database and the folder it lies in.
  Core m_core{glm::ivec2(72, 72), true};
};

TEST_F(LabelStoreTest, RecordsAreKeyedByTextVoxelPositionAndScale) {
  AddText("a", "Cell");
  LabelManager manager(&m_core);
  manager.InjectDB(m_db);
  ASSERT_EQ(manager.GetLabelTexts(), std::vector<std::string>{"Cell"});
  manager.PlaceLabel(0, {1, 2, 3}, 0.0005f);
  // The key is the text, the position in voxels and the scale, each number with six decimals. No
  // voxel size is stored in this test, and the position goes into the key unchanged.
  EXPECT_EQ(Keys("labelInstancesScaled::"),
            std::vector<std::string>{
                "default::labelInstancesScaled::Cell1.000000_2.000000_3.000000_scale:0.000500"});
  // The list reaches the world state's labels section.
  std::vector<LabelInfo> shared;
  m_core.GetWorldState()->ReadSection(28, shared);
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].text, "Cell");

  // The record as another LevelDB reader sees it.
  m_db.Close();
  std::string out;
  EXPECT_EQ(OvTest::RunCommand(
                "/usr/bin/python3 -c 'import plyvel, struct, sys; db = plyvel.DB(sys.argv[1]); "
                "v = db.get(b\"default::labelInstancesScaled::Cell1.000000_2.000000_3.000000_"
                "scale:0.000500\"); "
                "print(struct.unpack(\"<3fi4sf\", v), len(v))' " +
                    OvTest::ShellQuote((m_dir / "db").string()),
                &out),
            0);
  // "<3fi4sf" is little-endian without padding: 12 + 4 + 4 + 4 = 24 bytes. The long decimal is the
  // float nearest to 0.0005, printed as a double.
  EXPECT_EQ(out, "(1.0, 2.0, 3.0, 4, b'Cell', 0.0005000000237487257) 24\n");
}

TEST_F(LabelStoreTest, VoxelUnitsMovesAndDemoMode) {
  AddText("a", "Cell");
  // With voxels 2 wide along x, positions in the list and in the records differ: x = 4 is stored
  // as 4 / 2 = 2.
  m_db.WriteVec3("voxelSize", {2, 1, 1});
  LabelManager manager(&m_core);
  manager.InjectDB(m_db);
  manager.PlaceLabel(0, {4, 1, 1}, 0.001f);
  const std::string placed = "default::labelInstancesScaled::Cell2.000000_1.000000_1.000000_scale:0.001000";
  EXPECT_EQ(Keys("labelInstancesScaled::"), std::vector<std::string>{placed});

  LabelInfo* label = manager.GetPlacedLabelAt(0);
  ASSERT_NE(label, nullptr);
  // Moving changes the list alone, so a drag does not write at every step. StoreMovedLabel then
  // needs the old position to find the record it replaces: the one at 4 / 2 = 2 goes and one at 6
  // / 2 = 3 is written.
  manager.MoveLabel(*label, {6, 1, 1});
  EXPECT_EQ(Keys("labelInstancesScaled::"), std::vector<std::string>{placed});  // not stored yet
  manager.StoreMovedLabel(*label, {4, 1, 1});
  const std::string moved = "default::labelInstancesScaled::Cell3.000000_1.000000_1.000000_scale:0.001000";
  EXPECT_EQ(Keys("labelInstancesScaled::"), std::vector<std::string>{moved});

  LabelManager reloaded(&m_core);
  reloaded.InjectDB(m_db);
  ASSERT_EQ(reloaded.GetPlacedLabelCount(), 1u);
  // Loading multiplies by the voxel size again: 3 * 2 = 6.
  EXPECT_EQ(reloaded.GetPlacedLabels()[0].position, glm::vec3(6, 1, 1));

  // Demo mode changes the list only; a stored move then does nothing at all.
  ConfigManager::SetBoolVariable("demoMode", true);
  reloaded.PlaceLabel(0, {8, 2, 2}, 0.001f);
  reloaded.RemoveLabel(reloaded.GetPlacedLabels()[0]);
  // The label loaded from the database has been removed, so index 0 is now the one placed in demo
  // mode at (8, 2, 2).
  LabelInfo* kept = reloaded.GetPlacedLabelAt(0);
  ASSERT_NE(kept, nullptr);
  reloaded.MoveLabel(*kept, {10, 2, 2});
  reloaded.StoreMovedLabel(*kept, {8, 2, 2});
  EXPECT_EQ(reloaded.GetPlacedLabelCount(), 1u);
  reloaded.ClearLabels();
  EXPECT_EQ(reloaded.GetPlacedLabelCount(), 0u);
  // Placing, removing, moving and clearing in demo mode have left the one record from before
  // untouched.
  EXPECT_EQ(Keys("labelInstancesScaled::"), std::vector<std::string>{moved});
  ConfigManager::SetBoolVariable("demoMode", false);
  // The list is already empty here, so this shows that ClearLabels deletes the stored records
  // themselves and not just those of labels in the list.
  reloaded.ClearLabels();
  EXPECT_TRUE(Keys("labelInstancesScaled::").empty());
}

TEST_F(LabelStoreTest, LoadingConvertsLegacyRecordsAndDropsUnknownTextsAndShortRecords) {
  AddText("a", "Cell");
  AddText("b", "Nucleus");
  const float scale = 0.002f;
  // Four records with different fates: "Cell" in the old form is converted, "Gone" is deleted in
  // both forms because no such text exists, and "Nucleus2" loads although its key does not follow
  // the usual pattern, since the label is read from the value.
  m_db.Put(m_db.ExperimentKey("labelInstances::Cell1.000000_1.000000_1.000000"),
           LabelRecordBytes({1, 1, 1}, "Cell", nullptr));
  m_db.Put(m_db.ExperimentKey("labelInstances::Gone1.000000_1.000000_1.000000"),
           LabelRecordBytes({1, 1, 1}, "Gone", nullptr));
  m_db.Put(m_db.ExperimentKey("labelInstancesScaled::Gone5"), LabelRecordBytes({5, 5, 5}, "Gone", &scale));
  m_db.Put(m_db.ExperimentKey("labelInstancesScaled::Nucleus2"),
           LabelRecordBytes({2, 2, 2}, "Nucleus", &scale));
  // A text length that runs past the record's end.
  std::string damaged = LabelRecordBytes({3, 3, 3}, "Nucleus", &scale);
  // The full record has 12 + 4 + 7 + 4 = 27 bytes. The 21 left hold five of the seven letters that
  // the length promises.
  damaged.resize(damaged.size() - 6);
  m_db.Put(m_db.ExperimentKey("labelInstancesScaled::Nucleus3"), damaged);

  OvTest::LogCapture log;
  LabelManager manager(&m_core);
  manager.InjectDB(m_db);
  // The count covers the damaged record alone: the two with an unknown text are not part of it.
  EXPECT_TRUE(log.Contains("W: Labels: 1 stored records"));
  EXPECT_TRUE(Keys("labelInstances::").empty());
  // The converted record got the scale 0.0005, as the old form has none. The damaged one stays in
  // the database but does not become a label.
  EXPECT_EQ(Keys("labelInstancesScaled::"),
            (std::vector<std::string>{
                "default::labelInstancesScaled::Cell1.000000_1.000000_1.000000_scale:0.000500",
                "default::labelInstancesScaled::Nucleus2",
                "default::labelInstancesScaled::Nucleus3"}));
  std::vector<std::string> texts;
  for (const LabelInfo& l : manager.GetPlacedLabels()) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Cell", "Nucleus"}));
  EXPECT_FLOAT_EQ(manager.GetPlacedLabels()[0].scale, 0.0005f);

  // Converted once: a second load finds nothing left to convert.
  LabelManager again(&m_core);
  again.InjectDB(m_db);
  EXPECT_EQ(again.GetPlacedLabelCount(), 2u);
}

TEST_F(LabelStoreTest, IndicesRemovalAndNearestLabel) {
  LabelManager empty(&m_core);
  empty.InjectDB(m_db);
  // Without texts there is nothing to step through, and both directions give 0 whatever index goes
  // in.
  EXPECT_EQ(empty.GetNextLabelIndex(4), 0);
  EXPECT_EQ(empty.GetPreviousLabelIndex(0), 0);
  empty.PlaceLabel(0, {0, 0, 0}, 1.0f);
  EXPECT_EQ(empty.GetPlacedLabelCount(), 0u);
  EXPECT_EQ(empty.GetLabelTextureAt(0).texture, nullptr);

  AddText("a", "A");
  AddText("b", "B");
  AddText("c", "C");
  LabelManager manager(&m_core);
  manager.InjectDB(m_db);
  // With three texts the indices form a ring: after 2 comes 0, and before 0 comes 2.
  EXPECT_EQ(manager.GetNextLabelIndex(2), 0);
  EXPECT_EQ(manager.GetPreviousLabelIndex(0), 2);
  // Indices outside the texts do nothing.
  for (int index : {-1, 3, 1000}) {
    manager.PlaceLabel(index, {0, 0, 0}, 1.0f);
    EXPECT_EQ(manager.GetLabelTextureAt(index).texture, nullptr);
  }
  EXPECT_EQ(manager.GetPlacedLabelCount(), 0u);

  // Two labels at one position: only the first goes.
  manager.PlaceLabel(0, {1, 1, 1}, 1.0f);
  manager.PlaceLabel(1, {1, 1, 1}, 1.0f);
  manager.PlaceLabel(2, {2, 2, 2}, 1.0f);
  // The position alone decides which label goes, so the wrong text and scale here do not matter.
  // "A" was placed first and is removed, and "B" at the same position stays.
  manager.RemoveLabel({{1, 1, 1}, "ignored", 7.0f});
  ASSERT_EQ(manager.GetPlacedLabelCount(), 2u);
  EXPECT_EQ(manager.GetPlacedLabels()[0].text, "B");
  manager.RemoveLabel({{9, 9, 9}, "B", 1.0f});
  EXPECT_EQ(manager.GetPlacedLabelCount(), 2u);

  UserCoordinateFrameTransformation placement;
  placement.SetScale(1.0f);
  const glm::vec3 world = placement.ModelToWorld({2, 2, 2});
  // The point and the reach are in world units, so the label's position goes through the placement
  // before it is compared. 0.039 is just within the reach of 0.04.
  LabelInfo* near = manager.GetNearestLabel(world + glm::vec3(0.039f, 0, 0), &placement);
  ASSERT_NE(near, nullptr);
  EXPECT_EQ(near->text, "C");
  // 0.04 or farther is out of reach (2.04f - 2 rounds just below 0.04).
  EXPECT_EQ(manager.GetNearestLabel(world + glm::vec3(0, 0.0401f, 0), &placement), nullptr);
  EXPECT_EQ(manager.GetNearestLabel(world, nullptr), nullptr);

  // A reference that is not one of the manager's is ignored.
  LabelInfo stranger{{2, 2, 2}, "C", 1.0f};
  manager.MoveLabel(stranger, {5, 5, 5});
  EXPECT_EQ(manager.GetPlacedLabels()[1].position, glm::vec3(2, 2, 2));
}

TEST_F(LabelStoreTest, SharedLabelsReplaceTheListOnlyWhenTheyFit) {
  AddText("a", "Cell");
  LabelManager manager(&m_core);
  manager.InjectDB(m_db);
  manager.PlaceLabel(0, {1, 1, 1}, 1.0f);
  StateSync::WorldState& world = *m_core.GetWorldState();

  // A peer's list of two labels, one with a text never seen before.
  world.WriteSection(28, std::vector<LabelInfo>{{{3, 3, 3}, "Cell", 1.0f}, {{4, 4, 4}, "New\nline", 2.0f}});
  // The flag is raised once and lowered at the end of the test. The second list below is written
  // without raising it again.
  world.SetChanged(true);
  ConfigManager::SetBoolVariable("showLabels", false);
  // The peer's list replaces ours even while labels are hidden and there is no renderer.
  manager.Update(nullptr, nullptr, nullptr);
  ASSERT_EQ(manager.GetPlacedLabelCount(), 2u);
  EXPECT_EQ(manager.GetPlacedLabels()[1].position, glm::vec3(4, 4, 4));

  // Drawn with the label's text rendered once and keyed with its line break marked.
  ConfigManager::SetBoolVariable("showLabels", true);
  GeometryRenderer renderer;
  manager.Update(nullptr, &renderer, nullptr);
  // Drawing adds the peer's unknown text after the known ones, with its line break written as
  // "<n>".
  EXPECT_EQ(manager.GetLabelTexts(), (std::vector<std::string>{"Cell", "New<n>line"}));

  // A list whose text length claims more than the section holds leaves ours as it was: the
  // section's string encoding puts a count before the bytes below.
  std::string bytes = LabelRecordBytes({9, 9, 9}, "Cell", nullptr);
  const int32_t huge = 1000;
  // The text length sits at offset 12, right after the position. It now claims 1,000 bytes where
  // four follow.
  std::memcpy(bytes.data() + 12, &huge, 4);
  world.WriteSection(28, bytes);
  OvTest::LogCapture log;
  // Two updates read the same bad section: the list keeps its two labels, and the warning is
  // expected once, not once a frame.
  manager.Update(nullptr, nullptr, nullptr);
  manager.Update(nullptr, nullptr, nullptr);
  EXPECT_EQ(manager.GetPlacedLabelCount(), 2u);
  int warnings = 0;
  for (const std::string& line : log.Lines()) warnings += line.find("W: Shared labels") != std::string::npos;
  EXPECT_EQ(warnings, 1);
  world.SetChanged(false);
}

}  // namespace
