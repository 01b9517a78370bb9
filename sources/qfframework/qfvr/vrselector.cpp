#include "qfframework/qfvr/vrselector.h"

#include "toolchain/toolchain.h"

#include "qfframework/qfvr/qfnullvr.h"

void VRSelector::Init(QF::EventManager*, MenuStateMachine*, std::shared_ptr<Toolchain> toolchain) {
  m_toolchain = std::move(toolchain);
  auto vr = std::make_shared<NullVR>();
  vr->Init(0, 0);
  m_vr = vr;
}

void VRSelector::SetCurrentState(int state) {
  const bool changed = state != m_state;
  m_state = state;
  if (changed && m_toolchain) m_toolchain->RequestSceneInit();
}

int VRSelector::GetHeadsetFamily() const {
  if (!m_vr) return 4;
  const int family = m_vr->GetHardwareType();
  return family >= 0 && family <= 5 ? family : 4;
}
