// Tutorial: the guided first steps ("Tutorial.xml").
//
// So far it keeps Core and is advanced each frame; its steps come with the in-world displays.
// Thread safety: the frame thread.
#pragma once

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

 private:
  Tutorial() = default;
  Core* m_core = nullptr;
};
