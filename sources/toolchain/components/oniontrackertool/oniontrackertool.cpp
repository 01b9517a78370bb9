/*
 * Places, drags, recolours and erases onion-tracking points in the current voxel project, and
 * steps through its frames from the radial menu or a touchpad dial. The logic component finds the
 * handle nearest the controller tip on each update, and the trigger acts on that handle. The scene
 * component owns the state the others read, the colour id and the frame skip, and it draws the tip
 * indicator and the small controller screen. The menu component writes user choices into the
 * scene, the logic and the global configuration. The project is looked up afresh on each use, so a
 * project that is absent or not a voxel project turns most steps into no-ops.
 */
#include "toolchain/components/oniontrackertool/oniontrackertool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qftextengine/textengine.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/controllerscreen.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/toolconstants.h"

namespace {

// One past the selectable colour ids 0 to 6. It shares the colour id field, so erasing is a colour
// state and not a separate flag.
constexpr int kOnionEraser = 7;
constexpr int kOnionDetents = 8;

// The bounds check covers a controller that reports fewer button states than the index asked for;
// such a button counts as not pressed.
bool OnionPressed(const ToolComponent::ControllerPtr& controller, ToolComponent::Button button) {
  if (!controller) return false;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  return size_t(button) < states.size() && (states[size_t(button)] & 2) != 0;
}

// Null when the tool has no core or when the core's project does not convert to a voxel project. A
// non-null result therefore also proves that the tool's core exists, which later code relies on
// when it captures the core unchecked.
VoxelProject* OnionCurrentVolume(const Tool* tool) {
  Core* core = tool ? tool->GetCore() : nullptr;
  return core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
}

// A whole decimal int; anything else (or out of range) is refused.
bool OnionMenuInteger(const std::string& text, int& value) {
  // from_chars skips no blanks and takes no plus sign, and the end check refuses trailing text:
  // "5" passes, while "", " 5" and "5x" fail. For "5x" the value has already been overwritten with
  // 5, so callers must test the result before using it.
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  return first != last && error == std::errc() && end == last;
}

}  // namespace

// ---- Logic -----------------------------------------------------------------------------------

OnionTrackerToolLogic::~OnionTrackerToolLogic() = default;

VoxelProject* OnionTrackerToolLogic::Project() const {
  return OnionCurrentVolume(m_tool);
}

// Tip position in the project's model space, the space in which points are created and searched.
// Without a transformation the world position is returned as it is, and without a controller the
// origin.
glm::vec3 OnionTrackerToolLogic::TipInProject(VoxelProject* project) const {
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  const ControllerPtr& controller = m_tool->GetController();
  if (!controller) return glm::vec3(0.0f);
  const glm::vec3 tip = GetControllerTipPosition(controller);
  return transformation ? transformation->WorldToModel(tip) : tip;
}

void OnionTrackerToolLogic::Pulse(float strength) const {
  if (const ControllerPtr& controller = m_tool->GetController())
    controller->TriggerHapticPulse(strength, 0);
}

void OnionTrackerToolLogic::Init() {
  // The order matters because the icons are used by index: 0 show, 1 hide, 2 next, 3 previous.
  m_icons = {LoadToolIcon("show.pvr", true), LoadToolIcon("hide.pvr", true),
             LoadToolIcon("next_icon.pvr", true), LoadToolIcon("previous_icon.pvr", true)};
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  radial->SetButtonLabel(RadialDirection::Center, "Cancel");
  radial->SetButtonIcon(RadialDirection::Right, m_icons[2]);
  // The callback captures this and asks for the project when it runs, so it acts on the project
  // current at that moment, and does nothing if there is none. The component must still be alive
  // when the button fires.
  radial->SetButtonCallback(RadialDirection::Right, RadialButtonEvent::Activate, [this] {
    if (VoxelProject* project = Project()) project->LoadNextFrame();
  });
  radial->SetButtonLabel(RadialDirection::Right, "Next Frame");
  radial->SetButtonIcon(RadialDirection::Left, m_icons[3]);
  radial->SetButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate, [this] {
    if (VoxelProject* project = Project()) project->LoadPreviousFrame();
  });
  radial->SetButtonLabel(RadialDirection::Left, "Previous Frame");
}

