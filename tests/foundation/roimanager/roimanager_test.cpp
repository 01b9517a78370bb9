#include "foundation/roimanager/roimanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/usercoordinateframetransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qfvr/qfcamera.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/python.h"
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
  // The box counts voxels: the record (the physical box divided by the voxel size) holds it as
  // it is, the corner records its physical corners.
  EXPECT_EQ(std::vector<float>(corners, corners + 6), (std::vector<float>{0, 0, 0, 10, 10, 20}));
  EXPECT_EQ(m_db.ReadVec3(m_db.ExperimentKey("roiMax::1"), glm::vec3(0)), glm::vec3(20, 20, 80));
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

TEST_F(RoiStoreTest, StoredIdsAtTheEndsOfIntLeaveNoNextIdAndSaveNothing) {
  std::string record(28, '\0');
  for (int32_t stored : {INT_MIN, INT_MAX}) {
    std::memcpy(record.data(), &stored, 4);
    m_db.Put(m_db.ExperimentKey("roiMeta::" + std::to_string(stored)), record);
  }
  Roi().InjectDB(m_db);
  EXPECT_EQ(Roi().GetROICount(), 2);
  EXPECT_EQ(Roi().GetNextRoiID(), 0);
  EXPECT_EQ(Roi().GetNextTemporaryRoiID(), 0);
  Roi().SetRoiBB({0, 0, 0}, {4, 4, 4});
  OvTest::LogCapture log;
  Roi().SaveRoiMeta();
  Roi().SaveRoiMeta(true);
  EXPECT_TRUE(log.Contains("E: The ROI was not saved: every stored ROI id is taken."))
      << log.Text();
  EXPECT_TRUE(log.Contains("E: The ROI was not saved: every temporary ROI id is taken."))
      << log.Text();
  EXPECT_EQ(Roi().GetROICount(), 2);
  EXPECT_TRUE(Record("roiMeta::0").empty());

  // The last free id is still given, and then none.
  const int32_t lastButOne = INT_MAX - 1;
  std::memcpy(record.data(), &lastButOne, 4);
  m_db.DeleteExperimentKey("roiMeta::" + std::to_string(INT_MAX));
  m_db.Put(m_db.ExperimentKey("roiMeta::" + std::to_string(INT_MAX - 1)), record);
  Roi().InjectDB(m_db);
  EXPECT_EQ(Roi().GetNextRoiID(), INT_MAX);
  Roi().SetRoiBB({0, 0, 0}, {4, 4, 4});
  Roi().SaveRoiMeta();
  EXPECT_EQ(Roi().GetSelectedRoiID(), INT_MAX);
  EXPECT_EQ(Roi().GetNextRoiID(), 0);
}

TEST_F(RoiStoreTest, DimensionLabelsStandBesideTheBoxsEdges) {
  GeometryRenderer& renderer = *m_core.GetGeometryRenderer();
  LabelTextureFactory& labels = *m_core.GetLabelTextureFactory();
  renderer.Clear(false);
  Roi().DrawDimensionBillboard(&labels, &renderer, m_project);
  EXPECT_TRUE(renderer.GetBillboards().empty());  // no box yet

  Roi().SetRoiBB({-10, -10, -10}, {10, 20, 30});
  Roi().DrawDimensionBillboard(&labels, &renderer, m_project);
  ASSERT_EQ(renderer.GetBillboards().size(), 3u);
  const std::string unit = " " + m_project->GetProjectFile().GetVoxelUnit();
  for (const char* size : {"20.00", "30.00", "40.00"})
    EXPECT_EQ(labels.GetRequests().count(size + unit), 1u) << size;
  // Each label beyond the lower corner by a twentieth of the box, its leader line to the
  // middle of the edge along its axis.
  const glm::vec3 beyond(-1.0f, -1.5f, -2.0f);
  const glm::vec3 middles[3] = {{0, -10, -10}, {-10, 5, -10}, {-10, -10, 10}};
  const auto& vertices = renderer.GetVertices();
  for (int a = 0; a < 3; ++a) {
    const size_t anchor = size_t(renderer.GetBillboards()[size_t(a)].vertex);
    ASSERT_LT(anchor + 2, vertices.size());
    EXPECT_EQ(vertices[anchor].position, middles[a] + beyond) << a;
    EXPECT_EQ(vertices[anchor + 2].position, middles[a]) << a;
  }
  // A label seen from metres away keeps its texel 1/400 radian wide, so that it reads on the
  // volume as at arm's length; from near, 1.2 mm.
  for (const float distance : {0.1f, 4.0f}) {
    const glm::vec3 at = m_project->GetTransformation()->ModelToWorld(middles[0] + beyond);
    m_core.GetCamera()->SetPosition(at + glm::vec3(0.0f, 0.0f, distance));
    renderer.Clear(false);
    Roi().DrawDimensionBillboard(&labels, &renderer, m_project);
    ASSERT_EQ(renderer.GetBillboards().size(), 3u);
    EXPECT_NEAR(renderer.GetVertices()[size_t(renderer.GetBillboards()[0].vertex)].size,
                std::max(0.0012f, distance / 400.0f), 1e-5f)
        << distance;
  }

  ConfigManager::SetIntVariable("imagingPlaneFor2DSegmentation", 2);
  Roi().SetIs2DSegmentationMode(true);
  Roi().DrawDimensionBillboard(&labels, &renderer, m_project);
  // The box's lower z, -10, is the 41st plane of voxels above the project's -50.
  EXPECT_EQ(labels.GetRequests().count("Slice 41.00"), 1u);
  ConfigManager::SetIntVariable("imagingPlaneFor2DSegmentation", -1);
  Roi().DrawDimensionBillboard(nullptr, &renderer, m_project);
  EXPECT_EQ(renderer.GetBillboards().size(), 6u);
}

