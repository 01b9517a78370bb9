#include "foundation/roimanager/roimanager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "configsettings/configmanager.h"
#include "core.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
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

class RoiPlacedProject : public VoxelProject {
 public:
  explicit RoiPlacedProject(Core* core) : VoxelProject(core) {
    m_transformation = std::make_unique<UserCoordinateFrameTransformation>();
  }
};

class RoiStoreTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override { Open(glm::vec3(1.0f)); }
  void Open(glm::vec3 voxelSize) {
    OvTest::TempHomeTest::SetUp();
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
    OvTest::MemoryProject::Options options;
    options.voxelSize = voxelSize;
    ProjectIO::Project file = OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options));
    ProjectIO::DBAccessor fileDB = file.GetDBAccessor();
    ASSERT_TRUE(OvTest::OpenNewDB(fileDB, m_dir / "filedb"));
    m_project = new RoiPlacedProject(&m_core);
    m_project->SetProjectFile(file);
    m_project->GetTransformation()->SetBoundingBox(Box{glm::vec3(-50.0f), glm::vec3(50.0f)});
    m_core.SetProject(m_project);
  }
  ROIManager& Roi() { return *m_project->GetROIManager(); }
  std::string Record(const std::string& name) {
    std::string bytes;
    m_db.Get(m_db.ExperimentKey(name), bytes);
    return bytes;
  }

  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  ProjectIO::DBAccessor m_db;
  Core m_core{glm::ivec2(72, 72), true};
  VoxelProject* m_project = nullptr;  // owned by the core
};

// The same with voxels of 0.01 (and 0.02) units.
class RoiSmallVoxelsTest : public RoiStoreTest {
 protected:
  void SetUp() override { Open(glm::vec3(0.01f, 0.01f, 0.02f)); }
};

TEST_F(RoiStoreTest, StoredRoisHoldVoxelUnitsAndReloadInOrder) {
  m_db.WriteVec3("voxelSize", {2, 2, 4});
  Roi().InjectDB(m_db);
  EXPECT_EQ(Roi().GetNextRoiID(), 1);
  EXPECT_EQ(Roi().GetNextTemporaryRoiID(), -1);
  // Corners in reverse order, one outside the project box.
  Roi().SetRoiBB({10, 10, 20}, {0, 0, 0});
  EXPECT_EQ(Roi().GetMin(), glm::vec3(0));
  EXPECT_EQ(Roi().GetROIDimensions(), glm::vec3(10, 10, 20));
  Roi().SaveRoiMeta();
  const std::string bytes = Record("roiMeta::1");
  ASSERT_EQ(bytes.size(), 28u);
  int32_t id = 0;
  float corners[6];
  std::memcpy(&id, bytes.data(), 4);
  std::memcpy(corners, bytes.data() + 4, 24);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(std::vector<float>(corners, corners + 6), (std::vector<float>{0, 0, 0, 5, 5, 5}));
  EXPECT_EQ(m_db.ReadVec3(m_db.ExperimentKey("roiMax::1"), glm::vec3(0)), glm::vec3(10, 10, 20));
  EXPECT_EQ(Roi().GetSelectedRoiID(), 1);

  for (int stored : {5, -1, -3, 2}) {
    std::string record = bytes;
    std::memcpy(record.data(), &stored, 4);
    m_db.Put(m_db.ExperimentKey("roiMeta::" + std::to_string(stored)), record);
  }
  // A short record is skipped with a warning.
  m_db.Put(m_db.ExperimentKey("roiMeta::9"), std::string(20, '\0'));
  OvTest::LogCapture log;
  Roi().InjectDB(m_db);
  EXPECT_TRUE(log.Contains("W: ")) << log.Text();
  std::vector<int> ids;
  for (const auto& roi : Roi().GetRoiList()) ids.push_back(roi.id);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 5, -1, -3}));
  EXPECT_EQ(Roi().GetROICount(), 5);
  EXPECT_EQ(Roi().GetNextRoiID(), 6);
  EXPECT_EQ(Roi().GetNextTemporaryRoiID(), -4);
  EXPECT_EQ(Roi().GetRoiList()[0].max, glm::vec3(10, 10, 20));

  // Erasing an id that is not listed changes nothing.
  Roi().EraseROI(7, false);
  EXPECT_EQ(Roi().GetROICount(), 5);
  Roi().EraseROI(2, false);
  EXPECT_EQ(Roi().GetROICount(), 4);
  EXPECT_TRUE(Record("roiMeta::2").empty());
}

TEST_F(RoiStoreTest, DemoModeWritesNoRoiMeta) {
  Roi().InjectDB(m_db);
  // A zero box stores nothing.
  Roi().SaveRoiMeta();
  EXPECT_EQ(Roi().GetROICount(), 0);
  ConfigManager::SetBoolVariable("demoMode", true);
  Roi().SetRoiBB({1, 1, 1}, {2, 2, 2});
  Roi().SaveRoiMeta(true);
  ConfigManager::SetBoolVariable("demoMode", false);
  EXPECT_TRUE(Record("roiMeta::-1").empty());
  EXPECT_EQ(m_db.ReadVec3(m_db.ExperimentKey("roiMin::-1"), glm::vec3(0)), glm::vec3(1));
  EXPECT_EQ(Roi().GetRoiList().at(0).id, -1);
}

