// The volume project's analyses on a started engine: which views ask the octree driver for
// statistics, and the stored estimate of each channel's total grey value.
#include "projects/voxelproject/voxelproject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core.h"
#include "foundation/voxels/raster.h"
#include "menustates/menustatemachine.h"
#include "menustates/transferfunctionmenustate/transferfunctionmenustate.h"
#include "projectfileio/index.h"
#include "projectfileio/projectio.h"
#include "support/frameapp.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/octreedriverpeer.h"
#include "support/tempdir.h"
#include "virtualdisplay/tablet.h"

namespace {

namespace fs = std::filesystem;

// A project of 8^3 blocks one level deep whose every value is `value` (as the type stores it).
template <typename T>
std::string AnalysesSample(const fs::path& folder, const std::string& name,
                           ProjectIO::DataType type, ProjectIO::Channels channels,
                           Raster::DataType rasterType, T value) {
  // Builds the project on disk and returns the path of its .ovg file, which lies in a folder of
  // the same name: folder/name/name.ovg.
  ProjectIO::Project project = ProjectIO::CreateProject(folder.string(), name);
  project.Init(type, channels, glm::ivec3(8), 1, 1);
  Raster block = Raster::ConstructEmpty(rasterType, glm::ivec3(8));
  // Counts stored values, not voxels: an RG8 block of 8^3 holds 1024 values of one byte. T must be
  // as wide as one channel of the raster type.
  const size_t count = block.GetDataSize() / sizeof(T);
  std::vector<T> values(count, value);
  std::memcpy(block.GetScanLinePtr(0, 0), values.data(), count * sizeof(T));
  // Each block of frame 0 gets the same data. A failure is only noted, not fatal, because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  for (int id = 0; id < ProjectIO::BlocksPerFrame(8, 1); ++id)
    EXPECT_TRUE(project.AddBlock(block, 0, id, MemoryReservation(), false));
  // Conversion has to be finished before the file is closed; the tests then open it by path.
  project.FinilizeConversion();
  project.Close();
  return (folder / name / (name + ".ovg")).string();
}

class VoxelProjectAnalysesTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_core = App().GetCore();
  }
  VoxelProject* Open(const std::string& path) {
    // The project is initialised, handed to the core and only then given its file. The tests end
    // it through CloseProjects and do not touch the returned pointer after that.
    auto* project = new VoxelProject(m_core, false);
    project->Init();
    m_core->SetProject(project);
    project->OpenProjectFile(path.c_str(), false, false);
    return project;
  }
  // The records of the closed project's packed database, read with plyvel (unpacked into a
  // folder of its own, `name`).
  std::map<std::string, std::string> Records(const std::string& path, const std::string& name) {
    // A folder per name keeps a second unpacking of the same project, such as "u8-again", apart
    // from the files of the first.
    const fs::path unpacked = m_dir.Path() / ("unpacked-" + name);
    fs::create_directories(unpacked);
    // The database archive lies beside the .ovg under the same stem. Unpacking it needs bsdtar on
    // the machine that runs the tests.
    const fs::path ovm = fs::path(path).replace_extension(".ovm");
    EXPECT_EQ(OvTest::RunCommand("bsdtar -xf " + OvTest::ShellQuote(ovm.string()) + " -C " +
                                 OvTest::ShellQuote(unpacked.string())),
              0);
    return OvTest::DumpLevelDB(unpacked);
  }
  // Builds the eight bytes of a stored count, lowest byte first, whatever the byte order of the
  // host: 42 becomes 2a followed by seven zero bytes.
  static std::string LittleEndian(uint64_t v) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i) bytes[size_t(i)] = char((v >> (8 * i)) & 0xff);
    return bytes;
  }

  OvTest::TempDir m_dir;
  Core* m_core = nullptr;
};

