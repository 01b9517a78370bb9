// Opening a project file into a volume project on a started engine: the library entry, the
// channel colours, placement and meshes, the stored records (citation, playback speed, cut
// planes, live folder, multivariate data), sharing and attaching, a refused file, and the
// block hash as it reaches the packed database.
#include "projects/voxelproject/voxelproject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "foundation/labelmanager/labelmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/raster.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "keyframes/keyframemanager.h"
#include "platform/csharpcallback.h"
#include "projectfileio/index.h"
#include "projectfileio/projectio.h"
#include "projects/itransformation.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "statesync/worldstate.h"
#include "support/frameapp.h"
#include "support/hostrun.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
namespace Offset = StateSync::RecordOffset;

constexpr const char* kMicrons = "\xCE\xBCm";

// The engine's sample: 8-bit, one channel, blocks of 64^3 two levels deep (256^3 voxels),
// voxel (0.5, 0.5, 2) in microns, written through the project writer.
std::string WriteSample(const fs::path& folder, const std::string& name) {
  ProjectIO::Project project = ProjectIO::CreateProject(folder.string(), name);
  project.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(64), 1, 2);
  Raster block = Raster::ConstructEmpty(Raster::R8, glm::ivec3(64));
  std::memset(block.GetScanLinePtr(0, 0), 100, block.GetDataSize());
  for (int path = 0; path < ProjectIO::BlocksPerFrame(8, 2); ++path)
    EXPECT_TRUE(project.AddBlock(block, 0, path, MemoryReservation(), false));
  project.FinilizeConversion();
  project.SetVoxelSize(glm::vec3(0.5f, 0.5f, 2.0f));
  project.SetVoxelUnit(kMicrons);
  project.Close();
  return (folder / name / (name + ".ovg")).string();
}

// Writes records into the project's database before it is opened.
void WithDatabase(const std::string& path, const std::function<void(ProjectIO::DBAccessor&)>& f) {
  ProjectIO::Project project = ProjectIO::OpenProject(path);
  ProjectIO::DBAccessor db = project.GetDBAccessor();
  f(db);
  project.Close();
}

template <typename T>
T Field(Core* core, uint32_t offset) {
  return core->GetWorldState()->GetField<T>(offset);
}

std::array<float, 16> Elements(const glm::mat4& m) {
  std::array<float, 16> out;
  std::memcpy(out.data(), &m[0][0], sizeof out);
  return out;
}

class OpenProjectFileTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_core = App().GetCore();
    m_path = WriteSample(m_dir.Path(), "sample");
    m_isotropic = ConfigManager::GetBoolVariable("forceIsotropicity");
    ConfigManager::SetBoolVariable("forceIsotropicity", true);
  }
  void TearDown() override {
    // As found (the shipped default is on): later tests place anisotropic stacks by it.
    ConfigManager::SetBoolVariable("forceIsotropicity", m_isotropic);
    OvTest::FrameAppTest::TearDown();
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    if (library->HasEntry("sample")) library->DeleteEntry("sample");
  }
  // A new main (or attached) project, made as the menus make it, then opened.
  VoxelProject* Open(bool attached = false, bool share = true) {
    VoxelProject* project = Make(attached);
    project->OpenProjectFile(m_path.c_str(), attached, share);
    return project;
  }
  VoxelProject* Make(bool attached) {
    auto* project = new VoxelProject(m_core, attached);
    project->Init();
    if (attached)
      m_core->SetAttachedProject(project);
    else
      m_core->SetProject(project);
    return project;
  }
  void ListSample() {
    VolumeLibrary::LibraryEntry entry;
    entry.name = "sample";
    entry.path = m_path;
    m_core->GetVolumeLibrary()->PutEntry(entry, "", false);
  }

  OvTest::TempDir m_dir;
  Core* m_core = nullptr;
  bool m_isotropic = true;
  std::string m_path;
};

