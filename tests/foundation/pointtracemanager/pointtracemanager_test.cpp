/*
 * Checks the seven point traces from queries in memory to stored records, CSV and JSON files and
 * drawn vertices. The plain tests use a manager without a database. The record tests open a
 * database in SetUp and hand it over with InjectDB before they edit, because edits then reach the
 * "tracking::" records. TraceBytes builds such records by hand, and Record and AllRecords read
 * them back, so what was stored is judged apart from the manager's own reading code. Settings and
 * the C locale are shared by the whole process, so helper objects hold them for the length of a
 * test or block.
 */
#include "foundation/pointtracemanager/pointtracemanager.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "configsettings/configmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

using Traces = PointTraceManager;
// The largest uint32_t. GetNearestPoint returns it as the frame when there is no point, yet it is
// also a valid key: the CSV test stores a point at this frame.
constexpr uint32_t kNone = 4294967295u;

// Switches the whole C locale for one scope. The destructor puts the old one back, also when a
// failed ASSERT leaves the block early.
class TraceLocale {
 public:
  // The name is copied into a string before the body runs, because the next setlocale call may
  // overwrite the buffer it returned.
  explicit TraceLocale(const char* name) : m_saved(std::setlocale(LC_ALL, nullptr)) {
    // A null result means that the locale is not installed and nothing was changed. Tests must ask
    // Active, or they would pass without having tested the other locale.
    m_active = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~TraceLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }
  bool Active() const { return m_active; }

 private:
  std::string m_saved;
  bool m_active = false;
};

TEST(PointTraceManager, PositionQueriesInterpolateAndHoldTheEnds) {
  OvTest::DefaultSettings settings;
  Traces manager;
  // mid is the value halfway between the two keys: at frame 15, x is (1 + 3) / 2 = 2.
  const glm::vec3 p10(1, 2, 3), p20(3, 6, 9), mid(2, 4, 6);
  manager.InsertPoint(2, 10, p10);
  manager.InsertPoint(2, 20, p20);
  const glm::vec3 zero(0.0f);
  const struct {
    char kind;  // 'a' at frame, 'l' lower bound, 'u' upper bound
    uint32_t frame;
    // For 'a' this is false only between two keys, where the position is interpolated; beyond the
    // ends the nearest key is returned as keyed. The bounds are strict: 'l' at 10 finds no key
    // below and 'u' at 20 none above, so both give false and zero. Before the first key, 'l' does
    // not fail but returns that first key, as frame 3 shows.
    bool keyed;
    glm::vec3 position;
  } cases[] = {{'a', 15, false, mid},  {'a', 10, true, p10}, {'a', 25, true, p20},
               {'a', 3, true, p10},    {'l', 15, true, p10}, {'l', 10, false, zero},
               {'l', 20, true, p10},   {'l', 3, true, p10},  {'u', 15, true, p20},
               {'u', 20, false, zero}, {'u', 3, true, p10}};
  for (const auto& c : cases) {
    const auto result = c.kind == 'a'   ? manager.GetPositionAtFrame(2, c.frame)
                        : c.kind == 'l' ? manager.GetPositionLowerBoundAtFrame(2, c.frame)
                                        : manager.GetPositionUpperBoundAtFrame(2, c.frame);
    EXPECT_EQ(result, std::make_pair(c.keyed, c.position)) << c.kind << c.frame;
  }
  // Bad indices and empty traces.
  for (int index : {-1, 3, 7})
    EXPECT_EQ(manager.GetPositionAtFrame(index, 10), std::make_pair(false, zero)) << index;
  // Trace indices run from 0 to 6. Inserting at 7 or -1 is ignored, and the loop below shows that
  // no other trace received the point.
  manager.InsertPoint(7, 1, p10);
  manager.InsertPoint(-1, 1, p10);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(manager.GetTraces()[i].pointMap.size(), i == 2 ? 2u : 0u);
  // A single point answers every frame, keyed.
  manager.InsertPoint(4, 7, p20);
  EXPECT_EQ(manager.GetPositionAtFrame(4, 0), std::make_pair(true, p20));
  EXPECT_EQ(manager.GetPositionAtFrame(4, kNone), std::make_pair(true, p20));
}

