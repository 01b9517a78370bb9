// Project metadata over a real LevelDB database, checked from outside with python3-plyvel:
// selection of experiments, single records, render defaults, thresholds, labels, meshes and
// tags, the order of the operation slots, the annotation families (counting points, traces,
// measurements, structures, multivariate tables, region bounds) and the mesh file jobs.
#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/pdbmanager/molecularstructure.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/swcmanager/swcp.h"
#include "platform/messagebox.h"
#include "projectfileio/projectmeta.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "testproject.h"

namespace {

using OvTest::Hex;
using Records = std::map<std::string, std::string>;

// Builds the stored form of a text: a 4-byte count in host byte order, then the characters with no
// terminator. On a little-endian machine "x 0.0" becomes 05 00 00 00 followed by its five
// characters. Tests use it for expected slider texts and to plant a label past the label
// operations.
std::string LengthPrefixed(const std::string& s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + s;
}

// Gives each test its own LevelDB database in a fresh temporary folder. Tests act through
// m_project, plant or damage raw records through Db(), and compare what reached the disk through
// Dump().
class ProjectMetaTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test works on a project without
  // an open database.
  void SetUp() override {
    m_project = OvTest::MakeTestProject(m_dir / "db");
    ASSERT_TRUE(m_project->Open());
  }
  // The accessor the project itself works with, not a second opening, so a record put here is what
  // the next project call reads.
  ProjectIO::DBAccessor& Db() { return m_project->Database(); }
  // Reads the closed database with plyvel, then opens it again.
  Records Dump() {
    // LevelDB lets one holder at a time open a database, so the project has to let go before the
    // dump can read it. No mesh job may still be running at this point.
    Db().Close();
    Records records = OvTest::DumpLevelDB(m_dir / "db");
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. A failed reopening is
    // recorded and the records read so far are still returned.
    EXPECT_TRUE(m_project->Open());
    return records;
  }
  // Declared before m_project and therefore destroyed after it: the project goes while its folder
  // still exists.
  OvTest::TempDir m_dir;
  std::shared_ptr<OvTest::TestProject> m_project;
};

// --- slots

template <typename MemberPointer>
long Slot(MemberPointer pointer) {
  // g++ (Itanium ABI): a virtual member pointer holds 1 + its byte offset in the table.
  struct {
    // The first word of the member pointer. For the third virtual function with 8-byte pointers it
    // is 17, that is 1 + 2 * 8, and (17 - 1) / 8 gives slot 2.
    uintptr_t function;
    ptrdiff_t adjust;
  } raw;
  // The copy below reads as many bytes as this struct has, so a compiler with another member
  // pointer layout must stop the build here instead of yielding wrong slots.
  static_assert(sizeof(raw) == sizeof(pointer));
  std::memcpy(&raw, &pointer, sizeof raw);
  // An even word is the address of a non-virtual function. An operation that stopped being virtual
  // is caught here, before its address is turned into a meaningless slot number.
  EXPECT_EQ(raw.function & 1, 1u);
  return static_cast<long>((raw.function - 1) / sizeof(void*));
}

// Pins the order of the virtual table, which code compiled against the interface relies on when it
// calls by position. Inserting, removing or moving an operation shifts the ones after it, so the
// first mismatch printed points at the place of the change.
TEST(ProjectMetaSlots, OperationsHoldTheirFixedPositions) {
  using M = ProjectIO::ProjectMeta;
  // The order of this list is the expectation itself: the entry at index i must sit in slot i. A
  // new operation belongs after these, not between them.
  const long slots[] = {Slot(&M::DeleteExperiment),
                        Slot(&M::AddExperiment),
                        Slot(&M::SetExperiment),
                        Slot(&M::CopyAnnotations),
                        Slot(&M::CopyExperiment),
                        Slot(&M::GetCurrentExperiment),
                        Slot(&M::GetCutplanes),
                        Slot(&M::SetCoordinateFrame),
                        Slot(&M::GetNumberOfCounts),
                        Slot(&M::DeleteCounts),
                        Slot(&M::ExportCountJSON),
                        Slot(&M::ExportCountCSV),
                        Slot(&M::ImportCountJSON),
                        Slot(&M::ImportCountCSV),
                        Slot(&M::ImportCountCSVFromVaa3D),
                        Slot(&M::ImportCountLists),
                        Slot(&M::GetNumberOfOnionSeries),
                        Slot(&M::DeleteOnionSeries),
                        Slot(&M::ExportOnionSeriesCSV),
                        Slot(&M::ImportOnionSeriesCSV),
                        Slot(&M::GetNumberOfTraces),
                        Slot(&M::DeleteTraces),
                        Slot(&M::ExportTraceJSON),
                        Slot(&M::ExportTraceCSV),
                        Slot(&M::ImportTraceJSON),
                        Slot(&M::ImportTraceCSV),
                        Slot(&M::GetNumberOfMeasurements),
                        Slot(&M::DeleteMeasurements),
                        Slot(&M::ExportMeasurementJSON),
                        Slot(&M::ExportMeasurementCSV),
                        Slot(&M::ImportMeasurementJSON),
                        Slot(&M::ImportMeasurementCSV),
                        Slot(&M::GetNumberOfSkeletonNodes),
                        Slot(&M::DeleteSkeletons),
                        Slot(&M::ExportSkeletonHOC),
                        Slot(&M::ExportSkeletonSWC),
                        Slot(&M::ExportSkeletonCSV),
                        Slot(&M::ExportAdjacencyListCSV),
                        Slot(&M::ImportSkeletonSWC),
                        Slot(&M::ImportSkeletonSWCFromVaa3D),
                        Slot(&M::ImportSkeletonHOC),
                        Slot(&M::ImportSWCGraph),
                        Slot(&M::ImportMeshOBJs),
                        Slot(&M::ImportMeshOBJsSync),
                        Slot(&M::ExportMeshOBJs),
                        Slot(&M::CancelMeshIO),
                        Slot(&M::GetMeshIOPercentage),
                        Slot(&M::GetMeshIOName),
                        Slot(&M::GetMeshIOItemizedProgress),
                        Slot(&M::GetMeshNamesAndSizes),
                        Slot(&M::DeleteMeshByName),
                        Slot(&M::RenameMesh),
                        Slot(&M::DeleteAllMeshes),
                        Slot(&M::SetMeshColor),
                        Slot(&M::RandomizeMeshColors),
                        Slot(&M::GetMeshColors),
                        Slot(&M::SetPDB),
                        Slot(&M::GetPDBs),
                        Slot(&M::DeletePDB),
                        Slot(&M::EmbedPDBs),
                        Slot(&M::GetTags),
                        Slot(&M::CreateTag),
                        Slot(&M::DeleteTag),
                        Slot(&M::AddTagToMesh),
                        Slot(&M::RemoveTagFromMesh),
                        Slot(&M::GetMeshTags),
                        Slot(&M::SetTagOpacity),
                        Slot(&M::GetNumberOfReviewedMeshes),
                        Slot(&M::DeleteMeshReview),
                        Slot(&M::ExportMeshReviewJSON),
                        Slot(&M::ImportMeshReviewJSON),
                        Slot(&M::SetDVIDFields),
                        Slot(&M::GetDVIDServer),
                        Slot(&M::GetDVIDUUID),
                        Slot(&M::GetDVIDDataTypeName),
                        Slot(&M::CreateLabel),
                        Slot(&M::DeleteLabel),
                        Slot(&M::GetLabels),
                        Slot(&M::SetCitation),
                        Slot(&M::GetCitation),
                        Slot(&M::GetNumberOfMVDPoints),
                        Slot(&M::ImportMultivariateDataCSV),
                        Slot(&M::DeleteMultivariateData),
                        Slot(&M::GetMinROIPoint),
                        Slot(&M::GetMaxROIPoint),
                        Slot(&M::SetAcquisitionCoordinate),
                        Slot(&M::GetAcquisitionCoordinate),
                        Slot(&M::GetProjectName),
                        Slot(&M::SetLiveAcquisitionDirectory),
                        Slot(&M::GetLiveAcquisitionDirectory),
                        Slot(&M::SetLiveFilesPerImage),
                        Slot(&M::GetLiveFilesPerImage),
                        Slot(&M::GetBlockHash),
                        Slot(&M::SetBlockHash),
                        Slot(&M::ApplyWindowDefaults),
                        Slot(&M::ApplyContrastDefaults),
                        Slot(&M::ApplyAbsorptionModel),
                        Slot(&M::ApplyMIPModel)};
  // The loop below counts to a literal 98, so a list that lost an entry has to end the test here
  // before it is read past its end.
  ASSERT_EQ(std::size(slots), 98u);
  for (long i = 0; i < 98; ++i) EXPECT_EQ(slots[i], i);
  // The interface's own operations follow, beginning with the destructor.
  EXPECT_GE(Slot(&ProjectIO::ProjectImplInterface::InitMemoryReservation), 98);
}

// --- mesh files

// A flat grid of n x n vertices as OBJ text: (n - 1)^2 * 2 triangles.
std::string GridObj(int n) {
  std::string text;
  // Vertices go out row by row with x running fastest, which gives the vertex at (x, y) the OBJ
  // index y * n + x + 1. The face loop depends on this order.
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      text += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
  // Stops one short of the last row and column, because a cell needs a neighbour on both sides. A
  // 3 x 3 grid has 4 cells and 8 triangles; with n = 1 there are no faces at all.
  for (int y = 0; y + 1 < n; ++y)
    for (int x = 0; x + 1 < n; ++x) {
      // The corners of one cell, counted from 1 as OBJ does. For n = 3 the first cell has a = 1, b
      // = 2, c = 4, d = 5 and is split along a-d into 1 2 5 and 1 5 4, both wound the same way.
      const int a = y * n + x + 1, b = a + 1, c = a + n, d = c + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + "\n";
      text += "f " + std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(c) + "\n";
    }
  return text;
}

