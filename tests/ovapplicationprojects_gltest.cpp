// Opening and closing projects in a started engine: registering a project file in the volume
// library, the card that opens it on the next frame (menus, voice states, the shared names),
// a damaged file that leaves the base menu, closing with and without a playing narration, the
// project list and help menus, local server discovery, and what the menu stack tells the
// other users of a session.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "executiondriver.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/densevoxelviewerstate.h"
#include "menustates/helpmenustate/helpmenustate.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/udppacketheader.h"
#include "narration/narrationplayer.h"
#include "network/packet.h"
#include "ovapplication.h"
#include "presentations/cardmanager.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "statesync/worldstate.h"
#include "support/enginerun.h"
#include "support/gridproject.h"
#include "support/logcapture.h"
#include "support/presentationfiles.h"
#include "support/serverports.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;
using Types = std::vector<uint8_t>;

// A small 8-bit project written by the engine's own writer; returns its ".ovg".
fs::path WriteSample(const fs::path& folder, const std::string& name) {
  OvTest::GridProjectSpec spec;
  spec.blockSize = glm::ivec3(32);
  spec.height = 1;
  spec.voxelSize = glm::vec3(0.5f, 0.5f, 2.0f);
  spec.unit = "μm";
  spec.value = [](const glm::ivec3& p, int) { return uint32_t(p.x + p.y + p.z) & 0xFFu; };
  OvTest::WriteGridProject(folder, name, spec);
  return folder / name / (name + ".ovg");
}

std::string Section(Core& core, int index) {
  std::string text;
  core.GetWorldState()->ReadSection(index, text);
  return text;
}

// One update of a live client's packet: its kind and, for the kinds the menus and the card
// restoring send, its value or text.
struct Update {
  int32_t kind = 0;
  uint32_t value = 0;
  std::string text;
};

// The updates of the current packet; a kind this walker does not know ends the list with
// kind -1 and the unknown kind as its value.
std::vector<Update> PacketUpdates(const MultiplayerClient& client) {
  std::vector<Update> updates;
  const QF::FileHandle& packet = client.GetCurrentUpdatePacket();
  if (!packet.Valid()) return updates;
  const uint8_t* bytes = packet.GetPointerConst();
  uint64_t at = UDPPacketHeader::kPacketStart;
  while (at + 4 <= packet.Tell()) {
    Update u;
    std::memcpy(&u.kind, bytes + at, 4);
    at += 4;
    switch (u.kind) {
      case 220:
      case 267:
        std::memcpy(&u.value, bytes + at, 4);
        at += 4;
        break;
      case 231: {
        uint16_t state = 0;
        std::memcpy(&state, bytes + at, 2);
        u.value = state;
        at += 2;
        break;
      }
      case 232:
        at += 64;
        break;
      case 500:
      case 501:
        std::memcpy(&u.value, bytes + at, 4);
        u.text.assign(reinterpret_cast<const char*>(bytes + at + 4), u.value);
        at += 4 + u.value;
        break;
      default:
        updates.push_back({-1, uint32_t(u.kind), ""});
        return updates;
    }
    updates.push_back(u);
  }
  return updates;
}

std::vector<uint32_t> ValuesOf(const std::vector<Update>& updates, int32_t kind) {
  std::vector<uint32_t> values;
  for (const Update& u : updates)
    if (u.kind == kind) values.push_back(u.value);
  return values;
}

// The project names sent, "main|attached" per pair of updates.
std::vector<std::string> NamesOf(const std::vector<Update>& updates) {
  std::vector<std::string> names;
  for (const Update& u : updates) {
    if (u.kind == 500) names.push_back(u.text);
    if (u.kind == 501 && !names.empty()) names.back() += "|" + u.text;
  }
  return names;
}

class ProjectOpeningTest : public OvTest::EngineTest {
 protected:
  void SetUp() override {
    OvTest::EngineTest::SetUp();
    ASSERT_EQ(m_driver.Initialize(false), 0);
    m_app = m_driver.GetApp();
    m_core = m_app->GetCore();
    m_menus = m_core->GetMenuStateMachine();
    m_library = m_core->GetVolumeLibrary();
    m_folder = m_cwd->Path() / "projects";
    fs::create_directories(m_folder);
  }
  // Runs one frame of the engine; the push and pop lines stay out of the test's output.
  void Frame() {
    testing::internal::CaptureStdout();
    m_driver.Update();
    testing::internal::GetCapturedStdout();
  }
  std::vector<int> VoiceStates() const { return m_core->GetVoiceCommandManager()->GetStates(); }
  std::vector<std::string> LibraryNames() const {
    std::vector<std::string> names;
    for (const auto& entry : m_library->GetLibraryEntries()) names.push_back(entry.name);
    return names;
  }
  // Opens a sample of that name (written once) and runs the frame that restores it.
  void OpenSample(const std::string& name) {
    fs::path path = m_folder / name / (name + ".ovg");
    if (!fs::exists(path)) path = WriteSample(m_folder, name);
    ASSERT_TRUE(m_app->OpenProjectByPath(path.string(), "", false));
    Frame();
    ASSERT_NE(m_core->GetProject(), nullptr);
  }