// A stack of 64 x 48 x 30 voxels of 0.65 x 0.65 x 4 um in a block tree padded to 32 planes:
// the box over the whole project keeps to the image's voxels, so that its depth reads the
// stack's 120 um, not the tree's 128, and its data size is the image's.
TEST_F(RoiStoreTest, TheBoxKeepsToTheImageNotTheBlockTreesPadding) {
  OvTest::MemoryProject::Options options;
  options.voxelSize = glm::vec3(0.65f, 0.65f, 4.0f);
  options.voxels = glm::vec3(64, 48, 32);
  ProjectIO::Project file = OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options));
  ProjectIO::DBAccessor fileDB = file.GetDBAccessor();
  ASSERT_TRUE(OvTest::OpenNewDB(fileDB, m_dir / "paddeddb"));
  file.SetUnpaddedImageDimensions(glm::ivec3(64, 48, 30));
  m_project->SetProjectFile(file);
  const Box box{glm::vec3(-32, -24, -16), glm::vec3(32, 24, 16)};
  m_project->GetTransformation()->SetBoundingBox(box);
  ROIManager& roi = Roi();
  roi.SetRoiBB(box.min, box.max);
  EXPECT_EQ(roi.GetMin(), box.min);
  EXPECT_EQ(roi.GetMax(), glm::vec3(32, 24, 14));
  EXPECT_EQ(roi.GetROIDimensions(), glm::vec3(64, 48, 30));
  EXPECT_EQ(roi.GetROIDataSize(0, 1), 64u * 48u * 30u);
  EXPECT_EQ(ROIManager::ConvertROIDataSizeToString(roi.GetROIDataSize(0, 1)), "92.16  KB");
  GeometryRenderer& renderer = *m_core.GetGeometryRenderer();
  LabelTextureFactory& labels = *m_core.GetLabelTextureFactory();
  renderer.Clear(false);
  roi.DrawDimensionBillboard(&labels, &renderer, m_project);
  const std::string unit = " " + file.GetVoxelUnit();
  for (const char* size : {"41.60", "31.20", "120.00"})
    EXPECT_EQ(labels.GetRequests().count(size + unit), 1u) << size;
  EXPECT_EQ(labels.GetRequests().count("128.00" + unit), 0u);
  // A corner dragged into the padding stops at the image's last plane.
  roi.SetRoiBB({-10, -10, -10}, {10, 10, 10});
  roi.Update(m_core.GetGeometryRenderer(), m_project);
  roi.HighlightCorner(7);
  glm::vec3 beyond(10, 10, 16);
  roi.DragCorner(beyond);
  EXPECT_EQ(beyond.z, 14.0f);
  EXPECT_EQ(roi.GetMax(), glm::vec3(10, 10, 14));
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
  // 50 x 50 x 50 voxels, whatever their size.
  Roi().SetRoiBB({0, 0, 0}, {50, 50, 50});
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

