/*
 * Places, erases and previews trace points with a controller in the frames of a volume project,
 * and steps those frames with a touchpad dial. The scene holds the mode, either a trace index or
 * the eraser. The radial menu and the colour menu change it, and the logic reads it at each
 * trigger release and each update to choose between drawing and erasing. Turning the pad builds up
 * an angle in the scene; each eighth of a turn moves a target frame, which a slower periodic check
 * then asks the project to load. Points are stored in project coordinates, so controller tips are
 * converted before storage or lookup and stored positions are converted back for drawing.
 */
#include "toolchain/components/pointtracertool/pointtracertool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/pointtracemanager/pointtracemanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qftextengine/textengine.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/controllerscreen.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/toolconstants.h"

namespace {

// A quarter of pi, 45 degrees: the turn that makes one frame step, so a full circle of the pad
// gives eight steps.
constexpr float kTracerQuarter = float(M_PI) / 4.0f;

VoxelProject* TracerVolume(const Tool* tool) {
  Core* core = tool ? tool->GetCore() : nullptr;
  return core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
}

// Falls back to 1 without a transformation, matching the two conversions below, which then return
// their input unchanged.
float TracerScale(VoxelProject* project) {
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  return transformation ? transformation->GetScale() : 1.0f;
}

glm::vec3 TracerToProject(VoxelProject* project, const glm::vec3& world) {
  ITransformation* transformation = project->GetTransformation();
  return transformation ? transformation->WorldToModel(world) : world;
}

glm::vec3 TracerToWorld(VoxelProject* project, const glm::vec3& position) {
  ITransformation* transformation = project->GetTransformation();
  return transformation ? transformation->ModelToWorld(position) : position;
}

// A whole decimal int; anything else (or out of range) is refused.
bool TracerMenuInteger(const std::string& text, int& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  // The end pointer must reach the end of the text, so "12x" is refused although 12 was parsed.
  // Leading spaces and a plus sign are refused too, while "-1" is accepted here and left to the
  // caller's range check.
  const auto [end, error] = std::from_chars(first, last, value);
  return first != last && error == std::errc() && end == last;
}

}  // namespace

// ---- Logic -----------------------------------------------------------------------------------

PointTracerLogic::~PointTracerLogic() = default;

// Returns a project only if it also has a trace manager, which is why callers use
// GetPointTraceManager() without checking it again.
VoxelProject* PointTracerLogic::Project() const {
  VoxelProject* project = TracerVolume(m_tool);
  return project && project->GetPointTraceManager() ? project : nullptr;
}

// Fills the fixed radial entries; the Up entry depends on whether points are shown and is set at
// each pad press instead. The callbacks capture this object, so it must outlive their use by the
// radial menu.
void PointTracerLogic::Init() {
  // The order matters: the other methods pick icons by index, 0 erase, 1 new, 2 show, 3 hide, 4
  // next and 5 previous.
  m_icons = {LoadToolIcon("erase.pvr", true),     LoadToolIcon("new.pvr", true),
             LoadToolIcon("show.pvr", true),      LoadToolIcon("hide.pvr", true),
             LoadToolIcon("next_icon.pvr", true), LoadToolIcon("previous_icon.pvr", true)};
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  radial->SetButtonLabel(RadialDirection::Center, "Cancel");
  radial->SetButtonIcon(RadialDirection::Down, m_icons[0]);
  radial->SetButtonCallback(RadialDirection::Down, RadialButtonEvent::Activate,
                            [this] { ToggleEraser(); });
  radial->SetButtonLabel(RadialDirection::Down, "Draw Mode");
  radial->SetButtonIcon(RadialDirection::Right, m_icons[4]);
  radial->SetButtonCallback(RadialDirection::Right, RadialButtonEvent::Activate, [this] {
    // The volume is looked up when the entry is activated, so a project change after Init is
    // followed. No trace manager is needed to step frames.
    if (VoxelProject* project = TracerVolume(m_tool)) project->LoadNextFrame();
  });
  radial->SetButtonLabel(RadialDirection::Right, "Next Frame");
  radial->SetButtonIcon(RadialDirection::Left, m_icons[5]);
  radial->SetButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate, [this] {
    if (VoxelProject* project = TracerVolume(m_tool)) project->LoadPreviousFrame();
  });
  radial->SetButtonLabel(RadialDirection::Left, "Previous Frame");
}

