/*
 * Paints, erases and grades review markers on the tag under review. A trigger press records where
 * the stroke starts, the updates add markers while the trigger is held, and the release closes the
 * stroke and may erase. Nearly all of this passes through one check that finds the project, mesh
 * set and marker manager in review mode. The laser hit is computed early in the update and then
 * shared by marker placement, the previews and the release, with (0, 0, 0) standing for no hit.
 * Positions are stored in mesh-set space, while the eraser's reach is measured in the world.
 */
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"

#include <cmath>

#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// The fourth component 1 makes the matrix's translation apply. Directions must not go through
// here; the update transforms its ray axis with 0 instead.
glm::vec3 ReviewToPoint(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// The controller must not be null. A state list too short to hold the trigger counts as released.
bool ReviewTriggerDown(const QF::VR::IControllerPtr& controller) {
  const std::vector<int32_t>& buttons = controller->GetButtonStates();
  const size_t trigger = size_t(QF::VR::IController::Trigger);
  return buttons.size() > trigger && buttons[trigger] >= 2;
}

}  // namespace

MeshReviewToolLogic::~MeshReviewToolLogic() = default;

bool MeshReviewToolLogic::HasNothingToReview(Core* core) {
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  if (!project) return false;
  const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
  MeshManager* meshes = project->GetMeshManager();
  // A project without a mesh set has nothing to review, whatever its mesh manager is doing. With a
  // set, one pending name is enough to keep the tool available before any mesh exists.
  if (!set) return true;
  return set->GetPendingMeshNames().empty() && set->GetMeshes().empty() &&
         !(meshes && meshes->GetState());
}

bool MeshReviewToolLogic::IsUnavailable() { return HasNothingToReview(m_tool->GetCore()); }

// The outputs are written only on success, so callers must test the result before using them. They
// are plain pointers that give the caller no ownership.
VoxelProject* MeshReviewToolLogic::ReviewProject(MeshSet** set,
                                                 MeshReviewPointManager** manager) const {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  if (!project || !project->GetMeshReviewPointManager()) return nullptr;
  MeshSet* meshes = project->GetMeshSetPtr().get();
  if (!meshes || !meshes->IsReviewMode()) return nullptr;
  if (set) *set = meshes;
  if (manager) *manager = project->GetMeshReviewPointManager();
  return project;
}

int MeshReviewToolLogic::ReviewColor() const {
  const auto* scene = m_tool->GetScene<MeshReviewToolScene>();
  return scene ? scene->GetReviewColor() : 0;
}

void MeshReviewToolLogic::Init() {
  m_laserMode = false;
  // The order matters: the section table below picks its icons by index into this array.
  m_icons = {LoadToolIcon("checkMark.pvr", true), LoadToolIcon("x.pvr", true),
             LoadToolIcon("skip.pvr", true), LoadToolIcon("Transformation_ResetMesh.pvr", true)};
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  radial->SetButtonLabel(RadialDirection::Center, "Cancel");
  const struct {
    int32_t section;
    size_t icon;
    const char* label;
    RadialMenuComponent::Callback command;
  } sections[] = {
      {RadialDirection::Right, 0, "Good", [this] { Grade(1); }},
      {RadialDirection::Left, 1, "Bad", [this] { Grade(2); }},
      {RadialDirection::Up, 2, "Skip", [this] { Grade(0); }},
      {RadialDirection::Down, 3, "Undo", [this] { Undo(); }},
  };
  // Each command captures this object, so it may run only while this logic exists.
  for (const auto& s : sections) {
    radial->SetButtonIcon(s.section, m_icons[s.icon]);
    radial->SetButtonCallback(s.section, RadialButtonEvent::Activate, s.command);
    radial->SetButtonLabel(s.section, s.label);
  }
}

void MeshReviewToolLogic::Grade(int grade) {
  MeshSet* set = nullptr;
  MeshReviewPointManager* manager = nullptr;
  if (!ReviewProject(&set, &manager)) return;
  // The grade goes in before the selection moves on; the other way round it would land on the next
  // tag. Grade 0 leaves the current tag's grade untouched and only moves on.
  if (grade != 0) set->SetCurrentTagGrade(grade);
  set->SelectNextUngradedTag();
  NotifyReviewUpdate();
  manager->SetDirty(true);
}

