/*
 * Drives a MeasuringToolManager against a new experiment database and a project held in memory,
 * then looks at the manager's lists, the raw database records and the sections of the world state.
 * Tests of the stored lists call LoadMeasurements first and then add, delete, import or export.
 * Positions go in as memory units and are stored divided by the voxel size, while lengths and
 * angles are stored as measured. The scale bar tests take another path: they set the bar's
 * transform and read back the snapped scale and its text.
 */
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "projects/itransformation.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

// A volume project with a placement of its own, without the GL state of a full set-up.
class MeasuringPlacedProject : public VoxelProject {
 public:
  // Fills the base class's m_transformation, because OpenProject calls SetScale on it right after
  // the project is set.
  explicit MeasuringPlacedProject(Core* core) : VoxelProject(core) {
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
};

using Manager = MeasuringToolManager;

// Lays the floats end to end in the machine's own byte order, so a whole record is compared byte
// for byte, without a tolerance.
std::string FloatBytes(std::initializer_list<float> values) {
  std::string bytes;
  for (float v : values) bytes.append(reinterpret_cast<const char*>(&v), 4);
  return bytes;
}

// Copies instead of casting, since the bytes of a string need not be aligned for float. Bytes
// after the last whole group of four are dropped, and an empty record gives an empty vector.
std::vector<float> Floats(const std::string& bytes) {
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  return values;
}

class MeasuringStoreTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
  }
  // An absent key leaves the string empty, which the tests take as proof that a record was deleted
  // or not written.
  std::string Record(const std::string& name) {
    std::string bytes;
    m_db.Get(m_db.ExperimentKey(name), bytes);
    return bytes;
  }
  // The fallback of -1 cannot be a real count, so a counter that was not written is told from a
  // stored 0.
  int Int(const std::string& name) { return m_db.ReadInt(name, -1); }
  // A current volume project whose file has a database of its own (for its voxel unit).
  VoxelProject* OpenProject(const std::string& unit) {
    ProjectIO::Project file = OvTest::MemoryProject::Handle(
        OvTest::MemoryProject::Create(OvTest::MemoryProject::Options()));
    ProjectIO::DBAccessor fileDB = file.GetDBAccessor();
    // The running number gives each project file its own database folder, as one test may open
    // several projects in a row.
    EXPECT_TRUE(OvTest::OpenNewDB(fileDB, m_dir / ("filedb" + std::to_string(++m_files))));
    file.SetVoxelUnit(unit);
    auto* project = new MeasuringPlacedProject(&m_core);
    project->SetProjectFile(file);
    m_core.SetProject(project);
    // With a project scale of 1, the scale set on the bar reads directly as its length in the
    // project's unit.
    project->GetTransformation()->SetScale(1.0f);
    return project;
  }

  // Members are built in this order and destroyed in reverse: the settings exist before the core
  // is made, and the core is gone before the database and its folder.
  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  Core m_core{glm::ivec2(72, 72), true};
  int m_files = 0;
};

TEST(MeasuringAngles, NeverNaN) {
  const struct {
    glm::vec3 ref1, vertex, ref2;
    float degrees;
  } cases[] = {
      {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 90.0f},
      {{1, 0, 0}, {0, 0, 0}, {3, 0, 0}, 0.0f},     // collinear, same side
      {{1, 0, 0}, {0, 0, 0}, {-3, 0, 0}, 180.0f},  // collinear, opposite sides
      {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0.0f},     // a leg of no length
      {{0.1f, 0.2f, 0.3f}, {0, 0, 0}, {0.3f, 0.6f, 0.9f}, 0.0f},
  };
  // The last row has parallel legs of different length. Rounding can push the cosine of such a
  // pair just past 1, where std::acos gives NaN.
  for (const auto& c : cases) {
    const float a = Manager::ComputeAngle(c.ref1, c.vertex, c.ref2);
    EXPECT_FALSE(std::isnan(a));
    EXPECT_NEAR(a, c.degrees, 0.01f);
  }
}