TEST_F(OpenProjectFileTest, OpensTheSample) {
  ListSample();
  const int injections = m_core->GetKeyFrameManager()->GetInjections();
  VoxelProject* project = Open();
  ProjectIO::Project file = project->GetProjectFile();

  const VolumeLibrary::LibraryEntry entry = m_core->GetVolumeLibrary()->GetEntry("sample");
  EXPECT_EQ(entry.dataType, "8-Bit");
  EXPECT_EQ(entry.creationDate, file.GetProjectCreationTime());

  // One channel: white, and only its switch on in what the renderer gets.
  EXPECT_EQ(project->GetColorIdForChannel(0), VoxelProject::White);
  EXPECT_EQ(project->GetColorIdForChannel(1), VoxelProject::Green);
  const glm::mat4 shown = project->GetDVR().lock()->GetColorMatrix();
  EXPECT_EQ(shown[0], glm::vec4(1.0f));
  for (int channel = 1; channel < 4; ++channel) EXPECT_EQ(shown[channel], glm::vec4(0.0f));
  EXPECT_EQ(project->GetColorForChannel(1), glm::vec3(0.0f, 1.0f, 0.0f));

  EXPECT_EQ(project->GetProjectUnit(), kMicrons);
  EXPECT_EQ(project->GetProjectName(), "sample");
  EXPECT_EQ(project->GetFrameHzIndex(), 5);
  EXPECT_EQ(project->GetCurrentExperiment(), "default");
  EXPECT_EQ(project->GetLiveProjectBuilder(), nullptr);
  EXPECT_EQ(project->GetCitationTexture(), nullptr);
  EXPECT_FALSE(file.GetBlockHash().empty());
  EXPECT_EQ(m_core->GetKeyFrameManager()->GetInjections(), injections + 1);

  // The box of the voxels, centred; meshes moved from voxel corners onto it.
  const Box box = project->GetTransformation()->GetBoundingBox();
  EXPECT_EQ(box.min, glm::vec3(-128.0f));
  EXPECT_EQ(box.max, glm::vec3(128.0f));
  ASSERT_NE(project->GetMeshSetPtr(), nullptr);
  EXPECT_FALSE(project->GetMeshSetPtr()->IsAttached());
  EXPECT_EQ(project->GetMeshSetPtr()->GetBaseTransform()[3], glm::vec4(-128, -128, -128, 1));
  project->Update(0.0f);
  const glm::vec3 aspect = project->GetTransformation()->GetVoxelAspect();
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(aspect[i], glm::vec3(0.4082f, 0.4082f, 1.6330f)[i], 1e-4f) << i;

  // Shared: the place in the room and no saved plot.
  EXPECT_TRUE(project->GetIsTransformationDirty());
  EXPECT_EQ(Field<uint8_t>(m_core, Offset::MVDSource), 0);
  EXPECT_EQ((Field<std::array<float, 16>>(m_core, Offset::ProjectTransformation)),
            Elements(project->GetTransformation()->GetTransform()));

  // The mask plot's table: two columns, then five per channel, each empty and unbounded.
  auto& plots = project->GetMultivariateDataMap();
  ASSERT_EQ(plots.size(), 4u);
  MVD::Visualization& masks = *plots.at(MVD::MaskStatistics);
  EXPECT_TRUE(masks.HasCallbacks());
  EXPECT_EQ(masks.GetDataSet().GetName(), "Mask Statistics");
  std::vector<std::string> names;
  for (const auto& column : masks.GetDataSet().GetColumns()) {
    names.push_back(column->GetName());
    EXPECT_EQ(column->GetType(), MVD::Float);
    EXPECT_EQ(column->GetRowCount(), 0u);
    EXPECT_EQ(column->m_max, -3.4028235e38f);
    EXPECT_EQ(column->m_min, 3.4028235e38f);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Mask ID", "Volume", "Ch. 1 Min Intensity",
                                             "Ch. 1 Max Intensity", "Ch. 1 Sum Intensity",
                                             "Ch. 1 Mean Intensity", "Ch. 1 Standard Deviation"}));
  EXPECT_EQ(masks.GetAxisIndex(), glm::ivec4(0, 1, 2, 3));
  EXPECT_TRUE(project->GetAnnotatedMaskIDColumnName().empty());

  // A second reading of the records gives a new, unattached mesh set in the same place.
  const std::shared_ptr<MeshSet> before = project->GetMeshSetPtr();
  project->ReinjectDB();
  EXPECT_NE(project->GetMeshSetPtr(), before);
  EXPECT_FALSE(project->GetMeshSetPtr()->IsAttached());
  EXPECT_EQ(project->GetMeshSetPtr()->GetBaseTransform(), before->GetBaseTransform());
}

TEST_F(OpenProjectFileTest, StoredRecordsAreRestoredWithinBounds) {
  const fs::path liveFolder = m_dir.Path() / "acquisition";
  fs::create_directories(liveFolder);
  auto planes = [](int n) {
    std::vector<glm::vec4> list;
    for (int i = 0; i < n; ++i) list.emplace_back(0.0f, 0.0f, 1.0f, float(i));
    return list;
  };
  struct Case {
    const char* name;
    std::function<void(ProjectIO::DBAccessor&)> write;
    std::function<void(VoxelProject&, const OvTest::LogCapture&)> check;
  };
  auto playback = [](const std::string& bytes) {
    return [bytes](ProjectIO::DBAccessor& db) { db.Put(db.ExperimentKey("playbackHz"), bytes); };
  };
  auto hz = [](int index) {
    return [index](VoxelProject& p, const OvTest::LogCapture&) {
      EXPECT_EQ(p.GetFrameHzIndex(), index);
    };
  };
  auto cutPlanes = [&](int stored, int count, int slot) {
    return Case{"cut planes",
                [=](ProjectIO::DBAccessor& db) {
                  db.PutSerialised(db.ExperimentKey("cutPlaneList"), planes(stored));
                },
                [=](VoxelProject& p, const OvTest::LogCapture&) {
                  EXPECT_EQ(p.GetPlaneCount(), count) << stored;
                  EXPECT_EQ(p.GetOctree()->GetCutplaneIndex(), slot) << stored;
                  std::vector<glm::vec4> expected = planes(count);
                  expected.resize(10, glm::vec4(0.0f));
                  EXPECT_EQ(p.GetPlaneList(), expected) << stored;
                }};
  };
  auto live = [&](const std::string& folder, bool made) {
    return Case{"live folder",
                [=](ProjectIO::DBAccessor& db) { db.PutSerialised("liveDirectory", folder); },
                [=](VoxelProject& p, const OvTest::LogCapture& log) {
                  EXPECT_EQ(p.GetLiveProjectBuilder() != nullptr, made) << folder;
                  EXPECT_EQ(log.Contains("I: Live project directory: " + folder), made) << folder;
                }};
  };
  const std::vector<Case> cases = {
      {"citation",
       [](ProjectIO::DBAccessor& db) { db.PutSerialised("citation", std::string("a\r\nb")); },
       [](VoxelProject& p, const OvTest::LogCapture&) {
         EXPECT_EQ(p.GetCitation(), "a\r\nb");
         const auto& requests = App().GetCore()->GetLabelTextureFactory()->GetRequests();
         ASSERT_EQ(requests.count("<b>Citation</b><n>a<n>b"), 1u);
         const LabelTextureFactory::Request& request = requests.at("<b>Citation</b><n>a<n>b");
         EXPECT_EQ(request.textColour, glm::ivec4(255));
         EXPECT_EQ(request.background, glm::vec4(0.01f));
         EXPECT_EQ(request.size, p.GetCitationPanelSize());
         EXPECT_GE(p.GetCitationPanelSize().x, 50);
         EXPECT_NE(p.GetCitationBackground(), nullptr);
       }},
      {"playback 2", playback(std::string("\x02\x00\x00\x00", 4)), hz(2)},
      {"playback 11", playback(std::string("\x0B\x00\x00\x00", 4)), hz(2)},
      {"playback -1", playback(std::string("\xFF\xFF\xFF\xFF", 4)), hz(8)},
      {"playback too short", playback(std::string("\x02", 1)), hz(5)},
      cutPlanes(3, 3, 2),
      // One slot back from the first slot stays there.
      cutPlanes(0, 0, 0),
      // Ten slots fill the octree; the step past the last wraps to the first.
      cutPlanes(12, 10, 0),
      live("acquisition", false),
      live((m_dir.Path() / "missing").string(), false),
      live(liveFolder.string(), true),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_path = WriteSample(m_dir.Path() / c.name, "sample");
    WithDatabase(m_path, c.write);
    OvTest::LogCapture log;
    VoxelProject* project = Open();
    c.check(*project, log);
    m_core->CloseProjects();
  }
}

