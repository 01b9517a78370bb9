// Tutorial: the guided first steps ("Tutorial.xml").
//
// So far it keeps Core and is advanced each frame; its steps come with the in-world displays.
// Thread safety: the frame thread.
#pragma once

#include <string>

class Core;

class Tutorial {
 public:
  static Tutorial& GetInstance() {
    static Tutorial tutorial;
    return tutorial;
  }
  Tutorial(const Tutorial&) = delete;
  Tutorial& operator=(const Tutorial&) = delete;

  // Reads "Tutorial.xml".
  void Init(Core* core) { m_core = core; }
  void Update(float) {}
  // So far the tutorial never runs: its steps come with the tutorial.
  bool IsActive() const { return m_active; }
  // The named flag of the current step; false while inactive.
  bool GetStepFlag(const std::string&) const { return false; }
  // Advances past the current step when it has this name; nothing while inactive.
  void CompleteStep(const std::string&) {}

 private:
  Tutorial() = default;
  Core* m_core = nullptr;
  bool m_active = false;
};
