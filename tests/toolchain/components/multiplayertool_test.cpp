// The multi-user tool over a full Core: the radial commands of the first frame, the card
// prompt that a slide step arms and Cancel dismisses, the confetti stream, the session state
// that dims the tool, and the menu's user list, emotion, volume, teacher, mirror and teleport
// actions.
#include <gtest/gtest.h>

#include "core.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/supplementalfilemanager.h"
#include "datalibraries/supplementallibrary.h"
#include "geometryrenderer/confettimanager.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "presentations/podium.h"
#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "statesync/worldstate.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "support/fakevr.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/multiplayer/multiplayercomponents.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using MultiplayerVRButton = QF::VR::IController::Button;

// Drives the tool's logic component and its menu handler directly, one hand-made frame at a time,
// and checks the results in the client, world state, confetti manager and virtual display that the
// Core owns. The base fixture builds Core, tool, controller and components; the derived one adds a
// loaded menu and a connected session. Input arrives as radial callbacks, button handlers or GUI
// actions, and much of its effect shows up later, in Update or when the task manager runs. Tests
// therefore have to follow the order input, Update, check, and many check once before the Update
// to pin that delay down.
class MultiplayerToolTest : public OvTest::TempHomeTest {
 protected:
  // The temporary HOME and shipped resources come first, so that they are in place when the Core
  // is built. The GUI folder belongs to a process-wide singleton, so its old value is saved here
  // for TearDown to put back.
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    m_guiFolder = GUILoader::GetInstance().GetGUIFolder();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_core->GetMenuStateMachine()->LoadToolLayouts(m_core->GetEventManager());
    m_tool = std::make_shared<Tool>(m_core.get(), "MultiplayerTool");
    m_tool->SetIsPrimary(true);
    m_controller = std::make_shared<OvTest::FakeController>();
    m_tool->SetController(m_controller);
    // AddComponent hands back a plain pointer. It is borrowed from the tool, so m_radial and
    // m_logic must not be used after m_tool is reset.
    m_radial = m_tool->AddComponent<RadialMenuComponent>();
    m_logic = m_tool->AddComponent<MultiplayerToolLogic>();
  }
  void TearDown() override {
    // The tool was built with a raw pointer to the Core, so it is released while the Core still
    // exists.
    m_tool.reset();
    m_core.reset();
    GUILoader::GetInstance().SetGUIFolder(m_guiFolder);
  }
  // Slides in the active supplemental folder, in this order.
  void Slides(const std::vector<std::string>& names) {
    // Each file is written to disk before its path is added, and the order of the names becomes
    // the slide order that the index checks depend on.
    SupplementalLibrary& library = *m_core->GetSupplementalLibrary();
    for (const std::string& name : names) {
      OvTest::WriteFile(DataLibraries::DataPath("supplemental/" + name).string(), "slide");
      library.AddPath("supplemental/" + name);
    }
    library.SetActiveFilesList("");
    // A fatal assertion in a helper leaves just the helper; the calling test runs on with the
    // failure recorded.
    ASSERT_EQ(library.GetActiveFilesList().size(), names.size());
    // The frame's update takes up the new folder: no slide shown.
    m_core->GetSupplementalFileManager()->Update();
  }
  int Slide() { return m_core->GetSupplementalFileManager()->GetSlideIndex(); }
  bool PromptShown() { return m_core->GetVirtualDisplay()->IsViewVisible(7); }
  // Returns an empty string when the label is missing or is not a Label, so a title check fails
  // instead of dereferencing null. The prompt panel itself must exist.
  std::string PromptTitle() {
    auto* label = dynamic_cast<Label*>(
        m_core->GetMenuStateMachine()->GetPanel(MenuStateMachine::kPrompt)->FindElement(
            "promptTitle"));
    return label ? label->GetText() : "";
  }
  // Answers the prompt with option `n` and runs the deferred callback.
  void Answer(int n) {
    QF::BasicEvents::GUIAction event;
    event.action = "promptOption" + std::to_string(n);
    m_core->GetEventManager()->Emit(event, 0x80);
    TaskManager::GetInstance()->Update();
  }
  // Runs the section's callback without any controller input, so the logic's OnButtonPress and
  // OnButtonUnpress do not run. Tests that need them call them separately.
  void Choose(int section) { m_radial->RunButtonCallback(section, 2); }
  std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    for (int i = 0; i < 5; ++i) labels.push_back(m_radial->GetButtonLabel(i));
    return labels;
  }
  MultiplayerClient& Client() { return *m_core->GetMultiplayerClient(); }
  ConfettiManager& Confetti() { return *m_core->GetConfettiManager(); }

  std::string m_guiFolder;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<Tool> m_tool;
  std::shared_ptr<OvTest::FakeController> m_controller;
  RadialMenuComponent* m_radial = nullptr;
  MultiplayerToolLogic* m_logic = nullptr;
};

