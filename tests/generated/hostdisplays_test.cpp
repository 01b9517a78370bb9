// The in-world display and learning-module exports over a full Core (no GL), called as the
// managed host calls them: the shorter query forms are the full ones with their defaults,
// exercises run through their own virtual tables and are freed whole through the interface,
// records start from their documented values, and null arguments are refused before anything
// changes.
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core.h"
#include "foundation/learningmodules/exercisekinds.h"
#include "foundation/learningmodules/learningmodule.h"
#include "generated/hostrecorder.h"
#include "support/fakevr.h"
#include "support/tempdir.h"
#include "virtualdisplay/virtualdisplay.h"

extern "C" {
// Declared by hand with C linkage, so the linker matches these by name alone: a parameter or
// return type that differs from the real export still links and goes wrong at run time. Objects
// cross as void*, which the export casts back to the type it expects, and truth values cross as
// unsigned int.
void* CSharp_new_IExercise_Results();
void CSharp_delete_IExercise_Results(void* results);
const char* CSharp_IExercise_Results_explanation_get(void* results);
void CSharp_IExercise_Results_explanation_set(void* results, const char* text);
const char* CSharp_IExercise_Results_selectedAnswer_get(void* results);
const char* CSharp_IExercise_Results_correctAnswer_get(void* results);
int CSharp_IExercise_Results_possiblePoints_get(void* results);
int CSharp_IExercise_Results_earnedPoints_get(void* results);
float CSharp_IExercise_Results_elapsedTimeSeconds_get(void* results);
void CSharp_delete_IExercise(void* exercise);
void CSharp_IExercise_Start(void* exercise);
void CSharp_IExercise_Complete(void* exercise);
unsigned int CSharp_IExercise_GetIsStarted(void* exercise);
unsigned int CSharp_IExercise_GetIsCompleted(void* exercise);
void CSharp_IExercise_ElapseTime(void* exercise, float seconds);
void CSharp_IExercise_Reset(void* exercise);
void* CSharp_IExercise_GetResults(void* exercise);
const char* CSharp_IExercise_GetPrompt(void* exercise);
unsigned int CSharp_IExercise_OnPress(void* exercise, void* controller, void* other, void* button);
void CSharp_IExercise_SetCallback(void* exercise, void* callback);
void CSharp_IExercise_SetToolchain(void* exercise, void* toolchain);
// SWIG numbers the overloads of a function with a __SWIG_n suffix, since C linkage has no
// overloading. Here 0 takes no arguments and 1 takes the texts; the number is part of the name to
// link against.
void* CSharp_new_MultipleChoiceExercise__SWIG_0();
void* CSharp_new_MultipleChoiceExercise__SWIG_1(void* core, const char* prompt,
                                                const char* explanation, int points,
                                                void* options, const char* answer);
void CSharp_delete_MultipleChoiceExercise(void* exercise);
void* CSharp_MultipleChoiceExercise_SWIGUpcast(void* exercise);
const char* CSharp_MultipleChoiceExercise_GetAnswer(void* exercise);
void* CSharp_MultipleChoiceExercise_GetOptions(void* exercise);
unsigned int CSharp_MultipleChoiceExercise_GetIsFailable(void* exercise);
unsigned int CSharp_MultipleChoiceExercise_RequiresVR(void* exercise);
void CSharp_delete_StringList(void* list);

void* CSharp_new_LearningModule_ExerciseInfo();
void CSharp_delete_LearningModule_ExerciseInfo(void* entry);
int CSharp_LearningModule_ExerciseInfo_version_get(void* entry);
int CSharp_LearningModule_ExerciseInfo_type_get(void* entry);
void CSharp_LearningModule_ExerciseInfo_type_set(void* entry, int type);
void* CSharp_LearningModule_ExerciseInfo_exercise_get(void* entry);
void CSharp_LearningModule_ExerciseInfo_exercise_set(void* entry, void* exercise);
void* CSharp_new_LearningModule__SWIG_0();
void* CSharp_new_LearningModule__SWIG_1(const char* name);
void* CSharp_new_LearningModule__SWIG_2(void* other);
void CSharp_delete_LearningModule(void* module);
const char* CSharp_LearningModule_GetName(void* module);
void CSharp_LearningModule_AddExercise(void* module, void* entry);
void* CSharp_LearningModule_GetExercises(void* module);
void CSharp_delete_ExerciseInfoList(void* list);
void* CSharp_new_LearningModuleLoader(void* core);
void CSharp_delete_LearningModuleLoader(void* loader);
void* CSharp_LearningModuleLoader_LoadFromXML(void* loader, const char* path);
const char* CSharp_LearningModuleLoader_GetErrorMessage(void* loader);
void CSharp_delete_LearningModuleList(void* list);
void* CSharp_new_LearningModuleState(void* core);
void CSharp_delete_LearningModuleState(void* state);
unsigned int CSharp_LearningModuleState_IsRunning(void* state);
void CSharp_LearningModuleState_RunLearningModule(void* state, void* module);
unsigned int CSharp_LearningModuleState_OnPress(void* state, void* controller, void* other,
                                                void* button);

int CSharp_VirtualDisplay_GetMask(int view);
void* CSharp_VirtualDisplay_GetIntersection__SWIG_0(void* display, void* controller,
                                                    unsigned int menusOpen);
void* CSharp_VirtualDisplay_GetIntersection__SWIG_1(void* display, void* controller);
void* CSharp_VirtualDisplay_GetIntersection__SWIG_2(void* display, void* origin, void* direction,
                                                    int controller, unsigned int menusOpen,
                                                    unsigned int remote);
void* CSharp_VirtualDisplay_GetIntersection__SWIG_3(void* display, void* origin, void* direction,
                                                    int controller, unsigned int menusOpen);
void* CSharp_VirtualDisplay_GetIntersection__SWIG_4(void* display, void* origin, void* direction,
                                                    int controller);
void CSharp_VirtualDisplay_SetControllers(void* display, void* controller0, void* controller1);
void CSharp_VirtualDisplay_SetHandleObjectTransform(void* display, void* transform);
void CSharp_VirtualDisplay_SetRadialTransform(void* display, void* transform, unsigned int right);
void CSharp_VirtualDisplay_SetHandleObject(void* display, void* handle);
void CSharp_VirtualDisplay_SetScreenSize(void* display, void* sizes);
void CSharp_VirtualDisplay_CursorDown(void* display, void* hit);
void CSharp_VirtualDisplay_Draw__SWIG_1(void* display, void* camera, unsigned int menusOpen);
void* CSharp_VirtualDisplay_GetHandleObject(void* display);
void CSharp_delete_InteractivePointPtr(void* handle);
void* CSharp_new_MenuViewIntersection();
void CSharp_delete_MenuViewIntersection(void* hit);
void CSharp_VirtualDisplay_SetIsLocationLocked(void* display, unsigned int locked);
void CSharp_VirtualDisplay_ResetPosition__SWIG_1(void* display);
}

