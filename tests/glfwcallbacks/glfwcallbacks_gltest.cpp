// The window callbacks on the X server of the test run: keys and buttons typed with xdotool
// reach Core's event manager as the framework's records, or the typist alone while someone
// types, Alt+P is the hot key once the window has been in the foreground, and the records the
// callbacks build from GLFW's values.
#include "glfwcallbacks/glfwcallbacks.h"

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core.h"
#include "configsettings/configmanager.h"
#include "executiondriver.h"
#include "inputmanager/inputmanager.h"
#include "qfframework/qfeventmanager.h"
#include "support/enginerun.h"
#include "support/logcapture.h"

namespace {

namespace B = QF::BasicEvents;

// Every key, button and scroll record the event manager delivers.
class Recorder : public QF::EventReceiver<B::OnKeyEvent>,
                 public QF::EventReceiver<B::OnMouseButtonEvent>,
                 public QF::EventReceiver<B::OnScrollEvent> {
 public:
  explicit Recorder(QF::EventManager& events) {
    events.Subscribe<B::OnKeyEvent>(this, B::kAllReceivers);
    events.Subscribe<B::OnMouseButtonEvent>(this, B::kAllReceivers);
    events.Subscribe<B::OnScrollEvent>(this, B::kAllReceivers);
  }
  void EventReceiver_OnEvent(const B::OnKeyEvent& e) override {
    keys.emplace_back(e.key, e.nativeKey, e.action);
  }
  void EventReceiver_OnEvent(const B::OnMouseButtonEvent& e) override {
    buttons.emplace_back(int(e.button), e.action);
  }
  void EventReceiver_OnEvent(const B::OnScrollEvent& e) override { scrolls.push_back(e.delta); }

  std::vector<std::tuple<int, int, int>> keys;
  std::vector<std::pair<int, int>> buttons;
  std::vector<float> scrolls;
};

class GlfwCallbacksTest : public OvTest::EngineTest {
 protected:
  void SetUp() override {
    OvTest::EngineTest::SetUp();
    ASSERT_EQ(m_driver.Initialize(false), 0);
    m_window = OvTest::WindowOf(m_driver);
    m_recorder = std::make_unique<Recorder>(*m_driver.GetApp()->GetCore()->GetEventManager());
  }
  void TearDown() override { m_recorder.reset(); }

  // Runs frames until `done` holds, at most for a few seconds.
  template <typename Done>
  void RunFramesUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
      m_driver.Update();
    } while (!done() && std::chrono::steady_clock::now() < deadline);
  }
  // A few more frames, for what must not arrive.
  void RunFrames(int count) {
    for (int i = 0; i < count; ++i) m_driver.Update();
  }
  void Show() {
    m_driver.BringForeground();
    m_driver.Update();
    ASSERT_TRUE(m_driver.IsRunningForeground());
  }
  int Xdotool(const std::string& arguments) {
    return OvTest::RunCommand("xdotool " + arguments + " 2>&1");
  }

  ExecutionDriver m_driver;
  unsigned long m_window = 0;
  std::unique_ptr<Recorder> m_recorder;
};

TEST_F(GlfwCallbacksTest, TypedKeysAndClicksReachTheEventManager) {
  Show();
  ASSERT_EQ(Xdotool("key w"), 0);
  RunFramesUntil([&] { return m_recorder->keys.size() >= 2; });
  EXPECT_EQ(m_recorder->keys, (std::vector<std::tuple<int, int, int>>{{3, 87, 1}, {3, 87, 2}}));

  ASSERT_EQ(Xdotool("mousemove --window " + std::to_string(m_window) + " 20 20 click 1"), 0);
  RunFramesUntil([&] { return m_recorder->buttons.size() >= 2; });
  EXPECT_EQ(m_recorder->buttons, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}}));

  // Keys the engine does not use give nothing.
  m_recorder->keys.clear();
  ASSERT_EQ(Xdotool("key Return Tab 1 KP_0 Delete"), 0);
  RunFrames(20);
  for (const auto& key : m_recorder->keys)
    ADD_FAILURE() << "key " << std::get<0>(key) << " native " << std::get<1>(key) << " action "
                  << std::get<2>(key);
}

