// The configuration menu's Rendering tab over a real GL context and the shipped layouts: the
// working set and depth steps, the skybox, green screen and room brightness with what peers
// receive (read from the client's update packet), the mask controls with and without a
// project, the meeting room's table and chairs, and the tab's reset.
#include "menustates/configmenustate/configmenustate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "hud/hud.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/menutestcore.h"
#include "multiplayer/multiplayerclient.h"
#include "platform/gl/glloader.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qffbo.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfscene/qfscene.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// One update found in the client's current packet: the kind and its payload bytes.
using SentUpdate = std::pair<int32_t, std::vector<uint8_t>>;

// Drives the menu as its widgets would: Send() emits a GUI action, then a test reads the labels
// and boxes, the stored settings, the room, and the updates the client has queued for peers.
// Open() must come before Send(), Text() or Checked() are used on the menu. A setting or room
// value changed directly shows once "button_octreeTab" is sent again, which rebuilds the tab.
class ConfigRenderingTest : public OvMenuTest::MenuGLCoreTest {
 protected:
  void SetUp() override {
    OvMenuTest::MenuGLCoreTest::SetUp();
    // The settings as on a first run: the shipped defaults, saved to the temporary home.
    ConfigManager::LoadConfig();
    m_core->GetMenuStateMachine()->LoadToolLayouts(m_core->GetEventManager());
    // These three are borrowed from the core and are dead once TearDown() resets it.
    m_room = m_core->GetRoom();
    m_world = m_core->GetWorldState();
    m_client = m_core->GetMultiplayerClient();
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    // A test that never connected or recorded has no session to end. The others end it while the
    // core the client belongs to still exists.
    if (m_client->GetState() != MultiplayerClient::State::NotInitialised) m_client->Disconnect();
    m_core.reset();
    testing::internal::GetCapturedStdout();
    OvMenuTest::MenuGLCoreTest::TearDown();
  }

  // The menu, on the Rendering tab, above the empty base state.
  void Open() {
    testing::internal::CaptureStdout();
    MenuStateMachine* menus = m_core->GetMenuStateMachine();
    menus->PushState<EmptyMenuState>();
    m_menu = menus->PushState<ConfigMenuState>();
    testing::internal::GetCapturedStdout();
    // Sent after the capture above has ended, because Send() starts its own and googletest allows
    // one stdout capture at a time.
    Send("button_octreeTab");
  }
  // The defaults make a plain button press. A check box passes its new state in checked, a slider
  // its position in value, and dragging marks a slider that has not been let go.
  void Send(const std::string& name, const std::string& argument = "", float value = 0.0f,
            int checked = 0, bool dragging = false) {
    QF::BasicEvents::GUIAction action;
    action.action = name;
    action.argument = argument;
    action.value = value;
    action.checked = checked;
    action.inProgress = dragging;
    testing::internal::CaptureStdout();
    m_core->GetEventManager()->Emit(action, 1);
    testing::internal::GetCapturedStdout();
  }
  GUIElement* Element(const std::string& name) { return m_menu->GetRoot()->FindElement(name); }
  std::string Text(const std::string& name) {
    auto* label = dynamic_cast<Label*>(Element(name));
    return label ? label->GetText() : "<none>";
  }
  bool Checked(const std::string& name) {
    auto* box = dynamic_cast<CheckBox*>(Element(name));
    // False also stands for a box that is missing or of another type.
    return box && box->IsChecked();
  }

