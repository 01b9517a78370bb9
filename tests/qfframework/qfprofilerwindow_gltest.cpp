// The profiler window under Xvfb: its own window and thread, the layout file, the pool
// layout, graph sampling and the log filter; and, in a child without a display, the refusal.
#include "qfframework/qfprofilerwindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "qfframework/qfprofiler.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

TEST(ProfilerWindow, PoolRows) {
  struct Case {
    int workers;
    std::vector<int> rows;
  };
  for (const Case& c : std::vector<Case>{
           {16, {4, 4, 4, 4}}, {3, {1, 1, 1}}, {1, {1}}, {0, {}}, {5, {2, 2, 1}}, {9, {3, 3, 3}}})
    EXPECT_EQ(ProfilerPoolRows(c.workers), c.rows) << c.workers;
}

// One sample per 0.1 s, and never more than one per frame: after a long pause every frame
// takes one sample until the graphs have caught up.
TEST(ProfilerWindow, GraphsSampleAtMostOncePerFrame) {
  ProfilerGraphs graphs;
  const float figures[6] = {60, 1, 2, 3, 4, 5};
  EXPECT_TRUE(graphs.Sample(100.0, figures));
  EXPECT_FALSE(graphs.Sample(100.05, figures));
  EXPECT_TRUE(graphs.Sample(100.15, figures));
  EXPECT_EQ(graphs.GetWriteIndex(), 2);
  // Ten seconds later: one sample per frame until the graphs have caught up (about 98
  // frames), then none while the time stands still.
  int frames = 0;
  for (; frames < 500; ++frames) {
    const int before = graphs.GetWriteIndex();
    if (!graphs.Sample(110.0, figures)) break;
    EXPECT_EQ(graphs.GetWriteIndex(), (before + 1) % ProfilerGraphs::kLength);
  }
  EXPECT_GE(frames, 97);
  EXPECT_LE(frames, 99);
  EXPECT_FLOAT_EQ(graphs.GetValues(ProfilerGraphs::Reserved)[0], 5.0f);
}

TEST(ProfilerWindow, LogFilter) {
  ProfilerLog& log = ProfilerLog::GetInstance();
  log.AddText("a line for the profiler window test\n");
  log.AddText("a line for the profiler window test\n");
  EXPECT_EQ(log.GetVisibleLines("profiler window test"),
            (std::vector<std::string>{"a line for the profiler window test",
                                      "a line for the profiler window test"}));
  const auto all = log.GetVisibleLines("");
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 1], all[all.size() - 2]);
  EXPECT_TRUE(log.GetVisibleLines("no line holds this text 8f3a").empty());
}

std::string WindowTree() {
  std::string tree;
  OvTest::RunCommand("xwininfo -root -tree", &tree);
  return tree;
}

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class ProfilerWindowTest : public OvTest::TempHomeTest {};

TEST_F(ProfilerWindowTest, OpensReopensAndCloses) {
  Profiler& profiler = Profiler::GetInstance();
  profiler.RegisterThreadPool("Window test pool", {1, 2, 3});
  for (int open = 0; open < 3; ++open) {
    profiler.OpenWindow();  // closes and joins the window before
    ASSERT_TRUE(profiler.IsWindowOpen()) << open;
    std::string tree;
    ASSERT_TRUE(WaitFor([&] {
      tree = WindowTree();
      return tree.find("\"Orvanta profiler\"") != std::string::npos;
    })) << tree;
    const size_t at = tree.find("\"Orvanta profiler\"");
    const std::string line = tree.substr(at, tree.find('\n', at) - at);
    EXPECT_NE(line.find("1800x950"), std::string::npos) << line;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a few frames
  }
  profiler.CloseWindow();
  EXPECT_FALSE(profiler.IsWindowOpen());
  EXPECT_TRUE(WaitFor([] { return WindowTree().find("Orvanta profiler") == std::string::npos; }));

  const std::string layout = OvTest::ReadFile(Home() / ".local/share/Orvanta/imgui.ini");
  size_t blocks = 0;
  for (size_t at = layout.find("[Window][Stats]"); at != std::string::npos;
       at = layout.find("[Window][Stats]", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, 1u) << layout;
}

// Run by the test below in a child without a display.
TEST(ProfilerWindowChild, DISABLED_NoDisplay) {
  OvTest::LogCapture log;
  Profiler::GetInstance().OpenWindow();
  EXPECT_FALSE(Profiler::GetInstance().IsWindowOpen());
  EXPECT_TRUE(log.Contains("W: Profiler window: no display")) << log.Text();
  // Run by hand with a display, a window did open: it closes before the process ends, since
  // Mesa's statics are gone by the time the profiler's singleton would join its thread.
  Profiler::GetInstance().CloseWindow();
}

TEST(ProfilerWindow, WithoutADisplayOpenWindowWarns) {
  std::string output;
  const int status =
      OvTest::RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY /proc/" + std::to_string(getpid()) +
                             "/exe --gtest_also_run_disabled_tests "
                             "--gtest_filter=ProfilerWindowChild.DISABLED_NoDisplay 2>&1",
                         &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