// Only a project with exactly one frame disables the tool. With no project at all it still reports
// itself as available.
bool OnionTrackerToolLogic::IsUnavailable() {
  VoxelProject* project = Project();
  return project && project->GetFrameCount() == 1;
}

// Marks the drag in this component and in the manager, for this tool's hand. It also runs with no
// hovered handle; then only the drag state and the pulse take effect.
void OnionTrackerToolLogic::StartDragging(OnionTrackingManager* manager) {
  m_isDraggingHandle = true;
  manager->SetIsDragging(true, m_tool->GetIsPrimary());
  if (m_hoveredHandle) {
    // The start callback fires only on the change from free to grabbed, so it must run before the
    // flag is set. A handle that is already grabbed gets no second start.
    if (m_hoveredHandle->m_grabStartCallback && !m_hoveredHandle->m_grabbed)
      m_hoveredHandle->m_grabStartCallback();
    m_hoveredHandle->m_grabbed = true;
  }
  Pulse(1.0f);
}

// The trigger has four outcomes: recolour the hovered handle's series, drag that handle, erase it,
// or start a new series in empty space. The grip switches to the eraser while it is held, and the
// pad refreshes the radial menu's Up button.
bool OnionTrackerToolLogic::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  VoxelProject* project = Project();
  if (!project) return false;
  OnionTrackingManager* manager = project->GetOnionTrackingManager();
  auto* scene = m_tool->GetScene<OnionTrackerToolScene>();
  const int colour = scene ? scene->GetColorId() : 0;
  if (button == QF::VR::IController::Trigger) {
    m_isTriggerHeld = true;
    const int frame = project->GetCurrentFrameId();
    const glm::vec3 tip = TipInProject(project);
    // The eraser is excluded here so that a hovered handle falls through to the removal branch
    // instead of being dragged or recoloured.
    if (!m_isDraggingHandle && m_hoveredHandle && colour != kOnionEraser) {
      if (m_colorSeries)
        manager->ChangeSeriesColor(GetOnionColorValue(colour), m_hoveredHandle);
      else
        StartDragging(manager);
    } else if (colour == kOnionEraser) {
      if (m_hoveredHandle) {
        manager->RemovePointFromSeries(frame, m_hoveredHandle);
        Pulse(1.0f);
      }
    } else if (!m_hoveredHandle) {
      manager->CreatePointSeries(frame, tip, GetOnionColorValue(colour));
      // The new point is looked up again at the same tip position to become the hovered handle.
      // The drag can then start at once, and the point follows the controller until the trigger is
      // released.
      m_hoveredHandle = manager->GetObjectScene()->FindNearest(tip, 1.0f);
      StartDragging(manager);
    }
    return true;
  }
  if (button == QF::VR::IController::Pad) {
    RadialMenuComponent* radial = m_tool->GetRadialMenu();
    if (!radial) return false;
    const bool shown = manager->GetShowPoints();
    // Up is set on each pad press, not in Init, because its icon and label depend on whether
    // points are visible now. If they are, icon 1 and "Hide Points" are chosen.
    radial->SetButtonIcon(RadialDirection::Up, m_icons[shown ? 1 : 0]);
    radial->SetButtonLabel(RadialDirection::Up, shown ? "Hide Points" : "Show Points");
    Core* core = m_tool->GetCore();
    // The visibility is captured when the pad is pressed, so activation does exactly what the
    // label promised. The attached project receives the same value instead of being toggled on its
    // own, which keeps the two in step.
    radial->SetButtonCallback(RadialDirection::Up, RadialButtonEvent::Activate, [core, shown] {
      if (VoxelProject* current = BaseProject::ToVoxelProject(core->GetProject()))
        current->GetOnionTrackingManager()->SetShowPoints(!shown);
      if (core->HasBoundProject())
        if (VoxelProject* attached = core->GetAttachedProject())
          attached->GetOnionTrackingManager()->SetShowPoints(!shown);
    });
    return false;
  }
  if (button == QF::VR::IController::Grip && scene && colour != kOnionEraser)
    scene->SetColorId(kOnionEraser);
  return false;
}