void MeshReviewToolLogic::Undo() {
  MeshSet* set = nullptr;
  MeshReviewPointManager* manager = nullptr;
  if (!ReviewProject(&set, &manager)) return;
  // Only the tag under review is passed on, so after Good, Bad or Skip has selected another tag,
  // Undo works on that one.
  manager->UndoStroke(set->GetCurrentTag(), m_tool->GetCore()->GetProject());
}

void MeshReviewToolLogic::NotifyReviewUpdate() {
  QF::EventManager* events = m_tool->GetCore()->GetEventManager();
  if (!events) return;
  QF::BasicEvents::GUIAction update;
  update.action = "meshReview_update";
  update.inProgress = true;
  events->Emit(update, 6);
}

bool MeshReviewToolLogic::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  MeshSet* set = nullptr;
  if (button != QF::VR::IController::Trigger || !controller || !ReviewProject(&set)) return false;
  // Measured in the space the update places markers in, so that a trigger held still places
  // nothing even when the mesh set has been moved within its project.
  m_lastMarkerPosition =
      ReviewToPoint(glm::inverse(set->GetWorldTransform()), GetControllerTipPosition(controller));
  m_triggerHeld = true;
  return true;
}

// The pointer is kept both in set space (p), for the marker search, and in world space, for the
// reach test. Laser mode replaces both with the last hit, so the two always describe the same
// point. The update also calls this itself when it finds the trigger up.
bool MeshReviewToolLogic::OnButtonUnpress(ControllerPtr controller, ControllerPtr, Button button) {
  MeshSet* set = nullptr;
  MeshReviewPointManager* manager = nullptr;
  if (!ReviewProject(&set, &manager) || button != QF::VR::IController::Trigger) return false;
  const glm::mat4 w = set->GetWorldTransform();
  glm::vec3 world = controller ? GetControllerTipPosition(controller) : glm::vec3(0.0f);
  glm::vec3 p = ReviewToPoint(glm::inverse(w), world);
  m_triggerHeld = false;
  if (m_laserMode) {
    p = m_laserHit;
    world = ReviewToPoint(w, m_laserHit);
  }
  const std::shared_ptr<MeshTag> tag = set->GetCurrentTag();
  // The stroke is closed for every colour, the eraser included, and before any marker is removed.
  manager->CloseStroke(tag);
  if (ReviewColor() == kEraser) {
    BaseProject* project = m_tool->GetCore()->GetProject();
    const ReviewMarker nearest = manager->FindNearestMarker(p, project);
    // The marker is taken back to the world before measuring, so the reach does not change with
    // the set's scale. With a set scaled by 2, a marker 0.015 away in set space is 0.03 away in
    // the world, beyond 0.02, and stays.
    if (double(glm::distance(ReviewToPoint(w, nearest.position), world)) < kEraserReach) {
      // The marker has to leave both the manager and the tag, which are updated by separate calls.
      manager->RemoveMarker(nearest, project);
      manager->RemoveMarkerFromTag(nearest, tag);
    }
  }
  return true;
}

void MeshReviewToolLogic::DrawHint(const glm::vec3& tip) {
  Core* core = m_tool->GetCore();
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (!labels || !renderer) return;
  TextEngine& text = TextEngine::GetInstance();
  const glm::ivec2 requested(250, 20);
  const std::shared_ptr<QF::Texture> texture =
      labels->GetLabelTexture(kHint, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f),
                              text.GetFontStyleIndex("ScaleBar"), requested);
  // The texture's real size is used when it is known, else the requested one. Half of it is passed
  // along as well: 250 x 20 gives 125 x 10.
  glm::ivec2 size = requested;
  if (texture && texture->GetWidth() > 0 && texture->GetHeight() > 0)
    size = {texture->GetWidth(), texture->GetHeight()};
  renderer->AddVertex(tip, 0.0012f, 255, 0, 0, 255);
  renderer->SetBillboardTexture(texture, glm::ivec4(size.x, size.y, size.x / 2, size.y / 2));
  renderer->EndBillboards();
}

