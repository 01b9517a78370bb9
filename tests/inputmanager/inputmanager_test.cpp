// The input action map: which handlers an action reaches, the scroll wheel's steps, events
// arriving through the event manager as Core subscribes it, handlers that register or
// dispatch while they run, and the handlers' ownership.
#include "inputmanager/inputmanager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

namespace {

namespace B = QF::BasicEvents;

// Appends its name to a shared record when it runs; counts its own destruction.
class Recorder : public InputActionHandler {
 public:
  Recorder(int32_t mask, std::string name, std::string& record, int* destroyed = nullptr)
      : InputActionHandler(mask),
        m_name(std::move(name)),
        m_record(record),
        m_destroyed(destroyed) {}
  ~Recorder() override {
    if (m_destroyed) ++*m_destroyed;
  }
  void Execute() override { m_record += m_name; }

 private:
  std::string m_name;
  std::string& m_record;
  int* m_destroyed;
};

TEST(InputManager, ActionsReachTheHandlersWhoseMaskMatches) {
  // Handlers under one id, named by their masks: a=1 press, b=2 release, c=3 press or
  // release, d=4 repeat, e=8 and f=16 (the wheel's steps, matched only exactly), g=24.
  struct Case {
    int action;
    const char* expected;
  };
  const Case cases[] = {
      {B::Press, "ac"}, {B::Release, "bc"}, {B::Repeat, "d"}, {8, "e"},     {16, "f"},
      {3, "abc"},       {24, ""},           {0, ""},          {-1, "abcd"},
  };
  std::string record;
  InputManager input;
  const std::pair<int32_t, const char*> handlers[] = {{1, "a"}, {2, "b"},  {3, "c"}, {4, "d"},
                                                      {8, "e"}, {16, "f"}, {24, "g"}};
  // The registration mask is not what counts: the handler's own mask decides.
  for (const auto& [mask, name] : handlers)
    input.AddActionHandler(B::Key_N, 0, new Recorder(mask, name, record));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    record.clear();
    input.Dispatch(B::Key_N, c.action);
    EXPECT_EQ(record, c.expected);
  }
  record.clear();
  input.Dispatch(B::Key_W, B::Press);  // an id without handlers
  EXPECT_EQ(record, "");
}