TEST_F(MeasuringStoreTest, RecordsHoldVoxelUnits) {
  // Written before LoadMeasurements, so that the manager divides by it from the first record on.
  m_db.WriteVec3("voxelSize", {2, 4, 1});
  Manager manager;
  manager.SetCore(&m_core);
  manager.LoadMeasurements(m_db);
  // Divided by (2, 4, 1), the anchors become (1, 1, 6) and (2, 1, 6). The lengths 0 and 2 are
  // stored undivided, in the last two floats of each record.
  manager.AddDistance({{2, 4, 6}, {4, 4, 6}}, {0, 2});
  EXPECT_EQ(Record("distanceMeasurements::1::1"), FloatBytes({1, 1, 6, 0, 0}));
  EXPECT_EQ(Record("distanceMeasurements::1::2"), FloatBytes({2, 1, 6, 2, 2}));
  EXPECT_EQ(Int("numberOfMeasurements"), 1);
  // Too few lengths: they come from the positions.
  manager.AddDistance({{0, 0, 0}, {0, 3, 4}, {0, 3, 5}}, {});
  // From the first to the second anchor is 5, from there to the third another 1, so the running
  // total ends at 6.
  EXPECT_FLOAT_EQ(manager.GetLengthMeasurements()[1][2].totalLength, 6.0f);

  // The stored points are divided; the stored angle is the one measured, not that of the
  // divided points (45 degrees).
  manager.AddAngle({2, 0, 0}, {0, 0, 0}, {2, 4, 0});
  const std::vector<float> angle = Floats(Record("angleMeasurements::1"));
  // Three points of three floats, then the angle in degrees. The assert guards the indexing below
  // against a shorter vector.
  ASSERT_EQ(angle.size(), 10u);
  EXPECT_EQ(glm::vec3(angle[6], angle[7], angle[8]), glm::vec3(1, 1, 0));
  EXPECT_NEAR(angle[9], 63.435f, 1e-3);
  EXPECT_NEAR(manager.GetAngleMeasurements()[0].angle, 63.435f, 1e-3);
  EXPECT_EQ(Int("numberOfAngles"), 1);

  // The peers get the lists; without a session they land in the world state's sections.
  const std::string_view lines = m_core.GetWorldState()->GetSectionBytes(15);
  // A count of polylines comes first, then for each polyline its anchor count and 20 bytes per
  // anchor: 4 + 44 + 64 = 112 bytes for polylines of two and three anchors.
  ASSERT_EQ(lines.size(), 4u + (4 + 2 * 20) + (4 + 3 * 20));
  int32_t count = 0, anchors = 0;
  std::memcpy(&count, lines.data(), 4);
  std::memcpy(&anchors, lines.data() + 4, 4);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(anchors, 2);
  // Section 14 holds the angles in the same manner: a count of 4 bytes, then 40 bytes for the one
  // angle.
  EXPECT_EQ(m_core.GetWorldState()->GetSectionBytes(14).size(), 4u + 40u);

  // Demo mode changes the lists only.
  ConfigManager::SetBoolVariable("demoMode", true);
  // The list is emptied but the stored count stays at 2, so a later load would still find both
  // polylines.
  manager.ClearDistances();
  EXPECT_TRUE(manager.GetLengthMeasurements().empty());
  EXPECT_EQ(Int("numberOfMeasurements"), 2);
  // The setting is made by a static call and does not belong to this manager, so it is put back
  // after the check.
  ConfigManager::SetBoolVariable("demoMode", false);
}

