/*
 * Checks the onion tracking manager against a real database, a Core with shared state and the
 * vertices it draws. An edit changes the series in memory, then their record in the database, and
 * publishes all series with a hash in the shared state, and the tests compare these places with
 * each other. Expected records are built byte by byte, so that a change of the stored layout is
 * noticed. The fixture gives the core its project before it injects the core and the database into
 * the manager, and injecting a database loads its series. Update then places handles, writes held
 * ones, adopts a peer's series and draws.
 */
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/qfserialisationtypes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepointobject.h"
#include "interactiveobject/objectscene.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"
#include "support/testdb.h"

namespace {

using Onion = OnionTrackingManager;

// Builds a record without the manager's help: 12 bytes of colour, a 4-byte count, then 16 bytes
// per point, so one point makes 32 bytes. Points must be passed in ascending frame order, as the
// results are compared byte for byte. Positions are given as stored, that is, divided by the voxel
// size.
std::string OnionRecordBytes(glm::ivec3 colour, std::vector<std::pair<int32_t, glm::vec3>> points) {
  std::string bytes;
  const auto append = [&bytes](const void* p, size_t n) {
    bytes.append(static_cast<const char*>(p), n);
  };
  append(&colour, 12);
  const int32_t count = int32_t(points.size());
  append(&count, 4);
  for (const auto& [frame, p] : points) {
    append(&frame, 4);
    append(&p, 12);
  }
  return bytes;
}

std::string OnionSha256Sum(const std::filesystem::path& file) {
  const std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // The buffer has one byte more than the 64 hex digits that are read. A failed command gives a
  // shorter or empty text, which then fails the comparison.
  if (!pipe) return {};
  char buffer[65] = {};
  const size_t read = fread(buffer, 1, 64, pipe);
  pclose(pipe);
  return std::string(buffer, read);
}

// A volume project over an in-memory file of ten frames, shown at frame 0.
class OnionManagerProject : public VoxelProject {
 public:
  OnionManagerProject() {
    OvTest::MemoryProject::Options options;
    options.frames = 10;
    SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    LoadFrame(0, false);
  }
};

// A manager over a fresh database, on a core whose current project is that volume project
// (drawn and shared through that core).
class OnionTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
    m_project = new OnionManagerProject();
    ASSERT_EQ(m_project->GetCurrentFrameId(), 0);
    m_core.SetProject(m_project);
    m_manager.InjectCore(&m_core);
    m_manager.InjectDB(m_db);
  }
  // The result of Get is ignored on purpose: an absent record reads as an empty string, which the
  // tests use to check for deletion.
  std::string Record(const std::string& name) {
    std::string bytes;
    m_db.Get(m_db.ExperimentKey(name), bytes);
    return bytes;
  }
  std::vector<std::pair<std::string, std::string>> AllRecords() {
    std::vector<std::pair<std::string, std::string>> records;
    // The empty prefix matches every key, so this sees any record written under an unexpected name
    // too.
    for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(""); it.Valid(); it.Next())
      records.emplace_back(it.GetKey(), it.ValueSlice().ToString());
    return records;
  }
  std::vector<int> Numbers() const {
    std::vector<int> numbers;
    for (const auto& [number, series] : m_manager.GetSeries()) numbers.push_back(number);
    return numbers;
  }
  // Throws std::out_of_range when no series has this number.
  InteractiveObjectPtr Handle(int number) const {
    return m_manager.GetSeries().at(number).m_grabHandle;
  }
  std::string SharedHash() const {
    auto text = m_core.GetWorldState()->GetField<std::array<char, 65>>(
        StateSync::RecordOffset::MultiTrackingHash);
    // The field has room for 64 digits and a terminator. Setting the last byte keeps the
    // conversion to a string inside the array, whatever the field holds.
    text.back() = '\0';
    return text.data();
  }

  // The order of the members matters: they are destroyed from the last to the first, so the
  // manager goes before the core and the database it uses, and the database before its directory.
  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  Core m_core{glm::ivec2(72, 72), true};
  VoxelProject* m_project = nullptr;  // owned by the core
  Onion m_manager;
};