// Only a volume with exactly one frame makes the tool unavailable. Without a volume this returns
// false, and the other methods do nothing by their own checks.
bool PointTracerLogic::IsUnavailable() {
  VoxelProject* project = TracerVolume(m_tool);
  return project && project->GetFrameCount() == 1;
}

void PointTracerLogic::ToggleEraser() {
  auto* scene = m_tool->GetScene<PointTracerToolScene>();
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!Project() || !scene) return;
  // Relies on the trace manager naming the eraser mode "Eraser", whereas the other methods compare
  // the mode number. If that name changed, this test would fail and the toggle could no longer go
  // back to a colour.
  const bool erasing = scene->GetModeName() == "Eraser";
  if (erasing)
    scene->RestoreColorMode();
  else
    scene->SetMode(PointTracerToolScene::kEraserMode);
  if (radial) {
    radial->SetButtonIcon(RadialDirection::Down, m_icons[erasing ? 0 : 1]);
    radial->SetButtonLabel(RadialDirection::Down, erasing ? "Erase Mode" : "Draw Mode");
  }
}

bool PointTracerLogic::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  // The point goes in at the release.
  if (button == QF::VR::IController::Trigger) return true;
  VoxelProject* project = Project();
  if (button != QF::VR::IController::Pad || !project) return false;
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return false;
  // The state is read at the press and captured, so the callback sets a definite value instead of
  // toggling. If the attached and the current project are the same object, setting it twice still
  // gives the same result.
  const bool shown = project->GetPointTraceManager()->GetShowPoints();
  radial->SetButtonIcon(RadialDirection::Up, m_icons[shown ? 3 : 2]);
  Core* core = m_tool->GetCore();
  radial->SetButtonCallback(RadialDirection::Up, RadialButtonEvent::Activate,
                            [core, project, shown] {
                              if (core->HasBoundProject())
                                if (VoxelProject* attached = core->GetAttachedProject())
                                  attached->GetPointTraceManager()->SetShowPoints(!shown);
                              // The project current at the press, while it still is.
                              if (core->GetProject() == project)
                                project->GetPointTraceManager()->SetShowPoints(!shown);
                            });
  radial->SetButtonLabel(RadialDirection::Up, shown ? "Hide Points" : "Show Points");
  return false;
}

// Acts at the tip position of the release, not of the press. In eraser mode the release counts as
// handled even when no point was close enough to erase.
bool PointTracerLogic::OnButtonUnpress(ControllerPtr controller, ControllerPtr, Button button) {
  VoxelProject* project = Project();
  auto* scene = m_tool->GetScene<PointTracerToolScene>();
  if (button != QF::VR::IController::Trigger || !project || !controller) return false;
  PointTraceManager* traces = project->GetPointTraceManager();
  const glm::vec3 p = TracerToProject(project, GetControllerTipPosition(controller));
  const auto frame = PointTraceManager::key_type(project->GetCurrentFrameId());
  const int mode = scene ? scene->GetMode() : 0;
  if (mode == PointTracerToolScene::kEraserMode) {
    const PointTraceManager::TracePoint nearest = traces->GetNearestPoint(p);
    // The reach is 0.01 in world units, divided by the scale because both positions are in project
    // coordinates: at scale 0.5 a point up to 0.02 project units away is erased. The trace and
    // frame come from the point found, not from the current mode and frame.
    if (glm::distance(nearest.position, p) < 0.01f / TracerScale(project))
      traces->ErasePoint(nearest.traceIndex, nearest.frame);
  } else {
    traces->InsertPoint(mode, frame, p);
    controller->TriggerHapticPulse(1.0f, 0);
  }
  return true;
}

// Submits the cursor again on each call. The eraser returns early, so the two cursors are not
// drawn together.
void PointTracerLogic::Update(float) {
  VoxelProject* project = Project();
  auto* scene = m_tool->GetScene<PointTracerToolScene>();
  if (!project) return;
  if (scene && scene->GetMode() == PointTracerToolScene::kEraserMode) {
    DrawEraser();
    return;
  }
  float trigger = 0.0f;
  if (const ControllerPtr& controller = m_tool->GetController()) {
    const std::vector<glm::vec2>& axes = controller->GetAxes();
    // The trigger's pull is read from the second axis pair; a controller that reports fewer pairs
    // counts as not pulled.
    if (axes.size() > 1) trigger = axes[1].x;
  }
  DrawTraceCursor(trigger > 0.01f);
}

