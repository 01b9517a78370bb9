// The menu manager's fixed panels: navigation, the prompt and its notification, leaving a
// project, the viewer podium and the tool-menu locks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audioscene.h"
#include "foundation/qfserialisationtypes.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/helpmenustate/helpmenustate.h"
#include "menustates/menutestcore.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfserialisation.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/memoryproject.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/displayclock.h"

namespace {

using Types = std::vector<uint8_t>;

// Plays the person at the fixed panels: Send delivers a button's action with the group it belongs
// to, Frame draws and lets time pass, and the tests read the state stack, the views and the
// panels' elements. Time is a counter held by the fixture, so guards and delays are tested without
// waiting. The groups used are 2 for the navigation bar, 0x80 for the prompt, 0x800 for the
// podium, and 8 and 0x10 for the right and left tool menus.
class MenuPanelsTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    // The clock reads m_now at each call, so a change to the counter takes effect at once.
    DisplayClock::SetSource(nullptr, [this] { return m_now; });
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    Menus().LoadToolLayouts(&Events());
    Quiet([&] { Menus().PushState<EmptyMenuState>(); });
  }
  void TearDown() override {
    MenuCoreTest::TearDown();
    // The clock's function captured this fixture, so it is dropped before the fixture is
    // destroyed. It goes after the base class teardown, during which the clock can still be read.
    DisplayClock::SetSource(nullptr, nullptr);
  }
  // One frame of `ms` milliseconds: the panels are drawn, then time passes to the next update.
  void Frame(int64_t ms = 16) {
    // The draw comes before the step in time, so a panel first drawn in Frame(1500) is drawn at
    // the old time and the next press comes 1500 ms later.
    Menus().PreDrawGUI();
    m_now += ms;
    Menus().Update(float(ms) / 1000.0f);
  }
  // Milliseconds. Moved on by Frame alone: a test that calls Update directly passes seconds to it
  // but leaves this clock standing.
  int64_t m_now = 1000;
  // Runs `f` with the push and pop lines kept off the test's output.
  template <typename F>
  void Quiet(F&& f) {
    // GoogleTest allows one capture of stdout at a time, so calls of Quiet must not be nested. An
    // ASSERT inside the function would leave only that function, not the test.
    testing::internal::CaptureStdout();
    f();
    testing::internal::GetCapturedStdout();
  }
  void OpenProject() {
    auto* project = new VoxelProject(&TheCore());
    project->SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create({})));
    TheCore().SetProject(project);
  }
  GUIElement* Panel(MenuStateMachine::Panel panel, const std::string& name) {
    GUIElement* e = Menus().GetPanel(panel)->FindElement(name);
    // A missing element is reported without ending the test, and null is returned. Callers use the
    // result directly, so the name must exist in the panel's layout.
    EXPECT_NE(e, nullptr) << name;
    return e;
  }
  GUIElement* Prompt(const std::string& name) { return Panel(MenuStateMachine::kPrompt, name); }
  std::string PromptText(const std::string& name) {
    return static_cast<Label*>(Prompt(name))->GetText();
  }
  // Returns the first constraint of the kind, in points. The two negative results tell failures
  // apart: -1 is a constraint in another unit, -2 no such constraint. Neither can equal an
  // expected width or position.
  float Constraint(GUIElement* e, int kind) {
    for (const LayoutConstraint& c : e->GetLayoutConstraints())
      if (c.kind == kind) return c.unit == LayoutConstraint::Pt ? c.value : -1.0f;
    return -2.0f;
  }
  // Sends the colour through a render proxy and reads it back, so it can be compared exactly with
  // an element's colour even if the proxy stores it in another form.
  static glm::vec4 Shown(const glm::vec4& colour) {
    QF::RenderProxy proxy;
    proxy.SetColor(colour);
    return proxy.GetColor();
  }
  static std::shared_ptr<QF::Texture> Texture(const GUIElement* e) {
    const auto& material = e->GetRenderProxy().GetMaterial();
    return material && !material->GetTextures().empty() ? material->GetTextures().front() : nullptr;
  }
  // Tests compare the pointers, so they rely on the manager handing out the same texture for a
  // name as the panel got.
  static std::shared_ptr<QF::Texture> Icon(const char* name) {
    return QF::TextureManager::GetInstance().GetTexture(name, true);
  }
};

}  // namespace