  // A project of pyramid height `height` made current, its octree over the project's renderer.
  VoxelProject* UseProject(int height = 2) {
    // The order matters: the octree is initialised from the project's file handle, transformation,
    // render schemes and renderer, so it comes after Init() and SetProjectFile(). The project
    // becomes current last, when it is complete.
    OvTest::MemoryProject::Options options;
    options.height = height;
    auto* project = new VoxelProject(m_core.get(), false);
    testing::internal::CaptureStdout();
    project->Init();
    ProjectIO::Project file = OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options));
    project->SetProjectFile(file);
    // GetDVR() gives a weak pointer. The shared pointer locked here lasts for this call alone, so
    // the project's own reference has to keep the renderer alive afterwards.
    project->GetOctree()->Init(file, project->GetTransformation(), project->GetRenderSchemes(),
                               project->GetDVR().lock().get(), m_core.get(), false);
    m_core->SetProject(project);
    testing::internal::GetCapturedStdout();
    return project;
  }

  // Session states: connected (2) or recording (3), with an empty update packet to read.
  void Connect() {
    testing::internal::CaptureStdout();
    m_client->Connect(ServerInfo{}, "");
    testing::internal::GetCapturedStdout();
    // A failed assertion leaves this helper but not the calling test, which goes on with its next
    // line.
    ASSERT_EQ(m_client->GetState(), MultiplayerClient::State::Connected);
    // Drops whatever connecting wrote, so that Sent() shows the test's own updates.
    FreshPacket();
  }
  void Record() {
    // The recording goes to a file in memory. Updates pass through the same packet as in a
    // connected session, so Sent() reads both alike.
    m_client->Record(QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), ""));
    FreshPacket();
  }
  // Asking for more room than a packet may hold makes the client start a new one, which empties
  // what Sent() sees.
  void FreshPacket() { m_client->CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1); }
  // The updates of the current packet; the payload sizes are those of the kinds this tab sends.
  std::vector<SentUpdate> Sent() {
    // The payload size in bytes by update kind. The packet carries no lengths between updates, so
    // a kind the tab starts to send needs an entry here before Sent() can step over it.
    static const std::map<int32_t, size_t> sizes = {{224, 1}, {225, 4}, {235, 4}, {236, 1},
                                                    {251, 1}, {252, 1}, {259, 4}};
    std::vector<SentUpdate> updates;
    QF::FileHandle packet = m_client->GetCurrentUpdatePacket();
    const uint8_t* bytes = packet.GetPointerConst();
    // Updates begin at byte 34 and run up to the write position. Each is a four-byte kind followed
    // by its payload.
    for (uint64_t at = 34; at + 4 <= packet.Tell();) {
      int32_t kind = 0;
      // Copied rather than cast, since the position need not be a multiple of four; the first one,
      // 34, is not.
      std::memcpy(&kind, bytes + at, 4);
      const auto size = sizes.find(kind);
      if (size == sizes.end()) {
        ADD_FAILURE() << "unexpected kind " << kind;
        // Without a size the start of the next update is unknown, so reading stops at the first
        // unexpected kind.
        break;
      }
      updates.emplace_back(kind,
                           std::vector<uint8_t>(bytes + at + 4, bytes + at + 4 + size->second));
      // A kind 225 at byte 34 has its payload in bytes 38 to 41, and the next kind is at 42.
      at += 4 + size->second;
    }
    return updates;
  }
  // For tests that care about which updates went out and in what order, not about their values.
  std::vector<int32_t> SentKinds() {
    std::vector<int32_t> kinds;
    for (const SentUpdate& update : Sent()) kinds.push_back(update.first);
    return kinds;
  }

  ConfigMenuState* m_menu = nullptr;
  RoomManager* m_room = nullptr;
  StateSync::WorldState* m_world = nullptr;
  MultiplayerClient* m_client = nullptr;
};

// ---- working set and depth -------------------------------------------------------------------