TEST_F(RoiSmallVoxelsTest, DataSizes) {
  const std::pair<uint64_t, const char*> strings[] = {
      {1000, "1000.00  B"}, {1001, "1.00  KB"}, {1500000000, "1.50  GB"}, {2500000, "2.50  MB"}};
  for (const auto& [bytes, text] : strings)
    EXPECT_EQ(ROIManager::ConvertROIDataSizeToString(bytes), text);
  Roi().SetRoiBB({0, 0, 0}, {0.5f, 0.5f, 1.0f});
  EXPECT_EQ(Roi().GetROIDataSize(0, 1), 125000u);
  EXPECT_EQ(Roi().GetROIDataSize(0, 0), 0u);
  EXPECT_EQ(Roi().GetROIDataSize(4, 1), 0u);  // not stored
}

TEST_F(RoiStoreTest, UndoIdPairs) {
  ROIManager& roi = Roi();
  for (glm::uvec2 pair : {glm::uvec2(0, 5), glm::uvec2(4, 4), glm::uvec2(3, 2), glm::uvec2(3, 2)})
    roi.PushUndoIdPair(pair);
  EXPECT_EQ(roi.PopUndoIdPair(), glm::uvec2(3, 2));
  EXPECT_EQ(roi.PopUndoIdPair(), glm::uvec2(0, 0));
}

TEST_F(RoiStoreTest, DraggingACornerPastTheOppositeFaceKeepsTheBoxOrdered) {
  ROIManager& roi = Roi();
  roi.SetRoiBB({0, 0, 0}, {10, 10, 10});
  roi.Update(m_core.GetGeometryRenderer(), m_project);
  ASSERT_EQ(roi.GetRoiCorners().size(), 8u);
  ASSERT_EQ(roi.GetRoiEdges().size(), 12u);
  EXPECT_EQ(roi.GetRoiCorners()[5], glm::vec3(10, 0, 10));
  EXPECT_EQ(roi.GetRoiEdges()[3], std::make_pair(glm::vec3(10), glm::vec3(10, 10, 0)));
  roi.HighlightCorner(0);
  glm::vec3 to(15, 0, 0);
  roi.DragCorner(to);
  EXPECT_EQ(roi.GetHighlightedCornerIndex(), 4);
  EXPECT_EQ(roi.GetMin(), glm::vec3(10, 0, 0));
  EXPECT_EQ(roi.GetMax(), glm::vec3(15, 10, 10));
  // Clamped to the project box in place.
  glm::vec3 far(99, 0, 0);
  roi.DragCorner(far);
  EXPECT_EQ(far.x, 50.0f);
}

TEST_F(RoiSmallVoxelsTest, TwoDimensionalSlices) {
  ConfigManager::SetIntVariable("imagingPlaneFor2DSegmentation", 2);
  m_project->GetTransformation()->SetBoundingBox(
      Box{glm::vec3(-1.0f), glm::vec3(1.0f, 1.0f, 99.0f)});
  ROIManager& roi = Roi();
  EXPECT_EQ(roi.Get2DSegmentationSliceCount(), 5000u);
  roi.Set2DSegmentationSlice(0);
  EXPECT_EQ(roi.Get2DSegmentationSliceNumber(), 1u);
  roi.Set2DSegmentationSlice(50000);
  EXPECT_EQ(roi.Get2DSegmentationSliceNumber(), 5000u);
  roi.SetIs2DSegmentationMode(true);
  roi.Set2DSegmentationSlice(3);
  roi.SetRoiBB({0, 0, 0}, {0.5f, 0.5f, 0.5f});
  EXPECT_NEAR(roi.GetMin().z, -0.96f, 1e-5);
  EXPECT_NEAR(roi.GetMax().z, -0.94f, 1e-5);
  ConfigManager::SetIntVariable("imagingPlaneFor2DSegmentation", -1);
}

TEST_F(RoiStoreTest, PublishingAndPeersBoxes) {
  ROIManager& roi = Roi();
  roi.SetRoiBB({1, 1, 1}, {4, 4, 4});
  roi.SetPerformRoi(true);
  roi.Update(m_core.GetGeometryRenderer(), m_project);
  StateSync::WorldState& world = *m_core.GetWorldState();
  namespace Offset = StateSync::RecordOffset;
  EXPECT_EQ((world.GetField<std::array<float, 6>>(Offset::ROI)),
            (std::array<float, 6>{1, 1, 1, 4, 4, 4}));
  EXPECT_FALSE(roi.GetPerformRoi());

  // A peer's unlocked box while ours is locked clears our selection first.
  roi.SetLocked(true);
  world.SetField(Offset::ROI, std::array<float, 6>{2, 2, 2, 3, 3, 3});
  world.SetField(Offset::RoiLocked, false);
  world.SetChanged(true);
  m_core.GetNarrationPlayer()->SetState(2);
  roi.Update(m_core.GetGeometryRenderer(), m_project);
  EXPECT_FALSE(roi.GetLocked());
  EXPECT_EQ(roi.GetMin(), glm::vec3(2));
  EXPECT_TRUE(roi.GetShowRoi());
  // Clearing the selection asked to publish the box: that happens first.
  roi.Update(m_core.GetGeometryRenderer(), m_project);
  // Section 17 claiming more strokes than its bytes is dropped without a crash.
  world.WriteSection(17, std::string(40, '\0'));
  OvTest::LogCapture log;
  roi.Update(m_core.GetGeometryRenderer(), m_project);
  EXPECT_TRUE(log.Contains("W: ")) << log.Text();
  m_core.GetNarrationPlayer()->SetState(0);
}

}  // namespace
