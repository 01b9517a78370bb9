// The region of interest of the open project as a volume, and its colours and render settings
// carried into the new project.
#include "foundation/voxels/readers/projectextractorreader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/conversiondriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/blockaccess.h"
#include "projectfileio/projectio.h"
#include "support/blockproject.h"
#include "support/defaultsettings.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/sceneprojects.h"
#include "support/tempdir.h"

namespace {

// Builds small projects whose voxel values follow from their position, so a test can tell from the
// values alone whether a region was cut at the right place.
class ProjectExtractorTest : public OvTest::SceneProjectsTest {
 protected:
  // 64^3 voxels in 32^3 blocks; channel c of voxel p holds (p.x + 3 p.y + 5 p.z + 60 c) % 256.
  std::string Make(const std::string& name, int channels, glm::vec3 voxel = glm::vec3(1)) {
    OvTest::BlockProjectSpec spec;
    spec.channels = channels;
    spec.blockSize = glm::ivec3(32);
    spec.voxelSize = voxel;
    // The modulo keeps the sum within one byte: voxel (3, 7, 11) of channel 1 holds 3 + 21 + 55 +
    // 60 = 139. The project is closed before its path is returned, so tests open it from disk.
    OvTest::MakeBlockProject(Home().string(), name, spec, [](const glm::ivec3& p, int, int c) {
      return uint32_t((p.x + 3 * p.y + 5 * p.z + 60 * c) % 256);
    }).Close();
    return (Home() / name).string();
  }
  // The project box as a volume project opens it: its voxels about the centre.
  static void InVoxels(OvTest::PlacedProject& project) {
    // For 64 voxels the box runs from -32 to 32 on each axis, so voxel v begins at v - 32. The ROI
    // corners in the tests below are worked out on this scale.
    const glm::vec3 half =
        glm::vec3(project.GetProjectFile().GetProjectDimensionsInUnitVoxels()) * 0.5f;
    project.Placement().SetBoundingBox(Box{-half, half});
  }
};

// Compares row by row over the voxels' own bytes, because rows may carry padding that differs
// between rasters with equal voxels.
bool SameVoxels(const Raster& a, const Raster& b) {
  // Has to come first: the loops take their bounds from the first raster and would run past a
  // smaller second one.
  if (a.GetSize() != b.GetSize() || a.GetDataType() != b.GetDataType()) return false;
  const size_t row = size_t(a.GetSize().x) * a.GetBytesPerVoxel();
  for (int z = 0; z < a.GetSize().z; ++z)
    for (int y = 0; y < a.GetSize().y; ++y)
      if (std::memcmp(a.GetScanLinePtr(y, z), b.GetScanLinePtr(y, z), row) != 0) return false;
  return true;
}

TEST_F(ProjectExtractorTest, SizeAndBlocks) {
  OvTest::PlacedProject project(Make("p", 3, glm::vec3(1.0f, 1.0f, 0.5f)));
  ASSERT_TRUE(project.opened);
  OvTest::SceneCore core;
  core.current = &project;
  InVoxels(project);
  // 10.5 x 4 x 4 voxels (10.5 x 4 x 2 physical units) from voxel (1, 1, 1) of the volume's
  // corner.
  const glm::vec3 dims(project.GetProjectFile().GetProjectDimensionsInUnitVoxels());
  // Voxel (1, 1, 1) in centred coordinates, 1 - 32 = -31 on an axis of 64 voxels. The corners are
  // in voxels, so the depth of 0.5 per voxel does not enter here.
  const glm::vec3 lo = glm::vec3(1.0f) - dims * 0.5f;
  project.GetROIManager()->SetRoiBB(lo, lo + glm::vec3(10.5f, 4.0f, 4.0f));
  ProjectExtractorReader reader(&core);
  // A width of 10.5 voxels is rounded up, so the voxel that is only half inside the region is
  // delivered too.
  EXPECT_EQ(reader.GetSize(), glm::ivec3(11, 4, 4));
  EXPECT_EQ(reader.GetChannelsCount(), 3);
  EXPECT_EQ(reader.GetFrameCount(), 1);
  EXPECT_TRUE(reader.HasSupportOfArbitraryReads());

  ProjectIO::Project file = project.GetProjectFile();
  const glm::ivec3 offset(2, 1, 1), size(5, 3, 2);
  // The expected voxels are read straight from the source project. Offsets given to the reader
  // count from the region's corner, which is voxel (1, 1, 1), so offset (2, 1, 1) is voxel (3, 2,
  // 2) of the project.
  const Raster box = GetCustomBlock(file, 0, file.GetPyramidHeight(),
                                    glm::vec3(1, 1, 1) + glm::vec3(offset), glm::vec3(size));
  struct Case {
    std::vector<int> included;
    std::vector<int> channels;  // of the stored box, in the block's order
  };
  // An empty list means all channels. A list naming all three gives them in stored order whatever
  // order it has, while a shorter list is delivered in the order given, as {2, 0} shows.
  for (const Case& c :
       std::vector<Case>{{{}, {0, 1, 2}}, {{2, 0, 1}, {0, 1, 2}}, {{2}, {2}}, {{2, 0}, {2, 0}}}) {
    reader.SetIncludedChannels(c.included);
    EXPECT_EQ(int(reader.GetChannelsCount()), int(c.channels.size()));
    const Raster block = reader.ReadBlock(offset, size, 0);
    Raster want = box;
    if (c.channels.size() == 1) want = box.ExtractChannel(c.channels[0]);
    // Combine is given the channels in the requested order, so for {2, 0} each voxel holds channel
    // 2 first and then channel 0.
    if (c.channels.size() == 2)
      want = Raster::Combine(box.ExtractChannel(c.channels[0]), box.ExtractChannel(c.channels[1]));
    EXPECT_TRUE(SameVoxels(block, want)) << c.included.size();
  }
  // A channel the project lacks keeps the list before.
  OvTest::LogCapture log;
  // The project has channels 0 to 2. The refused list leaves the loop's last selection, {2, 0}, in
  // force, which is why two channels are expected below; reordering the cases would change that
  // number.
  reader.SetIncludedChannels({3});
  EXPECT_EQ(reader.GetChannelsCount(), 2);
  EXPECT_TRUE(log.Contains("W: Project extractor: channel 3 is not in the project"));
}

// Two of two channels is the complete set, so {1, 0} is delivered as 0, 1, unlike the {2, 0} taken
// from three channels above.
TEST_F(ProjectExtractorTest, TwoChannelsInAnyOrderKeepTheStoredOrder) {
  OvTest::PlacedProject project(Make("p", 2));
  OvTest::SceneCore core;
  core.current = &project;
  project.GetROIManager()->SetRoiBB(glm::vec3(-10), glm::vec3(10));
  ProjectExtractorReader reader(&core);
  reader.SetIncludedChannels({1, 0});
  ProjectIO::Project file = project.GetProjectFile();
  // The region starts at -10 in centred coordinates, which is voxel 32 - 10 = 22, and spans 20
  // voxels on each axis.
  EXPECT_TRUE(SameVoxels(reader.ReadBlock(glm::ivec3(0), glm::ivec3(20), 0),
                         GetCustomBlock(file, 0, 1, glm::vec3(22), glm::vec3(20))));
}

// The core has no current project here. The reader can still be built and asked for its size and
// channels, and a read gives an invalid raster with a log line.
TEST_F(ProjectExtractorTest, WithoutAProject) {
  OvTest::SceneCore core;
  ProjectExtractorReader reader(&core);
  EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
  EXPECT_EQ(reader.GetChannelsCount(), 0);
  OvTest::LogCapture log;
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).Valid());
  EXPECT_TRUE(log.Contains("has no project")) << log.Text();
}