// Polls the mesh job until it reports 100 (at most a minute); the values seen, in order.
std::vector<float> PollToEnd(ProjectIO::ProjectMeta& project) {
  std::vector<float> seen;
  // A job that hangs ends the loop at this deadline. The returned values then lack a final 100, so
  // the caller's check fails instead of the test run standing still.
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Leaves as soon as 100 was seen. The call that reports 100 also retires the job and later calls
  // answer 0, so one more poll would add a 0 behind the 100 and break the callers' checks.
  while ((seen.empty() || seen.back() < 100.0f) && std::chrono::steady_clock::now() < end) {
    const float p = project.GetMeshIOPercentage();
    // Stores a value only when it differs from the one before, so the list shows the steps of the
    // job and not the number of polls. A fall in the percentage would still be kept and noticed.
    if (seen.empty() || p != seen.back()) seen.push_back(p);
    // Short enough to catch values between the start and 100 on the larger grid, while leaving the
    // worker time to run.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return seen;
}

// The names alone, in ascending order, because the project returns them as a map. The order of
// import therefore plays no part in the comparisons.
std::vector<std::string> MeshNames(ProjectIO::ProjectMeta& project, const std::string& experiment) {
  std::vector<std::string> names;
  for (const auto& [name, sizes] : project.GetMeshNamesAndSizes(experiment)) names.push_back(name);
  return names;
}

TEST_F(ProjectMetaTest, MeshFilesImportFromALineListAndExportAsObj) {
  // A tetrahedron: four vertices and four triangles. The face count at the end of the test comes
  // back to this 4.
  OvTest::WriteFile(m_dir / "a.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                                     "f 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n");
  OvTest::WriteFile(m_dir / "b.obj", GridObj(3));
  // CR LF separators (and a trailing line end) leave empty entries, which are skipped.
  const std::string list = (m_dir / "a.obj").string() + "\r\n" + (m_dir / "b.obj").string() + "\r\n";
  // True means only that the job was started. How it went shows in the polling and in the stored
  // names below.
  ASSERT_TRUE(m_project->ImportMeshOBJs("default", list));
  std::vector<float> seen = PollToEnd(*m_project);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100.0f);
  // A mesh is stored under its file name with the extension and without the folder. Further calls
  // address it by that name.
  EXPECT_EQ(MeshNames(*m_project, "default"), (std::vector<std::string>{"a.obj", "b.obj"}));

  // The synchronous import answers with the job's own result.
  EXPECT_TRUE(m_project->ImportMeshOBJsSync("default", {(m_dir / "a.obj").string(), ""}));
  // A synchronous import also leaves its finished job to be collected: the first poll reports 100
  // and clears it, the second finds no job and answers 0.
  EXPECT_EQ(m_project->GetMeshIOPercentage(), 100.0f);
  EXPECT_EQ(m_project->GetMeshIOPercentage(), 0.0f);

  // Export of the grid: percentages only rise, 100 comes once, then 0 and no job.
  OvTest::WriteFile(m_dir / "big.obj", GridObj(300));
  // This job's 100 is deliberately left uncollected. If it were still reported once the export
  // runs, the polling would stop at its first value and the check for more than two values would
  // fail.
  ASSERT_TRUE(m_project->ImportMeshOBJsSync("default", {(m_dir / "big.obj").string()}));
  const std::string out = (m_dir / "out" ).string();
  std::filesystem::create_directories(out);
  // The two lists are matched by position: the first name goes to the first path and the second to
  // the second. The large mesh comes first so that the export lasts long enough to be watched.
  ASSERT_TRUE(m_project->ExportMeshOBJs("default", "big.obj\na.obj",
                                        out + "/big.obj\n" + out + "/a.obj"));
  seen = PollToEnd(*m_project);
  // Equal neighbours were already dropped while polling, so sorted here means strictly rising.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GT(seen.size(), 2u) << "the export reports progress on its way";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 100.0f), 1);
  // The 100 has been collected by the polling, so percentage, name and item counts must all read
  // as if no job had ever run.
  EXPECT_EQ(m_project->GetMeshIOPercentage(), 0.0f);
  EXPECT_EQ(m_project->GetMeshIOName(), "");
  EXPECT_EQ(m_project->GetMeshIOItemizedProgress(), std::make_pair(0, 0));
  std::string counts;
  // An independent reader counts the faces of the exported files. The script prints one number a
  // line, a.obj first, although the export was given the files the other way round.
  ASSERT_EQ(OvTest::RunPython("import subprocess\n"
                              "for p in ['" + out + "/a.obj', '" + out + "/big.obj']:\n"
                              "  info = subprocess.run(['assimp', 'info', p], capture_output=True,"
                              " text=True).stdout\n"
                              "  print([l.split(':')[1].strip() for l in info.splitlines()"
                              " if l.startswith('Faces:')][0])\n",
                              &counts),
            0)
      << counts;
  // A grid of 300 has 299 x 299 cells of two triangles each, 178802 in all; the tetrahedron gives
  // the 4.
  EXPECT_EQ(counts, "4\n" + std::to_string(299 * 299 * 2) + "\n");
}

// A job must write to the experiment named when it was started, not to the one that is current
// when a file is finished.
TEST_F(ProjectMetaTest, ARunningMeshJobKeepsItsExperiment) {
  OvTest::WriteFile(m_dir / "big.obj", GridObj(300));
  OvTest::WriteFile(m_dir / "small.obj", GridObj(2));
  m_project->AddExperiment("b");
  // The large file comes first to keep the job busy past the switch below. The small one is then
  // stored after the switch, which is where a job that looked up the current experiment would go
  // wrong.
  ASSERT_TRUE(m_project->ImportMeshOBJs(
      "default", (m_dir / "big.obj").string() + "\n" + (m_dir / "small.obj").string()));
  // The host selects another experiment while the big file is still being read.
  m_project->SetExperiment("b");
  // Waiting for the end comes before the dump, which closes the database the job writes to.
  EXPECT_EQ(PollToEnd(*m_project).back(), 100.0f);
  EXPECT_EQ(MeshNames(*m_project, "b"), std::vector<std::string>());
  EXPECT_EQ(MeshNames(*m_project, "default"), (std::vector<std::string>{"big.obj", "small.obj"}));
  const Records records = Dump();
  // Searching backwards from position 0 can match at the start of the key only, so this tests for
  // the prefix and not for "b::" somewhere inside.
  for (const auto& [key, value] : records)
    EXPECT_NE(key.rfind("b::", 0), 0u) << key << " landed in the other experiment";
  EXPECT_EQ(records.count("default::meshes::small.obj"), 1u);
}

TEST_F(ProjectMetaTest, MeshJobsOfUnknownExperimentsDoNotStart) {
  OvTest::WriteFile(m_dir / "a.obj", GridObj(2));
  // A dump of the whole database, taken before the log capture starts. Comparing it at the end
  // also shows that no "nope" experiment was created along the way.
  const Records before = Dump();
  OvTest::LogCapture log;
  EXPECT_FALSE(m_project->ImportMeshOBJs("nope", (m_dir / "a.obj").string()));
  EXPECT_FALSE(m_project->ImportMeshOBJsSync("nope", {(m_dir / "a.obj").string()}));
  EXPECT_FALSE(m_project->ExportMeshOBJs("nope", "a.obj", (m_dir / "x.obj").string()));
  // The refusal is reported in the log as well as in the return value. The text is matched with
  // its level letter and line end.
  EXPECT_TRUE(log.Contains("W: Specified dbAccessor directory does not exist\n"));
  // No job to poll: nothing, silently.
  m_project->CancelMeshIO();
  // A refused start must not leave a half-made job behind: the three progress calls answer as they
  // do on a project that has had no job.
  EXPECT_EQ(m_project->GetMeshIOPercentage(), 0.0f);
  EXPECT_EQ(m_project->GetMeshIOName(), "");
  EXPECT_EQ(m_project->GetMeshIOItemizedProgress(), std::make_pair(0, 0));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "x.obj"));
  EXPECT_EQ(Dump(), before);
}

// Onion series travel through their CSV file: an import replaces the stored series, an
// export writes them back, and a damaged file changes nothing.
TEST_F(ProjectMetaTest, OnionSeriesTravelThroughTheirFile) {
  const std::string in = (m_dir / "onions.csv").string(), out = (m_dir / "back.csv").string();
  {
    // The block closes the stream before the import opens the file; without it the rows could
    // still sit in the buffer.
    std::ofstream file(in);
    // Three rows but two series: number 1 has the frames 0 and 2, number 2 has frame 1. The count
    // of 2 below shows that series are counted, not rows, and that a gap in the frames is
    // accepted.
    file << "SERIES,COLOR,FRAME,X,Y,Z\n1,Unknown,0,1.0,2.0,3.0\n1,Unknown,2,1.5,2.0,3.0\n"
            "2,Unknown,1,4.0,5.0,6.0\n";
  }
  ASSERT_TRUE(m_project->ImportOnionSeriesCSV("default", in));
  EXPECT_EQ(m_project->GetNumberOfOnionSeries("default"), 2);
  ASSERT_TRUE(m_project->ExportOnionSeriesCSV("default", out));
  // The delete empties the store, so the second count of 2 can only come from the exported file.
  m_project->DeleteOnionSeries("default");
  EXPECT_EQ(m_project->GetNumberOfOnionSeries("default"), 0);
  ASSERT_TRUE(m_project->ImportOnionSeriesCSV("default", out));
  EXPECT_EQ(m_project->GetNumberOfOnionSeries("default"), 2);
  const Records before = Dump();
  {
    std::ofstream file(in);
    // The row lacks its Z value. The series stored from the earlier import must survive: the file
    // is refused before the old records are replaced.
    file << "SERIES,COLOR,FRAME,X,Y,Z\n1,Unknown,0,1.0,2.0\n";
  }
  OvTest::LogCapture log;
  EXPECT_FALSE(m_project->ImportOnionSeriesCSV("default", in));
  EXPECT_EQ(Dump(), before);
  // An experiment that does not exist is refused and not exported as an empty table.
  EXPECT_FALSE(m_project->ExportOnionSeriesCSV("elsewhere", out));
}