TEST(PointTraceManager, NearestPointTiesGoToTheLowerTrace) {
  OvTest::DefaultSettings settings;
  Traces manager;
  // With no point at all, the trace index is 7, one past the last trace, and the frame is kNone.
  // Callers can tell this from a real hit by either value.
  Traces::TracePoint none = manager.GetNearestPoint({0, 0, 0});
  EXPECT_EQ(none.frame, kNone);
  EXPECT_EQ(none.traceIndex, 7);
  EXPECT_EQ(none.position, glm::vec3(0));
  // This point and the first one of trace 2 are both at distance 1. Trace 5 is filled first, so
  // the order of insertion cannot be what makes trace 2 win.
  manager.InsertPoint(5, 1, {1, 0, 0});
  manager.InsertPoint(2, 9, {-1, 0, 0});
  // A farther point with a lower frame in the winning trace: the answer must be the nearest point,
  // frame 9, and not the trace's first key.
  manager.InsertPoint(2, 3, {0, 0, 5});
  const Traces::TracePoint best = manager.GetNearestPoint({0, 0, 0});
  EXPECT_EQ(best.traceIndex, 2);
  EXPECT_EQ(best.frame, 9u);
  EXPECT_EQ(best.position, glm::vec3(-1, 0, 0));
  EXPECT_EQ(std::string(Traces::GetColorNameByID(8)), "Error");
  EXPECT_EQ(manager.GetColorByID(6), glm::ivec3(139, 0, 139));
  // The eraser has an id and a name although it is no trace. The lookup respects case, so "red"
  // gives -1.
  EXPECT_EQ(Traces::GetIDNameByColor("Eraser"), 7);
  EXPECT_EQ(Traces::GetIDNameByColor("red"), -1);
}

class PointTraceRecordsTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a database
  // that did not open.
  void SetUp() override { ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db")); }
  // The text stays empty when nothing is read, so comparing with "" is how the tests check that a
  // record is gone.
  std::string Record(const std::string& name) {
    std::string bytes;
    m_db.Get(m_db.ExperimentKey(name), bytes);
    return bytes;
  }
  // Builds a record by hand: name length, name, point count, then 16 bytes for each point, a frame
  // and three floats. "Red" with two points takes 4 + 3 + 4 + 32 = 43 bytes. Points are written as
  // given, unsorted and with repeated frames, so the tests can also build input that the manager
  // itself would not write.
  static std::string TraceBytes(const std::string& name,
                                std::vector<std::pair<uint32_t, glm::vec3>> points) {
    std::string bytes;
    const auto append = [&bytes](const void* p, size_t n) {
      bytes.append(static_cast<const char*>(p), n);
    };
    const int32_t length = int32_t(name.size()), count = int32_t(points.size());
    append(&length, 4);
    bytes += name;
    append(&count, 4);
    for (const auto& [frame, p] : points) {
      append(&frame, 4);
      append(&p, 12);
    }
    return bytes;
  }
  // The empty prefix matches every key, so two equal snapshots show that nothing in the database
  // was added, changed or removed.
  std::vector<std::pair<std::string, std::string>> AllRecords() {
    std::vector<std::pair<std::string, std::string>> records;
    for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(""); it.Valid(); it.Next())
      records.emplace_back(it.GetKey(), it.ValueSlice().ToString());
    return records;
  }
  std::filesystem::path File(const std::string& name, const std::string& text) {
    const std::filesystem::path path = m_dir / name;
    OvTest::WriteFile(path, text);
    return path;
  }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  // Members are destroyed in reverse order, so the database goes before the directory that holds
  // its files.
  ProjectIO::DBAccessor m_db;
};