TEST(OnionPalette, LookupsAndTheirFallbacks) {
  EXPECT_EQ(GetOnionColorByName("Violet"), 6);
  EXPECT_EQ(GetOnionColorByName("Eraser"), 7);
  // 8 is the result for a name or a colour that is not found, and lower-case "red" is not found.
  EXPECT_EQ(GetOnionColorByName("red"), 8);
  EXPECT_EQ(GetOnionColorByValue({255, 127, 0}), 1);
  // Black is the value of entry 7, the eraser, yet looking it up by value gives 8, so the eraser
  // can be found by its name alone.
  EXPECT_EQ(GetOnionColorByValue({0, 0, 0}), 8);
  EXPECT_EQ(GetOnionColorName(8), "Unknown");
  // An index past "Unknown" gives an empty name instead of an error.
  EXPECT_EQ(GetOnionColorName(9), "");
  EXPECT_EQ(GetOnionColorValue(7), glm::ivec3(0));
  EXPECT_EQ(GetOnionColorValue(0), glm::ivec3(240, 0, 15));
  EXPECT_FLOAT_EQ(GetOnionPointRadius(), 0.003f);
}

TEST_F(OnionTrackingTest, NumbersRecordsAndTheSharedHash) {
  // Memory holds positions as given, while records hold them divided by the voxel size: the third
  // series lies at 6 and is stored as 3.
  m_db.WriteVec3("voxelSize", {2, 2, 2});
  const glm::ivec3 red(240, 0, 15);
  for (int i = 0; i < 3; ++i) m_manager.CreatePointSeries(i, glm::vec3(2 * i + 2), red);
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Record("multiTracking::3"), OnionRecordBytes(red, {{2, glm::vec3(3)}}));
  // Handles are registered, placed and of no radius.
  const auto handles = m_manager.GetObjectScene()->GetGroup("Default");
  ASSERT_EQ(handles.size(), 3u);
  EXPECT_EQ(handles[2]->GetPosition(), glm::vec3(6));
  EXPECT_EQ(std::static_pointer_cast<InteractivePointObject>(handles[2])->GetRadius(), 0.0f);

  // A new series gets the highest number in use plus one. With 3 deleted the next is 3 again, but
  // with 1 deleted the next is 4 and the gap stays open.
  m_manager.DeleteSeries(Handle(3));
  EXPECT_EQ(Record("multiTracking::3"), "");
  m_manager.CreatePointSeries(7, glm::vec3(1), red);
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
  m_manager.DeleteSeries(Handle(1));
  m_manager.CreatePointSeries(8, glm::vec3(1), red);
  EXPECT_EQ(Numbers(), (std::vector<int>{2, 3, 4}));

  // The shared hash is the outside tool's digest of the blob, which lists the series.
  const std::string blob = Onion::EncodeSeriesBlob(m_manager.GetSeries());
  // The blob is a 4-byte count, then for each series 20 bytes (number, colour and point count) and
  // 16 bytes per point: 4 + 3 * 36 = 112.
  ASSERT_EQ(blob.size(), 4u + 3 * (20 + 16));
  int32_t count = 0, first = 0;
  std::memcpy(&count, blob.data(), 4);
  std::memcpy(&first, blob.data() + 4, 4);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(first, 2);
  OvTest::WriteFile(m_dir / "blob", blob);
  EXPECT_EQ(SharedHash(), OnionSha256Sum(m_dir / "blob"));
  std::map<int, Onion::OnionPointSeries> shared;
  m_core.GetWorldState()->ReadOnionSeriesSection(25, shared);
  EXPECT_EQ(shared.size(), 3u);
  // Shared positions are not divided by the voxel size: the point is read back as 1, where its
  // record would hold 0.5.
  EXPECT_EQ(shared.at(4).m_framePositions.at(8), glm::vec3(1));

  // A handle no series owns changes nothing; removing the last point deletes the series.
  m_manager.ChangeSeriesColor({1, 2, 3}, std::make_shared<InteractivePointObject>());
  m_manager.RemovePointFromSeries(8, std::make_shared<InteractivePointObject>());
  // A copy of the handle is kept because the series that owns it is about to be erased, and the
  // check that it was disabled comes later.
  const InteractiveObjectPtr last = Handle(4);
  m_manager.RemovePointFromSeries(3, last);  // no point at that frame
  EXPECT_EQ(Numbers(), (std::vector<int>{2, 3, 4}));
  m_manager.RemovePointFromSeries(8, last);
  EXPECT_EQ(Numbers(), (std::vector<int>{2, 3}));
  EXPECT_FALSE(last->m_enabled);
  EXPECT_EQ(Record("multiTracking::4"), "");
}