// Structures are embedded from their ".bin" files in the program-data folder; a stored name
// that is no single file name never reaches the file system.
TEST_F(ProjectMetaTest, EmbeddingStructuresTakesOnlyTheirOwnFiles) {
  // Declared before the environment guard, so that on the way out the variables are restored first
  // and the folder they pointed to goes afterwards.
  OvTest::TempDir home;
  OvTest::ScopedEnv env;
  OvTest::UseTemporaryHome(env, home.Path());
  {
    OvTest::LogCapture log;
    // With no structure stored there is nothing to look for, so the call must not log anything.
    m_project->EmbedPDBs("default");
    EXPECT_EQ(log.Text(), "");
  }
  MolecularStructure structure;
  structure.m_name = "1abc";
  structure.m_chains.resize(1);
  const std::string bytes = EncodeMolecularStructure(structure);
  // Asks the program itself where it would look for the file and keeps the folder part, so the
  // test does not repeat the layout of the program-data location.
  const std::filesystem::path folder =
      QF::FileSystem::GetAbsolutePath("1abc.bin", QF::Location::ProgramData).parent_path().string();
  std::filesystem::create_directories(folder);
  // The unnamed stream is destroyed at the end of the statement, which writes and closes the file
  // before the structures are embedded.
  std::ofstream(folder / "1abc.bin", std::ios::binary) << bytes;
  // Decoys outside the structure folder. The name "../x.bin" with ".bin" added leads to x.bin.bin
  // one level up, which exists and holds valid bytes, so only the check of the name itself keeps
  // it from being embedded.
  std::filesystem::create_directories(folder.parent_path() / "x.bin");
  std::ofstream(folder.parent_path() / "x.bin" / "y", std::ios::binary) << bytes;
  std::ofstream(folder.parent_path() / "x.bin.bin", std::ios::binary) << bytes;
  // One name with a file, one without, and one that climbs out of the folder. Storing a transform
  // accepts all three; the difference is made when embedding.
  for (const char* name : {"1abc", "2xyz", "../x.bin"})
    ASSERT_TRUE(m_project->SetPDB("default", name, glm::mat4(1.0f)));
  // The order is that of the keys: '.' sorts before the digits.
  EXPECT_EQ(m_project->GetPDBs("default"), (std::vector<std::string>{"../x.bin", "1abc", "2xyz"}));
  OvTest::LogCapture log;
  // Run twice on purpose: repeating it must leave a single embedded record with the same bytes.
  // The log lines are counted over both runs together.
  m_project->EmbedPDBs("default");
  m_project->EmbedPDBs("default");
  EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
  const Records records = Dump();
  std::vector<std::string> embedded;
  for (const auto& [key, value] : records)
    if (key.rfind("default::embeddedPDBs::", 0) == 0) embedded.push_back(key);
  // The record is keyed by the structure's name without the ".bin" of its file.
  EXPECT_EQ(embedded, (std::vector<std::string>{"default::embeddedPDBs::1abc"}));
  EXPECT_EQ(records.at("default::embeddedPDBs::1abc"), bytes);
  // The 64 bytes of the transform, and the names in key order.
  EXPECT_EQ(records.at("default::pdb::2xyz").size(), 64u);
  EXPECT_TRUE(m_project->DeletePDB("default", "1abc"));
  // Deleting a name that was not stored also answers true, unlike deleting a label or a tag, where
  // the second attempt answers false.
  EXPECT_TRUE(m_project->DeletePDB("default", "never"));
  EXPECT_EQ(m_project->GetPDBs("default"), (std::vector<std::string>{"../x.bin", "2xyz"}));
  EXPECT_FALSE(m_project->SetPDB("nope", "1abc", glm::mat4(1.0f)));
}

// --- experiments

TEST_F(ProjectMetaTest, UnknownExperimentIsReportedAndChangesNothing) {
  // Makes "b" current, so that falling back to "default" on an unknown name would show in the last
  // two checks.
  m_project->AddExperiment("b");
  m_project->SetExperiment("b");
  OvTest::LogCapture log;
  m_project->SetExperiment("nope");
  // Selecting an unknown experiment is silent, whereas reading from one, as below, is reported.
  EXPECT_EQ(log.Text(), "");
  EXPECT_TRUE(m_project->GetCutplanes("nope").empty());
  // The text is compared exactly, including the source position in it, so it stays fixed when the
  // code it names moves.
  EXPECT_TRUE(log.Contains("W: sources/projectfileio/projectmeta(81): false\n"));
  EXPECT_TRUE(log.Contains("W: Specified dbAccessor directory does not exist\n"));
  // Both the accessor and the project are asked, because an operation that takes an experiment
  // name must leave the selection as it was in either of them.
  EXPECT_EQ(Db().GetCurrentExperiment(), "b");
  EXPECT_EQ(m_project->GetCurrentExperiment(), "b");
}

// --- single records

TEST_F(ProjectMetaTest, FreshProjectReadsDefaults) {
  // What the getters answer when the record is absent. Two of the defaults are not zero: 23 for
  // the median filter and 1.0 for the density ratio, so a caller cannot take 0 as the sign of an
  // unset value.
  EXPECT_EQ(m_project->GetMedianFilterSize(), 23);
  EXPECT_EQ(m_project->GetGrayLevelDensityRatio(), 1.0f);
  EXPECT_EQ(m_project->GetSampleWeight(), 0.0f);
  EXPECT_FALSE(m_project->GetUseDensityRatio());
  EXPECT_EQ(m_project->GetLiveFilesPerImage(), 0);
  EXPECT_EQ(m_project->GetCitation(), "");
  EXPECT_EQ(m_project->GetBlockHash(), "");
  EXPECT_EQ(m_project->GetLiveAcquisitionDirectory(), "");
  EXPECT_EQ(m_project->GetDVIDServer("default"), "");
  EXPECT_EQ(m_project->GetAcquisitionCoordinate(), glm::vec3(0.0f));
  EXPECT_EQ(m_project->GetUnpaddedImageDimensions(), glm::ivec3(0));
  EXPECT_EQ(m_project->GetTotalGrayLevelEstimate(0), 0u);
  EXPECT_EQ(m_project->GetCurrentExperiment(), "default");
}

TEST_F(ProjectMetaTest, SingleRecordsStoreTheirBytes) {
  // The values are written through the setters, checked as bytes in the closed database, and read
  // back after the reopening, so a value kept only in memory would fail.
  m_project->SetLiveFilesPerImage(3);
  m_project->SetMedianFilterSize(7);
  m_project->SetAcquisitionCoordinate({1, 2, 3});
  m_project->SetCitation("cite");
  m_project->SetUseDensityRatio(true);
  m_project->SetUnpaddedImageDimensions({5, 6, 7});
  ASSERT_TRUE(m_project->SetDVIDFields("default", "srv", "id", "uint8"));
  // Not const, because the lookup below uses operator[]: a missing key reads as an empty string
  // and fails with its name instead of throwing.
  Records got = Dump();
  const struct {
    const char* key;
    const char* hex;
  } cases[] = {{"liveFilesPerImage", "03 00 00 00"},
               {"medianFilterSize", "07 00"},
               {"acquisitionCoordinate", "00 00 80 3F 00 00 00 40 00 00 40 40"},
               {"citation", "04 00 00 00 63 69 74 65"},
               {"useDensityRatio", "01"},
               {"originalImageDimensions", "05 00 00 00 06 00 00 00 07 00 00 00"},
               {"default::dvid_server", "03 00 00 00 73 72 76"}};
  for (const auto& c : cases) EXPECT_EQ(Hex(got[c.key]), c.hex) << c.key;
  EXPECT_EQ(m_project->GetMedianFilterSize(), 7);
  EXPECT_EQ(m_project->GetDVIDDataTypeName("default"), "uint8");
  EXPECT_EQ(m_project->GetAcquisitionCoordinate(), glm::vec3(1, 2, 3));
}

TEST_F(ProjectMetaTest, ShortOrDamagedRecordsReadNeutrally) {
  // Each record is too short for its type: 1 byte of 2, 3 bytes of 4, none for the flag, and a
  // citation that claims 9 characters but has 2. The explicit length 6 is needed because a plain
  // literal would end at its first zero byte.
  ASSERT_TRUE(Db().Put("medianFilterSize", std::string(1, '\x05')));
  ASSERT_TRUE(Db().Put("liveFilesPerImage", std::string(3, '\x05')));
  ASSERT_TRUE(Db().Put("useDensityRatio", ""));
  ASSERT_TRUE(Db().Put("citation", std::string("\x09\0\0\0ab", 6)));
  // The short median filter record gives the default 23 and not 5, so its single byte is not used
  // as a partial number.
  EXPECT_EQ(m_project->GetMedianFilterSize(), 23);
  EXPECT_EQ(m_project->GetLiveFilesPerImage(), 0);
  // The capture starts after the two numeric reads, so the single line expected next belongs to
  // the flag alone.
  OvTest::LogCapture log;
  EXPECT_FALSE(m_project->GetUseDensityRatio());
  EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "E: IO Error. Failed on ReadBool in QFSerialisation line 255"});
  log.Clear();
  EXPECT_EQ(m_project->GetCitation(), "");
  // Ends the test if there is no line, since the next check reads the first one.
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].rfind("E: IO Error. Failed on Read", 0), 0u) << log.Text();
}

