// Tool entities on their own (no Core): type ids, slots and lookups, the dispatch order,
// the first-use scene set-up and the tool factory's list reading.
#include "toolchain/tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolchain/defaulttooldevices.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

namespace {

// Components of test-only classes, each with an id of its own.
template <int N>
class Probe : public ToolComponent {
 public:
  explicit Probe(Tool* tool) : ToolComponent(tool) {}
};
class SceneA : public ToolScene {
 public:
  explicit SceneA(Tool* tool) : ToolScene(tool) {}
};
class SceneB : public ToolScene {
 public:
  explicit SceneB(Tool* tool) : ToolScene(tool) {}
};
// This class is looked up but not added to a tool. Its id is first asked for by the Find call in
// the lookup test, after Probe<3> already has one, so the id lies past the end of that tool's
// component vector.
class NeverAskedFor : public ToolComponent {
 public:
  explicit NeverAskedFor(Tool* tool) : ToolComponent(tool) {}
};

// A component that records its calls into a shared log and answers `handles`.
class Recorder : public ToolComponent {
 public:
  // The log pointer must be set before a press reaches the component, because OnButtonPress writes
  // through it without a null check. The controller and button arguments are ignored, so tests may
  // pass null controllers.
  explicit Recorder(Tool* tool) : ToolComponent(tool) {}
  bool OnButtonPress(ControllerPtr, ControllerPtr, Button) override {
    log->push_back(label);
    return handles;
  }
  std::vector<std::string>* log = nullptr;
  std::string label;
  bool handles = false;
};

}  // namespace

TEST(ToolTypeIds, AreDenseStableAndSharedByScenesAndMenuHandlers) {
  // Ids are counted out at the first request for a class. Two separate statements fix the order of
  // the requests, and Probe<1> and Probe<2> appear in no other test, so the second id directly
  // follows the first.
  const int first = ComponentTypeId<Probe<1>>();
  const int second = ComponentTypeId<Probe<2>>();
  EXPECT_EQ(second, first + 1);
  // Counted ids never land on the typed lookups' fixed slots.
  EXPECT_GE(first, kFixedComponentSlots);
  EXPECT_NE(ComponentTypeId<Probe<1>>(), ComponentTypeId<DefaultToolDevices>());
  EXPECT_EQ(ComponentTypeId<Probe<1>>(), first);
  EXPECT_EQ(ComponentTypeId<SceneA>(), GetToolSceneTypeId());
  EXPECT_EQ(ComponentTypeId<SceneB>(), GetToolSceneTypeId());
  EXPECT_EQ(ComponentTypeId<ToolScene>(), GetToolSceneTypeId());
  EXPECT_NE(GetToolMenuHandlerTypeId(), GetToolSceneTypeId());
}

TEST(ToolLookup, BeyondTheVectorGivesNullWithoutGrowingIt) {
  Tool tool(nullptr, "t");
  // The type id is the index into the component vector, so adding one component makes the vector
  // id + 1 long, with the places below it present but empty. An id of 9 would give a size of 10.
  tool.AddComponent<Probe<3>>();
  const size_t size = tool.GetComponents().size();
  EXPECT_EQ(size, size_t(ComponentTypeId<Probe<3>>()) + 1);
  EXPECT_EQ(tool.Find<NeverAskedFor>(), nullptr);
  EXPECT_EQ(tool.GetDevices(), nullptr);
  EXPECT_EQ(tool.GetComponents().size(), size);
}

TEST(ToolLookup, OneSceneSlotKeepsTheLastScene) {
  Tool tool(nullptr, "t");
  tool.AddComponent<SceneA>();
  // Both scene classes answer with the ToolScene id, so SceneB takes the place of SceneA instead
  // of landing beside it.
  SceneB* b = tool.AddComponent<SceneB>();
  EXPECT_EQ(tool.GetScene(), b);
  EXPECT_EQ(tool.GetSceneComponent(), b);
  // The same class twice keeps the second.
  Probe<4>* p1 = tool.AddComponent<Probe<4>>();
  Probe<4>* p2 = tool.AddComponent<Probe<4>>();
  EXPECT_NE(p1, p2);
  EXPECT_EQ(tool.Find<Probe<4>>(), p2);
}

namespace {
// One row of the dispatch table. The strings in `called` are slot indices in the order the calls
// are expected, and `handled` is the expected result of DispatchInput.
struct DispatchCase {
  const char* name;
  // Mode (Q or A), priority, answer per component in slot order.
  std::vector<std::tuple<char, int, bool>> components;
  std::vector<std::string> called;
  bool handled;
};
}  // namespace