// Draws a red point at the tip and, when a stored point is within erasing reach, a red cross
// around it. The reach must stay equal to the one in OnButtonUnpress, or the cross would mark
// points that a release does not erase.
void PointTracerLogic::DrawEraser() {
  VoxelProject* project = Project();
  Core* core = m_tool->GetCore();
  GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
  const ControllerPtr& controller = m_tool->GetController();
  if (!project || !renderer || !controller || !project->GetCountingPointManager()) return;
  UserGeometrySync* sync = core->GetUserGeometrySync();
  PointTraceManager* traces = project->GetPointTraceManager();
  const float r0 = traces->GetDefaultPointRadius();
  const glm::vec3 tip = GetControllerTipPosition(controller);
  renderer->AddVertex(tip, r0, 255, 0, 0, 255);
  renderer->EndPoints();
  const glm::vec3 p = TracerToProject(project, tip);
  const PointTraceManager::TracePoint nearest = traces->GetNearestPoint(p);
  // Written as a negated comparison so that a distance that is not a number also leaves without a
  // cross.
  if (!(glm::distance(nearest.position, p) < 0.01f / TracerScale(project))) return;
  const glm::vec3 w = TracerToWorld(project, nearest.position);
  for (int axis = 0; axis < 3; ++axis) {
    glm::vec3 offset(0.0f);
    offset[axis] = 5.0f * r0;
    renderer->AddVertex(w - offset, r0, 255, 0, 0, 255);
    renderer->AddVertex(w + offset, r0, 255, 0, 0, 255);
    if (sync) sync->EndLines();
    renderer->EndLines();
  }
}

// Draws the tip in the colour of the active trace. While the trigger is pulled, it adds lines to
// that trace's neighbouring points, previewing how the new point would connect. Nothing is drawn
// while key frames are being captured, which keeps the cursor out of the capture.
void PointTracerLogic::DrawTraceCursor(bool triggerPulled) {
  VoxelProject* project = Project();
  Core* core = m_tool->GetCore();
  GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
  const ControllerPtr& controller = m_tool->GetController();
  auto* scene = m_tool->GetScene<PointTracerToolScene>();
  if (!project || !renderer || !controller || !project->GetCountingPointManager()) return;
  if (KeyFrameManager* keys = core->GetKeyFrameManager(); keys && keys->GetIsCapturing()) return;
  UserGeometrySync* sync = core->GetUserGeometrySync();
  PointTraceManager* traces = project->GetPointTraceManager();
  const float r0 = traces->GetDefaultPointRadius();
  const int mode = scene ? scene->GetMode() : 0;
  const auto frame = PointTraceManager::key_type(project->GetCurrentFrameId());
  const glm::ivec3 c = traces->GetColorByID(mode);
  const glm::vec3 tip = GetControllerTipPosition(controller);
  if (triggerPulled) {
    // Each lookup returns a found flag with its position; a side without a point, as at either end
    // of a trace or in an empty one, gets no line.
    for (const auto& [found, position] : {traces->GetPositionLowerBoundAtFrame(mode, frame),
                                          traces->GetPositionUpperBoundAtFrame(mode, frame)}) {
      if (found)
        renderer->AddLine(sync, TracerToWorld(project, position), tip, 0.02f, 0.5f * r0, c.r, c.g,
                          c.b, 100);
    }
  }
  renderer->AddVertex(tip, r0 * ConfigManager::GetFloatVariable("radiusMultiplier"), c.r, c.g,
                      c.b, 255);
  if (sync) sync->EndPoints();
  renderer->EndPoints();
}

// ---- Scene -----------------------------------------------------------------------------------

PointTracerToolScene::PointTracerToolScene(Tool* tool) : ToolScene(tool) {}

PointTracerToolScene::~PointTracerToolScene() = default;

void PointTracerToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Init();
}