// Ends a drag on trigger release and restores the colour on grip release. With no voxel project it
// returns early, and a grip release that arrives then is made good by the check at the top of
// Update.
bool OnionTrackerToolLogic::OnButtonUnpress(ControllerPtr, ControllerPtr, Button button) {
  VoxelProject* project = Project();
  if (!project) return false;
  OnionTrackingManager* manager = project->GetOnionTrackingManager();
  if (button == QF::VR::IController::Trigger) {
    m_isTriggerHeld = false;
    if (m_isDraggingHandle) {
      m_isDraggingHandle = false;
      if (m_hoveredHandle) {
        // Mirrors StartDragging: the end callback runs while the handle still counts as grabbed,
        // and only if it was, so start and end calls stay paired.
        if (m_hoveredHandle->m_grabEndCallback && m_hoveredHandle->m_grabbed)
          m_hoveredHandle->m_grabEndCallback();
        m_hoveredHandle->m_grabbed = false;
      }
      manager->UpdateWorldState();
      manager->SetIsDragging(false, m_tool->GetIsPrimary());
      Pulse(1.0f);
    }
    return true;
  }
  if (button == QF::VR::IController::Grip)
    if (auto* scene = m_tool->GetScene<OnionTrackerToolScene>())
      scene->SetColorId(scene->GetSavedColorId());
  return false;
}

// Follows the tip: moves the dragged handle, or else looks for a new one to hover. The colour
// check comes before the project check so that erasing also ends when no project is loaded.
void OnionTrackerToolLogic::Update(float) {
  auto* scene = m_tool->GetScene<OnionTrackerToolScene>();
  // A lost grip release never leaves the tool erasing.
  if (scene && scene->GetColorId() == kOnionEraser &&
      !OnionPressed(m_tool->GetController(), QF::VR::IController::Grip))
    scene->SetColorId(scene->GetSavedColorId());
  VoxelProject* project = Project();
  if (!project) return;
  OnionTrackingManager* manager = project->GetOnionTrackingManager();
  ITransformation* transformation = project->GetTransformation();
  const float scale = transformation ? transformation->GetScale() : 1.0f;
  const glm::vec3 tip = TipInProject(project);
  if (m_isDraggingHandle) {
    // Dividing by the scale keeps the haptic ticks evenly spaced in the world: at scale 2 a tick
    // comes every 0.0125 model units. The last tick position moves only when a tick fires, so slow
    // movement adds up.
    if (glm::distance(tip, m_lastTickPosition) > 0.025f / scale) {
      m_lastTickPosition = tip;
      Pulse(0.5f);
    }
    // No search runs during a drag, so the held handle cannot be swapped for a neighbour it
    // passes.
    if (m_hoveredHandle) m_hoveredHandle->SetRotationMatrix(tip, glm::mat4(1.0f));
  } else {
    // The reach is four point radii divided by the scale, because the search is in model space: at
    // scale 2 it is two point radii in model units.
    std::shared_ptr<InteractiveObject> found =
        manager->GetObjectScene()->FindNearest(tip, GetOnionPointRadius() / scale * 4.0f);
    // Pulses once on reaching a different handle, not on every update spent over it, and stays
    // quiet while the trigger is held.
    if (found && found != m_hoveredHandle && !m_isTriggerHeld) Pulse(1.0f);
    m_hoveredHandle = std::move(found);
  }
  // While the trigger is held without a drag, as when erasing or recolouring, the highlight stays
  // where it was.
  if (!m_isTriggerHeld || m_isDraggingHandle) manager->SetHighlightedPoint(m_hoveredHandle);
}

// ---- Scene -----------------------------------------------------------------------------------

OnionTrackerToolScene::OnionTrackerToolScene(Tool* tool) : ToolScene(tool) {
  m_dial.wrap = true;
}