TEST_F(VoxelProjectAnalysesTest, RequestsFollowWhatTheUserLooksAt) {
  // Two channels, because colocalisation is not requested for fewer.
  const std::string path = AnalysesSample(m_dir.Path(), "two", ProjectIO::UINT8,
                                          ProjectIO::TwoChannels, Raster::RG8, uint8_t(10));
  VoxelProject* project = Open(path);
  OctreeDriverTestPeer peer(*project->GetOctree());
  Tablet* tablet = m_core->GetTablet();
  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  ASSERT_TRUE(tablet && menus);
  // Requests stay set on the octree driver, so they are cleared before each call; otherwise a flag
  // left by the previous call would pass for a new one.
  const auto clear = [&] {
    peer.SetCreateHistogramFlag(false);
    project->GetOctree()->SetCalculateColoc(false);
  };

  struct Case {
    const char* what;
    bool tabletShown;
    const char* page;
    // The requests expected from CreateHistogram, UpdateHistogram and CalculateColoc, in that
    // order.
    bool histogram, update, coloc;
  } cases[] = {
      {"tablet hidden", false, "Histogram", false, false, false},
      {"histogram page", true, "Histogram", true, true, false},
      {"colocalisation page", true, "Colocalization", false, false, true},
      {"whiteboard", true, "Whiteboard", false, false, false},
  };
  for (const Case& c : cases) {
    tablet->SetVisible(c.tabletShown);
    // The page is selected even when the tablet is hidden, so the first case shows that the right
    // page alone is not enough.
    tablet->EnableTab(c.page);
    clear();
    project->CreateHistogram();
    EXPECT_EQ(peer.CreateHistogram(), c.histogram) << c.what;
    // The mode is checked only where a request was made, since clearing the flag does not promise
    // anything about the mode.
    if (c.histogram) {
      EXPECT_EQ(peer.HistogramMode(), 0) << c.what;
    }
    clear();
    project->UpdateHistogram();
    EXPECT_EQ(peer.CreateHistogram(), c.update) << c.what;
    clear();
    project->CalculateColoc();
    EXPECT_EQ(peer.CalculateColoc(), c.coloc) << c.what;
  }

  // With the editor on top a histogram is asked for even with the tablet hidden; a request
  // still pending keeps its kind.
  tablet->SetVisible(false);
  menus->PushState<TransferFunctionMenuState>();
  clear();
  project->CreateHistogram();
  EXPECT_TRUE(peer.CreateHistogram());
  EXPECT_EQ(peer.HistogramMode(), 0);
  // The histogram request from above has not been cleared, so automatic windowing must leave its
  // mode at 0 and not turn it into 1.
  project->AutoWindow();
  EXPECT_EQ(peer.HistogramMode(), 0);
  menus->PopState();

  clear();
  // With the editor closed and the tablet still hidden, the request goes through: unlike the plain
  // histogram, automatic windowing does not depend on what is on view.
  project->AutoWindow();
  EXPECT_EQ(peer.HistogramMode(), 1);
  EXPECT_EQ(project->GetOctree()->GetAutoWindowSaturatedPercentage(), glm::vec2(0.3f, 0.0f));
  clear();
  project->AutoThreshold();
  // Three requests share one flag and differ by mode: 0 for the plain histogram, 1 for windowing,
  // 2 for the threshold.
  EXPECT_EQ(peer.HistogramMode(), 2);
  project->CastRays();
  EXPECT_TRUE(project->GetOctree()->GetGetIntenVsDis());
  m_core->CloseProjects();
}

TEST_F(VoxelProjectAnalysesTest, ColocalisationNeedsTwoChannels) {
  const std::string path = AnalysesSample(m_dir.Path(), "one", ProjectIO::UINT8,
                                          ProjectIO::SingleChannel, Raster::R8, uint8_t(10));
  VoxelProject* project = Open(path);
  m_core->GetTablet()->SetVisible(true);
  m_core->GetTablet()->EnableTab("Colocalization");
  // Cleared after the page is opened, so that a true flag below could come only from
  // CalculateColoc. Tablet and page are right here, which leaves the single channel as the reason
  // for refusing.
  project->GetOctree()->SetCalculateColoc(false);
  project->CalculateColoc();
  EXPECT_FALSE(project->GetOctree()->GetCalculateColoc());
  m_core->GetTablet()->SetVisible(false);
  m_core->CloseProjects();
}