TEST(InputManager, TheWheelRunsItsHandlersOncePerWholeStep) {
  struct Case {
    const char* name;
    std::vector<float> deltas;
    const char* expected;  // u: a step up, d: a step down, after each event
  };
  const Case cases[] = {
      {"small amounts add up", {0.4f, 0.4f, 0.4f, 0.4f}, "u"},
      {"a large amount is one step", {1.5f, 0.6f}, "u"},
      {"down", {-0.5f, -0.5f, -1.0f}, "dd"},
      {"a step resets what was collected", {0.9f, 0.2f, -0.9f}, "u"},
      {"up and down cancel out", {0.6f, -0.6f, 0.6f, -0.6f}, ""},
      {"horizontal-only scrolling moves nothing", {0.0f, 0.0f}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string record;
    InputManager input;
    input.AddActionHandler(InputManager::kScrollId, 8, new Recorder(8, "u", record));
    input.AddActionHandler(InputManager::kScrollId, 16, new Recorder(16, "d", record));
    // Only handlers whose mask is exactly one step run for the wheel.
    input.AddActionHandler(InputManager::kScrollId, 24, new Recorder(24, "x", record));
    input.AddActionHandler(InputManager::kScrollId, 1, new Recorder(1, "p", record));
    // A step mask under another id is not the wheel.
    input.AddActionHandler(B::Key_W, 8, new Recorder(8, "w", record));
    for (float delta : c.deltas) {
      B::OnScrollEvent event;
      event.delta = delta;
      input.EventReceiver_OnEvent(event);
    }
    EXPECT_EQ(record, c.expected);
  }
}

TEST(InputManager, EventsArriveThroughTheEventManager) {
  std::string record;
  QF::EventManager events;
  InputManager input;
  events.Subscribe<B::OnMouseButtonEvent>(&input, B::kAllReceivers);
  events.Subscribe<B::OnKeyEvent>(&input, B::kAllReceivers);
  events.Subscribe<B::OnScrollEvent>(&input, B::kAllReceivers);
  input.AddActionHandler(B::Key_N, B::Release, new Recorder(B::Release, "N", record));
  input.AddActionHandler(0, B::Press, new Recorder(B::Press, "L", record));
  // Buttons beyond the third travel as 255 and are bound under -1.
  input.AddActionHandler(-1, B::Press, new Recorder(B::Press, "O", record));
  input.AddActionHandler(InputManager::kScrollId, 8, new Recorder(8, "U", record));

  const auto emit = [&events](auto event) { events.Emit(event, B::kAllReceivers); };
  emit(B::OnKeyEvent{B::Key_N, 0, B::Press});
  emit(B::OnKeyEvent{B::Key_N, 0, B::Release});
  emit(B::OnMouseButtonEvent{0, B::Press});
  emit(B::OnMouseButtonEvent{B::kOtherMouseButton, B::Press});
  emit(B::OnScrollEvent{1.0f});
  EXPECT_EQ(record, "NLOU");
}

// Runs a function of the test when executed.
class Action : public InputActionHandler {
 public:
  Action(int32_t mask, std::function<void()> run)
      : InputActionHandler(mask), m_run(std::move(run)) {}
  void Execute() override { m_run(); }

 private:
  std::function<void()> m_run;
};

TEST(InputManager, HandlersMayRegisterAndDispatchWhileTheyRun) {
  std::string record;
  InputManager input;
  bool registered = false;
  // The first handler registers one more under its own id and starts a dispatch of another
  // id; the handlers collected for the outer dispatch all still run, the new one only from
  // the next dispatch on.
  input.AddActionHandler(B::Key_N, B::Press, new Action(B::Press, [&] {
                           record += "1";
                           if (!registered) {
                             registered = true;
                             input.AddActionHandler(B::Key_N, B::Press,
                                                    new Recorder(B::Press, "n", record));
                           }
                           input.Dispatch(B::Key_M, B::Press);
                         }));
  input.AddActionHandler(B::Key_N, B::Press, new Recorder(B::Press, "2", record));
  input.AddActionHandler(B::Key_M, B::Press, new Recorder(B::Press, "m", record));
  input.Dispatch(B::Key_N, B::Press);
  EXPECT_EQ(record, "1m2");
  record.clear();
  input.Dispatch(B::Key_N, B::Press);
  EXPECT_EQ(record, "1m2n");
}

TEST(InputManager, TheManagerDeletesItsHandlers) {
  std::string record;
  int destroyed = 0;
  {
    QF::EventManager events;
    InputManager input;
    events.Subscribe<B::OnKeyEvent>(&input, B::kAllReceivers);
    input.AddActionHandler(B::Key_N, B::Press, new Recorder(B::Press, "a", record, &destroyed));
    input.AddActionHandler(B::Key_N, B::Press, new Recorder(B::Press, "b", record, &destroyed));
    input.AddActionHandler(B::Key_M, B::Press, new Recorder(B::Press, "c", record, &destroyed));
    input.AddActionHandler(B::Key_M, B::Press, nullptr);  // nothing to keep
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 3);
}

}  // namespace

// ---- owners: paused and removed handlers

namespace {

// Counts its own deletion so that a test can see when it went.
class OwnedHandler : public InputActionHandler {
 public:
  OwnedHandler(int32_t mask, std::function<void()> run, int* deleted)
      : InputActionHandler(mask), m_run(std::move(run)), m_deleted(deleted) {}
  ~OwnedHandler() override { ++*m_deleted; }
  void Execute() override { m_run(); }

 private:
  std::function<void()> m_run;
  int* m_deleted;
};

}  // namespace