TEST_F(OnionTrackingTest, DemoModeEditsMemoryAndSharingButNoRecord) {
  // The setting is global, so the test switches it off again at its end.
  ConfigManager::SetBoolVariable("demoMode", true);
  m_manager.CreatePointSeries(0, glm::vec3(1), {0, 0, 255});
  m_manager.ChangeSeriesColor({0, 255, 255}, Handle(1));
  EXPECT_EQ(m_manager.GetSeries().at(1).m_color, glm::ivec3(0, 255, 255));
  // A digest of 64 hex digits shows that the edits were shared, while the next check shows that
  // nothing was stored.
  EXPECT_EQ(SharedHash().size(), 64u);
  EXPECT_TRUE(AllRecords().empty());
  ConfigManager::SetBoolVariable("demoMode", false);
}

TEST_F(OnionTrackingTest, LoadingConvertsOlderRecordsAndSkipsUnnumberedKeys) {
  m_db.WriteVec3("voxelSize", {2, 2, 2});
  // Records under the older prefix hold undivided positions. With a voxel size of 2, (2, 4, 6) is
  // rewritten under the new prefix as (1, 2, 3), the old key is removed, and memory still gets (2,
  // 4, 6).
  m_db.Put(m_db.ExperimentKey("onion_series::5"), OnionRecordBytes({0, 0, 255}, {{1, {2, 4, 6}}}));
  m_db.Put(m_db.ExperimentKey("multiTracking::x"), OnionRecordBytes({0, 0, 255}, {{1, {1, 1, 1}}}));
  OvTest::LogCapture log;
  Onion manager;
  // Loading happens inside this call, so the log capture has to start before it. No core has been
  // injected, and loading must work without one.
  manager.InjectDB(m_db);
  EXPECT_EQ(Record("onion_series::5"), "");
  EXPECT_EQ(Record("multiTracking::5"), OnionRecordBytes({0, 0, 255}, {{1, {1, 2, 3}}}));
  ASSERT_EQ(manager.GetSeries().size(), 1u);
  const auto& series = manager.GetSeries().at(5);
  EXPECT_EQ(series.m_framePositions.at(1), glm::vec3(2, 4, 6));
  // The loaded handle has no position yet. The mark makes a later Update place it.
  EXPECT_TRUE(series.m_isGrabHandleDirty);
  EXPECT_TRUE(log.Contains("multiTracking::x"));
}