namespace {

using OvTest::ExpectRaisedNull;
using OvTest::HostRecorder;
using ControllerPtr = std::shared_ptr<QF::VR::IController>;

// An exercise of the test's own: the interface's flags and results, and its destruction.
class CountedExercise : public IExercise {
 public:
  // Keeps a reference to the caller's counter, so the counter has to outlive the exercise. The
  // tests declare it as a local before they make the exercise.
  explicit CountedExercise(int& destroyed) : m_destroyed(destroyed) {}
  // Runs when a delete through IExercise reaches the derived class, so a count of 1 afterwards
  // shows that the whole object went, and went once.
  ~CountedExercise() override { ++m_destroyed; }
  void Init(Core* core) override { InitCommon(core); }
  bool GetIsFailable() override { return true; }
  std::string GetPrompt() override { return "own prompt"; }

 private:
  int& m_destroyed;
};

// Takes ownership of both intersections: it compares four fields exactly and then frees them, so
// neither pointer may be used after the call. Both must be non-null, as they are read without a
// check. EXPECT does not leave the function, so the two deletes are reached even when a field
// differs.
void ExpectSameHit(void* a, void* b) {
  const auto& x = *static_cast<MenuViewIntersection*>(a);
  const auto& y = *static_cast<MenuViewIntersection*>(b);
  EXPECT_EQ(x.distance, y.distance);
  EXPECT_EQ(x.normalizedPosition, y.normalizedPosition);
  EXPECT_EQ(x.view, y.view);
  EXPECT_EQ(x.id, y.id);
  CSharp_delete_MenuViewIntersection(a);
  CSharp_delete_MenuViewIntersection(b);
}

class HostDisplays : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_display = m_core->GetVirtualDisplay();
    // Upright at the origin, its front towards a viewer at (0, -1, 0).
    glm::mat4 placement(1.0f);
    // glm stores columns, so these two say where the display's own axes go: local y (0, 1, 0)
    // becomes world z, which stands it upright, and local z (0, 0, 1) becomes (0, -1, 0), the
    // viewer's side. Local x stays, so the whole is a quarter turn about x.
    placement[1] = glm::vec4(0, 0, 1, 0);
    placement[2] = glm::vec4(0, -1, 0, 0);
    // The export takes the placement of the handle and not of the display, so the wanted placement
    // is multiplied by the handle's offset. Standing on the right, the offset is applied first, in
    // the display's own space, and the turn after it.
    glm::mat4 transform = placement * m_display->GetHandleOffset();
    CSharp_VirtualDisplay_SetHandleObjectTransform(m_display, &transform);
  }
  // Declared before the Core so that it is built first and destroyed last: members go in reverse
  // order, and the recorder is still there while the Core shuts down.
  HostRecorder m_recorder;
  std::unique_ptr<Core> m_core;
  // The Core's display as a plain pointer, not deleted here and not to be used once m_core is
  // gone.
  VirtualDisplay* m_display = nullptr;
};