TEST_F(ProjectMetaTest, MaskRasterIsResizedToTheBlock) {
  // The raster is 3 x 3 x 1 while the block is 4 x 4 x 2, so storing it unchanged would give a
  // visibly shorter record.
  Raster raster = Raster::ConstructEmpty(Raster::R16, {3, 3, 1});
  ASSERT_TRUE(m_project->SetMaskRaster(raster, 5, "default", {4, 4, 2}));
  EXPECT_FALSE(m_project->SetMaskRaster(raster, 6, "nope", {4, 4, 2}));
  Records got = Dump();
  const std::string& stored = got["default::roiMask::5"];
  // 80 bytes are a 16-byte head and 4 * 4 * 2 voxels of 2 bytes, which is 64. The last three words
  // of the head hold the block's size, not the raster's.
  EXPECT_EQ(stored.size(), 80u);
  EXPECT_EQ(Hex(stored.substr(0, 16)), "01 00 00 00 04 00 00 00 04 00 00 00 02 00 00 00");
  // The mask for the unknown experiment must not end up in the current one either.
  EXPECT_EQ(got.count("default::roiMask::6"), 0u);
}

// --- render defaults

TEST_F(ProjectMetaTest, RenderDefaultsWriteTheirSliders) {
  // With three or more words the window defaults are low and high pairs: "a b c d" gives the lows
  // "a c" and the highs "b d", filled up to four with -4.0, and the lows serve as thresholds too.
  // A missing second high becomes 0.0. Two words or fewer go to the single-channel sliders
  // instead.
  const struct {
    std::function<void(ProjectIO::ProjectMeta&)> apply;
    Records want;  // record names under the render, to their texts
  } cases[] = {
      {[](auto& m) { m.ApplyWindowDefaults("a b c d"); },
       {{"u_channelWindowsLow", "a c -4.0 -4.0"},
        {"u_channelWindowsHigh", "b d -4.0 -4.0"},
        {"u_channelThresholdsLow", "a c -4.0 -4.0"}}},
      {[](auto& m) { m.ApplyWindowDefaults("a b c"); },
       {{"u_channelWindowsLow", "a c -4.0 -4.0"},
        {"u_channelWindowsHigh", "b 0.0 -4.0 -4.0"},
        {"u_channelThresholdsLow", "a c -4.0 -4.0"}}},
      {[](auto& m) { m.ApplyWindowDefaults("x y"); },
       {{"u_threshold", "x 0.0"}, {"u_select", "x y"}}},
      {[](auto& m) { m.ApplyWindowDefaults(""); }, {{"u_threshold", " 0.0"}, {"u_select", ""}}},
      {[](auto& m) { m.ApplyContrastDefaults("x y"); }, {{"u_channelContrasts", "x y 1.0 1.0"}}},
      {[](auto& m) { m.ApplyContrastDefaults("x"); }, {{"u_contrast", "x"}}},
      {[](auto& m) { m.ApplyAbsorptionModel(); },
       {{"enabledOptions", "EMISSION "}, {"u_opacity", "0.693147"}}},
      {[](auto& m) { m.ApplyMIPModel(); }, {{"enabledOptions", "MAXPROJECTION "}}},
  };
  const std::string prefix = "default::renders::MultipurposeShader::";
  for (const auto& c : cases) {
    // Removes what the previous case wrote. Different cases write different sliders, so leftovers
    // would make the exact comparison below fail.
    Db().DeletePrefix(prefix);
    c.apply(*m_project);
    Records got = Dump(), want;
    // The table holds plain names and texts; here they become the full keys and the stored form
    // with its count.
    for (const auto& [name, text] : c.want) want[prefix + name] = LengthPrefixed(text);
    // Drops the records outside the render. What remains is compared as a whole, so a slider
    // written in excess fails just like a missing one. The iterator is taken from erase because
    // the erased one is no longer valid.
    for (auto it = got.begin(); it != got.end();)
      it = it->first.rfind(prefix, 0) == 0 ? std::next(it) : got.erase(it);
    EXPECT_EQ(got, want);
  }
}

TEST_F(ProjectMetaTest, ThresholdsFromStoredSliders) {
  using V = std::vector<glm::ivec2>;
  // One setup of stored sliders and the low and high threshold expected for each of two channels.
  // The preset number is appended to the record names, so 2 reads "activeRenderer2" and
  // "renders2::", while 0 appends nothing.
  struct Case {
    Records records;  // under "default::"
    int preset;
    ProjectIO::DataType type;
    V want;
    bool warns;
  };
  // At 8 bits a slider at -4.0 gives 0 and one at 0.0 gives 255. "-4.0 0.0" is thus the full range
  // for both channels, while per-channel highs of "0.0 -4.0" leave {0, 255} and {0, 0}. Unreadable
  // text gives the full range and a warning. Without sliders the top is 65535 for 16 bits,
  // 16777215 for UINT32 and 2147483647 for FLOAT.
  const Case cases[] = {
      {{{"activeRenderer", "R"}, {"renders::R::u_threshold", "-4.0 0.0"}},
       0,
       ProjectIO::UINT8,
       {{0, 255}, {0, 255}},
       false},
      {{{"activeRenderer", "R"}, {"renders::R::u_threshold", "0.0 0.0"}},
       0,
       ProjectIO::UINT8,
       {{255, 255}, {255, 255}},
       false},
      {{{"activeRenderer", "R"}, {"renders::R::u_channelThresholdsHigh", "0.0 -4.0 0.0 0.0"}},
       0,
       ProjectIO::UINT8,
       {{0, 255}, {0, 0}},
       false},
      {{{"activeRenderer2", "R"},
        {"renders2::R::u_threshold", "0.0 0.0"},
        {"activeRenderer", "S"},
        {"renders::S::u_threshold", "-4.0 -4.0"}},
       2,
       ProjectIO::UINT8,
       {{255, 255}, {255, 255}},
       false},
      {{{"activeRenderer", "R"}, {"renders::R::u_threshold", "abc"}},
       0,
       ProjectIO::UINT8,
       {{0, 255}, {0, 255}},
       true},
      {{}, 0, ProjectIO::UINT16, {{0, 65535}, {0, 65535}}, false},
      {{}, 0, ProjectIO::UINT32, {{0, 16777215}, {0, 16777215}}, false},
      {{}, 0, ProjectIO::FLOAT, {{0, 2147483647}, {0, 2147483647}}, false},
  };
  for (const Case& c : cases) {
    // Clears the whole experiment and not just the sliders, because the name of the active
    // renderer must not carry over to the cases that store none.
    Db().DeletePrefix("default::");
    for (const auto& [name, text] : c.records) Db().PutSerialised("default::" + name, text);
    OvTest::LogCapture log;
    EXPECT_EQ(m_project->GetThresholds("default", c.preset, c.type, 2), c.want);
    // Checked in both directions: the unreadable slider has to warn, and an absent one must not.
    EXPECT_EQ(log.Contains("W: "), c.warns) << log.Text();
  }
  // An unknown experiment gives {0, 0} for each channel, which differs from the full range of an
  // experiment without sliders.
  EXPECT_EQ(m_project->GetThresholds("nope", 0, ProjectIO::UINT8, 2), (V{{0, 0}, {0, 0}}));
}

// --- labels

TEST_F(ProjectMetaTest, LabelsAreStampedListedInOrderAndStoredOnce) {
  // Three labels made in a row normally fall into the same second, yet the keys carry whole
  // seconds only. The count of three keys below requires that a stamp already taken is not used
  // again.
  for (const char* text : {"first", "second", "third"})
    ASSERT_TRUE(m_project->CreateLabel("default", text));
  EXPECT_EQ(m_project->GetLabels("default"),
            (std::vector<std::string>{"first", "second", "third"}));
  // Storing a text again succeeds but leaves one copy. Its place in the list may change, which is
  // why the lists from here on are sorted before comparing.
  ASSERT_TRUE(m_project->CreateLabel("default", "second"));
  std::vector<std::string> texts = m_project->GetLabels("default");
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second", "third"}));
  const std::regex stamp("default::labels::\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
  // Counts the keys themselves, so a second copy hidden by the getter would still be noticed.
  size_t labels = 0;
  for (const auto& [key, value] : Dump())
    if (key.rfind("default::labels::", 0) == 0) {
      ++labels;
      EXPECT_TRUE(std::regex_match(key, stamp)) << key;
    }
  EXPECT_EQ(labels, 3u);
  // A label under a key that is no time stamp. Deleting finds a label by its text, so it must work
  // for such a key too.
  ASSERT_TRUE(Db().Put("default::labels:: old", LengthPrefixed("old")));
  EXPECT_TRUE(m_project->DeleteLabel("default", "old"));
  EXPECT_TRUE(m_project->DeleteLabel("default", "first"));
  // The text is gone after the first deletion, and the second one says so.
  EXPECT_FALSE(m_project->DeleteLabel("default", "first"));
  texts = m_project->GetLabels("default");
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"second", "third"}));
}

// --- meshes and tags

const char* const kMeshRecordNames[] = {
    "meshes::",       "meshMeta::",          "meshSpecificTags::",
    "meshColors::",   "meshBoundingBoxes::", "meshMaterials::",
    "meshTransform::"};

// Puts the same arbitrary bytes into each kind of mesh record. They are no valid mesh, which
// suffices for tests that delete or move records without decoding them. A failed write ends this
// helper but not the calling test.
void StoreMesh(ProjectIO::DBAccessor& db, const std::string& name, const std::string& fill) {
  for (const char* record : kMeshRecordNames)
    ASSERT_TRUE(db.Put("default::" + std::string(record) + name, fill));
}