TEST_F(OnionTrackingTest, DrawingDimsHeldPointsAndFadesFromThePreviousOne) {
  ConfigManager::SetFloatVariable("radiusMultiplier", 1.0f);
  ConfigManager::SetBoolVariable("showOnionSeriesNumbers", false);
  ConfigManager::SetBoolVariable("showOnionTrails", false);
  // Frame 0 is current. Series 1 has points at -4 and 3: held from -4, dimmed, with a
  // segment of no length; series 2 is at 0: full colour, no segment.
  const glm::ivec3 blue(0, 0, 255), green(0, 240, 15);
  // Creating the series first gives them the numbers 1 and 2. The record of series 1 is then
  // overwritten with a second point, and injecting the database again loads it.
  m_manager.CreatePointSeries(-4, glm::vec3(1), blue);
  m_manager.CreatePointSeries(0, glm::vec3(2), green);
  m_db.Put(m_db.ExperimentKey("multiTracking::1"),
           OnionRecordBytes(blue, {{-4, glm::vec3(1)}, {3, glm::vec3(5)}}));
  m_manager.InjectDB(m_db);
  // Each Update draws into a new renderer, so the vertices are those of one call.
  GeometryRenderer drawn;
  m_manager.Update(m_project, &drawn, nullptr);
  const auto& v = drawn.GetVertices();
  // The four vertices are the two ends of series 1's segment, its point, and the point of series
  // 2.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].position, glm::vec3(1));
  EXPECT_EQ(v[0].colour.a, 0);
  EXPECT_EQ(v[1].position, glm::vec3(1));
  EXPECT_EQ(v[1].colour.a, 40);
  // The segment is a fifth of the point radius: 0.003 * 0.2. Its alpha rises from 0 at the earlier
  // end to 40.
  EXPECT_FLOAT_EQ(v[1].size, 0.0006f);
  // A point held over from an earlier frame keeps a fifth of its colour, 255 * 0.2 = 51, at full
  // opacity and size.
  EXPECT_EQ(glm::ivec4(v[2].colour), glm::ivec4(0, 0, 51, 255));
  EXPECT_FLOAT_EQ(v[2].size, 0.003f);
  EXPECT_EQ(v[3].position, glm::vec3(2));
  EXPECT_EQ(glm::ivec4(v[3].colour), glm::ivec4(0, 240, 15, 255));
  // The loaded handle went to the first point at or after the frame, then to the shown one.
  EXPECT_EQ(Handle(1)->GetPosition(), glm::vec3(1));
  EXPECT_TRUE(Handle(1)->m_enabled);
  // The highlight comes before the point; hidden points disable the handles.
  m_manager.SetHighlightedPoint(Handle(2));
  GeometryRenderer highlighted;
  m_manager.Update(m_project, &highlighted, nullptr);
  // The highlight adds one vertex at index 3, between the point of series 1 and that of series 2,
  // which moves to index 4.
  ASSERT_EQ(highlighted.GetVertices().size(), 5u);
  EXPECT_EQ(glm::ivec4(highlighted.GetVertices()[3].colour), glm::ivec4(255, 60, 0, 255));
  m_manager.SetShowPoints(false);
  GeometryRenderer hidden;
  m_manager.Update(m_project, &hidden, nullptr);
  EXPECT_TRUE(hidden.GetVertices().empty());
  EXPECT_FALSE(Handle(1)->m_enabled);
}

TEST_F(OnionTrackingTest, HeldHandlesWriteTheFrameAndTrailsRunBack) {
  ConfigManager::SetFloatVariable("radiusMultiplier", 1.0f);
  ConfigManager::SetBoolVariable("showOnionTrails", true);
  m_manager.CreatePointSeries(-5, glm::vec3(1), {0, 0, 255});
  GeometryRenderer first;
  m_manager.Update(m_project, &first, nullptr);
  // Held: the next update writes the handle's position into the current frame and stores it.
  Handle(1)->m_grabbed = true;
  Handle(1)->SetPosition(glm::vec3(9));
  GeometryRenderer held;
  m_manager.Update(m_project, &held, nullptr);
  // The point goes to frame 0, the current one, as a new entry. The point at -5 that was on
  // display is left as it was.
  EXPECT_EQ(m_manager.GetSeries().at(1).m_framePositions.at(0), glm::vec3(9));
  EXPECT_EQ(Record("multiTracking::1"),
            OnionRecordBytes({0, 0, 255}, {{-5, glm::vec3(1)}, {0, glm::vec3(9)}}));
  Handle(1)->m_grabbed = false;

  // Two frames before the current one make a trail, from the latest back to the first.
  m_db.Put(m_db.ExperimentKey("multiTracking::1"),
           OnionRecordBytes({0, 0, 255}, {{-5, glm::vec3(1)}, {-2, glm::vec3(2)}}));
  m_manager.InjectDB(m_db);
  GeometryRenderer trail;
  m_manager.Update(m_project, &trail, nullptr);
  const auto& v = trail.GetVertices();
  // The first three vertices are the segment and the held point, as without trails. The last two
  // are the trail from frame -2 back to frame -5.
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[3].position, glm::vec3(2));
  EXPECT_EQ(v[4].position, glm::vec3(1));
  EXPECT_EQ(v[4].colour.a, 100);
  // The dirty handle went to the display position (no frame at or after 0).
  EXPECT_EQ(Handle(1)->GetPosition(), glm::vec3(2));
}