TEST_F(MenuPanelsTest, NavigationOpensMenusOverTheBase) {
  Menus().SetAreMenusOpen(true);
  // The types seen in these tests are 0 for the base, 1 projects, 2 settings, 3 the voxel action
  // menu, 6 tutorials and 8 tools.
  Quiet([&] { Send("projects", 2); });
  EXPECT_EQ(Menus().GetStateTypes(), (Types{0, 1}));
  EXPECT_TRUE(Display().IsViewVisible(0));
  // The button of the menu shown only hides and shows the panel, once it stands.
  Frame();
  // The first frame draws the panel; these 600 ms outlast the half second in which a new panel
  // ignores its button.
  Frame(600);
  Quiet([&] { Send("projects", 2); });
  EXPECT_EQ(Menus().GetStateTypes(), (Types{0, 1}));
  EXPECT_FALSE(Display().IsViewVisible(0));
  Quiet([&] { Send("projects", 2); });
  EXPECT_TRUE(Display().IsViewVisible(0));
  Quiet([&] { Send("tutorials", 2); });
  // The projects menu is replaced, not covered: the stack goes from 0, 1 to 0, 6 and never grows
  // beyond one menu over the base.
  EXPECT_EQ(Menus().GetStateTypes(), (Types{0, 6}));
  Quiet([&] { Send("settings", 2); });
  EXPECT_EQ(Menus().GetStateTypes(), (Types{0, 2}));
  Quiet([&] { Send("tools", 2); });
  EXPECT_EQ(Menus().GetStateTypes(), (Types{0, 8}));
  // Actions of a menu state's own tree (group 1) never reach the machine.
  Quiet([&] { Send("projects", 1); });
  EXPECT_EQ(Menus().GetStateTypes(), (Types{0, 8}));
}

// Under load the panel shows seconds after the press: the person's second click, made before
// it appeared, arrives in the same frame or the first ones after its draw, and must not hide it.
TEST_F(MenuPanelsTest, ASecondPressWhileThePanelOpensIsIgnored) {
  // The navigation bar's buttons are pressed with the menus open; shut, no panel is drawn.
  Menus().SetAreMenusOpen(true);
  for (const char* button : {"tools", "projects", "settings", "tutorials"}) {
    SCOPED_TRACE(button);
    Quiet([&] { Send(button, 2); });
    ASSERT_TRUE(Display().IsViewVisible(0));
    // Pressed again before any draw, and in the frame after a draw of 1.5 s.
    Quiet([&] { Send(button, 2); });
    EXPECT_TRUE(Display().IsViewVisible(0));
    // 1500 ms is well over the half second, yet the next press must be ignored: the wait cannot be
    // counted from the start of the panel's first draw, or one slow frame would use it up.
    Frame(1500);
    Quiet([&] { Send(button, 2); });
    EXPECT_TRUE(Display().IsViewVisible(0));
    // Once it has stood half a second, the button hides it, and shows it again (opening anew).
    Frame(600);
    Quiet([&] { Send(button, 2); });
    EXPECT_FALSE(Display().IsViewVisible(0));
    Quiet([&] { Send(button, 2); });
    EXPECT_TRUE(Display().IsViewVisible(0));
    // The press before showed the panel anew, so the guard is on again and this one must not hide
    // it.
    Quiet([&] { Send(button, 2); });
    EXPECT_TRUE(Display().IsViewVisible(0));
    // Leaves the panel shown and settled. The next button then has to start the guard afresh for
    // its own menu, not inherit the expired one.
    Frame();
    Frame(600);
  }
}

// The Tools grid left shown when the menus were shut: the menus opened again (M) show it
// seconds later under load, and the person's click on Tools meanwhile must not hide it, nor
// one after frames that drew nothing (the menus shut); once it has stood, the button hides it.
TEST_F(MenuPanelsTest, MenusOpenedOntoTheirPanelIgnoreAPressWhileItOpens) {
  Menus().SetAreMenusOpen(true);
  Quiet([&] { Send("tools", 2); });
  Frame();
  Frame(600);
  Menus().SetAreMenusOpen(false);
  // Shutting the menus leaves the view's own flag set; the panel is just not drawn.
  ASSERT_TRUE(Display().IsViewVisible(0));
  // Frames with the menus shut draw no panel: the guard waits for the first one that does.
  Frame(700);
  Menus().SetAreMenusOpen(true);
  // 700 ms have gone by since the menus were shut, but no draw has happened since they opened, so
  // the press is ignored.
  Quiet([&] { Send("tools", 2); });
  EXPECT_TRUE(Display().IsViewVisible(0)) << "a press before the reopened grid was drawn hid it";
  Frame(1500);
  Quiet([&] { Send("tools", 2); });
  EXPECT_TRUE(Display().IsViewVisible(0));
  Frame(600);
  Quiet([&] { Send("tools", 2); });
  EXPECT_FALSE(Display().IsViewVisible(0));
  // A panel opened with the menus shut (a script's press) is not drawn until they open.
  Menus().SetAreMenusOpen(false);
  Quiet([&] { Send("tools", 2); });
  ASSERT_TRUE(Display().IsViewVisible(0));
  // Together 2600 ms without a draw of the panel: time alone must not end the guard.
  Frame(2000);
  Frame(600);
  Menus().SetAreMenusOpen(true);
  Quiet([&] { Send("tools", 2); });
  EXPECT_TRUE(Display().IsViewVisible(0));
}