TEST_F(ProjectMetaTest, DeleteMeshByNameRemovesExactlyItsRecords) {
  // One name is the beginning of the other, so a deletion by key prefix would take the records of
  // "xy" along with those of "x".
  StoreMesh(Db(), "x", "X");
  StoreMesh(Db(), "xy", "Y");
  m_project->DeleteMeshByName("default", "x");
  Records got = Dump();
  for (const char* record : kMeshRecordNames) {
    EXPECT_EQ(got.count("default::" + std::string(record) + "x"), 0u) << record;
    EXPECT_EQ(got.count("default::" + std::string(record) + "xy"), 1u) << record;
  }
}

// Stored colour channels come from files: values beyond the int range are clamped to it and
// NaN counts as 0, instead of casts the language leaves undefined.
TEST_F(ProjectMetaTest, MeshColoursOutOfRangeAreClamped) {
  // Beyond the range checks, the wanted values come from wrapping 32-bit sums. In the first case r
  // = 0x7FFFFFFF shifted by 16 is 0xFFFF0000; adding b = 0x80000000 wraps to 0x7FFF0000, and
  // taking off 0x1000000 leaves 0x7EFF0000.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    glm::vec3 stored;
    uint32_t colour;  // (r << 16) + g * 256 + b - 0x1000000 in 32-bit arithmetic
  } cases[] = {
      {{1e30f, nan, -1e30f}, 0x7EFF0000u},  // r = INT_MAX, g = 0, b = INT_MIN
      {{nan, 1e30f, 2.0f}, 0xFEFFFF02u},    // g = INT_MAX
      {{1.0f, 2.0f, 3.0f}, 0xFF010203u},
  };
  for (const Case& c : cases) {
    // The same key is overwritten each round, so the map read next holds a single entry.
    Db().WriteVec3("default::meshColors::m", c.stored);
    EXPECT_EQ(m_project->GetMeshColors("default"),
              (std::map<std::string, int>{{"m", int(c.colour)}}))
        << c.stored.x << " " << c.stored.y << " " << c.stored.z;
  }
}

TEST_F(ProjectMetaTest, MeshColoursAndSizes) {
  // The top byte of the colour is not stored: 0x10, 0x20 and 0x30 become the floats 16, 32 and 48.
  // Reading puts FF back on top, and 0x102030 - 0x1000000 is -15720400.
  ASSERT_TRUE(m_project->SetMeshColor("default", "m", static_cast<int>(0xFF102030)));
  Db().WriteIVec2("default::meshMeta::m", {3, 4});
  // Mesh "n" gets sizes but no colour, so it appears in the list of sizes and is absent from the
  // colours until they are randomized.
  Db().WriteIVec2("default::meshMeta::n", {5, 6});
  EXPECT_EQ(Hex(Dump()["default::meshColors::m"]), "00 00 80 41 00 00 00 42 00 00 40 42");
  EXPECT_EQ(m_project->GetMeshColors("default"), (std::map<std::string, int>{{"m", -15720400}}));
  EXPECT_EQ(m_project->GetMeshNamesAndSizes("default"),
            (std::map<std::string, std::pair<int, int>>{{"m", {3, 4}}, {"n", {5, 6}}}));
  ASSERT_TRUE(m_project->RandomizeMeshColors("default"));
  std::map<std::string, int> colours = m_project->GetMeshColors("default");
  // Randomizing goes by the stored meshes and not by the stored colours: "n", which had none, has
  // one now.
  ASSERT_EQ(colours.size(), 2u);
  m_project->DeleteAllMeshes("default");
  // Written after the first deletion and followed by a second one, to show that deleting all
  // meshes leaves the transform records alone. Deleting a single mesh by name does remove its
  // transform.
  Db().WriteTransform("meshTransform::m", glm::mat4(2.0f));
  m_project->DeleteAllMeshes("default");
  EXPECT_TRUE(m_project->GetMeshColors("default").empty());
  EXPECT_TRUE(m_project->GetMeshNamesAndSizes("default").empty());
  EXPECT_EQ(Dump().count("default::meshTransform::m"), 1u);
}

TEST_F(ProjectMetaTest, RenamingAnAbsentMeshWritesEmptyRecords) {
  // Renaming a mesh that is not there still writes records for the new name, each in the empty
  // form of its kind. The exact bytes matter because later readers decode them.
  m_project->RenameMesh("default", "gone", "new");
  Records got = Dump();
  // An absent transform becomes the identity and not zeros, which would collapse the mesh to a
  // point.
  glm::mat4 identity(1.0f);
  const struct {
    const char* record;
    std::string bytes;
  } cases[] = {
      {"meshes::", std::string(20, '\0') + std::string(4, '\xFF') + std::string(24, '\0')},
      {"meshMeta::", std::string(8, '\0')},
      {"meshSpecificTags::", std::string(4, '\0')},
      {"meshBoundingBoxes::", std::string(24, '\0')},
      {"meshMaterials::", std::string(24, '\0')},
      {"meshTransform::", std::string(reinterpret_cast<const char*>(&identity[0][0]), 64)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hex(got["default::" + std::string(c.record) + "new"]), Hex(c.bytes)) << c.record;
  // The colour is the exception: without one under the old name, none is written for the new.
  EXPECT_EQ(got.count("default::meshColors::new"), 0u);
  // Present records move as they are, the colour too; renaming onto itself keeps them.
  StoreMesh(Db(), "a", "A");
  // Replaces the one-byte filler with a real colour of 12 bytes, so that its move can be checked
  // by value.
  Db().WriteVec3("default::meshColors::a", {1, 2, 3});
  // Renaming is a write under the new name and a removal of the old. With both names equal the
  // removal would destroy the mesh, so the records must still be there for the next rename.
  m_project->RenameMesh("default", "a", "a");
  m_project->RenameMesh("default", "a", "b");
  got = Dump();
  EXPECT_EQ(got["default::meshes::b"], "A");
  EXPECT_EQ(Hex(got["default::meshColors::b"]), "00 00 80 3F 00 00 00 40 00 00 40 40");
  EXPECT_EQ(got.count("default::meshes::a"), 0u);
}

TEST_F(ProjectMetaTest, Tags) {
  EXPECT_TRUE(m_project->CreateTag("default", "t"));
  EXPECT_FALSE(m_project->CreateTag("default", "t"));
  EXPECT_TRUE(m_project->CreateTag("default", "u"));
  // A mesh can only be given a tag that was created before.
  EXPECT_FALSE(m_project->AddTagToMesh("default", "never", "m"));
  EXPECT_TRUE(m_project->AddTagToMesh("default", "t", "m"));
  // Adding the tag again succeeds but must not list it twice; the single "t" read further down
  // depends on it.
  EXPECT_TRUE(m_project->AddTagToMesh("default", "t", "m"));
  m_project->SetTagOpacity("default", "t", 0.5f);
  EXPECT_EQ(Hex(Dump()["default::tagOpacities::t"]), "00 00 00 3F");
  EXPECT_TRUE(m_project->DeleteTag("default", "t"));
  EXPECT_FALSE(m_project->DeleteTag("default", "t"));
  EXPECT_EQ(m_project->GetTags("default"), std::vector<std::string>{"u"});
  // Deleting the tag removes it from the list of tags and drops its opacity, but the mesh keeps
  // the name until it is taken off there. A reader of mesh tags can therefore meet names that are
  // no longer in the list.
  EXPECT_EQ(m_project->GetMeshTags("default", "m"), std::vector<std::string>{"t"});
  EXPECT_EQ(Dump().count("default::tagOpacities::t"), 0u);
  EXPECT_TRUE(m_project->RemoveTagFromMesh("default", "t", "m"));
  // Nothing is left to remove, and the return value tells the two calls apart.
  EXPECT_FALSE(m_project->RemoveTagFromMesh("default", "t", "m"));
  EXPECT_TRUE(m_project->GetMeshTags("default", "m").empty());
}

// --- skeletons, through a private tracing store over the project database

class ProjectSkeletonTest : public OvTest::TempHomeTest {
 protected:
  // The base class has to run first, because Home() is used for the database folder.
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    // The configuration is shared by the whole process, so this value would leak into later tests
    // if TearDown did not empty it again. It names the two node types used in the files below.
    ConfigManager::m_variables.SetStringVariable("swcTypes", "1:Soma;3:Dendrite");
    m_project = OvTest::MakeTestProject(Home() / "db");
    ASSERT_TRUE(m_project->Open());
  }
  void TearDown() override { ConfigManager::m_variables.SetStringVariable("swcTypes", ""); }
  // Closes the database for the outside reader and opens it again, as the dump of the other
  // fixture does, here for the folder under the temporary home.
  Records Dump() {
    m_project->Database().Close();
    Records records = OvTest::DumpLevelDB(Home() / "db");
    EXPECT_TRUE(m_project->Open());
    return records;
  }
  std::string Path(const std::string& name) const { return (Home() / name).string(); }
  std::shared_ptr<OvTest::TestProject> m_project;
};