// The order counts: the laser hit is refreshed first, then a marker may be placed from it, then
// the preview is drawn, and a missed release is made up for last. Without review mode only the
// hint is drawn; without a tag or controller nothing follows.
void MeshReviewToolLogic::Update(float) {
  Core* core = m_tool->GetCore();
  VoxelProject* current = core->GetCurrentProject();
  const ControllerPtr& controller = m_tool->GetController();
  if (!current) return;
  MeshSet* set = nullptr;
  MeshReviewPointManager* manager = nullptr;
  VoxelProject* project = ReviewProject(&set, &manager);
  if (!project) {
    if (controller) DrawHint(GetControllerTipPosition(controller));
    return;
  }
  const int color = ReviewColor();
  const std::shared_ptr<MeshTag> tag = set->GetCurrentTag();
  if (!tag || !controller) return;
  // The second controller is looked up only to fill the argument of the release call at the end.
  ControllerPtr other;
  if (DefaultToolDevices* devices = m_tool->GetDevices()) {
    other = devices->GetLeftController();
    if (other == controller) other = devices->GetRightController();
  }

  const glm::mat4 w = set->GetWorldTransform();
  const glm::mat4 toSet = glm::inverse(w);
  glm::vec3 direction(0.0f);
  if (m_laserMode) {
    const QF::VRWorldTransform* vr = core->GetVRWorldTransform();
    const glm::vec3 origin = vr->TransformPointToWorld(controller->GetPosition());
    // The controller points along its negative z axis, hence the negated third column.
    const glm::vec3 axis = -glm::vec3(vr->TransformMatrixToWorld(controller->GetOrientation())[2]);
    const glm::vec3 o = ReviewToPoint(toSet, origin);
    // The direction keeps whatever length the inverse gives it, so that a world distance r can be
    // used in set space unchanged. With a set scaled by 2, a unit axis becomes 0.5 long, and r = 4
    // moves 2 set units, which is 4 in the world.
    direction = glm::vec3(toSet * glm::vec4(axis, 0.0f));
    VirtualDisplay* display = core->GetVirtualDisplay();
    const MenuStateMachine* menus = core->GetMenuStateMachine();
    // A negative distance means that the ray misses the display.
    const bool onDisplay =
        display && display->GetIntersection(controller, menus && menus->GetAreMenusOpen()).distance >=
                       0.0f;
    if (onDisplay) {
      m_laserHit = glm::vec3(0.0f);
    } else {
      // The ray is picked in world space. Its drawn length is capped at 100, while the hit point
      // below uses the uncapped distance.
      const auto [r, mesh] = set->PickMesh(origin, axis);
      if (LinePointerComponent* pointer = m_tool->GetLinePointer())
        pointer->DrawRay(controller, std::min(r, 100.0f), 0.002f,
                         MeshReviewPointManager::GetMarkerColor(color), true);
      // A ray that meets no mesh has no hit point: nothing may be placed far out along it.
      m_laserHit = mesh ? o + r * direction : glm::vec3(0.0f);
    }
  }

  const auto* scene = m_tool->GetScene<MeshReviewToolScene>();
  // Painting needs action 0, the one the scene names "Count"; a tool without a scene is treated as
  // if it had that action.
  if (m_triggerHeld && (!scene || scene->GetAction() == 0) && color != kEraser) {
    const glm::vec3 p = m_laserMode ? m_laserHit : ReviewToPoint(toSet, GetControllerTipPosition(controller));
    ITransformation* transformation = project->GetTransformation();
    const float scale = transformation ? transformation->GetScale() : 1.0f;
    // Both positions are in set space, so the world spacing is divided by the project's scale: at
    // scale 5, 0.025 becomes 0.005.
    const float spacing = kMarkerSpacing / scale;
    if ((!m_laserMode || m_laserHit != glm::vec3(0.0f)) &&
        glm::distance(p, m_lastMarkerPosition) > spacing) {
      manager->CountMarker(p, color);
      // Normalized here because the set's scale may have changed the length. Markers placed with
      // the tip carry a zero direction, and the length test avoids dividing by zero.
      const glm::vec3 markerDirection =
          m_laserMode && glm::length(direction) > 0.0f ? glm::normalize(direction) : glm::vec3(0.0f);
      manager->AddMarker(p, markerDirection, color, tag);
      // Moves only when a marker is placed, so slow movement adds up until it exceeds the spacing.
      // An update places at most one marker: a jump of 0.1 at spacing 0.025 gives one, not four.
      m_lastMarkerPosition = p;
      controller->TriggerHapticPulse(1.0f, 0);
    }
  }

  if (color == kEraser)
    DrawEraserPreview();
  else
    DrawMarkerPreview();

  const VRSelector* selector = core->GetVRSelector();
  // With the virtual display in use, the held flag may outlast the trigger itself. The stroke is
  // then ended through the normal release path, which also erases if the eraser is chosen.
  if (selector && selector->ShouldUseVirtualDisplay() && !ReviewTriggerDown(controller) && m_triggerHeld)
    OnButtonUnpress(controller, other, QF::VR::IController::Trigger);
}

