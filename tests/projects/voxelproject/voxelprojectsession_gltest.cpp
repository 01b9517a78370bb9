// A volume project's ray caster and counting points in the running application: following
// the shared ray-caster box, the CSV export with its snapshot, and taking over the counting
// points of a session from the world state.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "hud/hud.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfvr/qfcamera.h"
#include "statesync/worldstate.h"
#include "support/blockproject.h"
#include "support/frameapp.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace Offset = StateSync::RecordOffset;

class VoxelProjectSessionTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_castOnLaunch = ConfigManager::GetBoolVariable("rayCastOnLaunch");
    m_maxLevel = ConfigManager::GetIntVariable("maxLevel");
    ConfigManager::SetBoolVariable("rayCastOnLaunch", false);
    m_project = new VoxelProject(Core(), false);
    m_project->Init();
    Core()->SetProject(m_project);
  }
  void TearDown() override {
    Core()->GetNarrationPlayer()->SetState(0);
    Core()->SetProject(nullptr);
    ConfigManager::SetBoolVariable("rayCastOnLaunch", m_castOnLaunch);
    ConfigManager::SetIntVariable("maxLevel", m_maxLevel);
    OvTest::FrameAppTest::TearDown();
  }
  ::Core* Core() { return App().GetCore(); }
  StateSync::WorldState* World() { return Core()->GetWorldState(); }
  void ShareBox(const glm::mat4& box, bool saved) {
    std::array<float, 16> elements;
    std::memcpy(elements.data(), &box, sizeof box);
    World()->SetField(Offset::RayCasterTransform, elements);
    World()->SetField(Offset::IsRayCasterSaved, saved);
  }

  VoxelProject* m_project = nullptr;  // owned by the core
  bool m_castOnLaunch = false;
  int m_maxLevel = 0;
};

TEST_F(VoxelProjectSessionTest, TheRayCasterFollowsTheSharedBox) {
  RayCaster* caster = m_project->GetRayCaster();
  Core()->GetNarrationPlayer()->SetState(2);  // a playing narration follows the shared state
  ConfigManager::SetIntVariable("maxLevel", 5);
  const glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(3, 1, 3));
  ShareBox(box, false);
  const auto start = std::chrono::steady_clock::now();
  caster->Update(0.0f);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The driver never serves the pass here: the cast is bounded and stays pending. Only the
  // time bound may end it before the eighth pass.
  EXPECT_GE(caster->GetLastFollowerPasses(), 1);
  EXPECT_LE(caster->GetLastFollowerPasses(), RayCaster::kFollowerPasses);
  if (elapsed < std::chrono::milliseconds(RayCaster::kFollowerMilliseconds)) {
    EXPECT_EQ(caster->GetLastFollowerPasses(), RayCaster::kFollowerPasses);
  }
  EXPECT_TRUE(caster->GetIsCastPending());
  EXPECT_TRUE(m_project->GetOctree()->GetGetIntenVsDis());
  EXPECT_EQ(caster->GetBoxTransform(), box);
  EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 5);
  // The saved settings are whole and keep the setting.
  const std::string config =
      QF::FileSystem::GetAbsolutePath("config.xml", QF::Location::LocalAppData).string();
  std::string saved;
  EXPECT_EQ(OvTest::RunCommand("xmllint --xpath 'string(//int[@name=\"maxLevel\"]/@value)' " +
                                   OvTest::ShellQuote(config),
                               &saved),
            0);
  EXPECT_EQ(saved, "5\n");

  // A later frame serves the pass; the shared saved flag then saves the site.
  std::vector<std::vector<float>> a(9, std::vector<float>(64, 0.0f)),
      c(9, std::vector<float>(64, 1.0f));
  for (auto& ray : a)
    for (int k = 16; k < 48; ++k) ray[size_t(k)] = 50.0f;
  caster->SetRayProfiles(a, a, c);
  m_project->GetOctree()->SetGetIntenVsDis(false);
  ShareBox(box, true);
  caster->Update(0.0f);
  ASSERT_EQ(caster->GetSites().size(), 1u);
  EXPECT_EQ(caster->GetSites().at(0).transform, box);
  EXPECT_FALSE(caster->GetIsCastPending());

  // The last site's box again: no new cast.
  ShareBox(box, false);
  caster->Update(0.0f);
  EXPECT_FALSE(caster->GetIsCastPending());
  // The identity: every participant forgets the sites.
  ShareBox(glm::mat4(1.0f), false);
  caster->Update(0.0f);
  EXPECT_TRUE(caster->GetSites().empty());
  EXPECT_TRUE(caster->GetResultLabels().empty());
  EXPECT_EQ(caster->GetNextSiteNumber(), 0);
}