TEST_F(MultiplayerToolTest, TheFirstActiveFrameBindsAllFiveLabels) {
  // Three labels are there as soon as the components are added; sections 0 and 1 stay blank until
  // the first Update fills them in.
  EXPECT_EQ(Labels(), (std::vector<std::string>{"", "", "Previous Slide", "Next Slide", "Cancel"}));
  m_logic->Update(0.016f);
  EXPECT_EQ(Labels(),
            (std::vector<std::string>{"Party Mode", "Mute", "Previous Slide", "Next Slide", "Cancel"}));
  // Muting through section 1 relabels it at the next touchpad release and asks both menus
  // to refresh.
  Choose(1);
  EXPECT_TRUE(Client().GetIsMuted());
  EXPECT_EQ(Client().GetAreMenusDirty(), std::make_pair(true, true));
  EXPECT_TRUE(m_logic->OnButtonUnpress(m_controller, nullptr, MultiplayerVRButton::Pad));
  EXPECT_EQ(m_radial->GetButtonLabel(1), "Unmute");
}

TEST_F(MultiplayerToolTest, NextSlideOntoACardOffersTheLaunchPromptUntilCancelled) {
  Slides({"a.png", "b.ovc", "c.ovc"});
  m_logic->Update(0.016f);
  Choose(3);  // onto a.png: no prompt
  EXPECT_EQ(m_core->GetPodium()->GetMode(), 1);
  // Slides left no slide shown, so the first Next Slide lands on index 0 rather than 1.
  EXPECT_EQ(Slide(), 0);
  m_logic->Update(0.016f);
  EXPECT_FALSE(PromptShown());
  // Once the frame has dealt with a plain slide, suppression is on, so idle frames do not raise a
  // prompt.
  EXPECT_TRUE(m_logic->GetSuppressCardPrompt());

  Choose(3);  // onto b.ovc
  // The step merely arms the prompt. It becomes visible in the following Update, which is why the
  // check is made on both sides of that call.
  EXPECT_FALSE(PromptShown());
  m_logic->Update(0.016f);
  ASSERT_TRUE(PromptShown());
  EXPECT_EQ(PromptTitle(), "Launch project?");
  Answer(1);  // Cancel
  EXPECT_FALSE(PromptShown());
  // Cancel remembers the path of the dismissed card, not just the fact of a dismissal. That is how
  // a later press can tell the same card from a different one.
  EXPECT_EQ(m_logic->GetDismissedCardPath(), "supplemental/b.ovc");
  m_logic->Update(0.016f);
  EXPECT_FALSE(PromptShown());
  // The same card: the press only refreshes.
  EXPECT_TRUE(m_logic->OnButtonPress(m_controller, nullptr, MultiplayerVRButton::Pad));
  m_logic->Update(0.016f);
  EXPECT_FALSE(PromptShown());
  // Section 0 still carries its normal command after the press, so the refresh did not turn it
  // into something for the card.
  EXPECT_EQ(m_radial->GetButtonLabel(0), "Party Mode");

  // Another card, reached without the radial: the press brings the prompt back, and Launch
  // opens the card that is on show.
  m_core->GetSupplementalFileManager()->SetSlideIndex(2);
  // The slide on show is now c.ovc while the dismissed path is b.ovc. They differ, so this press
  // arms the prompt again and the next Update shows it.
  EXPECT_TRUE(m_logic->OnButtonPress(m_controller, nullptr, MultiplayerVRButton::Pad));
  m_logic->Update(0.016f);
  ASSERT_TRUE(PromptShown());
  // Option 2 is Launch, where option 1 was Cancel. The launched path must be the slide at index 2,
  // not the card dismissed earlier.
  Answer(2);
  EXPECT_EQ(m_core->GetSupplementalFileManager()->GetLastLaunched(), "supplemental/c.ovc");
}

