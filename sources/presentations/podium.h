// Podium: the presenter's podium with its board and previews.
//
// So far it is created and advanced in the application's order; its models and board come
// with the presentations.
// Thread safety: the frame thread.
#pragma once

class Core;

class Podium {
 public:
  explicit Podium(Core*) {}
  Podium(const Podium&) = delete;
  Podium& operator=(const Podium&) = delete;
  void Update(float) {}
};