// Slices are planes of voxels: their count and depth do not depend on the voxel's size.
TEST_F(RoiSmallVoxelsTest, TwoDimensionalSlices) {
  ConfigManager::SetIntVariable("imagingPlaneFor2DSegmentation", 2);
  m_project->GetTransformation()->SetBoundingBox(
      Box{glm::vec3(-1.0f), glm::vec3(1.0f, 1.0f, 99.0f)});
  ROIManager& roi = Roi();
  EXPECT_EQ(roi.Get2DSegmentationSliceCount(), 100u);
  roi.Set2DSegmentationSlice(0);
  EXPECT_EQ(roi.Get2DSegmentationSliceNumber(), 1u);
  roi.Set2DSegmentationSlice(500);
  EXPECT_EQ(roi.Get2DSegmentationSliceNumber(), 100u);
  roi.SetIs2DSegmentationMode(true);
  roi.Set2DSegmentationSlice(3);
  roi.SetRoiBB({0, 0, 0}, {0.5f, 0.5f, 0.5f});
  EXPECT_EQ(roi.GetMin().z, 1.0f);
  EXPECT_EQ(roi.GetMax().z, 2.0f);
  EXPECT_EQ(roi.GetMax().x, 0.5f);
  // An edge dragged along the plane's axis moves in whole voxels and sets the slice.
  roi.Update(m_core.GetGeometryRenderer(), m_project);
  ASSERT_EQ(roi.GetRoiEdges().size(), 12u);
  roi.HighlightEdge(0);  // corners 0 and 1: along z
  glm::vec3 to = (roi.GetRoiEdges()[0].first + roi.GetRoiEdges()[0].second) * 0.5f;
  to.z += 2.4f;
  roi.DragEdge(to);
  EXPECT_EQ(roi.GetMin().z, 3.0f);
  EXPECT_EQ(roi.Get2DSegmentationSliceNumber(), 5u);
  ConfigManager::SetIntVariable("imagingPlaneFor2DSegmentation", -1);
}

// A stack of 64 x 48 x 32 voxels of 16 bits as it opens: the project box counts its voxels
// about the centre, whatever their physical size.
class RoiVoxelSizeTest : public RoiStoreTest, public ::testing::WithParamInterface<glm::vec3> {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_TRUE(OvTest::OpenNewDB(m_db, m_dir / "db"));
    OvTest::MemoryProject::Options options;
    options.voxelSize = GetParam();
    options.voxels = glm::vec3(kVoxels);
    options.dataType = ProjectIO::UINT16;
    ProjectIO::Project file = OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options));
    ProjectIO::DBAccessor fileDB = file.GetDBAccessor();
    ASSERT_TRUE(OvTest::OpenNewDB(fileDB, m_dir / "filedb"));
    m_project = new RoiPlacedProject(&m_core);
    m_project->SetProjectFile(file);
    m_project->GetTransformation()->SetBoundingBox(
        Box{-glm::vec3(kVoxels) * 0.5f, glm::vec3(kVoxels) * 0.5f});
    m_core.SetProject(m_project);
    m_db.WriteVec3("voxelSize", GetParam());
    Roi().InjectDB(m_db);
  }
  static constexpr glm::ivec3 kVoxels{64, 48, 32};
};

