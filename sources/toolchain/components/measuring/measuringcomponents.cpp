/*
 * Collects trigger clicks into polylines and angles, hands finished ones to the project's
 * measuring manager and shows the running values in the volume and on the controller's screen.
 * Button callbacks add points, start and end moves of stored anchors and delete; Update selects
 * the anchor near the tip, applies a running move and draws the unfinished measurement. The
 * selection Update leaves behind decides whether the next trigger press starts a move or its
 * release adds a point. The logic pushes lengths, angle and mode to the scene, which renders them
 * as text. The menu handler changes the same manager and settings and brings check boxes and
 * screen into step.
 */
#include "toolchain/components/measuring/measuringcomponents.h"

#include <cstdio>
#include <string>

#include "platform/gl/glloader.h"

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/readablelabel.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfcamera.h"
#include "toolchain/controllerscreen.h"
#include "toolchain/radialmenucomponent.h"

namespace {

constexpr int kMeasureRadialChosen = 2;
const glm::ivec4 kMeasureColour(0, 240, 15, 255);
constexpr float kMeasurePointSize = 0.003f;
constexpr float kMeasureDash = 0.02f;
constexpr float kMeasureLineSize = 0.001f;
constexpr float kMeasureLabelTexel = 0.0012f;

// While key frames are captured, Update draws no point at the tip and leaves the selection as it
// was.
bool MeasureCapturing(Core* core) {
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  return keyFrames && keyFrames->GetIsCapturing();
}

// The texel size of a running label at `world` (Core's renderer draws in the world): read on
// the volume as at arm's length.
float MeasureLabelTexel(Core* core, const glm::vec3& world) {
  // Without a camera there is no distance to adapt to, and the base size is used.
  const QF::Camera* camera = core->GetCamera();
  return camera ? ReadableLabelTexel(kMeasureLabelTexel, camera->GetPosition(), world)
                : kMeasureLabelTexel;
}

}  // namespace

// ---- MeasuringToolLogic -------------------------------------------------------------------

MeasuringToolLogic::~MeasuringToolLogic() {
  m_finishMeasurement = nullptr;
}

MeasuringToolManager* MeasuringToolLogic::Manager() const {
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  return project ? project->GetMeasuringToolManager() : nullptr;
}

// Null when the tool's scene is missing or of another type; callers then skip the screen and the
// measuring itself goes on.
MeasuringToolScene* MeasuringToolLogic::Scene() const {
  return dynamic_cast<MeasuringToolScene*>(m_tool->GetScene());
}

// Reads the state as it is now instead of a flag kept by events, so the trigger's callbacks learn
// whether the grip is down at that very moment. The bit of value 2 is tested: state 3 is pressed,
// state 1 is not.
bool MeasuringToolLogic::GripPressed() const {
  const ControllerPtr& controller = m_tool->GetController();
  if (!controller) return false;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  return size_t(Button::Grip) < states.size() && (states[size_t(Button::Grip)] & 2) != 0;
}

glm::vec3 MeasuringToolLogic::GetTipProjectPosition() const {
  const ControllerPtr& controller = m_tool->GetController();
  return controller ? GetControllerTipProjectPosition(controller) : glm::vec3(0.0f);
}

void MeasuringToolLogic::Pulse(const ControllerPtr& controller) const {
  if (controller) controller->TriggerHapticPulse(2.0f, 0);
}

// These fields belong together: m_pointCount equals the size of m_points, and m_segmentLengths has
// one entry for each point, the first being 0. Clearing only some of them would break the drawing
// in Update and the storing in FinishMeasurement.
void MeasuringToolLogic::ClearProgress() {
  m_pointCount = m_angleClicks = 0;
  m_totalLength = 0.0f;
  m_points.clear();
  m_segmentLengths.clear();
}

void MeasuringToolLogic::LoadParameters(const pugi::xml_node&) {
  Start();
}

