// Tutorial: the guided first steps of a new user, read from "Tutorial.xml".
//
// A list of steps, each with a text shown in front of the user, an end event or a duration
// (milliseconds) that ends it, and named flags the tools consult while it is current
// ("TriggerButton", "MenuButton" and "GripButton" label the controller; "NoObjectMover"
// switches object moving off). The object mover reports "MenuMoveStep"; the teleport tool
// "TeleportPress" and "TeleportUnpress". `Start` begins a run at the first step (the VR
// selector's tutorial action calls it); ending the last step makes the tutorial inactive
// at step 0, and while inactive every flag is false and events are ignored. The elapsed
// time accumulates every frame, also while inactive, in 64 bits.
// "Tutorial.xml": the first top-level `tutorial` element; its `step` children (attributes
// name, text, endevent, duration) with `var` children (name, value: true when it starts
// with 1, t, T, y or Y); anything else is ignored.
// Ownership: a process-wide singleton. Thread safety: the frame thread (construction is
// thread-safe).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Core;

class Tutorial {
 public:
  struct Step {
    std::string name;
    std::string text;
    std::string endEvent;
    int32_t duration = 0;  // milliseconds; 0 waits for the end event only
    std::map<std::string, bool> variables;
  };

  static Tutorial& GetInstance() {
    static Tutorial tutorial;
    return tutorial;
  }
  Tutorial(const Tutorial&) = delete;
  Tutorial& operator=(const Tutorial&) = delete;

  // Keeps the core and reads "Tutorial.xml".
  void Init(Core* core);
  // Reads "Tutorial.xml" from the resources; a missing file is logged and keeps the steps.
  void Load();
  // Reads steps from XML text (what `Load` does with the file's bytes).
  void LoadFromText(const std::string& text);
  // Begins a run: step 0, elapsed 0, active.
  void Start();
  bool IsActive() const { return m_active; }
  // The current step's flag; false while inactive or when the step has no such flag.
  bool GetVariable(const std::string& name) const;
  // Ends the current step when `name` is its end event (exact case).
  void OnEvent(const std::string& name);
  // Advances the clock, draws the current step's text and ends a timed-out step.
  void Update(float seconds);

  const std::vector<Step>& GetSteps() const { return m_steps; }
  int32_t GetCurrentStep() const { return m_currentStep; }
  int64_t GetElapsed() const { return m_elapsed; }

 private:
  Tutorial() = default;
  void Draw(const Step& step);

  std::vector<Step> m_steps;
  int32_t m_currentStep = 0;
  bool m_active = false;
  Core* m_core = nullptr;
  int64_t m_elapsed = 0;
};
