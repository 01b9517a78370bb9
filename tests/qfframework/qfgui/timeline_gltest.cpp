#include "qfframework/qfgui/timeline.h"

#include <gtest/gtest.h>

#include "qfframework/qfgui/label.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "support/glcontext.h"
#include "support/tempdir.h"
#include "widgettesting.h"

namespace {

using namespace GUITest;

class TimelineTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    timeline.SetName("key");
    timeline.AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Abs, 1.0f);
  }
  std::vector<std::string> TickNames() const {
    std::vector<std::string> names;
    for (const auto& child : timeline.GetChildren()) names.push_back(child->GetName());
    return names;
  }
  Timeline timeline;
};

TEST_F(TimelineTest, TickSpacingFollowsTheWidthOfASecond) {
  timeline.SetDuration(100000);
  EXPECT_TRUE(timeline.GetChildren().empty());  // no base width yet: nothing built
  timeline.SetBaseWidth(100.0f);                // n = 1
  EXPECT_EQ(TickNames(),
            (std::vector<std::string>{"key_tickMark_17", "key_tickMark_50", "key_tickMark_83"}));
  const GUIElement* tick = timeline.GetChild(0);
  auto* label = dynamic_cast<const Label*>(tick->GetChild(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetName(), "key_tickMark_17_label");
  EXPECT_EQ(label->m_text, " 17 ");
  EXPECT_EQ(label->m_alignment, 2);
  EXPECT_NEAR(tick->GetLayoutConstraints()[3].value, 17.0f, 1e-4f);
  EXPECT_TRUE(timeline.GetTicksRebuilt());

  // Zooming without changing the step keeps the tick objects.
  timeline.SetTicksRebuilt(false);
  const GUIElement* kept = timeline.GetChild(1);
  timeline.SetZoom(1.5f);  // n = 1.5 -> 1: same step
  EXPECT_EQ(timeline.GetChild(1), kept);
  EXPECT_FALSE(timeline.GetTicksRebuilt());
  EXPECT_EQ(timeline.GetLayoutConstraints()[0].value, 150.0f);

  timeline.SetZoom(50.0f);  // n = 50: every 3 s from 2 to 98
  const std::vector<std::string> names = TickNames();
  ASSERT_EQ(names.size(), 33u);
  EXPECT_EQ(names.front(), "key_tickMark_2");
  EXPECT_EQ(names.back(), "key_tickMark_98");
}

TEST_F(TimelineTest, ZeroDurationBuildsNothingAndScrubbingReportsTimes) {
  timeline.SetBaseWidth(100.0f);
  timeline.SetDuration(0);
  EXPECT_TRUE(timeline.GetChildren().empty());
  timeline.SetDuration(10000);
  std::vector<int32_t> scrubbed;
  timeline.SetOnScrub([&](int32_t ms) { scrubbed.push_back(ms); });
  Place(timeline, glm::vec2(0), glm::vec2(1.0f, 0.1f));
  QF::EventManager events;
  timeline.RegisterEvents(&events, 1);
  Move(events, 0.0f, 0.0f);
  Press(events);
  EXPECT_TRUE(scrubbed.empty());  // no visible rectangle: no reaction
  timeline.SetVisibleRect(glm::vec2(-1, 1), glm::vec2(1, -1));
  Move(events, 0.0f, 0.0f);
  Press(events);
  Move(events, 0.5f, 0.0f, 0);
  Release(events, 1);  // either pointer ends scrubbing
  Move(events, -0.5f, 0.0f);
  EXPECT_EQ(scrubbed, (std::vector<int32_t>{5000, 7500}));
}

}  // namespace