TEST_F(PointTraceRecordsTest, TracesAreStoredInVoxelUnitsAndOlderRecordsConverted) {
  // With a voxel size of 2, a stored position is half of the one in memory: {2, 4, 6} is stored as
  // {1, 2, 3}. It has to be written before InjectDB, which converts with it.
  m_db.WriteVec3("voxelSize", {2, 2, 2});
  // The older kind of record holds positions as they are in memory, so {8, 8, 8} is loaded
  // unchanged and stored again as {4, 4, 4}. The trace is chosen by the name inside the bytes, not
  // by the key.
  m_db.Put(m_db.ExperimentKey("traces::x"), TraceBytes("Green", {{4, {2, 4, 6}}, {4, {8, 8, 8}}}));
  m_db.Put(m_db.ExperimentKey("tracking::Blue"), TraceBytes("Eraser", {{1, {1, 1, 1}}}));
  Traces manager;
  manager.InjectDB(m_db);
  // The later entry of a repeated frame wins; the older record goes.
  EXPECT_EQ(Record("traces::x"), "");
  EXPECT_EQ(Record("tracking::Green"), TraceBytes("Green", {{4, {4, 4, 4}}}));
  EXPECT_EQ(manager.GetTraces()[3].pointMap, (Traces::Trace::PointMap{{4, {8, 8, 8}}}));
  EXPECT_TRUE(manager.GetTraces()[5].pointMap.empty());  // "Eraser" is no trace

  // Frame 20 goes in before frame 10, but the record lists them by frame.
  manager.InsertPoint(0, 20, {2, 4, 6});
  manager.InsertPoint(0, 10, {4, 4, 4});
  manager.ErasePoint(0, 99);  // rewrites the record all the same
  EXPECT_EQ(Record("tracking::Red"), TraceBytes("Red", {{10, {2, 2, 2}}, {20, {1, 2, 3}}}));
  // Clears only the memory. The record stays, which is why InjectDB brings both points back.
  manager.ClearAllTrace();
  EXPECT_TRUE(manager.GetTraces()[0].pointMap.empty());
  manager.InjectDB(m_db);
  EXPECT_EQ(manager.GetTraces()[0].pointMap.size(), 2u);

  // In demo mode edits change the traces in memory, here to three points, while the database must
  // stay as it was.
  ConfigManager::SetBoolVariable("demoMode", true);
  const auto before = AllRecords();
  manager.InsertPoint(0, 30, {1, 1, 1});
  EXPECT_EQ(manager.GetTraces()[0].pointMap.size(), 3u);
  EXPECT_EQ(AllRecords(), before);
  ConfigManager::SetBoolVariable("demoMode", false);

  // The record as another LevelDB reader sees it.
  m_db.Close();
  std::string out;
  // LevelDB lets one process at a time open a database, hence the Close above. For "Red" n is 3,
  // so the count is read at offset 7 and point i at 11 + 16 * i.
  EXPECT_EQ(OvTest::RunCommand(
                "/usr/bin/python3 -c 'import plyvel, struct, sys; db = plyvel.DB(sys.argv[1]); "
                "v = db.get(b\"default::tracking::Red\"); n = struct.unpack_from(\"<i\", v)[0]; "
                "c = struct.unpack_from(\"<i\", v, 4 + n)[0]; "
                "print(v[4:4 + n].decode(), c, [struct.unpack_from(\"<Ifff\", v, 8 + n + 16 * i) "
                "for i in range(c)])' " +
                    OvTest::ShellQuote((m_dir / "db").string()),
                &out),
            0);
  // Two points: the one inserted in demo mode never reached the record.
  EXPECT_EQ(out, "Red 2 [(10, 2.0, 2.0, 2.0), (20, 1.0, 2.0, 3.0)]\n");
}

TEST_F(PointTraceRecordsTest, DamagedRecordThrowsTheSerialisationError) {
  // One record with a byte too many and one cut short: the full Cyan record has 28 bytes, and 20
  // of them end after the x of its point.
  m_db.Put(m_db.ExperimentKey("tracking::Red"), TraceBytes("Red", {}) + "\x01");
  m_db.Put(m_db.ExperimentKey("tracking::Cyan"),
           TraceBytes("Cyan", {{1, {1, 1, 1}}}).substr(0, 20));
  Traces manager;
  // The error leaves InjectDB as an exception, so callers have to be ready for it.
  EXPECT_THROW(manager.InjectDB(m_db), std::runtime_error);
}