TEST_F(HostDisplays, TheShorterQueriesPassTheirDefaults) {
  EXPECT_EQ(CSharp_VirtualDisplay_GetMask(0), 1);
  // The mask is not one bit shifted by the view number: view 9 gives 32, which is 1 << 5, where 1
  // << 9 would be 512. View 12 has no bit and gives 0.
  EXPECT_EQ(CSharp_VirtualDisplay_GetMask(9), 32);
  EXPECT_EQ(CSharp_VirtualDisplay_GetMask(12), 0);

  glm::vec3 eye(0.0f, -1.0f, 0.0f);
  glm::vec3 towards(0.0f, 1.0f, 0.0f);
  // The form with every argument spelled out: controller 0, menus open, not remote. Looking along
  // +y from y = -1, the ray meets the display at the origin, hence view 0 and a distance above
  // zero.
  void* full = CSharp_VirtualDisplay_GetIntersection__SWIG_2(m_display, &eye, &towards, 0, 1, 0);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(static_cast<MenuViewIntersection*>(full)->view, 0);
  EXPECT_GT(static_cast<MenuViewIntersection*>(full)->distance, 0.0f);
  // Form 3 leaves out the last argument, remote, and has to agree with the 0 passed above.
  // ExpectSameHit frees full as well, so full is gone from here on.
  ExpectSameHit(CSharp_VirtualDisplay_GetIntersection__SWIG_3(m_display, &eye, &towards, 0, 1),
                full);
  // Form 4 leaves the menus argument to its default too. Its hit is checked for the view alone and
  // freed here, not compared with the full form, which was asked with the menus open.
  void* restricted = CSharp_VirtualDisplay_GetIntersection__SWIG_4(m_display, &eye, &towards, 0);
  EXPECT_EQ(static_cast<MenuViewIntersection*>(restricted)->view, 0);
  CSharp_delete_MenuViewIntersection(restricted);

  // A controller at the viewer's place, pointing at the display.
  auto right = std::make_shared<OvTest::FakeController>();
  auto left = std::make_shared<OvTest::FakeController>();
  right->SetPosition(eye);
  // The export reads its void* as a pointer to shared_ptr<IController>. A
  // shared_ptr<FakeController> is another type, and a cast from void* cannot convert it, so the
  // pointers are converted first and the addresses of the converted ones are passed.
  ControllerPtr rightPtr = right;
  ControllerPtr leftPtr = left;
  CSharp_VirtualDisplay_SetControllers(m_display, &rightPtr, &leftPtr);
  EXPECT_EQ(m_display->GetController(true), rightPtr);
  // Here the shorter form leaves out the menus argument and must match the call that passes 1.
  // Both hits are freed by the helper.
  ExpectSameHit(CSharp_VirtualDisplay_GetIntersection__SWIG_1(m_display, &rightPtr),
                CSharp_VirtualDisplay_GetIntersection__SWIG_0(m_display, &rightPtr, 1));
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  // Locked in place, the request without levelling is still only a request.
  CSharp_VirtualDisplay_SetIsLocationLocked(m_display, 1);
  // The form without arguments. With the location locked it leaves no placement pending.
  CSharp_VirtualDisplay_ResetPosition__SWIG_1(m_display);
  EXPECT_FALSE(m_display->IsPlacementPending());
}

