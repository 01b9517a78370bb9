/*
 * Carries a selected surface mesh along with the controller by matrix products. BeginMove stores
 * the starting poses and a grab matrix, UpdateMove turns them into a full move matrix every frame,
 * and Update brings that matrix into mesh-set space and hands it to the mesh, the set and the
 * multiplayer client. Start and current poses both go through PoseIn, so they are expressed in the
 * same project space and can be combined. BeginMove has to come first, because UpdateMove returns
 * false while the state is Idle, and EndMove returns to that state.
 */
#include "toolchain/components/meshselectortool/meshmover.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "toolchain/toolchain.h"

namespace {

// The selected mesh of a project's manager and the project's mesh set; null without either.
// The selection itself, not the first highlighted mesh of the set: a hovered mesh is
// highlighted too.
std::shared_ptr<SurfaceMesh> MoverSelection(VoxelProject* project, MeshSet** set) {
  MeshManager* manager = project ? project->GetMeshManager() : nullptr;
  MeshSet* meshes = project ? project->GetMeshSetPtr().get() : nullptr;
  if (!manager || !meshes) return nullptr;
  std::shared_ptr<SurfaceMesh> selected = manager->GetSelectedMesh();
  // The out parameter is written only when a mesh is returned, so a caller may use it only in the
  // branch that found one.
  if (!selected) return nullptr;
  *set = meshes;
  return selected;
}

}  // namespace

// Entry v[1], the second of the first row, becomes m[1][0], the first of column 1. Given the
// floats of a glm matrix, which are already stored by columns, the result is therefore its
// transpose.
glm::mat4 RowMajorToMatrix(const float* v) {
  glm::mat4 m(1.0f);
  for (int i = 0; i < 4; ++i) m[i] = glm::vec4(v[i], v[i + 4], v[i + 8], v[i + 12]);
  return m;
}

glm::mat4& MeshMover::MainGrabMatrix() {
  static glm::mat4 matrix(1.0f);
  return matrix;
}

glm::mat4& MeshMover::AttachedGrabMatrix() {
  static glm::mat4 matrix(1.0f);
  return matrix;
}

glm::mat4 MeshMover::PoseIn(ITransformation* space, const glm::vec3& world,
                            const glm::mat4& rotation) const {
  if (!space) return glm::translate(glm::mat4(1.0f), world) * rotation;
  const glm::vec3 p = space->WorldToModel(world);
  const glm::mat4 placement = space->GetWorldRotation();
  // Reading the placement as row-major transposes it, and the transpose of a pure rotation is its
  // inverse. The product is thus the controller's rotation relative to the project; a scale in the
  // placement would break this.
  const glm::mat4 r = RowMajorToMatrix(glm::value_ptr(placement)) * rotation;
  return glm::translate(glm::mat4(1.0f), p) * r;
}

std::pair<glm::mat4, glm::mat4> MeshMover::ComputeControllerPoses(
    const ControllerPtr& controller) const {
  Core* core = m_tool->GetCore();
  const QF::VRWorldTransform* vr = core->GetVRWorldTransform();
  const glm::vec3 w = vr->TransformPointToWorld(controller->GetPosition());
  const glm::mat4 rw = vr->TransformMatrixToWorld(controller->GetOrientation());
  std::pair<glm::mat4, glm::mat4> poses;
  // The world pose is the default for both; a project that exists replaces its own half below.
  poses.first = poses.second = glm::translate(glm::mat4(1.0f), w) * rw;
  if (VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject()))
    poses.first = PoseIn(main->GetTransformation(), w, rw);
  if (VoxelProject* attached = core->GetAttachedProject())
    poses.second = PoseIn(attached->GetTransformation(), w, rw);
  return poses;
}

void MeshMover::BeginMove(const ControllerPtr& controller) {
  Core* core = m_tool->GetCore();
  if (!core->GetProject() || !controller) return;
  std::tie(m_mainStartPose, m_attachedStartPose) = ComputeControllerPoses(controller);
  VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject());
  VoxelProject* attached = core->GetAttachedProject();
  MeshSet* set = nullptr;
  // If neither project has a selection, m_state keeps its value and the call starts no move.
  if (const std::shared_ptr<SurfaceMesh> mesh = MoverSelection(main, &set)) {
    MainGrabMatrix() = set->GetTransform() * mesh->GetTransform();
    m_state = MovingMainMesh;
  } else if (const std::shared_ptr<SurfaceMesh> other = MoverSelection(attached, &set)) {
    AttachedGrabMatrix() = set->GetTransform() * other->GetTransform();
    m_state = MovingAttachedMesh;
  }
  NarrationPlayer* narration = core->GetNarrationPlayer();
  if (narration && narration->GetState() == 2) narration->PausePlaying();
}

