#include "guiactors.h"

#include <gtest/gtest.h>

#include "qfframework/qfgui/qfguiloader.h"
#include "support/freshprocess.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

struct Frame {
  QF::RenderProxy proxy;
  glm::vec2 half{1.0f, 0.5f};
  glm::vec2 centre{0.0f};
};

Frame Act(const char* name, bool hovered, bool selected, bool enabled = true) {
  std::unique_ptr<GUIActor> actor = GUILoader::GetInstance().RegisterActor(name)->Clone();
  actor->SetEnabled(enabled);
  Frame f;
  actor->Update(0.016f, f.proxy, f.half, f.centre, hovered, false, selected);
  return f;
}

void RegistersOnce() {
  OvTest::LogCapture log;
  RegisterGUIActorClasses();
  RegisterGUIActorClasses();
  int lines = 0;
  for (const std::string& line : log.Lines())
    lines += line.rfind("I: Registered GUI actor ", 0) == 0;
  EXPECT_EQ(lines, 5);
  for (const char* name : {"SlidingButton", "HighlightGrowButton", "VRSelectorButtom",
                           "NavBarButton", "TransparentBackgroundButton"})
    EXPECT_TRUE(log.Contains(std::string("I: Registered GUI actor ") + name + " class")) << name;
}

// In a process of its own: the other tests of the program register the classes too.
TEST(GUIActorsTest, RegisteredOncePerProcess) {
  OV_EXPECT_IN_FRESH_PROCESS(RegistersOnce());
}

TEST(GUIActorsTest, ActorsReshapeAndRecolourHoveredElements) {
  RegisterGUIActorClasses();
  OvTest::AddShippedResources();
  GUILoader::GetInstance().SetGUIFolder("Menus/");
  const glm::vec4 button = GUILoader::GetInstance().GetColorVariable("Button");
  const glm::vec4 transparent = GUILoader::GetInstance().GetColorVariable("Transparent");

  EXPECT_NEAR(Act("VRSelectorButtom", true, false).half.x, 1.03f, 1e-6f);
  EXPECT_EQ(Act("VRSelectorButtom", false, false).half.x, 1.0f);
  EXPECT_EQ(Act("HighlightGrowButton", true, false, false).half.x, 1.0f);  // disabled
  EXPECT_NEAR(Act("SlidingButton", true, false).centre.x, 0.3f, 1e-6f);

  struct Case {
    bool hovered, selected, enabled;
    glm::vec4 colour;  // before it is stored linear
  };
  const Case cases[] = {
      {false, false, true, transparent},
      {false, true, true, button},
      {true, false, true, button * 1.25f},
      {true, false, false, transparent},  // disabled: still the idle colour
  };
  for (const Case& c : cases) {
    const Frame f = Act("TransparentBackgroundButton", c.hovered, c.selected, c.enabled);
    const glm::vec4 expected = QF::RenderProxy::Linear(c.colour);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(f.proxy.GetColor()[i], expected[i], 1e-6f) << c.hovered;
  }
  const Frame nav = Act("NavBarButton", true, false);
  EXPECT_NEAR(nav.proxy.GetColor().r, QF::RenderProxy::Linear(button * 1.25f).r, 1e-6f);
  EXPECT_EQ(Act("NavBarButton", false, false).proxy.GetColor(), glm::vec4(1.0f));
}

}  // namespace