void MeasuringToolLogic::Start() {
  ClearProgress();
  m_showIcon = LoadToolIcon("show.pvr", true);
  m_hideIcon = LoadToolIcon("hide.pvr", true);
  m_rulerIcon = LoadToolIcon("Measure_Ruler.pvr", true);
  m_angleIcon = LoadToolIcon("Measure_Angle.pvr", true);
  m_checkIcon = LoadToolIcon("checkMark.pvr", true);
  // Must be set before WireRadial, which does nothing without it and gives the same function to
  // the radial button.
  m_finishMeasurement = [this] { FinishMeasurement(); };
  m_radialWired = false;
  WireRadial();
}

// Tried from Start and again in each Update until the tool has its radial menu, then done once.
// Start clears the flag, so that newly loaded icons reach the buttons.
void MeasuringToolLogic::WireRadial() {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (m_radialWired || !radial || !m_finishMeasurement) return;
  m_radialWired = true;
  radial->SetButtonLabel(4, "Cancel");
  radial->SetButtonIcon(0, m_hideIcon);
  radial->SetButtonCallback(0, kMeasureRadialChosen, [this] { ToggleShowMeasurements(); });
  radial->SetButtonLabel(0, "Hide Measurements");
  radial->SetButtonIcon(3, m_checkIcon);
  radial->SetButtonCallback(3, kMeasureRadialChosen, m_finishMeasurement);
  radial->SetButtonLabel(3, "Finish Measurement");
  radial->SetButtonIcon(2, m_angleIcon);
  radial->SetButtonCallback(2, kMeasureRadialChosen, [this] { ToggleAngleMode(); });
  radial->SetButtonLabel(2, "Angle Mode");
}

// A press does not add a point; it only starts a move when Update has selected an anchor and the
// grip is up. Points are added on the release.
bool MeasuringToolLogic::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  MeasuringToolManager* manager = Manager();
  if (!manager || button != Button::Trigger) return false;
  // Each press arms the release that follows. The release sets the flag again, so a second release
  // without a press in between adds nothing.
  m_ignoreRelease = false;
  const bool grip = GripPressed();
  manager->SetVisible(true);
  if (m_selection.kind != 0 && !grip) {
    // Taking hold of a stored anchor drops an unfinished polyline or angle.
    ClearProgress();
    m_movingAnchor = true;
    // The counterpart, with true, comes where the move is stored: in OnButtonUnpress and in
    // FinishWorkInProgress.
    manager->SetFollowWorldState(false);
    Pulse(controller);
    if (MeasuringToolScene* scene = Scene()) {
      // Kind 0 is no selection, 1 an anchor of a distance; for other kinds the index points into
      // the list of angles. The screen shows the mode of the anchor in hand here, which may differ
      // from the manager's mode and is set back on release.
      if (m_selection.kind == 1) {
        scene->SetAngleMode(false);
        if (const MeasuringToolManager::Anchor* anchor = manager->GetSelectedAnchor(m_selection)) {
          scene->SetSegmentLength(anchor->segmentLength);
          scene->SetTotalLength(anchor->totalLength);
        }
      } else {
        scene->SetAngleMode(true);
        const std::vector<MeasuringToolManager::AngleAnchor> angles =
            manager->GetAngleMeasurements();
        // The list is fetched anew, so the index is tested against its present size before use.
        if (m_selection.index >= 0 && size_t(m_selection.index) < angles.size())
          scene->SetAngle(angles[size_t(m_selection.index)].angle);
      }
    }
  }
  return true;
}