  ExecutionDriver m_driver;
  ovApplication* m_app = nullptr;
  Core* m_core = nullptr;
  MenuStateMachine* m_menus = nullptr;
  VolumeLibrary* m_library = nullptr;
  fs::path m_folder;
};

}  // namespace

TEST_F(ProjectOpeningTest, OnlyProjectFilesAreRegistered) {
  const fs::path text = m_folder / "notes.ovg";
  std::ofstream(text) << "not a project\n";
  const std::string sample = WriteSample(m_folder, "brain").string();
  const std::vector<std::string> before = LibraryNames();
  struct Case {
    const char* name;
    std::string path, attached;
  };
  const Case refused[] = {
      {"text file", text.string(), ""},
      {"missing file", (m_folder / "gone.ovg").string(), ""},
      {"text file attached", sample, text.string()},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(m_app->OpenProjectByPath(c.path, c.attached, false));
    EXPECT_EQ(LibraryNames(), before);
    EXPECT_FALSE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
  }

  // A new stem: a fresh local entry, and a card naming it with no attached project.
  ASSERT_TRUE(m_app->OpenProjectByPath(sample, "", false));
  ASSERT_TRUE(m_library->HasEntry("brain"));
  const VolumeLibrary::LibraryEntry entry = m_library->GetEntry("brain");
  EXPECT_EQ(entry.path, sample);
  EXPECT_EQ(entry.isSigned, 2);
  EXPECT_TRUE(entry.local);
  EXPECT_FALSE(entry.mandatory);
  EXPECT_EQ(entry.type, VolumeLibrary::LibraryEntry::DENSE);
  const auto waiting = m_core->GetCardManager()->GetIsRestoringSharedCard();
  EXPECT_TRUE(waiting.first);
  EXPECT_EQ(waiting.second.m_projectName, "brain");
  EXPECT_EQ(waiting.second.m_projectName_2, "\n");
  EXPECT_FALSE(waiting.second.m_has_2);
  // Outside a session the names go straight into the shared state.
  EXPECT_EQ(Section(*m_core, 0), "brain");
  EXPECT_EQ(Section(*m_core, 1), "\n");

  // A listed stem keeps its entry; the placeholder's entry always follows the file given.
  const std::string elsewhere = WriteSample(m_folder / "copy", "brain").string();
  const std::string empty = WriteSample(m_folder, "empty").string();
  VolumeLibrary::LibraryEntry old;
  old.name = "empty";
  old.path = "/nowhere/empty.ovg";
  m_library->PutEntry(old);
  ASSERT_TRUE(m_app->OpenProjectByPath(elsewhere, "", false));
  EXPECT_EQ(m_library->GetEntry("brain").path, sample);
  // The other file of that name is listed beside it and is the one opened, then found again.
  ASSERT_TRUE(m_library->HasEntry("brain (2)"));
  EXPECT_EQ(m_library->GetEntry("brain (2)").path, elsewhere);
  EXPECT_EQ(m_core->GetCardManager()->GetIsRestoringSharedCard().second.m_projectName, "brain (2)");
  ASSERT_TRUE(m_app->OpenProjectByPath(elsewhere, "", false));
  EXPECT_FALSE(m_library->HasEntry("brain (3)"));
  ASSERT_TRUE(m_app->OpenProjectByPath(empty, "", true));
  EXPECT_EQ(m_library->GetEntry("empty").path, empty);
}