TEST_F(ConfigRenderingTest, TheWorkingSetWrapsAndTheDepthStops) {
  Open();
  // One step is 0.1 and the range is 0.1 to 2.0. 1.95 + 0.1 passes the top and wraps to 0.1;
  // below, 0.15 - 0.1 falls under the bottom and wraps to 2.0.
  ConfigManager::SetFloatVariable("blockStop", 1.95f);
  Send("volaction_inc_workingset");
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("blockStop"), 0.1f);
  EXPECT_EQ(Text("label_workingset_size"), "0.100 ");
  ConfigManager::SetFloatVariable("blockStop", 0.15f);
  Send("volaction_dec_workingset");
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("blockStop"), 2.0f);
  EXPECT_EQ(Text("label_workingset_size"), "2.000 ");

  // Single-precision steps: 1.9000003 + 0.1 is above 2, so the nineteenth step wraps.
  ConfigManager::SetFloatVariable("blockStop", 0.1f);
  // Each step adds to the stored float, so the rounding error grows with the steps. Counting in
  // exact tenths would reach 2.0 on the nineteenth step instead of wrapping.
  for (int step = 1; step <= 18; ++step) Send("volaction_inc_workingset");
  EXPECT_EQ(Text("label_workingset_size"), "1.900 ");
  Send("volaction_inc_workingset");
  EXPECT_EQ(Text("label_workingset_size"), "0.100 ");

  // Unlike the working set, the depth stays at its ends, 0 and 10. Level 0 is shown as "None".
  const struct {
    int stored;
    const char* action;
    int expected;
    const char* shown;
  } depths[] = {{1, "volaction_dec_maxdepth", 0, "None"},
                {0, "volaction_dec_maxdepth", 0, "None"},
                {10, "volaction_inc_maxdepth", 10, "10"},
                {4, "volaction_inc_maxdepth", 5, "5"}};
  for (const auto& row : depths) {
    ConfigManager::SetIntVariable("maxLevel", row.stored);
    Send(row.action);
    EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), row.expected) << row.stored;
    EXPECT_EQ(Text("label_maxdepth"), row.shown) << row.stored;
  }
}

TEST_F(ConfigRenderingTest, TheDepthHintNamesTheProjectsMaxDepth) {
  Open();
  // Without a project the hint is empty. The project arrives after the tab was built, so the tab
  // has to be rebuilt to show it; pyramid height 4 is reported as depth 5.
  EXPECT_EQ(Text("MaxDepthHint"), "");
  UseProject(4);
  Send("button_octreeTab");
  EXPECT_EQ(Text("MaxDepthHint"), "<c#ffffff99>The opened project has a max depth of 5.</c>");
}

// ---- skybox and room -------------------------------------------------------------------------

TEST_F(ConfigRenderingTest, SkyboxStepsCycleAndStopAtTheGreenScreen) {
  Open();
  // The cycle is -1, 0, 1, 2 and round again, with -1 as no skybox. Both wraps are covered: 2
  // forward to -1 and -1 back to 2.
  const struct {
    int from;
    const char* action;
    int to;
    const char* name;
  } steps[] = {{-1, "skybox_next", 0, "Nebulae"}, {0, "skybox_next", 1, "Sunny"},
               {2, "skybox_next", -1, "None"},    {0, "skybox_prev", -1, "None"},
               {-1, "skybox_prev", 2, "Sunset"},  {1, "skybox_prev", 0, "Nebulae"}};
  for (const auto& step : steps) {
    ConfigManager::SetIntVariable("skyboxID", step.from);
    Send(step.action);
    EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), step.to) << step.from << step.action;
    EXPECT_EQ(Text("label_skybox_name"), step.name) << step.from << step.action;
    // The room's windows are hidden exactly when the new id is negative, that is, when no skybox
    // is left to see through them.
    EXPECT_EQ(m_room->GetWindowsHidden(), step.to < 0) << step.from << step.action;
  }
  // -2 lies outside the cycle. An ordinary step from it would give -1, so both actions have to
  // leave it alone.
  ConfigManager::SetIntVariable("skyboxID", -2);
  Send("button_octreeTab");
  EXPECT_EQ(Text("label_skybox_name"), "Green Screen");
  EXPECT_TRUE(Checked("check_enable_greenscreen"));
  // Counted after the rebuild, which may itself hide the windows. The refused steps must not touch
  // the room again.
  const int hides = m_room->GetHideWindowsCalls();
  for (const char* action : {"skybox_next", "skybox_prev"}) {
    Send(action);
    EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), -2) << action;
    EXPECT_EQ(Text("label_skybox_name"), "Green Screen") << action;
  }
  EXPECT_EQ(m_room->GetHideWindowsCalls(), hides);
}