TEST_F(ProjectSkeletonTest, SlotsImportExportCountAndDelete) {
  // Stays active to the end of the test, where the log is searched for errors from any of the
  // steps.
  OvTest::LogCapture log;
  // A chain of three nodes: id, type, x, y, z, radius and parent, with -1 for the root.
  OvTest::WriteFile(Home() / "cell.swc", "1 1 0 0 0 2 -1\n2 3 4 0 0 1 1\n3 3 8 0 0 1 2\n");
  ASSERT_TRUE(m_project->ImportSkeletonSWC("default", {Path("cell.swc")}));
  EXPECT_EQ(m_project->GetNumberOfSkeletonNodes("default"), 3);

  ASSERT_TRUE(m_project->ExportSkeletonSWC("default", Path("out.swc")));
  // The export puts a five-digit number before the extension, so "out.swc" becomes "out00000.swc".
  // A caller cannot expect a file under the exact path it passed.
  const std::string swc = OvTest::ReadFile(Home() / "out00000.swc");
  EXPECT_NE(swc.find("#|    Project = test\n"), std::string::npos) << swc;
  // The leading line end makes sure the first node starts its own line. The ids are those of the
  // file again, even if the store numbers its nodes differently.
  EXPECT_NE(swc.find("\n1 1 0 0 0 2 -1\n2 3 4 0 0 1 1\n3 3 8 0 0 1 2\n"), std::string::npos) << swc;
  ASSERT_TRUE(m_project->ExportSkeletonCSV("default", Path("out.csv")));
  // 31 is the length of the heading with its line end; the rows behind it are not checked here.
  EXPECT_EQ(OvTest::ReadFile(Home() / "out.csv").substr(0, 31), "id,type,x,y,z,radius,parent_id\n");
  ASSERT_TRUE(m_project->ExportSkeletonHOC("default", Path("out.hoc")));
  EXPECT_NE(OvTest::ReadFile(Home() / "out.hoc").find("create sections[1]\r\n"), std::string::npos);

  // The hoc file comes back as the experiment's tracing.
  ASSERT_TRUE(m_project->ImportSkeletonHOC("default", {Path("out.hoc")}));
  // Still 3 and not 6: importing a file replaces the tracing that was there.
  EXPECT_EQ(m_project->GetNumberOfSkeletonNodes("default"), 3);
  EXPECT_EQ(Dump().count("default::sectionMapping::0-0"), 1u);

  OvTest::WriteFile(Home() / "v.swc", "1 3 10 20 30 4 -1\n");
  ASSERT_TRUE(m_project->ImportSkeletonSWCFromVaa3D("default", Path("v.swc"), {100, 100, 50}));
  // Again a replacement: the three nodes give way to the single one of this file.
  EXPECT_EQ(m_project->GetNumberOfSkeletonNodes("default"), 1);

  // A graph adds to what is stored, in the current experiment.
  SWCP::Graph graph;
  // The ids 7 and 8 serve to connect the edge below to its two nodes.
  graph.vertices.emplace_back(7, 3, 0, 0, 0, 1.0f);
  graph.vertices.emplace_back(8, 3, 1, 0, 0, 1.0f);
  graph.edges.emplace_back(7, 8);
  ASSERT_TRUE(m_project->ImportSWCGraph(graph));
  // One stored node plus the two of the graph. Here nothing is replaced, unlike in the file
  // imports above.
  EXPECT_EQ(m_project->GetNumberOfSkeletonNodes("default"), 3);

  m_project->DeleteSkeletons("default");
  EXPECT_EQ(m_project->GetNumberOfSkeletonNodes("default"), 0);
  // Looks for the names anywhere in the key, so a tracing record left outside this experiment
  // would also be found.
  for (const auto& [key, value] : Dump()) {
    EXPECT_EQ(key.find("swcVertices::"), std::string::npos) << key;
    EXPECT_EQ(key.find("edge::"), std::string::npos) << key;
    EXPECT_EQ(key.find("sectionMapping::"), std::string::npos) << key;
  }
  EXPECT_FALSE(log.Contains("not available yet"));
  EXPECT_FALSE(log.Contains("E: "));
}

TEST_F(ProjectSkeletonTest, AdjacencyExportWritesTwoFilesBesideThePath) {
  OvTest::WriteFile(Home() / "cell.swc", "1 1 0 0 0 2 -1\n2 3 4 0 0 1 1\n");
  ASSERT_TRUE(m_project->ImportSkeletonSWC("default", {Path("cell.swc")}));
  std::filesystem::create_directories(Home() / "out");
  // Only the last extension is cut off: "cell.old.csv" gives "cell.old_adjacency.csv" and
  // "cell.old_positions.csv".
  ASSERT_TRUE(m_project->ExportAdjacencyListCSV("default", Path("out/cell.old.csv")));
  // The nodes carry the stored numbers here, 2 and 3 for the file's 1 and 2, and both files use
  // the same ones. The one edge is listed from both of its ends.
  EXPECT_EQ(OvTest::ReadFile(Home() / "out/cell.old_adjacency.csv"),
            "Node ID, Adjacent Node IDs\n2, 3\n3, 2\n");
  EXPECT_EQ(OvTest::ReadFile(Home() / "out/cell.old_positions.csv"),
            "ID, X, Y, Z, Radius, Type\n2, 0.0000, 0.0000, 0.0000, 2.0000, 1\n"
            "3, 4.0000, 0.0000, 0.0000, 1.0000, 3\n");

  // One file that cannot be written: false, and the other is still written.
  std::filesystem::create_directories(Home() / "out/b_adjacency.csv");
  EXPECT_FALSE(m_project->ExportAdjacencyListCSV("default", Path("out/b.csv")));
  EXPECT_TRUE(std::filesystem::exists(Home() / "out/b_positions.csv"));

  // An unknown experiment: the report, nothing written.
  OvTest::LogCapture log;
  EXPECT_FALSE(m_project->ExportAdjacencyListCSV("nope", Path("out/c.csv")));
  EXPECT_FALSE(m_project->ExportSkeletonSWC("nope", Path("out/c.swc")));
  EXPECT_FALSE(m_project->ImportSkeletonSWC("nope", {Path("cell.swc")}));
  EXPECT_EQ(m_project->GetNumberOfSkeletonNodes("nope"), 0);
  EXPECT_TRUE(log.Contains("Specified dbAccessor directory does not exist"));
  EXPECT_FALSE(std::filesystem::exists(Home() / "out/c_adjacency.csv"));
  EXPECT_FALSE(std::filesystem::exists(Home() / "out/c_positions.csv"));
  EXPECT_FALSE(std::filesystem::exists(Home() / "out/c00000.swc"));
}

// --- annotation files imported again, on projects of any voxel size

// The numbers an annotation export holds: the data rows of counting-point CSV and SWC files,
// every anchor, angle point, length and angle of a measurement file.
std::vector<double> ExportedNumbers(const std::string& text, const std::string& kind) {
  // A flat list in reading order. The expected lists of the test below follow exactly this order,
  // so a change here has to be made there as well.
  std::vector<double> numbers;
  if (kind == "json") {
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse(text, root)) << text;
    auto point = [&](const Json::Value& p) {
      for (const char* axis : {"x", "y", "z"}) numbers.push_back(p[axis].asDouble());
    };
    // Each measurement gives its anchors and then its length; each angle gives its three points
    // and then the angle. Three anchors and one angle make 9 + 1 + 9 + 1 = 20 numbers.
    for (const Json::Value& m : root["measurements"]) {
      for (const Json::Value& a : m["anchors"]) point(a);
      numbers.push_back(m["length"].asDouble());
    }
    for (const Json::Value& a : root["angles"]) {
      for (const char* p : {"position", "ref1", "ref2"}) point(a[p]);
      numbers.push_back(a["angle"].asDouble());
    }
    return numbers;
  }
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Leaves out blank lines, comment lines starting with '#' or '/', and the heading of the
    // counting points. Anything else is taken as data.
    if (line.empty() || line[0] == '#' || line[0] == '/' || line.rfind("color", 0) == 0) continue;
    // With the commas turned into spaces, one way of splitting serves both kinds of file.
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // Counting points: colour x y z; SWC: id type x y z radius parent.
    const size_t first = kind == "csv" ? 1 : 2, last = kind == "csv" ? 4 : 6;
    // A line with too few fields adds fewer numbers instead of reading past the end, and the
    // comparison of the sizes then fails.
    for (size_t i = first; i < last && i < f.size(); ++i) numbers.push_back(std::stod(f[i]));
  }
  return numbers;
}

void ExpectSameNumbers(const std::vector<double>& got, const std::vector<double>& want,
                       const std::string& what) {
  // Stops before the loop, which indexes both lists by the length of one.
  ASSERT_EQ(got.size(), want.size()) << what;
  // The tolerance is relative above 1 and absolute below: 26 may be off by 0.00026 and 0 by
  // 0.00001. A purely relative one would demand exact zeros.
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-5 * std::max(1.0, std::abs(want[i]))) << what << " #" << i;
}

