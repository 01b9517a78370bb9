// The podium of the started application's Core in a simulated headset: following the view
// and its 60-degree dead zone, the handle that sets distance and height, fixed location,
// the switch to viewer mode while a narration plays, the teleprompter's joystick handle, the
// resume button on the hand, the buttons' actions, and freeing the preview that is not
// installed when a podium goes.
#include "presentations/podium.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "foundation/voxels/imagearc.h"
#include "hud/hud.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "interactiveobject/interactivepointobject.h"
#include "narration/narrationfile.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "presentations/preview.h"
#include "presentations/teleprompter.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/frameapp.h"
#include "support/presentationfiles.h"
#include "support/tempdir.h"

namespace {

// Default tolerance of the comparisons here. Headings come from float trigonometry, where cos of
// 90 degrees is about -4e-8 and not 0, so exact equality would fail.
constexpr float kEps = 1e-4f;

// Bounds the distance between the two points, so eps limits the combined error of the three
// coordinates and not each one alone. Both points are printed on failure, since the distance alone
// does not show which way the result is off.
void ExpectNear(const glm::vec3& a, const glm::vec3& b, float eps = kEps) {
  EXPECT_NEAR(glm::distance(a, b), 0.0f, eps) << a.x << " " << a.y << " " << a.z << " vs "
                                               << b.x << " " << b.y << " " << b.z;
}

// Gives a horizontal unit vector, counted counter-clockwise from +x with z up: 0 is (1, 0, 0), 90
// is (0, 1, 0) and 180 is (-1, 0, 0).
glm::vec3 Heading(float degrees) {
  const float a = glm::radians(degrees);
  return glm::vec3(std::cos(a), std::sin(a), 0.0f);
}

// Every test works on the one podium and Core of the running application, so a state changed by a
// test is still there for the next. SetUp brings them to a known start and TearDown undoes what
// the tests switch on. A test that changes anything else, such as the podium's distance and
// height, has to put it back itself.
class PodiumTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_core = App().GetCore();
    m_podium = m_core->GetPodium();
    m_world = m_core->GetVRWorldTransform();
    // State 2 is the simulated headset. The resume button test sets 0 to be without one.
    m_core->GetVRSelector()->SetCurrentState(2);
    m_world->SetHeadPosition(glm::vec3(0.0f, 0.0f, 1.6f));
    // Expected positions are all built relative to this point, so it is read back in world space
    // after the head has been placed.
    m_head = m_world->GetHeadWorldPosition();
    m_podium->SetShown(true);
    ConfigManager::SetBoolVariable("toggleFixedLocation", false);
    m_foundScripts = m_core->GetTeleprompterScriptLibrary()->GetScriptNames();
    FaceTheView();
  }
  // The podium of the program's application keeps the facing an earlier test left, anywhere
  // within 60 degrees of its view. Looking away (270) and back (90) with one-second steps turns
  // it onto each view exactly, so every test starts with it facing the view (90), as a first
  // placement leaves it.
  void FaceTheView() {
    // The old facing lies between 30 and 150 degrees, at least 120 away from 270, so the first
    // look is sure to be outside the dead zone. The second is 180 degrees away from the first.
    // Looking at 90 alone could fall inside the dead zone and turn nothing.
    for (const float degrees : {270.0f, 90.0f}) {
      Look(degrees);
      m_podium->Update(1.0f);
    }
  }
  void TearDown() override {
    // The scripts a test added leave the program's library with it.
    TeleprompterScriptLibrary* scripts = m_core->GetTeleprompterScriptLibrary();
    for (const auto& name : scripts->GetScriptNames())
      if (std::find(m_foundScripts.begin(), m_foundScripts.end(), name) == m_foundScripts.end())
        scripts->RemoveScript(name.string());
    m_podium->SetShown(false);
    // Mode 1 is the recorder mode that tests expect at their start. The narration has to go idle
    // as well, because an Update during a playing narration would switch the podium to mode 0.
    m_podium->SetMode(1);
    m_core->GetNarrationPlayer()->SetState(NarrationPlayer::Idle);
    m_core->GetTeleprompter()->SetVisible(false);
    m_core->GetVRSelector()->SetCurrentState(0);
    ConfigManager::SetBoolVariable("toggleFixedLocation", false);
    ConfigManager::SetBoolVariable("demoMode", false);
    OvTest::FrameAppTest::TearDown();
  }
  // Turns only the camera. The podium reacts in its next Update, so a test calls that before it
  // checks the facing.
  void Look(float degrees) { m_core->GetCamera()->SetViewDirection(Heading(degrees)); }
  // A controller taking hold of the button's handle.
  void Press(const char* name) {
    // Runs the callback directly, so a button can be pressed here even while it is hidden and
    // without an Update in between. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    PodiumButton* button = m_podium->GetButton(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->GetHandle()->m_grabStartCallback) << name;
    button->GetHandle()->m_grabStartCallback();
  }

  Core* m_core = nullptr;
  Podium* m_podium = nullptr;
  QF::VRWorldTransform* m_world = nullptr;
  glm::vec3 m_head{0.0f};
  std::vector<boost::filesystem::path> m_foundScripts;  // the library's at the test's start
};

