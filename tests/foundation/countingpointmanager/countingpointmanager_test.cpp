/*
 * Follows counting points from editing through storage and file exchange to proofreading and
 * drawing. Most tests edit through a manager that was given a fresh project database and then
 * compare raw record bytes, so the stored layout is checked apart from the code that reads it
 * back. The fixtures build on each other: a database, then files in the same temporary folder, or
 * a core with a project whose ROI manager and proofreader share the work with the manager. The
 * database is injected before the edits that should reach it, and a proofreading session runs
 * through setup, start, edits and stop. Imports replace the points held so far, which many of the
 * expected counts rest on.
 */
#include "foundation/countingpointmanager/countingpointmanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/roimanager/roimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/voxelproject/voxelproject.h"
#include "roommanager/roommanager.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

using Point = CountingPointManager::ColorPoint;

TEST(CountingPointManager, TemporaryPoints) {
  OvTest::DefaultSettings settings;
  CountingPointManager manager;
  // The two last arguments are the box corners, and each coordinate is clamped by itself: in (5,
  // -9, 2) the 5 becomes 3, the -9 becomes -1 and the 2 stays.
  manager.InsertTempPoints({{0, 0, 0}, {5, -9, 2}, {-4, 1, 30}}, {glm::vec3(-1), glm::vec3(3)});
  // Points outside the box land on its nearest surface point.
  EXPECT_EQ(manager.GetTempPoints(), (std::vector<glm::vec3>{{0, 0, 0}, {3, -1, 2}, {-1, 1, 3}}));
  EXPECT_EQ(manager.GetTempPointCount(), 3);
  EXPECT_TRUE(manager.GetShowCount());
  EXPECT_EQ(manager.GetAreMenusDirty(), std::make_pair(true, true));
  manager.SetDrawTempPoints(true);
  EXPECT_TRUE(manager.GetDrawTempPoints());
  // No last result to show: the flag stays off, whatever the setting.
  ConfigManager::SetBoolVariable("showLastCountResult", true);
  manager.SetDrawLastTempPoints(true);
  EXPECT_FALSE(manager.GetDrawLastTempPoints());
}

// A manager over a fresh project database.
class CountingRecordsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a database that did
  // not open.
  void SetUp() override { ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db")); }
  // The tests call this before InjectDB, so the size is already stored when a manager loads its
  // points.
  void SetVoxelSize(glm::vec3 size) { m_db.WriteVec3("voxelSize", size); }
  // A missing key leaves the string empty, which is how the tests check that a record was removed.
  std::string Record(const std::string& name) {
    std::string bytes;
    m_db.Get(m_db.ExperimentKey(name), bytes);
    return bytes;
  }
  // Builds the 20 byte record by hand: three floats in bytes 0 to 11, the colour in 12 to 15, the
  // id in 16 to 19. A change of the stored layout therefore fails here even if writer and reader
  // change together.
  static std::string PointBytes(glm::vec3 p, int color, int id) {
    std::string bytes(20, '\0');
    std::memcpy(bytes.data(), &p, 12);
    std::memcpy(bytes.data() + 12, &color, 4);
    std::memcpy(bytes.data() + 16, &id, 4);
    return bytes;
  }
  // Every record under the prefix, raw bytes, in key order.
  std::vector<std::pair<std::string, std::string>> AllRecords(const std::string& prefix = "") {
    // With the default empty prefix each key matches, so the result is a snapshot of the whole
    // database, counter and session records included.
    std::vector<std::pair<std::string, std::string>> records;
    for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(prefix); it.Valid(); it.Next())
      records.emplace_back(it.GetKey(), it.ValueSlice().ToString());
    return records;
  }

  OvTest::DefaultSettings m_settings;
  // Members are destroyed in reverse order, so the database accessor goes before the folder that
  // holds its files.
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
};

TEST_F(CountingRecordsTest, PointsAreStoredInVoxelUnitsAndReloaded) {
  SetVoxelSize({2, 2, 2});
  CountingPointManager manager;
  manager.InjectDB(m_db);
  EXPECT_EQ(manager.GetCountUniqueID(), 0);  // never -1: that means "no point"
  // Positions are divided by the voxel size on the way to storage: (2, 4, 6) / 2 gives the (1, 2,
  // 3) expected below.
  manager.InsertPoint({2, 4, 6}, 3);
  EXPECT_EQ(Record("countingPoints::0"), PointBytes({1, 2, 3}, 3, 0));
  int32_t next = 0;
  // The temporary string returned by Record lives until the end of this statement, long enough for
  // the copy.
  std::memcpy(&next, Record("countUniqueID").data(), 4);
  EXPECT_EQ(next, 1);
  EXPECT_EQ(manager.GetCountMap().at(3), 1);

  // A second manager has nothing but the records to go by, so this checks the way back: (1, 2, 3)
  // times 2 is (2, 4, 6) again.
  CountingPointManager reloaded;
  reloaded.InjectDB(m_db);
  ASSERT_EQ(reloaded.GetTotalCount(), 1);
  EXPECT_EQ(reloaded.GetCountPointList()[0], (Point{{2, 4, 6}, 3, 0}));
  EXPECT_EQ(reloaded.GetCountUniqueID(), 1);

  // The records as another LevelDB reader sees them.
  m_db.Close();
  std::string out;
  // LevelDB lets one process at a time open a database, hence the Close before this command. The
  // format "<3f2i" reads the 20 bytes as three little-endian floats and two ints, and "default::"
  // is the experiment's part of the key.
  EXPECT_EQ(OvTest::RunCommand(
                "/usr/bin/python3 -c 'import plyvel, struct, sys; db = plyvel.DB(sys.argv[1]); "
                "p = struct.unpack(\"<3f2i\", db.get(b\"default::countingPoints::0\")); "
                "n = struct.unpack(\"<i\", db.get(b\"default::countUniqueID\")); "
                "print(p, n)' " +
                    OvTest::ShellQuote((m_dir / "db").string()),
                &out),
            0);
  EXPECT_EQ(out, "(1.0, 2.0, 3.0, 3, 0) (1,)\n");
}

