// The six kinds of exercise, with the fields a presentation file stores for each and how
// each one runs.
//
// Menu-driven kinds (menuexercises.cpp): a multiple-choice question on the virtual display's
// menu, a sequence of menu actions, the selection of a named mesh. Controller-driven kinds
// (controllerexercises.cpp): a chord of controller buttons, a prompt with a floating
// Continue button, having the right tools active. Every kind has a default constructor with
// empty texts, 0 points and its record version (2 for multiple choice, 1 otherwise) that
// the record reader fills, and one taking the core, prompt, explanation, points and its own
// fields. No kind is failable; only multiple choice runs without a headset.
// Thread safety: none; the frame thread (GUI actions and controller events arrive there).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/learningmodules/iexercise.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class InteractivePointDualTransformation;
namespace QF {
class Texture;
}

// The record version of multiple-choice exercises; 2 added the points.
constexpr int32_t k_mutipleChoiceExerciseVersion = 2;

// Follows a list of menu actions, in order. Subscribed to the GUI actions of every widget
// from Init until Complete or Stop, so it also follows actions taken while an earlier
// exercise of the module is current.
class MenuExercise : public IExercise, public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  // One step: the GUI action to perform and the prompt shown for it. An empty text matches
  // anything; checked and pressed match "true" or "false" against the event's flag.
  struct MenuEvent {
    std::string action;
    std::string argument;
    std::string checked;
    std::string pressed;
    std::string prompt;
  };
  MenuExercise() : IExercise(1) {}
  MenuExercise(Core* core, std::string prompt, std::string explanation, int32_t points,
               std::vector<MenuEvent> steps)
      : IExercise(core, std::move(prompt), std::move(explanation), points),
        m_events(std::move(steps)) {}
  ~MenuExercise() override;

  void Init(Core* core) override;
  void Update(float seconds) override;
  void Stop() override;
  void Complete() override;
  bool GetIsFailable() override { return false; }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;

  std::vector<MenuEvent>& GetEvents() { return m_events; }
  const std::vector<MenuEvent>& GetEvents() const { return m_events; }
  // The index of the step waited for; the step count once all matched.
  size_t GetCurrentStep() const { return m_current; }
  // Whether `action` fulfils `step` (exact, case-sensitive texts).
  static bool Matches(const MenuEvent& step, const QF::BasicEvents::GUIAction& action);

 private:
  void Unsubscribe();

  std::vector<MenuEvent> m_events;
  size_t m_current = 0;
};

// Picks one of several answers on the multiple-choice menu of the virtual display.
class MultipleChoiceExercise : public IExercise {
 public:
  MultipleChoiceExercise() : IExercise(k_mutipleChoiceExerciseVersion) {}
  MultipleChoiceExercise(Core* core, std::string prompt, std::string explanation, int32_t points,
                         std::vector<std::string> options, std::string answer)
      : IExercise(core, std::move(prompt), std::move(explanation), points,
                  k_mutipleChoiceExerciseVersion),
        m_options(std::move(options)),
        m_answer(std::move(answer)) {}

  void Init(Core* core) override;
  // Pushes the menu with the question and options; hides views 1 and 4 of the display.
  void Start() override;
  // Pop the menu and show views 1 and 4 again.
  void Stop() override;
  void Complete() override;
  bool GetIsFailable() override { return false; }
  bool RequiresVR() override { return false; }
  // The menu's answer handler: completes, tells right from wrong on the HUD, scores.
  void OnAnswer(const std::string& chosen);

  std::vector<std::string> GetOptions() const { return m_options; }
  std::vector<std::string>& GetOptions() { return m_options; }
  std::string GetAnswer() const { return m_answer; }
  void SetAnswer(std::string answer) { m_answer = std::move(answer); }

 private:
  void CloseMenu();

  std::vector<std::string> m_options;
  std::string m_answer;
};