// The store against numpy over the same voxels: a box of 10 x 10 x 10 voxels from voxel
// (3, 7, 11), its data size for two 16-bit channels, the planes along x and z, its edges in
// physical units as the dimension labels show them, its physical corners and its record.
TEST_P(RoiVoxelSizeTest, TheBoxCountsVoxelsAndShowsPhysicalUnits) {
  const glm::vec3 voxel = GetParam();
  const glm::ivec3 from(3, 7, 11), size(10);
  ROIManager& roi = Roi();
  const glm::vec3 lo = glm::vec3(from) - glm::vec3(kVoxels) * 0.5f;
  roi.SetRoiBB(lo, lo + glm::vec3(size));
  char script[1024];
  std::snprintf(script, sizeof script, R"(
import numpy as np
stack = np.zeros((2, %d, %d, %d), np.uint16)  # channels, x, y, z
voxel = np.array([%.9g, %.9g, %.9g])
start, size = np.array([%d, %d, %d]), np.array([%d, %d, %d])
box = stack[:, start[0]:start[0] + size[0], start[1]:start[1] + size[1], start[2]:start[2] + size[2]]
print(box.nbytes, stack.shape[1], stack.shape[3])
print(" ".join("%%.2f" %% e for e in np.array(box.shape[1:]) * voxel))
low = (start - np.array(stack.shape[1:]) / 2) * voxel
print(" ".join(repr(float(np.float32(c))) for c in np.concatenate([low, low + size * voxel])))
)",
                kVoxels.x, kVoxels.y, kVoxels.z, voxel.x, voxel.y, voxel.z, from.x, from.y,
                from.z, size.x, size.y, size.z);
  std::string output;
  ASSERT_EQ(OvTest::RunPython(script, &output), 0) << output;
  std::istringstream numpy(output);
  uint64_t bytes = 0;
  unsigned planesX = 0, planesZ = 0;
  numpy >> bytes >> planesX >> planesZ;
  std::string edges[3];
  for (std::string& e : edges) numpy >> e;
  float physical[6];
  for (float& c : physical) numpy >> c;
  ASSERT_TRUE(numpy) << output;

  EXPECT_EQ(roi.GetROIDimensions(), glm::vec3(size));
  EXPECT_EQ(roi.GetROIDataSize(0, 2), bytes);
  EXPECT_TRUE(roi.IsRoiValid());
  ConfigManager::SetIntVariable("imagingPlaneFor2DSegmentation", 0);
  EXPECT_EQ(roi.Get2DSegmentationSliceCount(), planesX);
  ConfigManager::SetIntVariable("imagingPlaneFor2DSegmentation", 2);
  EXPECT_EQ(roi.Get2DSegmentationSliceCount(), planesZ);
  ConfigManager::SetIntVariable("imagingPlaneFor2DSegmentation", -1);

  // "Show dimensions": three billboards, each edge's physical length in the project's unit.
  ConfigManager::SetBoolVariable("roiShowDimensions", true);
  GeometryRenderer& renderer = *m_core.GetGeometryRenderer();
  renderer.Clear(false);
  roi.Update(&renderer, m_project);
  ConfigManager::SetBoolVariable("roiShowDimensions", false);
  EXPECT_EQ(renderer.GetBillboards().size(), 3u);
  const auto& requests = m_core.GetLabelTextureFactory()->GetRequests();
  const std::string unit = " " + m_project->GetProjectFile().GetVoxelUnit();
  for (const std::string& e : edges) EXPECT_EQ(requests.count(e + unit), 1u) << e << unit;
  renderer.Clear(false);
  roi.Update(&renderer, m_project);
  EXPECT_TRUE(renderer.GetBillboards().empty()) << "drawn while the setting is off";

  // Stored and loaded again: the record holds the box, the corner records the physical box.
  roi.SaveRoiMeta();
  const std::string record = Record("roiMeta::1");
  ASSERT_EQ(record.size(), 28u);
  glm::vec3 stored[2];
  std::memcpy(static_cast<void*>(stored), record.data() + 4, 24);
  EXPECT_EQ(stored[0], lo);
  EXPECT_EQ(stored[1], lo + glm::vec3(size));
  const glm::vec3 low = m_db.ReadVec3(m_db.ExperimentKey("roiMin::1"), glm::vec3(0));
  const glm::vec3 high = m_db.ReadVec3(m_db.ExperimentKey("roiMax::1"), glm::vec3(0));
  for (int a = 0; a < 3; ++a) {
    EXPECT_FLOAT_EQ(low[a], physical[a]) << a;
    EXPECT_FLOAT_EQ(high[a], physical[3 + a]) << a;
  }
  roi.InjectDB(m_db);
  ASSERT_EQ(roi.GetROICount(), 1);
  EXPECT_EQ(roi.GetRoiList()[0].min, lo);
  EXPECT_EQ(roi.GetRoiList()[0].max, lo + glm::vec3(size));
  roi.SelectRoiByID(1);
  EXPECT_EQ(roi.GetROIDataSize(1, 2), bytes);

  // One voxel and a half deep is too thin on any voxel size; two voxels are enough.
  roi.SetRoiBB(lo, lo + glm::vec3(10.0f, 10.0f, 1.5f));
  EXPECT_FALSE(roi.IsRoiValid());
  roi.SetRoiBB(lo, lo + glm::vec3(10.0f, 10.0f, 2.0f));
  EXPECT_TRUE(roi.IsRoiValid());
}

