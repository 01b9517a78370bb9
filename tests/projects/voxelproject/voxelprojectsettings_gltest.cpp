// A volume project's settings on a started engine: the saved colour, playback and cut-plane
// records as they reach the disk, the migration of old colour records, the colour-blind set,
// the shader presets, the look shared with and taken from a session's world state, the order
// in which a connected client sends that look to the server, the library thumbnail, the
// citation sign and the colour voice rule.
#include "projects/voxelproject/voxelproject.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/raster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projectfileio/projectio.h"
#include "qfframework/sha256.h"
#include "qfframework/stringconversions.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "support/blockproject.h"
#include "support/frameapp.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/pythonpeer.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;
namespace Offset = StateSync::RecordOffset;

std::string SettingsInt32s(std::initializer_list<int32_t> values) {
  std::string bytes;
  for (int32_t v : values) bytes.append(reinterpret_cast<const char*>(&v), 4);
  return bytes;
}

class VoxelProjectSettingsTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_core = App().GetCore();
    m_core->GetWorldState()->CopyRecordAndSections(m_world);
  }
  void TearDown() override {
    m_core->GetNarrationPlayer()->SetState(0);
    m_core->CloseProjects();
    // The shared state as it was, unchanged: what the tests wrote into it, or a session's
    // state with the client's own updates applied outside a frame, would otherwise reach the
    // application's next frame, which follows it (and closes a project that a later test
    // opened, the state naming none).
    m_world.CopyRecordAndSections(*m_core->GetWorldState());
    ConfigManager::SetBoolVariable("useColorBlindMode", false);
    ConfigManager::SetBoolVariable("showCitation", false);
    m_core->GetCaptureManager()->SetReciever(nullptr);
    m_core->GetCaptureManager()->SetIsThumbnailCapture(false);
    VolumeLibrary* library = m_core->GetVolumeLibrary();
    if (library->HasEntry("sample")) library->DeleteEntry("sample");
    OvTest::FrameAppTest::TearDown();
  }
  // A small project of `channels` channels; `records` writes into its database first.
  std::string Write(int channels,
                    const std::function<void(ProjectIO::Project&)>& records = nullptr) {
    OvTest::BlockProjectSpec spec;
    spec.channels = channels;
    spec.blockSize = glm::ivec3(16);
    ProjectIO::Project file = OvTest::MakeBlockProject(
        m_dir.Path().string(), "sample", spec, [](const glm::ivec3&, int, int) { return 100u; });
    if (records) records(file);
    const std::string path = file.GetPathToOvgFile().string();
    file.Close();
    return path;
  }
  VoxelProject* Open(const std::string& path, bool attached = false) {
    auto* project = new VoxelProject(m_core, attached);
    project->Init();
    if (attached)
      m_core->SetAttachedProject(project);
    else
      m_core->SetProject(project);
    project->OpenProjectFile(path.c_str(), attached, true);
    return project;
  }
  void List(const std::string& path) {
    VolumeLibrary::LibraryEntry entry;
    entry.name = "sample";
    entry.path = path;
    m_core->GetVolumeLibrary()->PutEntry(entry, "", false);
  }
  // Every record of the closed project, read by plyvel from its packed database.
  std::map<std::string, std::string> Records(const std::string& path) {
    m_core->CloseProjects();
    const fs::path unpacked = m_dir.Path() / "unpacked";
    fs::create_directories(unpacked);
    const fs::path ovm = fs::path(path).parent_path() / "sample.ovm";
    EXPECT_EQ(OvTest::RunCommand("bsdtar -xf " + OvTest::ShellQuote(ovm.string()) + " -C " +
                                 OvTest::ShellQuote(unpacked.string())),
              0);
    return OvTest::DumpLevelDB(unpacked);
  }
  glm::mat4 Shown(VoxelProject* project) { return project->GetDVR().lock()->GetColorMatrix(); }

  OvTest::TempDir m_dir;
  Core* m_core = nullptr;
  StateSync::WorldState m_world;
};

