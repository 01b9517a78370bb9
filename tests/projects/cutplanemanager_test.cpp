/*
 * Checks the ten-colour palette of CutPlaneManager: its defaults, its reordering and its restoring
 * from a LevelDB record. The first test needs no database. The second calls InjectDB on one
 * manager again and again, so each step starts from the colours the step before left behind, and
 * the order of its records matters.
 */
#include "projects/cutplanemanager.h"

#include <gtest/gtest.h>

#include <leveldb/options.h>

#include "projectfileio/dbaccessor.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// The expected palette in order, with components from 0 to 255 held as floats.
std::vector<glm::vec4> Defaults() {
  return {{255, 51, 51, 255},  {0, 102, 0, 255},  {255, 153, 51, 255}, {255, 0, 255, 255},
          {255, 255, 51, 255}, {0, 255, 0, 255},  {0, 0, 255, 255},    {255, 153, 204, 255},
          {0, 255, 255, 255},  {127, 0, 255, 255}};
}

}  // namespace

TEST(CutPlaneManagerTest, DefaultsFlagsAndRecycling) {
  CutPlaneManager manager(nullptr);
  EXPECT_EQ(manager.GetFlags(), std::make_pair(true, true));
  EXPECT_EQ(manager.GetColors(), Defaults());
  manager.SetFlags({true, false});
  EXPECT_EQ(manager.GetFlags(), std::make_pair(true, false));

  struct Case {
    int index;
    std::vector<glm::vec4> expected;
  };
  const std::vector<glm::vec4> defaults = Defaults();
  std::vector<glm::vec4> rotated(defaults.begin() + 1, defaults.end());
  rotated.push_back(defaults[0]);
  std::vector<glm::vec4> middle = Defaults();
  // Recycling 4 moves that colour to the end, so the old entries 5 to 9 become 4 to 8.
  middle.erase(middle.begin() + 4);
  middle.push_back(Defaults()[4]);
  // Index 9 is already last, and 10 and -1 lie outside the list, so these three leave the order
  // alone.
  for (const Case& c : std::vector<Case>{
           {0, rotated}, {4, middle}, {9, Defaults()}, {10, Defaults()}, {-1, Defaults()}}) {
    SCOPED_TRACE(c.index);
    CutPlaneManager m(nullptr);
    m.RecycleColor(c.index);
    EXPECT_EQ(m.GetColors(), c.expected);
  }
  EXPECT_EQ(manager.GetColor(-1), glm::vec4(0.0f));
  EXPECT_EQ(manager.GetColor(10), glm::vec4(0.0f));
}

TEST(CutPlaneManagerTest, InjectDBRestoresStoredColours) {
  OvTest::TempDir dir;
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, dir / "db"));
  const std::string key = db.ExperimentKey("cutPlanesColorList");

  CutPlaneManager manager(nullptr);
  manager.InjectDB(db);  // missing record
  EXPECT_EQ(manager.GetColors(), Defaults());
  db.PutSerialised(key, std::vector<glm::vec4>{});
  manager.InjectDB(db);  // empty list
  EXPECT_EQ(manager.GetColors(), Defaults());

  std::vector<glm::vec4> stored;
  // Components differ within a colour and between colours, so a swap of either would show: entry 3
  // is (3, 6, 9, 255).
  for (int i = 0; i < 10; ++i) stored.emplace_back(float(i), 2.0f * i, 3.0f * i, 255.0f);
  db.PutSerialised(key, stored);
  manager.InjectDB(db);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(manager.GetColor(i), stored[size_t(i)]);

  // A record cut short throws and keeps the colours.
  ASSERT_TRUE(db.Put(key, std::string("\x0a\x00\x00\x00\x01", 5)));
  EXPECT_ANY_THROW(manager.InjectDB(db));
  // Still the stored colour and not the default: a failed read neither resets the list nor leaves
  // it half replaced.
  EXPECT_EQ(manager.GetColor(3), stored[3]);
}