TEST_F(VoxelProjectSessionTest, DeletingTheSitesTellsTheSessionWithTheIdentity) {
  RayCaster* caster = m_project->GetRayCaster();
  const glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(2, 1, 2));
  ShareBox(box, false);
  caster->SetBoxTransform(box);
  caster->SetIsCastPending(true);
  caster->SaveSite();
  ASSERT_EQ(caster->GetSites().size(), 1u);
  caster->DeleteSavedSites();
  EXPECT_TRUE(caster->GetSites().empty());
  // Offline, the client writes the shared state that the next update of every participant
  // reads: the identity, which forgets the sites.
  const auto shared = World()->GetField<std::array<float, 16>>(Offset::RayCasterTransform);
  glm::mat4 transform;
  std::memcpy(static_cast<void*>(&transform), shared.data(), sizeof transform);
  EXPECT_EQ(transform, glm::mat4(1.0f));
}

TEST_F(VoxelProjectSessionTest, ExportWritesTheCsvOnceAndTheSnapshot) {
  RayCaster* caster = m_project->GetRayCaster();
  m_project->SetProjectName("../a,b");
  caster->SetBoxTransform(glm::mat4(1.0f));
  caster->SetIsCastPending(true);
  caster->SaveSite();
  HUD* hud = Core()->GetHUD();
  hud->ShowMessage("before the export", 1);
  caster->RequestExport();
  caster->Update(0.0f);
  EXPECT_EQ(hud->GetLastMessage().text, "Exported CSV");
  EXPECT_EQ(hud->GetLastMessage().milliseconds, 2000);
  hud->ShowMessage("after the export", 1);
  caster->Update(0.0f);  // the CSV is written once per request
  EXPECT_EQ(hud->GetLastMessage().text, "after the export");
  const std::filesystem::path folder =
      QF::FileSystem::GetAbsolutePath("RayCaster", QF::Location::Documents).string();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename().string().rfind("_._a,b", 0), 0u);
  const std::string csv = OvTest::ReadFile(files[0]);
  EXPECT_NE(csv.find("\r\n\"../a,b\", 1, "), std::string::npos) << csv;
  EXPECT_EQ(csv.find('\n'), csv.find("\r\n") + 1);

  // The snapshot: the armed receiver takes the frame; a worker writes the PNG.
  CaptureManager* capture = Core()->GetCaptureManager();
  ASSERT_TRUE(capture->GetIsThumbnailCapture());
  ASSERT_TRUE(capture->GetReciever());
  EXPECT_EQ(capture->GetReciever()->GetSize(), glm::ivec2(1024, 1024));
  Raster frame = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(64, 32, 1));
  std::memset(frame.GetScanLinePtr(0, 0), 200, frame.GetDataSize());
  capture->GetReciever()->PushFrame(frame);
  EXPECT_FALSE(capture->GetIsThumbnailCapture());
  ASSERT_TRUE(TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(30)));
  EXPECT_FALSE(caster->GetIsExportPending());
  capture->SetReciever(nullptr);
  std::filesystem::path png;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".png") png = entry.path();
  ASSERT_FALSE(png.empty());
  EXPECT_EQ(OvTest::RunCommand("pngcheck -q " + OvTest::ShellQuote(png.string()) + " >/dev/null"),
            0);
  std::string size;
  OvTest::RunCommand(
      "/usr/bin/python3 -c 'import sys; from PIL import Image; "
      "print(Image.open(sys.argv[1]).size)' " +
          OvTest::ShellQuote(png.string()),
      &size);
  EXPECT_EQ(size, "(1024, 1024)\n");
  std::filesystem::remove_all(folder);

  // A file where the folder should be: the CSV cannot be written, no message shows, and the
  // snapshot is still taken.
  std::ofstream(folder).put('x');
  OvTest::LogCapture log;
  caster->RequestExport();
  caster->Update(0.0f);
  EXPECT_EQ(hud->GetLastMessage().text, "after the export");
  EXPECT_TRUE(log.Contains("E: Could not write " + folder.string() + "/_._a,b")) << log.Text();
  ASSERT_TRUE(capture->GetIsThumbnailCapture());
  ASSERT_TRUE(capture->GetReciever());
  capture->GetReciever()->PushFrame(frame);
  ASSERT_TRUE(TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(30)));
  EXPECT_FALSE(caster->GetIsExportPending());
  capture->SetReciever(nullptr);
  std::filesystem::remove(folder);
}

