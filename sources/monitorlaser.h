// MonitorLaser: the pointer ray from the monitor view into the scene.
//
// So far it is created and advanced in the application's order; the ray and its drawing come
// with the input handling.
// Thread safety: the frame thread.
#pragma once

class Core;

class MonitorLaser {
 public:
  explicit MonitorLaser(Core*) {}
  MonitorLaser(const MonitorLaser&) = delete;
  MonitorLaser& operator=(const MonitorLaser&) = delete;
  void Update() {}
};