OnionTrackerToolScene::~OnionTrackerToolScene() = default;

void OnionTrackerToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Init();
}

// Resets the dial, the frame skip and the colour; it runs after the base class has loaded its
// parameters.
void OnionTrackerToolScene::Init() {
  m_dial.detents[0] = kOnionDetents;
  m_dial.velocity[0] = 0.0f;
  // Both detents start at the dial's present index, so the first Update sees no movement and loads
  // no frame.
  m_currentDetent = m_previousDetent = m_dial.index[0];
  // Each detent tells the swipe control that the gesture is used, so turning the dial does not
  // also count as a navigation swipe.
  m_dial.onDetent = [this] {
    if (SwipeControlComponent* swipe = m_tool->GetSwipeControl()) swipe->NotifyHandler();
  };
  m_frameSkip = 1;
  // The screen buffer needs a loaded GL. Without it m_screen stays null and RedrawScreen returns
  // at once.
  if (QF::GL::IsLoaded()) {
    m_screen = std::make_unique<QF::FBO>();
    m_screen->Init(kScreenWidth, kScreenHeight, false, true, true, false);
  }
  m_screenProgram = LoadControllerScreenProgram();
  m_colorId = 0;
}

// The display part belongs to the loaded model, so it is looked up again after each load. It is
// null when there is no model or no part of that name.
void OnionTrackerToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  const std::shared_ptr<QF::Mesh> model = GetControllerModel();
  m_displayPart = model ? model->FindByName("display") : nullptr;
}

void OnionTrackerToolScene::Draw(QF::Scene& scene, QF::Camera* camera) {
  ToolScene::Draw(scene, camera);
  DrawControllerScreen(camera, m_screenProgram, m_screen.get(), m_displayPart);
}

// Remembers the last real colour and never the eraser. From colour 3, selecting 7 saves 3;
// selecting 7 again leaves 3 saved, so the restore still finds it.
void OnionTrackerToolScene::SetColorId(int id) {
  if (m_colorId != kOnionEraser) m_savedColorId = m_colorId;
  m_colorId = id;
}

bool OnionTrackerToolScene::OnButtonTouch(ControllerPtr controller, ControllerPtr other,
                                          Button button) {
  ToolScene::OnButtonTouch(controller, other, button);
  if (button == QF::VR::IController::Pad) {
    m_dial.engaged = true;
    // Records where the finger lands, so that the dial does not start from the direction left by
    // an earlier touch.
    m_dial.lastDirection = TouchpadDirection(controller);
  }
  return false;
}

bool OnionTrackerToolScene::OnButtonUntouch(ControllerPtr controller, ControllerPtr other,
                                            Button button) {
  ToolScene::OnButtonUntouch(controller, other, button);
  if (button == QF::VR::IController::Pad) m_dial.engaged = false;
  return false;
}

// Turns a detent change into a frame direction: a rising index gives -1, a falling one 1. The two
// wrap cases come first because a plain comparison would reverse them: 7 to 0 continues 6 to 7 and
// gives -1, and 0 to 7 gives 1. The size of the jump is ignored, so 2 to 5 is still a single step.
int OnionTrackerToolScene::DialDirection(int before, int after) {
  const int last = kOnionDetents - 1;
  if (after == before) return 0;
  if (before == last && after == 0) return -1;
  if (before == 0 && after == last) return 1;
  return after < before ? 1 : -1;
}

void OnionTrackerToolScene::Update(float seconds) {
  VoxelProject* project = OnionCurrentVolume(m_tool);
  if (!project) return;
  UpdateTouchpadDial(m_dial, m_tool->GetController(), seconds);
  m_previousDetent = m_currentDetent;
  m_currentDetent = m_dial.index[0];
  const int step = DialDirection(m_previousDetent, m_currentDetent);
  // With a frame skip of 3 at frame 10, a step of 1 asks for frame 13 and a step of -1 for frame
  // 7.
  if (step != 0) project->LoadFrame(project->GetCurrentFrameId() + step * m_frameSkip, true);
  // The frame id is read again after the load, so the screen shows the frame the project is really
  // on.
  RedrawScreen(project->GetCurrentFrameId());
}