// The ROI converted into a project of its own holds the ROI box's voxels.
TEST_F(ProjectExtractorTest, ConvertsIntoAProject) {
  OvTest::PlacedProject project(Make("p", 1));
  OvTest::SceneCore core;
  core.current = &project;
  // The corners give 9 + 20 = 29, 13 + 12 = 25 and 30 + 5 = 35 voxels, starting at voxel (32 - 20,
  // 32 - 12, 32 - 5) = (12, 20, 27) of the source. None of the sizes is a multiple of the 32-voxel
  // block, and the region crosses block borders.
  project.GetROIManager()->SetRoiBB(glm::vec3(-20, -12, -5), glm::vec3(9, 13, 30));
  {
    ConversionDriver driver;
    driver.SetInput(GetProjectExtractorDataProvider(&core));
    ProjectIO::Project roi = ProjectIO::CreateProject(Home().string(), "roi");
    driver.SetOutput(roi);
    driver.Start();
    ASSERT_FALSE(driver.HasFailed());
    // Closed before the project is opened again below, so the comparison reads what reached the
    // disk.
    roi.Close();
  }
  ProjectIO::Project roi = ProjectIO::OpenProject((Home() / "roi").string());
  ProjectIO::Project file = project.GetProjectFile();
  const glm::vec3 size(29, 25, 35);
  // The new project begins at the region's corner, so its voxels are read from 0 where the source
  // is read from (12, 20, 27).
  const Raster got = GetCustomBlock(roi, 0, roi.GetPyramidHeight(), glm::vec3(0), size);
  const Raster want = GetCustomBlock(file, 0, 1, glm::vec3(12, 20, 27), size);
  EXPECT_TRUE(SameVoxels(got, want));
}

