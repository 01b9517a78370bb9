// UserGeometrySync: shares what users draw with the geometry renderer.
//
// So far it is created and run in the application's order and records the primitives the
// drawing code ends into it (a recorder made without a core records nothing: drawing code
// passes one where nothing is to be shared); sending and replaying strokes come with the
// rendering framework.
// Thread safety: the frame thread.
#pragma once

#include <vector>

class Core;

class UserGeometrySync {
 public:
  enum class Primitive { Lines, Cylinders, Spheres };

  explicit UserGeometrySync(Core* core) : m_core(core) {}
  UserGeometrySync(const UserGeometrySync&) = delete;
  UserGeometrySync& operator=(const UserGeometrySync&) = delete;
  // Sends the locally drawn strokes and clears them.
  void Send() {}
  // Draws the other users' shared strokes.
  void ApplyRemote() {}
  // The vertices drawn since the last end become lines, cylinders or spheres for sharing.
  void EndLines() { Record(Primitive::Lines); }
  void EndCylinders() { Record(Primitive::Cylinders); }
  void EndSpheres() { Record(Primitive::Spheres); }
  const std::vector<Primitive>& GetRecorded() const { return m_recorded; }

 private:
  void Record(Primitive primitive) {
    if (m_core) m_recorded.push_back(primitive);
  }

  Core* m_core;
  std::vector<Primitive> m_recorded;
};