TEST_F(ProjectSkeletonTest, AnnotationExportsImportAgainUnchangedForEveryVoxelSize) {
  using P = ProjectIO::ProjectMeta;
  // One kind of annotation with its way in and out. The exporters share a signature and fit a
  // member pointer; the importers do not, since the skeleton takes a list of files, so they are
  // wrapped in functions.
  struct Family {
    const char* name;
    const char* kind;
    const char* input;
    bool (P::*exporter)(const std::string&, const std::string&);
    std::function<bool(P&, const std::string&)> importer;
    const char* written;  // the file the exporter writes for "out.<ext>"
    // Physical positions (and lengths and angles) the first export must hold.
    std::vector<double> expected;
  };
  // The sum of the two stretches between the three anchors: 5 + 3 = 8. The 45 degrees expected for
  // the angle lie between the directions (2, 0, 0) and (1, 1, 0).
  const double length = std::sqrt(3.0 * 3 + 4 * 4) + std::sqrt(1.0 * 1 + 2 * 2 + 2 * 2);
  const std::vector<Family> families = {
      {"counting points",
       "csv",
       "color,x,y,z\n0,0.5,1,6\n3,-3,2.25,-7.5\n",
       &P::ExportCountCSV,
       [](P& p, const std::string& f) { return p.ImportCountCSV("default", f); },
       "out.csv",
       {0.5, 1, 6, -3, 2.25, -7.5}},
      {"skeleton",
       "swc",
       "1 1 5 5 20 2 -1\n2 3 9 -4 26 1.5 1\n",
       &P::ExportSkeletonSWC,
       [](P& p, const std::string& f) { return p.ImportSkeletonSWC("default", {f}); },
       "out00000.swc",
       {5, 5, 20, 2, 9, -4, 26, 1.5}},
      {"measurements",
       "json",
       R"({"measurements": [{"anchors": [{"x": 1, "y": 2, "z": 3}, {"x": 4, "y": 6, "z": 3},
                                          {"x": 5, "y": 8, "z": 5}]}],
           "angles": [{"position": {"x": 0, "y": 0, "z": 0}, "ref1": {"x": 2, "y": 0, "z": 0},
                       "ref2": {"x": 1, "y": 1, "z": 0}}]})",
       &P::ExportMeasurementJSON,
       [](P& p, const std::string& f) { return p.ImportMeasurementJSON("default", f); },
       "out.json",
       {1, 2, 3, 4, 6, 3, 5, 8, 5, length, 0, 0, 0, 2, 0, 0, 1, 1, 0, 45}},
  };
  // Equal sides, sides with exact binary fractions, and sides that must be rounded. The last ones
  // show errors that the others would hide.
  for (const glm::vec3& voxel :
       {glm::vec3(1, 1, 1), glm::vec3(0.5, 0.5, 2), glm::vec3(0.3, 0.7, 1.9)})
    for (const Family& family : families) {
      const std::string what = family.name + std::string(" at voxel size ") +
                               std::to_string(voxel.x) + "," + std::to_string(voxel.y) + "," +
                               std::to_string(voxel.z);
      // Stored before the import, because reading a file may convert its positions. The expected
      // numbers stay the same for every size: applying the size in one direction only would turn
      // an x of 0.5 at size 0.5 into 1 or 0.25.
      m_project->Database().WriteVec3("voxelSize", voxel);
      const std::string ext = std::string(".") + family.kind;
      OvTest::WriteFile(Home() / ("in" + ext), family.input);
      ASSERT_TRUE(family.importer(*m_project, Path("in" + ext))) << what;
      // Goes through get() because a shared pointer has no ->* operator.
      ASSERT_TRUE((m_project.get()->*family.exporter)("default", Path("out" + ext))) << what;
      const std::string first = OvTest::ReadFile(Home() / family.written);
      ExpectSameNumbers(ExportedNumbers(first, family.kind), family.expected, what + ", export");
      // Three more cycles: each export reads back as the same records.
      for (int cycle = 0; cycle < 3; ++cycle) {
        // Moves the export away before it is read in again, so the next comparison cannot succeed
        // on an old file if the exporter wrote nothing.
        std::filesystem::rename(Home() / family.written, Home() / ("again" + ext));
        ASSERT_TRUE(family.importer(*m_project, Path("again" + ext))) << what;
        ASSERT_TRUE((m_project.get()->*family.exporter)("default", Path("out" + ext))) << what;
        // Compared with the original numbers and not with the previous cycle, so small errors that
        // add up from one cycle to the next are noticed.
        ExpectSameNumbers(ExportedNumbers(OvTest::ReadFile(Home() / family.written), family.kind),
                          family.expected, what + ", cycle " + std::to_string(cycle));
      }
      // The next round writes under the same name and must not find this file.
      std::filesystem::remove(Home() / family.written);
    }
}

// --- annotation families

std::string MetaInts(std::initializer_list<int32_t> values) {
  // The values side by side, 4 bytes each in host order, as they stand in the stored records.
  std::string bytes;
  for (int32_t v : values) bytes.append(reinterpret_cast<const char*>(&v), 4);
  return bytes;
}
// The (colour, id) of every stored counting point, in key order.
std::vector<std::pair<int32_t, int32_t>> MetaCountPoints(const Records& records) {
  std::vector<std::pair<int32_t, int32_t>> points;
  for (const auto& [key, value] : records) {
    // A point is 20 bytes: 12 for the position, then the colour at 12 and the id at 16. Records of
    // another length are passed over and so show up as a missing point in the callers' checks.
    if (key.rfind("default::countingPoints::", 0) != 0 || value.size() != 20) continue;
    int32_t colour, id;
    std::memcpy(&colour, value.data() + 12, 4);
    std::memcpy(&id, value.data() + 16, 4);
    points.emplace_back(colour, id);
  }
  // Sorts by the number of the id. The records come in text order, where the key for 10 stands
  // before the one for 2.
  std::sort(points.begin(), points.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  return points;
}

TEST_F(ProjectMetaTest, CountListsAreNumberedAfterWhatIsStored) {
  // The empty list in the middle matters: it yields no points but still uses up its colour, so the
  // third list has colour 2 and not 1.
  const std::vector<std::vector<glm::vec3>> lists = {
      {glm::vec3(1), glm::vec3(2)}, {}, {glm::vec3(3), glm::vec3(4), glm::vec3(5)}};
  // No lists at all is an error, whereas an empty list among others is accepted.
  EXPECT_FALSE(m_project->ImportCountLists({}));
  ASSERT_TRUE(m_project->ImportCountLists(lists));
  Records records = Dump();
  EXPECT_EQ(MetaCountPoints(records),
            (std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {0, 1}, {2, 2}, {2, 3}, {2, 4}}));
  EXPECT_EQ(Hex(records.at("default::m_count")), "05 00 00 00");
  EXPECT_EQ(Hex(records.at("default::m_uniqueID")), "05 00 00 00");
  // A map laid out flat: the number of entries, then colour and count for each. Two entries
  // follow, colour 0 with 2 points and colour 2 with 3; the empty colour 1 has none.
  EXPECT_EQ(records.at("default::m_countmap"), MetaInts({2, 0, 2, 2, 3}));
  EXPECT_EQ(Hex(records.at("default::countUniqueID")), "05 00 00 00");
  EXPECT_EQ(m_project->GetNumberOfCounts("default"), 5);

  // Ten points with the counter at 10: the next import continues at 10.
  m_project->DeleteCounts("default");
  EXPECT_EQ(m_project->GetNumberOfCounts("default"), 0);
  // Plants points as bytes, with a position of zeros and colour 1, so the numbering has to work
  // from the store and not from what an earlier import left in memory.
  for (int32_t id = 0; id < 10; ++id)
    ASSERT_TRUE(Db().Put("default::countingPoints::" + std::to_string(id),
                         std::string(12, '\0') + MetaInts({1, id})));
  Db().WriteInt("countUniqueID", 10);
  ASSERT_TRUE(m_project->ImportCountLists(lists));
  records = Dump();
  const auto points = MetaCountPoints(records);
  // Ends the test if points were overwritten or lost, since the checks below index up to 14.
  ASSERT_EQ(points.size(), 15u);
  for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(points[size_t(i)].second, i);
  // The new points keep the colours of their lists, 0 and 2, beside the stored points of colour 1.
  EXPECT_EQ(points[10].first, 0);
  EXPECT_EQ(points[14].first, 2);
  EXPECT_EQ(Hex(records.at("default::countUniqueID")), "0F 00 00 00");
  // This count covers the 5 points of the last import, not the 15 now stored. The unique id above
  // is the one that runs on.
  EXPECT_EQ(Hex(records.at("default::m_count")), "05 00 00 00");
}

namespace {
// The notices the box handler was shown.
std::vector<std::string> g_metaNotices;
// Stands in for the message box, which would otherwise wait for a user. It keeps the texts of
// plain notices in a global list, because the handler is a bare function without a state of its
// own.
int MetaRecordNotice(QF::MessageBoxKind kind, const std::string&, const std::string& text,
                     const std::vector<std::string>&) {
  if (kind == QF::MessageBoxKind::Notification) g_metaNotices.push_back(text);
  return 0;
}
}  // namespace

TEST_F(ProjectMetaTest, AnEighthCountSeriesIsRefusedOnce) {
  // The handler is shared by the process, so the old one is kept and put back below.
  const QF::MessageBoxHandler previous = QF::GetMessageBoxHandler();
  QF::SetMessageBoxHandler(&MetaRecordNotice);
  g_metaNotices.clear();
  std::vector<std::vector<glm::vec3>> lists(8, std::vector<glm::vec3>{glm::vec3(0.5f)});
  // Eight lists of which the last is empty: seven series with points are allowed, and the empty
  // eighth must not cause a notice.
  lists[7].clear();
  EXPECT_TRUE(m_project->ImportCountLists(lists));
  EXPECT_TRUE(g_metaNotices.empty());
  EXPECT_EQ(m_project->GetNumberOfCounts("default"), 7);
  m_project->DeleteCounts("default");
  // Now two lists lie beyond the limit, with three points between them. One notice is expected for
  // the whole import, not one for each series or point.
  lists[7] = {glm::vec3(1.0f), glm::vec3(2.0f)};
  lists.push_back({glm::vec3(3.0f)});
  // Still true: the first seven series are taken and the rest is left out, as the count of 7 at
  // the end shows.
  EXPECT_TRUE(m_project->ImportCountLists(lists));
  // Put back before the ASSERT below, which would leave the test early and keep the recording
  // handler installed.
  QF::SetMessageBoxHandler(previous);
  ASSERT_EQ(g_metaNotices.size(), 1u);
  EXPECT_NE(g_metaNotices[0].find(
                "Currently Orvanta does not support more than 7 series of counting points."),
            std::string::npos);
  EXPECT_EQ(m_project->GetNumberOfCounts("default"), 7);
}

