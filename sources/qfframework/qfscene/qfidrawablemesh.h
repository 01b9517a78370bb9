// QF::IDrawableMesh: the interface a mesh offers the frame's draw code, ten slots in a
// fixed order. Most slots have empty defaults; a mesh overrides what it needs.
// Thread safety: the thread that owns the GL context.
#pragma once

namespace QF {

class CollisionMesh;
class Shader;

class IDrawableMesh {
 public:
  virtual ~IDrawableMesh() = default;
  virtual void Draw(Shader* program) = 0;
  virtual void DrawInstanced(Shader*) {}
  virtual void DrawShadow(Shader*) {}
  virtual void DrawDepth(Shader*) {}
  virtual void DrawWireframe(Shader*) {}
  virtual void Upload(bool releaseCpuCopy) = 0;
  virtual void UpdateInstances() {}
  virtual void ReleaseInstances() {}
  virtual CollisionMesh* GetCollisionMesh() = 0;
  virtual int GetPartCount() const { return 1; }
};

}  // namespace QF