TEST_F(MenuPanelsTest, WithoutAProjectTheProjectButtonsAreOff) {
  Quiet([&] {
    Send("image_settings", 2);
    // Neither press may have an effect: no state is pushed, and the prompt, view 7, stays hidden.
    Send("exit_project", 2);
  });
  EXPECT_EQ(Menus().GetStateTypes(), (Types{0}));
  EXPECT_FALSE(Display().IsViewVisible(7));
  Quiet([&] { Send("projects", 2); });
  Menus().Update(0.016f);
  const glm::vec4 grey = Shown(GUILoader::GetInstance().GetColorVariable("InactiveLightGray"));
  const glm::vec4 white = Shown(GUILoader::GetInstance().GetColorVariable("White"));
  struct Case {
    const char* button;
    // Selected follows the menu on top of the stack, here projects. Enabled depends on an open
    // project for two of the buttons, and the icon's colour goes with it.
    bool enabled, selected;
  } cases[] = {{"ProjectsButton", true, true},
               {"ImageSettingsButton", false, false},
               {"ExitProjectButton", false, false},
               {"TutorialsButton", true, false},
               {"SettingsButton", true, false}};
  for (const Case& c : cases) {
    auto* button = static_cast<Button*>(Panel(MenuStateMachine::kNavigationBar, c.button));
    EXPECT_EQ(button->IsEnabled(), c.enabled) << c.button;
    EXPECT_EQ(button->m_selected, c.selected) << c.button;
    EXPECT_EQ(button->FindElement("Icon")->GetRenderProxy().GetColor(), c.enabled ? white : grey)
        << c.button;
  }
  OpenProject();
  // The buttons are brought up to date in Update, so opening a project shows on the bar only after
  // this call.
  Menus().Update(0.016f);
  EXPECT_TRUE(static_cast<Button*>(Panel(MenuStateMachine::kNavigationBar, "ExitProjectButton"))
                  ->IsEnabled());
}

TEST_F(MenuPanelsTest, PinAndIndicatorsFollowTheDisplay) {
  struct Case {
    bool locked;
    const char* icon;
  } pins[] = {{true, "pin_off.pvr"}, {false, "pin.pvr"}};
  for (const Case& c : pins) {
    Display().SetIsLocationLocked(c.locked);
    Menus().Update(0.016f);
    GUIElement* pin = Panel(MenuStateMachine::kNavigationBar, "PinIcon");
    EXPECT_EQ(Texture(pin), Icon(c.icon));
    EXPECT_EQ(pin->GetRenderProxy().GetColor(),
              Shown(GUILoader::GetInstance().GetColorVariable(c.locked ? "White" : "OffWhite")));
  }
  // The loop ended unlocked, so a single press has to lock.
  Send("lock_menu_position", 2);
  EXPECT_TRUE(Display().GetIsLocationLocked());
  // Without a tool manager both hands sit on slot 0; the left tool menu is closed.
  Display().SetViewVisible(5, false);
  // View 4 is the right tool menu. Its slot's indicator gives way while the menu is open, whereas
  // the left one stays on because view 5 is closed. Indicator2 is off in both cases, as slot 0
  // belongs to Indicator1.
  for (bool menuShown : {false, true}) {
    Display().SetViewVisible(4, menuShown);
    Menus().Update(0.016f);
    EXPECT_EQ(Panel(MenuStateMachine::kToolbarRight, "Indicator1")->m_visible, !menuShown);
    EXPECT_FALSE(Panel(MenuStateMachine::kToolbarRight, "Indicator2")->m_visible);
    EXPECT_TRUE(Panel(MenuStateMachine::kToolbarLeft, "Indicator1")->m_visible);
  }
}