TEST_F(MultiplayerToolTest, NoSlideOrOnePastTheLastBindsTheNormalCommands) {
  Slides({"b.ovc"});
  // With one slide the sole valid index is 0, so -1 and 1 are the nearest values outside the range
  // on either side.
  for (int index : {-1, 1}) {
    m_core->GetSupplementalFileManager()->SetSlideIndex(index);
    m_logic->StepSlide(true);
    // StepSlide arms the prompt but may also move the index; from -1 a forward step could land on
    // b.ovc, which is a card. Setting the index back makes Update meet an armed prompt with no
    // slide under it.
    m_core->GetSupplementalFileManager()->SetSlideIndex(index);
    m_logic->Update(0.016f);
    EXPECT_FALSE(PromptShown()) << index;
    EXPECT_TRUE(m_logic->GetSuppressCardPrompt()) << index;
  }
}

TEST_F(MultiplayerToolTest, TheConfettiStreamStopsWhenTheTriggerIsUpEvenWithoutARelease) {
  // The button state is set in addition to calling the press handler, because Update reads the
  // state from the controller itself and would otherwise stop the stream.
  m_controller->SetButton(MultiplayerVRButton::Trigger, 3);
  EXPECT_TRUE(m_logic->OnButtonPress(m_controller, nullptr, MultiplayerVRButton::Trigger));
  m_logic->Update(0.016f);
  EXPECT_EQ(Confetti().GetSource(), m_controller);
  m_controller->SetButton(MultiplayerVRButton::Trigger, 1);  // released, the event lost
  m_logic->Update(0.016f);
  EXPECT_EQ(Confetti().GetSource(), nullptr);

  // The release stops only this controller's stream; the grip stops any.
  auto other = std::make_shared<OvTest::FakeController>();
  Confetti().SetSource(other);
  // The handler returns true even though the running stream belongs to another controller and is
  // left alone.
  EXPECT_TRUE(m_logic->OnButtonUnpress(m_controller, nullptr, MultiplayerVRButton::Trigger));
  EXPECT_EQ(Confetti().GetSource(), other);
  // The grip clears the source whoever owns it, yet returns false, unlike the trigger handlers
  // above.
  EXPECT_FALSE(m_logic->OnButtonPress(m_controller, nullptr, MultiplayerVRButton::Grip));
  EXPECT_EQ(Confetti().GetSource(), nullptr);
}

TEST_F(MultiplayerToolTest, TheToolIsDimmedAndPartyModeIsLocalUnlessConnected) {
  EXPECT_TRUE(m_logic->IsUnavailable());
  m_logic->TogglePartyMode();
  // Without a connection the toggle celebrates locally, and the burst count of 48 is the baseline
  // for the last check of this test.
  EXPECT_EQ(Confetti().GetBurstCount(), 48);

  Client().Connect(ServerInfo{}, "");
  ASSERT_EQ(Client().GetState(), MultiplayerClient::State::Connected);
  EXPECT_FALSE(m_logic->IsUnavailable());
  // Measures the bytes written to the update packet. There may be no valid packet yet, which
  // counts as 0, so the comparison also holds when the toggle opens the first one.
  auto written = [&] {
    const QF::FileHandle& packet = Client().GetCurrentUpdatePacket();
    return packet.Valid() ? packet.Tell() : 0;
  };
  const auto before = written();
  m_logic->TogglePartyMode();
  EXPECT_GT(written(), before);  // the session hears it
  // The count is still the 48 left by the offline toggle, so the connected toggle added no local
  // burst.
  EXPECT_EQ(Confetti().GetBurstCount(), 48);  // no local celebration without a recording
}