TEST_F(OnionTrackingTest, SharedSeriesAreAdoptedWhenNobodyDrags) {
  m_manager.CreatePointSeries(0, glm::vec3(1), {255, 127, 0});
  StateSync::WorldState* state = m_core.GetWorldState();
  // A peer's state: two series under a new hash.
  Onion::MultiTrackingPoints peer;
  // The peer's series carry no handles, so the manager has to create its own when it adopts them.
  peer[4].m_color = glm::ivec3(0, 0, 255);
  peer[4].m_framePositions[0] = glm::vec3(7);
  peer[9].m_framePositions[-1] = glm::vec3(8);
  state->WriteSection(25, std::map<int32_t, Onion::OnionPointSeries>(peer.begin(), peer.end()));
  std::array<char, 65> hash{};
  // The text is not a digest of the section, and the series are still adopted. What counts is that
  // it differs from the hash the manager holds.
  std::memcpy(hash.data(), "feed", 4);
  state->SetField(StateSync::RecordOffset::MultiTrackingHash, hash);
  state->SetChanged(true);

  GeometryRenderer renderer;
  // One dragging hand is enough to put off the adoption. The peer's state stays in place, and the
  // first Update after the release takes it.
  m_manager.SetIsDragging(true, false);
  m_manager.Update(m_project, &renderer, nullptr);
  EXPECT_EQ(Numbers(), (std::vector<int>{1})) << "not adopted while a hand drags";
  m_manager.SetIsDragging(false, false);
  m_manager.Update(m_project, &renderer, nullptr);
  EXPECT_EQ(Numbers(), (std::vector<int>{4, 9}));
  // Series 9 has its only point at frame -1, so at frame 0 its handle goes to that held position.
  EXPECT_EQ(Handle(9)->GetPosition(), glm::vec3(8));
  EXPECT_FALSE(m_manager.GetSeries().at(9).m_isGrabHandleDirty);
  // Two objects and not three: the handle of the replaced series 1 has left the scene.
  EXPECT_EQ(m_manager.GetObjectScene()->GetGroup("Default").size(), 2u);
  EXPECT_EQ(Record("multiTracking::4"), "") << "adopted series are not stored";

  // A damaged blob (a million series claimed in 40 bytes) keeps what is held, warned once.
  std::map<int32_t, Onion::OnionPointSeries> one;
  one[1].m_framePositions[0] = glm::vec3(1);
  state->WriteSection(25, one);
  // One series with one point takes 4 + 20 + 16 = 40 bytes.
  ASSERT_EQ(state->GetSectionBytes(25).size(), 40u);
  QF::FileHandle stream = state->GetSectionStream();  // shares the section bytes
  const int32_t claimed = 1000000;
  // The count sits at the very start of the section. Overwriting it leaves the length at 40 bytes,
  // so the claim can be refused by comparing it with what is there.
  std::memcpy(stream.GetPointer() + state->GetSectionOffset(25), &claimed, 4);
  std::vector<std::string> lines;
  {
    OvTest::LogCapture log;
    // Without another hash the manager would not read the section again. The second Update sees
    // the same hash and must not repeat the warning.
    std::memcpy(hash.data(), "beef", 4);
    state->SetField(StateSync::RecordOffset::MultiTrackingHash, hash);
    m_manager.Update(m_project, &renderer, nullptr);
    m_manager.Update(m_project, &renderer, nullptr);
    lines = log.Lines();
  }
  EXPECT_EQ(Numbers(), (std::vector<int>{4, 9}));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("shared series could not be read") != l.npos;
                          }),
            1);
}