TEST(InputManagerTest, OwnersPauseAndRemoveTheirHandlers) {
  InputManager input;
  int ownerA = 0, ownerB = 0, deleted = 0;
  std::vector<std::string> ran;
  input.AddActionHandler(5, 1, new OwnedHandler(1, [&] { ran.push_back("a"); }, &deleted), &ownerA);
  input.AddActionHandler(5, 1, new OwnedHandler(1, [&] { ran.push_back("b"); }, &deleted), &ownerB);
  input.AddActionHandler(6, 2, new OwnedHandler(2, [&] { ran.push_back("a6"); }, &deleted), &ownerA);

  input.SetHandlersPaused(&ownerA, true);
  input.Dispatch(5, 1);
  input.Dispatch(6, 2);
  EXPECT_EQ(ran, std::vector<std::string>({"b"}));
  input.SetHandlersPaused(&ownerA, false);
  input.Dispatch(6, 2);
  EXPECT_EQ(ran.back(), "a6");

  input.RemoveHandlersOf(&ownerA);
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(input.GetHandlerCount(5), 1u);
  EXPECT_EQ(input.GetHandlerCount(6), 0u);
  input.RemoveHandlersOf(nullptr);
  EXPECT_EQ(input.GetHandlerCount(5), 1u);
}

// A handler that removes its owner's handlers, itself included, during a dispatch: the later
// ones of that owner do not run, and all are deleted only after the dispatch.
TEST(InputManagerTest, RemovalDuringDispatchIsDeferred) {
  InputManager input;
  int owner = 0, other = 0, deleted = 0;
  std::vector<std::string> ran;
  input.AddActionHandler(9, 1, new OwnedHandler(1, [&] {
    ran.push_back("first");
    input.RemoveHandlersOf(&owner);
    EXPECT_EQ(deleted, 0);
  }, &deleted), &owner);
  input.AddActionHandler(9, 1, new OwnedHandler(1, [&] { ran.push_back("second"); }, &deleted), &owner);
  input.AddActionHandler(9, 1, new OwnedHandler(1, [&] { ran.push_back("other"); }, &deleted), &other);
  input.Dispatch(9, 1);
  EXPECT_EQ(ran, std::vector<std::string>({"first", "other"}));
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(input.GetHandlerCount(9), 1u);
}

// One owner types at a time: it gets every character and key until it gives the keyboard
// back, another owner is refused meanwhile, and a typist may end its typing from its own key.
TEST(InputManagerTest, OneOwnerTypesAtATimeAndGetsTheKeysUntilItEnds) {
  InputManager input;
  int owner = 0, other = 0;
  std::vector<std::string> got;
  EXPECT_FALSE(input.TypeCharacter('a')) << "nobody types: the window goes on as usual";
  EXPECT_FALSE(input.BeginTyping(nullptr, {}));
  Typist typist;
  typist.character = [&](uint32_t c) { got.push_back(std::string(1, char(c))); };
  typist.key = [&](TypingKey key, int32_t action) {
    got.push_back(key == TypingKey::Enter ? "enter" : "key");
    if (key == TypingKey::Enter && action == 2) input.EndTyping(&owner);
  };
  ASSERT_TRUE(input.BeginTyping(&owner, typist));
  EXPECT_TRUE(input.IsTypingFor(&owner));
  EXPECT_FALSE(input.BeginTyping(&other, {})) << "the keyboard is taken";
  EXPECT_TRUE(input.TypeCharacter('x'));
  EXPECT_TRUE(input.TypeKey(TypingKey::Other, 1));
  input.EndTyping(&other);
  EXPECT_TRUE(input.IsTypingFor(&owner)) << "only the owner ends its typing";
  EXPECT_TRUE(input.TypeKey(TypingKey::Enter, 2));
  EXPECT_FALSE(input.IsTyping());
  EXPECT_FALSE(input.TypeCharacter('y'));
  EXPECT_EQ(got, (std::vector<std::string>{"x", "key", "enter"}));
  EXPECT_TRUE(input.BeginTyping(&other, {})) << "free again";
  EXPECT_TRUE(input.TypeCharacter('z')) << "a typist without functions still takes the keys";
}
