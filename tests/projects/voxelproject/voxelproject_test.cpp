// The volume project's frames and playback without Core: stepping with and without looping,
// back-and-forth playback, the rates, and the refusals; the channel colours, their switches
// and the colour voice command; the mask plots' colours and statistics.
#include "projects/voxelproject/voxelproject.h"

#include <gtest/gtest.h>

#include "foundation/meshset/meshmanager.h"
#include "foundation/multivariatedata/mvddataset.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"

namespace {

// A project over an in-memory file of `frames` frames whose blocks all count as loaded.
class FramedProject : public VoxelProject {
 public:
  // The options reach the file before Create, and the project gets its handle last, so a
  // FramedProject is ready to step as soon as it is built. Voxels are unit cubes unless a test
  // passes another size.
  explicit FramedProject(int frames, glm::vec3 voxelSize = glm::vec3(1.0f)) {
    OvTest::MemoryProject::Options options;
    options.frames = frames;
    options.voxelSize = voxelSize;
    m_file = OvTest::MemoryProject::Create(options);
    SetProjectFile(OvTest::MemoryProject::Handle(m_file));
  }

 private:
  std::shared_ptr<OvTest::MemoryProject> m_file;
};

// Records the frame id after each step, so the starting frame is not in the result. A step that
// goes nowhere shows up as a repeated id.
std::vector<int> Steps(VoxelProject& project, int count, bool forward = true) {
  std::vector<int> frames;
  for (int i = 0; i < count; ++i) {
    forward ? project.LoadNextFrame() : project.LoadPreviousFrame();
    frames.push_back(project.GetCurrentFrameId());
  }
  return frames;
}

}  // namespace

TEST(VoxelProjectPlaybackTest, Stepping) {
  {
    FramedProject project(5);
    project.ToggleLoop();  // not looping
    project.LoadFirstFrame();
    // From frame 0, four steps reach the last frame, 4, and the fifth stays there, hence the
    // double 4.
    EXPECT_EQ(Steps(project, 5), std::vector<int>({1, 2, 3, 4, 4}));
  }
  {
    FramedProject project(5);
    ASSERT_TRUE(project.IsLooping());
    project.LoadFirstFrame();
    // With looping on, the fifth step wraps from 4 to 0. The backward step below starts from that
    // 0 and wraps the other way, to 4, so the two checks depend on their order.
    EXPECT_EQ(Steps(project, 5), std::vector<int>({1, 2, 3, 4, 0}));
    EXPECT_EQ(Steps(project, 1, false), std::vector<int>({4}));
  }
  {
    // LoadFrame refuses the current frame, negatives and frames past the end.
    FramedProject project(3);
    project.LoadFrame(1);
    // With three frames the valid ids are 0 to 2, so 3 is the first one past the end.
    for (int frame : {1, -1, 3}) project.LoadFrame(frame);
    EXPECT_EQ(project.GetCurrentFrameId(), 1);
  }
}

TEST(VoxelProjectPlaybackTest, OneOrNoFrameSteps) {
  OvTest::DefaultSettings settings;
  FramedProject one(1);
  one.LoadFirstFrame();
  // Capturing starts after LoadFirstFrame, so that the first line checked below is the warning
  // from LoadNextFrame.
  OvTest::LogCapture log;
  one.LoadNextFrame();
  EXPECT_EQ(one.GetCurrentFrameId(), 0);
  // A position that came out as not a number would fail this comparison too, so one frame must
  // give a plain 0.
  EXPECT_EQ(one.GetFramePosition(), 0.0f);
  const std::vector<std::string> lines = log.Lines();
  // Stops the test here if lines are missing, since the checks below index up to lines[2].
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "W: Can not load next frame! There only one frame.");
  EXPECT_EQ(lines[1], "File:sources/projects/voxelproject/voxelproject.cpp");
  // Searching backwards from position 0 can match only at the start of the string. This checks the
  // prefix and leaves the line number free to change.
  EXPECT_EQ(lines[2].rfind("line:", 0), 0u);

  // Without frames there is no valid id: stepping either way must leave -1, not 0.
  FramedProject none(0);
  none.LoadNextFrame();
  none.LoadPreviousFrame();
  EXPECT_EQ(none.GetCurrentFrameId(), -1);
  EXPECT_EQ(none.GetFramePosition(), 0.0f);
}

