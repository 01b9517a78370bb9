// The narrator tool over a full Core: the radial bindings by the player's state, the save
// question, the played-time read-out, and both hands' menus: the list of narrations, folders
// and presentations, the selection, the filter, the volume and a delete seen by the other hand.
#include <gtest/gtest.h>

#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "datalibraries/narrationlibrary.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/podium.h"
#include "platform/csharpcallback.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "toolchain/components/narrator/narratorcomponents.h"
#include "toolchain/components/twohandtooltest.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Drives two hands' narrator tools that share one player, one narration library and one virtual
// display. Tests store tiny narrations in the library, show the menus and run a frame so that the
// lists are built, then act through radial callbacks, GUI actions or answers to a prompt. Radial
// bindings change when the logic is updated and lists are rebuilt on a frame, so a state change
// has to be followed by one of these before labels or items are read. The callback here merely
// counts how often the player reports a volume.
class NarratorCalls : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++calls; }
  int calls = 0;
};

class NarratorToolTest
    : public OvToolTest::TwoHandToolTest<NarratorToolLogic, NarratorToolMenuHandler> {
 protected:
  NarratorToolTest() : TwoHandToolTest("NarratorTool") {}
  void SetUp() override {
    TwoHandToolTest::SetUp();
    m_core->GetNarrationLibrary()->ReloadLibrary();
  }
  void TearDown() override {
    // The volume test registers a local object that no longer exists by now. The pointer is
    // cleared before the base teardown because Player() goes through the core.
    Player().SetVolumeCallback(nullptr);
    TwoHandToolTest::TearDown();
  }
  NarrationPlayer& Player() { return *m_core->GetNarrationPlayer(); }
  // A library narration "<name>.ovn" of one frame, made with `project`.
  void Store(const std::string& name, const std::string& project = "p") {
    // The smallest recording used here: an 8-byte time followed by a 4-byte length of zero, so no
    // payload follows. The handle is rewound because writing leaves it at the end.
    QF::FileHandle recording = NewMemoryFileHandle();
    const double time = 0.0;
    const int32_t length = 0;
    recording.Write(&time, sizeof time);
    recording.Write(&length, sizeof length);
    recording.Seek(0);
    // An ASSERT in a helper returns from the helper alone; the calling test is marked as failed
    // but goes on.
    ASSERT_FALSE(m_core->GetNarrationLibrary()
                     ->CreateNarrationFile(7, name, recording, 9, {project}, {},
                                           NewMemoryFileHandle())
                     .empty());
  }
  static ScrollWindow* List(Hand& hand) {
    return dynamic_cast<ScrollWindow*>(hand.menu->menu->FindElement("recordings_scrollwindow"));
  }
  // The list's labels, top to bottom.
  static std::vector<std::string> Items(Hand& hand) {
    // Headers and folders carry a ButtonLabel like the narrations do, so they appear in the result
    // too. An item without one would be dereferenced as null.
    std::vector<std::string> labels;
    for (const auto& item : List(hand)->GetChildren())
      labels.push_back(dynamic_cast<Label*>(item->FindElement("ButtonLabel"))->GetText());
    return labels;
  }
  std::vector<std::string> Labels(Hand& hand) {
    std::vector<std::string> labels;
    for (int i = 0; i < 5; ++i) labels.push_back(hand.radial->GetButtonLabel(i));
    return labels;
  }
  bool PromptShown() { return m_core->GetVirtualDisplay()->IsViewVisible(7); }
};

TEST_F(NarratorToolTest, IdleWithoutSelectionLeavesSectionZeroBlankAndPlayingBindsPauseStopAndFastForward) {
  Hand& hand = m_hands[0];
  // Before the first Update the section for "Record" is still blank; the state-dependent bindings
  // come with Update.
  EXPECT_EQ(Labels(hand), (std::vector<std::string>{"", "", "Previous Slide", "Next Slide", "Cancel"}));
  hand.logic->Update(0.016f);
  EXPECT_EQ(Labels(hand), (std::vector<std::string>{"", "Record", "Previous Slide", "Next Slide", "Cancel"}));
  hand.radial->RunButtonCallback(0, 2);  // inert
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);

  Store("talk");
  ShowMenus();
  Frame();  // the list selects the last narration
  ASSERT_EQ(hand.menu->GetSelectedName(), "talk");
  // Selecting a narration does not by itself relabel the radial menu in this test; the logic's
  // Update turns section 0 into "Play".
  hand.logic->Update(0.016f);
  EXPECT_EQ(hand.radial->GetButtonLabel(0), "Play");
  hand.radial->RunButtonCallback(0, 2);
  ASSERT_EQ(Player().GetState(), NarrationPlayer::Playing);
  hand.logic->Update(0.0f);
  EXPECT_EQ(Labels(hand), (std::vector<std::string>{"Pause", "Stop", "", "Fast Forward", "Cancel"}));
  // Fast forward runs every frame the section stays selected.
  for (int frame = 0; frame < 3; ++frame) {
    // The multiplier is put back to 1 in each pass, so the 3 read afterwards must come from this
    // pass's callback and not from an earlier one.
    Player().SetNextTimeMultiplier(1.0f);
    hand.radial->RunButtonCallback(3, 3);
    EXPECT_EQ(Player().GetNextTimeMultiplier(), 3.0f);
  }
  hand.radial->RunButtonCallback(0, 2);  // Pause
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Paused);
  hand.logic->Update(0.016f);
  EXPECT_EQ(Labels(hand), (std::vector<std::string>{"Play", "Stop", "Previous Slide", "Next Slide", "Cancel"}));
  // Paused, the slides layout does not fast-forward.
  Player().SetNextTimeMultiplier(1.0f);
  hand.radial->RunButtonCallback(3, 3);
  EXPECT_EQ(Player().GetNextTimeMultiplier(), 1.0f);
  hand.radial->RunButtonCallback(1, 2);  // Stop
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);
}