// A person who ticks "Green Screen" with the shipped settings gets an opaque green behind the
// scene, not black.
TEST_F(ConfigRenderingTest, TickingTheGreenScreenShowsGreen) {
  Open();
  Send("enableGreenScreen", "", 0.0f, 1);
  ASSERT_EQ(ConfigManager::GetIntVariable("skyboxID"), -2);
  QF::FBO target;
  ASSERT_EQ(target.Init(4, 4, false, false, true, false), 0);
  target.Bind();
  glViewport(0, 0, 4, 4);
  QF::Scene scene;
  scene.DrawSkybox(nullptr, ConfigManager::GetIntVariable("skyboxID"));
  // Starts as transparent black, so a draw that writes nothing cannot pass for opaque green.
  uint8_t pixel[4] = {};
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  // The default framebuffer is bound again before target goes out of scope, so the context is not
  // left on a deleted one.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{0, 255, 0, 255}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ConfigRenderingTest, TheGreenScreenTravelsWithTheKeepFlag) {
  Open();
  // Set on the room before recording starts, so it adds no update of its own to the packet read
  // below.
  m_room->KeepFloorAndTV(true);
  Record();
  Send("enableGreenScreen", "", 0.0f, 1);
  EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), -2);
  EXPECT_EQ(Text("label_skybox_name"), "Green Screen");
  EXPECT_TRUE(m_room->GetKeepTVandFloor());
  const std::vector<SentUpdate> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 225);
  // The keep flag is sent by flipping bit 3 of the id: -2 XOR 8 is -10, or 0xFFFFFFF6, stored low
  // byte first.
  EXPECT_EQ(sent[0].second, (std::vector<uint8_t>{0xF6, 0xFF, 0xFF, 0xFF}));
  int32_t value = 0;
  std::memcpy(&value, sent[0].second.data(), 4);
  // Ids from -2 to 2 have bit 3 equal to their sign bit, so a difference between the two reveals
  // the flag. -10 is negative with bit 3 clear, which gives back -2 and true; 2 is positive with
  // it clear, so no flag.
  EXPECT_EQ(ConfigMenuState::DecodeSharedSkybox(value), std::make_pair(-2, true));
  EXPECT_EQ(ConfigMenuState::DecodeSharedSkybox(2), std::make_pair(2, false));

  // Unchecking leaves no skybox; the keep flag alone is sent as id XOR 8.
  FreshPacket();
  Send("enableGreenScreen", "", 0.0f, 0);
  EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), -1);
  EXPECT_EQ(Text("label_skybox_name"), "None");
  Send("keepTVandFloor", "", 0.0f, 0);
  EXPECT_FALSE(m_room->GetKeepTVandFloor());
  Send("keepTVandFloor", "", 0.0f, 1);
  const std::vector<SentUpdate> later = Sent();
  ASSERT_EQ(later.size(), 3u);
  std::vector<int32_t> values;
  for (const SentUpdate& update : later) {
    EXPECT_EQ(update.first, 225);
    std::memcpy(&value, update.second.data(), 4);
    values.push_back(value);
  }
  // The keep flag is still on at the first update, so id -1 goes out as -9. Turning the flag off
  // sends plain -1, and turning it on sends -9 again.
  EXPECT_EQ(values, (std::vector<int32_t>{-1 ^ 8, -1, -1 ^ 8}));
}

TEST_F(ConfigRenderingTest, RoomBrightnessStoresOnReleaseAndSwitchesAutomaticOff) {
  Open();
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", true);
  ConfigManager::SetFloatVariable("roomBrightness", 0.8f);
  Send("button_octreeTab");
  // Despite its name, this box is checked while automatic brightness is on.
  EXPECT_TRUE(Checked("check_manual_brightness"));
  EXPECT_EQ(Text("roomBrightnessValue"), "80%");
  Connect();
  // While the slider is dragged the label and slider follow, but the stored value stays at 0.8 and
  // peers hear nothing.
  Send("roomBrightness", "", 0.25f, 0, true);
  EXPECT_EQ(Text("roomBrightnessValue"), "25%");
  EXPECT_FLOAT_EQ(dynamic_cast<Slider*>(Element("roomBrightnessSlider"))->GetValue(), 0.25f);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("roomBrightness"), 0.8f);
  EXPECT_TRUE(Sent().empty());

  Send("roomBrightness", "", 0.4f, 0, false);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("roomBrightness"), 0.4f);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useAutoRoomBrightness"));
  EXPECT_FALSE(Checked("check_manual_brightness"));
  EXPECT_EQ(Text("roomBrightnessValue"), "40%");
  // The automatic switch (236, one byte) goes out before the brightness (235, four bytes).
  EXPECT_EQ(SentKinds(), (std::vector<int32_t>{236, 235}));

  // While connected the tab shows the session's room values.
  m_world->SetField(Offset::RoomBrightness, 0.6f);
  m_world->SetField(Offset::UseAutoBrightness, true);
  Send("button_octreeTab");
  // The settings still hold 0.4 and automatic off, so 60% and a checked box can come from nowhere
  // but the session's state.
  EXPECT_EQ(Text("roomBrightnessValue"), "60%");
  EXPECT_TRUE(Checked("check_manual_brightness"));
}

