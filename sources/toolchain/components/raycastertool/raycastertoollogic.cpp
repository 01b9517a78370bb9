/*
 * Poses a measuring box at the controller every frame and passes it on when the trigger is
 * released. Update writes the box transform, and the release and the save read that stored matrix,
 * so an update has to come before either. The radial menu callbacks only set the lengthen and
 * shorten flags, which Update applies, or call the reset and the save directly. The session state
 * decides where a command goes: connected sends it to the client alone, recording to the client
 * and the local ray caster, and any other state to the local ray caster alone. A second copy of
 * the box size holds what a reset returns to.
 */
#include "toolchain/components/raycastertool/raycastertoollogic.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/radialmenucomponent.h"

RayCasterToolLogic::~RayCasterToolLogic() = default;

void RayCasterToolLogic::Initialize() {
  // The icons stand in the order of the sections table below (up, down, left, right), since the
  // loop pairs them by index.
  m_icons = {LoadToolIcon("Drone_SelfieStickUP.pvr", true),
             LoadToolIcon("Drone_SelfieStickDOWN.pvr", true),
             LoadToolIcon("Cutplane_ResetCut.pvr", true), LoadToolIcon("roiButton.pvr", true)};
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (!radial) return;
  using Event = std::remove_const_t<decltype(RadialButtonEvent::Enter)>;
  // Clears both flags, so one callback serves the up and the down section.
  const auto stop = [this] { m_increasing = m_decreasing = false; };
  const struct {
    int32_t button;
    const char* label;
  } sections[] = {{RadialDirection::Up, "Increase Max Distance"},
                  {RadialDirection::Down, "Decrease Max Distance"},
                  {RadialDirection::Left, "Reset Ray Caster"},
                  {RadialDirection::Right, "Save Active Site"}};
  for (size_t i = 0; i < 4; ++i) {
    radial->SetButtonIcon(sections[i].button, m_icons[i]);
    radial->SetButtonLabel(sections[i].button, sections[i].label);
  }
  radial->SetButtonLabel(RadialDirection::Center, "Cancel");
  // Entering a section sets its flag and clears the opposite one, so the two are not set together.
  // Leaving or activating the section ends the change.
  radial->SetButtonCallback(RadialDirection::Up, Event(RadialButtonEvent::Enter), [this] {
    m_increasing = true;
    m_decreasing = false;
  });
  radial->SetButtonCallback(RadialDirection::Down, Event(RadialButtonEvent::Enter), [this] {
    m_decreasing = true;
    m_increasing = false;
  });
  for (int32_t button : {RadialDirection::Up, RadialDirection::Down})
    for (int32_t kind : {RadialButtonEvent::Leave, RadialButtonEvent::Activate})
      radial->SetButtonCallback(button, kind, stop);
  radial->SetButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate,
                            [this] { ResetRayCaster(); });
  radial->SetButtonCallback(RadialDirection::Right, RadialButtonEvent::Activate,
                            [this] { SaveActiveSite(); });
}

// Adds half a step, then cuts off the remainder. With step 0.004, width 0.015 becomes 0.017, less
// the remainder 0.001, which gives 0.016; width 0.001 is below one step and becomes 0.004. A
// snapped width lands half a step from the next cut, so snapping it again each frame doesn't make
// it drift. The negated test also catches a NaN step.
float RayCasterToolLogic::SnapToStep(float width, double step) {
  if (!(step > 0.0) || !std::isfinite(step)) return width;
  if (step > double(width)) return float(step);
  const float w = float(double(width) + step / 2.0);
  return float(double(w) - std::fmod(double(w), step));
}

// Works out as voxel size over voxel count: 512 voxels of size 2 give 2 / 512, about 0.0039. A
// zero size gives 0, a zero count infinity and both zero NaN, and SnapToStep leaves the width
// alone for all three.
double RayCasterToolLogic::VoxelStep() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* volume = core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
  if (!volume || volume->GetProjectFile().IsEmpty()) return 0.0;
  const double voxels = double(volume->GetStackSize().x);
  const double size = double(volume->GetProjectFile().GetVoxelSize().x);
  return 1.0 / (voxels / size);
}

void RayCasterToolLogic::SetBoxWidth(float width) {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  if (!core || !core->GetProject()) return;
  m_size.width = m_size.depth = SnapToStep(width, VoxelStep());
}