TEST_F(NarratorToolTest, TheSaveQuestionStaysUpUntilAnsweredThenBothRadialMenusClose) {
  ShowMenus();
  ASSERT_TRUE(Player().StartRecording());
  Frame();
  EXPECT_EQ(m_hands[0].radial->GetButtonLabel(1), "Stop");
  EXPECT_EQ(m_hands[0].radial->GetButtonLabel(0), "");
  m_hands[0].radial->RunButtonCallback(1, 2);  // Stop
  ASSERT_EQ(Player().GetState(), NarrationPlayer::RecordingStopped);
  VirtualDisplay& display = *m_core->GetVirtualDisplay();
  // Nothing in this test opens the radial views, so they are shown by hand; otherwise the later
  // checks that they are hidden would prove nothing.
  display.SetViewVisible(11, true);
  display.SetViewVisible(10, true);
  // Several frames are run because a per-frame update that hides the prompt would show up only
  // after the first one.
  for (int frame = 0; frame < 3; ++frame) {
    Frame();
    ASSERT_TRUE(PromptShown()) << frame;
  }
  Answer(1);  // "Cancel" discards the recording and the selection.
  EXPECT_EQ(Player().GetState(), NarrationPlayer::Idle);
  // The answer raises both flags, and the next Frame must hide views 11 and 10 and clear the flags
  // again. They have to be read before that Frame.
  EXPECT_EQ(Player().GetHidePrompt(), std::make_pair(true, true));
  EXPECT_EQ(m_hands[0].menu->GetSelectedName(), "");
  Frame();
  EXPECT_FALSE(display.IsViewVisible(11));
  EXPECT_FALSE(display.IsViewVisible(10));
  EXPECT_EQ(Player().GetHidePrompt(), std::make_pair(false, false));
}

TEST_F(NarratorToolTest, SlideStepsWaitWhilePlayingAndSwitchThePodiumToSlidesOtherwise) {
  Store("talk");
  Hand& hand = m_hands[0];
  Podium& podium = *m_core->GetPodium();
  // A known starting mode, so that the 1 seen later can come only from the slide step.
  podium.SetMode(0);
  // The player is started directly and no Update follows, so the radial menu keeps its idle layout
  // with "Next Slide" in section 3. An added Update would bind "Fast Forward" there and the test
  // would check something else.
  ASSERT_TRUE(Player().Play("talk"));
  hand.radial->RunButtonCallback(3, 2);  // Next Slide stays bound while playing, and waits
  EXPECT_EQ(podium.GetMode(), 0);
  ASSERT_TRUE(Player().PausePlaying());
  hand.radial->RunButtonCallback(3, 2);
  EXPECT_EQ(podium.GetMode(), 1);
  Player().StopPlaying();
  // A recording cannot start while the session client is connected.
  ServerInfo info;
  // The loopback address, so the connection attempt stays on this machine.
  info.address = 0x7F000001;
  m_core->GetMultiplayerClient()->Connect(info, "");
  hand.logic->StartRecording();
  // A recording starts with a countdown; zero shows that the call was turned down before one
  // began.
  EXPECT_EQ(Player().GetCountdownSeconds(), 0.0f);
}

TEST(NarratorPlayedTime, WholeSecondsAsMinutesAndSeconds) {
  // Fractions are dropped, not rounded: 75.9 becomes 75 seconds, 1:15, and 125 becomes 2:05.
  EXPECT_EQ(NarratorToolLogic::FormatPlayedTime(75.9, 125.0), "<c#aaaaaaff>1:15</c> <b>/ 2:05</b>");
  EXPECT_EQ(NarratorToolLogic::FormatPlayedTime(0.0, 0.0), "<c#aaaaaaff>0:00</c> <b>/ 0:00</b>");
  // Rounding would show 60:00 for the first time. The second shows that minutes run past 59
  // without an hours field.
  EXPECT_EQ(NarratorToolLogic::FormatPlayedTime(3599.99, 3600.0), "<c#aaaaaaff>59:59</c> <b>/ 60:00</b>");
}

