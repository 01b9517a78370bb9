// Teleprompter: the script panel a presenter reads from.
//
// So far it is created, initialised and advanced in the application's order; its layout and
// scrolling come with the presentations.
// Thread safety: the frame thread.
#pragma once

class Core;

class Teleprompter {
 public:
  explicit Teleprompter(Core*) {}
  Teleprompter(const Teleprompter&) = delete;
  Teleprompter& operator=(const Teleprompter&) = delete;
  // Reads its layout and settings.
  void Init() {}
  void Update(float) {}
};