TEST_F(PodiumTest, ItFollowsTheViewOnlyBeyondSixtyDegrees) {
  m_podium->Update(0.1f);
  // These are the shipped offsets, 0.7 ahead of the head and 0.45 below it. The check holds in any
  // test order only because the handle test restores them.
  const float d = m_podium->GetDistance(), h = m_podium->GetHeightOffset();
  EXPECT_FLOAT_EQ(d, 0.7f);
  EXPECT_FLOAT_EQ(h, -0.45f);
  ExpectNear(m_podium->GetFacing(), Heading(90));
  ExpectNear(m_podium->GetPosition(), m_head + d * Heading(90) + glm::vec3(0, 0, h));
  // Columns of the frame: 0 points to the user's right and 2 points up. With the facing along +y,
  // right is +x.
  ExpectNear(m_podium->GetFrame()[0], glm::vec3(1, 0, 0));
  ExpectNear(m_podium->GetFrame()[2], glm::vec3(0, 0, 1));
  // The handle and the desk follow; the desk sits 0.02 lower.
  ExpectNear(m_podium->GetPodiumHandle()->GetPosition(), m_podium->GetPosition());
  ExpectNear(glm::vec3(m_podium->GetTorusMesh()->GetLocalMatrix()[3]),
             m_podium->GetPosition() - glm::vec3(0, 0, 0.02f));

  // 59 degrees from the facing is just inside the dead zone, so nothing turns.
  Look(90 + 59);
  m_podium->Update(0.1f);
  ExpectNear(m_podium->GetFacing(), Heading(90));

  Look(90 + 90);
  m_podium->Update(0.25f);
  // One step blends the facing towards the view by the elapsed time and normalizes the result: (0,
  // 1) plus a quarter of (-1, -1) is (-0.25, 0.75), a heading of about 108.4 degrees. That is
  // still 71.6 degrees from the view, so the swing continues in the loop below.
  const glm::vec3 swung = glm::normalize(Heading(90) + (Heading(180) - Heading(90)) * 0.25f);
  ExpectNear(m_podium->GetFacing(), swung);
  // It keeps swinging until it is within 60 degrees of the view, then stays.
  for (int i = 0; i < 100; ++i) m_podium->Update(0.1f);
  // The last step starts just beyond 60 degrees. A blend of 0.1 from there ends at about 54.8, so
  // the podium comes to rest between 50 and 60 degrees and never reaches the view itself.
  const float angle = glm::degrees(std::acos(glm::dot(m_podium->GetFacing(), Heading(180))));
  EXPECT_LE(angle, 60.0f);
  EXPECT_GT(angle, 50.0f);
  // Leaves the facing within 60 degrees of the heading 90, the range from which FaceTheView can
  // bring it back.
  Look(90);
  for (int i = 0; i < 100; ++i) m_podium->Update(0.1f);
}