// The renderer is written even when the result is false, so the result alone tells whether the
// three outputs may be used.
bool MeshReviewToolLogic::PreviewTargets(MeshSet*& set, MeshReviewPointManager*& manager,
                                         GeometryRenderer*& renderer) const {
  renderer = m_tool->GetCore()->GetGeometryRenderer();
  return ReviewProject(&set, &manager) && m_tool->GetController() && renderer;
}

void MeshReviewToolLogic::DrawMarkerPreview() {
  MeshSet* set = nullptr;
  MeshReviewPointManager* manager = nullptr;
  GeometryRenderer* renderer = nullptr;
  if (!PreviewTargets(set, manager, renderer)) return;
  const ControllerPtr& controller = m_tool->GetController();
  Core* core = m_tool->GetCore();
  glm::vec3 point = GetControllerTipPosition(controller);
  if (m_laserMode) {
    // No hit means no preview, matching the placement rule in the update.
    if (m_laserHit == glm::vec3(0.0f)) return;
    point = ReviewToPoint(set->GetWorldTransform(), m_laserHit);
  }
  if (point == glm::vec3(0.0f)) return;
  const glm::ivec3 c = MeshReviewPointManager::GetMarkerColor(ReviewColor());
  renderer->AddVertex(point, manager->GetMarkerSize(), c.r, c.g, c.b, 255);
  if (UserGeometrySync* sync = core->GetUserGeometrySync()) sync->EndPoints();
  renderer->EndPoints();
}

void MeshReviewToolLogic::DrawEraserPreview() {
  MeshSet* set = nullptr;
  MeshReviewPointManager* manager = nullptr;
  GeometryRenderer* renderer = nullptr;
  if (!PreviewTargets(set, manager, renderer)) return;
  const ControllerPtr& controller = m_tool->GetController();
  Core* core = m_tool->GetCore();
  UserGeometrySync* sync = core->GetUserGeometrySync();
  const glm::vec3 tip = GetControllerTipPosition(controller);
  // This cross marks the controller tip, in laser mode too; the second cross below marks the
  // marker found near the pointer.
  renderer->AddCross(sync, tip, 0.01f, 0.001f, 255, 0, 0, 255);
  const glm::mat4 w = set->GetWorldTransform();
  const glm::vec3 probe = m_laserMode ? ReviewToPoint(w, m_laserHit) : tip;
  const ReviewMarker nearest =
      manager->FindNearestMarker(ReviewToPoint(glm::inverse(w), probe), core->GetProject());
  // An id of -1 means that no marker was found.
  if (nearest.id == -1) return;
  const glm::vec3 at = ReviewToPoint(w, nearest.position);
  // The same reach as in the release, so the cross shows which marker letting go would remove.
  if (glm::distance(at, probe) < float(kEraserReach))
    renderer->AddCross(sync, at, 0.01f, 0.001f, 255, 0, 0, 255);
}