TEST_F(PointTraceRecordsTest, CsvRoundTripIsTheSameInAnyLocale) {
  Traces manager;
  manager.InjectDB(m_db);
  // Orange is filled before Red, but the file lists the traces by index, so Red comes first.
  manager.InsertPoint(1, 4, {1.5f, -2.25f, 3});
  manager.InsertPoint(0, kNone, {0, 0, 0.125f});
  const ProjectIO::CoordinateFrame frame({1, 1, 1}, {10, 10, 10});
  const std::string expected =
      "series,frame,x,y,z\nRed,4294967295,0.000000,0.000000,0.125000\n"
      "Orange,4,1.500000,-2.250000,3.000000\n";
  ASSERT_TRUE(manager.DumpCSV((m_dir / "a.csv").string(), frame));
  EXPECT_EQ(OvTest::ReadFile(m_dir / "a.csv"), expected);
  {
    TraceLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active()) << "the de_DE.UTF-8 locale is missing (package locales)";
    ASSERT_TRUE(manager.DumpCSV((m_dir / "b.csv").string(), frame));
    EXPECT_EQ(OvTest::ReadFile(m_dir / "b.csv"), expected);
    // Import in the same locale: "1.5" is still one and a half.
    ASSERT_TRUE(manager.IngestCSV((m_dir / "b.csv").string(), frame));
  }
  // A new manager has only the database to read from, so this shows what the import stored and not
  // what the first manager still held in memory.
  Traces reloaded;
  reloaded.InjectDB(m_db);
  EXPECT_EQ(reloaded.GetTraces()[1].pointMap, (Traces::Trace::PointMap{{4, {1.5f, -2.25f, 3}}}));
  EXPECT_EQ(reloaded.GetTraces()[0].pointMap.begin()->first, kNone);
  // Every trace is stored, the empty ones too.
  int records = 0;
  // The comparison adds 1 for each key that starts with the prefix and 0 for the others.
  for (const auto& [key, value] : AllRecords()) records += key.rfind("default::tracking::", 0) == 0;
  EXPECT_EQ(records, 7);
  EXPECT_EQ(Record("tracking::Yellow"), TraceBytes("Yellow", {}));
}

TEST_F(PointTraceRecordsTest, CsvImportReadsLinesAsWritten) {
  Traces manager;
  manager.InjectDB(m_db);
  const ProjectIO::CoordinateFrame frame;
  // Missing fields repeat the last present one, extra ones are ignored, CR LF reads as LF,
  // a later line for a frame wins.
  ASSERT_TRUE(manager.IngestCSV(
      File("in.csv", "anything\r\nRed,5\r\nBlue,1,2,3,4,junk\r\nBlue,1,7,8,9\r\n").string(),
      frame));
  // "Red,5" has only a frame, and its 5 is repeated for x, y and z.
  EXPECT_EQ(Record("tracking::Red"), TraceBytes("Red", {{5, {5, 5, 5}}}));
  EXPECT_EQ(Record("tracking::Blue"), TraceBytes("Blue", {{1, {7, 8, 9}}}));
}