TEST_F(PodiumTest, TheHeldHandleSetsDistanceAndHeightNeverBehindTheHead) {
  m_podium->Update(0.1f);
  const auto& handle = m_podium->GetPodiumHandle();
  // While the flag is set, Update reads the offsets from the handle. Otherwise the handle is moved
  // along with the podium.
  handle->m_grabbed = true;
  // The distance is the part of the offset along the facing, here y, so 0.5. The 0.3 to the side
  // is dropped, and z gives the height of -0.3.
  handle->SetPosition(m_head + glm::vec3(0.3f, 0.5f, -0.3f));
  m_podium->Update(0.1f);
  EXPECT_NEAR(m_podium->GetDistance(), 0.5f, kEps);
  EXPECT_NEAR(m_podium->GetHeightOffset(), -0.3f, kEps);
  // Along the facing this is -0.4, which is clamped to 0, so the podium ends up straight below the
  // head and not behind it. The clamp yields an exact 0, which is why the check needs no
  // tolerance.
  handle->SetPosition(m_head + glm::vec3(0.0f, -0.4f, -0.2f));
  m_podium->Update(0.1f);
  EXPECT_EQ(m_podium->GetDistance(), 0.0f);
  EXPECT_NEAR(m_podium->GetHeightOffset(), -0.2f, kEps);
  ExpectNear(m_podium->GetPosition(), m_head + glm::vec3(0, 0, -0.2f));
  handle->m_grabbed = false;
  // Back to the shipped offset for the other tests of this program.
  handle->m_grabbed = true;
  handle->SetPosition(m_head + glm::vec3(0.0f, 0.7f, -0.45f));
  m_podium->Update(0.1f);
  handle->m_grabbed = false;
}

TEST_F(PodiumTest, FixedLocationPutsAnUnplacedHandleAtTheFollowPositionAndStays) {
  ConfigManager::SetBoolVariable("toggleFixedLocation", true);
  const auto& handle = m_podium->GetPodiumHandle();
  // A handle at the origin counts as not placed yet, and the next Update moves it to where a
  // following podium would be. The identity rotation makes column 1 of the frame (0, 1, 0), which
  // is checked further down.
  handle->SetRotationMatrix(glm::vec3(0.0f), glm::mat4(1.0f));
  m_podium->Update(0.1f);
  // The facing is where an earlier test of the program's application left it, within 60
  // degrees of the view.
  const glm::vec3 follow = m_head + 0.7f * m_podium->GetFacing() + glm::vec3(0, 0, -0.45f);
  ExpectNear(handle->GetPosition(), follow);
  ExpectNear(m_podium->GetPosition(), follow);
  EXPECT_TRUE(m_podium->GetButton("resetPosition")->IsShown());
  // Turning away leaves it; the frame is the handle's rotation.
  Look(0);
  // The view is now 90 degrees off, so a following podium would have swung round within these two
  // seconds.
  for (int i = 0; i < 20; ++i) m_podium->Update(0.1f);
  ExpectNear(m_podium->GetPosition(), follow);
  ExpectNear(m_podium->GetFrame()[1], glm::vec3(0, 1, 0));

  // "resetPosition" puts it in front of the head, and fixed location keeps it there.
  Press("resetPosition");
  m_podium->Update(0.1f);
  // The camera still looks along +x, yet the expected place lies along +y. It is also nearer and
  // higher than the 0.7 and -0.45 used for following.
  ExpectNear(m_podium->GetPosition(), m_head + glm::vec3(0, 0.5f, -0.15f));
  Press("toggleFixedPosition");
  EXPECT_FALSE(ConfigManager::GetBoolVariable("toggleFixedLocation"));
  // Pressing changes the setting at once, but which buttons are shown is worked out in Update.
  m_podium->Update(0.1f);
  EXPECT_FALSE(m_podium->GetButton("resetPosition")->IsShown());
}