// The order of the cases matters for a trigger release: with the grip down it deletes, else it
// ends a running move, else it adds a point. Each handled trigger release leaves m_ignoreRelease
// set.
bool MeasuringToolLogic::OnButtonUnpress(ControllerPtr controller, ControllerPtr, Button button) {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  MeasuringToolManager* manager = project ? project->GetMeasuringToolManager() : nullptr;
  if (!manager) return false;
  if (button == Button::Grip) {
    manager->ClearSelection(Hand());
    return false;
  }
  if (button != Button::Trigger) return false;
  MeasuringToolScene* scene = Scene();
  // Deleting also drops an unfinished measurement and forgets the selection, which may name the
  // item just removed.
  if (GripPressed()) {
    manager->DeleteSelected(Hand());
    manager->ClearSelection(Hand());
    ClearProgress();
    m_selection = {};
    m_movingAnchor = false;
    m_ignoreRelease = true;
    return true;
  }
  if (m_movingAnchor) {
    // The move has changed the anchor in every frame; the rewrite comes once, at its end.
    manager->RewriteAll();
    ClearProgress();
    m_movingAnchor = false;
    manager->SetFollowWorldState(true);
    // Keeps this same release from going on to add a new point where the anchor was let go.
    m_ignoreRelease = true;
    if (scene) {
      scene->SetAngleMode(manager->GetAngleMode());
      scene->SetAngle(0.0f);
      scene->SetSegmentLength(0.0f);
      scene->SetTotalLength(0.0f);
    }
  }
  // Set by a move that has just ended, or by FinishMeasurement or FinishWorkInProgress when one of
  // them ran while the trigger was down: the points are stored or dropped by then, and the release
  // must not begin a new measurement.
  if (m_ignoreRelease) return true;
  m_ignoreRelease = true;
  const glm::vec3 tip = GetTipProjectPosition();
  if (manager->GetAngleMode()) {
    // The count runs 0, 1, 2: the first click keeps an end point, the second the vertex, and the
    // third stores the angle with the vertex in the middle and sets the count back to 0.
    ++m_angleClicks;
    if (m_angleClicks == 1) {
      m_angleFirst = tip;
    } else if (m_angleClicks == 2) {
      m_angleVertex = tip;
    } else {
      manager->AddAngle(m_angleFirst, m_angleVertex, tip);
      m_angleClicks = 0;
    }
  } else {
    if (ConfigManager::GetBoolVariable("measureWithinCutplanes"))
      for (const glm::vec4& plane : project->GetOctree()->GetCutPlaneList()) {
        const glm::vec3 n(plane);
        // For a unit normal this is dot(tip, n) + w, the signed distance from the plane. With the
        // plane (0, 0, 1, -5) a tip at z = 4 gives -1 and is refused, one at z = 6 gives 1 and
        // passes. The point has to pass all planes.
        if (glm::dot(tip + plane.w * n, n) < 0.0f) {
          // A refused click still pulses and counts as handled, but the polyline stays as it was.
          Pulse(controller);
          return true;
        }
      }
    // Lengths in the project's unit, however its voxels are shaped.
    const float length = m_points.empty() ? 0.0f : manager->Length(tip, m_points.back());
    // The first point enters with length 0, which keeps both lists equally long. Three points that
    // lie 3 and then 4 units apart give the lengths 0, 3, 4 and the total 7.
    m_points.push_back(tip);
    m_segmentLengths.push_back(length);
    m_totalLength += length;
    ++m_pointCount;
    if (scene) scene->SetTotalLength(m_totalLength);
    // With this setting a measurement is a single segment, so the second point finishes it at
    // once. Start must have run by then, since calling an empty function throws.
    if (ConfigManager::GetBoolVariable("measureLineSegments") && m_pointCount == 2)
      m_finishMeasurement();
  }
  Pulse(controller);
  return true;
}

void MeasuringToolLogic::DrawPoint(const glm::vec3& world) {
  Core* core = m_tool->GetCore();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (!renderer) return;
  renderer->AddVertex(world, kMeasurePointSize, kMeasureColour.r, kMeasureColour.g,
                      kMeasureColour.b, kMeasureColour.a);
  // The drawing helpers here share one order: add the vertices, tell the sync, then let the
  // renderer close the batch.
  if (UserGeometrySync* sync = core->GetUserGeometrySync()) sync->EndPoints();
  renderer->EndPoints();
}

