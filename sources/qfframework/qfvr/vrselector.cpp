#include "qfframework/qfvr/vrselector.h"

#include "qfframework/qfvr/qfnullvr.h"

void VRSelector::Init(QF::EventManager*, MenuStateMachine*, std::shared_ptr<Toolchain> toolchain) {
  m_toolchain = std::move(toolchain);
  auto vr = std::make_shared<NullVR>();
  vr->Init(0, 0);
  m_vr = vr;
}