TEST_F(MeasuringStoreTest, LoadingKeepsNumbersAndConvertsOlderRecords) {
  OpenProject("mm");
  m_db.WriteInt("numberOfMeasurements", 3);
  m_db.Put(m_db.ExperimentKey("distanceMeasurements::1::1"), FloatBytes({0, 0, 0, 0, 0}));
  m_db.Put(m_db.ExperimentKey("distanceMeasurements::1::2"), FloatBytes({3, 4, 0, 9, 9}));
  // A single anchor makes no polyline, yet number 2 stays taken. That is why the checks below find
  // two polylines but three labels.
  m_db.Put(m_db.ExperimentKey("distanceMeasurements::2::1"), FloatBytes({1, 1, 1, 0, 0}));
  // Polyline 3: anchors 1, 2 and 4; the third reads as all zero.
  m_db.Put(m_db.ExperimentKey("distanceMeasurements::3::1"), FloatBytes({1, 0, 0, 0, 0}));
  m_db.Put(m_db.ExperimentKey("distanceMeasurements::3::2"), FloatBytes({2, 0, 0, 0, 0}));
  m_db.Put(m_db.ExperimentKey("distanceMeasurements::3::4"), FloatBytes({9, 0, 0, 0, 0}));
  // A short record is skipped with a warning, not thrown.
  m_db.Put(m_db.ExperimentKey("distanceMeasurements::3::5"), "abc");
  // Older records hold memory units: they are stored again divided, then deleted.
  m_db.WriteVec3("voxelSize", {1, 1, 2});
  m_db.WriteInt("numberOfAngles", 1);
  // The point where the legs meet comes first, then the ends (2, 0, 0) and (0, 0, 4), then a
  // stored angle of 0. Loading works the angle out again and gets 90.
  m_db.Put(m_db.ExperimentKey("angles::1"), FloatBytes({0, 0, 0, 2, 0, 0, 0, 0, 4, 0}));

  Manager& manager = *m_core.GetProject()->GetMeasuringToolManager();
  // Capturing starts after the set-up, so the warning found below comes from the load.
  OvTest::LogCapture log;
  manager.LoadMeasurements(m_db);
  EXPECT_TRUE(log.Contains("W: ")) << log.Text();
  const auto polylines = manager.GetLengthMeasurements();
  ASSERT_EQ(polylines.size(), 2u);
  EXPECT_EQ(polylines[0][1].position, glm::vec3(3, 4, 0));
  EXPECT_FLOAT_EQ(polylines[0][1].totalLength, 5.0f);  // recomputed, not the stored 9
  ASSERT_EQ(polylines[1].size(), 3u);
  // The last of the three is the zero anchor standing in the gap, not the (9, 0, 0) stored under
  // number 4.
  EXPECT_EQ(polylines[1][2].position, glm::vec3(0));
  EXPECT_EQ(manager.GetLabels().size(), 3u);
  EXPECT_EQ(manager.GetLabels()[2]->GetId(), 3);

  ASSERT_EQ(manager.GetAngleMeasurements().size(), 1u);
  EXPECT_EQ(manager.GetAngleMeasurements()[0].ref2, glm::vec3(0, 0, 4));
  EXPECT_NEAR(manager.GetAngleMeasurements()[0].angle, 90.0f, 1e-4);
  EXPECT_TRUE(Record("angles::1").empty());
  // The z of the third point, 4 in memory units, is divided by the voxel size of 2.
  EXPECT_EQ(Floats(Record("angleMeasurements::1"))[8], 2.0f);
}

TEST_F(MeasuringStoreTest, DeletingAnOlderPolylineRenumbersItsLabels) {
  OpenProject("mm");
  Manager& manager = *m_core.GetProject()->GetMeasuringToolManager();
  manager.LoadMeasurements(m_db);
  for (int i = 0; i < 3; ++i) {
    manager.AddDistance({{float(i), 0, 0}, {float(i), 1, 0}}, {0, 1});
    manager.AddLabel({float(i), 0.5f, 0});
    manager.AddLabel({float(i), 0.5f, 0});  // a second label for one polyline is not made
  }
  ASSERT_EQ(manager.GetLabels().size(), 3u);
  // Kept for later: after the deletion this label becomes number 2, and its position must have
  // moved to that number's record.
  const glm::vec3 third = manager.GetLabels()[2]->GetSecondPosition();
  // Select the first polyline's anchor with the hand's tip right at it.
  ITransformation* placement = m_core.GetProject()->GetTransformation();
  // The search takes a world position, so the anchor's model position goes through the project's
  // placement first.
  const auto& selection =
      manager.SelectNearest(placement->ModelToWorld({0, 0, 0}), m_core.GetProject(), true);
  // Kind 1 stands for an anchor of a polyline. Without such a selection the deletion below would
  // prove nothing, hence the assert.
  ASSERT_EQ(selection.kind, 1);
  // One selected anchor takes its whole polyline along, and the label with it.
  manager.DeleteSelected(true);
  ASSERT_EQ(manager.GetLengthMeasurements().size(), 2u);
  EXPECT_EQ(manager.GetLengthMeasurements()[0][0].position, glm::vec3(1, 0, 0));
  ASSERT_EQ(manager.GetLabels().size(), 2u);
  EXPECT_EQ(manager.GetLabels()[1]->GetId(), 2);
  EXPECT_EQ(m_db.ReadVec3(m_db.ExperimentKey("measurementsLabelPos::2"), glm::vec3(-1)), third);
  EXPECT_TRUE(Record("measurementsLabelPos::3").empty());
  EXPECT_EQ(Int("numberOfMeasurements"), 2);
  // Polylines 2 and 3 moved down to 1 and 2, so no record may remain under 3; a leftover would
  // come back when a third polyline is counted again.
  EXPECT_TRUE(Record("distanceMeasurements::3::1").empty());
  // The lists were replaced: the selection is gone.
  EXPECT_EQ(manager.GetSelectedAnchor(selection), nullptr);
}