// A host's region project on every voxel size: a box of 10 x 10 x 10 voxels from voxel
// (3, 7, 11) gives a project of that size holding the voxels numpy finds there.
TEST_F(ProjectExtractorTest, TheRegionProjectHoldsTheBoxsVoxelsOnEveryVoxelSize) {
  for (const glm::vec3& voxel :
       {glm::vec3(1.0f), glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(0.3f, 0.7f, 1.9f)}) {
    SCOPED_TRACE(voxel.z);
    // Gives the three runs different project names (the depths times ten), since they share one
    // home folder.
    const std::string tag = std::to_string(int(voxel.z * 10.0f));
    OvTest::PlacedProject project(Make("p" + tag, 2, voxel));
    ASSERT_TRUE(project.opened);
    InVoxels(project);
    OvTest::SceneCore core;
    core.current = &project;
    // Voxel (3, 7, 11) in centred coordinates: (-29, -25, -21) for 64 voxels.
    const glm::vec3 lo =
        glm::vec3(3, 7, 11) -
        glm::vec3(project.GetProjectFile().GetProjectDimensionsInUnitVoxels()) * 0.5f;
    project.GetROIManager()->SetRoiBB(lo, lo + glm::vec3(10.0f));
    {
      ProjectExtractorReader reader(&core);
      // Must be exactly 10 for uneven voxel sizes as well. Partial voxels are rounded up, so a
      // small error from converting through a size such as 0.3 could turn 10 into 11.
      ASSERT_EQ(reader.GetSize(), glm::ivec3(10));
      ConversionDriver driver;
      driver.SetInput(GetProjectExtractorDataProvider(&core));
      ProjectIO::Project roi = ProjectIO::CreateProject(Home().string(), "roi" + tag);
      driver.SetOutput(roi);
      driver.Start();
      ASSERT_FALSE(driver.HasFailed());
      roi.Close();
    }
    ProjectIO::Project roi = ProjectIO::OpenProject((Home() / ("roi" + tag)).string());
    ASSERT_EQ(int(roi.GetChannelCount()), 2);
    const Raster got = GetCustomBlock(roi, 0, roi.GetPyramidHeight(), glm::vec3(0), glm::vec3(10));
    ASSERT_EQ(got.GetSize(), glm::ivec3(10));
    std::string bytes;
    // 20 bytes are 10 voxels of two one-byte channels, without the row padding. The loops write z,
    // y, x, channel, 2000 bytes in all, the shape numpy gives the file below.
    for (int z = 0; z < 10; ++z)
      for (int y = 0; y < 10; ++y)
        bytes.append(reinterpret_cast<const char*>(got.GetScanLinePtr(y, z)), 20);
    OvTest::TempDir folder;
    OvTest::WriteFile(folder / "box.raw", bytes);
    std::string output;
    // numpy rebuilds the whole stack from the formula, so the expected values do not pass through
    // the project code. The first voxel must be 79 in channel 0 and 139 in channel 1.
    EXPECT_EQ(OvTest::RunPythonIn(folder.Path().string(), R"(
import sys, numpy as np
z, y, x, c = np.meshgrid(np.arange(64), np.arange(64), np.arange(64), np.arange(2), indexing="ij")
stack = ((x + 3 * y + 5 * z + 60 * c) % 256).astype(np.uint8)  # z, y, x, channel
want = stack[11:21, 7:17, 3:13]
got = np.fromfile(sys.argv[1] + "/box.raw", dtype=np.uint8).reshape(10, 10, 10, 2)
print("differ", int((got != want).sum()))
)",
                                  &output),
              0)
        << output;
    // The script exits with 0 whether or not voxels differ, so the printed count has to be checked
    // as well.
    EXPECT_NE(output.find("differ 0"), std::string::npos) << output;
  }
}