TEST_F(ProjectMetaTest, CountsTravelThroughTheirFiles) {
  ASSERT_TRUE(
      m_project->ImportCountLists({{glm::vec3(1, 2, 3), glm::vec3(4, 5, 6)}, {glm::vec3(7)}}));
  const std::string csv = (m_dir / "counts.csv").string();
  ASSERT_TRUE(m_project->ExportCountCSV("default", csv));
  std::string rows;
  // python's csv reader checks the form of the file. The exact number of rows is left open,
  // because a heading may stand above the three points.
  ASSERT_EQ(OvTest::RunPython("import csv\n"
                              "print(sum(1 for _ in csv.reader(open('" +
                                  csv + "', newline=''))))\n",
                              &rows),
            0);
  EXPECT_GE(std::stoi(rows), 3);
  m_project->DeleteCounts("default");
  ASSERT_TRUE(m_project->ImportCountCSV("default", csv));
  EXPECT_EQ(m_project->GetNumberOfCounts("default"), 3);
  const std::string json = (m_dir / "counts.json").string();
  ASSERT_TRUE(m_project->ExportCountJSON("default", json));
  // The points are not deleted before this import, so a count of 3 instead of 6 shows that reading
  // a file replaces them.
  ASSERT_TRUE(m_project->ImportCountJSON("default", json));
  EXPECT_EQ(m_project->GetNumberOfCounts("default"), 3);
}

TEST_F(ProjectMetaTest, TracesAndMeasurementsCountTheirOwnRecords) {
  {
    // The manager writes into the project's own database and is gone at the end of the block,
    // before the project counts what is stored.
    PointTraceManager traces;
    traces.InjectDB(Db());
    for (uint32_t f = 0; f < 3; ++f) traces.InsertPoint(0, f, glm::vec3(float(f)));
    for (uint32_t f = 0; f < 5; ++f) traces.InsertPoint(2, f, glm::vec3(float(f)));
  }
  // Points are counted and not traces: 3 in trace 0 and 5 in trace 2.
  EXPECT_EQ(m_project->GetNumberOfTraces("default"), 8);
  const std::string json = (m_dir / "traces.json").string();
  ASSERT_TRUE(m_project->ExportTraceJSON("default", json));
  m_project->DeleteTraces("default");
  EXPECT_EQ(m_project->GetNumberOfTraces("default"), 0);
  ASSERT_TRUE(m_project->ImportTraceJSON("default", json));
  EXPECT_EQ(m_project->GetNumberOfTraces("default"), 8);

  // Records planted directly, so that the deletion can be checked for both families, distances and
  // angles. No angle counter is written here.
  Db().WriteInt("numberOfMeasurements", 2);
  ASSERT_TRUE(Db().Put("default::distanceMeasurements::0::0", std::string(12, '\0')));
  ASSERT_TRUE(Db().Put("default::angleMeasurements::0", std::string(40, '\0')));
  EXPECT_EQ(m_project->GetNumberOfMeasurements("default"), 2);
  m_project->DeleteMeasurements("default");
  const Records records = Dump();
  // Deleting resets both counters to a stored 0 instead of removing them, including the one for
  // the angles that was not there before.
  EXPECT_EQ(Hex(records.at("default::numberOfMeasurements")), "00 00 00 00");
  EXPECT_EQ(Hex(records.at("default::numberOfAngles")), "00 00 00 00");
  EXPECT_EQ(records.count("default::distanceMeasurements::0::0"), 0u);
  EXPECT_EQ(records.count("default::angleMeasurements::0"), 0u);
}

TEST_F(ProjectMetaTest, AnnotationSlotsOfAnUnknownExperimentChangeNothing) {
  const Records before = Dump();
  // Used as the target of an export and as the source of imports. The file must not exist
  // afterwards, so the refused export did not create an empty one either.
  const std::string path = (m_dir / "out.csv").string();
  OvTest::LogCapture log;
  EXPECT_EQ(m_project->GetNumberOfCounts("nope"), 0);
  EXPECT_FALSE(m_project->ExportCountCSV("nope", path));
  EXPECT_EQ(m_project->GetNumberOfOnionSeries("nope"), 0);
  EXPECT_EQ(m_project->GetNumberOfTraces("nope"), 0);
  EXPECT_FALSE(m_project->ImportTraceCSV("nope", path));
  m_project->DeleteMeasurements("nope");
  m_project->DeleteOnionSeries("nope");
  m_project->DeleteCounts("nope");
  EXPECT_EQ(m_project->GetNumberOfMVDPoints("nope"), 0);
  EXPECT_FALSE(m_project->ImportMultivariateDataCSV("nope", path));
  // With no experiment to read, the bounds are a zero vector, the same answer as for a region that
  // is not stored.
  EXPECT_EQ(m_project->GetMinROIPoint("nope"), glm::vec3(0.0f));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(Dump(), before);
}

TEST_F(ProjectMetaTest, MultivariateTablesAndRegionBounds) {
  std::filesystem::create_directories(m_dir / "data");
  // The second dot in the name is intended: only the last extension is dropped, and the table is
  // stored as "cells.table". The two data rows give the 2 points; the heading is not counted.
  OvTest::WriteFile(m_dir / "data" / "cells.table.csv", "id,x,y\n1,2,3\n4,5,6\n");
  // An id and one value are too few columns. The refusal must also leave no table name behind,
  // which the next check reads.
  OvTest::WriteFile(m_dir / "data" / "narrow.csv", "id,x\n1,2\n");
  EXPECT_FALSE(
      m_project->ImportMultivariateDataCSV("default", (m_dir / "data" / "narrow.csv").string()));
  std::string name;
  EXPECT_FALSE(Db().Get("default::mvdName", name));
  ASSERT_TRUE(m_project->ImportMultivariateDataCSV("default",
                                                   (m_dir / "data" / "cells.table.csv").string()));
  EXPECT_EQ(Db().GetSerialised("default::mvdName", ""), "cells.table");
  EXPECT_EQ(m_project->GetNumberOfMVDPoints("default"), 2);
  m_project->DeleteMultivariateData("default");
  EXPECT_EQ(m_project->GetNumberOfMVDPoints("default"), 0);
  EXPECT_FALSE(Db().Get("default::mvdName", name));

  // The lower corner comes first and the upper second. Stored behind a 4-byte number, the record
  // is 28 bytes long.
  const float box[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(Db().Put("default::roiMeta::1",
                       MetaInts({1}) + std::string(reinterpret_cast<const char*>(box), 24)));
  EXPECT_EQ(m_project->GetMinROIPoint("default"), glm::vec3(1, 2, 3));
  EXPECT_EQ(m_project->GetMaxROIPoint("default"), glm::vec3(4, 5, 6));
  // A region that was not stored and a negative number both give zeros, so a caller cannot tell
  // them from a corner at the origin.
  EXPECT_EQ(m_project->GetMinROIPoint("default", 2), glm::vec3(0.0f));
  EXPECT_EQ(m_project->GetMaxROIPoint("default", -1), glm::vec3(0.0f));
}

TEST_F(ProjectMetaTest, MeshReviewsCountTravelAndRefuseDocumentsWithout) {
  // Five entries of which two count as reviewed, "Good" and "Bad". "Unreviewed", the lower-case
  // "good" and the entry without a grade do not, so the comparison is exact and a missing grade is
  // no error.
  const std::string document =
      "{\"meshReview\": [{\"grade\": \"Good\"}, {\"grade\": \"Bad\"}, "
      "{\"grade\": \"Unreviewed\"}, {\"grade\": \"good\"}, {\"name\": \"x\"}], \"other\": 1}";
  OvTest::WriteFile(m_dir / "review.json", document);
  EXPECT_EQ(m_project->GetNumberOfReviewedMeshes("default"), 0);
  // Without a stored review the export is refused and creates no file.
  EXPECT_FALSE(m_project->ExportMeshReviewJSON("default", (m_dir / "none.json").string()));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "none.json"));
  ASSERT_TRUE(m_project->ImportMeshReviewJSON("default", (m_dir / "review.json").string()));
  EXPECT_EQ(m_project->GetNumberOfReviewedMeshes("default"), 2);

  const std::string out = (m_dir / "out.json").string();
  ASSERT_TRUE(m_project->ExportMeshReviewJSON("default", out));
  Json::Value stored;
  // Taken from the store before the deletion, so that what the exported file brings back can be
  // compared in full and not just by its count.
  ASSERT_TRUE(Db().ReadJson("default::meshReview", stored));
  m_project->DeleteMeshReview("default");
  EXPECT_EQ(m_project->GetNumberOfReviewedMeshes("default"), 0);
  ASSERT_TRUE(m_project->ImportMeshReviewJSON("default", out));
  Json::Value restored;
  ASSERT_TRUE(Db().ReadJson("default::meshReview", restored));
  EXPECT_EQ(restored, stored);
  // python's json reads the exported file.
  std::string grades;
  ASSERT_EQ(OvTest::RunPython(
                "import json\nprint(len(json.load(open('" + out + "'))['meshReview']))\n", &grades),
            0);
  // The export holds all five entries, also those that do not count as reviewed.
  EXPECT_EQ(grades, "5\n");

  // Three ways to fail: valid JSON without the review, JSON that breaks off, and a file that is
  // not there. The count of 2 at the end shows that none of them disturbed the stored review.
  OvTest::WriteFile(m_dir / "plain.json", "{\"reviews\": []}");
  OvTest::WriteFile(m_dir / "broken.json", "{\"meshReview\": [");
  OvTest::LogCapture log;
  EXPECT_FALSE(m_project->ImportMeshReviewJSON("default", (m_dir / "plain.json").string()));
  EXPECT_FALSE(m_project->ImportMeshReviewJSON("default", (m_dir / "broken.json").string()));
  EXPECT_FALSE(m_project->ImportMeshReviewJSON("default", (m_dir / "missing.json").string()));
  EXPECT_TRUE(log.Contains("Error parsing json file"));
  EXPECT_EQ(m_project->GetNumberOfReviewedMeshes("default"), 2);
}

}  // namespace