// Splits the line into pieces of dashLength, each drawn as its own line, with the colour
// alternating between half and full strength. A line of 0.05 with dashes of 0.02 gives pieces from
// 0 to 0.02, 0.02 to 0.04 and 0.04 to 0.05.
void MeasuringToolLogic::DrawDashedLine(const glm::vec3& from, const glm::vec3& to,
                                        float dashLength, float size, const glm::ivec4& colour) {
  Core* core = m_tool->GetCore();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  UserGeometrySync* sync = core->GetUserGeometrySync();
  const float length = glm::distance(from, to);
  // Written as negated comparisons so that NaN is turned away as well. A length of zero would
  // divide by zero below, and a dash of zero would never reach the end.
  if (!renderer || !(length > 0.0f) || !(dashLength > 0.0f)) return;
  const glm::vec3 d = (to - from) / length;
  float t = 0.0f;
  // Comparing floats with != works because std::min returns length itself for the last piece, so t
  // ends exactly on it.
  for (int k = 0; t != length; ++k) {
    // The division halves all four channels, alpha too: (0, 240, 15, 255) becomes (0, 120, 7,
    // 127). The first piece is a dim one.
    const glm::ivec4 c = k % 2 != 0 ? colour : colour / 2;
    renderer->AddVertex(from + d * t, size, c.r, c.g, c.b, c.a);
    t = std::min(t + dashLength, length);
    renderer->AddVertex(from + d * t, size, c.r, c.g, c.b, c.a);
    if (sync) sync->EndLines();
    renderer->EndLines();
  }
}

void MeasuringToolLogic::DrawDeleteCross() {
  const ControllerPtr& controller = m_tool->GetController();
  Core* core = m_tool->GetCore();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (!controller || !renderer) return;
  UserGeometrySync* sync = core->GetUserGeometrySync();
  const glm::vec3 tip = GetControllerTipPosition(controller);
  for (int axis = 0; axis < 3; ++axis) {
    glm::vec3 half(0.0f);
    half[axis] = 0.01f;
    renderer->AddVertex(tip + half, 0.001f, 255, 0, 0, 255);
    renderer->AddVertex(tip - half, 0.001f, 255, 0, 0, 255);
    if (sync) sync->EndLines();
    renderer->EndLines();
  }
}