TEST_F(VoxelProjectAnalysesTest, TheGreyValueEstimateIsStoredOnce) {
  // Root block 8^3, height 1: each channel's sum times 8.
  const uint64_t voxels = 8 * 8 * 8;
  struct Case {
    const char* name;
    std::string path;
    // All four channels are listed, because channels the data lacks still get a record, holding 0.
    std::vector<uint64_t> expected;  // channels 1 .. 4
  };
  std::vector<Case> cases;
  cases.push_back({"u8",
                   AnalysesSample(m_dir.Path(), "u8", ProjectIO::UINT8, ProjectIO::SingleChannel,
                                  Raster::R8, uint8_t(100)),
                   {100 * voxels * 8, 0, 0, 0}});
  cases.push_back({"u16",
                   AnalysesSample(m_dir.Path(), "u16", ProjectIO::UINT16, ProjectIO::TwoChannels,
                                  Raster::RG16, uint16_t(60000)),
                   {60000 * voxels * 8, 60000 * voxels * 8, 0, 0}});
  // Negative floats count 0.
  cases.push_back({"negative",
                   AnalysesSample(m_dir.Path(), "negative", ProjectIO::FLOAT,
                                  ProjectIO::SingleChannel, Raster::RF, -5.0f),
                   {0, 0, 0, 0}});
  // Each value loses its fraction before it is added: 7.9 counts as 7, giving 7 * 512 * 8 = 28672.
  // Truncating only the final sum would give 32358.
  cases.push_back({"float",
                   AnalysesSample(m_dir.Path(), "float", ProjectIO::FLOAT, ProjectIO::SingleChannel,
                                  Raster::RF, 7.9f),
                   {7 * voxels * 8, 0, 0, 0}});
  for (const Case& c : cases) {
    // Opening the project is enough to make the estimate, and it must be closed again before its
    // database can be unpacked.
    Open(c.path);
    m_core->CloseProjects();
    const std::map<std::string, std::string> records = Records(c.path, c.name);
    for (int channel = 1; channel <= 4; ++channel) {
      const std::string key = "estimatedGrayLevelCh" + std::to_string(channel);
      // Stops before at(), which would throw on a missing key.
      ASSERT_EQ(records.count(key), 1u) << c.name << " " << key;
      EXPECT_EQ(OvTest::Hex(records.at(key)),
                OvTest::Hex(LittleEndian(c.expected[size_t(channel - 1)])))
          << c.name << " " << key;
    }
  }

  // Reopening finds the record and keeps it as it is.
  {
    // Changes the record directly in the file, without the engine. The estimate for this sample
    // would be 409600, so 42 survives only if opening the project does not compute it again.
    ProjectIO::Project file = ProjectIO::OpenProject(cases[0].path);
    ProjectIO::DBAccessor db = file.GetDBAccessor();
    db.Put("estimatedGrayLevelCh1", LittleEndian(42));
    // The file is closed before the engine opens the same path.
    file.Close();
  }
  Open(cases[0].path);
  m_core->CloseProjects();
  const std::map<std::string, std::string> again = Records(cases[0].path, "u8-again");
  ASSERT_EQ(again.count("estimatedGrayLevelCh1"), 1u);
  EXPECT_EQ(OvTest::Hex(again.at("estimatedGrayLevelCh1")), OvTest::Hex(LittleEndian(42)));
}

TEST_F(VoxelProjectAnalysesTest, HalfFloatDataIsReportedOncePerEstimate) {
  const std::string path = AnalysesSample(m_dir.Path(), "half", ProjectIO::HALF_FLOAT,
                                          ProjectIO::SingleChannel, Raster::RHF, uint16_t(0x3c00));
  // Capturing begins before the project is opened, because the estimate and its message come from
  // opening it.
  OvTest::LogCapture log;
  Open(path);
  m_core->CloseProjects();
  int reports = 0;
  for (const std::string& line : log.Lines())
    if (line.find("Cannot compute average gray values for half float data.") != std::string::npos)
      ++reports;
  // One report for the whole estimate, not one per block or per channel.
  EXPECT_EQ(reports, 1);
  const std::map<std::string, std::string> records = Records(path, "half");
  // The record is written even though nothing could be computed, so a stored 0 does not prove that
  // the data is black.
  ASSERT_EQ(records.count("estimatedGrayLevelCh1"), 1u);
  EXPECT_EQ(OvTest::Hex(records.at("estimatedGrayLevelCh1")), OvTest::Hex(LittleEndian(0)));
}

}  // namespace