// ---- mask controls ---------------------------------------------------------------------------

TEST_F(ConfigRenderingTest, WithoutAProjectAllVoxelsIsCheckedAndThePreviewIsOff) {
  Open();
  auto* options = dynamic_cast<RadioButton*>(Element("radio_buttons_mask_options"));
  ASSERT_NE(options, nullptr);
  // The labels below are read by index, so the count has to hold first. The index of an item is
  // also its mask mode, so reordering the items changes what each one selects.
  ASSERT_EQ(options->GetChildCount(), 6u);
  const std::vector<std::string> labels = {"Mask layer only",       "Data layer only",
                                           "Unpainted voxels only", "All voxels",
                                           "Painted voxels only",   " "};
  for (size_t i = 0; i < labels.size(); ++i) {
    GUIElement* item = options->GetChild(i);
    auto* label = dynamic_cast<Label*>(item->FindElement("CheckBoxLabel"));
    ASSERT_NE(label, nullptr) << i;
    EXPECT_EQ(label->GetText(), labels[i]);
    auto* box = dynamic_cast<CheckBox*>(item->FindElement("CheckBox"));
    ASSERT_NE(box, nullptr) << i;
    // Index 3, "All voxels", is the mode shown when there is no driver to ask.
    EXPECT_EQ(box->IsChecked(), i == 3) << i;
    // The sixth item is a blank that is hidden and disabled, so it cannot be chosen as a mode.
    EXPECT_EQ(item->m_visible, i < 5) << i;
    EXPECT_EQ(box->m_enabled, i < 5) << i;
  }
  EXPECT_FALSE(Checked("MaskOctreePreviewCheckbox"));
  // Mask actions without a project change nothing.
  Send("toggle_mask_rendering_option", "0");
  Send("show_mask_octree", "", 0.0f, 1);
  EXPECT_FALSE(Checked("MaskOctreePreviewCheckbox"));
}

TEST_F(ConfigRenderingTest, MaskModesReachTheDriverTheRendererAndPeers) {
  VoxelProject* project = UseProject();
  Open();
  OctreeDriver& octree = *project->GetOctree();
  // Held for the whole test, so the renderer stays valid while its state is compared after each
  // action.
  std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  ASSERT_TRUE(renderer);
  Send("toggle_mask_rendering_option", "0");
  EXPECT_EQ(octree.GetMaskRenderingMode(), 0);
  // The renderer does not take the mode number as it stands: mode 0, the mask layer alone, gives
  // fill value 2, and mode 2, the unpainted voxels, gives 0. The shared state also holds 2 for
  // mode 0.
  EXPECT_EQ(renderer->GetFillCarved(), 2);
  EXPECT_EQ(m_world->GetField<int32_t>(Offset::IsShowingMasks), 2);
  Send("toggle_mask_rendering_option", "2");
  EXPECT_EQ(octree.GetMaskRenderingMode(), 2);
  EXPECT_EQ(renderer->GetFillCarved(), 0);

  // A stray argument is refused with a warning that names the action; nothing changes.
  for (const char* bad : {"abc", "7", "-1", "", "2x", " 1"}) {
    OvTest::LogCapture log;
    Send("toggle_mask_rendering_option", bad);
    // A lenient parser would read "2x" as 2, the mode already set, so the warning alone shows the
    // refusal. " 1" would instead change the mode. Each argument has its own capture, so an
    // earlier warning cannot count for a later one.
    EXPECT_TRUE(log.Contains("toggle_mask_rendering_option")) << bad;
    EXPECT_EQ(octree.GetMaskRenderingMode(), 2) << bad;
  }
  // The rebuilt tab checks the driver's mode.
  Send("button_octreeTab");
  auto* options = dynamic_cast<RadioButton*>(Element("radio_buttons_mask_options"));
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->GetSelectedIndex(), 2);
}

