// Test helper: a project of a chosen kind with nothing of its own to draw, for code that
// needs only a project's managers or its kind.
#pragma once

#include "projects/baseproject.h"

namespace OvTest {

class PlainProject : public BaseProject {
 public:
  explicit PlainProject(Type type = MeshSetType) : BaseProject(nullptr, false), m_type(type) {}
  ~PlainProject() override { LockGeometryForDestruction(); }
  Type GetType() override { return m_type; }
  void OnNonUIRender(int, bool, QF::Camera*) override {}

 private:
  Type m_type;
};

}  // namespace OvTest