// Holds a chord of controller buttons.
class ControllerExercise : public IExercise {
 public:
  // One step: the record's step version (1), the button (0 Menu, 1 AdditionalButton, 2 Grip,
  // 3 Touchpad, 4 Trigger) and whether it is a press (false for "untouch"; the chord test
  // does not look at it).
  struct ControllerInput {
    int32_t version = 1;
    int32_t button = 0;
    bool press = true;
  };
  ControllerExercise() : IExercise(1) {}
  ControllerExercise(Core* core, std::string prompt, std::string explanation, int32_t points,
                     std::vector<ControllerInput> steps)
      : IExercise(core, std::move(prompt), std::move(explanation), points),
        m_inputs(std::move(steps)) {}

  // Rebuilds the prompt from the steps: "Press " and the button labels joined by " + ".
  void Init(Core* core) override;
  void Update(float seconds) override;
  // Runs the chord test on `controller`, then on `other`; never consumes the event.
  bool OnPress(QF::VR::IControllerPtr controller, QF::VR::IControllerPtr other,
               QF::VR::IController::Button button) override;
  bool GetIsFailable() override { return false; }

  std::vector<ControllerInput>& GetInputs() { return m_inputs; }
  const std::vector<ControllerInput>& GetInputs() const { return m_inputs; }

  // The two controller models of the Windows Mixed Reality motion controllers.
  static bool IsMixedRealityModel(const std::string& model);

 private:
  bool IsOculus() const;
  void ChordTest(const QF::VR::IControllerPtr& controller);

  std::vector<ControllerInput> m_inputs;
};

// Shows a prompt and a floating Continue button; letting go of the button completes it.
// The button is in Core's object registry under "PromptExercise_" + the prompt from Init
// until Complete or Stop.
class PromptExercise : public IExercise {
 public:
  PromptExercise();
  PromptExercise(Core* core, std::string prompt, std::string explanation, int32_t points);
  ~PromptExercise() override;

  void Init(Core* core) override;
  void Update(float seconds) override;
  void Stop() override;
  void Complete() override;
  bool GetIsFailable() override { return false; }

  std::string GetRegistryKey() const { return "PromptExercise_" + m_prompt; }
  const std::shared_ptr<InteractivePointDualTransformation>& GetButton() const { return m_button; }

 private:
  void RemoveButton();

  std::shared_ptr<InteractivePointDualTransformation> m_button;
  std::shared_ptr<QF::Texture> m_label;
  glm::ivec2 m_labelSize{0};
};

// Selects the mesh of a given name in the current project.
class MeshSelectionExercise : public IExercise {
 public:
  MeshSelectionExercise() : IExercise(1) {}
  MeshSelectionExercise(Core* core, std::string prompt, std::string explanation, int32_t points,
                        std::string meshName)
      : IExercise(core, std::move(prompt), std::move(explanation), points),
        m_meshName(std::move(meshName)) {}

  void Init(Core* core) override;
  void Update(float seconds) override;
  void Stop() override;
  void Complete() override;
  bool GetIsFailable() override { return false; }

  const std::string& GetMeshName() const { return m_meshName; }
  void SetMeshName(std::string name) { m_meshName = std::move(name); }

 private:
  std::string m_meshName;
};

// Has a tool (and, when named, a second tool) active in the primary and secondary slots, in
// either order. Carries no points: its record has none.
class ToolSelectionExercise : public IExercise {
 public:
  ToolSelectionExercise() : IExercise(1) {}
  ToolSelectionExercise(Core* core, std::string prompt, std::string explanation, int32_t points,
                        std::string tool, std::string secondTool)
      : IExercise(core, std::move(prompt), std::move(explanation), points),
        m_firstTool(std::move(tool)),
        m_secondTool(std::move(secondTool)) {}

  void Init(Core* core) override;
  void Update(float seconds) override;
  bool GetIsFailable() override { return false; }

  const std::string& GetFirstToolName() const { return m_firstTool; }
  const std::string& GetSecondToolName() const { return m_secondTool; }
  void SetToolNames(std::string first, std::string second) {
    m_firstTool = std::move(first);
    m_secondTool = std::move(second);
  }

 private:
  std::string m_firstTool;
  std::string m_secondTool;
};