TEST_F(ConfigRenderingTest, ThePreviewBoxFollowsAnOffRequestFromElsewhere) {
  VoxelProject* project = UseProject();
  Open();
  Send("show_mask_octree", "", 0.0f, 1);
  EXPECT_TRUE(project->GetOctree()->GetIsMaskPreviewEnabled());
  Send("button_octreeTab");
  EXPECT_TRUE(Checked("MaskOctreePreviewCheckbox"));
  // A click leaves the box to the widget; the painting tool's request sets it.
  Send("show_mask_octree", "", 0.0f, 0);
  // Send() emits the action without clicking the widget, so a box still checked shows that the
  // handler did not set it.
  EXPECT_TRUE(Checked("MaskOctreePreviewCheckbox"));
  // The value -999.9 marks a request that did not come from the box itself. Here the handler has
  // to clear the box, since no click has changed it.
  Send("show_mask_octree", "", -999.9f, 0);
  EXPECT_FALSE(Checked("MaskOctreePreviewCheckbox"));
}

// ---- table and chairs ------------------------------------------------------------------------

TEST_F(ConfigRenderingTest, TableStepsCycleAndApplyTheirChairRules) {
  Open();
  // The layouts are 0 OFF, 1 Conference, 2 Round Table and 3 Interview, and stepping back from 0
  // wraps to 3. Interview always has two chairs and OFF none, whatever was there before.
  m_room->SetTableSeating(0);
  Send("table_prev");
  EXPECT_EQ(Text("label_table"), "Interview");
  EXPECT_EQ(Text("chair_label"), "2");
  EXPECT_EQ(m_room->GetTableMode(), 3);
  EXPECT_EQ(m_room->GetChairCount(), 2);
  Send("table_next");
  EXPECT_EQ(Text("label_table"), "OFF");
  EXPECT_EQ(Text("chair_label"), "0");
  EXPECT_EQ(m_room->GetChairCount(), 0);

  // Round Table keeps fewer than 12 chairs; Conference keeps what it finds.
  Send("table_next");
  EXPECT_EQ(Text("label_table"), "Conference");
  Send("table_next");
  EXPECT_EQ(Text("label_table"), "Round Table");
  EXPECT_EQ(Text("chair_label"), "0");
  // Fourteen presses from zero stop at Round Table's limit of 12.
  for (int i = 0; i < 14; ++i) Send("add_chair");
  EXPECT_EQ(m_room->GetChairCount(), 12);
  EXPECT_EQ(Text("chair_label"), "12");
  Send("table_prev");
  EXPECT_EQ(Text("label_table"), "Conference");
  EXPECT_EQ(Text("chair_label"), "12");
  EXPECT_EQ(m_room->GetChairCount(), 12);
  // Conference's limit is 10, but it is applied when a chair is added, not on arrival. The 12
  // chairs carried over therefore drop to 10 on this press.
  Send("add_chair");
  EXPECT_EQ(m_room->GetChairCount(), 10);
  EXPECT_EQ(Text("chair_label"), "10");
}

TEST_F(ConfigRenderingTest, RemovingAChairAtNoneLeavesNone) {
  Open();
  // The chair is removed first, without going below zero, and then the layout's rule applies.
  // Interview with 0 chairs thus ends at 2, and Round Table with 13, set directly above its limit,
  // ends at 12.
  const struct {
    uint8_t layout;
    int count;
    int expected;
  } rows[] = {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {3, 0, 2}, {1, 5, 4}, {2, 13, 12}};
  for (const auto& row : rows) {
    m_room->SetTableSeating(row.layout);
    m_room->SetChairCount(row.count);
    Send("remove_chair");
    EXPECT_EQ(m_room->GetChairCount(), row.expected) << int(row.layout) << " " << row.count;
    EXPECT_EQ(Text("chair_label"), std::to_string(row.expected)) << int(row.layout);
  }
}