// Resets the mode, dial and frame request. The off-screen buffer is created only when OpenGL is
// loaded; without it DrawScreen returns at once.
void PointTracerToolScene::Init() {
  m_mode = m_previousMode = 0;
  m_isTouching = false;
  m_dialAngle = m_stepAngle = m_angularVelocity = 0.0f;
  m_targetFrame = m_msSinceFrameCheck = 0;
  m_isFramePending = false;
  m_screenSize = {150, 75};
  if (QF::GL::IsLoaded()) {
    m_screen = std::make_unique<QF::FBO>();
    m_screen->Init(m_screenSize.x, m_screenSize.y, false, true, true, false);
  }
  m_screenProgram = LoadControllerScreenProgram();
}

std::string PointTracerToolScene::GetModeName() const {
  return PointTraceManager::GetColorNameByID(GetMode());
}

// Remembers the mode being left unless it is the eraser, so m_previousMode holds a colour to go
// back to. From colour 3, setting the eraser twice still leaves 3 for RestoreColorMode.
void PointTracerToolScene::SetMode(int mode) {
  if (m_mode != kEraserMode) m_previousMode = m_mode;
  m_mode = mode;
  if (auto* menu = dynamic_cast<PointTracerToolMenuHandler*>(m_tool->GetMenuHandler()))
    menu->SelectColorOption(m_mode);
}

void PointTracerToolScene::RestoreColorMode() {
  m_mode = m_previousMode;
  if (auto* menu = dynamic_cast<PointTracerToolMenuHandler*>(m_tool->GetMenuHandler()))
    menu->SelectColorOption(m_mode);
}

bool PointTracerToolScene::OnButtonTouch(ControllerPtr controller, ControllerPtr other,
                                         Button button) {
  ToolScene::OnButtonTouch(controller, other, button);
  m_isTouching = true;
  glm::vec2 d(0.0f);
  if (controller && !controller->GetAxes().empty()) d = controller->GetAxes()[0];
  // Takes the starting direction from the touch itself, so the first update measures no jump from
  // an earlier touch. A near-zero vector is kept as it is to avoid dividing by zero.
  m_lastTouchDirection = glm::length(d) > 0.001f ? glm::normalize(d) : d;
  return true;
}

bool PointTracerToolScene::OnButtonUntouch(ControllerPtr controller, ControllerPtr other,
                                           Button button) {
  ToolScene::OnButtonUntouch(controller, other, button);
  m_isTouching = false;
  return true;
}