// Adds the menu handler with its layout loaded but not shown by any display. The fixture therefore
// owns the menu and has to delete it, and tests pass actions straight to the handler.
class MultiplayerToolMenuTest : public MultiplayerToolTest {
 protected:
  void SetUp() override {
    MultiplayerToolTest::SetUp();
    m_menu = m_tool->AddComponent<MultiplayerToolMenuHandler>();
    ASSERT_NE(m_menu->LoadMenu(), nullptr);
  }
  void TearDown() override {
    // The menu goes before the base TearDown destroys the tool and its handler, and the pointer is
    // cleared so that the handler is not left with a dangling one.
    delete m_menu->menu;  // never mounted here
    m_menu->menu = nullptr;
    MultiplayerToolTest::TearDown();
  }
  // A connected session of the own slot 2 with users in `slots`.
  void Session(uint32_t slots) {
    Client().Connect(ServerInfo{}, "");
    ASSERT_EQ(Client().GetState(), MultiplayerClient::State::Connected);
    Client().SetUserId(2);
    Client().SetClientSlots(slots);
    Client().UpdateConferenceTableID(0);  // opens the update packet that the checks read
    ASSERT_TRUE(Client().GetCurrentUpdatePacket().Valid());
  }
  // Calls the handler directly instead of emitting through the event manager, so its immediate
  // effects can be checked on return. Work it defers still needs a TaskManager update.
  void Act(const std::string& action, const std::string& argument = "", float value = 0.0f,
           bool inProgress = false, int32_t checked = 0) {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    event.value = value;
    event.inProgress = inProgress;
    event.checked = checked;
    m_menu->EventReceiver_OnEvent(event);
  }
  GUIElement* Element(const std::string& name) { return m_menu->menu->FindElement(name); }
  // A missing element, or one that is not a Button, counts as disabled.
  bool Enabled(const std::string& name) {
    auto* button = dynamic_cast<Button*>(Element(name));
    return button && button->IsEnabled();
  }
  ScrollWindow* List() { return dynamic_cast<ScrollWindow*>(Element("user_volumes_scrollwindow")); }
  // Gives the value of the first top constraint, or -1 if there is none, which cannot match a row
  // offset because those start at 0.
  static float Top(const GUIElement* e) {
    for (const LayoutConstraint& c : e->GetLayoutConstraints())
      if (c.kind == LayoutConstraint::Top) return c.value;
    return -1.0f;
  }
  // A colour as a proxy stores it.
  static glm::vec4 Stored(const glm::vec4& colour) {
    QF::RenderProxy proxy;
    proxy.SetColor(colour);
    return proxy.GetColor();
  }
  static glm::vec4 Colour(const std::string& name) {
    return Stored(GUILoader::GetInstance().GetColorVariable(name));
  }
  // A missing label yields its own name in the text, so a failed comparison says which element was
  // not found.
  std::string Text(const std::string& name) {
    auto* label = dynamic_cast<Label*>(Element(name));
    return label ? label->GetText() : "<missing " + name + ">";
  }
  // The records added to the update packet since `from` bytes: (kind, last payload byte).
  std::vector<std::pair<int32_t, uint8_t>> Sent(uint64_t from, const std::vector<int>& sizes) {
    const QF::FileHandle& packet = Client().GetCurrentUpdatePacket();
    const auto* bytes = static_cast<const uint8_t*>(packet.GetPointerConst());
    std::vector<std::pair<int32_t, uint8_t>> records;
    for (int size : sizes) {
      int32_t kind = 0;
      // Records are packed without padding, so a kind can start at an unaligned offset, such as 5
      // bytes after the previous one. Copying avoids a misaligned read.
      std::memcpy(&kind, bytes + from, 4);
      records.emplace_back(kind, bytes[from + uint64_t(size) - 1]);
      from += uint64_t(size);
    }
    // The sizes must add up to exactly what was written, so an extra or longer record fails here.
    EXPECT_EQ(from, packet.Tell());
    return records;
  }
  // Unlike the connection test's own measure, this one does not check for a valid packet; Session
  // has to run first.
  uint64_t Written() { return Client().GetCurrentUpdatePacket().Tell(); }