TEST_F(ConfigRenderingTest, MirrorModeRefusesEveryTableAndChairChange) {
  Open();
  m_room->SetTableSeating(1);
  m_room->SetChairCount(4);
  // The room was changed directly, so the labels need a rebuild to agree with it before mirror
  // mode is switched on.
  Send("button_octreeTab");
  m_world->SetField(Offset::IsMirrorModeEnabled, true);
  Record();
  const struct {
    const char* action;
    const char* warning;
  } rows[] = {{"table_next", "Cannot Adjust Table in Mirror Mode"},
              {"table_prev", "Cannot Adjust Table in Mirror Mode"},
              {"add_chair", "Cannot Adjust Chairs in Mirror Mode"},
              {"remove_chair", "Cannot Adjust Chairs in Mirror Mode"}};
  for (const auto& row : rows) {
    Send(row.action);
    EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text, row.warning) << row.action;
    EXPECT_EQ(m_core->GetHUD()->GetLastMessage().milliseconds, 2000) << row.action;
    EXPECT_EQ(m_room->GetTableMode(), 1) << row.action;
    EXPECT_EQ(m_room->GetChairCount(), 4) << row.action;
    EXPECT_EQ(Text("label_table"), "Conference") << row.action;
    EXPECT_EQ(Text("chair_label"), "4") << row.action;
  }
  // Recording was on throughout, so a refused action that still told peers would have left an
  // update here.
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ConfigRenderingTest, ASessionGivesTheStartWhileConnectedAndHearsTheResults) {
  Open();
  m_room->SetTableSeating(0);
  m_room->SetChairCount(3);
  Connect();
  // The session's values differ from the room's (layout 0, 3 chairs), so each result shows which
  // start was used: layout 2 comes from 1, where the room's 0 would have given 1.
  m_world->SetField(Offset::FurnitureSettingID, uint8_t(1));
  m_world->SetField(Offset::ChairCount, uint8_t(7));
  Send("table_next");  // from the session's Conference
  EXPECT_EQ(m_room->GetTableMode(), 2);
  EXPECT_EQ(Text("label_table"), "Round Table");
  Send("add_chair");  // from the session's 7
  EXPECT_EQ(m_room->GetChairCount(), 8);
  // The table step sends the layout and then the chair count. That count is the room's 3, which
  // Round Table keeps, while the next action starts from the session's 7 and sends 8.
  EXPECT_EQ(Sent(), (std::vector<SentUpdate>{{251, {2}}, {252, {3}}, {252, {8}}}));
  testing::internal::CaptureStdout();
  m_client->Disconnect();
  testing::internal::GetCapturedStdout();

  // Recording starts from the room and still tells the recording.
  Record();
  Send("table_next");  // from the room's Round Table
  EXPECT_EQ(m_room->GetTableMode(), 3);
  // Interview forces two chairs, so the 8 in the room become 2, and that count is sent after the
  // layout.
  EXPECT_EQ(Sent(), (std::vector<SentUpdate>{{251, {3}}, {252, {2}}}));
}

TEST_F(ConfigRenderingTest, BuildingTheTabShowsTheRoomsLayoutAndItsChairRule) {
  m_room->SetTableSeating(3);
  m_room->SetChairCount(5);
  Open();
  EXPECT_EQ(Text("label_table"), "Interview");
  EXPECT_EQ(Text("chair_label"), "2");
  // Building the tab writes to the room as well: Interview's rule turns the 5 chairs into 2, not
  // just the label.
  EXPECT_EQ(m_room->GetChairCount(), 2);
  m_room->SetTableSeating(2);
  m_room->SetChairCount(9);
  Send("button_octreeTab");
  EXPECT_EQ(Text("label_table"), "Round Table");
  EXPECT_EQ(Text("chair_label"), "9");
}