// Turns pad movement into frame steps, then reconciles the target frame with the project.
// m_dialAngle is the angle shown and m_stepAngle the part not yet spent on a step. Both receive
// the same changes except when a step is taken, so they differ by whole multiples of 45 degrees.
void PointTracerToolScene::Update(float seconds) {
  // A negative, infinite or undefined time counts as zero, which keeps bad values out of the
  // angles and the velocity.
  const float dt = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  m_msSinceFrameCheck += int(dt * 1000.0f);
  const ControllerPtr& controller = m_tool->GetController();
  if (m_isTouching) {
    glm::vec2 d(0.0f);
    if (controller && !controller->GetAxes().empty()) d = controller->GetAxes()[0];
    const float r = glm::length(d);
    float turn = 0.0f;
    bool turning = false;
    // Near the centre a small movement swings the direction widely, so only a radius above 0.3
    // turns the dial. Between 0.01 and 0.3 the direction is still followed, so moving outwards
    // again does not cause a sudden turn.
    if (r > 0.3f) {
      const glm::vec2 u = d / r;
      const glm::vec2 prev = m_lastTouchDirection;
      // For unit vectors this cross product is the sine of the angle from the previous direction
      // to the new one, positive anticlockwise: (1,0) to (0,1) gives 1, a turn of 90 degrees.
      // Rounding can push it slightly past 1, where asin is undefined, hence the clamp.
      turn = std::asin(std::clamp(u.y * prev.x - u.x * prev.y, -1.0f, 1.0f));
      m_lastTouchDirection = u;
      turning = true;
    } else if (r > 0.01f) {
      m_lastTouchDirection = d / r;
    }
    m_dialAngle += turn;
    m_stepAngle += turn;
    // Smooths the velocity over updates. From rest, a turn of 0.1 radians in 0.01 seconds is 10
    // radians per second, of which 3 are taken over.
    if (turning && dt > 0.0f) m_angularVelocity = 0.3f * turn / dt + 0.7f * m_angularVelocity;
  } else {
    // With the finger off, the unspent angle as a fraction of a step decides the direction of
    // return. Both angles move towards the nearest rest position at 2 radians per second, with a
    // dead band of one hundredth of a step.
    const float k = m_stepAngle * 4.0f / float(M_PI);
    if (k < -0.01f) {
      m_dialAngle += 2.0f * dt;
      m_stepAngle += 2.0f * dt;
    } else if (k > 0.01f) {
      m_dialAngle -= 2.0f * dt;
      m_stepAngle -= 2.0f * dt;
    }
    // The spin left at release fades by 3 percent per call and stops below 0.2, so 3 radians per
    // second lasts about 89 calls. It feeds the same angles, so a flick can step further frames
    // after the finger has left.
    m_angularVelocity *= 0.97f;
    m_dialAngle += m_angularVelocity * dt;
    m_stepAngle += m_angularVelocity * dt;
    if (std::fabs(m_angularVelocity) < 0.2f) m_angularVelocity = 0.0f;
  }

  VoxelProject* project = TracerVolume(m_tool);
  if (!project) {
    m_targetFrame = 0;
    return;
  }
  const int n = project->GetFrameCount();
  // One dial step covers about one second of frames, rounded down: 2.5 Hz steps two frames. A rate
  // below 1, or above the frame count, steps one, so a step is never longer than the series.
  float hz = std::max(1.0f, project->GetFrameHzValue());
  if (hz > float(n)) hz = 1.0f;
  const int step = int(hz);
  // At most one step is taken per call; any further angle stays in m_stepAngle for later calls.
  // The frame count check also protects the modulo below from zero.
  if ((m_stepAngle > kTracerQuarter || m_stepAngle < -kTracerQuarter) && n > 0) {
    if (controller) controller->TriggerHapticPulse(0.5f, 0);
    m_isFramePending = true;
    if (m_stepAngle > kTracerQuarter) {
      m_stepAngle -= kTracerQuarter;
      m_targetFrame -= step;
    } else {
      m_stepAngle += kTracerQuarter;
      m_targetFrame += step;
    }
    if (SwipeControlComponent* swipe = m_tool->GetSwipeControl()) swipe->NotifyHandler();
    // Wraps at both ends: with 10 frames, a step of one back from frame 0 gives -1, then 9. The
    // count is added first because the remainder of a negative number is negative in C++.
    m_targetFrame = (m_targetFrame + n) % n;
    if (m_targetFrame < 1) m_targetFrame = 0;
  }
  // Limits load requests to about one per 100 ms, so several quick steps end in a single load of
  // the last target. At 11 ms per update, the tenth update passes the limit.
  if (m_msSinceFrameCheck > 100) {
    m_msSinceFrameCheck = 0;
    const int current = project->GetCurrentFrameId();
    if (project->GetType() != BaseProject::VoxelType || current == m_targetFrame) {
      m_isFramePending = false;
    } else if (project->GetPlayState()) {
      // During playback the target follows the project and a pending dial step is dropped, so the
      // dial does not fight the player.
      m_targetFrame = current;
      m_isFramePending = false;
    } else if (project->IsBusy()) {
      // Asked again at the next check.
    } else if (m_isFramePending) {
      project->LoadFrame(m_targetFrame, true);
      m_isFramePending = false;
    } else {
      // With no step pending, a frame change made elsewhere is taken over, and the next dial step
      // starts from the frame really loaded.
      m_targetFrame = current;
    }
  }
  DrawScreen();
}

std::string PointTracerToolScene::ScreenFrameLine() const {
  char line[64];
  // Shows the target frame, not the loaded one, so the number answers the dial at once even while
  // a load is waiting.
  std::snprintf(line, sizeof line, "Frame: <c#a0a010ff>%d</c>", m_targetFrame);
  return line;
}

std::string PointTracerToolScene::ScreenModeLine() const {
  if (m_mode == kEraserMode) return "<c#aa2222ff>ERASER MODE</c>";
  return "Color: <c#a0a010ff>" + GetModeName() + "</c>";
}