// While someone types, the characters and keys are the typist's alone, Enter among them
// (which has no framework code): no key record reaches the event manager and no built-in key
// acts (O would switch demo mode). Once the typing ends, keys reach the manager again.
TEST_F(GlfwCallbacksTest, WhileSomeoneTypesTheKeysAreTheTypistsAlone) {
  Show();
  InputManager& input = *m_driver.GetApp()->GetCore()->GetInputManager();
  const bool demo = ConfigManager::GetBoolVariable("demoMode");
  std::u32string typed;
  using Keys = std::vector<std::pair<TypingKey, int>>;
  Keys keys;
  Typist typist;
  typist.character = [&](uint32_t c) { typed += char32_t(c); };
  typist.key = [&](TypingKey key, int32_t action) { keys.emplace_back(key, action); };
  int owner = 0;
  ASSERT_TRUE(input.BeginTyping(&owner, typist));
  ASSERT_EQ(Xdotool("type --delay 30 wo"), 0);
  ASSERT_EQ(Xdotool("key BackSpace Return Escape"), 0);
  RunFramesUntil([&] {
    return !keys.empty() && keys.back() == std::make_pair(TypingKey::Escape, int(B::Release));
  });
  EXPECT_EQ(typed, U"wo");
  const Keys ends = {
      {TypingKey::Backspace, B::Press}, {TypingKey::Backspace, B::Release},
      {TypingKey::Enter, B::Press},     {TypingKey::Enter, B::Release},
      {TypingKey::Escape, B::Press},    {TypingKey::Escape, B::Release}};
  ASSERT_GE(keys.size(), ends.size());
  EXPECT_EQ(Keys(keys.end() - ends.size(), keys.end()), ends);
  EXPECT_TRUE(m_recorder->keys.empty()) << m_recorder->keys.size() << " key records dispatched";
  EXPECT_EQ(ConfigManager::GetBoolVariable("demoMode"), demo) << "O switched demo mode";

  input.EndTyping(&owner);
  ASSERT_EQ(Xdotool("key w"), 0);
  RunFramesUntil([&] { return m_recorder->keys.size() >= 2; });
  EXPECT_EQ(m_recorder->keys.size(), 2u);
}

TEST_F(GlfwCallbacksTest, AltPIsTheHotKeyOnceTheWindowWasShown) {
  OvTest::LogCapture log;
  Show();
  ASSERT_EQ(Xdotool("key alt+p"), 0);
  RunFramesUntil([&] { return log.Contains("Profiler window requested"); });
  RunFrames(10);
  size_t requests = 0;
  for (const std::string& line : log.Lines()) requests += line == "I: Profiler window requested";
  EXPECT_EQ(requests, 1u) << log.Text();
  // The press is the hot key's; the release that follows is the window's, as with any key.
  for (const auto& key : m_recorder->keys)
    EXPECT_FALSE(std::get<0>(key) == 15 && std::get<2>(key) == 1) << "a P press";

  // X keycode 100 (Henkan) is no hot key, though GLFW hands it on untranslated with that
  // scan code.
  log.Clear();
  m_recorder->keys.clear();
  ASSERT_EQ(Xdotool("key Henkan_Mode"), 0);
  RunFrames(20);
  EXPECT_FALSE(log.Contains("Profiler window requested")) << log.Text();
  EXPECT_TRUE(m_recorder->keys.empty());
}

TEST_F(GlfwCallbacksTest, RecordsBuiltFromGlfwValues) {
  // In Manual mode the window's context is current on this thread.
  GLFWwindow* window = glfwGetCurrentContext();
  ASSERT_NE(window, nullptr);
  GlfwCallbacks::OnKey(window, GLFW_KEY_A, 38, GLFW_REPEAT, 0);
  GlfwCallbacks::OnKey(window, GLFW_KEY_KP_9, 81, GLFW_PRESS, 0);
  GlfwCallbacks::OnKey(window, GLFW_KEY_F12, 96, GLFW_RELEASE, 0);
  EXPECT_EQ(m_recorder->keys,
            (std::vector<std::tuple<int, int, int>>{
                {4, GLFW_KEY_A, 4}, {64, GLFW_KEY_KP_9, 1}, {55, GLFW_KEY_F12, 2}}));
  GlfwCallbacks::OnMouseButton(window, GLFW_MOUSE_BUTTON_4, GLFW_PRESS, 0);
  GlfwCallbacks::OnMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE, 0);
  GlfwCallbacks::OnMouseButton(window, GLFW_MOUSE_BUTTON_MIDDLE, 7, 0);
  EXPECT_EQ(m_recorder->buttons, (std::vector<std::pair<int, int>>{{255, 1}, {1, 2}, {2, -1}}));
  GlfwCallbacks::OnScroll(window, 2.0, 0.0);
  GlfwCallbacks::OnScroll(window, 0.0, -1.5);
  EXPECT_EQ(m_recorder->scrolls, (std::vector<float>{0.0f, -1.5f}));
}

}  // namespace