TEST_F(ProjectOpeningTest, TheNextFrameOpensTheProject) {
  const std::string path = WriteSample(m_folder, "stack").string();
  ASSERT_TRUE(m_app->OpenProjectByPath(path, "", false));
  EXPECT_EQ(m_core->GetProject(), nullptr) << "opening waits for the frame";
  Frame();
  ASSERT_NE(m_core->GetProject(), nullptr);
  VoxelProject* project = m_core->GetProject()->ToVoxelProject();
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->GetProjectName(), "stack");
  EXPECT_EQ(project->GetCurrentFrameId(), 0);
  // The empty base, the viewer and the volume action menu over it.
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 7, 3}));
  EXPECT_EQ(VoiceStates(), std::vector<int>({0, 2}));
  EXPECT_EQ(Section(*m_core, 0), "stack");
  EXPECT_FALSE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
}

TEST_F(ProjectOpeningTest, AProjectCutBeforeItsIndexLeavesTheBaseMenu) {
  const fs::path path = WriteSample(m_folder, "cut");
  const auto size = fs::file_size(path);
  fs::resize_file(path, size / 2);
  OvTest::LogCapture log;
  ASSERT_TRUE(m_app->OpenProjectByPath(path.string(), "", false));
  Frame();
  EXPECT_EQ(m_core->GetProject(), nullptr);
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0}));
  EXPECT_EQ(VoiceStates(), std::vector<int>({0}));
  EXPECT_FALSE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
  EXPECT_TRUE(log.Contains("E: Could not open project " + path.string() +
                           ": Project file could not be opened: " + path.string()))
      << log.Text();
  // The engine goes on: the next frame and another project are fine.
  Frame();
  OpenSample("whole");
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 7, 3}));
}

TEST_F(ProjectOpeningTest, ClosingResetsMenusVoiceAndCameraUnlessSomethingPlays) {
  struct Case {
    const char* name;
    int narration;
    int presentation;
    bool cameraReset;
  };
  const Case cases[] = {
      {"nothing plays", 0, 0, true},
      {"narration plays", 2, 0, false},
      {"presentation plays", 0, 1, false},
  };
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  QF::Camera* camera = m_core->GetCamera();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenSample("closing");
    world->SetRotationAngle(0.25f);
    world->SetPosition(glm::vec3(3.0f, 4.0f, 5.0f));
    camera->SetViewDirection(glm::vec3(1.0f, 0.0f, 0.0f));
    // The presentation plays on while its narration is in a fade (the player idle).
    if (c.presentation) OvTest::StartLongPresentation(*m_core, Home());
    m_core->GetNarrationPlayer()->SetState(c.narration);
    testing::internal::CaptureStdout();
    m_app->CloseOpenedProject();
    testing::internal::GetCapturedStdout();
    m_core->GetNarrationPlayer()->SetState(0);
    m_core->GetPresentationManager()->StopPlaying();
    EXPECT_EQ(m_core->GetProject(), nullptr);
    EXPECT_EQ(m_menus->GetStateTypes(), Types({0}));
    EXPECT_EQ(VoiceStates(), std::vector<int>({0}));
    if (c.cameraReset) {
      const glm::vec3 d = camera->GetViewDirection();
      EXPECT_NEAR(d.x, 0.0f, 1e-5f);
      EXPECT_NEAR(d.y, 1.0f, 1e-5f);
      EXPECT_NEAR(d.z, 0.0f, 1e-5f);
      // The monitor's eye looks along +y at a turn of 0 (FrameDrawTest checks the head that
      // the others then see).
      EXPECT_FLOAT_EQ(world->GetRotationAngle(), 0.0f);
      EXPECT_EQ(world->GetPosition(), glm::vec3(0.0f, -1.5f, 1.5f));
    } else {
      EXPECT_FLOAT_EQ(world->GetRotationAngle(), 0.25f);
      EXPECT_EQ(world->GetPosition(), glm::vec3(3.0f, 4.0f, 5.0f));
    }
  }

  // Without a project nothing happens, not even to the menus.
  testing::internal::CaptureStdout();
  m_menus->PushState<MainMenuState>();
  m_app->CloseOpenedProject();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 1}));
}