TEST_F(OpenProjectFileTest, UnsharedAndAttachedProjectsKeepToThemselves) {
  // Unshared: nothing reaches the other users and the place stays.
  std::array<float, 16> marker;
  marker.fill(7.0f);
  StateSync::WorldState* world = m_core->GetWorldState();
  world->SetField(Offset::ProjectTransformation, marker);
  world->SetField(Offset::MVDSource, uint8_t(9));
  WithDatabase(m_path, [](ProjectIO::DBAccessor& db) {
    db.PutSerialised(db.ExperimentKey("cutPlaneList"), std::vector<glm::vec4>{{0, 0, 1, 0}});
  });
  const int32_t variant = Field<int32_t>(m_core, Offset::ShaderVariant);
  VoxelProject* main = Open(false, false);
  EXPECT_FALSE(main->GetIsTransformationDirty());
  EXPECT_EQ((Field<std::array<float, 16>>(m_core, Offset::ProjectTransformation)), marker);
  EXPECT_EQ(Field<uint8_t>(m_core, Offset::MVDSource), 9);
  EXPECT_EQ(Field<int32_t>(m_core, Offset::ShaderVariant), variant);
  EXPECT_EQ(main->GetPlaneCount(), 1);

  // Attached: its own transform field, an attached mesh set and the timeline left alone.
  const int injections = m_core->GetKeyFrameManager()->GetInjections();
  VoxelProject* attached = Open(true, true);
  EXPECT_EQ(m_core->GetKeyFrameManager()->GetInjections(), injections);
  EXPECT_TRUE(attached->GetMeshSetPtr()->IsAttached());
  EXPECT_EQ((Field<std::array<float, 16>>(m_core, Offset::AttachedProjectTransformation)),
            Elements(attached->GetTransformation()->GetTransform()));
  EXPECT_EQ((Field<std::array<float, 16>>(m_core, Offset::ProjectTransformation)), marker);
}

TEST_F(OpenProjectFileTest, RemoteEntriesCapturesAndTheScaleBarFollowTheSession) {
  struct Recorder : CSharpCallback {
    void PerformVoidCallbackStringArg(const std::string& name) override { names.push_back(name); }
    std::vector<std::string> names;
  } recorder;
  VolumeLibrary* library = m_core->GetVolumeLibrary();
  VolumeLibrary::LibraryEntry entry;
  entry.name = "sample";
  entry.path = m_path;
  entry.local = false;
  library->PutEntry(entry, "", false);
  library->SetRemoteProjectOpenedCallback(&recorder);
  KeyFrameManager* keys = m_core->GetKeyFrameManager();
  keys->SetIsCapturing(true);
  ConfigManager::SetBoolVariable("useHighDataQuality", true);
  const bool scaleBar = ConfigManager::GetBoolVariable("scaleBar");
  ConfigManager::SetBoolVariable("scaleBar", true);
  const int saves = keys->GetStrideSaves();

  VoxelProject* project = Open();
  library->SetRemoteProjectOpenedCallback(nullptr);
  // A high-quality capture takes the finest blocks, unfoveated, until it ends.
  EXPECT_TRUE(project->GetOctree()->GetForceHighRes());
  EXPECT_EQ(keys->GetStrideSaves(), saves + 1);
  EXPECT_FALSE(project->GetIsFoveatedEnabled());
  keys->SetIsCapturing(false);
  EXPECT_FALSE(project->GetOctree()->GetForceHighRes());
  ConfigManager::SetBoolVariable("useHighDataQuality", false);
  ConfigManager::SetBoolVariable("scaleBar", scaleBar);

  EXPECT_EQ(recorder.names, std::vector<std::string>{"sample"});
  EXPECT_FALSE(library->GetEntry("sample").local);
  EXPECT_EQ(library->GetEntry("sample").dataType, "8-Bit");
  // The current project shows its scale bar.
  const std::shared_ptr<InteractiveObject> bar = project->GetMeasuringToolManager()->GetScaleBar();
  ASSERT_NE(bar, nullptr);
  const auto grabbable = m_core->GetObjectScene()->GetGroup("Default");
  EXPECT_EQ(std::count(grabbable.begin(), grabbable.end(), bar), 1);
}