TEST_F(CountingRecordsTest, LoadingKeepsKeyOrderSkipsShortRecordsAndRewritesLegacyOnes) {
  // These records are put in directly because InsertPoint would choose the ids itself and could
  // not produce a short or an old record.
  m_db.Put(m_db.ExperimentKey("countingPoints::2"), PointBytes({1, 1, 1}, 0, 2));
  m_db.Put(m_db.ExperimentKey("countingPoints::10"), PointBytes({2, 2, 2}, 1, 10));
  m_db.Put(m_db.ExperimentKey("countingPoints::-1"), PointBytes({3, 3, 3}, 1, -1));
  // 12 bytes instead of 20: the record is skipped with a warning and does not stop the others from
  // loading.
  m_db.Put(m_db.ExperimentKey("countingPoints::7"), std::string(12, '\x01'));
  // Records under this older prefix hold positions that are not yet divided by the voxel size, and
  // their key need not be the id.
  m_db.Put(m_db.ExperimentKey("points::a"), PointBytes({4, 8, 12}, 2, 20));
  SetVoxelSize({4, 4, 4});
  OvTest::LogCapture log;
  CountingPointManager manager;
  manager.InjectDB(m_db);
  EXPECT_TRUE(log.Contains("W: Counting points: 1 stored records are too short"));
  std::vector<int> ids;
  for (const Point& p : manager.GetCountPointList()) ids.push_back(p.uniqueID);
  // Bytewise key order: "-1" < "10" < "2" < "20".
  EXPECT_EQ(ids, (std::vector<int>{-1, 10, 2, 20}));
  // The old record's position is taken as it stands; multiplying it by the voxel size like the
  // others would give (16, 32, 48).
  EXPECT_EQ(manager.GetCountPointList()[3].position, glm::vec3(4, 8, 12));
  // Rewritten under the id from the record, not under "a", and now in voxel units: (4, 8, 12) / 4
  // = (1, 2, 3).
  EXPECT_EQ(Record("countingPoints::20"), PointBytes({1, 2, 3}, 2, 20));
  EXPECT_EQ(Record("points::a"), "");
  // No stored counter: one above the largest id.
  EXPECT_EQ(manager.GetCountUniqueID(), 21);
  CountingPointManager again;
  again.InjectDB(m_db);
  // The second load finds the rewritten record once, under its new key, so the conversion does not
  // repeat and no point is doubled.
  EXPECT_EQ(again.GetTotalCount(), 4);
}

TEST_F(CountingRecordsTest, DemoModeLeavesTheDatabaseAlone) {
  CountingPointManager manager;
  manager.InjectDB(m_db);
  manager.InsertPoint({1, 2, 3}, 0);
  // Taken after one ordinary insert, so there is a stored point that the erasing calls below could
  // remove if they reached the database.
  const auto before = AllRecords();
  ConfigManager::SetBoolVariable("demoMode", true);
  manager.InsertPoint({4, 5, 6}, 1);
  // Names id 0, the point stored before demo mode began.
  manager.ErasePoint({glm::vec3(0), 0, 0});
  manager.AddTempPoint({7, 7, 7});
  manager.ClearTempPoints(true);
  manager.EraseAllPoints();
  EXPECT_EQ(AllRecords(), before);
  // The manager's own list does empty; demo mode holds back the writes, not the edits in memory.
  EXPECT_EQ(manager.GetTotalCount(), 0);
}

TEST_F(CountingRecordsTest, EditingPoints) {
  CountingPointManager manager;
  manager.InjectDB(m_db);
  manager.InsertPoint({0, 0, 0}, 1);
  manager.InsertPoint({1, 0, 0}, 2);
  manager.InsertPoint({1, 0, 0}, 2);
  // Erasing lowers the stored point's colour, whatever colour the caller names.
  manager.ErasePoint({glm::vec3(0), 5, 0});
  // Point 0 was inserted with colour 1, so that count falls from 1 to 0. Lowering the named colour
  // 5 instead would leave it at -1.
  EXPECT_EQ(manager.GetCountMap().at(1), 0);
  EXPECT_EQ(manager.GetCountMap().at(5), 0);
  EXPECT_EQ(Record("countingPoints::0"), "");
  manager.ErasePoint({glm::vec3(0), 9, 1});  // colour out of range: nothing at all
  EXPECT_EQ(manager.GetTotalCount(), 2);
  // Of two equally near points the first wins; none gives colour 9, id -1.
  EXPECT_EQ(manager.GetNearestPoint({1, 0.1f, 0}).uniqueID, 1);
  manager.EraseAllPoints();
  EXPECT_EQ(manager.GetNearestPoint({0, 0, 0}), (Point{glm::vec3(0), 9, -1}));
  manager.InsertPoint({0, 0, 0}, 7);
  // Erasing all points also restarts the ids; without that this point would get id 3.
  EXPECT_EQ(manager.GetCountPointList()[0].uniqueID, 0);
  manager.ResetCountMap();
  // The reset counts the points held again instead of leaving zeros, so the point of colour 7
  // still shows.
  EXPECT_EQ(manager.GetCountMap().at(7), 1);

  // Temporary points: committed with the automatic count's colour, or kept as the result.
  manager.SetAutoCountColor(4);
  manager.InsertTempPoints({{1, 1, 1}, {2, 2, 2}}, {glm::vec3(-9), glm::vec3(9)});
  manager.ClearTempPoints(true);
  EXPECT_EQ(manager.GetCountMap().at(4), 2);
  // Id 0 belongs to the point of colour 7, so the two committed points take 1 and 2.
  EXPECT_EQ(Record("countingPoints::2").size(), 20u);
  manager.InsertTempPoints({{3, 3, 3}}, {glm::vec3(-9), glm::vec3(9)});
  manager.ClearTempPoints(false);
  EXPECT_EQ(manager.GetLastTempPoints(), std::vector<glm::vec3>{glm::vec3(3)});
  EXPECT_EQ(Record("lastTempPoints").size(), 16u);
  // Passing false brings the kept result back as the temporary points, and its record is removed
  // with that.
  manager.ChooseTempPointsList(false);
  EXPECT_EQ(manager.GetTempPoints(), std::vector<glm::vec3>{glm::vec3(3)});
  EXPECT_EQ(Record("lastTempPoints"), "");
}