void MeshMover::EndMove(const ControllerPtr&) {
  Core* core = m_tool->GetCore();
  if (!core->GetProject()) return;
  MeshSet* set = nullptr;
  if (const std::shared_ptr<SurfaceMesh> mesh =
          MoverSelection(BaseProject::ToVoxelProject(core->GetProject()), &set))
    MainGrabMatrix() = set->GetTransform() * mesh->GetTransform();
  else if (const std::shared_ptr<SurfaceMesh> other =
               MoverSelection(core->GetAttachedProject(), &set))
    AttachedGrabMatrix() = set->GetTransform() * other->GetTransform();
  m_state = Idle;
  // Runs even if no move was under way, since the selector's release handler calls EndMove for
  // every button.
  UpdateWorldStateKeyFrame();
}

bool MeshMover::UpdateMove(const ControllerPtr& controller) {
  Core* core = m_tool->GetCore();
  VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject());
  if (!controller || !main) return false;
  VoxelProject* attached = core->GetAttachedProject();
  ITransformation* x1 = main->GetTransformation();
  ITransformation* x2 = attached ? attached->GetTransformation() : x1;
  const QF::VRWorldTransform* vr = core->GetVRWorldTransform();
  const glm::vec3 w = vr->TransformPointToWorld(controller->GetPosition());
  if (m_state == Idle) return false;
  // The last pulse position starts at the world origin and a grab does not set it, so the first
  // frame of a move can pulse at once. Slow travel still adds up: three steps of 0.02 in one
  // direction make 0.06 and give one pulse.
  if (glm::distance(w, m_lastPulsePosition) > kTickDistance) {
    m_lastPulsePosition = w;
    controller->TriggerHapticPulse(0.5f, 0);
  }
  const glm::mat4 rw = vr->TransformMatrixToWorld(controller->GetOrientation());
  const glm::mat4 c1 = PoseIn(x1, w, rw);
  const glm::mat4 c2 = PoseIn(x2, w, rw);
  // Without rotation, a grab at x = 1 of a mesh at x = 3 and a hand now at x = 1.5 give 1.5 - 1 +
  // 3 = 3.5: the mesh follows by the same 0.5.
  m_mainMoveMatrix = c1 * glm::inverse(m_mainStartPose) * MainGrabMatrix();
  m_attachedMoveMatrix = c2 * glm::inverse(m_attachedStartPose) * AttachedGrabMatrix();
  return true;
}

void MeshMover::Update(float) {
  Core* core = m_tool->GetCore();
  if (!core->GetProject()) return;
  const ControllerPtr& controller = m_tool->GetController();
  {
    const std::shared_ptr<Toolchain> toolchain = m_tool->GetToolchain();
    const bool moving = UpdateMove(controller);
    if (toolchain && moving) {
      VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject());
      VoxelProject* attached = core->GetAttachedProject();
      MeshSet* set = nullptr;
      std::shared_ptr<SurfaceMesh> mesh;
      glm::mat4 move(1.0f);
      if ((mesh = MoverSelection(main, &set))) {
        move = m_mainMoveMatrix;
      } else if ((mesh = MoverSelection(attached, &set))) {
        move = m_attachedMoveMatrix;
      }
      if (mesh) {
        // The move matrix includes the mesh-set transform, which must be divided out before the
        // mesh stores it. In the grab frame the poses cancel and this yields the mesh's old
        // transform, so it does not jump.
        const glm::mat4 local = glm::inverse(set->GetTransform()) * move;
        mesh->SetTransform(local);
        set->SetIsTransformationDirty(true);
        set->SaveMeshTransform(local, mesh->GetName());
        if (MultiplayerClient* client = core->GetMultiplayerClient())
          client->UpdateMeshTransforms(mesh->GetName(), mesh->GetTransform());
      }
    }
  }
  const VRSelector* selector = core->GetVRSelector();
  if (selector && selector->ShouldUseVirtualDisplay() && controller && m_state != Idle) {
    const std::vector<int32_t>& buttons = controller->GetButtonStates();
    const size_t trigger = size_t(QF::VR::IController::Trigger);
    // States 2 and 3 count as held; 0, 1 or a button list too short to contain the trigger end the
    // move. This frame's transform has already been applied by then.
    if (buttons.size() <= trigger || buttons[trigger] < 2) EndMove(controller);
  }
}