TEST_F(OpenProjectFileTest, SavedMultivariateDataFillsTheSavedAndAnnotatedPlots) {
  WithDatabase(m_path, [](ProjectIO::DBAccessor& db) {
    std::vector<std::shared_ptr<MVD::Column>> columns = {std::make_shared<MVD::IntColumn>(),
                                                         std::make_shared<MVD::FloatColumn>(),
                                                         std::make_shared<MVD::TextColumn>()};
    columns[0]->SetName("cell");
    columns[1]->SetName("size");
    columns[2]->SetName("kind");
    MVD::DataSet cells("cells", columns);
    cells.AddRow("0", {"4", "1.5", "round"});
    cells.AddRow("1", {"9", "3.5", "long"});
    ASSERT_TRUE(MVD::WriteDataSet(db, db.ExperimentKey("multivariateData::cells"), cells));
    db.PutSerialised(db.ExperimentKey("mvdName"), std::string("cells"));
    // Axis 2 names a column the set does not have: that one keeps its default.
    db.PutSerialised(db.ExperimentKey("mvdAxisIndex"), glm::ivec4(2, 0, 7, 1));
  });
  VoxelProject* project = Open();
  auto& plots = project->GetMultivariateDataMap();
  MVD::Visualization& saved = *plots.at(MVD::SavedData);
  MVD::Visualization& annotated = *plots.at(MVD::AnnotatedMasks);
  const glm::mat4 offset = glm::translate(glm::mat4(1.0f), glm::vec3(-2.5f, 0.0f, 0.5f));

  EXPECT_EQ(saved.GetDataSet().GetColumns().size(), 3u);
  EXPECT_EQ(saved.GetAxisIndex(), glm::ivec4(2, 0, 2, 1));
  EXPECT_EQ(saved.GetPoints().size(), 2u);
  EXPECT_EQ(saved.GetCuboid()->GetTransform(), offset);
  EXPECT_EQ(annotated.GetCuboid()->GetTransform(), offset);
  EXPECT_EQ(annotated.GetDataSet().GetColumns(), saved.GetDataSet().GetColumns());
  EXPECT_TRUE(annotated.HasCallbacks());
  EXPECT_EQ(project->GetAnnotatedMaskIDColumnName(), "cell");

  EXPECT_EQ(Field<uint8_t>(m_core, Offset::MVDSource), MVD::SavedData);
  EXPECT_EQ((Field<std::array<float, 16>>(m_core, Offset::MVDTransformation)), Elements(offset));
  EXPECT_EQ((Field<std::array<int32_t, 4>>(m_core, Offset::MVDAxisIndex)),
            (std::array<int32_t, 4>{2, 0, 2, 1}));
  ObjectScene* scene = m_core->GetObjectScene();
  const auto grabbable = scene->GetGroup("Default");
  EXPECT_NE(std::find(grabbable.begin(), grabbable.end(),
                      std::static_pointer_cast<InteractiveObject>(saved.GetCuboid())),
            grabbable.end());
  const std::string group = saved.GetObjectGroup();
  EXPECT_EQ(scene->GetGroup(group).size(), 2u);

  // The shown plot follows the shared state each frame; closing clears every plot.
  saved.GetDataSet().AddRow("2", {"12", "8", "round"});
  project->Update(0.0f);
  EXPECT_EQ(saved.GetPoints().size(), 3u);
  const std::shared_ptr<InteractiveCuboidDualTransformation> cube = saved.GetCuboid();
  m_core->CloseProjects();
  const auto after = scene->GetGroup("Default");
  EXPECT_EQ(
      std::find(after.begin(), after.end(), std::static_pointer_cast<InteractiveObject>(cube)),
      after.end());
  EXPECT_TRUE(scene->GetGroup(group).empty());
}

TEST_F(OpenProjectFileTest, AFileThatIsNoValidProjectIsRefusedBeforeTheLibrary) {
  ListSample();
  const std::string good = OvTest::ReadFile(m_path);
  uint64_t index = 0;
  std::memcpy(&index, good.data() + good.size() - 12, 8);
  ASSERT_LT(index, good.size());
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"cut before its index", good.substr(0, size_t(index))},
      {"bad magic", "ovrx" + good.substr(4)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    OvTest::WriteFile(m_path, bytes);
    VoxelProject* project = Make(false);
    try {
      project->OpenProjectFile(m_path.c_str(), false, true);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "Project file could not be opened: " + m_path);
    }
    EXPECT_TRUE(m_core->GetVolumeLibrary()->GetEntry("sample").dataType.empty());
    EXPECT_TRUE(project->GetProjectName().empty());
    m_core->CloseProjects();
  }
}