  MultiplayerToolMenuHandler* m_menu = nullptr;
};

TEST_F(MultiplayerToolMenuTest, OtherUsersAreListedInSlotOrderNeverTheOwnSlot) {
  EXPECT_EQ(List()->GetChildren().size(), 0u);
  // Four bits are set, but slot 2 is the own user, so three rows are expected.
  Session((1u << 1) | (1u << 2) | (1u << 4) | (1u << 7));
  StateSync::WorldState& world = *m_core->GetWorldState();
  std::vector<std::string> names(32);
  names[1] = "ann";
  names[7] = "gus";  // slot 4's name has not arrived
  world.WriteSection(11, names);
  // Colours take 4 bytes per slot, so slot 7 lies 28 bytes in. 0xff8000 reads as red 255, green
  // 128, blue 0, which is the colour expected below.
  world.SetField(StateSync::RecordOffset::UserColors + 4 * 7, uint32_t(0xff8000));
  m_core->GetAudioScene()->SetUserGain(4, 0.0f);
  // Clears what connecting may have flagged, so that dirty flags seen later come from this Update.
  Client().SetAreMenusDirty({false, false});
  m_menu->Update(0.016f);

  const auto& items = List()->GetChildren();
  ASSERT_EQ(items.size(), 3u);
  // Three rows of 165 each make 495; the rows start at 0, 165 and 330.
  EXPECT_EQ(List()->GetInternalLength(), 495.0f);
  const std::vector<std::string> slots = {"1", "4", "7"};
  for (size_t i = 0; i < items.size(); ++i) {
    GUIElement* item = items[i].get();
    EXPECT_EQ(item->GetName(), "item_root");
    EXPECT_EQ(Top(item), 165.0f * float(i)) << i;
    EXPECT_NE(item->FindElement("user_volume_value_" + slots[i]), nullptr) << i;
    EXPECT_EQ(MenuElements::GetArgument(item->FindElement("multiplayer_teleport_button")),
              slots[i]);
  }
  EXPECT_EQ(dynamic_cast<Label*>(items[1]->FindElement("username"))->GetText(), "");
  EXPECT_EQ(Client().GetAreMenusDirty(), std::make_pair(true, true));  // rebuild when it comes
  EXPECT_EQ(dynamic_cast<Label*>(items[2]->FindElement("username"))->GetText(), "gus");
  EXPECT_EQ(items[2]->FindElement("user_color")->GetRenderProxy().GetColor(),
            Stored(glm::vec4(1.0f, 128.0f / 255.0f, 0.0f, 1.0f)));
  EXPECT_FALSE(items[0]->FindElement("mute_icon_1")->m_visible);
  EXPECT_TRUE(items[1]->FindElement("mute_icon_4")->m_visible);
  EXPECT_EQ(Text("user_volume_value_4"), "0.0x");

  // Slot 4 leaves: the list follows the slot field.
  Client().SetClientSlots((1u << 1) | (1u << 2) | (1u << 7));
  m_menu->Update(0.016f);
  EXPECT_EQ(List()->GetChildren().size(), 2u);
  EXPECT_EQ(List()->GetInternalLength(), 330.0f);
}