TEST_F(PodiumTest, APlayingNarrationSwitchesTheRecorderToViewerMode) {
  // Mode 1 is the recorder and 0 the viewer. The Core's installed preview goes with the mode: the
  // slide preview for 1, the scene preview for 0.
  ASSERT_EQ(m_podium->GetMode(), 1);
  EXPECT_EQ(m_core->GetPreview(), m_podium->GetSlidePreview());
  m_podium->Update(0.1f);
  EXPECT_TRUE(m_podium->GetButton("record")->IsShown());
  EXPECT_FALSE(m_podium->GetButton("togglePlay")->IsShown());
  EXPECT_EQ(m_podium->GetButton("stateSwitch")->GetLabel(), "Current Mode: Recorder");

  m_core->GetNarrationPlayer()->SetState(NarrationPlayer::Playing);
  m_podium->Update(0.1f);
  EXPECT_EQ(m_podium->GetMode(), 0);
  EXPECT_EQ(m_core->GetPreview(), m_podium->GetScenePreview());
  EXPECT_FALSE(m_podium->GetButton("record")->IsShown());
  EXPECT_TRUE(m_podium->GetButton("togglePlay")->IsShown());
  EXPECT_EQ(m_podium->GetButton("togglePlay")->GetLabel(), "Playing");
  EXPECT_EQ(m_podium->GetButton("stateSwitch")->GetLabel(), "Current Mode: Viewer");
  // Back to recorder only while idle.
  Press("stateSwitch");
  EXPECT_EQ(m_podium->GetMode(), 0);
  m_core->GetNarrationPlayer()->SetState(NarrationPlayer::Idle);
  Press("stateSwitch");
  EXPECT_EQ(m_podium->GetMode(), 1);
  // The preview is exchanged by the mode change itself, without waiting for an Update.
  EXPECT_EQ(m_core->GetPreview(), m_podium->GetSlidePreview());
}

TEST_F(PodiumTest, TheTeleprompterHandleIsAVelocityControlThatSpringsBack) {
  Teleprompter* teleprompter = m_core->GetTeleprompter();
  teleprompter->SetVisible(true);
  const glm::vec3 start = teleprompter->GetPosition();
  m_podium->Update(0.1f);
  const auto& handle = m_podium->GetTeleprompterHandle();
  EXPECT_TRUE(handle->m_enabled);
  const glm::vec3 rest = handle->GetPosition();
  const glm::mat3 frame = m_podium->GetFrame();
  // The rest place is computed from the podium's current position and frame, so the check holds
  // wherever the podium stands.
  ExpectNear(rest, PodiumButton::PolarPlace(m_podium->GetPosition(), frame, 75, 0.6f, 0.1f));
  handle->m_grabbed = true;
  handle->SetPosition(rest + glm::vec3(0.2f, 0.0f, 0.0f));
  // The handle's displacement acts as a speed: 0.2 from rest for ten steps of 0.1 s moves the
  // teleprompter by 0.2. The held handle stays where it was put, so the speed is constant.
  for (int i = 0; i < 10; ++i) m_podium->Update(0.1f);
  ExpectNear(teleprompter->GetPosition(), start + glm::vec3(0.2f, 0.0f, 0.0f));
  handle->m_grabbed = false;
  m_podium->Update(0.1f);
  ExpectNear(handle->GetPosition(), rest);
  // Undoes the drag, so the reset below starts from where the test found the teleprompter.
  teleprompter->SetPosition(start);
  EXPECT_TRUE(m_podium->GetButton("resetTeleprompterPosition")->IsShown());
  Press("resetTeleprompterPosition");
  // Column 2 is taken as the backward axis, as a camera looks along its own -z. Subtracting it
  // gives a place one unit ahead of the head.
  const glm::vec3 back(m_world->GetRotatedViewMatrix()[2]);
  ExpectNear(teleprompter->GetPosition(), m_head - glm::normalize(back));
}

TEST_F(PodiumTest, APausedNarrationShowsTheResumeButtonOnTheSecondaryHand) {
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const glm::vec3 hand(0.2f, 0.3f, 1.2f);
  m_podium->SetSecondaryHandPosition(hand);
  // With an identity matrix the button's offset from the hand, (0.1, 0, -0.05), applies along the
  // world axes.
  m_podium->SetSecondaryHandMatrix(glm::mat4(1.0f));
  m_podium->Update(0.1f);
  EXPECT_FALSE(m_podium->GetResumeHandle()->m_enabled);
  EXPECT_FALSE(m_podium->GetPlayButtonMesh()->GetVisible());

  narration->SetState(NarrationPlayer::Paused);
  m_podium->Update(0.1f);
  EXPECT_TRUE(m_podium->GetResumeHandle()->m_enabled);
  EXPECT_TRUE(m_podium->GetPlayButtonMesh()->GetVisible());
  ExpectNear(m_podium->GetResumeHandle()->GetPosition(), hand + glm::vec3(0.1f, 0.0f, -0.05f));
  m_podium->GetResumeHandle()->m_grabStartCallback();
  EXPECT_EQ(narration->GetState(), NarrationPlayer::Playing);

  // Without the headset the button stays hidden.
  narration->SetState(NarrationPlayer::Paused);
  m_core->GetVRSelector()->SetCurrentState(0);
  m_podium->Update(0.1f);
  EXPECT_FALSE(m_podium->GetResumeHandle()->m_enabled);
}