void MeasuringToolLogic::Update(float) {
  WireRadial();
  Core* core = m_tool->GetCore();
  BaseProject* project = core->GetCurrentProject();
  MeasuringToolManager* manager = project ? project->GetMeasuringToolManager() : nullptr;
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  const ControllerPtr& controller = m_tool->GetController();
  if (!manager || !placement) {
    // The unfinished points lie in the space of a project that is no longer there.
    ClearProgress();
    return;
  }
  if (!controller) return;
  // Both forms of the tip are needed: the project position for lengths, angles and moves, the
  // world position for drawing and for the search of the nearest anchor.
  const glm::vec3 tipP = GetTipProjectPosition();
  const glm::vec3 tipW = placement->ModelToWorld(tipP);
  const bool grip = GripPressed();
  const bool capturing = MeasureCapturing(core);
  if (grip)
    DrawDeleteCross();
  else if (!capturing && !m_movingAnchor)
    DrawPoint(tipW);
  // The selection stands still during a move, so passing close to another anchor does not swap the
  // one in hand. It goes on with the grip down, which gives a delete its target.
  if (!capturing && !m_movingAnchor) m_selection = manager->SelectNearest(tipW, project, Hand());

  MeasuringToolScene* scene = Scene();
  // Holding the grip pauses the move without ending it.
  if (m_selection.kind != 0 && m_movingAnchor && !grip) {
    // After a successful move the screen's values are read back from the manager and not computed
    // here.
    if (manager->MoveSelected(m_selection, tipP) && scene) {
      if (m_selection.kind == 1) {
        if (const MeasuringToolManager::Anchor* anchor = manager->GetSelectedAnchor(m_selection)) {
          scene->SetTotalLength(anchor->totalLength);
          scene->SetSegmentLength(anchor->segmentLength);
        }
      } else {
        const std::vector<MeasuringToolManager::AngleAnchor> angles =
            manager->GetAngleMeasurements();
        if (m_selection.index >= 0 && size_t(m_selection.index) < angles.size())
          scene->SetAngle(angles[size_t(m_selection.index)].angle);
      }
    }
  }

  // The press that began the move has cleared any unfinished measurement, so nothing is left to
  // draw.
  if (m_movingAnchor) return;
  if (manager->GetAngleMode()) {
    if (m_angleClicks == 0) return;
    // After the first click the line to the tip starts at the first point; after the second it
    // starts at the vertex, and the finished arm is drawn in addition.
    const glm::vec3 last =
        placement->ModelToWorld(m_angleClicks == 1 ? m_angleFirst : m_angleVertex);
    DrawDashedLine(last, tipW, kMeasureDash, kMeasureLineSize, kMeasureColour);
    if (m_angleClicks < 2) return;
    const glm::vec3 vertexW = placement->ModelToWorld(m_angleVertex);
    DrawDashedLine(placement->ModelToWorld(m_angleFirst), vertexW, kMeasureDash, kMeasureLineSize,
                   kMeasureColour);
    // The tip stands in for the third click, in the same order of points as AddAngle receives, so
    // the value shown is for the angle a click would store now.
    const float angle = manager->Angle(m_angleFirst, m_angleVertex, tipP);
    if (scene) scene->SetAngle(angle);
    LabelTextureFactory* labels = core->GetLabelTextureFactory();
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    if (!labels || !renderer) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f\u00b0", double(angle));
    const int style = TextEngine::GetInstance().GetFontStyleIndex("ScaleBar");
    const std::shared_ptr<QF::Texture> texture = labels->GetLabelTexture(
        text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style, glm::ivec2(49, 15));
    // Shifted 0.01 along the world's z axis, off the point where the two arms meet.
    const glm::vec3 at = vertexW - glm::vec3(0.0f, 0.0f, 0.01f);
    renderer->AddVertex(at, MeasureLabelTexel(core, at), 0, 0, 0, 255);
    // The first two numbers repeat the 49 x 15 asked of the label factory above, the last two are
    // their halves rounded down; they have to change together.
    renderer->SetBillboardTexture(texture, glm::ivec4(49, 15, 24, 7));
    renderer->EndBillboards();
    return;
  }
  if (m_pointCount == 0) return;
  const glm::vec3 last = placement->ModelToWorld(m_points.back());
  DrawDashedLine(last, tipW, kMeasureDash, kMeasureLineSize, kMeasureColour);
  DrawPoint(last);
  // Goes from the newest segment back to the oldest. With three points n is 1, then 0, drawing the
  // segments 1-2 and 0-1; with a single point the loop does not run.
  for (int n = m_pointCount - 2; n >= 0; --n) {
    const glm::vec3 a = placement->ModelToWorld(m_points[size_t(n)]);
    DrawDashedLine(a, placement->ModelToWorld(m_points[size_t(n) + 1]), kMeasureDash,
                   kMeasureLineSize, kMeasureColour);
    DrawPoint(a);
  }
  // The stretch to the tip is not part of m_totalLength until it is clicked, so it is added for
  // the display only: a total of 7 with the tip 2 further on shows 2 as the segment and 9 as the
  // total.
  const float segment = manager->Length(tipP, m_points.back());
  if (scene) {
    scene->SetSegmentLength(segment);
    scene->SetTotalLength(segment + m_totalLength);
  }
  // The running length to the tip, labelled as a finished measurement is, halfway along the
  // line that follows the tip: the controller's screen is out of sight at a monitor.
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (!labels || !renderer) return;
  std::string unit = project->GetProjectUnit();
  if (unit.empty()) unit = "voxels";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", double(segment + m_totalLength), unit.c_str());
  const int style = TextEngine::GetInstance().GetFontStyleIndex("ScaleBar");
  const std::shared_ptr<QF::Texture> texture = labels->GetLabelTexture(
      text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 255.0f), style, glm::ivec2(75, 15));
  // Tested before the vertex is added, so no vertex is left waiting without its picture.
  if (!texture) return;
  const glm::vec3 middle = 0.5f * (last + tipW);
  renderer->AddVertex(middle, MeasureLabelTexel(core, middle), 0, 0, 0, 255);
  renderer->SetBillboardTexture(texture, glm::ivec4(75, 15, 37, 7));
  renderer->EndBillboards();
}