TEST_F(MeasuringStoreTest, SharedSectionsThatClaimTooMuchAreDropped) {
  OpenProject("mm");
  Manager& manager = *m_core.GetProject()->GetMeasuringToolManager();
  manager.LoadMeasurements(m_db);
  manager.AddAngle({1, 0, 0}, {0, 0, 0}, {0, 1, 0});
  StateSync::WorldState& world = *m_core.GetWorldState();
  world.SetChanged(true);
  // A first pass with the section that AddAngle filled leaves the angle alone, so a change further
  // down can only come from the bad text.
  manager.Update(nullptr, m_core.GetProject(), nullptr);
  EXPECT_EQ(manager.GetAngleMeasurements().size(), 1u);
  // A 40-byte text: its length reads as a count of 40 angles in 44 bytes.
  world.WriteSection(14, std::string(40, '\0'));
  OvTest::LogCapture log;
  manager.Update(nullptr, m_core.GetProject(), nullptr);
  manager.Update(nullptr, m_core.GetProject(), nullptr);
  EXPECT_EQ(manager.GetAngleMeasurements().size(), 1u);
  // Two passes over the same bad section give one message, so a section that stays bad does not
  // fill the log.
  EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
}

TEST_F(MeasuringStoreTest, ScaleBarSnapsToRoundLengths) {
  const struct {
    const char* unit;
    float scale;
    const char* text;
    // Counted in the project's unit, not in that of the text: 47 mm is shown as "5 cm" but snaps
    // to a scale of 50.
    float snapped;
  } cases[] = {
      {"\xCE\xBCm", 0.25f, "250 nm", 0.25f},
      {"mm", 7.3f, "7 mm", 7.0f},
      {"mm", 47.0f, "5 cm", 50.0f},
      {"m", 1.5f, "2 ", 2.0f},
      {"\xCE\xBCm", 123.4f, "120 \xCE\xBCm", 120.0f},
      {"\xCE\xBCm", 47.6f, "50 \xCE\xBCm", 50.0f},
      {"", 3.7f, "4 voxels", 4.0f},
      {"", 0.2f, "1 voxels", 1.0f},  // never a bar of no length
  };
  for (const auto& c : cases) {
    OpenProject(c.unit);
    Manager& manager = *m_core.GetProject()->GetMeasuringToolManager();
    manager.ResetScaleBar();
    // Setting the transform is what starts the snapping; no further call is needed before the text
    // and scales are read.
    manager.GetScaleBarObject()->SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(c.scale)));
    EXPECT_EQ(manager.GetScaleBarText(), c.text) << c.unit << " " << c.scale;
    EXPECT_NEAR(manager.GetScaleBarObject()->GetScale(), c.snapped, 1e-4) << c.text;
    // The bar has two scales, and both must take the snapped value.
    EXPECT_NEAR(manager.GetScaleBarObject()->GetSecondScale(), c.snapped, 1e-4) << c.text;
    // The manager was fetched from this project and is not used after the closing; the next case
    // fetches its own.
    m_core.CloseProjects();
  }
}

TEST_F(MeasuringStoreTest, AScaleBarOverVoxelsCountsTheirSize) {
  // A project whose space counts voxels of 2 um: a bar 47.6 voxels long is 95.2 um, shown as
  // 95 um and snapped to 47.5 voxels.
  m_db.WriteVec3("voxelSize", {2, 2, 2});
  OpenProject("\xCE\xBCm");
  Manager& manager = *m_core.GetProject()->GetMeasuringToolManager();
  // Set before loading. The same 47.6 snaps to 50 in the table above, where lengths are not
  // counted in voxels.
  manager.SetPositionsInVoxels(true);
  manager.LoadMeasurements(m_db);
  manager.ResetScaleBar();
  manager.GetScaleBarObject()->SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(47.6f)));
  EXPECT_EQ(manager.GetScaleBarText(), "95 \xCE\xBCm");
  EXPECT_NEAR(manager.GetScaleBarObject()->GetScale(), 47.5f, 1e-4);
}

