// DroneCamera: the recording camera that flies apart from the viewer.
//
// So far it is created, advanced and reports that it is off; its model and flight come with
// the presentations.
// Thread safety: the frame thread.
#pragma once

class Core;

class DroneCamera {
 public:
  explicit DroneCamera(Core*) {}
  DroneCamera(const DroneCamera&) = delete;
  DroneCamera& operator=(const DroneCamera&) = delete;
  void Update() {}
  bool GetIsDroneEnabled() const { return false; }
};