TEST_F(MenuPanelsTest, PromptLaysOutTwoOrThreeOptions) {
  struct Case {
    bool third, icon;
    // Two options are 400 wide with the second at 500; a third narrows them to 270 and moves the
    // second to 355. An icon leaves the widths alone and makes the prompt half as high again:
    // 0.175 * 1.5 = 0.2625.
    float width, secondLeft, height;
  } cases[] = {{false, false, 400.0f, 500.0f, 0.175f},
               {true, false, 270.0f, 355.0f, 0.175f},
               {false, true, 400.0f, 500.0f, 0.2625f}};
  for (const Case& c : cases) {
    std::function<void()> third;
    // An empty function means there is no third option. Its label is still filled in, but the
    // button is hidden. The first two buttons show even with null callbacks.
    if (c.third) third = [] {};
    ASSERT_TRUE(Menus().ShowPrompt("text", "title", "one", "two", "three", nullptr, nullptr, third,
                                   c.icon ? Icon("sound.pvr") : nullptr));
    EXPECT_TRUE(Display().IsViewVisible(7));
    EXPECT_EQ(PromptText("promptTitle"), "title");
    EXPECT_EQ(PromptText("promptLabel"), "text");
    EXPECT_EQ(PromptText("option3Label"), "three");
    EXPECT_TRUE(Prompt("Option1Button")->m_visible);
    EXPECT_TRUE(Prompt("Option2Button")->m_visible);
    EXPECT_EQ(Prompt("Option3Button")->m_visible, c.third);
    EXPECT_EQ(Prompt("Icon")->m_visible, c.icon);
    EXPECT_EQ(Constraint(Prompt("Option1Button"), LayoutConstraint::Width), c.width);
    EXPECT_EQ(Constraint(Prompt("Option2Button"), LayoutConstraint::Width), c.width);
    EXPECT_EQ(Constraint(Prompt("Option2Button"), LayoutConstraint::Left), c.secondLeft);
    EXPECT_FLOAT_EQ(Display().GetPromptHeight(), c.height);
    // -1 means no countdown: the prompt stays until it is answered or hidden.
    EXPECT_EQ(Menus().GetNotificationTimer(), -1.0f);
    // A shown prompt is never replaced.
    EXPECT_FALSE(Menus().ShowPrompt("x", "y", "a", "b", "", nullptr, nullptr, nullptr));
    EXPECT_FALSE(Menus().ShowNotification("z", 1.0f));
    EXPECT_EQ(PromptText("promptTitle"), "title");
    // Hidden by hand, since otherwise the next case's ShowPrompt would be refused.
    Display().SetViewVisible(7, false);
  }
}

TEST_F(MenuPanelsTest, NotificationHidesAfterItsTime) {
  ASSERT_TRUE(Menus().ShowNotification("Saved", 1.0f));
  // A notification uses the prompt's panel, lower and with the title alone, so it also occupies
  // view 7.
  EXPECT_FLOAT_EQ(Display().GetPromptHeight(), 0.06f);
  EXPECT_EQ(PromptText("promptTitle"), "Saved");
  EXPECT_EQ(PromptText("promptLabel"), "");
  for (const char* hidden : {"Option1Button", "Option2Button", "Option3Button", "Icon"})
    EXPECT_FALSE(Prompt(hidden)->m_visible) << hidden;
  Menus().Update(0.6f);
  EXPECT_TRUE(Display().IsViewVisible(7));
  // 0.6 s have passed of 1.0, so 0.4 are left; this step uses them up and the panel must go in the
  // same update.
  Menus().Update(0.4f);
  EXPECT_FALSE(Display().IsViewVisible(7));
}

TEST_F(MenuPanelsTest, AnOptionRunsInALaterFrameAfterThePromptIsHidden) {
  std::vector<std::string> ran;
  // Starts as true so that the check below fails if the callback never runs.
  bool shownWhenRun = true;
  Menus().ShowPrompt(
      "t", "T", "a", "b", "c", [&] { ran.push_back("1"); },
      [&] {
        ran.push_back("2");
        shownWhenRun = Display().IsViewVisible(7);
      },
      nullptr);
  // The press hides the prompt and only queues the callback, which runs in the task manager's
  // update. A callback may therefore open a prompt of its own, which a prompt still shown would
  // refuse.
  Send("promptOption2", 0x80);
  EXPECT_FALSE(Display().IsViewVisible(7));
  EXPECT_TRUE(ran.empty());
  TaskManager::GetInstance()->Update();
  EXPECT_EQ(ran, std::vector<std::string>{"2"});
  EXPECT_FALSE(shownWhenRun);
  // An option without a callback only hides the prompt.
  Menus().ShowPrompt("t", "T", "a", "b", "", nullptr, nullptr, nullptr);
  Send("promptOption1", 0x80);
  TaskManager::GetInstance()->Update();
  EXPECT_FALSE(Display().IsViewVisible(7));
  // Still the one entry from option 2: the null callback added nothing.
  EXPECT_EQ(ran.size(), 1u);
}