TEST(VoxelProjectPlaybackTest, PlaysLoopingOrBackAndForth) {
  struct Case {
    bool looping;
    std::vector<int> frames;
  };
  // Without looping, playback turns round at both ends and shows the end frame once (1, 2, 1), not
  // twice. With looping, it jumps from 2 back to 0.
  for (const Case& c : {Case{false, {0, 1, 2, 1, 0, 1, 2}}, Case{true, {0, 1, 2, 0, 1, 2, 0}}}) {
    SCOPED_TRACE(c.looping);
    FramedProject project(3);
    if (!c.looping) project.ToggleLoop();
    project.LoadFirstFrame();
    project.SetPlayState(true);
    // The list starts with frame 0 before any update, so seven expected entries take six updates.
    std::vector<int> seen = {project.GetCurrentFrameId()};
    // 15 frames per second: every update of 0.1 s steps once.
    while (seen.size() < c.frames.size()) {
      // A frame lasts about 0.067 s at this rate, so 0.1 s is one and a half frames. The surplus
      // must not add up to extra steps: counted in full, two updates would make three steps.
      project.Update(0.1f);
      seen.push_back(project.GetCurrentFrameId());
    }
    EXPECT_EQ(seen, c.frames);
  }
}

TEST(VoxelProjectPlaybackTest, Rates) {
  FramedProject project(2);
  // There are nine rates, at 0 to 8, and other indexes wrap round in both directions: -1 and -10
  // both land on 8 (60 Hz), 9 on 0 (0.5 Hz) and 13 on 4 (10 Hz).
  const std::vector<std::pair<int, float>> cases = {
      {-1, 60.0f}, {9, 0.5f}, {0, 0.5f}, {8, 60.0f}, {-10, 60.0f}, {13, 10.0f}, {5, 15.0f}};
  for (auto [index, hz] : cases) {
    SCOPED_TRACE(index);
    project.SetFrameHzIndex(index);
    EXPECT_FLOAT_EQ(project.GetFrameHzValue(), hz);
  }
  // The loop above ends on index 5, which is also the value a reset gives. Moving to 2 first makes
  // the reset visible.
  project.SetFrameHzIndex(2);
  project.ResetFrameHz();
  EXPECT_EQ(project.GetFrameHzIndex(), 5);
  // The end is one past the last usable index, 8.
  EXPECT_EQ(project.GetFrameHzIndexEnd(), 9);
}

TEST(VoxelProjectColoursTest, NamesAndWords) {
  // Words must match exactly: a capital letter or a trailing space is enough to miss. A miss gives
  // Black and not an error, so callers cannot tell an unknown word from black by the result.
  const std::vector<std::pair<std::string, VoxelProject::Colors>> words = {
      {"light blue", VoxelProject::LightBlue},
      {"red", VoxelProject::Red},
      {"Red", VoxelProject::Black},
      {"", VoxelProject::Black},
      {"red ", VoxelProject::Black},
      {"grey", VoxelProject::Grey}};
  for (const auto& [word, id] : words) {
    SCOPED_TRACE(word);
    EXPECT_EQ(VoxelProject::GetColorTypeFromStr(word), id);
  }
  EXPECT_EQ(VoxelProject::GetColorNameStr(VoxelProject::LightBlue), "light blue");
  EXPECT_EQ(VoxelProject::GetColorNameStr(VoxelProject::Black), "black");
  // Ids outside the enumeration, above or below, give an empty name.
  EXPECT_EQ(VoxelProject::GetColorNameStr(VoxelProject::Colors(10)), "");
  EXPECT_EQ(VoxelProject::GetColorNameStr(VoxelProject::Colors(-1)), "");
}