namespace {
// A slot belongs to a type, so four recorders in one tool need four types. With plain Recorder
// each AddComponent would replace the one before.
struct R0 : Recorder {
  using Recorder::Recorder;
};
struct R1 : Recorder {
  using Recorder::Recorder;
};
struct R2 : Recorder {
  using Recorder::Recorder;
};
struct R3 : Recorder {
  using Recorder::Recorder;
};
}  // namespace

TEST(ToolDispatch, AlwaysFirstThenQueueByPriorityUntilHandled) {
  // A braced list is evaluated from left to right, so R0 to R3 get rising ids here, before
  // AddComponent could ask for them. The assertion guards this, since the expected orders below
  // are written in terms of slots.
  const int ids[4] = {ComponentTypeId<R0>(), ComponentTypeId<R1>(), ComponentTypeId<R2>(),
                      ComponentTypeId<R3>()};
  ASSERT_TRUE(ids[0] < ids[1] && ids[1] < ids[2] && ids[2] < ids[3]);
  // In "order" the Always components in slots 1 and 3 come first, then the queue from the highest
  // priority down: slot 2 with 9, slot 0 with 5. In the second case slot 1 answers true, yet slot
  // 3 is still called, and only the queue is dropped. In the third, priority 9 declines, 5
  // handles, and 1 is not reached.
  const std::vector<DispatchCase> cases = {
      {"order",
       {{'Q', 5, false}, {'A', 0, false}, {'Q', 9, false}, {'A', 0, false}},
       {"1", "3", "2", "0"},
       false},
      {"true Always stops the queue",
       {{'Q', 5, false}, {'A', 0, true}, {'Q', 9, false}, {'A', 0, false}},
       {"1", "3"},
       true},
      {"queue stops at the first that handles",
       {{'Q', 5, true}, {'Q', 9, false}, {'Q', 1, false}},
       {"1", "0"},
       true},
      {"equal priorities keep slot order", {{'Q', 2, false}, {'Q', 2, false}}, {"0", "1"}, false},
      {"nothing", {}, {}, false},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto tool = std::make_shared<Tool>(nullptr, "t");
    std::vector<std::string> log;
    // Distinct classes for distinct slots; their ids were asked for in slot order.
    Recorder* slots[4] = {nullptr, nullptr, nullptr, nullptr};
    if (c.components.size() > 0) slots[0] = tool->AddComponent<R0>();
    if (c.components.size() > 1) slots[1] = tool->AddComponent<R1>();
    if (c.components.size() > 2) slots[2] = tool->AddComponent<R2>();
    if (c.components.size() > 3) slots[3] = tool->AddComponent<R3>();
    for (size_t i = 0; i < c.components.size(); ++i) {
      const auto& [mode, priority, answer] = c.components[i];
      slots[i]->log = &log;
      slots[i]->label = std::to_string(i);
      slots[i]->handles = answer;
      slots[i]->SetInputMode(mode == 'A' ? ToolComponent::Always : ToolComponent::Queue);
      slots[i]->SetPriority(priority);
    }
    // The order depends on modes and priorities, which were changed after the components were
    // added, so the sort has to come after the loop above.
    tool->SortComponents();
    const bool handled = Tool::DispatchInput(tool, [](const Tool::ComponentPtr& component) {
      return component->OnButtonPress(nullptr, nullptr, QF::VR::IController::Trigger);
    });
    EXPECT_EQ(log, c.called);
    EXPECT_EQ(handled, c.handled);
  }
}

TEST(ToolDispatch, EmptyToolHandleCallsNothing) {
  bool called = false;
  // The callback would return true and set the flag, so a stray call would show up in both
  // expectations.
  EXPECT_FALSE(Tool::DispatchInput(nullptr, [&](const Tool::ComponentPtr&) {
    called = true;
    return true;
  }));
  EXPECT_FALSE(called);
}

TEST(ToolSceneSetUp, WithoutASceneStaysPending) {
  Tool tool(nullptr, "t");
  tool.AddComponent<Probe<5>>();
  // Probe<5> is not a scene, so InitScene finds nothing to set up and the pending flag must
  // survive the call.
  tool.InitScene();
  EXPECT_TRUE(tool.GetSceneInitPending());
}

TEST(ToolTexts, ComeAsIconDisplayNameDescription) {
  Tool tool(nullptr, "t");
  // Three different letters make a swap visible: the joined text is "idx" only if icon, display
  // name and description come back in that order.
  tool.SetIcons("i", "d", "x");
  std::string icon, display, description;
  tool.GetTexts(icon, display, description);
  EXPECT_EQ(icon + display + description, "idx");
  EXPECT_EQ(tool.GetTextList(), (std::vector<std::string>{"i", "d", "x"}));
}