// A running move is stored as on a trigger release and a polyline is finished, but an angle with
// one or two clicks lacks its third point and is dropped by ClearProgress. That call has to come
// after FinishMeasurement, which still reads the points.
void MeasuringToolLogic::FinishWorkInProgress() {
  MeasuringToolManager* manager = Manager();
  if (manager && m_movingAnchor) {
    manager->RewriteAll();
    manager->SetFollowWorldState(true);
  }
  m_movingAnchor = false;
  // A polyline of two points or more is stored as the finish button stores it.
  if (manager && m_pointCount > 0) FinishMeasurement();
  ClearProgress();
  m_ignoreRelease = true;
  if (MeasuringToolScene* scene = Scene()) {
    scene->SetSegmentLength(0.0f);
    scene->SetTotalLength(0.0f);
    scene->SetAngle(0.0f);
  }
}

// Changing the visibility also ends the work in progress: in distance mode two points or more are
// stored and a single one is dropped, in angle mode the clicks start over. The radial button then
// names the opposite action.
void MeasuringToolLogic::ToggleShowMeasurements() {
  BaseProject* project = m_tool->GetCore()->GetProject();
  MeasuringToolManager* manager = project ? project->GetMeasuringToolManager() : nullptr;
  if (!manager) return;
  const bool visible = !manager->IsVisible();
  manager->SetVisible(visible);
  if (manager->GetAngleMode()) {
    m_angleClicks = 0;
  } else {
    if (m_pointCount > 1) {
      manager->AddDistance(m_points, m_segmentLengths);
      manager->AddLabel(0.5f * (m_points[m_points.size() - 1] + m_points[m_points.size() - 2]));
    }
    m_pointCount = 0;
    m_totalLength = 0.0f;
    m_points.clear();
    m_segmentLengths.clear();
  }
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu()) {
    radial->SetButtonIcon(0, visible ? m_hideIcon : m_showIcon);
    radial->SetButtonLabel(0, visible ? "Hide Measurements" : "Show Measurements");
  }
}

// The mode lives in the manager, so it is changed there first; the menu's box and the screen then
// copy it through SyncAngleCheckBox. The radial button offers the mode that is not active.
void MeasuringToolLogic::ToggleAngleMode() {
  MeasuringToolManager* manager = Manager();
  if (!manager) return;
  const bool angleMode = !manager->GetAngleMode();
  manager->SetAngleMode(angleMode);
  if (auto* menu = dynamic_cast<MeasuringToolMenuHandler*>(m_tool->GetMenuHandler()))
    menu->SyncAngleCheckBox();
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu()) {
    radial->SetButtonIcon(2, angleMode ? m_rulerIcon : m_angleIcon);
    radial->SetButtonLabel(2, angleMode ? "Distance Mode" : "Angle Mode");
  }
}

void MeasuringToolLogic::FinishMeasurement() {
  MeasuringToolManager* manager = Manager();
  if (!manager) return;
  // A single point has no length and is dropped without being stored.
  if (m_pointCount > 1) {
    manager->AddDistance(m_points, m_segmentLengths);
    // The label sits in the middle of the last segment: for the points (0, 0, 0), (2, 0, 0) and
    // (2, 4, 0) that is (2, 2, 0).
    manager->AddLabel(0.5f * (m_points[m_points.size() - 1] + m_points[m_points.size() - 2]));
  }
  m_pointCount = 0;
  m_totalLength = 0.0f;
  m_points.clear();
  m_segmentLengths.clear();
  Pulse(m_tool->GetController());
  // This can run from the radial menu between a press and its release, and that release must not
  // open a new polyline.
  m_ignoreRelease = true;
}

// ---- MeasuringToolScene -------------------------------------------------------------------

MeasuringToolScene::MeasuringToolScene(Tool* tool) : ToolScene(tool) {}

// Defined here because deleting the frame buffer needs the complete QF::FBO type.
MeasuringToolScene::~MeasuringToolScene() = default;

void MeasuringToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Start();
}

void MeasuringToolScene::Start() {
  m_screenWidth = 150;
  m_screenHeight = 75;
  m_angleMode = false;
  // Without GL neither the frame buffer nor the program is made, and RenderScreen stops after
  // collecting its lines.
  if (!QF::GL::IsLoaded()) return;
  m_screen = std::make_unique<QF::FBO>();
  m_screen->Init(m_screenWidth, m_screenHeight, false, true, false, false);
  m_screenProgram = QF::ShaderManager::GetInstance().GetProgram("TabletScreenShader.fs",
                                                                "TabletScreenShader.vs", "");
}

void MeasuringToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  const std::shared_ptr<QF::Mesh> model = GetControllerModel();
  // The pointer leads into the model just loaded, so it is looked up again with each load; it is
  // null without a model.
  m_displayNode = model ? model->FindByName("display") : nullptr;
}

void MeasuringToolScene::Update(float) {
  RenderScreen();
}

void MeasuringToolScene::RenderScreen() {
  // The lines are built before the test for GL, so m_lines holds the current text even when
  // nothing can be drawn.
  m_lines.clear();
  char text[96];
  const glm::ivec4 white(255), green(0, 255, 0, 255);
  if (!m_tool->GetCore()->GetCurrentProject()) {
    m_lines.push_back({"Load Project", {10, 30}, {255, 0, 0, 255}});
  } else if (m_angleMode) {
    m_lines.push_back({"Angle Mode", {10, 20}, green});
    std::snprintf(text, sizeof text, "Angle: <c#a0a010ff>%1.2f</c>", double(m_angleValue));
    m_lines.push_back({text, {10, 45}, white});
  } else {
    m_lines.push_back({"Distance Mode", {10, 20}, green});
    std::snprintf(text, sizeof text, "Local: <c#a0a010ff>%1.2f</c>", double(m_segmentValue));
    m_lines.push_back({text, {10, 45}, white});
    std::snprintf(text, sizeof text, "Total: <c#a0a010ff>%1.2f</c>", double(m_totalValue));
    m_lines.push_back({text, {10, 65}, white});
  }
  if (!m_screen || !QF::GL::IsLoaded()) return;
  m_screen->Bind();
  glViewport(0, 0, m_screenWidth, m_screenHeight);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  TextEngine& engine = TextEngine::GetInstance();
  // The text engine is a shared instance, so its resolution and screen size are set on every call
  // and not assumed from an earlier one.
  engine.SetDPI(72, 72);
  engine.SetScreenSize({m_screenWidth, m_screenHeight});
  const int style = engine.GetFontStyleIndex("Regular");
  for (const ScreenLine& line : m_lines)
    engine.DrawString(line.text, line.colour, style, line.position, 0, true);
  // Has to come before Unbind, so that the text lands in the screen's buffer.
  engine.Render();
  m_screen->Unbind();
}

void MeasuringToolScene::Draw(QF::Scene& scene, QF::Camera* camera) {
  ToolScene::Draw(scene, camera);
  DrawControllerScreen(camera, m_screenProgram, m_screen.get(), m_displayNode);
}

// ---- MeasuringToolMenuHandler -------------------------------------------------------------

MeasuringToolScene* MeasuringToolMenuHandler::Scene() const {
  return dynamic_cast<MeasuringToolScene*>(m_tool->GetScene());
}

void MeasuringToolMenuHandler::SetSettingBoxes() {
  if (!menu) return;
  // A layout without one of the boxes leaves it out.
  if (auto* box = dynamic_cast<CheckBox*>(menu->FindElement("measure_line_segments_checkbox")))
    box->SetChecked(ConfigManager::GetBoolVariable("measureLineSegments"));
  if (auto* box = dynamic_cast<CheckBox*>(menu->FindElement("measure_within_cutplanes_checkbox")))
    box->SetChecked(ConfigManager::GetBoolVariable("measureWithinCutplanes"));
}

GUIElement* MeasuringToolMenuHandler::LoadMenu() {
  // Fills `menu`, which both calls below need; they return at once while it is null.
  LoadLayout("MeasuringToolMenu.xml");
  SetSettingBoxes();
  SyncAngleCheckBox();
  return menu;
}