TEST_F(VoxelProjectSessionTest, CountingPointsFollowTheWorldState) {
  CountingPointManager* manager = m_project->GetCountingPointManager();
  using Point = CountingPointManager::ColorPoint;
  World()->WriteSection(7, std::vector<Point>{{{1, 2, 3}, 2, 7}, {{4, 5, 6}, 3, 8}});
  World()->WriteSection(8, std::map<int32_t, int32_t>{{2, 1}, {3, 1}});
  World()->SetField(Offset::CountingPointUniqueID, int32_t(50));
  World()->SetChanged(true);
  manager->Update(0.0f, nullptr, nullptr, m_project);
  ASSERT_EQ(manager->GetTotalCount(), 2);
  EXPECT_EQ(manager->GetCountPointList()[1], (Point{{4, 5, 6}, 3, 8}));
  EXPECT_EQ(manager->GetCountMap().at(3), 1);
  EXPECT_EQ(manager->GetCountUniqueID(), 50);  // the larger id is taken

  // A smaller shared id: the manager sends its own (kind 214; here into the local state).
  World()->SetField(Offset::CountingPointUniqueID, int32_t(20));
  manager->Update(0.0f, nullptr, nullptr, m_project);
  EXPECT_EQ(World()->GetField<int32_t>(Offset::CountingPointUniqueID), 50);

  // A section that claims more points than it holds leaves the list as it was.
  World()->WriteSection(7, std::vector<Point>(2));
  QF::FileHandle stream = World()->GetSectionStream();
  const int32_t claimed = 1000000;
  std::memcpy(stream.GetPointer() + World()->GetSectionOffset(7), &claimed, 4);
  OvTest::LogCapture log;
  manager->Update(0.0f, nullptr, nullptr, m_project);
  EXPECT_EQ(manager->GetCountPointList()[1], (Point{{4, 5, 6}, 3, 8}));
  EXPECT_TRUE(log.Contains("W: Shared counting points claim 1000000 points"));
  World()->SetChanged(false);
}

}  // namespace

TEST_F(VoxelProjectSessionTest, TheCastOnLaunchFindsTheSurfacesTheVoxelsHold) {
  // A 64^3 volume of the sample's voxel shape holding one bright slab, z 8 to 23 of 64:
  // in object space (voxels about the centre) its top lies at z = -8, 16 voxels thick, which
  // at the voxels' 2 um in z is 32 um (the label's unit; within a voxel, 2 um).
  OvTest::TempDir dir;
  OvTest::BlockProjectSpec spec;
  spec.blockSize = glm::ivec3(32);
  spec.height = 1;
  spec.voxelSize = glm::vec3(0.5f, 0.5f, 2.0f);
  OvTest::MakeBlockProject(dir.Path().string(), "slab", spec, [](const glm::ivec3& p, int, int) {
    return p.z >= 8 && p.z < 24 ? 200u : 0u;
  }).Close();
  SaveView();
  ConfigManager::SetBoolVariable("rayCastOnLaunch", true);
  RayCaster* caster = m_project->GetRayCaster();
  m_project->OpenProjectFile((dir.Path() / "slab" / "slab.ovg").string().c_str(), false, true);
  QF::Camera* camera = Core()->GetCamera();
  camera->SetPosition(glm::vec3(0.0f, -2.0f, 1.4f));
  camera->SetViewDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
  // The frames a person's session runs: the first update casts, a drawn frame serves the
  // intensity pass, the next update measures and (skipping the preview) saves the site.
  for (int frame = 0; frame < 60 && caster->GetSites().empty(); ++frame) {
    App().Update(0.016f);
    App().DrawAll();
    ASSERT_TRUE(TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(60)));
  }
  RestoreView();
  ASSERT_TRUE(caster->GetLaunchCastDone());
  ASSERT_EQ(caster->GetSites().size(), 1u);
  const RayCaster::SiteRecord& site = caster->GetSites().begin()->second;
  EXPECT_NEAR(site.thickness, 32.0f, 2.0f);
  // Every kept ray enters the slab at its top face, within a voxel of the level drawn (the
  // root here, two voxels to one).
  const std::vector<glm::vec3>& points = caster->GetSurfacePoints();
  const std::vector<glm::vec2>& rays = caster->GetRayPositions();
  ASSERT_EQ(points.size(), rays.size());
  ASSERT_GT(points.size(), 100u);
  float lowest = 1e9f, highest = -1e9f;
  for (size_t i = 0; i < points.size(); ++i) {
    const glm::vec4 entry = site.transform * glm::vec4(rays[i].x, points[i].x, rays[i].y, 1.0f);
    lowest = std::min(lowest, entry.z);
    highest = std::max(highest, entry.z);
  }
  EXPECT_NEAR(lowest, -8.0f, 2.0f);
  EXPECT_NEAR(highest, -8.0f, 2.0f);

  // The ray-caster tool's cast (what its trigger does): a narrow box from z = 20 down to
  // z = -30, six voxels either side of the centre, measures the same slab.
  glm::mat4 box(0.0f);
  box[0] = glm::vec4(6, 0, 0, 0);
  box[1] = glm::vec4(0, 0, 25, 0);
  box[2] = glm::vec4(0, -6, 0, 0);
  box[3] = glm::vec4(0, 0, -5, 1);
  caster->SetBoxTransform(box);
  caster->SetIsCastPending(true);
  m_project->GetOctree()->SetGetIntenVsDis(true);
  for (int frame = 0; frame < 60 && caster->GetSites().size() < 2; ++frame) {
    App().Update(0.016f);
    App().DrawAll();
  }
  ASSERT_EQ(caster->GetSites().size(), 2u);
  EXPECT_NEAR(caster->GetSites().rbegin()->second.thickness, 32.0f, 2.0f);
  Core()->SetProject(nullptr);  // closed while its folder is there
}
