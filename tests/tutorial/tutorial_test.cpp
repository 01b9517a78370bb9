// The tutorial's steps: reading them, timing them out, ending them by event, their flags,
// and the shipped tour.
#include "tutorial/tutorial.h"

#include <gtest/gtest.h>

#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/tempdir.h"

namespace {

// Every test works on the one instance that GetInstance returns, so steps, elapsed time and the
// active flag outlive a test. SetUp therefore loads and starts kSteps afresh each time.
class TutorialTest : public ::testing::Test {
 protected:
  void SetUp() override { Restart(kSteps); }
  void TearDown() override {
    // No steps: the next update ends the run, so other tests find the tutorial inactive.
    m_tutorial.LoadFromText("");
    m_tutorial.Update(0.0f);
  }
  void Restart(const char* xml) {
    m_tutorial.LoadFromText(xml);
    m_tutorial.Start();
  }
  // Step 0 has a duration and no end event, step 1 an end event and no duration, so each can end
  // in one way only. The var values cover several spellings of true and false, and GripButton
  // appears twice to show which entry counts.
  static constexpr const char* kSteps = R"(<tutorial>
    <step name="timed" duration="1500"/>
    <step name="teleport" endevent="TeleportPress" text="Teleport">
      <var name="NoObjectMover" value="yes"/><var name="TriggerButton" value="no"/>
      <var name="GripButton" value="true"/><var name="GripButton" value="0"/>
    </step>
  </tutorial>)";
  Tutorial& m_tutorial = Tutorial::GetInstance();
};

TEST_F(TutorialTest, TimedStepEndsOnTheFrameThatPassesItsDuration) {
  int frame = 0;
  // The bound of 200 frames keeps the loop finite if the step never ends.
  while (m_tutorial.GetCurrentStep() == 0 && frame < 200) {
    m_tutorial.Update(0.016f);
    ++frame;
    if (m_tutorial.GetCurrentStep() == 0) {
      EXPECT_EQ(m_tutorial.GetElapsed(), 16 * frame);
    }
  }
  // Each 0.016 s update adds 16 ms: 93 frames give 1488, still within 1500, and the 94th gives
  // 1504 and ends the step.
  EXPECT_EQ(frame, 94);
  // The 4 ms of overshoot are not carried into the next step.
  EXPECT_EQ(m_tutorial.GetElapsed(), 0);
}

TEST_F(TutorialTest, EventStepsEndOnTheirExactEventOnly) {
  m_tutorial.OnEvent("TeleportPress");  // not the first step's event
  EXPECT_EQ(m_tutorial.GetCurrentStep(), 0);
  Restart(kSteps);
  for (int i = 0; i < 94; ++i) m_tutorial.Update(0.016f);
  ASSERT_EQ(m_tutorial.GetCurrentStep(), 1);
  EXPECT_TRUE(m_tutorial.GetVariable("NoObjectMover"));
  EXPECT_FALSE(m_tutorial.GetVariable("TriggerButton"));
  EXPECT_FALSE(m_tutorial.GetVariable("GripButton"));  // the later var wins
  EXPECT_FALSE(m_tutorial.GetVariable("MenuButton"));
  for (const char* other : {"teleportpress", "TeleportUnpress", "MenuMoveStep"}) {
    m_tutorial.OnEvent(other);
    EXPECT_EQ(m_tutorial.GetCurrentStep(), 1) << other;
  }
  // Ending the last step ends the run: the index returns to 0 and flags of the finished step read
  // false.
  m_tutorial.OnEvent("TeleportPress");
  EXPECT_FALSE(m_tutorial.IsActive());
  EXPECT_EQ(m_tutorial.GetCurrentStep(), 0);
  EXPECT_FALSE(m_tutorial.GetVariable("NoObjectMover"));
  m_tutorial.OnEvent("TeleportPress");  // ignored while inactive
  EXPECT_FALSE(m_tutorial.IsActive());
}

TEST_F(TutorialTest, ElapsedTimeAccumulatesWhileInactiveAndStartResetsIt) {
  Restart("<tutorial/>");
  m_tutorial.Update(0.1f);  // no steps: the run ends at once
  EXPECT_FALSE(m_tutorial.IsActive());
  m_tutorial.Update(0.25f);
  m_tutorial.Update(0.25f);
  // Just the two 250 ms updates count; the 100 ms of the update that ended the run are gone.
  EXPECT_EQ(m_tutorial.GetElapsed(), 500);
  m_tutorial.Start();
  EXPECT_EQ(m_tutorial.GetElapsed(), 0);
  EXPECT_TRUE(m_tutorial.IsActive());
}

TEST_F(TutorialTest, StepsOutsideATutorialElementAreIgnored) {
  // Neither a step under another root nor one at the top level is taken.
  m_tutorial.LoadFromText("<steps><step duration=\"5\"/></steps><step/>");
  EXPECT_TRUE(m_tutorial.GetSteps().empty());
  // The tutorial element is found behind a sibling, its unknown child is skipped, and the duration
  // is read as hexadecimal: 0x10 is 16.
  m_tutorial.LoadFromText("<x/><tutorial><step duration=\"0x10\"/><other/></tutorial>");
  ASSERT_EQ(m_tutorial.GetSteps().size(), 1u);
  EXPECT_EQ(m_tutorial.GetSteps()[0].duration, 16);
}

TEST_F(TutorialTest, ShippedTourUsesTheToolsFlagsAndEvents) {
  OvTest::AddShippedResources();
  m_tutorial.Load();
  const auto& steps = m_tutorial.GetSteps();
  ASSERT_GE(steps.size(), 4u);
  std::set<std::string> names, events;
  for (const Tutorial::Step& step : steps) {
    for (const auto& [name, value] : step.variables) names.insert(name);
    events.insert(step.endEvent);
  }
  for (const char* flag : {"TriggerButton", "MenuButton", "GripButton", "NoObjectMover"})
    EXPECT_TRUE(names.count(flag)) << flag;
  EXPECT_TRUE(events.count("TeleportPress"));
  EXPECT_TRUE(events.count("MenuMoveStep"));
}

}  // namespace