// Colours and render settings of the extracted channels, read back from the ROI project's
// database on disk.
TEST_F(ProjectExtractorTest, CopiesColoursAndRenderSettings) {
  // A render with per-channel sliders of 4, 3, 2 and 1 values.
  auto& renders = RenderSchemes::GetRenderArray();
  // The render array is shared, so it is emptied to leave Spots as its one entry.
  renders.clear();
  RenderSchemes::Render render("Spots", "f", "v", "");
  auto vec4 = [](const char* uniform, glm::vec4 v) {
    RenderSlider<glm::vec4> s;
    s.name = s.uniform = uniform;
    s.value = v;
    return s;
  };
  render.GetVect4()->push_back(vec4("u_channelContrasts", {1, 2, 3, 4}));
  render.GetVect4()->push_back(vec4("u_channelThresholdsLow", {0.1f, 0.2f, 0.3f, 0.4f}));
  render.GetVect4()->push_back(vec4("u_channelThresholdsHigh", {0.6f, 0.7f, 0.8f, 0.9f}));
  RenderSlider<glm::vec3> rgb;
  rgb.name = rgb.uniform = "u_intensity_rgb";
  rgb.value = {5, 6, 7};
  render.GetVect3()->push_back(rgb);
  RenderSlider<float> alpha;
  alpha.name = alpha.uniform = "u_intensity_alpha";
  alpha.value = 8;
  render.GetFloatVect()->push_back(alpha);
  // This slider holds no value per channel. It appears in none of the expected maps, so copying it
  // into the new project would fail the comparison.
  RenderSlider<glm::vec2> window;
  window.name = window.uniform = "u_window";
  window.value = {0, 1};
  render.GetVect2()->push_back(window);
  renders.push_back(render);

  // The project is opened while Spots is registered, and the array is emptied right after. The
  // values copied later therefore have to come from the source project, not from the shared array.
  OvTest::PlacedProject source(Make("p", 4));
  renders.clear();
  {
    ProjectIO::DBAccessor db = source.GetProjectFile().GetDBAccessor();
    // The colour key of preset n is "colorSwitch::" without its first n characters, so preset 2
    // reads "lorSwitch::". Different numbers in the two lists show which preset was copied.
    db.PutSerialised(db.GetCurrentExperiment() + "::colorSwitch::",
                     std::vector<int32_t>{11, 12, 13, 14});
    db.PutSerialised(db.GetCurrentExperiment() + "::lorSwitch::",
                     std::vector<int32_t>{21, 22, 23, 24});
  }
  struct Case {
    const char* name;
    int preset;
    std::vector<int> channels;
    std::map<std::string, std::string> expected;  // key after "default::" -> value text
  };
  // With channels {2, 0} the first two places take the values of channels 2 and 0 and the rest
  // stay: contrasts 1 2 3 4 become 3 1 3 4, and intensities 5 6 7 become 7 5 7. A single channel
  // moves to uniforms of other names, its two thresholds joined as one low and high pair. Channel
  // 3 takes its intensity from u_intensity_alpha.
  const std::vector<Case> cases = {
      {"two channels, preset 0",
       0,
       {2, 0},
       {{"colorSwitch::", "list 13 11"},
        {"renders::Spots::u_channelContrasts", "3.00000 1.00000 3.00000 4.00000"},
        {"renders::Spots::u_channelThresholdsLow", "0.30000 0.10000 0.30000 0.40000"},
        {"renders::Spots::u_channelThresholdsHigh", "0.80000 0.60000 0.80000 0.90000"},
        {"renders::Spots::u_intensity_rgb", "7.00000 5.00000 7.00000"}}},
      {"channel 3 alone, preset 2",
       2,
       {3},
       {{"lorSwitch::", "list 24"},
        {"renders2::Spots::u_contrast", "4.00000"},
        {"renders2::Spots::u_threshold", "0.40000 0.90000"},
        {"renders2::Spots::u_intensity", "8.00000"}}},
      {"channel 1 alone, preset 0",
       0,
       {1},
       {{"colorSwitch::", "list 12"},
        {"renders::Spots::u_contrast", "2.00000"},
        {"renders::Spots::u_threshold", "0.20000 0.70000"},
        {"renders::Spots::u_intensity", "6.00000"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "roi" + std::to_string(n++);
    {
      ProjectIO::Project roi = ProjectIO::CreateProject(Home().string(), name);
      // One empty block of 8 voxels a side is enough to finish a project; these cases look at its
      // database and not at its voxels.
      roi.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 0);
      roi.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(8)), 0, 0, MemoryReservation(),
                   false);
      roi.FinilizeConversion();
      ProjectExtractorReader::CopyColorsToROIProject(&source, roi, c.preset, c.channels);
      roi.Close();
    }
    const std::filesystem::path unpacked = Home() / (name + "-db");
    // The .ovm file is a zip archive, unpacked here after the project is closed so that the stored
    // keys are read without going through the project code.
    ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c 'import zipfile, sys; "
                                 "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
                                 OvTest::ShellQuote((Home() / name / (name + ".ovm")).string()) +
                                 " " + OvTest::ShellQuote(unpacked.string())),
              0);
    std::map<std::string, std::string> got;
    for (const auto& [key, value] : OvTest::DumpLevelDB(unpacked)) {
      if (key.rfind("default::", 0) != 0) continue;
      // 9 is the length of "default::".
      const std::string k = key.substr(9);
      if (k.find("Switch::") != std::string::npos) {
        std::string list = "list";
        // The entries start after the first 4 bytes. A list of two is 12 bytes long and is read at
        // 4 and 8; the bound stops before an incomplete entry.
        for (size_t i = 4; i + 4 <= value.size(); i += 4) {
          int32_t v;
          std::memcpy(&v, value.data() + i, 4);
          list += " " + std::to_string(v);
        }
        got[k] = list;
      } else if (k.rfind("renders", 0) == 0) {
        got[k] = value.substr(4);  // a length-prefixed text
      }
    }
    // Compares whole maps, so an extra colour or render key fails the case just as a missing one
    // does.
    EXPECT_EQ(got, c.expected) << c.name;
  }

  // Presets past the colour switch's name are refused; indices the values lack are skipped.
  OvTest::LogCapture log;
  ProjectIO::Project roi = ProjectIO::CreateProject(Home().string(), "refused");
  // "colorSwitch::" has 13 characters, so dropping 14 would go past its end.
  ProjectExtractorReader::CopyColorsToROIProject(&source, roi, 14, {0});
  EXPECT_TRUE(log.Contains("W: Project extractor: preset 14 has no colour keys")) << log.Text();
  // Index 0 exists and 7 does not, in a list of 4 colours: the bad index is logged rather than
  // read.
  ProjectExtractorReader::CopyColorsToROIProject(&source, roi, 0, {0, 7});
  EXPECT_TRUE(log.Contains("colour switch holds 4 entries")) << log.Text();
  roi.Close();
}

}  // namespace