TEST_F(PointTraceRecordsTest, FailedImportsKeepTheStoredTraces) {
  Traces manager;
  manager.InjectDB(m_db);
  // Gives the database a stored point that a half-finished import would replace or remove.
  manager.InsertPoint(3, 2, {1, 2, 3});
  const auto before = AllRecords();
  const ProjectIO::CoordinateFrame frame;
  const struct {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"bad.csv", "h\nRed,1,1,1,1\nRed,2,2,2,2\nRed,3,x,3,3\n", "bad.csv, line 4: a coordinate"},
      {"frame.csv", "h\nRed,1.5,1,1,1\n", "frame.csv, line 2: the frame"},
      {"big.csv", "h\nRed,99999999999,1,1,1\n", "big.csv, line 2: the frame"},
      {"blank.csv", "h\n\nRed,1,1,1,1\n", "blank.csv, line 2"},
      // A line that is no trace's, or not a finite position, or of another separator; a file
      // without a point: none of them replaces the stored traces.
      {"eraser.csv", "h\nRed,1,1,1,1\nEraser,1,1,1,1\n",
       "eraser.csv, line 3: the series \"Eraser\" is none of Red, Orange"},
      {"lower.csv", "h\nred,1,1,1,1\n", "lower.csv, line 2: the series \"red\""},
      {"nan.csv", "h\nRed,1,1,nan,1\n", "nan.csv, line 2: a coordinate is not a finite number"},
      {"inf.csv", "h\nRed,1,1,1,-inf\n", "inf.csv, line 2: a coordinate is not a finite"},
      {"semicolons.csv", "h\nRed;1;1;1;1\n",
       "semicolons.csv, line 2: expected series,frame,x,y,z (5 fields separated by \",\"); the "
       "line is separated by \";\""},
      {"header.csv", "series,frame,x,y,z\n", "header.csv: it holds no trace point"},
      {"huge.json", "{\"traceList\":{\"Red\":[{\"frame\":1,\"x\":1e300}]}}",
       "huge.json, line 1: a coordinate is not a finite number"},
      {"empty.json", "{\"traceList\":{\"Red\":[],\"Blue\":{}}}",
       "empty.json: it holds no trace point"},
      {"nolist.json", "{\"traces\":{}}", "nolist.json, line 1: no \"traceList\""},
      {"type.json", "{\"traceList\":{\"Red\":[\n{\"frame\":1,\n\"x\":\"a\"}]}}",
       "type.json, line 3"},
      {"frame.json", "{\"traceList\":{\"Red\":[{\"frame\":1.5}]}}",
       "frame.json, line 1: the frame"},
      {"item.json", "{\"traceList\":{\"Red\":[3]}}", "item.json, line 1: a point"},
  };
  for (const auto& c : cases) {
    OvTest::LogCapture log;
    const std::string path = File(c.name, c.text).string();
    // The ending of the name chooses which of the two readers gets the file.
    const bool json = std::string(c.name).find(".json") != std::string::npos;
    EXPECT_FALSE(json ? manager.IngestJSON(path, frame) : manager.IngestCSV(path, frame)) << c.name;
    EXPECT_TRUE(log.Contains("Point trace import failed: ")) << log.Text();
    EXPECT_TRUE(log.Contains(c.message)) << log.Text();
    // Some files have good lines before the bad one, bad.csv for example. An import that wrote
    // while reading would already have changed the Red record, so the whole file has to be
    // accepted before anything is stored.
    EXPECT_EQ(AllRecords(), before) << c.name;
  }
  OvTest::LogCapture log;
  // Text that is not JSON at all is reported in other words than a wrong value inside valid JSON,
  // so it is checked apart from the table.
  EXPECT_FALSE(manager.IngestJSON(File("broken.json", "{").string(), frame));
  EXPECT_TRUE(log.Contains("Error parsing json file")) << log.Text();
  EXPECT_TRUE(log.Contains("File:")) << log.Text();
  EXPECT_FALSE(manager.IngestCSV((m_dir / "missing.csv").string(), frame));
  EXPECT_EQ(AllRecords(), before);
}