TEST(VoxelProjectColoursTest, SwitchesZeroOnlyWhatTheRendererGets) {
  FramedProject project(1);
  // The switches start off, so one toggle each turns all four channels on.
  for (unsigned channel = 0; channel < 4; ++channel) project.ToggleColorChannelSwitch(channel);
  project.SetColorIdForChannel(2, VoxelProject::Yellow);
  const glm::vec3 yellow = VoxelProject::GetColorFromTable(VoxelProject::Yellow);
  // Reads the renderer's matrix afresh on each call. Indexing a glm matrix gives a column, so
  // shown()[2] is the colour of channel 2 with its alpha.
  auto shown = [&] { return project.GetDVR().lock()->GetColorMatrix(); };
  EXPECT_EQ(shown()[2], glm::vec4(yellow, 1.0f));

  project.ToggleColorChannelSwitch(2);
  // Switching off clears the whole column, alpha included, while the project keeps the channel's
  // colour and id.
  EXPECT_EQ(shown()[2], glm::vec4(0.0f));
  EXPECT_EQ(project.GetColorForChannel(2), yellow);
  EXPECT_EQ(project.GetColorIdForChannel(2), VoxelProject::Yellow);

  // No channel 4: nothing flips, the matrix is sent again as it stands.
  project.GetDVR().lock()->SetColorMatrix(glm::mat4(7.0f));
  // The diagonal matrix of sevens set above disappears only if the project sends its own again.
  // Column 2 at zero and column 0 in its colour then show that no switch has flipped.
  project.ToggleColorChannelSwitch(4);
  EXPECT_EQ(shown()[2], glm::vec4(0.0f));
  EXPECT_EQ(shown()[0], glm::vec4(project.GetColorForChannel(0), 1.0f));

  // Channels and ids outside the model change nothing.
  project.SetColorIdForChannel(4, VoxelProject::Red);
  project.SetColorIdForChannel(-1, VoxelProject::Red);
  project.SetColorIdForChannel(1, VoxelProject::Colors(12));
  // Green is what channel 1 had from the start, so the id 12 was refused and not stored.
  EXPECT_EQ(project.GetColorIdForChannel(1), VoxelProject::Green);
}

TEST(VoxelProjectColoursTest, TheColourCommandTogglesEveryChannelOfItsColour) {
  FramedProject project(1);
  for (unsigned channel = 0; channel < 4; ++channel) project.ToggleColorChannelSwitch(channel);
  // Two channels share red, so a command that stopped at the first match would leave channel 1 on.
  project.SetColorIdForChannel(0, VoxelProject::Red);
  project.SetColorIdForChannel(1, VoxelProject::Red);
  auto shown = [&] { return project.GetDVR().lock()->GetColorMatrix(); };
  VoiceCmd::VoiceCommandEvent event;
  event.m_id = 2;
  event.m_groups = {"red", "red"};
  project.EventReceiver_OnEvent(event);
  EXPECT_EQ(shown()[0], glm::vec4(0.0f));
  EXPECT_EQ(shown()[1], glm::vec4(0.0f));
  EXPECT_NE(shown()[2], glm::vec4(0.0f));

  // A colour no channel has, another command, or too few words: the switches stay.
  for (const auto& [id, groups] : std::vector<std::pair<int, std::vector<std::string>>>{
           {2, {"violet", "violet"}}, {3, {"red", "red"}}, {2, {"red"}}}) {
    event.m_id = id;
    event.m_groups = groups;
    project.EventReceiver_OnEvent(event);
    EXPECT_EQ(shown()[0], glm::vec4(0.0f));
    EXPECT_NE(shown()[2], glm::vec4(0.0f));
  }
}

TEST(VoxelProjectMaskPlotTest, PointsTakeTheirMasksPaletteColour) {
  FramedProject project(1);
  std::vector<MVD::VisualizationPoint> points(6);
  // 17 and 1 share a palette entry, "12a" counts as 12 by its leading digits, and "abc" holds no
  // number at all.
  const char* labels[] = {"17", "1", "0", "12a", "abc", "12"};
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].m_label = labels[i];
    // A preset colour that shows later which points were left untouched.
    points[i].m_color = glm::ivec4(9);
  }
  // Only the "Mask ID" plot is coloured by mask; for another title the call returns false and
  // changes no point.
  EXPECT_FALSE(project.MaskScatterplotCustomizeColorsPointColors("Volume", points));
  EXPECT_EQ(points[0].m_color, glm::ivec4(9));
  OvTest::LogCapture log;
  EXPECT_TRUE(project.MaskScatterplotCustomizeColorsPointColors("Mask ID", points));
  EXPECT_EQ(points[0].m_color, points[1].m_color);
  EXPECT_EQ(points[1].m_color, glm::ivec4(GetPaletteColorInt(1), 0));
  EXPECT_EQ(points[2].m_color, glm::ivec4(GetPaletteColorInt(0), 0));
  EXPECT_EQ(points[3].m_color, points[5].m_color);
  // The unreadable label keeps its preset colour and logs one error, yet the call still returns
  // true for the plot as a whole.
  EXPECT_EQ(points[4].m_color, glm::ivec4(9));
  int errors = 0;
  for (const std::string& line : log.Lines()) errors += line == "E: Invalid mask scatterplot point";
  EXPECT_EQ(errors, 1) << log.Text();

  // Hovering highlights the point's mask; a label without a number highlights none.
  EXPECT_EQ(project.MaskScatterplotPointSelectedOrHovered(points[3]), 12);
  EXPECT_EQ(project.GetDVR().lock()->GetHighlightedMaskID(), 12);
  // 0 also clears the highlight on mask 12 left by the previous call.
  EXPECT_EQ(project.MaskScatterplotPointSelectedOrHovered(points[4]), 0);
  EXPECT_EQ(project.GetDVR().lock()->GetHighlightedMaskID(), 0);
}