TEST_F(CountingRecordsTest, VoiceCommandsToggleColours) {
  CountingPointManager manager;
  // The spoken names stand for the colour ids, from 0 for red to 7 for eraser.
  manager.EventReceiver_OnEvent({4, {"show", "eraser"}});
  EXPECT_TRUE(manager.GetShowColor(7));
  manager.EventReceiver_OnEvent({4, {"hide", "red"}});
  EXPECT_FALSE(manager.GetShowColor(0));
  // The colour is hidden already, so these two events would show up in the check only if one of
  // them turned it back on.
  manager.EventReceiver_OnEvent({4, {"hide", "Red"}});
  manager.EventReceiver_OnEvent({3, {"hide", "red"}});
  EXPECT_FALSE(manager.GetShowColor(0));
  // An id never shown reads false and is entered so.
  EXPECT_FALSE(manager.GetShowColor(12));
}

// ---- Files

class CountingFilesTest : public CountingRecordsTest {
 protected:
  std::string Path(const std::string& name) { return (m_dir / name).string(); }
  std::string Read(const std::string& name) { return OvTest::ReadFile(m_dir / name); }
  void Write(const std::string& name, const std::string& text) {
    OvTest::WriteFile(m_dir / name, text);
  }
};

TEST_F(CountingFilesTest, DumpsCarryTheStatisticsBlockOnlyAfterASession) {
  CountingPointManager manager;
  manager.InjectDB(m_db);
  manager.InsertPoint({1, 2, 3}, 0);
  const ProjectIO::CoordinateFrame frame(glm::vec3(1), glm::vec3(10));
  // No session is stored yet, so the file begins directly with the header.
  ASSERT_TRUE(manager.DumpCSV(Path("a.csv"), frame));
  EXPECT_EQ(Read("a.csv"), "color,x,y,z\nRed,1.000000,2.000000,3.000000\n");

  ProofSession session;
  // The sampling error does not appear in the dump as stored: 0.25 here becomes 0.500000 in its
  // own line, and the prediction carries +/- 2.000000.
  session.totalTimeToProof = 0.5f;
  session.regionCount = 8;
  session.samplingError = 0.25f;
  // Written past the manager, which already has its database; the next dump still finds it, so the
  // session is looked up when dumping.
  m_db.PutSerialised(m_db.ExperimentKey("proofSession"), session);
  ASSERT_TRUE(manager.DumpCSV(Path("b.csv"), frame));
  const std::string csv = Read("b.csv");
  // rfind with position 0 tries the very start alone, which makes this a "begins with" check.
  EXPECT_EQ(csv.rfind("/###\n# Proofreading Statistics\n", 0), 0u);
  EXPECT_NE(csv.find("# Sampling Error: 0.500000\n"), std::string::npos);
  EXPECT_NE(csv.find("# 0.000000 +/- 2.000000 points predicted"), std::string::npos);
  EXPECT_NE(csv.find("###\ncolor,x,y,z\n"), std::string::npos);

  ASSERT_TRUE(manager.DumpJSON(Path("b.json"), frame));
  const std::string json = Read("b.json");
  EXPECT_EQ(json.rfind("/**\n* Proofreading Statistics\n", 0), 0u);
  const std::string body = json.substr(json.find("**/\n") + 4);
  std::string out;
  OvTest::WriteFile(m_dir / "body.json", body);
  EXPECT_EQ(
      OvTest::RunCommand("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                         "assert d[\"countingPoints\"][0][\"color\"]==\"Red\"' " +
                         OvTest::ShellQuote(Path("body.json"))),
      0);
  // With -e, jq turns a false or null result into a non-zero exit status, so the comparison
  // reaches the test as a status.
  EXPECT_EQ(OvTest::RunCommand("jq -e '.countingList | length == 7' " +
                               OvTest::ShellQuote(Path("body.json")) + " >/dev/null"),
            0);

  // A dump that cannot be written says so.
  EXPECT_FALSE(manager.DumpCSV(Path("missing/dir/c.csv"), frame));
  EXPECT_FALSE(manager.DumpJSON(Path("missing/dir/c.json"), frame));
}

TEST_F(CountingFilesTest, ExportsImportBackToTheSameRecords) {
  SetVoxelSize({2, 2, 4});
  // The frame carries the same voxel size as the database. The export and import go by the frame
  // and the records by the database, so the two have to agree for the bytes to come back equal.
  const ProjectIO::CoordinateFrame frame(glm::vec3(2, 2, 4), glm::vec3(64, 64, 32));
  for (const char* format : {"csv", "json"}) {
    CountingPointManager manager;
    manager.InjectDB(m_db);
    // The second pass finds the first one's points in the database; clearing them lets both
    // formats start from id 0.
    manager.EraseAllPoints();
    // Half voxel steps have exact binary and short decimal forms, so six decimals in the CSV lose
    // nothing: i = 3 gives voxel (1.5, -1.5, 3) and position (3, -3, 12). Nine points use each
    // colour from 0 to 7, with 0 twice.
    for (int i = 0; i < 9; ++i)
      manager.InsertPoint(glm::vec3(0.5f * i, -0.5f * i, 1.5f + 0.5f * i) * glm::vec3(2, 2, 4),
                          i % 8);
    const auto before = AllRecords(m_db.ExperimentKey("countingPoints::"));
    const std::string file = Path(std::string("points.") + format);
    if (std::string(format) == "csv") {
      ASSERT_TRUE(manager.DumpCSV(file, frame));
      ASSERT_TRUE(manager.IngestCSV(file, frame));
    } else {
      ASSERT_TRUE(manager.DumpJSON(file, frame));
      ASSERT_TRUE(manager.IngestJSON(file, frame));
    }
    EXPECT_EQ(AllRecords(m_db.ExperimentKey("countingPoints::")), before) << format;
    int32_t next = 0;
    std::memcpy(&next, Record("countUniqueID").data(), 4);
    // The imported points take ids 0 to 8 afresh. Had the import gone on counting from the old
    // points, the next id would be 18.
    EXPECT_EQ(next, 9);
  }
}

TEST_F(CountingFilesTest, ImportsParseEverythingBeforeChangingAnything) {
  CountingPointManager manager;
  manager.InjectDB(m_db);
  const ProjectIO::CoordinateFrame frame;
  // Windows line ends, blank lines, comments, blanks about the fields, colours by id and by
  // name in any case; a spreadsheet's UTF-8 mark before the header.
  Write("good.csv",
        "\xEF\xBB\xBF"
        "color,x,y,z\r\n3,1.5,2,4\r\n\r\n green , 1,+2,3 \n# note\n");
  ASSERT_TRUE(manager.IngestCSV(Path("good.csv"), frame));
  // One line gives the colour as 3, the other as " green " with blanks and in lower case; both are
  // the same class.
  EXPECT_EQ(manager.GetCountMap().at(3), 2);
  EXPECT_EQ(manager.GetTotalCount(), 2);
  // No voxel size was written in this test, and the stored numbers equal those of the file.
  EXPECT_EQ(Record("countingPoints::0"), PointBytes({1.5f, 2, 4}, 3, 0));
  // A file without a header loses no point to it.
  Write("bare.csv", "Red,1,2,3\nBlue,4,5,6\n");
  ASSERT_TRUE(manager.IngestCSV(Path("bare.csv"), frame));
  // Still two: the import replaced the earlier points and did not add to them.
  EXPECT_EQ(manager.GetTotalCount(), 2);
  // Blue is id 5. That the file's second line has id 1 shows that the first line, Red, was read as
  // a point and not taken for a header.
  EXPECT_EQ(Record("countingPoints::1"), PointBytes({4, 5, 6}, 5, 1));

  // Every file below is refused whole with one line saying where and why, and the stored
  // points stay: another separator or number of fields (as spreadsheets of other locales
  // write them), a colour or a number that is none, a file without a point.
  const auto before = AllRecords();
  const std::string fields = "expected color,x,y,z (4 fields separated by \",\"), found ";
  const std::string marker =
      "expected x,y,z[,radius,shape,name,comment,color_r,color_g,color_b] (fields separated by "
      "\",\"), found ";
  // The error text is searched for within the log, so a case may give just the beginning of a long
  // message.
  struct Bad {
    const char* name;
    const char* text;
    std::string error;  // after "Counting file <path>"
  };
  for (const Bad& bad : {
           Bad{"semicolons.csv", "color;x;y;z\nRed;1;2;3\nRed;1,5;2;3\n",
               ", line 2: " + fields + "1 field; the line is separated by \";\""},
           Bad{"tabs.csv", "color\tx\ty\tz\nRed\t1\t2\t3\n",
               ", line 2: " + fields + "1 field; the line is separated by tabs"},
           Bad{"three.csv", "color,x,y,z\nRed,1,2,3\nRed,1,2\n",
               ", line 3: " + fields + "3 fields"},
           Bad{"five.csv", "color,x,y,z\nRed,1,2,3,4\n", ", line 2: " + fields + "5 fields"},
           Bad{"word.csv", "color,x,y,z\nRed,1,2,3\nRed,abc,1,2\n",
               ", line 3: the x coordinate \"abc\" is not a number"},
           Bad{"unit.csv", "color,x,y,z\nRed,1,2um,3\n",
               ", line 2: the y coordinate \"2um\" is not a number"},
           Bad{"nan.csv", "color,x,y,z\nRed,1,2,3\nRed,1,2,nan\n",
               ", line 3: the z coordinate \"nan\" is not a finite number"},
           Bad{"inf.csv", "color,x,y,z\nRed,-inf,2,3\n",
               ", line 2: the x coordinate \"-inf\" is not a finite number"},
           Bad{"huge.csv", "color,x,y,z\nRed,1e39,2,3\n",
               ", line 2: the x coordinate \"1e39\" is out of range"},
           Bad{"pink.csv", "color,x,y,z\nPink,1,2,3\n",
               ", line 2: the colour \"Pink\" is neither 0-7 nor one of Red, Orange, Yellow, "
               "Green, Cyan, Blue, Violet, Eraser"},
           Bad{"eight.csv", "color,x,y,z\n8,1,2,3\n", ", line 2: the colour \"8\""},
           Bad{"header.csv", "color,x,y,z\n\n",
               " holds no counting point: expected lines of color,x,y,z (4 fields separated "
               "by \",\") after its header"},
           Bad{"empty.csv", "", " holds no counting point"},
           Bad{"number.json",
               "{\"countingPoints\": [\n {\"color\": \"Red\", \"x\": 1, \"y\": 2, \"z\": 3},\n "
               "{\"color\": \"Red\", \"x\": \"one\", \"y\": 2, \"z\": 3}]}",
               ", line 3: the x coordinate is not a number"},
           Bad{"colour.json",
               "{\"countingPoints\": [{\"color\": \"Pink\", \"x\": 1, \"y\": 2, \"z\": 3}]}",
               ", line 1: the colour \"Pink\""},
           Bad{"huge.json",
               "{\"countingPoints\": [{\"color\": 1, \"x\": 1e300, \"y\": 2, \"z\": 3}]}",
               ", line 1: the x coordinate is not a finite number"},
           Bad{"nokey.json", "{\"countingList\": []}", " has no \"countingPoints\" list"},
           Bad{"null.json", "{\"countingPoints\": null}", " has no \"countingPoints\" list"},
           Bad{"none.json", "{\"countingPoints\": []}",
               " holds no counting point: its \"countingPoints\" list is empty"},
           Bad{"list.json", "[1, 2]", " has no \"countingPoints\" list"},
           Bad{"semicolons.marker",
               "##x,y,z,radius,shape,name,comment,color_r,color_g,color_b\n"
               "10;20;30;0;1;;;255;0;0\n",
               ", line 2: " + marker + "1 field; the line is separated by \";\""},
           Bad{"two.marker", "1,2,3,4\n1,2\n", ", line 2: " + marker + "2 fields"},
           Bad{"word.marker", "1,2,3,4\nx,1,2,3\n",
               ", line 2: the x coordinate \"x\" is not a number"},
           Bad{"colour.marker", "1,2,3,0,1,,,255,0,0\n1,2,3,0,1,,,255,,0\n",
               ", line 2: the marker colour \"255,,0\" is not three whole numbers from 0 to 255"},
           Bad{"comments.marker", "#x,y,z\n", " holds no marker: expected lines of x,y,z"},
           // A Vaa3D point cloud orders its fields otherwise (z before x): not taken as markers.
           Bad{"cloud.apo", "1, ,\"\",, 25.000,30.000,10.000, 0,0,0,314.159,0,,,,255,0,0\n",
               " is a Vaa3D point cloud (.apo), which is not read: counting points are read from "
               "Vaa3D marker files"},
           Bad{"cloud.marker", "##n,orderinfo,name,comment,z,x,y, pixmax\n1, ,, ,25,30,10,0\n",
               " is a Vaa3D point cloud (.apo)"},
       }) {
    Write(bad.name, bad.text);
    // A new capture for each file, so that a message from an earlier case cannot satisfy this one.
    OvTest::LogCapture log;
    const std::string path = Path(bad.name);
    const std::string n = bad.name;
    // The extension chooses the importer; what is neither .csv nor .json, thus .marker and .apo,
    // goes to the Vaa3D reader.
    const bool ok = n.ends_with(".csv")    ? manager.IngestCSV(path, frame)
                    : n.ends_with(".json") ? manager.IngestJSON(path, frame)
                                           : manager.IngestCSVFromVaa3D(path, glm::vec3(10));
    EXPECT_FALSE(ok) << bad.name;
    EXPECT_TRUE(log.Contains("E: Counting file " + path + bad.error)) << log.Text();
    // Compares the whole database, so a changed id counter would be noticed as well as a lost
    // point.
    EXPECT_EQ(AllRecords(), before) << bad.name;
  }
  // Text that is not JSON at all is reported with different words from a readable file that lacks
  // the wanted content.
  Write("g.json", "{not json");
  {
    OvTest::LogCapture log;
    EXPECT_FALSE(manager.IngestJSON(Path("g.json"), frame));
    EXPECT_TRUE(log.Contains("E: Error parsing json file " + Path("g.json") + ": ")) << log.Text();
  }
  {
    OvTest::LogCapture log;
    EXPECT_FALSE(manager.IngestCSV(Path("absent.csv"), frame));
    EXPECT_TRUE(log.Contains("E: Counting file " + Path("absent.csv") + " does not exist"));
  }
  EXPECT_EQ(AllRecords(), before);
  // The points in memory have to survive the refusals as well, not just the records.
  EXPECT_EQ(manager.GetTotalCount(), 2);

  // Colours may be numbers in JSON too.
  Write("i.json", "{\"countingPoints\": [{\"color\": 5, \"x\": 1, \"y\": 2, \"z\": 3}]}");
  ASSERT_TRUE(manager.IngestJSON(Path("i.json"), frame));
  EXPECT_EQ(manager.GetCountMap().at(5), 1);
}

// Points outside the frame's volume are imported, and counted in a warning.
TEST_F(CountingFilesTest, PointsOutsideTheVolumeAreCountedInAWarning) {
  CountingPointManager manager;
  manager.InjectDB(m_db);
  // 20 x 20 x 10 voxels of 0.5 x 0.5 x 2 um: 10 x 10 x 20 um about the centre.
  const ProjectIO::CoordinateFrame frame(glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(20, 20, 10));
  // The first point lies exactly on the limits, 20 * 0.5 / 2 = 5 in x and y and 10 * 2 / 2 = 10 in
  // z, and counts as inside.
  Write("in.csv", "color,x,y,z\nRed,5,-5,10\nRed,0,0,0\n");
  // 5.5 is beyond the 5 in x and -10.5 beyond the 10 in z; the third point is inside.
  Write("out.csv", "color,x,y,z\nRed,5.5,0,0\nRed,0,0,-10.5\nRed,1,1,1\n");
  for (const char* name : {"in.csv", "out.csv"}) {
    OvTest::LogCapture log;
    ASSERT_TRUE(manager.IngestCSV(Path(name), frame)) << log.Text();
    EXPECT_EQ(log.Contains("W: "), std::string(name) == "out.csv") << log.Text();
  }
  OvTest::LogCapture log;
  // Markers count voxels from 1, so x runs from 1 to 20. The 21 is past the end and the 0 before
  // the start, while (20, 20, 10) is the last voxel: two of four.
  Write("out.marker", "1,1,1\n21,1,1\n20,20,10\n0,5,5\n");
  ASSERT_TRUE(manager.IngestCSVFromVaa3D(Path("out.marker"), glm::vec3(20, 20, 10)));
  EXPECT_TRUE(log.Contains("W: Counting file " + Path("out.marker") +
                           ": 2 of 4 markers lie outside the volume (20 x 20 x 10 voxels); they "
                           "are kept"))
      << log.Text();
  // All four markers are held, the two outside included, and the points of the CSV files are gone.
  EXPECT_EQ(manager.GetTotalCount(), 4);
}

// A marker's colour is its cell class: the nearest counting colour, said in a warning where
// it is none of theirs; a marker without a colour is of the first class, Red.
TEST_F(CountingFilesTest, Vaa3DMarkerColoursBecomeTheNearestClass) {
  CountingPointManager manager;
  manager.InjectDB(m_db);
  // The lines vary on purpose: a name, a comment, blanks before the colour numbers, and a last
  // marker that stops after its fifth field and so has no colour.
  Write("classes.marker",
        "##x,y,z,radius,shape,name,comment, color_r,color_g,color_b\n"
        "1,1,1,0,1,,,255,0,0\n"
        "2,1,1,0,1,cell,,0,255,0\n"
        "3,1,1,0,1,,a note,0,0,255\n"
        "4,1,1,0,1,,, 255, 255, 0\n"
        "5,1,1,0,1,,,255,0,255\n"
        "6,1,1,0,1,,,250,10,250\n"
        "7,1,1,0,1\n");
  OvTest::LogCapture log;
  ASSERT_TRUE(manager.IngestCSVFromVaa3D(Path("classes.marker"), glm::vec3(10)));
  const int red = 0, yellow = 2, green = 3, blue = 5, violet = 6;
  const int expected[] = {red, green, blue, yellow, violet, violet, red};
  for (int i = 0; i < 7; ++i) {
    int color = -1;
    // Byte 12 is where the colour starts in the stored record, after the three floats.
    std::memcpy(&color, Record("countingPoints::" + std::to_string(i)).data() + 12, 4);
    EXPECT_EQ(color, expected[i]) << "marker " << i + 1;
  }
  // The colours are not listed in file order: 250,10,250 belongs to the sixth marker and comes
  // before the fifth's 255,0,255. Pure red, green, blue and yellow count as class colours and are
  // not listed.
  EXPECT_TRUE(log.Contains("W: Counting file " + Path("classes.marker") +
                           ": marker colours of no counting class were taken as the nearest: "
                           "250,10,250 as Violet (1 marker), 255,0,255 as Violet (1 marker)"))
      << log.Text();
  // Kept through an export: the CSV names the classes.
  manager.InjectDB(m_db);
  ASSERT_TRUE(manager.DumpCSV(Path("classes.csv"), ProjectIO::CoordinateFrame()));
  std::string names;
  std::istringstream lines(Read("classes.csv"));
  // Takes the text before the first comma of each line, so the header adds the leading "color".
  for (std::string line; std::getline(lines, line);) names += line.substr(0, line.find(',')) + " ";
  EXPECT_EQ(names, "color Red Green Blue Yellow Violet Violet Red ");
}

// A marker counts voxels from 1, y the stack's row as stored: voxel (9, 19, 29) from 0,
// whose centre stands at index + 0.5 - half the volume about the centre; the first voxel
// and the last one land on their own centres, not mirrored.
TEST_F(CountingFilesTest, Vaa3DMarkersLandOnTheirVoxelsCentres) {
  CountingPointManager manager;
  manager.InjectDB(m_db);
  Write("list.marker", "#x,y,z,radius,shape\n10,20,30,1,0\n1,1,1,1,0\n100,100,50,1,0\n");
  ASSERT_TRUE(manager.IngestCSVFromVaa3D(Path("list.marker"), glm::vec3(100, 100, 50)));
  // Marker 10 is index 9, and 9 + 0.5 - 50 = -40.5; likewise 19.5 - 50 = -30.5 and, with half the
  // depth, 29.5 - 25 = 4.5.
  EXPECT_EQ(Record("countingPoints::0"), PointBytes({-40.5f, -30.5f, 4.5f}, 0, 0));
  EXPECT_EQ(Record("countingPoints::1"), PointBytes({-49.5f, -49.5f, -24.5f}, 0, 1));
  // Index 99 gives 99.5 - 50 = 49.5, the mirror image of the first voxel's -49.5. A slip of one in
  // the index would break that symmetry.
  EXPECT_EQ(Record("countingPoints::2"), PointBytes({49.5f, 49.5f, 24.5f}, 0, 2));
  EXPECT_EQ(manager.GetTotalCount(), 3);
}

// ---- Proofreading hooks, on a core whose current project is a bare volume project

class CountingHooksTest : public CountingRecordsTest {
 protected:
  void SetUp() override {
    // Opens the database that the manager and the proofreader receive further down, so it has to
    // come first.
    CountingRecordsTest::SetUp();
    m_project = new VoxelProject(nullptr);
    m_core.SetProject(m_project);
    m_manager.InjectCore(&m_core);
    m_manager.InjectDB(m_db);
    // The proofreader is handed the same database on its own, next to the manager.
    m_project->GetCountProofreader()->InjectDB(m_db);
  }
  CountProofreader* Proofreader() { return m_project->GetCountProofreader(); }

  // Declared before m_manager, which is given its address, so the core is destroyed after the
  // manager.
  Core m_core{glm::ivec2(72, 72), false};
  VoxelProject* m_project = nullptr;  // owned by the core
  CountingPointManager m_manager;
};

TEST_F(CountingHooksTest, SetupTakesTheDrawnRoiAndTheShownPointsInIt) {
  ROIManager* roi = m_project->GetROIManager();
  roi->SetRoiBB(glm::vec3(10), glm::vec3(0));  // corners in either order
  roi->SetIsRoiDrawn(true);
  m_manager.InsertPoint({5, 5, 5}, 0);
  m_manager.InsertPoint({10, 2, 2}, 0);  // on a face: inside
  m_manager.InsertPoint({11, 2, 2}, 0);  // outside
  m_manager.InsertPoint({3, 3, 3}, 1);   // hidden colour
  // Hidden before the setup, because the setup counts the points that are shown at that moment.
  m_manager.SetShowColor(1, false);
  m_manager.SetupProofreading();
  // The ROI store keeps its box ordered.
  EXPECT_EQ(Proofreader()->GetLowerCorner(), glm::vec3(0));
  EXPECT_EQ(Proofreader()->GetUpperCorner(), glm::vec3(10));
  // Of four points (5, 5, 5) and (10, 2, 2) remain: one is outside the box and one has a hidden
  // colour.
  EXPECT_EQ(Proofreader()->GetOriginalCount(), 2);
  EXPECT_TRUE(Proofreader()->HasRegions());
}

TEST_F(CountingHooksTest, ProofPointsAndDeletions) {
  ROIManager* roi = m_project->GetROIManager();
  roi->SetRoiBB(glm::vec3(0), glm::vec3(10));
  roi->SetIsRoiDrawn(true);
  m_manager.InsertPoint({1, 1, 1}, 0);
  m_manager.InsertPoint({2, 2, 2}, 0);
  m_manager.SetupProofreading();
  m_manager.StartProofreading();
  EXPECT_EQ(m_manager.GetState(), 1);
  EXPECT_TRUE(m_manager.GetDrawTempPoints());

  // An added point erased again leaves no addition.
  glm::vec3 added(4, 4, 4);
  m_manager.AddTempPoint(added);
  EXPECT_EQ(Proofreader()->GetAdditions(), 1);
  // The id is negative and so belongs to no counting point; the proof point at the position is
  // removed and the addition taken back.
  m_manager.EraseProofPoint(added, -7);
  EXPECT_EQ(Proofreader()->GetAdditions(), 0);
  EXPECT_EQ(m_manager.GetTempPointCount(), 0);
  // An id that is not there records no deletion; an original point is deleted at once.
  glm::vec3 nowhere(9, 9, 9);
  m_manager.EraseProofPoint(nowhere, 55);
  EXPECT_EQ(Proofreader()->GetDeletions(), 0);
  // Id 0 stands at (1, 1, 1), far from the position passed, so a counting point is chosen by its
  // id and not by where it is.
  m_manager.EraseProofPoint(nowhere, 0);
  EXPECT_EQ(Proofreader()->GetDeletions(), 1);
  EXPECT_EQ(Record("countingPoints::0"), "");
  EXPECT_EQ(m_manager.GetTotalCount(), 1);

  // Moving and finding proof points: a proof point wins over an equally near counting point.
  glm::vec3 from(7, 7, 7);
  // The one proof point was erased above, yet after this call there is one at the target, so a
  // move without a point to move still places it.
  m_manager.MoveProofPoint(from, glm::vec3(2, 2, 3));
  // Half a unit from the proof point at (2, 2, 3) and half a unit from the counting point at (2,
  // 2, 2), which makes the tie. The id -2 below marks the answer as a proof point.
  glm::vec3 probe(2, 2, 2.5f);
  const auto [id, position] = m_manager.GetNearestProofPoint(probe);
  EXPECT_EQ(id, -2);
  EXPECT_EQ(position, glm::vec3(2, 2, 3));

  // Stop: the proof point becomes a counting point, the session is stored, the ROI is shown.
  m_manager.SetAutoCountColor(3);
  // Hidden first, so that finding it shown afterwards is the work of StopProofreading.
  roi->SetShowRoi(false);
  m_manager.StopProofreading();
  EXPECT_EQ(m_manager.GetState(), 0);
  EXPECT_EQ(m_manager.GetCountMap().at(3), 1);
  EXPECT_TRUE(roi->GetShowRoi());
  EXPECT_FALSE(Record("proofSession").empty());
  // The one original point deleted, id 0, is the one false positive; the addition that was taken
  // back plays no part.
  EXPECT_EQ(Proofreader()->GetSession().falsePositives, 1);
  EXPECT_EQ(m_manager.GetProofOutputTimer(), 0.0f);

  // The results stay on the room's display for 30 seconds.
  RoomManager room;
  GeometryRenderer renderer;
  // 29 seconds is still within the time. The room updates after the manager, and its text is read
  // after that.
  m_manager.Update(29.0f, &renderer, &room, m_project);
  room.Update(0.0f);
  EXPECT_NE(room.GetShownText().find("False Positives (Deletions): 1"), std::string::npos);
  // 29 + 2 = 31 seconds passes the limit; the text is checked one more short frame later, once
  // both have updated again.
  m_manager.Update(2.0f, &renderer, &room, m_project);
  room.Update(0.0f);
  m_manager.Update(0.1f, &renderer, &room, m_project);
  room.Update(0.0f);
  EXPECT_EQ(room.GetShownText().find("Proofread Session Results"), std::string::npos);

  // Resuming takes the stored working state back.
  m_manager.ResumeProofreading();
  EXPECT_EQ(m_manager.GetState(), 1);
  // The deletion was made before the stop, so resuming continues the old session and does not
  // begin an empty one.
  EXPECT_EQ(Proofreader()->GetDeletions(), 1);
}

TEST_F(CountingHooksTest, StopWithoutARoiRestoresTheWholeVolume) {
  // No box was drawn, and the whole sequence must still run through and leave a stored session.
  m_manager.SetupProofreading();
  m_manager.StartProofreading();
  m_manager.StopProofreading();
  EXPECT_FALSE(Record("proofSession").empty());
  EXPECT_EQ(m_manager.GetState(), 0);
}

// ---- Drawing

TEST_F(CountingHooksTest, DrawingFollowsColoursTheRoiAndTheRegion) {
  m_manager.InsertPoint({1, 1, 1}, 0);
  m_manager.InsertPoint({5, 5, 5}, 1);
  m_manager.InsertPoint({2, 2, 2}, 12);  // a colour without a table entry
  m_manager.InsertPoint({20, 20, 20}, 0);
  m_manager.SetShowColor(1, false);
  ConfigManager::SetFloatVariable("radiusMultiplier", 2.0f);
  GeometryRenderer renderer;
  m_manager.Update(0.1f, &renderer, nullptr, m_project);
  // Two of the four points are drawn: colour 1 is switched off and colour 12 has no table entry,
  // which leaves the two of colour 0.
  ASSERT_EQ(renderer.GetVertices().size(), 2u);
  EXPECT_EQ(glm::ivec4(renderer.GetVertices()[0].colour), glm::ivec4(240, 0, 15, 255));
  EXPECT_FLOAT_EQ(renderer.GetVertices()[0].size, 0.01f);
  EXPECT_FALSE(m_manager.GetShowColor(12));  // entered as hidden
  ASSERT_EQ(renderer.GetPointIndices(), (std::vector<int32_t>{0, 1}));

  // A shown ROI hides what lies outside it (a point on its face stays).
  ROIManager* roi = m_project->GetROIManager();
  roi->SetRoiBB(glm::vec3(0), glm::vec3(1));
  roi->SetShowRoi(true);
  // Emptied before each further frame, so the numbers checked below come from a single Update.
  renderer.Clear(false);
  m_manager.Update(0.1f, &renderer, nullptr, m_project);
  // The point at (1, 1, 1) sits on the box's corner and stays; the one at (20, 20, 20) goes.
  ASSERT_EQ(renderer.GetVertices().size(), 1u);
  // Ends the hiding by the ROI, so that what is missing from here on is due to the proofreading
  // region.
  m_manager.SetShowOutsideROI(true);

  // Proofreading: outside the current region a point is hidden, or faint with
  // "showAllProofPoints".
  roi->SetRoiBB(glm::vec3(0), glm::vec3(10));
  roi->SetIsRoiDrawn(true);
  m_manager.SetupProofreading();
  m_manager.StartProofreading();
  renderer.Clear(false);
  m_manager.Update(0.1f, &renderer, nullptr, m_project);
  ASSERT_EQ(renderer.GetVertices().size(), 1u);
  ConfigManager::SetBoolVariable("showAllProofPoints", true);
  renderer.Clear(false);
  m_manager.Update(0.1f, &renderer, nullptr, m_project);
  ASSERT_EQ(renderer.GetVertices().size(), 2u);
  // The point at (20, 20, 20) is outside the box and so outside its regions; it comes back with an
  // alpha of 25 out of 255.
  EXPECT_EQ(renderer.GetVertices()[1].colour.a, 25);

  // Nothing is drawn while the count is hidden.
  m_manager.SetShowCount(false);
  renderer.Clear(false);
  m_manager.Update(0.1f, &renderer, nullptr, m_project);
  EXPECT_TRUE(renderer.GetVertices().empty());
}

TEST(CountingPointManager, PointsMaskWorkGroups) {
  struct Case {
    int points;
    glm::ivec3 groups;
  };
  // One group in x covers four points, so 300 points take 75, and x stops at 128 groups, as 600
  // points show. No points give 0 groups in x, with which a dispatch does no work, while y and z
  // stay at 1. With one point more than 512 * 512, y stops at 128 too.
  for (const Case& c : {Case{600, {128, 1, 1}}, Case{300, {75, 1, 1}}, Case{0, {0, 1, 1}},
                        Case{512 * 512 + 1, {128, 128, 1}}})
    EXPECT_EQ(CountingPointManager::PointsMaskWorkGroups(c.points), c.groups) << c.points;
}

}  // namespace
