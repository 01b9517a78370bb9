// SplashScreen: the picture shown while the engine starts.
//
// So far it is created, shown and hidden in the driver's order; showing "SplashScreen.png"
// comes with the rendering framework.
// Thread safety: the frame thread.
#pragma once


class SplashScreen {
 public:
  SplashScreen() = default;
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;
  void Show() {}
  void Hide() {}
};