void OnionTrackerToolScene::RedrawScreen(int frame) {
  if (!m_screen || !QF::GL::IsLoaded()) return;
  m_screen->Bind();
  glViewport(0, 0, kScreenWidth, kScreenHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  TextEngine& text = TextEngine::GetInstance();
  // The text engine is a shared instance, so resolution and screen size are set for this small
  // target before anything is drawn.
  text.SetDPI(72, 72);
  text.SetScreenSize({kScreenWidth, kScreenHeight});
  char line[160];
  // Frame ids count from 0 and the display from 1, so frame 0 reads as 1.
  std::snprintf(line, sizeof line,
                "Frame: <c#a0a010ff>%d</c><n>Frame Skip: <c#a0a010ff>%d</c>", frame + 1,
                m_frameSkip);
  text.DrawString(line, glm::ivec4(255), text.GetFontStyleIndex("Regular"), glm::vec2(10, 25), 0,
                  true);
  text.Render();
  m_screen->Unbind();
}

void OnionTrackerToolScene::DrawWithController(ControllerModel& model,
                                               const ControllerPtr& controller, QF::Scene& scene) {
  ToolScene::DrawWithController(model, controller, scene);
  if (controller) DrawIndicator(GetControllerTipPosition(controller));
}

// Marks the tip in world space: a red three-axis cross for the eraser, a larger sphere when
// recolouring series, and otherwise a point in the current colour.
void OnionTrackerToolScene::DrawIndicator(const glm::vec3& tip) {
  Core* core = m_tool->GetCore();
  GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
  UserGeometrySync* sync = core ? core->GetUserGeometrySync() : nullptr;
  if (!renderer) return;
  const float m = ConfigManager::GetFloatVariable("radiusMultiplier");
  if (m_colorId == kOnionEraser) {
    // Each pass draws one line of length 0.02 centred on the tip and closes it, so the three axes
    // are not joined into one strip. The return that follows keeps the eraser id out of the colour
    // lookup.
    for (int axis = 0; axis < 3; ++axis) {
      glm::vec3 offset(0.0f);
      offset[axis] = 0.01f;
      renderer->AddVertex(tip - offset, 0.001f, 255, 0, 0, 255);
      renderer->AddVertex(tip + offset, 0.001f, 255, 0, 0, 255);
      if (sync) sync->EndLines();
      renderer->EndLines();
    }
    return;
  }
  const glm::ivec3 c = GetOnionColorValue(m_colorId);
  const bool recolour = [&] {
    auto* logic = m_tool->Find<OnionTrackerToolLogic>();
    return logic && logic->GetColorSeries();
  }();
  renderer->AddVertex(tip, (recolour ? 0.003f : 0.001f) * m, c.r, c.g, c.b, 255);
  if (recolour) {
    if (sync) sync->EndSpheres();
    renderer->EndSpheres();
  } else {
    if (sync) sync->EndPoints();
    renderer->EndPoints();
  }
}

// ---- Menu ------------------------------------------------------------------------------------

template <typename T>
T* OnionTrackerToolMenuHandler::Element(const char* name) const {
  // Null when no menu is loaded, the name is not found or the element has another type. Callers
  // test the result, so a layout may leave out any of these controls.
  return menu ? dynamic_cast<T*>(menu->FindElement(name)) : nullptr;
}

void OnionTrackerToolMenuHandler::ShowFrameSkip(int skip) {
  if (Label* label = Element<Label>("frame_skip_value"))
    label->SetTextAndStyle(" " + std::to_string(skip) + " ",
                           TextEngine::GetInstance().GetFontStyleIndex("Large"));
}

// Fills the controls from the present state, so a reopened menu shows what is in force. Without a
// scene it falls back to a skip of 1 and colour 0.
GUIElement* OnionTrackerToolMenuHandler::LoadMenu() {
  LoadLayout("OnionTrackerToolMenu.xml");
  auto* logic = m_tool->Find<OnionTrackerToolLogic>();
  auto* scene = m_tool->GetScene<OnionTrackerToolScene>();
  if (CheckBox* box = Element<CheckBox>("show_series_numbers_checkbox"))
    box->SetChecked(ConfigManager::GetBoolVariable("showOnionSeriesNumbers"));
  if (CheckBox* box = Element<CheckBox>("onion_trails_checkbox"))
    box->SetChecked(ConfigManager::GetBoolVariable("showOnionTrails"));
  if (CheckBox* box = Element<CheckBox>("color_series_checkbox"))
    box->SetChecked(logic && logic->GetColorSeries());
  const int skip = scene ? scene->GetFrameSkip() : 1;
  if (Slider* slider = Element<Slider>("frame_skip_slider")) slider->SetValue(float(skip));
  ShowFrameSkip(skip);
  if (RadioButton* options = Element<RadioButton>("onion_color_radio_button")) {
    std::vector<std::string> names;
    std::vector<glm::vec4> colours;
    // Offers ids 0 to 6 only; the eraser is reached through the grip and is not a menu choice.
    for (int id = 0; id < 7; ++id) {
      names.push_back(GetOnionColorName(id));
      colours.push_back(ToolColors[size_t(id)]);
    }
    options->SetCheckBoxOptionsWithColors({4, 2}, scene ? scene->GetColorId() : 0, names, colours);
  }
  return menu;
}

void OnionTrackerToolMenuHandler::FlagMenus() {
  VoxelProject* project = OnionCurrentVolume(m_tool);
  if (!project) return;
  const bool primary = m_tool->GetIsPrimary();
  project->GetOnionTrackingManager()->SetAreMenusDirty({primary, !primary});
}

void OnionTrackerToolMenuHandler::EventReceiver_OnEvent(
    const QF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  if (name == "onion_series_numbers" || name == "onion_trails") {
    ConfigManager::SetBoolVariable(
        name == "onion_trails" ? "showOnionTrails" : "showOnionSeriesNumbers",
        action.checked != 0);
    FlagMenus();
  } else if (name == "onion_color_series") {
    if (auto* logic = m_tool->Find<OnionTrackerToolLogic>()) logic->SetColorSeries(action.checked != 0);
  } else if (name == "onion_frame_skip") {
    // Rounds the slider value and keeps it at 1 or more, since a skip of 0 would make the dial
    // reload the same frame: 2.6 becomes 3 and 0.4 becomes 1.
    const int skip = std::max(1, int(std::lround(action.value)));
    if (auto* scene = m_tool->GetScene<OnionTrackerToolScene>()) scene->SetFrameSkip(skip);
    ShowFrameSkip(skip);
  } else if (name == "select_onion_color") {
    int id = 0;
    // The argument is text from the menu event. Ids outside 0 to 6 are refused because the id
    // later selects a colour, and 7 would switch on the eraser.
    if (!OnionMenuInteger(action.argument, id) || id < 0 || id > 6) {
      PrintFunc(1, "Onion tracker: the colour \"%s\" is not one of the list; ignored.",
                action.argument.c_str());
      return;
    }
    if (auto* scene = m_tool->GetScene<OnionTrackerToolScene>()) scene->SetColorId(id);
  }
}

void OnionTrackerToolMenuHandler::Update(float) {
  VoxelProject* project = OnionCurrentVolume(m_tool);
  if (!project) return;
  OnionTrackingManager* manager = project->GetOnionTrackingManager();
  std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
  // Refers into the local pair, so clearing it changes only this hand's flag. The whole pair is
  // then written back with the other hand's flag as it was read.
  bool& mine = m_tool->GetIsPrimary() ? dirty.first : dirty.second;
  if (!mine) return;
  if (CheckBox* box = Element<CheckBox>("show_series_numbers_checkbox"))
    box->SetChecked(ConfigManager::GetBoolVariable("showOnionSeriesNumbers"));
  mine = false;
  manager->SetAreMenusDirty(dirty);
}