TEST_F(ProjectOpeningTest, ProjectListAndHelpMenu) {
  OpenSample("menus");
  testing::internal::CaptureStdout();
  m_app->OpenProjectList();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m_core->GetProject(), nullptr);
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 1}));
  EXPECT_EQ(VoiceStates(), std::vector<int>({0, 1})) << "the project list's voice commands";

  struct Case {
    const char* name;
    bool project;
    Types before;
    Types after;
  };
  const Case cases[] = {
      {"viewer alone", true, {7}, {7, 6}},
      {"menus over the viewer", true, {0, 7, 3, 6}, {0, 7, 6}},
      {"no viewer: down to the last state", true, {0, 1}, {0, 6}},
      {"no project: down to the base", false, {0, 1, 6}, {0, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    m_menus->PopAllStates();
    m_menus->SetAreMenusOpen(false);
    m_core->GetVirtualDisplay()->SetViewVisible(0, false);
    for (uint8_t type : c.before) {
      switch (type) {
        case 0:
          m_menus->PushState<EmptyMenuState>();
          break;
        case 1:
          m_menus->PushState<MainMenuState>();
          break;
        case 3:
          m_menus->PushState<DenseVoxelActionMenuState>();
          break;
        case 6:
          m_menus->PushState<HelpMenuState>();
          break;
        default:
          m_menus->PushState<DenseVoxelViewerState>();
          break;
      }
    }
    // The viewer made a project; the other cases choose theirs.
    if (!c.project) m_core->CloseProjects();
    if (c.project && !m_core->GetProject()) m_core->SetProject(new VoxelProject(m_core));
    m_app->OpenHelpMenu();
    testing::internal::GetCapturedStdout();
    Types after = m_menus->GetStateTypes();
    EXPECT_EQ(after, c.after);
    EXPECT_TRUE(m_menus->GetAreMenusOpen());
    EXPECT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(0));
  }
}

// Leaving a project saves it first. A save that fails (here the project's folder went away
// under it) keeps the project open with the reason on the HUD, whichever close asked: Save &
// Exit of the exit prompt here. The next close leaves (the window's close button), the records
// staying in the live database; the archive on disk is not touched.
TEST_F(ProjectOpeningTest, AFailedSaveKeepsTheProjectOpenOnceAndTheNextCloseLeaves) {
  const fs::path path = WriteSample(m_folder, "kept");
  const fs::path archive = m_folder / "kept" / "kept.ovm";
  const std::string before = OvTest::ReadFile(archive);
  ASSERT_TRUE(m_app->OpenProjectByPath(path.string(), "", false));
  m_driver.BringForeground();
  ASSERT_TRUE(OvTest::RunFramesUntil(
      m_driver, [&] { return m_core->GetProject() != nullptr && m_driver.IsRunningForeground(); }));
  fs::rename(m_folder / "kept", m_folder / "away");
  const auto send = [&](const char* action, uint64_t mask) {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    m_core->GetEventManager()->Emit(event, mask);
  };
  OvTest::LogCapture log;
  send("exit_project", 2);
  ASSERT_TRUE(m_core->GetVirtualDisplay()->IsViewVisible(7));
  send("promptOption3", 0x80);
  Frame();
  Frame();
  ASSERT_NE(m_core->GetProject(), nullptr) << "a failed save closed the project";
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 7, 3}));
  const std::string shown = m_core->GetHUD()->GetLastMessage().text;
  EXPECT_EQ(shown.rfind("Not saved: kept.ovm (", 0), 0u) << shown;
  EXPECT_NE(shown.find("); the project stays open"), std::string::npos) << shown;
  EXPECT_TRUE(log.Contains("E: cannot save " + archive.string())) << log.Text();
  EXPECT_FALSE(m_core->GetVirtualDisplay()->IsViewVisible(7)) << "\"Settings saved\" was shown";

  ASSERT_TRUE(OvTest::SendCloseRequest(OvTest::WindowOf(m_driver)));
  EXPECT_TRUE(OvTest::RunFramesUntil(m_driver, [&] { return m_driver.IsGoingToExit(); }))
      << "the second close kept the window";
  fs::rename(m_folder / "away", m_folder / "kept");
  EXPECT_EQ(OvTest::ReadFile(archive), before);
}

TEST_F(ProjectOpeningTest, AProjectClosedElsewhereLeavesTheProjectList) {
  testing::internal::CaptureStdout();
  m_menus->PopAllStates();
  m_menus->PushState<DenseVoxelViewerState>();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(m_core->GetProject(), nullptr);
  m_core->CloseProjects();
  Frame();
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 1}));
  EXPECT_EQ(VoiceStates(), std::vector<int>({0, 1}));
}