TEST_F(MultiplayerToolMenuTest, DraggingAVolumeToZeroShowsTheMuteIconAndReleasingFlagsTheOtherHand) {
  Session((1u << 2) | (1u << 3));
  m_menu->Update(0.016f);
  // The first Update built the list; clearing the flags afterwards leaves just those raised by the
  // slider actions.
  Client().SetAreMenusDirty({false, false});
  Act("user_volume", "3", 0.0f, true);
  EXPECT_EQ(m_core->GetAudioScene()->GetUserGain(3), 0.0f);
  EXPECT_EQ(Text("user_volume_value_3"), "0.0x");
  EXPECT_TRUE(Element("mute_icon_3")->m_visible);
  // While the drag is in progress, gain, text and icon change at once but neither menu is asked to
  // refresh.
  EXPECT_EQ(Client().GetAreMenusDirty(), std::make_pair(false, false));
  Act("user_volume", "3", 1.5f, false);
  EXPECT_EQ(Text("user_volume_value_3"), "1.5x");
  EXPECT_FALSE(Element("mute_icon_3")->m_visible);
  EXPECT_EQ(Client().GetAreMenusDirty(), std::make_pair(false, true));  // the left copy
  // Slot arguments that are not whole numbers change nothing.
  for (const char* bad : {"", "x", "3x", " 3"}) {
    // A lenient parser would take "3x" and " 3" as slot 3 and set its gain to 0.5. The gain must
    // stay at the 1.5 set before.
    Act("user_volume", bad, 0.5f, false);
    EXPECT_EQ(m_core->GetAudioScene()->GetUserGain(3), 1.5f) << bad;
  }
}

TEST_F(MultiplayerToolMenuTest, PartyIsStoredColouredAndSent) {
  Session(1u << 2);
  int changed = 0;
  ConfigManager::SetVariableChangedCallback([&] { ++changed; });
  const uint64_t before = Written();
  Act("emotion", "party");
  // The callback captures a local by reference, so it is removed before the test can return.
  ConfigManager::SetVariableChangedCallback({});
  EXPECT_EQ(ConfigManager::GetIntVariable("avatarEmotion"), 4);
  EXPECT_GE(changed, 1);
  for (const char* face : {"neutral_face", "happy_face", "sad_face", "angry_face", "party_face"})
    EXPECT_EQ(Element(face)->GetRenderProxy().GetColor(),
              Colour(std::string(face) == "party_face" ? "AccentSolid" : "White"))
        << face;
  // Everything written since the mark is read as one record, so this gives the first kind and the
  // very last byte, which is the same 4 that was stored in the configuration.
  const auto sent = Sent(before, {int(Written() - before)});
  EXPECT_EQ(sent[0], std::make_pair(int32_t(222), uint8_t(4)));
  // The lookup is case-sensitive: "party" gave 4 above, while "Party" falls back to 0.
  EXPECT_EQ(MultiplayerToolMenuHandler::EmotionCode("Party"), 0);
}

TEST_F(MultiplayerToolMenuTest, TheTeacherButtonsFollowTheNarrationMenuHolder) {
  Session((1u << 2) | (1u << 5));
  m_menu->Update(0.016f);
  EXPECT_TRUE(Enabled("set_teacher_button"));
  EXPECT_FALSE(Enabled("reset_teacher_button"));
  EXPECT_EQ(Element("reset_teacher_button")->GetRenderProxy().GetColor(),
            Colour("InactiveLightGray"));
  EXPECT_TRUE(Enabled("disconnect_server_button"));
  const uint64_t before = Written();
  Act("set_teacher");
  // The action sends 6 bytes, a 4-byte kind and 2 more. The buttons change later, when the world
  // state names a holder.
  ASSERT_EQ(Written(), before + 6);
  // Another user's list shows this user as leader once the session holds it.
  m_core->GetWorldState()->SetField(StateSync::RecordOffset::NarrationMenuState, uint16_t(5 << 8));
  m_menu->Update(0.016f);
  EXPECT_FALSE(Enabled("set_teacher_button"));
  EXPECT_FALSE(Enabled("reset_teacher_button"));
  EXPECT_TRUE(List()->GetChildren()[0]->FindElement("leader_icon")->m_visible);
  // Now the high byte is 2, the own slot. Reset becomes available, and the row of slot 5 loses its
  // leader icon.
  m_core->GetWorldState()->SetField(StateSync::RecordOffset::NarrationMenuState, uint16_t(2 << 8));
  m_menu->Update(0.016f);
  EXPECT_TRUE(Enabled("reset_teacher_button"));
  EXPECT_EQ(Element("reset_teacher_button")->GetRenderProxy().GetColor(), Colour("Accent"));
  EXPECT_FALSE(List()->GetChildren()[0]->FindElement("leader_icon")->m_visible);
}