TEST_F(HostDisplays, NullArgumentsAreRefusedBeforeTheDisplayChanges) {
  ControllerPtr controller = std::make_shared<OvTest::FakeController>();
  glm::vec3 eye(0.0f);
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // The wording follows the parameter's kind: SWIG says "Attempt to dereference null" for a value
  // it would have to copy and "type is null" for a reference. In the SetControllers row a good
  // controller stands before the null one, so the refusal has to come before either is stored. The
  // lambdas capture by reference and run while this scope is alive.
  const std::vector<Case> cases = {
      {[&] { CSharp_VirtualDisplay_GetIntersection__SWIG_0(m_display, nullptr, 1); },
       "Attempt to dereference null QF::VR::IControllerPtr"},
      {[&] { CSharp_VirtualDisplay_SetControllers(m_display, &controller, nullptr); },
       "Attempt to dereference null QF::VR::IControllerPtr"},
      {[&] { CSharp_VirtualDisplay_GetIntersection__SWIG_4(m_display, &eye, nullptr, 0); },
       "Attempt to dereference null glm::vec3"},
      {[&] { CSharp_VirtualDisplay_SetRadialTransform(m_display, nullptr, 1); },
       "glm::mat4 & type is null"},
      {[&] { CSharp_VirtualDisplay_SetHandleObjectTransform(m_display, nullptr); },
       "glm::mat4 const & type is null"},
      {[&] { CSharp_VirtualDisplay_SetScreenSize(m_display, nullptr); },
       "QF::ScreenBufferSizes const & type is null"},
      {[&] { CSharp_VirtualDisplay_SetHandleObject(m_display, nullptr); },
       "Attempt to dereference null InteractivePointPtr"},
      {[&] { CSharp_VirtualDisplay_CursorDown(m_display, nullptr); },
       "Attempt to dereference null MenuViewIntersection"},
      {[&] { CSharp_VirtualDisplay_Draw__SWIG_1(m_display, nullptr, 1); },
       "Attempt to dereference null QF::Camera"},
  };
  // A copy of the pointer, so the later comparison is by identity: the same controller must still
  // be in place after the refused calls.
  const ControllerPtr before = m_display->GetController(false);
  for (const Case& c : cases) {
    c.call();
    // Checked after each call, so that a message is matched to the call that raised it. The helper
    // also takes the exception off the record; the exercise test below relies on that when it
    // expects an empty record at its end.
    ExpectRaisedNull(c.message);
  }
  EXPECT_EQ(m_display->GetController(false), before);

  // The getter hands out a new shared_ptr on the heap that shares the display's handle object.
  // Freeing it drops one reference and leaves the display's own in place.
  void* handle = CSharp_VirtualDisplay_GetHandleObject(m_display);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(*static_cast<std::shared_ptr<InteractivePointObject>*>(handle),
            m_display->GetHandleObject());
  CSharp_delete_InteractivePointPtr(handle);
  void* hit = CSharp_new_MenuViewIntersection();
  EXPECT_EQ(static_cast<MenuViewIntersection*>(hit)->view, 0);
  EXPECT_EQ(static_cast<MenuViewIntersection*>(hit)->distance, 0.0f);
  CSharp_delete_MenuViewIntersection(hit);
}