TEST(VoxelProjectMaskPlotTest, StatisticsRowsWeighTheMasksVoxels) {
  // Voxels of 0.5 x 0.5 x 2 (half a unit cubed each).
  FramedProject project(1, glm::vec3(0.5f, 0.5f, 2.0f));
  project.GetROIManager()->SetRoiBB(glm::vec3(0.0f), glm::vec3(4.0f, 1.0f, 1.0f), false);
  const glm::vec3 roi = project.GetROIManager()->GetROIDimensions();
  ASSERT_GT(roi.x * roi.y * roi.z, 0.0f);
  std::vector<std::shared_ptr<MVD::Column>> columns;
  for (int i = 0; i < 7; ++i) columns.push_back(std::make_shared<MVD::TextColumn>());
  auto& plot = project.GetMultivariateDataMap()[MVD::MaskStatistics];
  // The columns must be in place before UpdateMaskMVD, which fills in one row per mask, keyed by
  // the mask id as text.
  plot->SetDataSet(MVD::DataSet("Mask Statistics", columns));

  // Four voxels in bins 10, 10, 20, 20: mean 15, spread 5.
  std::vector<glm::vec4> histogram(256, glm::vec4(0.0f));
  // Only x is filled, with each bin's share of the voxels. Mean: 0.5 * 10 + 0.5 * 20 = 15. Spread:
  // the root of 0.5 * 25 + 0.5 * 25, which is 5; dividing by one voxel fewer would give about
  // 5.77.
  histogram[10].x = 0.5f;
  histogram[20].x = 0.5f;
  project.GetOctree()->ResetMaskedVolume();
  OctreeDriverTestPeer(*project.GetOctree()).SetMaskedVolume(7, 4.0f);
  project.UpdateMaskMVD(7, histogram);
  // A mask without voxels: 0 for both, where dividing by its sum would not be a number.
  std::vector<glm::vec4> empty(256, glm::vec4(0.0f));
  project.UpdateMaskMVD(8, empty);
  const MVD::DataSet& set = plot->GetDataSet();
  auto text = [&](size_t column, const std::string& key) {
    // The cast holds because all seven columns were made as TextColumn above; at() throws if the
    // mask has no row.
    return std::static_pointer_cast<MVD::TextColumn>(set.GetColumns()[column])->m_values.at(key);
  };
  EXPECT_EQ(text(0, "7"), "7");
  EXPECT_EQ(text(1, "7"), "2.000000");  // four voxels, in the unit cubed
  // Columns 2 and 3 hold the lowest and the highest filled bin.
  EXPECT_EQ(text(2, "7"), "10.000000");
  EXPECT_EQ(text(3, "7"), "20.000000");
  EXPECT_EQ(text(5, "7"), "15.000000");
  EXPECT_EQ(text(6, "7"), "5.000000");
  // With no filled bin the lowest one stays at 255, the top of the range.
  EXPECT_EQ(text(2, "8"), "255.000000");
  EXPECT_EQ(text(5, "8"), "0.000000");
  EXPECT_EQ(text(6, "8"), "0.000000");
}

TEST(VoxelProjectMaskPlotTest, AnIntensityMeshFirstAsksForTheIntensities) {
  FramedProject project(1);
  project.CreateMeshByIntensity();
  OctreeDriverTestPeer peer(*project.GetOctree());
  EXPECT_TRUE(peer.CreateHistogram());
  // Mode 3 marks a histogram asked for on behalf of the mesh, and the mesh manager notes that it
  // is waiting for it.
  EXPECT_EQ(peer.HistogramMode(), 3);
  EXPECT_TRUE(project.GetMeshManager()->GetIntensityRequestPending());
  // Another project is current: nothing is asked.
  FramedProject other(1);
  other.SetIsCurrent(false);
  other.CreateMeshByIntensity();
  EXPECT_FALSE(OctreeDriverTestPeer(*other.GetOctree()).CreateHistogram());
}
