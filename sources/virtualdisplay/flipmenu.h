// FlipMenu: the small menu on the back of the hand.
//
// So far it is created, initialised and advanced in the application's order; its buttons come
// with the in-world displays.
// Thread safety: the frame thread.
#pragma once

class Core;

class FlipMenu {
 public:
  explicit FlipMenu(Core*) {}
  FlipMenu(const FlipMenu&) = delete;
  FlipMenu& operator=(const FlipMenu&) = delete;
  void Init() {}
  void Update() {}
};
