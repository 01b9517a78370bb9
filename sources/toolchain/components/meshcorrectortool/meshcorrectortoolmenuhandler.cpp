/*
 * Forwards GUI actions and the reset call to the tool's logic component, looked up afresh each
 * time; without one, a known action is dropped silently.
 */
#include "toolchain/components/meshcorrectortool/meshcorrectortoolmenuhandler.h"

#include "printfunc.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"

// Null when there is no tool or the lookup finds no logic, so callers test the result before using
// it.
MeshCorrectorToolLogic* MeshCorrectorToolMenuHandler::Logic() const {
  return m_tool ? m_tool->Find<MeshCorrectorToolLogic>() : nullptr;
}

void MeshCorrectorToolMenuHandler::EventReceiver_OnEvent(
    const QF::BasicEvents::GUIAction& action) {
  if (action.action == "mesh_bounded_slice") {
    if (MeshCorrectorToolLogic* logic = Logic()) logic->SetBoundedSlice(action.checked != 0);
  } else if (action.action == "wrist_selection_action") {
    if (MeshCorrectorToolLogic* logic = Logic()) logic->OnWristSelection();
  } else {
    // Reached only by names matching neither branch, whether or not a logic exists.
    PrintFunc(0, "Unexpected event %s", action.action.c_str());
  }
}

void MeshCorrectorToolMenuHandler::Reset() {
  if (MeshCorrectorToolLogic* logic = Logic()) logic->Reset();
}
