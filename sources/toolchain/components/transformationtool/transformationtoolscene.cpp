/*
 * Draws the controller through the base scene and then adds the tip marker in the same call. The
 * point-set mode comes from the TransformationTool component found on the same tool, while the
 * pending second point is asked of the class itself, so it isn't tied to one tool's instance.
 */
#include "toolchain/components/transformationtool/transformationtoolscene.h"

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/components/transformationtool/transformationtool.h"

void TransformationToolScene::DrawWithController(ControllerModel& model,
                                                 const ControllerPtr& controller,
                                                 QF::Scene& scene) {
  ToolScene::DrawWithController(model, controller, scene);
  DrawTipSphere();
}

void TransformationToolScene::DrawTipSphere() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  const ControllerPtr& controller = m_tool ? m_tool->GetController() : nullptr;
  TransformationTool* logic = m_tool ? m_tool->Find<TransformationTool>() : nullptr;
  if (!core || !controller || !core->GetProject() || !logic ||
      logic->GetPointSetMode() == TransformationTool::None)
    return;
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  // A missing key frame manager counts as not capturing, so the marker is still drawn; a missing
  // renderer ends the call.
  if ((keyFrames && keyFrames->GetIsCapturing()) || !renderer) return;
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  // Column 2 of the orientation is the controller's z axis, and the tip lies 0.07 along its
  // negative side, measured after the conversion to world space.
  const glm::vec3 tip =
      world->TransformPointToWorld(controller->GetPosition()) -
      0.07f * glm::vec3(world->TransformMatrixToWorld(controller->GetOrientation())[2]);
  if (TransformationTool::IsSecondPointPending())
    renderer->AddVertexRGB(tip, 0.0035f, 0, 0, 255);
  else
    renderer->AddVertexRGB(tip, 0.0035f, 255, 0, 0);
  if (UserGeometrySync* sync = core->GetUserGeometrySync()) sync->EndSpheres();
  renderer->EndSpheres();
}