TEST_F(PodiumTest, ScriptButtonsWrapAndRewindAtTheEnd) {
  TeleprompterScriptLibrary* scripts = m_core->GetTeleprompterScriptLibrary();
  std::string tall;
  // Forty lines give the teleprompter something to scroll, which the rewind part needs.
  for (int i = 0; i < 40; ++i) tall += "Line " + std::to_string(i) + "\n";
  // The buttons step in the order of creation, not by the alphabet, which would put "three" before
  // "two". The wrap from "one" back to "three" also needs a library without other scripts.
  for (const auto& [name, text] : {std::pair<const char*, std::string>{"one", tall},
                                   {"two", "Two"}, {"three", "Three"}})
    ASSERT_TRUE(scripts->CreateScript(name, text.c_str()));
  Teleprompter* teleprompter = m_core->GetTeleprompter();
  // The hint is not a script: stepping does nothing.
  Press("nextScript");
  EXPECT_EQ(teleprompter->GetCurrentScriptName(), "");

  teleprompter->SelectScript("one");
  Press("prevScript");
  EXPECT_EQ(teleprompter->GetCurrentScriptName(), "three");
  Press("nextScript");
  EXPECT_EQ(teleprompter->GetCurrentScriptName(), "one");
  Press("nextScript");
  EXPECT_EQ(teleprompter->GetCurrentScriptName(), "two");

  // Scrolled to the end, "prevScript" rewinds instead.
  Press("prevScript");
  ASSERT_EQ(teleprompter->GetCurrentScriptName(), "one");
  teleprompter->SetVisible(true);
  teleprompter->SetScrollSpeed(5.0f);
  Press("autoScroll");
  EXPECT_EQ(m_podium->GetButton("autoScroll")->GetLabel(), "Auto Scroll ON");
  for (int i = 0; i < 2000 && teleprompter->GetAutoScroll(); ++i) {
    // Each pass draws and then advances 0.05 s, like a frame. The limit of 2000 passes, or 100 s,
    // makes a scroll that does not end fail at the assertion below and not hang the run.
    teleprompter->PreDrawGUI();
    teleprompter->Update(0.05f);
  }
  ASSERT_TRUE(teleprompter->IsScrolledToEnd());
  // Auto-scroll ended by itself: the button turns Cerise but keeps its label.
  m_podium->Update(0.1f);
  EXPECT_EQ(m_podium->GetButton("autoScroll")->GetLabel(), "Auto Scroll ON");
  Press("prevScript");
  // Without the rewind this press would have wrapped from "one" to "three".
  EXPECT_EQ(teleprompter->GetCurrentScriptName(), "one");
  EXPECT_EQ(teleprompter->GetScrollOffset(), 0.0f);
}