TEST_F(VoxelProjectSettingsTest, SavedRecordsReachTheDiskInTheirLayouts) {
  const std::string path = Write(1);
  VoxelProject* project = Open(path);
  EXPECT_FALSE(project->HasShaderPreset(1));
  project->SetShaderPreset(1);
  EXPECT_EQ(project->GetShaderPreset(), 1);
  project->SetFrameHzIndex(2);
  project->SetColorIdForChannel(1, VoxelProject::Orange);
  // Two planes and an empty slot between them: the empty one is not stored.
  project->SetCutPlaneObject(glm::vec4(1, 0, 0, 0.5f), false);
  project->NextCutplaneObject();
  project->NextCutplaneObject();
  project->SetCutPlaneObject(glm::vec4(0, 1, 0, -0.25f), false);
  project->SaveSettings();
  EXPECT_TRUE(project->HasShaderPreset(1));
  EXPECT_FALSE(project->HasShaderPreset(2));

  const std::map<std::string, std::string> records = Records(path);
  ASSERT_EQ(records.count("default::olorSwitch::"), 1u);
  EXPECT_EQ(OvTest::Hex(records.at("default::olorSwitch::")),
            OvTest::Hex(SettingsInt32s({4, VoxelProject::White, VoxelProject::Orange,
                                        VoxelProject::Blue, VoxelProject::Violet})));
  EXPECT_EQ(OvTest::Hex(records.at("default::laybackHz")), "02 00 00 00");
  EXPECT_EQ(records.count("default::colorSwitch::"), 0u);

  ASSERT_EQ(records.count("default::cutPlaneList"), 1u);
  const std::string& planes = records.at("default::cutPlaneList");
  ASSERT_EQ(planes.size(), 4u + 2 * 16u);
  float stored[8];
  std::memcpy(stored, planes.data() + 4, sizeof stored);
  EXPECT_EQ(planes.substr(0, 4), SettingsInt32s({2}));
  EXPECT_EQ(glm::vec4(stored[0], stored[1], stored[2], stored[3]), glm::vec4(1, 0, 0, 0.5f));
  EXPECT_EQ(glm::vec4(stored[4], stored[5], stored[6], stored[7]), glm::vec4(0, 1, 0, -0.25f));
  ASSERT_EQ(records.count("default::cutPlanesColorList"), 1u);
  EXPECT_EQ(records.at("default::cutPlanesColorList").size(), 4u + 10 * 16u);
  EXPECT_EQ(records.at("default::cutPlanesColorList").substr(0, 4), SettingsInt32s({10}));
}