INSTANTIATE_TEST_SUITE_P(VoxelSizes, RoiVoxelSizeTest,
                         ::testing::Values(glm::vec3(1.0f), glm::vec3(0.5f, 0.5f, 2.0f),
                                           glm::vec3(0.3f, 0.7f, 1.9f)),
                         [](const ::testing::TestParamInfo<glm::vec3>& info) {
                           return std::to_string(info.index);
                         });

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

// The active render's logarithmic threshold pair clears the mask outside
// [expf(low), expf(high)] of the type's range; a missing or unreadable pair changes nothing.
TEST_F(RoiStoreTest, ThresholdMaskKeepsTheActiveRendersRange) {
  m_db.PutSerialised(m_db.ExperimentKey("activeRenderer"), std::string("Shaded"));
  const std::string key = m_db.ExperimentKey("renders::Shaded::u_threshold");
  // A neighbouring render's pair, which must not be taken.
  m_db.PutSerialised(m_db.ExperimentKey("renders::Other::u_threshold"), std::string("-4 -3"));
  struct Case {
    const char* threshold;  // nullptr: no record
    Raster::DataType type;
    std::vector<uint16_t> data;
    std::vector<bool> kept;
    bool warns;
  };
  const std::vector<Case> cases = {
      // expf(-1) * 255 is about 93.8, expf(-1) * 65535 about 24109.0.
      {"-1 0", Raster::R8, {0, 93, 94, 200, 255}, {false, false, true, true, true}, false},
      {"-1  -0.5", Raster::R8, {94, 154, 155, 255, 120}, {true, true, false, false, true}, false},
      {"-1 0",
       Raster::R16,
       {24108, 24109, 24110, 65535, 3},
       {false, true, true, true, false},
       false},
      {"-1 x", Raster::R8, {0, 93, 94, 200, 255}, {true, true, true, true, true}, true},
      {"-1", Raster::R8, {0, 93, 94, 200, 255}, {true, true, true, true, true}, true},
      {nullptr, Raster::R8, {0, 93, 94, 200, 255}, {true, true, true, true, true}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold ? c.threshold : "no record");
    if (c.threshold)
      m_db.PutSerialised(key, std::string(c.threshold));
    else
      m_db.DeleteExperimentKey("renders::Shaded::u_threshold");
    // Five voxels along z, so that each lies on its own padded row.
    const glm::ivec3 size(1, 1, int(c.data.size()));
    Raster data = Raster::ConstructEmpty(c.type, size);
    Raster mask = Raster::ConstructEmpty(c.type, size);
    for (int z = 0; z < size.z; ++z) {
      if (c.type == Raster::R8) {
        data.GetScanLinePtr(0, z)[0] = uint8_t(c.data[size_t(z)]);
        mask.GetScanLinePtr(0, z)[0] = 7;
      } else {
        reinterpret_cast<uint16_t*>(data.GetScanLinePtr(0, z))[0] = c.data[size_t(z)];
        reinterpret_cast<uint16_t*>(mask.GetScanLinePtr(0, z))[0] = 7;
      }
    }
    OvTest::LogCapture log;
    const Raster out = ROIManager::ThresholdMask(std::move(mask), data, m_db);
    EXPECT_EQ(log.Contains("W: "), c.warns) << log.Text();
    for (int z = 0; z < size.z; ++z) {
      const unsigned value = c.type == Raster::R8
                                 ? out.GetScanLinePtr(0, z)[0]
                                 : reinterpret_cast<const uint16_t*>(out.GetScanLinePtr(0, z))[0];
      EXPECT_EQ(value, c.kept[size_t(z)] ? 7u : 0u) << "data " << c.data[size_t(z)];
    }
  }
}