// Renders the two text lines into the off-screen buffer, which Draw later shows on the
// controller's display part.
void PointTracerToolScene::DrawScreen() {
  if (!m_screen || !QF::GL::IsLoaded()) return;
  m_screen->Bind();
  glViewport(0, 0, m_screenSize.x, m_screenSize.y);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  TextEngine& text = TextEngine::GetInstance();
  text.SetDPI(72, 72);
  text.SetScreenSize(m_screenSize);
  const int style = text.GetFontStyleIndex("Regular");
  text.DrawString(ScreenFrameLine(), glm::ivec4(255), style, glm::vec2(10, 30), 0, true);
  text.DrawString(ScreenModeLine(), glm::ivec4(255), style, glm::vec2(10, 60), 0, true);
  text.Render();
  m_screen->Unbind();
}

void PointTracerToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  // The parts are plain pointers into the model's mesh and must be looked up again after each
  // load. A model without one of them leaves null, which PlaceNodeAtController checks for the
  // trackpad and the arrow.
  QF::Mesh* root = GetModel().mesh.get();
  m_trackpadPart = root ? root->FindByName("trackpad") : nullptr;
  m_displayPart = root ? root->FindByName("display") : nullptr;
  m_arrowPart = root ? root->FindByName("arrow") : nullptr;
}

void PointTracerToolScene::PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                                                 const ControllerPtr& controller) {
  if (m_trackpadPart) {
    // Turns the pad model by the accumulated dial angle, in radians about its local z axis, so it
    // follows the finger and settles with the dial.
    m_trackpadPart->SetLocalMatrix(
        glm::rotate(glm::mat4(1.0f), m_dialAngle, glm::vec3(0.0f, 0.0f, 1.0f)));
    m_trackpadPart->SetDirty();
  }
  if (m_arrowPart) {
    m_arrowPart->SetLocalMatrix(glm::mat4(1.0f));
    m_arrowPart->SetDirty();
  }
  ToolScene::PlaceNodeAtController(model, scene, controller);
}

void PointTracerToolScene::Draw(QF::Scene& scene, QF::Camera* camera) {
  ToolScene::Draw(scene, camera);
  DrawControllerScreen(camera, m_screenProgram, m_screen.get(), m_displayPart);
}

// ---- Menu ------------------------------------------------------------------------------------

GUIElement* PointTracerToolMenuHandler::LoadMenu() {
  LoadLayout("PointTracerToolMenu.xml");
  auto* options =
      menu ? dynamic_cast<RadioButton*>(menu->FindElement("tracer_color_radio_button")) : nullptr;
  if (options) {
    auto* scene = m_tool->GetScene<PointTracerToolScene>();
    // The list holds only trace colours, so a mode past its end falls back to entry 0 as the
    // initial selection; the scene's mode is not changed by this.
    const int mode = scene ? scene->GetMode() : 0;
    std::vector<std::string> names;
    std::vector<glm::vec4> colours;
    for (int id = 0; id < PointTraceManager::kTraceCount; ++id) {
      names.push_back(PointTraceManager::GetColorNameByID(id));
      colours.push_back(ToolColors[size_t(id)]);
    }
    options->SetCheckBoxOptionsWithColors({4, 2}, mode < PointTraceManager::kTraceCount ? mode : 0,
                                          names, colours);
  }
  return menu;
}

void PointTracerToolMenuHandler::SelectColorOption(int index) {
  // A mode outside the colour list leaves the current selection as it was.
  if (!menu || index < 0 || index >= PointTraceManager::kTraceCount) return;
  if (auto* options = dynamic_cast<RadioButton*>(menu->FindElement("tracer_color_radio_button")))
    options->SelectCheckBoxOption(index);
}

void PointTracerToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  if (action.action != "select_tracer_color") return;
  int mode = 0;
  // The argument must be a whole number from 0 to kTraceCount - 1. Anything else is logged and
  // leaves the mode alone, so this action cannot store a trace index outside the list.
  if (!TracerMenuInteger(action.argument, mode) || mode < 0 ||
      mode >= PointTraceManager::kTraceCount) {
    PrintFunc(1, "Point tracer: the colour \"%s\" is not one of the list; ignored.",
              action.argument.c_str());
    return;
  }
  if (auto* scene = m_tool->GetScene<PointTracerToolScene>()) scene->SetMode(mode);
}
