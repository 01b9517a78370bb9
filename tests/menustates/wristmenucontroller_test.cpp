// The wrist menu: which projects get one, its check boxes, and the round trip with the
// volume menu.
#include "menustates/wristmenucontroller.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menutestcore.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "support/memoryproject.h"

namespace {

// Leaves out the two actions the tests send themselves, so `seen` holds the events that come back
// in answer. An empty list means that the toggle caused no further action.
class Recorder : public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override {
    if (action.action != "ToggleChn" && action.action != "ToggleSelection") seen.push_back(action);
  }
  std::vector<QF::BasicEvents::GUIAction> seen;
};

class WristMenuTest : public OvMenuTest::MenuCoreTest {
 protected:
  void OpenProject(int channels) {
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
    OvTest::MemoryProject::Options options;
    options.channels = ProjectIO::Channels(channels);
    auto* project = new VoxelProject(&TheCore());
    project->SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    TheCore().SetProject(project);
  }
  // Gives null when the menu has no box for the channel. The wrist menu must have been built
  // before, as GetWristMenu() is dereferenced here.
  CheckBox* Box(int channel) {
    return dynamic_cast<CheckBox*>(
        Menus().GetWristMenu()->FindElement("Checkbox" + std::to_string(channel)));
  }
  void SendToggle(const std::string& argument, bool checked, float value) {
    QF::BasicEvents::GUIAction action;
    action.action = "ToggleChn";
    action.argument = argument;
    action.checked = checked;
    action.value = value;
    Events().Emit(action, 0x20);
  }
};

}  // namespace

TEST_F(WristMenuTest, OnlyTwoToFourChannelsWithoutAnAttachedProject) {
  // The order matters, since one menu is rebuilt throughout: it is shown, widened, taken away
  // twice and shown again. The width is 0.25 per channel, so three channels give 0.75.
  struct Case {
    int channels;
    bool hide, shown;
    float width;
  } cases[] = {{3, false, true, 0.75f},
               {4, false, true, 1.0f},
               {1, false, false, 0.0f},
               {3, true, false, 0.0f},
               {2, false, true, 0.5f}};
  for (const Case& c : cases) {
    Menus().RebuildWristMenu(c.channels, c.hide);
    EXPECT_EQ(Display().IsViewShown(9), c.shown) << c.channels;
    EXPECT_EQ(Menus().GetWristMenu() != nullptr, c.shown);
    EXPECT_EQ(Menus().GetWristMenuController()->GetWristMenu(), Menus().GetWristMenu());
    if (!c.shown) continue;
    EXPECT_FLOAT_EQ(Display().GetWristMenuWidth(), c.width);
    GUIElement* root = Menus().GetWristMenu();
    EXPECT_EQ(root->FindElement("CheckboxList_1"), nullptr);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(root->FindElement("Checkbox" + std::to_string(i)) != nullptr, i < c.channels);
      EXPECT_EQ(root->FindElement("Label" + std::to_string(i)) != nullptr, i < c.channels);
    }
  }
}

TEST_F(WristMenuTest, ToggleChannelRoundTrip) {
  OpenProject(3);
  Menus().RebuildWristMenu(3, false);
  Recorder recorder;
  Events().Subscribe<QF::BasicEvents::GUIAction>(&recorder, 0x20);
  RenderSchemes::Render* render =
      TheCore().GetCurrentProject()->GetRenderSchemes()->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  // Gives the slider a known value to come back when channel 1 is switched on again. Switching off
  // sends -19 instead.
  render->SetSliderValue(1, 0.6f);

  // The volume menu switched channel 2 itself: only the box follows.
  SendToggle("2", false, -999.0f);
  EXPECT_FALSE(Box(2)->IsChecked());
  EXPECT_TRUE(recorder.seen.empty());
  // Bad channels and numbers are ignored.
  for (const char* bad : {"4", "-1", "x", "1x", ""}) SendToggle(bad, false, 0.0f);
  EXPECT_TRUE(recorder.seen.empty());

  SendToggle("1", false, 0.0f);
  ASSERT_EQ(recorder.seen.size(), 1u);
  // Refers into the recorder's vector, and the next event may move its storage. All checks on
  // `off` therefore come before the second toggle.
  const QF::BasicEvents::GUIAction& off = recorder.seen[0];
  EXPECT_EQ(off.action, "checkbox_channel_select");
  EXPECT_EQ(off.argument, "1");
  EXPECT_EQ(off.checked, 0);
  EXPECT_EQ(off.value, -19.0f);
  EXPECT_EQ(off.value2, -999.0f);
  EXPECT_FALSE(off.inProgress);
  SendToggle("1", true, 0.0f);
  ASSERT_EQ(recorder.seen.size(), 2u);
  EXPECT_FLOAT_EQ(recorder.seen[1].value, render->GetSliderValues()[1]);

  WristMenuController& wrist = *Menus().GetWristMenuController();
  // The flag runs opposite to the box: true clears it and leaves the slider at 3, false checks it.
  wrist.SetChannelChecked(0, true);
  EXPECT_FALSE(Box(0)->IsChecked());
  EXPECT_EQ(render->GetSliderValues()[0], 3.0f);
  wrist.SetChannelChecked(0, false);
  EXPECT_TRUE(Box(0)->IsChecked());
  // The menu has boxes 0 to 2, so there is none for channel 7.
  wrist.SetChannelChecked(7, true);  // ignored
}

TEST_F(WristMenuTest, SelectionNeedsBothProjects) {
  // Opens just one project, so the toggle below has no second one to select in and no event
  // follows. The recorder drops the ToggleSelection sent here, which keeps the list empty.
  OpenProject(2);
  Recorder recorder;
  Events().Subscribe<QF::BasicEvents::GUIAction>(&recorder, 0x20);
  QF::BasicEvents::GUIAction action;
  action.action = "ToggleSelection";
  action.argument = "1";
  Events().Emit(action, 0x20);
  EXPECT_TRUE(recorder.seen.empty());
}