TEST_F(MultiplayerToolMenuTest, TheMirrorBoxFollowsTheSessionNotTheClick) {
  Session(1u << 2);
  auto* box = dynamic_cast<CheckBox*>(Element("enable_mirror_mode_checkbox"));
  ASSERT_NE(box, nullptr);
  const uint64_t before = Written();
  // Act bypasses the widget, so the tick that a real click would leave is set by hand.
  box->SetChecked(true);  // the click
  Act("enable_mirror_mode", "", 0.0f, false, 1);
  const auto sent = Sent(before, {5, 5, 5});
  EXPECT_EQ(sent, (std::vector<std::pair<int32_t, uint8_t>>{{262, 1}, {251, 1}, {252, 10}}));
  m_menu->Update(0.016f);
  // The request was sent but the world state still says the mode is off, so Update takes the tick
  // away again until the session confirms it.
  EXPECT_FALSE(box->IsChecked());
  m_core->GetWorldState()->SetField(StateSync::RecordOffset::IsMirrorModeEnabled, true);
  m_menu->Update(0.016f);
  EXPECT_TRUE(box->IsChecked());
}

TEST_F(MultiplayerToolMenuTest, TeleportStandsAtTheOtherHeadAndDisconnectEmptiesTheList) {
  Session((1u << 2) | (1u << 6));
  m_menu->Update(0.016f);
  // The matrix is filled column by column: elements 0 to 2 are the x axis, 4 to 6 the y axis, 8 to
  // 10 the z axis and 12 to 14 the position.
  std::array<float, 16> head{};
  // Level, looking along +y: the head's z axis is (0, -1, 0).
  head[0] = head[6] = head[15] = 1.0f;
  head[9] = -1.0f;
  head[12] = 3.0f;
  head[13] = 1.5f;
  head[14] = -2.0f;
  // A transform is 16 floats of 4 bytes, 64 in all, so slot 6 starts 384 bytes into the field.
  m_core->GetWorldState()->SetField(StateSync::RecordOffset::HeadTransform + 64 * 6, head);
  Act("teleport_to", "6");
  QF::VRWorldTransform& transform = *m_core->GetVRWorldTransform();
  const glm::vec3 at = transform.GetHeadWorldPosition();
  EXPECT_NEAR(at.x, 3.0f, 1e-4f);
  EXPECT_NEAR(at.y, 1.5f, 1e-4f);
  EXPECT_NEAR(at.z, -2.0f, 1e-4f);

  Act("disconnect_multiplayer");
  EXPECT_EQ(List()->GetChildren().size(), 1u);  // deferred to the task list
  TaskManager::GetInstance()->Update();
  EXPECT_EQ(Client().GetState(), MultiplayerClient::State::NotInitialised);
  EXPECT_EQ(List()->GetChildren().size(), 0u);
  // The disconnect has already emptied the list, but the button state is checked after another
  // Update.
  m_menu->Update(0.016f);
  EXPECT_FALSE(Enabled("disconnect_server_button"));
}

}  // namespace