// The data lines of an SWC file: id, type, x, y, z, radius, parent.
std::vector<std::array<double, 7>> ReadSWCRecords(const std::string& path) {
  std::vector<std::array<double, 7>> records;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::array<double, 7> r{};
    for (double& f : r) fields >> f;
    if (fields) records.push_back(r);
  }
  return records;
}

TEST_F(OpenProjectFileTest, TracedNodesExportAtTheirVoxelsPhysicalPositions) {
  // Two nodes traced at the centres of known voxels, where the tool's tip reads them: the
  // model position of a point in the room.
  const glm::ivec3 voxels[] = {{200, 40, 100}, {10, 250, 3}};
  {
    VoxelProject* project = Open();
    ITransformation* placement = project->GetTransformation();
    SWCManager* skeleton = project->GetSWCManager();
    int64_t last = -1;
    for (const glm::ivec3& voxel : voxels) {
      const glm::vec3 model = glm::vec3(voxel) + 0.5f - 128.0f;
      const glm::vec3 tip = placement->WorldToModel(placement->ModelToWorld(model));
      const int64_t node = skeleton->InsertPoint(tip, 1.0f, 3);
      if (last != -1) skeleton->InsertEdge(node, last);
      last = node;
      // Drawn where it was placed.
      EXPECT_LT(glm::distance(skeleton->GetVertex(node, true).second, model), 1e-3f);
    }
    m_core->CloseProjects();
  }

  // Exported as a host's script exports it, and read back as plain text: micrometres about
  // the volume's centre, (0.5, 0.5, 2) a voxel, inside the volume's +-64 x +-64 x +-256.
  const std::string out = (m_dir.Path() / "trace.swc").string();
  {
    ProjectIO::Project file = ProjectIO::OpenProject(m_path);
    ASSERT_TRUE(file.ExportSkeletonSWC("default", out));
    file.Close();
  }
  const std::vector<std::array<double, 7>> records =
      ReadSWCRecords((m_dir.Path() / "trace00000.swc").string());
  ASSERT_EQ(records.size(), 2u);
  const glm::dvec3 voxelSize(0.5, 0.5, 2.0);
  for (size_t i = 0; i < 2; ++i) {
    const glm::dvec3 expected = (glm::dvec3(voxels[i]) + 0.5 - 128.0) * voxelSize;
    const glm::dvec3 exported(records[i][2], records[i][3], records[i][4]);
    EXPECT_LT(glm::distance(exported, expected), 1e-3) << i;
    EXPECT_TRUE(glm::all(glm::lessThanEqual(glm::abs(exported), 128.0 * voxelSize))) << i;
  }
  EXPECT_EQ(records[1][6], 1.0);

  // A file in micrometres comes in where its points lie in the volume: (-20, 10, 100) um is
  // 40 voxels left of the centre, 20 behind it and 50 above it.
  const std::string in = (m_dir.Path() / "given.swc").string();
  std::ofstream(in) << "1 3 -20 10 100 1 -1\n";
  {
    ProjectIO::Project file = ProjectIO::OpenProject(m_path);
    ASSERT_TRUE(file.ImportSkeletonSWC("default", {in}));
    file.Close();
  }
  VoxelProject* project = Open();
  ASSERT_EQ(project->GetSWCManager()->GetVertexCount(), 1);
  EXPECT_LT(glm::distance(project->GetSWCManager()->GetVertex(1, true).second,
                          glm::vec3(-40.0f, 20.0f, 50.0f)),
            1e-3f);
}

