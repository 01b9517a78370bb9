// UserGeometrySync: shares what users draw with the geometry renderer.
//
// So far it is created and run in the application's order; sending and replaying strokes come
// with the rendering framework.
// Thread safety: the frame thread.
#pragma once

class Core;

class UserGeometrySync {
 public:
  explicit UserGeometrySync(Core*) {}
  UserGeometrySync(const UserGeometrySync&) = delete;
  UserGeometrySync& operator=(const UserGeometrySync&) = delete;
  // Sends the locally drawn strokes and clears them.
  void Send() {}
  // Draws the other users' shared strokes.
  void ApplyRemote() {}
};
