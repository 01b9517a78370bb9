#include "qfframework/qfgui/checkbox.h"

#include <gtest/gtest.h>

#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "widgettesting.h"

namespace {

using namespace GUITest;

class OptionListTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    GUILoader::GetInstance().SetGUIFolder("Menus/");
  }
  static float Uniform(CheckBox& box, const char* name) {
    QF::Material& m = *box.GetRenderProxy().GetMaterial();
    return m.GetValues()[m.FindParameter(name)->GetOffset()];
  }
  static CheckBox* Box(RadioButton& list, size_t i) {
    return dynamic_cast<CheckBox*>(list.GetChild(i)->FindElement("CheckBox"));
  }
  // Lays the list out over the frame and places each option's check box.
  static void LayOut(RadioButton& list) {
    list.m_isRoot = true;
    for (int32_t kind : {LayoutConstraint::Left, LayoutConstraint::Right, LayoutConstraint::Top,
                         LayoutConstraint::Bottom})
      list.AddLayoutConstraint(kind, LayoutConstraint::Abs, 0.0f);
    GUIScreenInfo screen;
    screen.widthPixels = screen.heightPixels = 1000;
    list.Layout(screen, 0.0f, true);
  }
  QF::EventManager events;
};

TEST_F(OptionListTest, OptionsFillTheGridColumnByColumn) {
  RadioButton list("channel", "list");
  list.SetCheckBoxOptions({2, 3}, 1, {"a", "b", "c", "d", "e", "f"}, glm::vec4(0.5f));
  ASSERT_EQ(list.GetChildCount(), 6u);
  const float left[] = {0, 0, 33.333f, 33.333f, 66.667f, 66.667f};
  const float top[] = {0, 50, 0, 50, 0, 50};
  for (size_t i = 0; i < 6; ++i) {
    const std::vector<LayoutConstraint>& c = list.GetChild(i)->GetLayoutConstraints();
    ASSERT_GE(c.size(), 2u);
    EXPECT_NEAR(c[c.size() - 2].value, left[i], 1e-3f) << i;
    EXPECT_NEAR(c[c.size() - 1].value, top[i], 1e-3f) << i;
    EXPECT_EQ(Box(list, i)->m_argument, std::to_string(i));
    EXPECT_EQ(Box(list, i)->m_action, "channel");
    EXPECT_EQ(Box(list, i)->IsChecked(), i == 1);
    EXPECT_EQ(dynamic_cast<Label*>(list.GetChild(i)->FindElement("CheckBoxLabel"))->m_text,
              std::string(1, char('a' + i)));
  }
  // The same count again only re-checks; the texts stay.
  list.SetCheckBoxOptions({2, 3}, 4, {"x", "x", "x", "x", "x", "x"}, glm::vec4(0.5f));
  EXPECT_TRUE(Box(list, 4)->IsChecked());
  EXPECT_FALSE(Box(list, 1)->IsChecked());
  EXPECT_EQ(dynamic_cast<Label*>(list.GetChild(0)->FindElement("CheckBoxLabel"))->m_text, "a");
}

TEST_F(OptionListTest, DefaultColourAndGridsWithoutRowsOrColumns) {
  RadioButton list("a", "l");
  list.SetCheckBoxOptions({0, 0}, 0, {"a", "b", "c"}, glm::vec4(-1));
  const glm::vec4 accent =
      QF::RenderProxy::Linear(GUILoader::GetInstance().GetColorVariable("AccentDark"));
  EXPECT_EQ(Box(list, 2)->GetRenderProxy().GetColor(), accent);
  // Rows 0: one column of all options.
  const std::vector<LayoutConstraint>& c = list.GetChild(2)->GetLayoutConstraints();
  EXPECT_EQ(c[c.size() - 2].value, 0.0f);
  EXPECT_NEAR(c[c.size() - 1].value, 66.667f, 1e-3f);
  RadioButton other("a", "l");
  other.SetCheckBoxOptions({1, 1}, 0, {"a"}, glm::vec4(-1, -1, -1, 0));
  EXPECT_EQ(Box(other, 0)->GetRenderProxy().GetColor().a, 0.0f);  // used as given
}

TEST_F(OptionListTest, ClickingSelectsAndTheSelectedOptionStays) {
  RadioButton list("pick", "list");
  list.SetCheckBoxOptions({1, 2}, 0, {"a", "b"}, glm::vec4(1));
  LayOut(list);
  list.RegisterEvents(&events, 1);
  Recorder log(events);
  const glm::vec2 second = Box(list, 1)->m_center, first = Box(list, 0)->m_center;
  Move(events, second.x, second.y);
  Press(events);
  Release(events);
  EXPECT_EQ(list.GetSelectedIndex(), 1);
  ASSERT_EQ(log.actions.size(), 1u);
  EXPECT_EQ(log.actions[0].argument, "1");
  EXPECT_EQ(log.actions[0].checked, 1);
  EXPECT_FALSE(log.actions[0].inProgress);
  EXPECT_FALSE(Box(list, 0)->IsChecked());
  // The selected option: its box emits unchecked, and the list checks it again.
  Press(events);
  Release(events);
  ASSERT_EQ(log.actions.size(), 2u);
  EXPECT_EQ(log.actions[1].checked, 0);
  EXPECT_EQ(list.GetSelectedIndex(), 1);
  EXPECT_TRUE(Box(list, 1)->IsChecked());
  Move(events, first.x, first.y);
  Press(events);
  Release(events);
  EXPECT_EQ(list.GetSelectedIndex(), 0);
}

TEST_F(OptionListTest, HideSelectAndLabelSide) {
  RadioButton list("a", "l");
  list.SetCheckBoxOptions({4, 1}, 0, {"a", "b", "c", "d"}, glm::vec4(1));
  list.HideLastOptions(2);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list.GetChild(i)->m_visible, i < 2) << i;
    EXPECT_EQ(Box(list, i)->m_enabled, i < 2) << i;
  }
  list.SelectCheckBoxOption(3);
  EXPECT_TRUE(Box(list, 3)->IsChecked());
  EXPECT_FALSE(Box(list, 0)->IsChecked());
  list.SelectCheckBoxOption(7);  // out of range: ignored
  list.SelectCheckBoxOption(-1);
  EXPECT_EQ(list.GetSelectedIndex(), 3);
  list.SetLabelSide(4);
  const GUIElement* label = list.GetChild(0)->FindElement("CheckBoxLabel");
  EXPECT_EQ(label->GetLayoutConstraints()[0].value, 0.0f);
  EXPECT_EQ(label->GetLayoutConstraints()[1].value, -60.0f);
}

TEST_F(OptionListTest, ADisabledCheckBoxNeverTogglesButSetCheckedStillSetsItsUniforms) {
  RadioButton list("a", "l");
  list.SetCheckBoxOptions({1, 1}, 1, {"a"}, glm::vec4(1));
  CheckBox& box = *Box(list, 0);
  LayOut(list);
  box.RegisterEvents(&events, 1);
  box.SetEnabledState(false);
  EXPECT_EQ(Uniform(box, "u_enabled"), 0.0f);
  Move(events, box.m_center.x, box.m_center.y);
  EXPECT_FALSE(box.m_hovered[0]);
  Press(events);
  Release(events);
  EXPECT_FALSE(box.IsChecked());
  box.SetChecked(true);
  EXPECT_EQ(Uniform(box, "u_checked"), 1.0f);
}

}  // namespace