// The rows of a CSV file after its header, each split at its commas.
std::vector<std::vector<std::string>> ReadCSVRows(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

TEST_F(OpenProjectFileTest, CountedPointsExportAtTheirVoxelsPhysicalPositions) {
  // Points counted at the centres of known voxels, where the counting tool's tip reads them:
  // the project's space, voxels about the centre.
  const glm::ivec3 voxels[] = {{200, 40, 100}, {10, 250, 3}};
  const auto model = [](const glm::ivec3& voxel) { return glm::vec3(voxel) + 0.5f - 128.0f; };
  {
    VoxelProject* project = Open();
    for (int i = 0; i < 2; ++i)
      project->GetCountingPointManager()->InsertPoint(model(voxels[i]), 2 + i);
    m_core->CloseProjects();
  }

  // Exported as a person exports them, and read back as plain text: micrometres about the
  // volume's centre, (0.5, 0.5, 2) a voxel.
  const std::string csv = (m_dir.Path() / "counts.csv").string();
  const OvTest::HostRun run = OvTest::RunHost("counts " + OvTest::ShellQuote(m_path) +
                                              " --export " + OvTest::ShellQuote(csv));
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::vector<std::vector<std::string>> rows = ReadCSVRows(csv);
  ASSERT_EQ(rows.size(), 2u);
  const glm::dvec3 voxelSize(0.5, 0.5, 2.0);
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(rows[i].size(), 4u) << i;
    EXPECT_EQ(rows[i][0], i == 0 ? "Yellow" : "Green");
    const glm::dvec3 exported(std::stod(rows[i][1]), std::stod(rows[i][2]), std::stod(rows[i][3]));
    const glm::dvec3 expected = (glm::dvec3(voxels[i]) + 0.5 - 128.0) * voxelSize;
    EXPECT_LT(glm::distance(exported, expected), 1e-3) << i;
  }

  // Imported again, the file's points come back where they were counted, and so do the
  // stored ones of a project opened again.
  {
    ProjectIO::Project file = ProjectIO::OpenProject(m_path);
    ASSERT_TRUE(file.ImportCountCSV("default", csv));
    file.Close();
  }
  VoxelProject* project = Open();
  const std::vector<CountingPointManager::ColorPoint> points =
      project->GetCountingPointManager()->GetCountPointList();
  ASSERT_EQ(points.size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_LT(glm::distance(points[i].position, model(voxels[i])), 1e-3f) << i;
}

TEST_F(OpenProjectFileTest, AMeasuredDistanceIsPhysicalInLabelRecordAndExport) {
  // Two anchors at the centres of known voxels, 10 voxels apart along x (5 um) and 10 along z
  // (20 um): 20.62 um, where the voxels' count gives 14.14.
  const glm::ivec3 voxels[] = {{100, 60, 30}, {110, 60, 40}};
  const auto model = [](const glm::ivec3& voxel) { return glm::vec3(voxel) + 0.5f - 128.0f; };
  const float physical = std::sqrt(5.0f * 5.0f + 20.0f * 20.0f);
  {
    VoxelProject* project = Open();
    MeasuringToolManager* measures = project->GetMeasuringToolManager();
    measures->AddDistance({model(voxels[0]), model(voxels[1])}, {});
    ASSERT_EQ(measures->GetLengthMeasurements().size(), 1u);
    // What the label shows, in the project's micrometres.
    EXPECT_NEAR(measures->GetLengthMeasurements()[0].back().totalLength, physical, 1e-3f);
    // An angle too is the physical one: legs of 10 x voxels and of 10 x + 10 z voxels are
    // (5, 0, 0) and (5, 0, 20) um, at 75.96 degrees, not the voxels' 45.
    measures->AddAngle(model({110, 60, 30}), model(voxels[0]), model(voxels[1]));
    EXPECT_NEAR(measures->GetAngleMeasurements()[0].angle, 75.964f, 1e-2f);
    m_core->CloseProjects();
  }

  // Exported as a host's script exports it, and read back as plain text: micrometres about
  // the volume's centre.
  const std::string csv = (m_dir.Path() / "measures.csv").string();
  {
    ProjectIO::Project file = ProjectIO::OpenProject(m_path);
    ASSERT_TRUE(file.ExportMeasurementCSV("default", csv));
    file.Close();
  }
  const std::vector<std::vector<std::string>> rows = ReadCSVRows(csv);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 6u);
  const glm::dvec3 voxelSize(0.5, 0.5, 2.0);
  for (size_t i = 0; i < 2; ++i) {
    const glm::dvec3 exported(std::stod(rows[0][3 * i]), std::stod(rows[0][3 * i + 1]),
                              std::stod(rows[0][3 * i + 2]));
    EXPECT_LT(glm::distance(exported, (glm::dvec3(voxels[i]) + 0.5 - 128.0) * voxelSize), 1e-3)
        << i;
  }

  // Opened again: the anchors where they were placed, the same length.
  VoxelProject* project = Open();
  const std::vector<MeasuringToolManager::Polyline> lines =
      project->GetMeasuringToolManager()->GetLengthMeasurements();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_LT(glm::distance(lines[0][i].position, model(voxels[i])), 1e-3f) << i;
  EXPECT_NEAR(lines[0].back().totalLength, physical, 1e-3f);
}

TEST_F(OpenProjectFileTest, TracedAndTrackedPointsExportAtTheirVoxelsPhysicalPositions) {
  // A point trace's point and an onion series' point at the centre of a known voxel, frame 0.
  const glm::ivec3 voxel(200, 40, 100);
  const glm::vec3 model = glm::vec3(voxel) + 0.5f - 128.0f;
  {
    VoxelProject* project = Open();
    project->GetPointTraceManager()->InsertPoint(3, 0, model);
    project->GetOnionTrackingManager()->CreatePointSeries(0, model, glm::ivec3(255, 0, 0));
    m_core->CloseProjects();
  }
  const std::string traces = (m_dir.Path() / "traces.csv").string();
  const std::string series = (m_dir.Path() / "series.csv").string();
  {
    ProjectIO::Project file = ProjectIO::OpenProject(m_path);
    ASSERT_TRUE(file.ExportTraceCSV("default", traces));
    ASSERT_TRUE(file.ExportOnionSeriesCSV("default", series));
    file.Close();
  }
  // Both files end each row with x, y and z: micrometres about the volume's centre.
  const glm::dvec3 expected = (glm::dvec3(voxel) + 0.5 - 128.0) * glm::dvec3(0.5, 0.5, 2.0);
  for (const std::string& path : {traces, series}) {
    const std::vector<std::vector<std::string>> rows = ReadCSVRows(path);
    ASSERT_EQ(rows.size(), 1u) << path;
    const std::vector<std::string>& row = rows[0];
    ASSERT_GE(row.size(), 3u) << path;
    const size_t x = row.size() - 3;
    const glm::dvec3 exported(std::stod(row[x]), std::stod(row[x + 1]), std::stod(row[x + 2]));
    EXPECT_LT(glm::distance(exported, expected), 1e-3) << path;
  }

  // Opened again, both where they were placed.
  VoxelProject* project = Open();
  EXPECT_LT(glm::distance(project->GetPointTraceManager()->GetTraces()[3].pointMap[0], model),
            1e-3f);
  const auto& onion = project->GetOnionTrackingManager()->GetSeries();
  ASSERT_EQ(onion.size(), 1u);
  EXPECT_LT(glm::distance(onion.begin()->second.m_framePositions.at(0), model), 1e-3f);
}