TEST(HostExercises, ResultsStartAsNotAvailableWithOnePossiblePoint) {
  HostRecorder recorder;
  void* results = CSharp_new_IExercise_Results();
  EXPECT_STREQ(CSharp_IExercise_Results_explanation_get(results), "N/A");
  EXPECT_STREQ(CSharp_IExercise_Results_selectedAnswer_get(results), "N/A");
  EXPECT_STREQ(CSharp_IExercise_Results_correctAnswer_get(results), "N/A");
  EXPECT_EQ(CSharp_IExercise_Results_possiblePoints_get(results), 1);
  EXPECT_EQ(CSharp_IExercise_Results_earnedPoints_get(results), 0);
  EXPECT_EQ(CSharp_IExercise_Results_elapsedTimeSeconds_get(results), 0.0f);
  // A null text is refused before the field is assigned, so the explanation still reads N/A
  // afterwards.
  CSharp_IExercise_Results_explanation_set(results, nullptr);
  ExpectRaisedNull("null string");
  EXPECT_STREQ(CSharp_IExercise_Results_explanation_get(results), "N/A");
  CSharp_delete_IExercise_Results(results);
}

TEST(HostExercises, AnExerciseKeepsItsTimeOverAResetAndIsFreedWhole) {
  HostRecorder recorder;
  int destroyed = 0;
  // Held as IExercise* and not as the derived type, because the exports cast their void* to
  // IExercise*, and that cast cannot adjust a pointer of another type.
  IExercise* exercise = new CountedExercise(destroyed);
  EXPECT_STREQ(CSharp_IExercise_GetPrompt(exercise), "own prompt");
  // The time is added before Start: 0.5 + 0.5 gives the 1.0 read from the results below, after
  // Start, Complete and Reset. None of the three clears it, while Reset does clear the started and
  // completed flags.
  CSharp_IExercise_ElapseTime(exercise, 0.5f);
  CSharp_IExercise_ElapseTime(exercise, 0.5f);
  CSharp_IExercise_Start(exercise);
  CSharp_IExercise_Complete(exercise);
  EXPECT_TRUE(CSharp_IExercise_GetIsStarted(exercise));
  EXPECT_TRUE(CSharp_IExercise_GetIsCompleted(exercise));
  CSharp_IExercise_Reset(exercise);
  EXPECT_FALSE(CSharp_IExercise_GetIsStarted(exercise));
  EXPECT_FALSE(CSharp_IExercise_GetIsCompleted(exercise));
  // Read on the object itself, as the declarations above have no export for the stopped flag.
  EXPECT_FALSE(exercise->GetIsStopped());
  void* results = CSharp_IExercise_GetResults(exercise);
  EXPECT_FLOAT_EQ(CSharp_IExercise_Results_elapsedTimeSeconds_get(results), 1.0f);
  CSharp_delete_IExercise_Results(results);

  ControllerPtr controller = std::make_shared<OvTest::FakeController>();
  // The first null argument is the one named. Here both controllers are good and the button is
  // reported; in the next call the first controller and the button are null and the controller is
  // reported. A refused call returns 0.
  EXPECT_FALSE(CSharp_IExercise_OnPress(exercise, &controller, &controller, nullptr));
  ExpectRaisedNull("Attempt to dereference null QF::VR::IController::Button");
  EXPECT_FALSE(CSharp_IExercise_OnPress(exercise, nullptr, &controller, nullptr));
  ExpectRaisedNull("Attempt to dereference null QF::VR::IControllerPtr");
  CSharp_IExercise_SetCallback(exercise, nullptr);
  ExpectRaisedNull("Attempt to dereference null std::function< void () >");
  CSharp_IExercise_SetToolchain(exercise, nullptr);
  ExpectRaisedNull("Attempt to dereference null std::shared_ptr< Toolchain >");

  // Through the interface, the whole exercise goes.
  CSharp_delete_IExercise(exercise);
  EXPECT_EQ(destroyed, 1);
  // Deleting null is accepted and raises nothing, as the empty record shows.
  CSharp_delete_IExercise(nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST(HostExercises, AMultipleChoiceExerciseIsMadeFromItsTexts) {
  HostRecorder recorder;
  std::vector<std::string> options = {"a", "b", "c"};
  // The Core is passed as null and accepted here, whereas the module loader and the run state
  // below refuse a null Core.
  void* exercise = CSharp_new_MultipleChoiceExercise__SWIG_1(nullptr, "Which?", "Because.", 3,
                                                             &options, "b");
  ASSERT_NE(exercise, nullptr);
  void* base = CSharp_MultipleChoiceExercise_SWIGUpcast(exercise);
  // The upcast gives the IExercise part of the object, which here lies at the same address. The
  // IExercise exports are to be given the upcast pointer, as a void* carries no type to convert
  // from.
  EXPECT_EQ(base, exercise);
  EXPECT_STREQ(CSharp_IExercise_GetPrompt(base), "Which?");
  EXPECT_STREQ(CSharp_MultipleChoiceExercise_GetAnswer(exercise), "b");
  // A list of the caller's own on the heap, to be freed with the StringList export and not with
  // the exercise.
  void* copy = CSharp_MultipleChoiceExercise_GetOptions(exercise);
  EXPECT_EQ(*static_cast<std::vector<std::string>*>(copy), options);
  CSharp_delete_StringList(copy);
  EXPECT_FALSE(CSharp_MultipleChoiceExercise_GetIsFailable(exercise));
  EXPECT_FALSE(CSharp_MultipleChoiceExercise_RequiresVR(exercise));
  EXPECT_EQ(static_cast<IExercise*>(base)->GetVersion(), k_mutipleChoiceExerciseVersion);
  // Frees the object that base points to as well, so neither pointer may be used after this.
  CSharp_delete_MultipleChoiceExercise(exercise);

  struct Case {
    const char* prompt;
    const char* explanation;
    std::vector<std::string>* options;
    const char* answer;
    const char* message;
  };
  // The first null moves one argument to the right with each row. In the third row the options and
  // the answer are both null and the options are named, so the check stops at the first one it
  // meets.
  for (const Case& c : std::vector<Case>{
           {nullptr, nullptr, nullptr, nullptr, "null string"},
           {"p", nullptr, &options, "a", "null string"},
           {"p", "e", nullptr, nullptr, "std::vector< std::string > const & type is null"},
           {"p", "e", &options, nullptr, "null string"}}) {
    // A refused constructor returns null, so there is nothing to free.
    EXPECT_EQ(CSharp_new_MultipleChoiceExercise__SWIG_1(nullptr, c.prompt, c.explanation, 1,
                                                        c.options, c.answer),
              nullptr);
    ExpectRaisedNull(c.message);
  }
  void* plain = CSharp_new_MultipleChoiceExercise__SWIG_0();
  EXPECT_STREQ(CSharp_MultipleChoiceExercise_GetAnswer(plain), "");
  CSharp_delete_MultipleChoiceExercise(plain);
}

TEST(HostLearningModules, ModulesAndEntriesCrossAsCopies) {
  HostRecorder recorder;
  void* entry = CSharp_new_LearningModule_ExerciseInfo();
  EXPECT_EQ(CSharp_LearningModule_ExerciseInfo_version_get(entry), k_learningModuleVersion);
  EXPECT_EQ(CSharp_LearningModule_ExerciseInfo_type_get(entry), 2048);
  // Points at the entry's own shared_ptr and not at a copy: after the setter below, *slot gives
  // the new exercise. It is valid until the entry is freed.
  auto* slot = static_cast<std::shared_ptr<IExercise>*>(
      CSharp_LearningModule_ExerciseInfo_exercise_get(entry));
  EXPECT_EQ(*slot, nullptr);
  int destroyed = 0;
  std::shared_ptr<IExercise> exercise = std::make_shared<CountedExercise>(destroyed);
  CSharp_LearningModule_ExerciseInfo_exercise_set(entry, &exercise);
  EXPECT_EQ(*slot, exercise);
  // Refused before the assignment, so the entry keeps the exercise it had.
  CSharp_LearningModule_ExerciseInfo_exercise_set(entry, nullptr);
  ExpectRaisedNull("Attempt to dereference null IExercisePtr");
  EXPECT_EQ(*slot, exercise);
  CSharp_LearningModule_ExerciseInfo_type_set(entry, IExercise::PromptExercise);

  void* module = CSharp_new_LearningModule__SWIG_1("Cells");
  EXPECT_STREQ(CSharp_LearningModule_GetName(module), "Cells");
  // The entry stays the test's to free after it is added. The refused null in the next call adds
  // nothing, which is why the list read below has one element.
  CSharp_LearningModule_AddExercise(module, entry);
  CSharp_LearningModule_AddExercise(module, nullptr);
  ExpectRaisedNull("LearningModule::ExerciseInfo const & type is null");
  void* copy = CSharp_new_LearningModule__SWIG_2(module);
  void* entries = CSharp_LearningModule_GetExercises(copy);
  const auto& list = *static_cast<std::vector<LearningModule::ExerciseInfo>*>(entries);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].type, IExercise::PromptExercise);
  // The entries are copied but the exercise is shared: the same pointer went from the entry to the
  // module, its copy and the list.
  EXPECT_EQ(list[0].exercise, exercise);
  CSharp_delete_ExerciseInfoList(entries);
  for (void* m : {module, copy}) CSharp_delete_LearningModule(m);
  CSharp_delete_LearningModule_ExerciseInfo(entry);
  // By now the list, both modules and the entry are freed, so this local pointer is the last owner
  // and its reset destroys the exercise. A holder that leaked would leave destroyed at 0.
  exercise.reset();
  EXPECT_EQ(destroyed, 1);

  EXPECT_EQ(CSharp_new_LearningModule__SWIG_1(nullptr), nullptr);
  ExpectRaisedNull("null string");
  EXPECT_EQ(CSharp_new_LearningModule__SWIG_2(nullptr), nullptr);
  ExpectRaisedNull("LearningModule const & type is null");
  void* empty = CSharp_new_LearningModule__SWIG_0();
  EXPECT_STREQ(CSharp_LearningModule_GetName(empty), "");
  CSharp_delete_LearningModule(empty);
}