TEST_F(ProjectOpeningTest, DiscoveryWaitsThreeHundredMilliseconds) {
  // Asked on loopback only (a test sends nothing into the machine's network), and on a port
  // of the test's own where no server answers: any session server of the machine listens on
  // the shipped port, and one that answered would be counted. The question must reach it.
  const std::string savedAddress = ConfigManager::GetStringVariable("lanDiscoveryAddress");
  const int savedPort = ConfigManager::GetIntVariable("multiplayerServerPort");
  OvTest::UdpTestSocket listener;
  ConfigManager::SetStringVariable("lanDiscoveryAddress", "127.0.0.1");
  ConfigManager::SetIntVariable("multiplayerServerPort", listener.Port());
  const auto start = std::chrono::steady_clock::now();
  const std::vector<ServerInfo> servers = m_app->DiscoverLocalServers();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  const std::optional<std::vector<uint8_t>> question = listener.Receive(0);
  ConfigManager::SetStringVariable("lanDiscoveryAddress", savedAddress);
  ConfigManager::SetIntVariable("multiplayerServerPort", savedPort);
  EXPECT_GE(ms, 300);
  // ... and not much longer (a busy machine adds its own delays to the wait).
  EXPECT_LT(ms, 1500);
  ASSERT_TRUE(question) << "no question reached the port asked";
  ASSERT_GE(question->size(), 5u);
  EXPECT_EQ(std::string(question->begin(), question->begin() + 4), "ov01");
  EXPECT_TRUE(servers.empty());
  EXPECT_EQ(m_core->GetMultiplayerClient()->GetState(), MultiplayerClient::State::Initialised);
  EXPECT_EQ(m_app->GetLocalServer(), m_core->GetLocalServer());
}

// What the menus tell a live session: the panel visibility word only when it changed (and
// once more after joining again), and the top state's type with the presenter's slot.
TEST_F(ProjectOpeningTest, MenusTellTheSessionOnlyWhatChanged) {
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  VirtualDisplay* display = m_core->GetVirtualDisplay();
  StateSync::WorldState* shared = m_core->GetWorldState();
  ServerInfo server;
  server.address = 0x7F000001;
  auto join = [&] {
    client->Connect(server, "");
    client->SetUserId(3);
  };
  // The updates one menu step writes into a fresh packet.
  auto step = [&](const std::function<void()>& action) {
    client->CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
    testing::internal::CaptureStdout();
    action();
    testing::internal::GetCapturedStdout();
    return PacketUpdates(*client);
  };
  join();
  m_menus->SetAreMenusOpen(true);
  for (int view : {2, 3, 4, 5}) display->SetViewVisible(view, false);
  display->SetViewVisible(0, true);
  display->SetViewVisible(1, false);
  EXPECT_EQ(ValuesOf(step([&] { m_menus->Update(0.01f); }), 267), std::vector<uint32_t>({1u}));
  EXPECT_TRUE(ValuesOf(step([&] { m_menus->Update(0.01f); }), 267).empty()) << "unchanged";
  display->SetViewVisible(1, true);
  EXPECT_EQ(ValuesOf(step([&] { m_menus->Update(0.01f); }), 267), std::vector<uint32_t>({3u}));
  client->Disconnect();
  m_menus->Update(0.01f);
  join();
  EXPECT_EQ(ValuesOf(step([&] { m_menus->Update(0.01f); }), 267), std::vector<uint32_t>({3u}))
      << "sent again after rejoining";

  // The top state's type goes out only while this user presents: slot x 256 + type.
  struct Case {
    const char* name;
    uint8_t presenter;
    std::vector<uint32_t> sent;
  };
  const Case cases[] = {
      {"presenting", 3, {3u * 256 + 6, 3u * 256 + 0}},
      {"another presents", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shared->SetField<uint16_t>(StateSync::RecordOffset::NarrationMenuState,
                               uint16_t(c.presenter << 8));
    const auto updates = step([&] {
      m_menus->PushState<HelpMenuState>();
      m_menus->PopState();
    });
    EXPECT_EQ(ValuesOf(updates, 231), c.sent);
    for (const Update& u : updates) EXPECT_NE(u.kind, -1) << "unknown kind " << u.value;
  }
  client->Disconnect();
}

TEST_F(ProjectOpeningTest, AnAttachedProjectOpensBesideTheMain) {
  const std::string main = WriteSample(m_folder, "first").string();
  const std::string second = WriteSample(m_folder, "second").string();
  ASSERT_TRUE(m_app->OpenProjectByPath(main, second, false));
  EXPECT_EQ(Section(*m_core, 1), "second");
  Frame();
  ASSERT_NE(m_core->GetProject(), nullptr);
  VoxelProject* attached = m_core->GetAttachedProject();
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(m_core->GetProject()->GetProjectName(), "first");
  EXPECT_EQ(attached->GetProjectName(), "second");
  EXPECT_FALSE(attached->GetIsCurrent());
  EXPECT_TRUE(attached->GetIsBound());
  EXPECT_EQ(m_core->GetCurrentProject(), m_core->GetProject()->ToVoxelProject());
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 7, 3}));

  // The attached placeholder's entry, too, always follows the file given.
  const std::string empty2 = WriteSample(m_folder, "empty2").string();
  VolumeLibrary::LibraryEntry old;
  old.name = "empty2";
  old.path = "/nowhere/empty2.ovg";
  m_library->PutEntry(old);
  ASSERT_TRUE(m_app->OpenProjectByPath(main, empty2, true));
  EXPECT_EQ(m_library->GetEntry("empty2").path, empty2);
}