TEST_F(VoxelProjectSettingsTest, StoredColoursAreMigratedAndBounded) {
  struct Case {
    const char* name;
    int channels;
    std::map<std::string, std::vector<int32_t>> stored;
    bool colourBlind;
    std::array<int, 4> ids;
  };
  const std::vector<Case> cases = {
      // The old record moves to the colour switch; one channel shows white.
      {"migration", 1, {{"colorMatrix", {3, 5}}}, false, {7, 5, 5, 6}},
      // Only the first four entries count, and ids past the table are skipped.
      {"bounded", 4, {{"colorSwitch::", {12, 1, 2, 3, 4, 5}}}, false, {0, 1, 2, 3}},
      // The colour-blind set wins over what is stored.
      {"colour-blind", 2, {{"colorSwitch::", {0, 0, 0, 0}}}, true, {6, 2, 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(m_dir.Path() / "sample");
    fs::remove_all(m_dir.Path() / "unpacked");
    const std::string path = Write(c.channels, [&](ProjectIO::Project& file) {
      ProjectIO::DBAccessor db = file.GetDBAccessor();
      for (const auto& [name, ids] : c.stored) db.PutSerialised(db.ExperimentKey(name), ids);
    });
    ConfigManager::SetBoolVariable("useColorBlindMode", c.colourBlind);
    VoxelProject* project = Open(path);
    for (int channel = 0; channel < 4; ++channel)
      EXPECT_EQ(project->GetColorIdForChannel(channel), c.ids[size_t(channel)]) << channel;
    EXPECT_EQ(glm::vec3(Shown(project)[0]), VoxelProject::GetColorFromTable(c.ids[0]));
    if (std::string(c.name) == "migration") {
      const std::map<std::string, std::string> records = Records(path);
      EXPECT_EQ(records.count("default::colorMatrix"), 0u);
      ASSERT_EQ(records.count("default::colorSwitch::"), 1u);
      EXPECT_EQ(records.at("default::colorSwitch::"), SettingsInt32s({2, 7, 5}));
    }
    m_core->CloseProjects();
  }
}

TEST_F(VoxelProjectSettingsTest, PresetsLoadOnlyWhatTheyHold) {
  VoxelProject* project = Open(Write(1));
  EXPECT_FALSE(project->HasShaderPreset(0));
  RenderSchemes* schemes = project->GetRenderSchemes();
  const int render = schemes->GetCurrentRenderID();
  project->SetColorIdForChannel(0, VoxelProject::Green);
  project->SetShaderPreset(2);
  EXPECT_EQ(project->GetShaderPreset(), 2);
  EXPECT_EQ(project->GetColorIdForChannel(0), VoxelProject::Green);
  EXPECT_EQ(schemes->GetCurrentRenderID(), render);

  // Preset 2 saved with render 1, rate 7 and blue; preset 0 saved afterwards with others.
  ASSERT_GE(schemes->GetRenderCount(), 2);
  const int other = render == 0 ? 1 : 0;
  schemes->ActivateRender(other, false);
  project->SetFrameHzIndex(7);
  project->SetColorIdForChannel(0, VoxelProject::Blue);
  project->SaveShaderSettings();
  project->SetShaderPreset(0);
  EXPECT_FALSE(project->HasShaderPreset(0));
  schemes->ActivateRender(render, false);
  project->SetFrameHzIndex(3);
  project->SetColorIdForChannel(0, VoxelProject::Red);
  project->SaveShaderSettings();
  EXPECT_TRUE(project->HasShaderPreset(0));

  project->SetShaderPreset(2);
  // Renders are stored by name (the registry of a long run may list a name twice).
  EXPECT_EQ(schemes->GetCurrentRender()->GetName(), schemes->GetRender(other)->GetName());
  EXPECT_EQ(project->GetFrameHzIndex(), 7);
  EXPECT_EQ(project->GetColorIdForChannel(0), VoxelProject::Blue);
  // Loading a preset tells the session (not live: the shared state) at once.
  StateSync::WorldState* world = m_core->GetWorldState();
  EXPECT_EQ(world->GetField<int32_t>(Offset::ShaderRenderID), schemes->GetCurrentRenderID());
  EXPECT_EQ(world->GetField<int32_t>(Offset::ColorMatrix), VoxelProject::Blue);
}

TEST_F(VoxelProjectSettingsTest, SharingWritesTheWholeLookForTheProjectsRole) {
  VoxelProject* project = Open(Write(2));
  StateSync::WorldState* world = m_core->GetWorldState();
  RenderSchemes* schemes = project->GetRenderSchemes();
  project->SetColorIdForChannel(1, VoxelProject::Orange);
  world->SetField(Offset::ShaderRenderID, int32_t(-5));
  world->WriteSection(2, std::string());
  world->SetField(Offset::MultiTrackingHash, std::array<char, 65>{});
  project->ShareProjectSettings();
  EXPECT_EQ(world->GetField<int32_t>(Offset::ShaderRenderID), schemes->GetCurrentRenderID());
  // The onion series go last, with the hash of their blob.
  EXPECT_EQ(std::string(world->GetField<std::array<char, 65>>(Offset::MultiTrackingHash).data()),
            sha256(OnionTrackingManager::EncodeSeriesBlob({})));
  EXPECT_EQ(world->GetField<int32_t>(Offset::ShaderVariant),
            schemes->GetCurrentRender()->GetActiveVariant());
  const auto ids = world->GetField<std::array<int32_t, 4>>(Offset::ColorMatrix);
  EXPECT_EQ(ids[1], VoxelProject::Orange);
  std::string uniforms;
  world->ReadSection(2, uniforms);
  EXPECT_FALSE(uniforms.empty());
  EXPECT_EQ(uniforms.find('\n'), std::string::npos);
  std::string palette;
  world->ReadSection(21, palette);
  EXPECT_EQ(palette, schemes->GetCurrentPaletteID());

  // Nothing while a narration plays.
  world->SetField(Offset::ShaderRenderID, int32_t(-5));
  m_core->GetNarrationPlayer()->SetState(2);
  project->ShareProjectSettings();
  EXPECT_EQ(world->GetField<int32_t>(Offset::ShaderRenderID), -5);
  m_core->GetNarrationPlayer()->SetState(0);

  // An attached project writes the attached slots and leaves the main ones alone.
  VoxelProject* attached = Open(project->GetProjectFile().GetPathToOvgFile().string(), true);
  attached->SetColorIdForChannel(0, VoxelProject::Grey);
  world->SetField(Offset::ShaderRenderID, int32_t(-5));
  world->SetField(Offset::AttachedShaderRenderID, int32_t(-5));
  attached->ShareProjectSettings();
  EXPECT_EQ(world->GetField<int32_t>(Offset::ShaderRenderID), -5);
  EXPECT_EQ(world->GetField<int32_t>(Offset::AttachedShaderRenderID),
            attached->GetRenderSchemes()->GetCurrentRenderID());
  EXPECT_EQ(world->GetField<int32_t>(Offset::AttachedColorMatrix), VoxelProject::Grey);
}

// A server on 127.0.0.1 that answers nothing and prints, for every update datagram that is
// not the continuation of a fragmented update, the kinds it holds in order ("519:<name>" for
// a surface's own transform). The kinds whose payload it knows are stepped over; any other
// kind is a section or a kind of no interest here, which ends what it reads of the datagram
// (a section always ends its datagram).
const char* kKindRecorder = R"(
import select, socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
print(s.getsockname()[1])
sizes = {203: 164, 206: 4, 207: 4, 208: 4, 209: 4, 210: 16, 211: 16, 216: 64, 217: 64,
         221: 4, 243: 4, 250: 65}
while True:
    ready, _, _ = select.select([s, sys.stdin], [], [], 10)
    if sys.stdin in ready and not sys.stdin.readline():
        break
    if s not in ready:
        continue
    d, _ = s.recvfrom(65536)
    if len(d) < 34 or d[:4] != b'ov01':
        continue
    v = struct.unpack('<4sIIIBbQIHH', d[:34])
    if v[4] != 104 or v[8] != 0:
        continue
    kinds, at = [], 34
    while at + 4 <= len(d):
        kind = struct.unpack_from('<i', d, at)[0]
        at += 4
        if kind == 519:
            n = struct.unpack_from('<i', d, at)[0]
            kinds.append('519:' + d[at + 4:at + 4 + n].decode())
            at += 4 + n + 64
        elif kind in sizes:
            kinds.append(str(kind))
            at += sizes[kind]
        else:
            kinds.append(str(kind))
            break
    print(' '.join(kinds))
)";

// The engine's client in a session with the recorder: what the projects share goes out of
// it as datagrams, in the order the client queued them.
class SharingOrderTest : public VoxelProjectSettingsTest {
 protected:
  void SetUp() override {
    VoxelProjectSettingsTest::SetUp();
    ASSERT_TRUE(m_recorder.Ready());
    m_serverPort = ConfigManager::GetIntVariable("multiplayerServerPort");
    m_localPort = ConfigManager::GetIntVariable("localUDP");
    ConfigManager::SetIntVariable("multiplayerServerPort", m_recorder.Port());
    ConfigManager::SetIntVariable("localUDP", 0);
  }
  void TearDown() override {
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    client->Disconnect();
    client->Deinit();
    ConfigManager::SetIntVariable("multiplayerServerPort", m_serverPort);
    ConfigManager::SetIntVariable("localUDP", m_localPort);
    VoxelProjectSettingsTest::TearDown();
  }
  // Joins the recorder's session (projects opened before joining shared into the local state).
  void Join() {
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    client->Init();
    ServerInfo server;
    server.address = 0x7F000001;
    server.name = "recorder";
    client->Connect(server, "");
    ASSERT_EQ(client->GetState(), MultiplayerClient::State::Connected);
  }
  // Runs `share`, then queues the mesh cut distance (kind 243) as a mark and sends the frame;
  // gives the kinds of what was shared, in the order they reached the server.
  std::vector<std::string> Shared(const std::function<void()>& share) {
    MultiplayerClient* client = m_core->GetMultiplayerClient();
    share();
    client->UpdateMeshCutDistance(0.5f);
    client->Update(0.0f);
    std::vector<std::string> kinds;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      const std::optional<std::string> line = m_recorder.ReadLine(500);
      if (!line) continue;
      std::istringstream words(*line);
      for (std::string kind; words >> kind;) {
        if (kind == "243") return kinds;
        // The profile the client publishes every frame is not the project's.
        if (!kProfileKinds.count(kind)) kinds.push_back(kind);
      }
    }
    ADD_FAILURE() << "the mark did not arrive";
    return kinds;
  }

  const std::set<std::string> kProfileKinds = {"218", "228", "253", "510", "511", "525"};
  OvTest::PythonPeer m_recorder{kKindRecorder};
  int m_serverPort = 0;
  int m_localPort = 0;
};