TEST(HostLearningModules, TheLoaderAndTheRunStateServeACore) {
  OvTest::TempDir folder;
  HostRecorder recorder;
  Core core;
  // The loader here and the state below are both made over the local Core, and both are freed
  // before it goes out of scope.
  void* loader = CSharp_new_LearningModuleLoader(&core);
  const std::string missing = (folder.Path() / "missing.xml").string();
  // A path that does not exist gives an empty list, not null, and the reason is read from the
  // loader. A null path is a refused call instead: null comes back and an exception is recorded.
  void* modules = CSharp_LearningModuleLoader_LoadFromXML(loader, missing.c_str());
  ASSERT_NE(modules, nullptr);
  EXPECT_TRUE(static_cast<std::vector<LearningModule>*>(modules)->empty());
  EXPECT_STREQ(CSharp_LearningModuleLoader_GetErrorMessage(loader), "  The file is invalid");
  CSharp_delete_LearningModuleList(modules);
  EXPECT_EQ(CSharp_LearningModuleLoader_LoadFromXML(loader, nullptr), nullptr);
  ExpectRaisedNull("null string");
  CSharp_delete_LearningModuleLoader(loader);

  void* state = CSharp_new_LearningModuleState(&core);
  EXPECT_FALSE(CSharp_LearningModuleState_IsRunning(state));
  CSharp_LearningModuleState_RunLearningModule(state, nullptr);
  ExpectRaisedNull("LearningModule const & type is null");
  ControllerPtr controller = std::make_shared<OvTest::FakeController>();
  // The first controller is good, so the second is the first null met, and it is named rather than
  // the button after it.
  EXPECT_FALSE(CSharp_LearningModuleState_OnPress(state, &controller, nullptr, nullptr));
  ExpectRaisedNull("Attempt to dereference null QF::VR::IControllerPtr");
  EXPECT_FALSE(CSharp_LearningModuleState_IsRunning(state));
  CSharp_delete_LearningModuleState(state);

  EXPECT_EQ(CSharp_new_LearningModuleLoader(nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null Core");
  EXPECT_EQ(CSharp_new_LearningModuleState(nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null Core");
}

}  // namespace