// Whether a card is restored at once, announced to the session first, or left waiting for the
// session to switch.
TEST_F(ProjectOpeningTest, TheSessionDecidesWhenACardIsRestored) {
  VolumeLibrary::LibraryEntry deck;
  deck.name = "deck";
  deck.path = WriteSample(m_folder, "deck").string();
  m_library->PutEntry(deck);
  CardManager* cards = m_core->GetCardManager();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  StateSync::WorldState* shared = m_core->GetWorldState();
  CardRecord card;
  card.m_projectName = "deck";
  card.m_projectName_2 = "\n";

  struct Case {
    const char* name;
    bool connected;
    int narration;
    std::string sessionOpened;
    bool forceLocal;
    std::vector<std::string> sent;  // while connected
    std::string sectionAfter;       // section 0 right after the call
    bool opens;
  };
  const Case cases[] = {
      {"no session, another project", false, 0, "", false, {}, "deck", true},
      {"connected, another project", true, 0, "other", false, {"deck|\n"}, "other", false},
      {"connected, forced here", true, 0, "other", true, {"deck|\n"}, "other", true},
      {"connected, the session has it", true, 0, "deck", false, {}, "deck", true},
      {"a narration plays", false, 2, "other", false, {}, "other", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shared->WriteSection(0, c.sessionOpened);
    shared->WriteSection(1, std::string("\n"));
    if (c.connected) {
      ServerInfo server;
      server.address = 0x7F000001;
      client->Connect(server, "");
      client->CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
    }
    m_core->GetNarrationPlayer()->SetState(c.narration);
    cards->RestoreState(card, c.forceLocal);
    const std::vector<Update> updates = PacketUpdates(*client);
    if (c.connected) {
      EXPECT_EQ(NamesOf(updates), c.sent);
    }
    EXPECT_EQ(Section(*m_core, 0), c.sectionAfter);
    testing::internal::CaptureStdout();
    TaskManager::GetInstance()->Update();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(m_core->GetProject() != nullptr, c.opens);
    EXPECT_EQ(cards->GetIsRestoringSharedCard().first, !c.opens) << "a card waits until restored";
    if (c.opens) {
      EXPECT_EQ(m_core->GetProject()->GetProjectName(), "deck");
    }

    client->Disconnect();
    m_core->GetNarrationPlayer()->SetState(0);
    cards->SetIsRestoringSharedCard(false);
    testing::internal::CaptureStdout();
    m_app->CloseOpenedProject();
    testing::internal::GetCapturedStdout();
  }
}

// In a session the application's opening first switches the session; when the session's
// names come back it opens the waiting card here.
TEST_F(ProjectOpeningTest, InASessionOpeningWaitsForTheSessionToSwitch) {
  const std::string path = WriteSample(m_folder, "shared").string();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  ServerInfo server;
  server.address = 0x7F000001;
  client->Connect(server, "");
  client->CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
  ASSERT_TRUE(m_app->OpenProjectByPath(path, "", false));
  EXPECT_EQ(NamesOf(PacketUpdates(*client)), std::vector<std::string>({"shared|\n"}));
  TaskManager::GetInstance()->Update();
  EXPECT_EQ(m_core->GetProject(), nullptr);
  EXPECT_TRUE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);

  // The server's state names the projects; the sync opens them again, with the card waiting.
  m_core->GetWorldState()->WriteSection(0, std::string("shared"));
  m_core->GetWorldState()->WriteSection(1, std::string("\n"));
  ASSERT_TRUE(m_app->OpenProjectByPath(path, "", false));
  testing::internal::CaptureStdout();
  TaskManager::GetInstance()->Update();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(m_core->GetProject(), nullptr);
  EXPECT_EQ(m_core->GetProject()->GetProjectName(), "shared");
  EXPECT_FALSE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
  client->Disconnect();
}