// A closed icosphere: the icosahedron split `levels` times, pushed onto the sphere.
void RoiIcosphere(const glm::vec3& centre, float radius, int levels, std::vector<float>& vertices,
                  std::vector<int32_t>& indices) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  std::vector<glm::vec3> points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                   {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                   {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  std::vector<glm::ivec3> faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                   {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                   {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                   {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
  for (int level = 0; level < levels; ++level) {
    std::map<std::pair<int, int>, int> middles;
    auto middle = [&](int a, int b) {
      const std::pair<int, int> key(std::min(a, b), std::max(a, b));
      auto found = middles.find(key);
      if (found != middles.end()) return found->second;
      points.push_back((points[size_t(a)] + points[size_t(b)]) * 0.5f);
      return middles[key] = int(points.size()) - 1;
    };
    std::vector<glm::ivec3> split;
    for (const glm::ivec3& f : faces) {
      const int ab = middle(f.x, f.y), bc = middle(f.y, f.z), ca = middle(f.z, f.x);
      split.insert(split.end(), {{f.x, ab, ca}, {f.y, bc, ab}, {f.z, ca, bc}, {ab, bc, ca}});
    }
    faces.swap(split);
  }
  vertices.clear();
  indices.clear();
  for (const glm::vec3& p : points) {
    const glm::vec3 q = centre + glm::normalize(p) * radius;
    vertices.insert(vertices.end(), {q.x, q.y, q.z});
  }
  for (const glm::ivec3& f : faces) indices.insert(indices.end(), {f.x, f.y, f.z});
}

void RoiWriteBytes(const std::filesystem::path& path, const void* bytes, size_t length) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(bytes), std::streamsize(length));
}

// Runs the manager's completions until no mesh fill runs (at most 60 s).
bool RoiWaitForFill(ROIManager& roi, VoxelProject* project) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (roi.GetHasRunningTasks() && std::chrono::steady_clock::now() < until) {
    roi.Update(nullptr, project);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !roi.GetHasRunningTasks();
}

// The mask filled from a closed mesh holds exactly the voxels whose ray along x crosses the
// surface an odd number of times: the voxels inside, as VTK's enclosed-point test finds them.
TEST_F(RoiStoreTest, MeshToMaskFillsWhatAnOutsideToolFindsInside) {
  std::vector<float> vertices;
  std::vector<int32_t> indices;
  RoiIcosphere(glm::vec3(31.3f, 30.8f, 32.2f), 21.0f, 3, vertices, indices);
  RoiWriteBytes(m_dir / "vertices.f32", vertices.data(), vertices.size() * 4);
  RoiWriteBytes(m_dir / "indices.i32", indices.data(), indices.size() * 4);
  QF::CollisionMesh mesh;
  std::vector<float> meshVertices = vertices;
  std::vector<int32_t> meshIndices = indices;
  mesh.Build(meshVertices, meshIndices);

  auto renderer = std::make_shared<DenseVoxelRenderer>();
  renderer->SetVolumeSize(glm::ivec3(64));
  // Voxel centres in the mesh's space: voxel (x, y, z) sits at (x, y, z) + 0.5.
  const glm::mat4 voxelToMesh = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f));
  const Box meshBox{glm::vec3(-10.0f, -12.0f, -9.0f), glm::vec3(12.0f, 11.0f, 10.0f)};
  const Box projectBox{glm::vec3(-50.0f), glm::vec3(50.0f)};
  Roi().SetMaskID(9);
  Roi().MeshToMask(meshBox, projectBox, voxelToMesh, renderer, &mesh);
  ASSERT_TRUE(Roi().GetHasRunningTasks());
  // A second fill while one runs is ignored: its renderer keeps no mask.
  auto second = std::make_shared<DenseVoxelRenderer>();
  Roi().MeshToMask(meshBox, projectBox, voxelToMesh, second, &mesh);
  EXPECT_FALSE(second->GetMaskRaster());
  ASSERT_TRUE(RoiWaitForFill(Roi(), m_project));

  // The completion made the mesh box the selected, locked, stored ROI.
  EXPECT_EQ(Roi().GetMin(), meshBox.min);
  EXPECT_EQ(Roi().GetMax(), meshBox.max);
  EXPECT_TRUE(Roi().GetLocked());
  EXPECT_EQ(Roi().GetSelectedRoiID(), 1);
  ASSERT_EQ(Roi().GetRoiList().size(), 1u);
  const glm::mat4 roi = renderer->GetROITransform();
  EXPECT_FLOAT_EQ(roi[3].x, 0.4f);
  EXPECT_FLOAT_EQ(roi[0].x, 0.22f);

  const std::string script = R"(
import sys, numpy as np, vtk
from vtk.util import numpy_support as ns
d = sys.argv[1]
v = np.fromfile(d + '/vertices.f32', dtype=np.float32).reshape(-1, 3)
t = np.fromfile(d + '/indices.i32', dtype=np.int32).reshape(-1, 3)
surface = vtk.vtkPolyData()
points = vtk.vtkPoints()
points.SetData(ns.numpy_to_vtk(v.astype(np.float64), deep=True))
surface.SetPoints(points)
cells = np.hstack([np.full((t.shape[0], 1), 3), t]).astype(np.int64).ravel()
polys = vtk.vtkCellArray()
polys.SetCells(t.shape[0], ns.numpy_to_vtkIdTypeArray(cells, deep=True))
surface.SetPolys(polys)
z, y, x = np.meshgrid(np.arange(64), np.arange(64), np.arange(64), indexing='ij')
o = np.stack([x, y, z], axis=-1).reshape(-1, 3).astype(np.float64) + 0.5
probes = vtk.vtkPolyData()
probe_points = vtk.vtkPoints()
probe_points.SetData(ns.numpy_to_vtk(o, deep=True))
probes.SetPoints(probe_points)
select = vtk.vtkSelectEnclosedPoints()
select.SetInputData(probes)
select.SetSurfaceData(surface)
select.SetTolerance(1e-6)
select.Update()
inside = ns.vtk_to_numpy(select.GetOutput().GetPointData().GetArray('SelectedPoints'))
inside.astype(np.uint8).tofile(d + '/inside.u8')
)";
  std::string output;
  ASSERT_EQ(OvTest::RunPythonIn(m_dir.Str(), script, &output), 0) << output;
  std::ifstream in(m_dir / "inside.u8", std::ios::binary);
  std::vector<char> inside(64 * 64 * 64);
  ASSERT_TRUE(in.read(inside.data(), std::streamsize(inside.size())));

  const std::shared_ptr<Raster> mask = renderer->GetMaskRaster();
  ASSERT_TRUE(mask);
  int filled = 0, differing = 0;
  for (int z = 0; z < 64; ++z)
    for (int y = 0; y < 64; ++y) {
      const uint16_t* row = reinterpret_cast<const uint16_t*>(mask->GetScanLinePtr(y, z));
      for (int x = 0; x < 64; ++x) {
        const bool expected = inside[size_t((z * 64 + y) * 64 + x)] != 0;
        filled += row[x] != 0;
        if (row[x] != (expected ? 9 : 0)) ++differing;
      }
    }
  EXPECT_EQ(differing, 0);
  // About 4/3 pi 21^3 voxels lie inside.
  EXPECT_GT(filled, 35000);
  EXPECT_LT(filled, 42000);
}