// ---- reset -----------------------------------------------------------------------------------

TEST_F(ConfigRenderingTest, TheResetRestoresItsVariablesAndTheMaskDisplay) {
  VoxelProject* project = UseProject();
  Open();
  // Every value from here to the preview differs from what the reset should leave, so each check
  // afterwards can fail if its item is skipped.
  ConfigManager::SetFloatVariable("blockStop", 0.5f);
  ConfigManager::SetIntVariable("maxLevel", 7);
  ConfigManager::SetIntVariable("skyboxID", 2);
  ConfigManager::SetBoolVariable("FXAA", true);
  ConfigManager::SetFloatVariable("voxelDistortionCoeff", 4.0f);
  m_room->SetTableSeating(2);
  m_room->SetChairCount(6);
  m_room->KeepFloorAndTV(true);
  Send("toggle_mask_rendering_option", "0");
  Send("show_mask_octree", "", 0.0f, 1);
  // Without this the later check for an unlocked region would pass even if the preview had never
  // been entered.
  ASSERT_TRUE(project->GetROIManager()->GetLocked()) << "the preview locks the region";

  // The prompt's "Reset" answer runs in a later task update.
  Send("octree_resetDefaults");
  testing::internal::CaptureStdout();
  QF::BasicEvents::GUIAction answer;
  // Emitted by hand because Send() uses another second argument for Emit(). The answer queues the
  // reset, and nothing has changed until Update() runs it.
  answer.action = "promptOption2";
  m_core->GetEventManager()->Emit(answer, 0x80);
  TaskManager::GetInstance()->Update();
  testing::internal::GetCapturedStdout();
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("blockStop"), 1.0f);
  EXPECT_EQ(ConfigManager::GetIntVariable("maxLevel"), 0);
  EXPECT_EQ(ConfigManager::GetIntVariable("skyboxID"), 0);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("FXAA"));
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("voxelDistortionCoeff"), 0.0f);
  EXPECT_FALSE(project->GetROIManager()->GetLocked()) << "the preview was left";
  EXPECT_EQ(project->GetOctree()->GetMaskRenderingMode(), 3);
  // Looked up after the reset, since rebuilding the tab may replace the widget.
  auto* options = dynamic_cast<RadioButton*>(Element("radio_buttons_mask_options"));
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->GetSelectedIndex(), 3);
  EXPECT_EQ(Text("label_skybox_name"), "Nebulae");
  EXPECT_EQ(Text("label_maxdepth"), "None");
  // The room is not the tab's to reset.
  EXPECT_EQ(m_room->GetTableMode(), 2);
  EXPECT_EQ(m_room->GetChairCount(), 6);
  EXPECT_TRUE(m_room->GetKeepTVandFloor());
}

TEST_F(ConfigRenderingTest, FoveationReachesTheProjectsAndTheRoomSwitchIsNotStored) {
  VoxelProject* project = UseProject();
  Open();
  Send("enableFoveation", "", 0.0f, 1);
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("voxelDistortionCoeff"), 4.0f);
  EXPECT_TRUE(project->GetIsFoveatedEnabled());
  Send("button_octreeTab");
  EXPECT_TRUE(Checked("FoveationCheckbox"));
  Send("enableFoveation", "", 0.0f, 0);
  // Switching off stores 1, not the 0 that the reset leaves; the box is unchecked at 1 as well.
  EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("voxelDistortionCoeff"), 1.0f);
  EXPECT_FALSE(project->GetIsFoveatedEnabled());
  Send("button_octreeTab");
  EXPECT_FALSE(Checked("FoveationCheckbox"));

  // Connected after the foveation steps, so the packet starts empty and the room switch is the
  // single update expected: kind 224 with one byte, 0 for hidden.
  Connect();
  Send("showRoom", "", 0.0f, 0);
  EXPECT_EQ(m_room->GetRoomVisibilityState(), 0);
  EXPECT_EQ(Sent(), (std::vector<SentUpdate>{{224, {0}}}));
}

}  // namespace