TEST_F(SharingOrderTest, EachRoleSendsItsKindsInOrderAndNothingDuringANarration) {
  // Both open before the session: opening shares too.
  VoxelProject* project = Open(Write(2));
  VoxelProject* attached = Open(project->GetProjectFile().GetPathToOvgFile().string(), true);
  for (VoxelProject* p : {project, attached}) ASSERT_NE(p->GetMeshSetPtr(), nullptr);
  for (const char* name : {"a", "b"})
    project->GetMeshSetPtr()->AddMesh(std::make_shared<SurfaceMesh>(name));
  attached->GetMeshSetPtr()->AddMesh(std::make_shared<SurfaceMesh>("c"));
  Join();

  // The render settings, cut planes, surfaces, transfer function, the set's transform and
  // each surface's own, then the onion series (hash, then the series).
  EXPECT_EQ(Shared([&] { project->ShareProjectSettings(); }),
            (std::vector<std::string>{"208", "206", "502", "210", "522", "520", "203", "515",
                                      "221", "517", "518", "216", "519:a", "519:b", "250",
                                      "524"}));

  m_core->GetNarrationPlayer()->SetState(2);
  EXPECT_EQ(Shared([&] {
              project->ShareProjectSettings();
              m_core->GetNarrationPlayer()->SetState(0);
            }),
            std::vector<std::string>{});

  // The attached project: its own slots, no palette raster and no surface transforms.
  EXPECT_EQ(Shared([&] { attached->ShareProjectSettings(); }),
            (std::vector<std::string>{"209", "207", "503", "211", "523", "203", "515", "221",
                                      "517", "518", "217", "250", "524"}));
}