// The float32 at byte `offset` of a record.
float RecordFloat(const std::string& record, size_t offset) {
  float value = 0.0f;
  if (offset + 4 <= record.size()) std::memcpy(&value, record.data() + offset, 4);
  return value;
}
glm::vec3 RecordVec3(const std::string& record, size_t offset) {
  return {RecordFloat(record, offset), RecordFloat(record, offset + 4),
          RecordFloat(record, offset + 8)};
}

// The records of the closed project at `ovg`, as the outside reader finds them in its packed
// database, keyed without the experiment's name.
std::map<std::string, std::string> PackedRecords(const std::string& ovg, const fs::path& into) {
  fs::create_directories(into);
  const fs::path ovm = fs::path(ovg).parent_path() / "sample.ovm";
  EXPECT_EQ(OvTest::RunCommand("bsdtar -xf " + OvTest::ShellQuote(ovm.string()) + " -C " +
                               OvTest::ShellQuote(into.string())),
            0);
  std::map<std::string, std::string> records;
  for (const auto& [key, value] : OvTest::DumpLevelDB(into)) {
    const size_t colons = key.find("::");
    records[colons == std::string::npos ? key : key.substr(colons + 2)] = value;
  }
  return records;
}

TEST_F(OpenProjectFileTest, LabelsDecorationsAndMeasuresAreStoredInVoxelsOncePhysicalInLength) {
  // Each store's record of a point placed at a known voxel's centre holds that voxel about the
  // centre (the physical position divided by the voxel size once); stored lengths and angles
  // are physical. One row per store and voxel size: the worst deviation found.
  const glm::vec3 sizes[] = {{1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 2.0f}, {0.3f, 0.7f, 1.9f}};
  const auto model = [](const glm::vec3& voxel) { return voxel + 0.5f - 128.0f; };
  const glm::vec3 a(120.0f, 8.0f, 30.0f), b(131.0f, 20.0f, 37.0f);
  int run = 0;
  for (const glm::vec3& size : sizes) {
    SCOPED_TRACE(::testing::Message() << "voxel " << size.x << " x " << size.y << " x " << size.z);
    const fs::path folder = m_dir.Path() / ("v" + std::to_string(run++));
    m_path = WriteSample(folder, "sample");
    {
      ProjectIO::Project file = ProjectIO::OpenProject(m_path);
      file.SetVoxelSize(size);
      ASSERT_TRUE(file.CreateLabel(file.GetDBAccessor().GetCurrentExperiment(), "Cell"));
      file.Close();
    }
    const glm::dvec3 v(size);
    const glm::dvec3 physicalA = glm::dvec3(model(a)) * v, physicalB = glm::dvec3(model(b)) * v;
    const double length = glm::distance(physicalA, physicalB);
    // Legs at a right angle in micrometres: (10 vx, 0, 5 vz) and (-5 vz, 0, 10 vx), which
    // in voxels are (10, 0, 5) and (-5 vz / vx, 0, 10 vx / vz).
    const glm::vec3 ref1 = model(a) + glm::vec3(10.0f, 0.0f, 5.0f);
    const glm::vec3 ref2 = model(a) + glm::vec3(-5.0f * size.z / size.x, 0.0f, 10.0f * size.x / size.z);
    {
      VoxelProject* project = Open();
      ASSERT_EQ(project->GetLabelManager()->GetLabelTexts(), std::vector<std::string>{"Cell"});
      project->GetLabelManager()->PlaceLabel(0, model(a), 0.0005f);
      DecoratorToolManager* decorations = project->GetDecoratorToolManager();
      decorations->PushArrow(glm::vec4(model(a), 1.0f), glm::vec4(model(b), 1.0f), 0.01f,
                             glm::ivec4(255, 0, 0, 255));
      decorations->PushBox(glm::vec4(model(b), 1.0f), glm::vec4(model(a), 1.0f), 0.01f,
                           glm::ivec4(0, 255, 0, 255));
      MeasuringToolManager* measures = project->GetMeasuringToolManager();
      measures->AddDistance({model(a), model(b)}, {});
      measures->AddAngle(ref1, model(a), ref2);
      EXPECT_NEAR(measures->GetAngleMeasurements()[0].angle, 90.0f, 1e-3f);
      m_core->CloseProjects();
    }

    std::map<std::string, std::string> records =
        PackedRecords(m_path, folder / "unpacked");
    const auto voxelDeviation = [](const glm::vec3& stored, const glm::vec3& voxel) {
      return glm::length(glm::dvec3(stored) - glm::dvec3(voxel));
    };
    // Labels: key and record in voxels.
    char key[160];
    std::snprintf(key, sizeof key, "labelInstancesScaled::Cell%f_%f_%f_scale:%f",
                  double(model(a).x), double(model(a).y), double(model(a).z), 0.0005);
    ASSERT_EQ(records.count(key), 1u) << key;
    const double label = voxelDeviation(RecordVec3(records[key], 0), model(a));
    EXPECT_LT(label, 1e-4);
    // Decorations: the arrow's tip and tail, the box's corners, in voxels.
    ASSERT_EQ(records.count("arrowDecorations::0"), 1u);
    ASSERT_EQ(records.count("boxDecorations::0"), 1u);
    const std::string& arrow = records["arrowDecorations::0"];
    const std::string& box = records["boxDecorations::0"];
    const double decoration = std::max(
        {voxelDeviation(RecordVec3(arrow, 0), model(a)), voxelDeviation(RecordVec3(arrow, 16), model(b)),
         voxelDeviation(RecordVec3(box, 0), glm::min(model(a), model(b))),
         voxelDeviation(RecordVec3(box, 16), glm::max(model(a), model(b)))});
    EXPECT_LT(decoration, 1e-4);
    // Measurements: anchors in voxels, the lengths and the angle physical.
    const std::string& anchor = records["distanceMeasurements::1::2"];
    const std::string& angle = records["angleMeasurements::1"];
    ASSERT_EQ(anchor.size(), 20u);
    ASSERT_EQ(angle.size(), 40u);
    const double anchorDeviation = voxelDeviation(RecordVec3(anchor, 0), model(b));
    const double lengthDeviation = std::max(std::abs(RecordFloat(anchor, 12) - length),
                                            std::abs(RecordFloat(anchor, 16) - length));
    const double angleDeviation = std::abs(RecordFloat(angle, 36) - 90.0);
    EXPECT_LT(anchorDeviation, 1e-4);
    EXPECT_LT(lengthDeviation, 1e-4 * length);
    EXPECT_LT(angleDeviation, 1e-3);

    // The measurements exported and imported again through the project file: the same
    // records.
    const std::string json = (folder / "measures.json").string();
    {
      ProjectIO::Project file = ProjectIO::OpenProject(m_path);
      const std::string experiment = file.GetDBAccessor().GetCurrentExperiment();
      ASSERT_TRUE(file.ExportMeasurementJSON(experiment, json));
      ASSERT_TRUE(file.ImportMeasurementJSON(experiment, json));
      file.Close();
    }
    records = PackedRecords(m_path, folder / "imported");
    const std::string& imported = records["distanceMeasurements::1::2"];
    const std::string& importedAngle = records["angleMeasurements::1"];
    const double importDeviation =
        std::max({std::abs(RecordFloat(imported, 16) - length) / length,
                  std::abs(RecordFloat(importedAngle, 36) - 90.0) / 90.0,
                  voxelDeviation(RecordVec3(imported, 0), model(b))});
    EXPECT_LT(importDeviation, 1e-4);

    // Opened again: each where it was placed.
    VoxelProject* project = Open();
    const auto placed = project->GetLabelManager()->GetPlacedLabels();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_LT(voxelDeviation(placed[0].position, model(a)), 1e-4);
    const auto arrows = project->GetDecoratorToolManager()->GetArrowContainer();
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_LT(voxelDeviation(glm::vec3(arrows[0].b), model(b)), 1e-4);
    EXPECT_NEAR(project->GetMeasuringToolManager()->GetAngleMeasurements().at(0).angle, 90.0f,
                1e-3f);
    m_core->CloseProjects();
    std::printf("voxel %.1f x %.1f x %.1f: label %.2g voxels, decorations %.2g voxels, "
                "anchor %.2g voxels, length %.2g um of %.3f, angle %.2g deg of 90, "
                "imported again %.2g (relative)\n",
                size.x, size.y, size.z, label, decoration, anchorDeviation, lengthDeviation,
                length, angleDeviation, importDeviation);
  }
}