TEST_F(PointTraceRecordsTest, JsonListsEveryTraceInNameOrder) {
  Traces manager;
  manager.InjectDB(m_db);
  manager.InsertPoint(6, 3, {1, 2, 3});
  const ProjectIO::CoordinateFrame frame;
  const std::string path = (m_dir / "t.json").string();
  ASSERT_TRUE(manager.DumpJSON(path, frame));
  std::string out;
  // keys_unsorted prints the keys in the order of the file. With keys, jq would sort them itself
  // and the check of the order would prove nothing.
  ASSERT_EQ(OvTest::RunCommand(
                "jq -c '.traceList | keys_unsorted, .Violet' " + OvTest::ShellQuote(path), &out),
            0);
  EXPECT_EQ(out,
            "[\"Blue\",\"Cyan\",\"Green\",\"Orange\",\"Red\",\"Violet\",\"Yellow\"]\n"
            "[{\"frame\":3,\"x\":1,\"y\":2,\"z\":3}]\n");
  // Import: objects read as lists of their values, other names stored as given.
  ASSERT_TRUE(manager.IngestJSON(
      File("in.json",
           "{\"traceList\":{\"Red\":{\"a\":{\"frame\":2,\"x\":1},\"b\":{\"y\":4}},"
           "\"Mauve\":[{\"frame\":-1,\"x\":1,\"y\":1,\"z\":1}],\"Cyan\":5}}")
          .string(),
      frame));
  // Fields that are missing count as 0: "b" has only y and becomes frame 0 at {0, 4, 0}, "a"
  // becomes frame 2 at {1, 0, 0}.
  EXPECT_EQ(Record("tracking::Red"), TraceBytes("Red", {{0, {0, 4, 0}}, {2, {1, 0, 0}}}));
  // Frame -1 wraps around to 4294967295, the value of kNone.
  EXPECT_EQ(Record("tracking::Mauve"), TraceBytes("Mauve", {{kNone, {1, 1, 1}}}));
  // A value that is neither list nor object gives a trace without points, and the import still
  // succeeds.
  EXPECT_EQ(Record("tracking::Cyan"), TraceBytes("Cyan", {}));
  // Violet had a stored point but is not named in the file, so its record is removed. The CSV
  // import differs here: it writes a record for all seven traces.
  EXPECT_EQ(Record("tracking::Violet"), "");
}

TEST_F(PointTraceRecordsTest, UnwritableTargetsReportFailure) {
  Traces manager;
  // The parent directories do not exist, and the writers must report this as false instead of
  // creating them.
  const std::string path = (m_dir / "no" / "such" / "dir" / "t.csv").string();
  EXPECT_FALSE(manager.DumpCSV(path, ProjectIO::CoordinateFrame()));
  EXPECT_FALSE(manager.DumpJSON(path, ProjectIO::CoordinateFrame()));
}

TEST(PointTraceManager, WithoutTimeSeriesEveryKeyedPointIsDrawnAlone) {
  OvTest::DefaultSettings settings;
  // Doubles the drawn size, which is where the 0.002 below comes from.
  ConfigManager::SetFloatVariable("radiusMultiplier", 2.0f);
  Traces manager;
  GeometryRenderer renderer;
  manager.Update(&renderer, nullptr);
  EXPECT_TRUE(renderer.GetVertices().empty());
  manager.InsertPoint(1, 4, {1, 2, 3});
  manager.InsertPoint(1, 8, {2, 2, 3});
  manager.InsertPoint(5, 1, {0, 0, 0});
  manager.Update(&renderer, nullptr);
  ASSERT_EQ(renderer.GetVertices().size(), 3u);
  EXPECT_EQ(renderer.GetPointIndices().size(), 3u);
  // Trace 1 has two points, but no line joins them.
  EXPECT_TRUE(renderer.GetLineIndices().empty());
  EXPECT_FLOAT_EQ(renderer.GetVertices()[0].size, 0.002f);
  // Vertices follow the trace index: the two of trace 1 in orange, then the one of trace 5 in
  // blue.
  EXPECT_EQ(renderer.GetVertices()[0].colour, glm::u8vec4(255, 127, 0, 255));
  EXPECT_EQ(renderer.GetVertices()[2].colour, glm::u8vec4(0, 0, 255, 255));
  // Emptied first, so that vertices of the previous update cannot be mistaken for points drawn
  // while they are hidden.
  renderer.Clear(false);
  manager.SetShowPoints(false);
  manager.Update(&renderer, nullptr);
  EXPECT_TRUE(renderer.GetVertices().empty());
}

}  // namespace