TEST_F(PodiumTest, RecordNamesStopsAndAsksToSaveOrDelete) {
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  Press("record");
  EXPECT_FLOAT_EQ(narration->GetCountdownSeconds(), NarrationPlayer::kCountdownSeconds);
  // Pressing "record" only starts the countdown. The extra 0.1 s makes sure that rounding cannot
  // leave a rest of it.
  narration->Update(NarrationPlayer::kCountdownSeconds + 0.1f);
  ASSERT_EQ(narration->GetState(), NarrationPlayer::Recording);
  EXPECT_TRUE(std::regex_match(narration->GetCurrentRecordingName(),
                               std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")))
      << narration->GetCurrentRecordingName();
  // The podium hides while the new narration's thumbnail is taken.
  m_podium->Update(0.1f);
  EXPECT_FALSE(m_podium->GetButton("record")->IsShown());
  // Two narration updates are enough to finish the thumbnail. The podium then needs an Update of
  // its own to show its buttons again.
  for (int i = 0; i < 2; ++i) narration->Update(0.01f);
  m_podium->Update(0.1f);
  EXPECT_TRUE(m_podium->GetButton("record")->IsShown());
  EXPECT_EQ(m_podium->GetButton("record")->GetLabel(), "Stop Recording");
  Press("record");
  EXPECT_EQ(narration->GetState(), NarrationPlayer::RecordingStopped);
  m_podium->Update(0.1f);
  EXPECT_TRUE(m_podium->GetButton("recordAccept")->IsShown());
  EXPECT_TRUE(m_podium->GetButton("recordDecline")->IsShown());
  Press("record");
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text, "Select \"Save\" or \"Delete\"");
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().milliseconds, 2000);
  EXPECT_EQ(narration->GetState(), NarrationPlayer::RecordingStopped);
  // The third press only shows the message. It starts no new countdown, so the stopped recording
  // still waits for an answer.
  EXPECT_EQ(narration->GetCountdownSeconds(), 0.0f);
  Press("recordDecline");
  EXPECT_EQ(narration->GetState(), NarrationPlayer::Idle);
  EXPECT_EQ(narration->GetHidePrompt(), std::make_pair(true, true));
}

TEST_F(PodiumTest, PlayAndStopFollowTheNarrationAndThePresentation) {
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  NarrationLibrary* library = m_core->GetNarrationLibrary();
  // One frame at time 0 without records.
  const auto recording = [] {
    // A frame is an 8-byte time and a 4-byte record count. The file is rewound after writing so
    // that its reader starts at the first frame.
    QF::FileHandle file = NewMemoryFileHandle();
    const double time = 0.0;
    const int32_t count = 0;
    file.Write(&time, sizeof time);
    file.Write(&count, sizeof count);
    file.Seek(0);
    return file;
  };
  for (const char* name : {"first", "last"})
    ASSERT_FALSE(
        library->CreateNarrationFile(0, name, recording(), 1, {}, {}, NewMemoryFileHandle()).empty());
  const std::vector<std::string> names = library->GetFileNames();
  ASSERT_EQ(names.size(), 2u);
  Press("togglePlay");
  EXPECT_EQ(narration->GetState(), NarrationPlayer::Playing);
  // With nothing playing, the button starts the last narration in the library's list. Later
  // presses switch between paused and playing.
  EXPECT_EQ(narration->GetPlayingNarrationName(), names.back());
  Press("togglePlay");
  EXPECT_EQ(narration->GetState(), NarrationPlayer::Paused);
  Press("togglePlay");
  EXPECT_EQ(narration->GetState(), NarrationPlayer::Playing);

  PresentationManager* presentations = m_core->GetPresentationManager();
  OvTest::PresentationCalls calls(*presentations);
  Press("stop");
  EXPECT_EQ(narration->GetState(), NarrationPlayer::Idle);
  // Stopping a lone narration must not reach the presentation manager, so nothing has been
  // recorded yet.
  EXPECT_TRUE(calls.calls.empty());

  // With a presentation playing, "stop" ends it too.
  OvTest::TempDir folder;
  OvTest::StartLongPresentation(*m_core, folder.Path());
  ASSERT_EQ(presentations->GetState(), PresentationManager::Playing);
  ASSERT_EQ(narration->GetState(), NarrationPlayer::Playing);
  Press("stop");
  EXPECT_EQ(narration->GetState(), NarrationPlayer::Idle);
  EXPECT_EQ(presentations->GetState(), PresentationManager::Stopped);
  EXPECT_EQ(calls.calls.back(), "stop");
}

TEST_F(PodiumTest, MinimizeHidesThePodiumExceptInDemoMode) {
  m_podium->Update(0.1f);
  EXPECT_TRUE(m_core->GetPreview()->GetShown());
  ConfigManager::SetBoolVariable("demoMode", true);
  Press("minimize");
  EXPECT_TRUE(m_podium->IsShown());
  ConfigManager::SetBoolVariable("demoMode", false);
  Press("minimize");
  EXPECT_FALSE(m_podium->IsShown());
  m_podium->Update(0.1f);
  EXPECT_FALSE(m_podium->GetPodiumHandle()->m_enabled);
  EXPECT_FALSE(m_podium->GetTorusMesh()->GetVisible());
  EXPECT_FALSE(m_podium->GetButton("minimize")->GetHandle()->m_enabled);
  EXPECT_FALSE(m_core->GetPreview()->GetShown());
}