TEST_F(NarratorToolTest, EmptyLibrariesListTwoHeadersAndTheFilterEmptiesTheSelection) {
  ShowMenus();
  Frame();
  Hand& hand = m_hands[0];
  EXPECT_EQ(Items(hand), (std::vector<std::string>{"Narrations", "Presentations"}));
  // The second header starts 85 below the first, and the list ends 55 below the top of the second,
  // at 140.
  EXPECT_EQ(Top(List(hand)->GetChildren()[0].get()), 0.0f);
  EXPECT_EQ(Top(List(hand)->GetChildren()[1].get()), 85.0f);
  EXPECT_EQ(List(hand)->GetInternalLength(), 140.0f);
  // Expanded headers show the open icon only.
  EXPECT_NE(List(hand)->GetChildren()[0]->FindElement("ButtonIconOpen"), nullptr);
  EXPECT_EQ(List(hand)->GetChildren()[0]->FindElement("ButtonIconClosed"), nullptr);

  Store("a", "liver");
  Store("b", "brain");
  m_core->GetNarrationLibrary()->CreateFolder("narration/sub");
  // Store and CreateFolder change the library behind the menu's back, so an action is sent to make
  // the next Frame rebuild the list.
  Act(hand, "recording_deleted");
  Frame();
  // Library order: the newest narration first.
  EXPECT_EQ(Items(hand), (std::vector<std::string>{"Narrations", "b", "a", "sub", "Presentations"}));
  EXPECT_EQ(hand.menu->GetSelectedName(), "b");
  EXPECT_FALSE(hand.menu->IsPresentationSelected());

  // The box turns before it sends its action.
  dynamic_cast<CheckBox*>(hand.menu->menu->FindElement("filter_opened_projects_checkbox"))
      ->SetChecked(true);
  Act(hand, "filter_opened_projects");
  EXPECT_TRUE(hand.menu->GetFilter());
  // The selection is dropped by the action itself, before any Frame rebuilds the list.
  EXPECT_EQ(hand.menu->GetSelectedName(), "");
  // No project is open: no narration was made with it.
  Frame();
  // The filter takes out narrations but leaves folders, so "sub" stays.
  EXPECT_EQ(Items(hand), (std::vector<std::string>{"Narrations", "sub", "Presentations"}));

  // Into the sub-folder and back: the back button shows only below the top.
  Act(hand, "narration_subfolder", "narration/sub");
  Frame();
  EXPECT_TRUE(hand.menu->menu->FindElement("BackButton")->m_visible);
  // Inside a folder its own name takes the place of the "Narrations" header.
  EXPECT_EQ(Items(hand), (std::vector<std::string>{"sub", "Presentations"}));
  Act(hand, "previous_dir");
  Frame();
  EXPECT_EQ(hand.menu->GetCurrentFolder(), "narration");
  EXPECT_FALSE(hand.menu->menu->FindElement("BackButton")->m_visible);
  Act(hand, "previous_dir");  // at the top: nothing
  EXPECT_EQ(hand.menu->GetCurrentFolder(), "narration");
}

TEST_F(NarratorToolTest, AVolumeDragSetsTheGainEachStepButTellsTheHostOnce) {
  ShowMenus();
  NarratorCalls host;
  Player().SetVolumeCallback(&host);
  Hand& hand = m_hands[0];
  // The last argument of Act is true while the drag goes on and false on release. Gain and setting
  // follow each step, but the host's callback must stay at zero until the release.
  for (float v : {0.5f, 1.0f, 1.5f}) {
    Act(hand, "change_volume", "", v, true);
    EXPECT_FLOAT_EQ(m_core->GetAudioScene()->GetUserGain(0), v);
    EXPECT_FLOAT_EQ(ConfigManager::GetFloatVariable("narratorVolume"), v);
  }
  EXPECT_EQ(host.calls, 0);
  Act(hand, "change_volume", "", 2.0f, false);
  EXPECT_EQ(host.calls, 1);
  EXPECT_EQ(dynamic_cast<Label*>(hand.menu->menu->FindElement("volume_value"))->GetText(), "2.0x");
}

TEST_F(NarratorToolTest, DeletingANarrationRebuildsTheOtherHandsList) {
  Store("a");
  Store("b");
  ShowMenus();
  Frame();
  ASSERT_EQ(Items(m_hands[1]), (std::vector<std::string>{"Narrations", "b", "a", "Presentations"}));
  // The newest narration, "b", would be selected by default, so "a" is chosen explicitly before
  // the delete.
  Act(m_hands[0], "selected_recording", "a");
  Act(m_hands[0], "recording_delete_current");
  ASSERT_TRUE(PromptShown());
  // The delete action only raises the prompt; the file goes once the question is answered with 2.
  Answer(2);  // Delete
  EXPECT_FALSE(m_core->GetNarrationLibrary()->HasFile("a.ovn"));
  // The other hand took no part in the delete, so its refresh flag is what makes its list drop "a"
  // at the next Frame.
  EXPECT_TRUE(m_hands[1].menu->GetRefresh());
  Frame();
  EXPECT_EQ(Items(m_hands[0]), (std::vector<std::string>{"Narrations", "b", "Presentations"}));
  EXPECT_EQ(Items(m_hands[1]), (std::vector<std::string>{"Narrations", "b", "Presentations"}));
}

}  // namespace