// Destroying the manager mid-fill stops the fill where it is; no completion runs.
TEST_F(RoiStoreTest, ClosingStopsAMeshFill) {
  std::vector<float> vertices;
  std::vector<int32_t> indices;
  RoiIcosphere(glm::vec3(32.0f), 30.0f, 3, vertices, indices);
  QF::CollisionMesh mesh;
  mesh.Build(vertices, indices);
  auto renderer = std::make_shared<DenseVoxelRenderer>();
  renderer->SetVolumeSize(glm::ivec3(256));
  // Quarter-voxel steps: the sphere fills most of the 256^3 mask, far more than the
  // destruction below leaves time for.
  const glm::mat4 voxelToMesh = glm::scale(glm::mat4(1.0f), glm::vec3(0.25f));
  auto roi = std::make_unique<ROIManager>();
  roi->MeshToMask(Box{glm::vec3(0.0f), glm::vec3(64.0f)}, Box{glm::vec3(0.0f), glm::vec3(64.0f)},
                  voxelToMesh, renderer, &mesh);
  const auto start = std::chrono::steady_clock::now();
  roi.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const std::shared_ptr<Raster> mask = renderer->GetMaskRaster();
  ASSERT_TRUE(mask);
  // The far side of the sphere was never reached.
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(mask->GetScanLinePtr(128, 230))[128], 0);
}

}  // namespace