TEST_F(MenuPanelsTest, ExitPromptAndSaveAndExit) {
  OpenProject();
  Quiet([&] { Menus().PushState<DenseVoxelActionMenuState>(); });
  Send("exit_project", 2);
  ASSERT_TRUE(Display().IsViewVisible(7));
  EXPECT_EQ(PromptText("promptTitle"), "Exit the project?");
  EXPECT_EQ(PromptText("option1Label"), "Cancel");
  EXPECT_EQ(PromptText("option2Label"), "Exit");
  EXPECT_EQ(PromptText("option3Label"), "Save & Exit");
  EXPECT_NE(PromptText("promptLabel").find("<b>Save & Exit</b>"), std::string::npos);
  Send("promptOption3", 0x80);
  // The queued exit runs here. It changes the state stack, which prints, hence Quiet.
  Quiet([&] { TaskManager::GetInstance()->Update(); });
  EXPECT_EQ(Menus().GetStateTypes(), (Types{0, 1}));
  EXPECT_TRUE(Display().IsViewVisible(0));
  // View 7 is visible again because of the notification. It could be shown only because the exit
  // prompt had been hidden before the option ran.
  EXPECT_TRUE(Display().IsViewVisible(7));
  EXPECT_EQ(PromptText("promptTitle"), "Settings saved");
  EXPECT_EQ(Menus().GetNotificationTimer(), 1.0f);
}

TEST_F(MenuPanelsTest, LeavingALiveSessionOnlyTellsThePeers) {
  OpenProject();
  Quiet([&] { Menus().PushState<DenseVoxelActionMenuState>(); });
  MultiplayerClient& client = *TheCore().GetMultiplayerClient();
  client.Connect(ServerInfo{}, "");
  // Packets sent up to here, for instance on connecting, are skipped by starting the reading at
  // this index.
  const size_t before = client.GetOutgoingPackets().size();
  Menus().ExitProject();
  // Still in the project: the session closes it for everybody.
  EXPECT_EQ(Menus().GetStateTypes(), (Types{0, 3}));
  // The updates, in the order they left: each packet is a 34-byte header and its updates
  // (a text ends its packet).
  std::vector<std::pair<int32_t, std::string>> updates;
  const auto& packets = client.GetOutgoingPackets();
  for (size_t p = before; p < packets.size(); ++p) {
    const uint8_t* bytes = packets[p].GetData();
    size_t at = 34;
    // Reads one 32-bit value and moves on. It copies bytes because the data starts at 34, which is
    // not a multiple of four.
    const auto next = [&] {
      int32_t value = 0;
      std::memcpy(&value, bytes + at, 4);
      at += 4;
      return value;
    };
    while (at + 4 <= packets[p].GetSize()) {
      const int32_t kind = next();
      std::string value;
      // These kinds carry a text: a length, then that many bytes without a terminator. Of the
      // others, 210 and 211 carry four integers and the rest one. A wrong count here would make
      // the following kind be read from the middle of a value.
      if (kind == 500 || kind == 501 || kind == 502 || kind == 503 || kind == 522 || kind == 523) {
        const int32_t length = next();
        value.assign(reinterpret_cast<const char*>(bytes + at), size_t(length));
        at += size_t(length);
      } else {
        const int count = kind == 210 || kind == 211 ? 4 : 1;
        // Integers are joined as text with a space after each, so update 210 with four times -1
        // becomes "-1 -1 -1 -1 ".
        for (int i = 0; i < count; ++i) value += std::to_string(next()) + " ";
      }
      updates.emplace_back(kind, value);
    }
  }
  const std::vector<std::pair<int32_t, std::string>> expected = {{500, "\n"},
                                                                 {501, "\n"},
                                                                 {502, ""},
                                                                 {503, ""},
                                                                 {206, "-1 "},
                                                                 {207, "-1 "},
                                                                 {210, "-1 -1 -1 -1 "},
                                                                 {211, "-1 -1 -1 -1 "},
                                                                 {212, "-1 "},
                                                                 {522, ""},
                                                                 {213, "-1 "},
                                                                 {523, ""}};
  // Compares whole lists, so a missing, additional or reordered update fails the test.
  EXPECT_EQ(updates, expected);
  client.Disconnect();
}