TEST_F(MeasuringStoreTest, AZeroProjectScaleLeavesTheBar) {
  VoxelProject* project = OpenProject("mm");
  Manager& manager = *project->GetMeasuringToolManager();
  manager.ResetScaleBar();
  manager.GetScaleBarObject()->SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(7.3f)));
  project->GetTransformation()->SetScale(0.0f);
  // With a project scale of zero the new transform yields no new length, so the text remains that
  // of 7.3 snapped to 7.
  manager.GetScaleBarObject()->SetTransform(glm::scale(glm::mat4(1.0f), glm::vec3(3.0f)));
  EXPECT_EQ(manager.GetScaleBarText(), "7 mm");
}

// ---- Files

class MeasuringFilesTest : public MeasuringStoreTest {
 protected:
  // Left at its defaults, so coordinates read from or written to JSON keep their numbers.
  ProjectIO::CoordinateFrame m_frame;
};

TEST_F(MeasuringFilesTest, CsvRoundTrip) {
  m_db.WriteVec3("voxelSize", {1, 2, 3});
  const auto file = m_dir / "in.csv";
  OvTest::WriteFile(file, "x1,y1,z1,...,xn,yn,zn\n1,2,3,4,5,6\n");
  {
    // The inner scope ends this manager, so what follows rests on the database alone.
    Manager manager;
    manager.LoadMeasurements(m_db);
    ASSERT_TRUE(manager.IngestCSV(file.string()));
  }
  EXPECT_EQ(Record("distanceMeasurements::1::1"), FloatBytes({1, 1, 1, 0, 0}));
  const std::vector<float> second = Floats(Record("distanceMeasurements::1::2"));
  ASSERT_EQ(second.size(), 5u);
  // (4, 5, 6) divided by (1, 2, 3). The length below comes from the undivided points, which differ
  // by 3 on each axis: sqrt(9 + 9 + 9).
  EXPECT_EQ(glm::vec3(second[0], second[1], second[2]), glm::vec3(4, 2.5f, 2));
  EXPECT_FLOAT_EQ(second[4], std::sqrt(27.0f));
  EXPECT_EQ(Int("numberOfMeasurements"), 1);

  // A dump re-imports with the same count (the trailing comma and line end make no anchor).
  Manager out;
  out.LoadMeasurements(m_db);
  const auto dumped = m_dir / "out.csv";
  ASSERT_TRUE(out.DumpCSV(dumped.string(), m_frame));
  const std::string text = OvTest::ReadFile(dumped);
  // The header is 21 characters and a line end. The numbers after it are memory units again,
  // multiplied back by the voxel size.
  EXPECT_EQ(text.substr(0, 22), "x1,y1,z1,...,xn,yn,zn\n");
  EXPECT_EQ(text.substr(22), "1.000000,2.000000,3.000000,4.000000,5.000000,6.000000,\n");
  Manager in;
  in.LoadMeasurements(m_db);
  ASSERT_TRUE(in.IngestCSV(dumped.string()));
  EXPECT_EQ(in.GetLengthMeasurements().size(), 1u);
  // The manager had already loaded one polyline; a count of 1 shows that an import replaces the
  // list and does not add to it.
  EXPECT_EQ(Int("numberOfMeasurements"), 1);
}

TEST_F(MeasuringFilesTest, BadFilesChangeNothing) {
  Manager manager;
  manager.LoadMeasurements(m_db);
  // The points are sqrt(3) apart, but the length of 1 passed in is stored as given, which marks
  // the record as the one written here.
  manager.AddDistance({{1, 1, 1}, {2, 2, 2}}, {0, 1});
  const auto bad = m_dir / "bad.csv";
  // The broken row follows one that parses, so a file must be read to its end before anything is
  // stored.
  OvTest::WriteFile(bad, "x1,y1,z1,...,xn,yn,zn\n1,2,3\n4,five,6\n");
  OvTest::WriteFile(m_dir / "bad.json", "{\"measurements\": [{\"anchors\": [{\"x\": \"1\"}]}]}");
  // Numbers that make no whole anchor, and files without a measurement, replace nothing.
  OvTest::WriteFile(m_dir / "four.csv", "x1,y1,z1,...,xn,yn,zn\n1,2,3,4\n");
  OvTest::WriteFile(m_dir / "header.csv", "x1,y1,z1,...,xn,yn,zn\n");
  OvTest::WriteFile(m_dir / "none.json", "{\"angles\": null, \"measurements\": null}");
  const struct {
    std::filesystem::path path;
    bool csv;
  } cases[] = {{bad, true},
               {m_dir / "missing.csv", true},
               {m_dir / "four.csv", true},
               {m_dir / "header.csv", true},
               {m_dir / "bad.json", false},
               {m_dir / "none.json", false},
               {m_dir / "missing.json", false}};
  for (const auto& c : cases) {
    // A new capture for each case, so that one file's message cannot stand in for another's.
    OvTest::LogCapture log;
    EXPECT_FALSE(c.csv ? manager.IngestCSV(c.path.string())
                       : manager.IngestJSON(c.path.string(), m_frame))
        << c.path;
    EXPECT_TRUE(log.Contains("W: ") || log.Contains("E: ")) << c.path;
    EXPECT_EQ(Int("numberOfMeasurements"), 1) << c.path;
    EXPECT_EQ(Record("distanceMeasurements::1::2"), FloatBytes({2, 2, 2, 1, 1})) << c.path;
  }
  // An export to a folder that does not exist reports the failure.
  EXPECT_FALSE(manager.DumpCSV((m_dir / "no" / "such.csv").string(), m_frame));
  EXPECT_FALSE(manager.DumpJSON((m_dir / "no" / "such.json").string(), m_frame));
}