TEST_F(OpenProjectFileTest, TheBlockHashReachesThePackedDatabase) {
  {
    ProjectIO::Project file = ProjectIO::OpenProject(m_path);
    ASSERT_TRUE(file.GetBlockHash().empty());
    file.Close();
  }
  std::string hash;
  {
    VoxelProject* project = Open();
    hash = project->GetProjectFile().GetBlockHash();
    m_core->CloseProjects();
  }
  ASSERT_FALSE(hash.empty());
  const fs::path unpacked = m_dir.Path() / "unpacked";
  fs::create_directories(unpacked);
  const fs::path ovm = fs::path(m_path).parent_path() / "sample.ovm";
  // Info-ZIP's unzip lists the archive but refuses to extract entries that need version 6.2,
  // which the archive format writes; libarchive extracts them.
  std::string listing;
  ASSERT_EQ(OvTest::RunCommand("unzip -l " + OvTest::ShellQuote(ovm.string()), &listing), 0);
  EXPECT_NE(listing.find("CURRENT"), std::string::npos);
  ASSERT_EQ(OvTest::RunCommand("bsdtar -xf " + OvTest::ShellQuote(ovm.string()) + " -C " +
                               OvTest::ShellQuote(unpacked.string())),
            0);
  const std::map<std::string, std::string> records = OvTest::DumpLevelDB(unpacked);
  ASSERT_EQ(records.count("blockHash"), 1u);
  const int32_t length = int32_t(hash.size());
  EXPECT_EQ(records.at("blockHash"), std::string(reinterpret_cast<const char*>(&length), 4) + hash);
}

}  // namespace
