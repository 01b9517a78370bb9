// The screen saver over a full Core with a simulated headset: stillness switches it on and
// movement off, slow drift keeps it off, and the exhibit volumes are chosen in library order.
#include "screensaver/screensaver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture/dronecamera.h"
#include "core.h"
#include "keyframes/keyframemanager.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/fakevr.h"
#include "support/tempdir.h"

namespace {

using Entry = VolumeLibrary::LibraryEntry;

// A headset whose head the test moves and puts on.
class MovableHeadset : public OvTest::FakeVR {
 public:
  glm::vec3 GetHeadPosition() override { return head; }
  bool IsHmdMounted() override { return mounted; }
  glm::vec3 head{0.0f};
  bool mounted = false;
};

class ScreenSaverTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_core->GetVRSelector()->SetVR(m_headset);
    m_core->GetVRSelector()->SetCurrentState(2);
    m_saver = m_core->GetScreenSaver();
    m_saver->SetIsExhibitMode(true);
  }
  void TearDown() override { m_core.reset(); }
  void Run(float seconds, float step = 0.5f) {
    for (float t = 0.0f; t < seconds - 1e-4f; t += step) m_saver->Update(step);
  }

  std::shared_ptr<MovableHeadset> m_headset = std::make_shared<MovableHeadset>();
  std::unique_ptr<Core> m_core;
  ScreenSaver* m_saver = nullptr;
};

TEST_F(ScreenSaverTest, StillnessSwitchesItOnAndMovementOff) {
  m_core->GetDroneCamera()->SetDroneEnabled(true);
  Run(14.5f);
  EXPECT_FALSE(m_saver->GetIsScreenSaverOn());
  Run(0.5f);
  ASSERT_TRUE(m_saver->GetIsScreenSaverOn());
  EXPECT_TRUE(m_core->GetKeyFrameManager()->GetPlayIntroSequence());
  EXPECT_FALSE(m_core->GetDroneCamera()->GetIsDroneEnabled());

  // Movement below the wake threshold keeps it on; more switches it off.
  m_headset->head = glm::vec3(0.04f, 0.0f, 0.0f);
  Run(0.5f);
  EXPECT_TRUE(m_saver->GetIsScreenSaverOn());
  m_headset->head = glm::vec3(0.06f, 0.0f, 0.0f);
  Run(0.5f);
  EXPECT_FALSE(m_saver->GetIsScreenSaverOn());
  EXPECT_FALSE(m_core->GetKeyFrameManager()->GetPlayIntroSequence());
  // The idle timer starts again from there.
  Run(14.5f);
  EXPECT_FALSE(m_saver->GetIsScreenSaverOn());
  Run(0.5f);
  EXPECT_TRUE(m_saver->GetIsScreenSaverOn());
}

TEST_F(ScreenSaverTest, SlowDriftRestartsTheIdleTimerAndOnlyTheVirtualDisplayCounts) {
  // 0.004 per frame: the distance from the reference passes 0.005 every second frame.
  for (int frame = 0; frame < 100; ++frame) {
    m_headset->head.x += 0.004f;
    m_saver->Update(0.5f);
  }
  EXPECT_FALSE(m_saver->GetIsScreenSaverOn());

  // Without a headset in use (state 0) the idle timer does not run.
  m_core->GetVRSelector()->SetCurrentState(0);
  Run(30.0f);
  EXPECT_FALSE(m_saver->GetIsScreenSaverOn());
}

TEST(ScreenSaverKeywords, SplitAtCommasAndTrimmed) {
  EXPECT_EQ(ScreenSaver::Keywords("heart, brain"), (std::vector<std::string>{"heart", "brain"}));
  EXPECT_EQ(ScreenSaver::Keywords("a,,b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ScreenSaver::Keywords(""), (std::vector<std::string>{""}));
}

TEST(ScreenSaverChoice, CandidatesInLibraryOrderWrappingRound) {
  auto entry = [](const char* name, const char* notes, const char* path = "") {
    Entry e;
    e.name = name;
    e.notes = notes;
    e.path = path[0] ? path : std::string("/p/") + name + ".ovg";
    return e;
  };
  const std::vector<Entry> library = {entry("a", "heart"), entry("b", "a Brain"),
                                      entry("c", "brain"), entry("d", "brain", "/p/d.tif"),
                                      entry("e", "")};
  auto isProject = [](const std::string& path) { return path.size() > 4 &&
                                                        path.substr(path.size() - 4) == ".ovg"; };
  const std::vector<std::string> keywords = ScreenSaver::Keywords("heart, brain");
  struct Case {
    const char* open;
    int expected;
  };
  // From none open: the first candidate; after a: c (b's "Brain" does not match, case
  // counts); after c: d is no project file, e no candidate, so round to a.
  for (const Case& c : {Case{"", 0}, Case{"a", 2}, Case{"c", 0}, Case{"e", 0}, Case{"x", -1}})
    EXPECT_EQ(ScreenSaver::NextExhibitEntry(library, c.open, keywords, isProject), c.expected)
        << c.open;
  // An empty keyword admits every entry that is a project file.
  EXPECT_EQ(ScreenSaver::NextExhibitEntry(library, "c", {""}, isProject), 4);
  // A single candidate that is already open: the walk comes back to it, nothing opens.
  EXPECT_EQ(ScreenSaver::NextExhibitEntry(library, "a", {"heart"}, isProject), -1);
  EXPECT_EQ(ScreenSaver::NextExhibitEntry({}, "", {""}, isProject), -1);
}

}  // namespace