void RayCasterToolLogic::Pulse() const {
  if (const ControllerPtr& controller = m_tool ? m_tool->GetController() : nullptr)
    controller->TriggerHapticPulse(2.0f, 0);
}

void RayCasterToolLogic::Update(float) {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  RayCaster* caster = project ? project->GetRayCaster() : nullptr;
  if (!transformation || !caster) return;
  // Snapped every frame because SetBoxSize and a reset can bring in a width that is off the
  // current project's step. Depth is overwritten with the width here, so a different depth given
  // to SetBoxSize doesn't last.
  if (core->GetProject()) m_size.width = m_size.depth = SnapToStep(m_size.width, VoxelStep());
  const ControllerPtr& controller = m_tool->GetController();
  // Returning before the pose is computed is what freezes the box while results are shown; the
  // length doesn't change then either.
  if (caster->GetHasResults() || !controller) return;

  if (m_increasing || m_decreasing) {
    // One step is applied per update, so going from 0.08 to the limit of 0.5 takes about 168
    // updates. The lower bound is one step, which keeps the box from collapsing to zero length.
    m_size.maxDistance += m_increasing ? kDistanceStep : -kDistanceStep;
    m_size.maxDistance = std::clamp(m_size.maxDistance, kDistanceStep, kMaxDistance);
  }
  // The box stands about the tip: what the tip is on lies in its middle, both of its surfaces
  // inside. Hung from the tip, the box held only what lay beyond it, so that a click on an
  // object's middle (where the desktop headset puts the tip) measured half of it.
  const float s = transformation->GetScale() / transformation->GetFitScale();
  // The long side lies along local y, the axis the controller's pointing direction is taken from
  // below. With s = 2 the default size gives half-extents 0.03, 0.16 and 0.03.
  const glm::mat4 boxLocal = glm::scale(
      glm::mat4(1.0f), glm::vec3(s * m_size.width, s * m_size.maxDistance, s * m_size.depth));

  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::mat4 toObject = transformation->GetInverseCorrectedTransform();
  // The box hangs from the tip, where the other tools act and the desktop headset puts what
  // the cursor shows (7 cm ahead of the hand), not from the hand itself: from there a click
  // on a nucleus measured the floor some way above it.
  const glm::mat4& orientation = controller->GetOrientation();
  const glm::vec3 reach =
      controller->GetPosition() + glm::vec3(orientation[3]) - 0.07f * glm::vec3(orientation[2]);
  const glm::vec4 tip = toObject * glm::vec4(world->TransformPointToWorld(reach), 1.0f);
  const glm::mat4 pose = world->TransformMatrixToWorld(controller->GetOrientation());
  m_aimMatrix = toObject * pose;
  // Any mode outside 1 to 3 means free aiming: the axes come from the controller and the origin is
  // replaced by the tip. The flip flag is cleared so that it doesn't linger from a locked mode.
  if (m_lockMode < 1 || m_lockMode > 3) {
    m_aimMatrix[3] = glm::vec4(glm::vec3(tip), 1.0f);
    m_flipped = false;
    m_boxTransform = m_aimMatrix * boxLocal;
  } else {
    const glm::mat4 placement = transformation->GetTransform();
    const glm::vec4 pointing = pose * glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
    // The columns assigned below are the images of the axes: mode 1 is a quarter turn about x
    // taking y to z, mode 2 a quarter turn about z taking y to -x, and mode 3 keeps y. The
    // reference is the project axis matching the turned -y: -z, +x and -y. A change to one of the
    // two has to be made to the other, or the flip test picks the wrong side.
    glm::mat4 rotation(1.0f);
    glm::vec4 reference(0.0f);
    if (m_lockMode == 1) {
      rotation[1] = glm::vec4(0.0f, 0.0f, 1.0f, 0.0f);
      rotation[2] = glm::vec4(0.0f, -1.0f, 0.0f, 0.0f);
      reference = -placement[2];
    } else if (m_lockMode == 2) {
      rotation[0] = glm::vec4(0.0f, 1.0f, 0.0f, 0.0f);
      rotation[1] = glm::vec4(-1.0f, 0.0f, 0.0f, 0.0f);
      reference = placement[0];
    } else {
      reference = -placement[1];
    }
    // A negative dot product means the controller points against the reference. In mode 3 with an
    // unrotated project, pointing straight up gives (0, 1, 0) against (0, -1, 0), so the box is
    // flipped.
    m_flipped = glm::dot(reference, pointing) < 0.0f;
    const glm::mat4 locked = rotation * toObject * transformation->GetWorldRotation();
    // Only the three axes are taken from the locked matrix; its translation is dropped and the tip
    // takes its place.
    for (int c = 0; c < 3; ++c) m_aimMatrix[c] = locked[c];
    m_aimMatrix[3] = glm::vec4(glm::vec3(tip), 1.0f);
    // Negating y and z together is a half turn about x, so the box reverses its long axis without
    // being mirrored.
    const glm::mat4 flip = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, -1.0f, -1.0f));
    m_boxTransform = m_flipped ? m_aimMatrix * flip * boxLocal : m_aimMatrix * boxLocal;
  }
  // A pending export suppresses only the drawing; the stored transform still follows the
  // controller.
  if (!caster->GetIsExportPending())
    caster->DrawCurrentBox(m_boxTransform, core->GetUserGeometrySync());
}