// Copies the manager's mode to the box and to the screen, not the other way round. It also makes
// the measurements visible and sets the screen's values to zero, since they may come from the
// other mode. Without a menu, its box or a manager nothing is touched.
void MeasuringToolMenuHandler::SyncAngleCheckBox() {
  if (!menu) return;
  auto* box = dynamic_cast<CheckBox*>(menu->FindElement("angle_tool_checkbox"));
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  MeasuringToolManager* manager = project ? project->GetMeasuringToolManager() : nullptr;
  if (!box || !manager) return;
  manager->SetVisible(true);
  box->SetChecked(manager->GetAngleMode());
  if (MeasuringToolScene* scene = Scene()) {
    scene->SetAngleMode(manager->GetAngleMode());
    scene->SetAngle(0.0f);
    scene->SetSegmentLength(0.0f);
    scene->SetTotalLength(0.0f);
  }
}

void MeasuringToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  Core* core = m_tool->GetCore();
  struct Prompted {
    const char* action;
    const char* title;
    void (MeasuringToolManager::*run)();
    bool zeroLengths;
  };
  // Each row ties a menu action to its question, the manager's method run on "Delete", and whether
  // the screen's lengths go to zero. The angle rows leave the lengths alone.
  static const Prompted kPrompts[] = {
      {"measuring_undo", "Delete the last measurement?", &MeasuringToolManager::DeleteLastDistance,
       true},
      {"measuring_clear", "Delete all measurements?", &MeasuringToolManager::ClearDistances, true},
      {"angle_clear", "Delete all angles?", &MeasuringToolManager::ClearAngles, false},
      {"angle_undo", "Delete the last angle?", &MeasuringToolManager::DeleteLastAngle, false}};
  for (const Prompted& p : kPrompts) {
    if (name != p.action) continue;
    MenuStateMachine* menus = core->GetMenuStateMachine();
    if (!menus) return;
    Tool* tool = m_tool;
    const Prompted chosen = p;
    menus->ShowPrompt(
        "This cannot be undone.", p.title, "Cancel", "Delete", "", nullptr,
        [core, tool, chosen] {
          // The project is looked up when the answer comes and not when the prompt opens, so the
          // callback holds no pointer to a project that was closed meanwhile.
          BaseProject* project = core->GetCurrentProject();
          MeasuringToolManager* manager = project ? project->GetMeasuringToolManager() : nullptr;
          if (!manager) return;
          (manager->*chosen.run)();
          if (!chosen.zeroLengths) return;
          if (auto* scene = dynamic_cast<MeasuringToolScene*>(tool->GetScene())) {
            scene->SetSegmentLength(0.0f);
            scene->SetTotalLength(0.0f);
          }
        },
        nullptr);
    return;
  }
  BaseProject* project = core->GetCurrentProject();
  MeasuringToolManager* manager = project ? project->GetMeasuringToolManager() : nullptr;
  if (name == "wrist_selection_action") {
    SyncAngleCheckBox();
  } else if (name == "angle_tool") {
    if (!manager) return;
    // The mode is flipped from the manager's own value, while the two settings below take the
    // state of the box from the action.
    manager->SetAngleMode(!manager->GetAngleMode());
    if (MeasuringToolScene* scene = Scene()) scene->SetAngleMode(manager->GetAngleMode());
  } else if (name == "measure_within_cutplanes" || name == "measure_line_segments") {
    if (!manager) return;
    ConfigManager::SetBoolVariable(
        name == "measure_within_cutplanes" ? "measureWithinCutplanes" : "measureLineSegments",
        action.checked != 0);
    // Marks the other hand's menu: with Hand() true the pair is {false, true}, and Update reads
    // the first entry for Hand() true and the second for Hand() false.
    manager->SetAreMenusDirty({!Hand(), Hand()});
  }
}

void MeasuringToolMenuHandler::Update(float) {
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  MeasuringToolManager* manager = project ? project->GetMeasuringToolManager() : nullptr;
  if (!manager) return;
  std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
  // When this hand's entry is set, the boxes are read again from the settings and both marks are
  // cleared; otherwise the pair is written back unchanged and waits for the other hand's menu.
  if ((dirty.first && Hand()) || (dirty.second && !Hand())) {
    SetSettingBoxes();
    dirty = {false, false};
  }
  manager->SetAreMenusDirty(dirty);
}
