// PrimativeMeshRenderer: instanced spheres and other primitive meshes.
//
// So far it is created in Core's order and has nothing to draw or clear; instancing comes with
// the rendering framework.
// Thread safety: the frame thread.
#pragma once

class Core;

class PrimativeMeshRenderer {
 public:
  explicit PrimativeMeshRenderer(Core*) {}
  PrimativeMeshRenderer(const PrimativeMeshRenderer&) = delete;
  PrimativeMeshRenderer& operator=(const PrimativeMeshRenderer&) = delete;
  void Draw() {}
  void Clear() {}
};