bool RayCasterToolLogic::OnButtonUnpress(ControllerPtr, ControllerPtr, Button button) {
  if (button != QF::VR::IController::Trigger) return false;
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  RayCaster* caster = project ? project->GetRayCaster() : nullptr;
  // A release while results are shown is refused, so a new site can't replace one that is still on
  // display.
  if (!caster || !m_tool->GetController() || caster->GetHasResults()) return false;
  MultiplayerClient* client = core->GetMultiplayerClient();
  // A missing client counts as not initialised and so takes the purely local path.
  const auto state = client ? client->GetState() : MultiplayerClient::State::NotInitialised;
  if (state == MultiplayerClient::State::Connected) {
    // The saved flag is lowered before the new transform is sent, and raised again at once when
    // the preview is skipped.
    client->UpdateIsRayCasterSaved(false);
    client->UpdateRayCasterTransform(m_boxTransform);
    if (caster->GetSkipPreview()) client->UpdateIsRayCasterSaved(true);
  } else {
    if (state == MultiplayerClient::State::Recording) {
      client->UpdateIsRayCasterSaved(false);
      client->UpdateRayCasterTransform(m_boxTransform);
    }
    caster->SetBoxTransform(m_boxTransform);
    caster->SetIsCastPending(true);
    project->GetOctree()->SetGetIntenVsDis(true);
    caster->SetMenuRefreshFlags({true, true});
  }
  // With the preview skipped the size is remembered here, as SaveActiveSite does for a site saved
  // from the menu.
  if (caster->GetSkipPreview()) m_savedSize = m_size;
  return true;
}

void RayCasterToolLogic::ResetRayCaster() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  if (RayCaster* caster = project ? project->GetRayCaster() : nullptr) {
    MultiplayerClient* client = core->GetMultiplayerClient();
    const auto state = client ? client->GetState() : MultiplayerClient::State::NotInitialised;
    if (state == MultiplayerClient::State::Connected) {
      // The identity matrix is what the client is sent for a reset. When connected, the local cast
      // is left untouched here.
      client->UpdateRayCasterTransform(glm::mat4(1.0f));
    } else {
      if (state == MultiplayerClient::State::Recording)
        client->UpdateRayCasterTransform(glm::mat4(1.0f));
      caster->SetIsCastPending(false);
      caster->ClearCurrentCast();
      caster->SetMenuRefreshFlags({true, true});
    }
  }
  Pulse();
  // The size returns to the last saved one even without a ray caster. After a save at length 0.2,
  // lengthening to 0.3 and resetting gives 0.2; before any save the defaults return.
  m_size = m_savedSize;
  m_increasing = m_decreasing = false;
}

void RayCasterToolLogic::SaveActiveSite() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  RayCaster* caster = project ? project->GetRayCaster() : nullptr;
  // Without a pending cast there is nothing to save, and the remembered size stays as it was.
  if (!caster || !caster->GetIsCastPending()) return;
  MultiplayerClient* client = core->GetMultiplayerClient();
  const auto state = client ? client->GetState() : MultiplayerClient::State::NotInitialised;
  if (state == MultiplayerClient::State::Connected) {
    client->UpdateIsRayCasterSaved(true);
  } else {
    if (state == MultiplayerClient::State::Recording) client->UpdateIsRayCasterSaved(true);
    // The site and its labels are made before the current cast is cleared, because the save works
    // on that cast.
    caster->SaveSite();
    caster->CreateSiteLabels(m_boxTransform);
    caster->ClearCurrentCast();
    caster->SetMenuRefreshFlags({true, true});
  }
  m_savedSize = m_size;
}