TEST_F(OnionTrackingTest, CsvExportAndImport) {
  m_db.WriteVec3("voxelSize", {2, 2, 2});
  // This colour is not in the palette, and the file holds names, so it is exported as "Unknown".
  m_manager.CreatePointSeries(3, {1, 2, 3}, {10, 20, 30});
  m_manager.CreatePointSeries(-1, {0.5f, 0, -1}, {0, 240, 15});
  const ProjectIO::CoordinateFrame frame({2, 2, 2}, {10, 10, 10});
  ASSERT_TRUE(m_manager.DumpCSV((m_dir / "out.csv").string(), frame));
  EXPECT_EQ(OvTest::ReadFile(m_dir / "out.csv"),
            "SERIES,COLOR,FRAME,X,Y,Z\n"
            "1,Unknown,3,1.000000,2.000000,3.000000\n"
            "2,Green,-1,0.500000,0.000000,-1.000000\n");
  EXPECT_FALSE(m_manager.DumpCSV((m_dir / "missing" / "out.csv").string(), frame));

  const ProjectIO::CoordinateFrame plain;
  // A snapshot of the whole database. Each refused file must leave it unchanged, even one such as
  // five.csv, where a valid line comes before the bad one.
  const auto records = AllRecords();
  // Line numbers in the messages start at 1 and include the header when there is one. A value such
  // as 3e99, too large for a float, is refused like a text that is no number.
  const struct {
    const char* name;
    const char* text;
    const char* message;
  } bad[] = {
      {"five.csv", "SERIES,COLOR,FRAME,X,Y,Z\n1,Red,0,1,2,3\n1,Red,1,2,3\n",
       "Invalid number of fields in line 3 of imported onion tracking CSV."},
      {"seven.csv", "1,Red,0,1,2,3,4\n", "Invalid number of fields in line 1"},
      {"frame.csv", "1,Red,zero,1,2,3\n", "line 1: the frame"},
      {"number.csv", "x,Red,0,1,2,3\n", "line 1: the series"},
      {"coordinate.csv", "1,Red,0,1,2,3e99\n", "line 1: a coordinate"},
      {"blank.csv", "1,Red,0,1,2,\n", "line 1: a coordinate"},
      {"nan.csv", "1,Red,0,nan,2,3\n", "line 1: a coordinate is not a finite number"},
      {"inf.csv", "1,Red,0,1,2,inf\n", "line 1: a coordinate is not a finite number"},
      // A file without a point would leave no series.
      {"empty.csv", "SERIES,COLOR,FRAME,X,Y,Z\n", "empty.csv: it holds no onion series point"},
  };
  for (const auto& c : bad) {
    OvTest::WriteFile(m_dir / c.name, c.text);
    OvTest::LogCapture log;
    EXPECT_FALSE(m_manager.IngestCSV((m_dir / c.name).string(), plain)) << c.name;
    EXPECT_TRUE(log.Contains("Onion series import failed: ")) << c.name;
    EXPECT_TRUE(log.Contains(c.message)) << c.name << ": " << log.Text();
    EXPECT_EQ(AllRecords(), records) << c.name;
  }
  EXPECT_FALSE(m_manager.IngestCSV((m_dir / "absent.csv").string(), plain));

  // CR LF reads as LF; repeated frames keep the last position; "Eraser" has no colour.
  const std::string lf =
      "SERIES,COLOR,FRAME,X,Y,Z\n7,Blue,0,1,2,3\n7,Red,0,4,5,6\n 8 ,Eraser,2,-1,0,1\n  \n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Both texts are imported into the same database, so the second pass also shows that an import
  // replaces the series of the one before.
  for (const std::string& text : {lf, crlf}) {
    OvTest::WriteFile(m_dir / "in.csv", text);
    ASSERT_TRUE(m_manager.IngestCSV((m_dir / "in.csv").string(), plain));
    // Series 1 existed before the import and is not in the file. Its record is gone, so an import
    // replaces the stored series and does not add to them.
    EXPECT_EQ(Record("multiTracking::1"), "");
    // For a repeated series the first colour stays, Blue and not Red, while for a repeated frame
    // the last position wins.
    EXPECT_EQ(Record("multiTracking::7"), OnionRecordBytes({0, 0, 255}, {{0, {4, 5, 6}}}));
    // The blanks around " 8 " are ignored, and the eraser is stored as black.
    EXPECT_EQ(Record("multiTracking::8"), OnionRecordBytes({0, 0, 0}, {{2, {-1, 0, 1}}}));
  }
  // An import changes records alone. The manager goes on holding its earlier series.
  EXPECT_EQ(Numbers(), (std::vector<int>{1, 2})) << "memory is untouched";
}

}  // namespace
