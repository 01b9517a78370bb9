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
  bool GetIsDroneEnabled() const { return m_enabled; }
  // Switches the drone on or off; so far only the flag (nothing flies yet).
  void SetDroneEnabled(bool enabled) { m_enabled = enabled; }

 private:
  bool m_enabled = false;
};
