// The six kinds of exercise with the fields a presentation file stores for each. Their
// running behaviour (what Init prepares, which presses count, whether a wrong answer fails)
// comes with the learning modules; until then Init prepares nothing and no kind is failable.
// Each starts empty with its kind's record version (2 for multiple choice, 1 otherwise).
// Thread safety: none; the frame thread.
#pragma once

#include <string>
#include <vector>

#include "foundation/learningmodules/iexercise.h"

// The record version of multiple-choice exercises; 2 added the points.
constexpr int32_t k_mutipleChoiceExerciseVersion = 2;

// Follows a list of menu actions.
class MenuExercise : public IExercise {
 public:
  // One step: the GUI action to perform and the prompt shown for it.
  struct MenuEvent {
    std::string action;
    std::string argument;
    std::string checked;
    std::string pressed;
    std::string prompt;
  };
  MenuExercise() : IExercise(1) {}
  void Init() override {}
  bool GetIsFailable() override { return false; }
  std::vector<MenuEvent>& GetEvents() { return m_events; }
  const std::vector<MenuEvent>& GetEvents() const { return m_events; }

 private:
  std::vector<MenuEvent> m_events;
};

// Picks one of several answers.
class MultipleChoiceExercise : public IExercise {
 public:
  MultipleChoiceExercise() : IExercise(k_mutipleChoiceExerciseVersion) {}
  void Init() override {}
  bool GetIsFailable() override { return false; }
  std::vector<std::string>& GetOptions() { return m_options; }
  const std::vector<std::string>& GetOptions() const { return m_options; }
  const std::string& GetAnswer() const { return m_answer; }
  void SetAnswer(std::string answer) { m_answer = std::move(answer); }

 private:
  std::vector<std::string> m_options;
  std::string m_answer;
};

// Performs a sequence of controller inputs.
class ControllerExercise : public IExercise {
 public:
  // One input: its kind, the button (0 Menu, 1 AdditionalButton, 2 Grip, 3 Touchpad,
  // 4 Trigger) and the action (false for "untouch").
  struct ControllerInput {
    int32_t inputKind = 0;
    int32_t button = 0;
    bool action = false;
  };
  ControllerExercise() : IExercise(1) {}
  void Init() override {}
  bool GetIsFailable() override { return false; }
  std::vector<ControllerInput>& GetInputs() { return m_inputs; }
  const std::vector<ControllerInput>& GetInputs() const { return m_inputs; }

 private:
  std::vector<ControllerInput> m_inputs;
};

// Shows a prompt and waits.
class PromptExercise : public IExercise {
 public:
  PromptExercise() : IExercise(1) {}
  void Init() override {}
  bool GetIsFailable() override { return false; }
};

// Selects one named mesh.
class MeshSelectionExercise : public IExercise {
 public:
  MeshSelectionExercise() : IExercise(1) {}
  void Init() override {}
  bool GetIsFailable() override { return false; }
  const std::string& GetMeshName() const { return m_meshName; }
  void SetMeshName(std::string name) { m_meshName = std::move(name); }

 private:
  std::string m_meshName;
};

// Picks a tool, then a second one.
class ToolSelectionExercise : public IExercise {
 public:
  ToolSelectionExercise() : IExercise(1) {}
  void Init() override {}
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