TEST_F(VoxelProjectSettingsTest, ReceivingFollowsTheWorldStateAndRefusesNonsense) {
  VoxelProject* project = Open(Write(2));
  StateSync::WorldState* world = m_core->GetWorldState();
  RenderSchemes* schemes = project->GetRenderSchemes();
  project->SetCutPlaneObject(glm::vec4(1, 0, 0, 0), false);
  schemes->GetTransferFunction()->SetPoints({{0.5f, glm::vec3(1.0f)}}, {{0.5f, 1.0f}});
  const int render = schemes->GetCurrentRenderID();
  const int variant = schemes->GetCurrentRender()->GetActiveVariant();
  const glm::mat4 colours = Shown(project);
  const std::string ownText = [&] {
    project->ShareProjectSettings();
    std::string text;
    world->ReadSection(2, text);
    return text;
  }();

  // Nobody set anything.
  world->SetField(Offset::Cutplanes, std::array<float, 40>{});
  for (uint32_t offset : {Offset::ShaderRenderID, Offset::ShaderVariant, Offset::ColorPalette})
    world->SetField(offset, int32_t(-1));
  world->SetField(Offset::ColorMatrix, std::array<int32_t, 4>{-1, -1, -1, -1});
  for (int section : {2, 18, 19, 21, 22}) world->WriteSection(section, std::string());
  world->WriteSection(18, std::vector<std::pair<float, glm::vec3>>());
  world->WriteSection(19, std::vector<std::pair<float, float>>());
  world->WriteSection(22, Raster());
  project->ReceiveSharedProjectSettings();
  EXPECT_EQ(schemes->GetCurrentRenderID(), render);
  EXPECT_EQ(schemes->GetCurrentRender()->GetActiveVariant(), variant);
  EXPECT_EQ(Shown(project), colours);
  EXPECT_EQ(project->GetPlaneCount(), 0);
  EXPECT_TRUE(schemes->GetTransferFunction()->GetColorPoints().empty());
  EXPECT_TRUE(schemes->GetTransferFunction()->GetOpacityPoints().empty());

  // Its own uniform text is not loaded again; planes come back in their order.
  std::array<float, 40> planes{};
  planes[14] = 1.0f;
  planes[15] = 0.5f;
  world->SetField(Offset::Cutplanes, planes);
  world->WriteSection(2, ownText);
  {
    OvTest::LogCapture log;
    project->ReceiveSharedProjectSettings();
    EXPECT_TRUE(log.Lines().empty());
  }
  ASSERT_EQ(project->GetPlaneCount(), 1);
  EXPECT_EQ(project->GetPlaneList().at(0), glm::vec4(0, 0, 1, 0.5f));

  // A colour id past the table, a render index past the list and a text that does not
  // parse: each is refused with one warning, and nothing changes.
  world->SetField(Offset::ColorMatrix, std::array<int32_t, 4>{12, -1, -1, -1});
  world->SetField(Offset::ShaderRenderID, int32_t(99));
  world->WriteSection(2, std::string("{bad"));
  OvTest::LogCapture log;
  project->ReceiveSharedProjectSettings();
  EXPECT_EQ(schemes->GetCurrentRenderID(), render);
  EXPECT_EQ(Shown(project), colours);
  int warnings = 0;
  for (const std::string& line : log.Lines()) warnings += line.rfind("W: Ignoring", 0) == 0;
  EXPECT_EQ(warnings, 3) << ::testing::PrintToString(log.Lines());

  // A sound id is taken over.
  world->SetField(Offset::ColorMatrix, std::array<int32_t, 4>{5, -1, -1, -1});
  project->ReceiveSharedProjectSettings();
  EXPECT_EQ(project->GetColorIdForChannel(0), VoxelProject::Blue);
}