TEST_F(PodiumTest, ShownButtonsAreInstancesOfTheButtonModel) {
  m_podium->Update(0.1f);
  int shown = 0, spheres = 0;
  for (const char* name :
       {"prevSlide", "nextSlide", "autoScroll", "prevScript", "nextScript", "record",
        "recordAccept", "recordDecline", "minimize", "fullScript", "toggleTeleprompter",
        "toggleDroneCamera", "toggleFixedPosition", "resetPosition", "showPreview",
        "stateSwitch", "togglePlay", "stop", "toggleFastForward", "resetTeleprompterPosition"}) {
    PodiumButton* button = m_podium->GetButton(name);
    ASSERT_NE(button, nullptr) << name;
    // A hidden button must not be grabbable, so its handle is enabled exactly when it is shown.
    EXPECT_EQ(button->GetHandle()->m_enabled, button->IsShown()) << name;
    // The "resetPosition" button is counted apart from the others. It belongs to fixed location,
    // so a following podium must show none.
    if (button->IsShown()) (std::string(name) == "resetPosition" ? spheres : shown)++;
  }
  // Recorder mode, following: 9 of its own and 4 in every mode.
  EXPECT_EQ(shown, 13);
  EXPECT_EQ(spheres, 0);
  EXPECT_EQ(m_podium->GetButtonMesh()->m_localTransforms.size(), 13u);
  // "record" sits at P(90, 0.5, 0): 0.1 nearer to the user than the podium's position.
  const auto& instances = m_podium->GetButtonMesh()->m_localTransforms;
  // An angle of 90 lies along the facing, so the position differs from the podium's only in that
  // direction.
  const glm::vec3 record = m_podium->GetPosition() - 0.1f * m_podium->GetFacing();
  bool found = false;
  // Looks through all the instances, so the test does not depend on their order. Column 3 of a
  // matrix holds its translation.
  for (const glm::mat4& m : instances) found = found || glm::distance(glm::vec3(m[3]), record) < kEps;
  EXPECT_TRUE(found);
  ExpectNear(m_podium->GetButton("record")->GetHandle()->GetPosition(), record);
}

// Counts its own destruction.
class CountedPreview : public SlidePreview {
 public:
  // Keeps a reference to the test's counter, which therefore has to outlive the preview.
  explicit CountedPreview(int& deleted) : m_deleted(deleted) {}
  ~CountedPreview() override { ++m_deleted; }
  void Next() override {}
  void Previous() override {}
  void Rebuild() override {}
  void Init() override {}

 private:
  int& m_deleted;
};

TEST_F(PodiumTest, ADestroyedPodiumFreesThePreviewThatIsNotInstalled) {
  Preview* original = m_core->GetPreview();
  for (const int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    int deleted = 0;
    auto* slides = new CountedPreview(deleted);
    // Installed before the podium is made, because a new podium takes the Core's current preview
    // as its slide preview.
    m_core->SetPreview(slides);
    {
      Podium podium(m_core);
      EXPECT_EQ(podium.GetSlidePreview(), slides);
      // Mode 0 installs the scene preview, which leaves the slide preview as the one the podium
      // has to free. Mode 1 is the reverse. The inner scope ends the podium's life before the
      // checks.
      podium.SetMode(mode);
    }
    if (mode == 1) {
      // The scene preview went with the podium; the installed slide preview stays.
      EXPECT_EQ(deleted, 0);
      EXPECT_EQ(m_core->GetPreview(), slides);
      delete slides;
    } else {
      EXPECT_EQ(deleted, 1);
      EXPECT_NE(m_core->GetPreview(), slides);
      // The installed scene preview has outlived its podium, so the test frees it.
      delete m_core->GetPreview();
    }
  }
  // The Core still points to a preview that has just been deleted, so the application's own one
  // must be back before TearDown uses the Core.
  m_core->SetPreview(original);
}

}  // namespace