TEST_F(MeasuringFilesTest, JsonExportAndImport) {
  const auto empty = m_dir / "empty.json";
  {
    Manager manager;
    manager.LoadMeasurements(m_db);
    ASSERT_TRUE(manager.DumpJSON(empty.string(), m_frame));
  }
  std::string output;
  // Other programs parse the output to show that it is valid JSON, so python3 and jq must be
  // installed where the test runs.
  ASSERT_EQ(OvTest::RunCommand("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                               "print(d[\"measurements\"], d[\"angles\"])' " +
                                   OvTest::ShellQuote(empty.string()),
                               &output),
            0);
  // Empty lists are written as null under keys that are still present.
  EXPECT_EQ(output, "None None\n");
  ASSERT_EQ(OvTest::RunCommand("jq -c . " + OvTest::ShellQuote(empty.string()), &output), 0);
  EXPECT_EQ(output, "{\"angles\":null,\"measurements\":null}\n");

  // A commented document imports; a measurement without anchors still takes a number.
  const auto commented = m_dir / "commented.json";
  OvTest::WriteFile(commented,
                    "// measured by hand\n{\"measurements\": [\n"
                    "  {\"anchors\": [{\"x\": 0, \"y\": 0, \"z\": 0}, {\"x\": 3, \"y\": 4}]},\n"
                    "  {},\n"
                    "  {\"anchors\": [{\"x\": 1, \"y\": 1, \"z\": 1}]}],\n"
                    " /* one angle */ \"angles\": [{\"position\": {}, \"ref1\": {\"x\": 1},"
                    " \"ref2\": {\"y\": 2}}]}\n");
  Manager in;
  in.LoadMeasurements(m_db);
  ASSERT_TRUE(in.IngestJSON(commented.string(), m_frame));
  EXPECT_EQ(Int("numberOfMeasurements"), 3);
  EXPECT_TRUE(Record("distanceMeasurements::2::1").empty());
  // The anchor {3, 4} names no z, which reads as 0; its distance from the origin is then 5.
  EXPECT_EQ(Record("distanceMeasurements::1::2"), FloatBytes({3, 4, 0, 5, 5}));
  EXPECT_EQ(Int("numberOfAngles"), 1);
  // An empty position is the origin, and legs along x and y meet there at 90 degrees.
  EXPECT_NEAR(Floats(Record("angleMeasurements::1"))[9], 90.0f, 1e-4);

  // Exported again, the document holds both lists, lengths recomputed.
  Manager out;
  out.LoadMeasurements(m_db);
  const auto full = m_dir / "full.json";
  ASSERT_TRUE(out.DumpJSON(full.string(), m_frame));
  ASSERT_EQ(
      OvTest::RunCommand("python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                         "print(d[\"measurements\"][0][\"length\"], len(d[\"measurements\"]), "
                         "round(d[\"angles\"][0][\"angle\"], 3))' " +
                             OvTest::ShellQuote(full.string()),
                         &output),
      0);
  // Three numbers were stored, but the measurement without anchors and the one with a single
  // anchor make no polyline, so one is exported.
  EXPECT_EQ(output, "5.0 1 90.0\n");
}

}  // namespace