TEST_F(VoxelProjectSettingsTest, SavingTakesALibraryThumbnailOnce) {
  const std::string path = Write(1);
  List(path);
  VoxelProject* project = Open(path);
  CaptureManager* capture = m_core->GetCaptureManager();
  project->SaveSettings();
  ASSERT_TRUE(capture->GetReciever());
  EXPECT_TRUE(capture->GetIsThumbnailCapture());
  EXPECT_EQ(capture->GetReciever()->GetSize(), glm::ivec2(135));

  Raster frame = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(270, 200, 1));
  std::memset(frame.GetScanLinePtr(0, 0), 90, frame.GetDataSize());
  capture->GetReciever()->PushFrame(frame);
  EXPECT_FALSE(capture->GetIsThumbnailCapture());
  std::string thumbnail;
  for (int i = 0; i < 500 && thumbnail.empty(); ++i) {
    TaskManager::GetInstance()->Update();
    thumbnail = m_core->GetVolumeLibrary()->GetEntry("sample").thumbnail;
    if (thumbnail.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(thumbnail.empty());
  const fs::path png = m_dir.Path() / "thumbnail.png";
  std::ofstream(png, std::ios::binary) << Base64Decode(thumbnail);
  std::string output;
  EXPECT_EQ(OvTest::RunCommand("pngcheck -v " + OvTest::ShellQuote(png.string()), &output), 0)
      << output;
  EXPECT_NE(output.find("135 x 135"), std::string::npos) << output;

  // With a thumbnail, saving takes none.
  capture->SetReciever(nullptr);
  project->SaveSettings();
  EXPECT_FALSE(capture->GetReciever());
}

TEST_F(VoxelProjectSettingsTest, AnEntryWithoutAPathStoresNoThumbnail) {
  VoxelProject* project = Open(Write(1));
  project->SaveShaderSettings();
  ASSERT_TRUE(m_core->GetCaptureManager()->GetReciever());
  Raster frame = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(135, 135, 1));
  m_core->GetCaptureManager()->GetReciever()->PushFrame(frame);
  for (int i = 0; i < 20; ++i) {
    TaskManager::GetInstance()->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(m_core->GetVolumeLibrary()->HasEntry("sample"));
}

TEST_F(VoxelProjectSettingsTest, TheCitationHangsAsThreeBillboards) {
  VoxelProject* project =
      Open(Write(1, [](ProjectIO::Project& file) { file.SetCitation("A volume, 2026"); }));
  ASSERT_TRUE(project->GetCitationTexture());
  ASSERT_TRUE(project->GetCitationBackground());
  // The corners on the front renderer that show the sign's textures, with their rects. (The
  // front is asked each time: an update swaps the two renderers whenever the other one's
  // background fill has finished.)
  auto corners = [&](const std::shared_ptr<QF::Texture>& texture) {
    std::vector<glm::ivec4> rects;
    for (const auto& quad : project->GetGrFront()->GetQuads())
      if (quad.texture == texture) rects.push_back(quad.rect);
    return rects;
  };
  project->Update(0.0f);
  EXPECT_TRUE(corners(project->GetCitationTexture()).empty());
  EXPECT_TRUE(corners(project->GetCitationBackground()).empty());
  ConfigManager::SetBoolVariable("showCitation", true);
  project->Update(0.0f);
  const glm::ivec2 size = project->GetCitationPanelSize();
  // Background, then the text in front and, mirrored, behind: three corners each.
  EXPECT_EQ(corners(project->GetCitationBackground()),
            std::vector<glm::ivec4>(3, glm::ivec4(size + 10, size / 2)));
  EXPECT_EQ(corners(project->GetCitationTexture()),
            std::vector<glm::ivec4>(6, glm::ivec4(size, size / 2)));
}

TEST_F(VoxelProjectSettingsTest, TheVoiceRuleFollowsTheChannelColours) {
  VoxelProject* project = Open(Write(1));
  VoiceCmd::VoiceCommandManager* voice = m_core->GetVoiceCommandManager();
  project->SetColorIdForChannel(0, VoxelProject::Red);
  project->SetColorIdForChannel(1, VoxelProject::Green);
  project->SetColorIdForChannel(2, VoxelProject::Green);
  project->SetColorIdForChannel(3, VoxelProject::Green);
  ASSERT_NE(voice->GetStateRegex(2), nullptr);
  EXPECT_TRUE(std::regex_match("red", *voice->GetStateRegex(2)));
  project->SetColorIdForChannel(0, VoxelProject::Blue);
  EXPECT_TRUE(std::regex_match("blue", *voice->GetStateRegex(2)));
  EXPECT_FALSE(std::regex_match("red", *voice->GetStateRegex(2)));
}

}  // namespace