TEST_F(MenuPanelsTest, PodiumFollowsTheNarration) {
  NarrationPlayer& narration = *TheCore().GetNarrationPlayer();
  AudioScene& audio = *TheCore().GetAudioScene();
  audio.SetUserGain(0, 0.8f);
  Send("viewer_podium_volume_button", 0x800);
  EXPECT_EQ(audio.GetUserGain(0), 0.0f);
  // The second press brings back the gain from before muting, exactly, so it is remembered and not
  // recomputed.
  Send("viewer_podium_volume_button", 0x800);
  EXPECT_EQ(audio.GetUserGain(0), 0.8f);
  Send("viewer_podium_volume_slider_change", 0x800, "", 0.0f);
  EXPECT_EQ(audio.GetUserGain(0), 0.0f);
  Send("viewer_podium_volume_button", 0x800);
  // After the slider was pulled to 0 there is no louder value to return to: the earlier 0.8 is not
  // restored, and the button goes to 0.1 so that it still turns the sound on.
  EXPECT_FLOAT_EQ(audio.GetUserGain(0), 0.1f);

  struct Case {
    // The button offers what a press would do: state 3 shows Play, state 2 shows Pause. The volume
    // icon turns to mute at gain 0.
    int state;
    float gain;
    const char* play;
    const char* text;
    const char* volume;
  } cases[] = {{3, 0.5f, "play_icon_white.pvr", "Play", "sound.pvr"},
               {2, 0.0f, "pause_icon_white.pvr", "Pause", "mute.pvr"}};
  for (const Case& c : cases) {
    narration.SetState(c.state);
    audio.SetUserGain(0, c.gain);
    Menus().Update(0.016f);
    EXPECT_TRUE(Display().IsViewShown(6));
    GUIElement* play = Panel(MenuStateMachine::kViewerPodium, "PlayPauseButton");
    EXPECT_EQ(Texture(play->FindElement("Icon")), Icon(c.play));
    EXPECT_EQ(static_cast<Label*>(play->FindElement("play_pause_label"))->GetText(), c.text);
    EXPECT_EQ(Texture(Panel(MenuStateMachine::kViewerPodium, "VolumeButton")->FindElement("Icon")),
              Icon(c.volume));
    EXPECT_FLOAT_EQ(
        static_cast<Slider*>(Panel(MenuStateMachine::kViewerPodium, "VolumeSlider"))->GetValue(),
        c.gain);
  }
  // The last case left the narration in state 2, so the first press leads to 3 and the second back
  // to 2.
  Send("viewer_podium_play_pause", 0x800);
  EXPECT_EQ(narration.GetState(), 3);
  Send("viewer_podium_play_pause", 0x800);
  EXPECT_EQ(narration.GetState(), 2);
  // In state 0 there is nothing to control, and the podium disappears at the next update.
  narration.SetState(0);
  Menus().Update(0.016f);
  EXPECT_FALSE(Display().IsViewShown(6));
}

TEST_F(MenuPanelsTest, ToolMenuLocksFlipTheirViewAndIcon) {
  for (bool right : {true, false}) {
    const int view = right ? 4 : 5;
    const std::string action = right ? "lock_right_tool_menu" : "lock_left_tool_menu";
    const MenuStateMachine::Panel panel =
        right ? MenuStateMachine::kToolmenuRight : MenuStateMachine::kToolmenuLeft;
    // Looked up once and kept: a press changes the texture on this same element.
    GUIElement* icon =
        Panel(panel, right ? "LockButtonRight" : "LockButtonLeft")->FindElement("Icon");
    // Both views start unlocked, so the first press locks and the second unlocks. The icon has
    // changed when Send returns, without an Update in between.
    Send(action, right ? 8 : 0x10);
    EXPECT_TRUE(Display().IsViewLocked(view));
    EXPECT_EQ(Texture(icon), Icon("lock_visible.pvr"));
    Send(action, right ? 8 : 0x10);
    EXPECT_FALSE(Display().IsViewLocked(view));
    EXPECT_EQ(Texture(icon), Icon("visible.pvr"));
  }
}
