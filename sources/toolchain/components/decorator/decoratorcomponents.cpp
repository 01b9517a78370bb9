/*
 * Places arrows and boxes with a tracked controller, previews them while they are being placed,
 * and selects and deletes them while the grip is held. The logic owns a small state machine (0
 * arrow, 1 arrow begun, 2 box, 3 box begun, 4 and 5 selecting, entered from arrow and box); button
 * events move it, and its Update handles the cancel hold and missed releases. The logic tells the
 * scene which preview or cursor to draw, and reads colour and size back from it when a decoration
 * is stored. The menu handler drives both and is called back after a mode switch, so its options
 * follow.
 */
#include "toolchain/components/decorator/decoratorcomponents.h"

#include <charconv>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "foundation/decoratortoolmanager/decoratortoolmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/itrack.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfscene/qfmesh.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/radialmenucomponent.h"

namespace {

constexpr int kDecoRadialChosen = 2;
constexpr float kDecoSizeStep = 0.0004f;
constexpr float kDecoCancelHold = 0.75f;
constexpr float kDecoTouchDelay = 0.3f;
constexpr float kDecoPi = 3.14159265f;

const glm::ivec3 kDecoColours[7] = {{240, 0, 15},  {255, 127, 0}, {255, 240, 15}, {0, 240, 15},
                                    {0, 255, 255}, {0, 0, 255},   {139, 0, 139}};

// The argument as a decimal int32 the way the menus write it: leading blanks are skipped and
// text after the number is ignored. False when no number starts there or it is out of range.
bool DecoParseDecimal(const std::string& text, int& value) {
  size_t start = text.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string::npos) return false;
  // std::from_chars accepts a minus sign but no plus sign, so the plus is stepped over here: " +3"
  // gives 3.
  if (text[start] == '+') ++start;
  return std::from_chars(text.data() + start, text.data() + text.size(), value).ec == std::errc();
}

bool DecoGripPressed(const QF::VR::IControllerPtr& controller) {
  if (!controller) return false;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  const size_t grip = size_t(QF::VR::IController::Grip);
  // The size check covers a controller that reports fewer buttons. Bit value 2 marks the grip as
  // pressed, so a state of 3 counts as held and a state of 1 does not.
  return grip < states.size() && (states[grip] & 2) != 0;
}

}  // namespace

// ---- DecoratorToolScene -------------------------------------------------------------------

DecoratorToolScene::DecoratorToolScene(Tool* tool) : ToolScene(tool) {
  m_dial.coast = {true, true};
  m_dial.wrap = true;
}

DecoratorToolScene::~DecoratorToolScene() {
  m_touch.controller.reset();
  // The callback captures this scene, so it is dropped before the members go.
  m_dial.onDetent = nullptr;
}

void DecoratorToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Start();
}

void DecoratorToolScene::Start() {
  m_arrowPreview = m_boxPreview = false;
  m_dial.detents = {4, 50};
  // The middle of detent 25.
  m_dial.value[1] = 51.0f * kDecoPi / 50.0f;
  m_dial.coast = {true, false};
  m_dial.velocity = {0.0f, 0.0f};
  m_dial.wrap = false;
  // Of the two axes, the target becomes the one that is not active: 0 gives 1, and 1 gives 0.
  m_dial.targetAxis = (m_dial.activeAxis + 1) % 2;
  m_dial.onDetent = [this] {
    if (SwipeControlComponent* swipe = m_tool->GetSwipeControl()) swipe->NotifyHandler();
  };
  SetColorIndex(0);
}

void DecoratorToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  const std::shared_ptr<QF::Mesh> model = GetControllerModel();
  m_trackpadNode = model ? model->FindByName("trackpad") : nullptr;
  m_arrowNode = model ? model->FindByName("arrow") : nullptr;
}

void DecoratorToolScene::PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                                               const ControllerPtr& controller) {
  PlaceTouchpadDialNodes(m_dial, m_trackpadNode, m_arrowNode);
  ToolScene::PlaceNodeAtController(model, scene, controller);
}

void DecoratorToolScene::StartArrowPreview() {
  const ControllerPtr& controller = m_tool->GetController();
  // The start is kept in project space, so the preview stays attached to the volume when the
  // volume is moved or scaled. The w of 1 makes it a point, so Update's matrix applies its
  // translation too.
  m_startPoint = glm::vec4(controller ? GetControllerTipProjectPosition(controller) : glm::vec3(0.0f), 1.0f);
  m_arrowPreview = true;
  m_boxPreview = false;
}

void DecoratorToolScene::StartBoxPreview() {
  const ControllerPtr& controller = m_tool->GetController();
  m_startPoint = glm::vec4(controller ? GetControllerTipProjectPosition(controller) : glm::vec3(0.0f), 1.0f);
  m_arrowPreview = false;
  m_boxPreview = true;
}

void DecoratorToolScene::ClearPreview() {
  m_arrowPreview = m_boxPreview = false;
}

void DecoratorToolScene::SetColorIndex(int index) {
  // Index 7 is the menu's selection entry, not a colour. Returning before the assignment keeps the
  // last index, which UpdateRadioButtons later uses to put the menu back on the colour in use.
  if (index == 7) return;
  m_colorIndex = index;
  if (index < 0 || index > 6) return;
  // Same table colour twice: opaque for the line and for stored decorations, alpha 100 for the
  // preview bodies and the idle cursor.
  m_color = glm::ivec4(kDecoColours[index], 255);
  m_fillColor = glm::ivec4(kDecoColours[index], 100);
}

float DecoratorToolScene::GetSize() const {
  // The + 1 keeps the smallest size above zero: detent 0 gives 0.0004 and detent 25 gives 0.0104.
  return float(m_dial.index[1] + 1) * kDecoSizeStep;
}

bool DecoratorToolScene::OnButtonTouch(ControllerPtr controller, ControllerPtr, Button button) {
  if (button == Button::Pad) m_touch.Touch(std::move(controller));
  return false;
}

bool DecoratorToolScene::OnButtonUntouch(ControllerPtr, ControllerPtr, Button button) {
  if (button == Button::Pad) m_touch.Untouch(m_dial);
  return false;
}

void DecoratorToolScene::Update(float seconds) {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  const ControllerPtr controller = m_tool->GetController();
  // Without a placed project nothing is drawn and the dial does not advance either, since both
  // dial calls come after this return.
  if (!placement) return;
  GeometryRenderer* g = core->GetGeometryRenderer();
  UserGeometrySync* u = core->GetUserGeometrySync();
  if (g && controller) {
    const glm::mat4 m = placement->GetCorrectedTransform();
    const float s = placement->GetScale();
    const glm::vec3 tipW = GetControllerTipPosition(controller);
    const glm::vec3 tipP = GetControllerTipProjectPosition(controller);
    // The dial size is scaled by how much the volume has grown since the first click. With size
    // 0.01, a start scale of 2 and a scale of 4 now, r is 0.02. A start scale of zero gives 0
    // instead of a division by zero.
    const float r = m_startScale != 0.0f ? GetSize() / m_startScale * s : 0.0f;
    const glm::ivec4 c = m_color, f = m_fillColor;
    if (m_arrowPreview) {
      const glm::vec3 startW = glm::vec3(m * m_startPoint);
      g->AddLine(u, tipW, startW, 0.02f, 0.001f, c.r, c.g, c.b, c.a);
      // A third of the way from the first click to the tip, where the head ends and the shaft
      // begins. The two vertices at this point, 1.75 r and then r, make the step between them; the
      // head narrows from here to its point at startW.
      const glm::vec3 mid = startW + 0.33f * (tipW - startW);
      g->AddVertex(startW, s * 0.001f, f.r, f.g, f.b, f.a);
      g->AddVertex(mid, 1.75f * r, f.r, f.g, f.b, f.a);
      g->AddVertex(mid, r, f.r, f.g, f.b, f.a);
      g->AddVertex(tipW, r, f.r, f.g, f.b, f.a);
      if (u) u->EndCylinders();
      g->EndCylinders();
    } else if (m_boxPreview) {
      // Unlike the arrow, the box takes its two corners in project space together with the model
      // matrix, so tipP is passed and not tipW.
      g->AddBox(u, tipP, glm::vec3(m_startPoint), m, 5.0f * r, 0.5f * r, f.r, f.g, f.b, f.a);
    } else if (m_idleCursor) {
      g->AddVertex(tipW, 0.003f, f.r, f.g, f.b, f.a);
      if (u) u->EndPoints();
      g->EndPoints();
    } else if (m_selectionCursor) {
      g->AddCross(u, tipW, 0.01f, 0.001f, 255, 0, 0, 100);
    }
  }

  // A touch engages the dial only after 0.3 s, so a press through the pad turns nothing.
  m_touch.Advance(m_dial, seconds, kDecoTouchDelay);
  UpdateTouchpadDial(m_dial, controller, seconds);
}

// ---- DecoratorToolLogic -------------------------------------------------------------------

DecoratorToolLogic::~DecoratorToolLogic() {
  // The action captures this component, so it is emptied on destruction.
  m_toggleModeAction = nullptr;
}

DecoratorToolScene* DecoratorToolLogic::Scene() const {
  // Gives null when the tool's scene is of another type; callers test the result before using it.
  return dynamic_cast<DecoratorToolScene*>(m_tool->GetScene());
}

DecoratorToolManager* DecoratorToolLogic::Manager() const {
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  return project ? project->GetDecoratorToolManager() : nullptr;
}

void DecoratorToolLogic::LoadParameters(const pugi::xml_node&) {
  Start();
}

void DecoratorToolLogic::Start() {
  m_showIcon = LoadToolIcon("show.pvr", true);
  m_hideIcon = LoadToolIcon("hide.pvr", true);
  m_arrowIcon = LoadToolIcon("Decorator_Arrow.pvr", true);
  m_boxIcon = LoadToolIcon("Decorator_Box.pvr", true);
  m_toggleModeAction = [this] { ToggleArrowBoxMode(); };
  // Clearing the flag makes a repeated Start wire the buttons again, with the new icons and the
  // new action.
  m_radialWired = false;
  WireRadial();
}

void DecoratorToolLogic::WireRadial() {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  // Called from Start and from each Update, because the radial menu may not exist yet when the
  // tool loads. The flag lets the wiring happen once, and the action check holds it back until
  // Start has run.
  if (m_radialWired || !radial || !m_toggleModeAction) return;
  m_radialWired = true;
  radial->SetButtonLabel(4, "Cancel");
  radial->SetButtonIcon(2, m_boxIcon);
  radial->SetButtonCallback(2, kDecoRadialChosen, m_toggleModeAction);
  radial->SetButtonLabel(2, "Box Mode");
}

void DecoratorToolLogic::RefreshKeyFrame() const {
  KeyFrameManager* keyFrames = m_tool->GetCore()->GetKeyFrameManager();
  if (!keyFrames) return;
  // A time of (-1, -1) counts as no key frame. Otherwise a frame is added again at its own time,
  // after a trigger action has changed or may have changed the decorations.
  const std::pair<int, int> time = keyFrames->GetKeyFrameTime(1);
  if (keyFrames->GetAreKeyFramesActive() && time != std::pair<int, int>(-1, -1))
    keyFrames->GetKeyFrameTrack(1)->AddKeyFrame(time.first, time.second, false);
}

void DecoratorToolLogic::ToggleSelectionMode() {
  DecoratorToolScene* scene = Scene();
  switch (m_state) {
    case 0:
    case 1:
    case 2:
    case 3:
      // The target remembers the mode: 0 and 1 go to 4, 2 and 3 go to 5. A placement under way is
      // given up, as leaving goes back to 0 or 2 and never to 1 or 3. Pressing the grip in state 3
      // thus leads to 5 and then 2, and the first click is forgotten.
      m_state = m_state < 2 ? 4 : 5;
      if (scene) {
        scene->SetSelectionCursor(true);
        scene->ClearPreview();
      }
      break;
    case 4:
    case 5:
      m_state = m_state == 4 ? 0 : 2;
      if (scene) scene->SetSelectionCursor(false);
      break;
    default:
      break;
  }
  m_holdArmed = m_justStarted = false;
  m_holdTime = 0.0f;
  // Derived from the state just set, so it has to stay after the switch.
  m_tool->SetEraseMode(m_state == 4 || m_state == 5);
}

void DecoratorToolLogic::Reset() {
  m_isBoxMode = false;
  m_holdArmed = m_justStarted = false;
  m_holdTime = 0.0f;
  // An open selection stays open but always as 4, so that leaving it ends in arrow mode, in line
  // with the box flag cleared above.
  m_state = m_state == 4 || m_state == 5 ? 4 : 0;
}

void DecoratorToolLogic::SetBoxMode(bool boxMode) {
  // The action is a toggle: running it when the mode already matches would switch away from the
  // requested mode. Before Start it is empty, and calling an empty std::function throws.
  if (boxMode == m_isBoxMode || !m_toggleModeAction) return;
  m_isBoxMode = boxMode;
  m_toggleModeAction();
}

// Switches between arrow and box and keeps a placement under way: 0 and 2 swap, and so do 1 and 3,
// where the other preview is started. The selection states return early, leaving the radial button
// and the menu untouched.
void DecoratorToolLogic::ToggleArrowBoxMode() {
  if (!m_tool->GetCore()->GetProject()) return;
  DecoratorToolScene* scene = Scene();
  switch (m_state) {
    case 0:
      m_state = 2;
      m_isBoxMode = true;
      break;
    case 1:
      m_state = 3;
      m_isBoxMode = true;
      if (scene) scene->StartBoxPreview();
      break;
    case 2:
      m_state = 0;
      m_isBoxMode = false;
      break;
    case 3:
      m_state = 1;
      m_isBoxMode = false;
      if (scene) scene->StartArrowPreview();
      break;
    default:
      return;
  }
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu()) {
    // The button offers the mode a click would lead to, not the current one, so box mode shows the
    // arrow.
    radial->SetButtonIcon(2, m_isBoxMode ? m_arrowIcon : m_boxIcon);
    radial->SetButtonLabel(2, m_isBoxMode ? "Arrow Mode" : "Box Mode");
  }
  if (auto* menu = dynamic_cast<DecoratorToolMenuHandler*>(m_tool->GetMenuHandler()))
    menu->UpdateRadioButtons(m_state);
}

bool DecoratorToolLogic::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project || !controller) return false;
  const glm::vec4 tip(GetControllerTipProjectPosition(controller), 1.0f);
  DecoratorToolScene* scene = Scene();
  if (button == Button::Trigger) {
    switch (m_state) {
      case 0:
      case 2:
        m_startPoint = tip;
        if (scene) {
          if (m_state == 0)
            scene->StartArrowPreview();
          else
            scene->StartBoxPreview();
          scene->SetStartScale(project->GetTransformation()->GetScale());
        }
        m_state = m_state == 0 ? 1 : 3;
        // Marks the release that belongs to this first click, so OnButtonUnpress does not take it
        // for the end of the placement.
        m_justStarted = true;
        break;
      case 1:
      case 3:
        // The second press only starts the clock. Whether it places or cancels is settled by the
        // release or by Update, whichever comes first.
        m_holdArmed = true;
        m_holdTime = 0.0f;
        break;
      case 4:
      case 5:
        if (DecoratorToolManager* manager = project->GetDecoratorToolManager()) {
          // What is selected was decided by Update, which passes the tip to both select calls on
          // every frame spent in state 4 or 5.
          manager->DeleteSelectedArrows();
          manager->DeleteSelectedBoxes();
        }
        break;
      default:
        break;
    }
    RefreshKeyFrame();
    return true;
  }
  if (button == Button::Pad) {
    DecoratorToolManager* manager = project->GetDecoratorToolManager();
    RadialMenuComponent* radial = m_tool->GetRadialMenu();
    if (!manager || !radial) return false;
    const bool shown = manager->GetIsShowingDecorations();
    radial->SetButtonIcon(0, shown ? m_hideIcon : m_showIcon);
    // The answer may come after the project is gone: the managers are held weakly.
    Core* core = m_tool->GetCore();
    std::weak_ptr<DecoratorToolManager> captured = project->GetDecoratorToolManagerHandle();
    // The callback keeps the visibility seen at the press, so it does what the label promised even
    // if the setting has changed since. It sets a fixed value and does not toggle, so a manager
    // reached by both routes ends up the same as one reached once.
    radial->SetButtonCallback(0, kDecoRadialChosen, [core, captured, shown] {
      if (core->HasBoundProject())
        if (BaseProject* attached = core->GetAttachedProject())
          if (DecoratorToolManager* other = attached->GetDecoratorToolManager())
            other->SetIsShowingDecorations(!shown);
      if (std::shared_ptr<DecoratorToolManager> manager = captured.lock())
        manager->SetIsShowingDecorations(!shown);
    });
    radial->SetButtonLabel(0, shown ? "Hide Decorations" : "Show Decorations");
    radial->SetButtonIcon(2, m_isBoxMode ? m_arrowIcon : m_boxIcon);
    radial->SetButtonLabel(2, m_isBoxMode ? "Arrow Mode" : "Box Mode");
    return false;
  }
  if (button == Button::Grip) {
    ToggleSelectionMode();
    return true;
  }
  return false;
}

bool DecoratorToolLogic::OnButtonUnpress(ControllerPtr controller, ControllerPtr, Button button) {
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project || !controller) return false;
  if (button == Button::Trigger) {
    if (m_justStarted) {
      m_justStarted = false;
      return false;
    }
    // A short second press stores the decoration, for example one released after 0.2 s. After a
    // cancel Update has already moved the state to 0 or 2, so the release that follows stores
    // nothing.
    if (m_holdTime <= kDecoCancelHold && (m_state == 1 || m_state == 3)) {
      const glm::vec4 tip(GetControllerTipProjectPosition(controller), 1.0f);
      DecoratorToolScene* scene = Scene();
      DecoratorToolManager* manager = project->GetDecoratorToolManager();
      if (scene) scene->ClearPreview();
      const glm::ivec4 colour = scene ? scene->GetColor() : glm::ivec4(0);
      const float scale = project->GetTransformation()->GetScale();
      // Stored in project units, so the decoration scales with the volume: size 0.0104 at scale 2
      // becomes 0.0052.
      const float radius = scene && scale != 0.0f ? scene->GetSize() / scale : 0.0f;
      if (manager) {
        if (m_state == 1)
          manager->PushArrow(m_startPoint, tip, radius, colour);
        else
          manager->PushBox(m_startPoint, tip, radius, colour);
      }
      m_state = m_state == 1 ? 0 : 2;
      RefreshKeyFrame();
    }
    m_holdTime = 0.0f;
    m_holdArmed = false;
    return false;
  }
  if (button == Button::Grip) {
    ToggleSelectionMode();
    return true;
  }
  return false;
}

void DecoratorToolLogic::Update(float seconds) {
  WireRadial();
  const ControllerPtr controller = m_tool->GetController();
  // Ends the selection when the grip is no longer down although no release event arrived. Once a
  // release has been handled, the state is 0 or 2 and this does nothing.
  if (!DecoGripPressed(controller) && (m_state == 4 || m_state == 5)) ToggleSelectionMode();
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  DecoratorToolScene* scene = Scene();
  if (!project) {
    // With the project gone a begun placement has nothing to refer to, so its start, hold and
    // preview are dropped and the mode falls back to arrow.
    m_state = m_state == 4 || m_state == 5 ? 4 : 0;
    m_isBoxMode = m_holdArmed = m_justStarted = false;
    m_holdTime = 0.0f;
    if (scene) scene->ClearPreview();
    return;
  }
  if (m_holdArmed) {
    m_holdTime += seconds;
    // The cancel does not wait for the release: it takes effect here, with a haptic pulse, while
    // the trigger is still down. The state returns to the idle one of the same mode.
    if (m_holdTime >= kDecoCancelHold) {
      m_holdArmed = false;
      if (scene) scene->ClearPreview();
      if (controller) controller->TriggerHapticPulse(2.0f, 0);
      if (m_state == 1) m_state = 0;
      if (m_state == 3) m_state = 2;
    }
  }
  if ((m_state == 4 || m_state == 5) && controller)
    if (DecoratorToolManager* manager = project->GetDecoratorToolManager()) {
      const glm::vec4 p(GetControllerTipProjectPosition(controller), 1.0f);
      manager->SelectArrow(p);
      manager->SelectBox(p);
    }
  // Done last so that the cursor matches the state after any cancel or end of selection in this
  // same call.
  if (scene) scene->SetIdleCursor(m_state == 0 || m_state == 2);
}

// ---- DecoratorToolMenuHandler -------------------------------------------------------------

GUIElement* DecoratorToolMenuHandler::LoadMenu() {
  LoadLayout("DecoratorToolMenu.xml");
  if (!menu) return nullptr;
  if (auto* colours = dynamic_cast<RadioButton*>(menu->FindElement("decorator_color_radio_button")))
    colours->SetCheckBoxOptionsWithColors({4, 2}, m_colorIndex, GetColorNames(), GetColors());
  const DecoratorToolLogic* logic = m_tool->Find<DecoratorToolLogic>();
  if (auto* modes = dynamic_cast<RadioButton*>(menu->FindElement("decorator_mode_radio_button")))
    modes->SetCheckBoxOptions({1, 2}, logic && logic->GetIsBoxMode() ? 1 : 0, {"Arrow", "Box"},
                              GUILoader::GetInstance().GetColorVariable("AccentSolid"));
  return menu;
}

void DecoratorToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  DecoratorToolLogic* logic = m_tool->Find<DecoratorToolLogic>();
  auto* scene = dynamic_cast<DecoratorToolScene*>(m_tool->GetScene());
  if (name == "select_decorator_mode" || name == "select_decorator_color") {
    int n = 0;
    if (!DecoParseDecimal(action.argument, n)) {
      PrintFunc(1, "The decorator menu's \"%s\" needs a whole number, not \"%s\"; it is ignored.",
                name.c_str(), action.argument.c_str());
      return;
    }
    if (name == "select_decorator_mode") {
      // The options are listed as Arrow, Box, so 0 means arrow and a positive number means box.
      if (logic) logic->SetBoxMode(n > 0);
      return;
    }
    // A repeated choice is dropped, so picking 7 twice does not toggle the selection twice.
    if (n == m_colorIndex) return;
    if (scene) scene->SetColorIndex(n);
    // Only a change to or from entry 7 toggles: 2 to 7 and 7 to 3 each do so once, 2 to 3 does
    // not. The old index is needed for this test, so it is overwritten afterwards.
    if ((m_colorIndex == 7 || n == 7) && logic) logic->ToggleSelectionMode();
    m_colorIndex = n;
    return;
  }
  if (name == "arrows_clear" || name == "boxes_clear") {
    Core* core = m_tool->GetCore();
    MenuStateMachine* menus = core->GetMenuStateMachine();
    if (!menus) return;
    const bool arrows = name == "arrows_clear";
    menus->ShowPrompt("This cannot be undone.", arrows ? "Delete all arrows?" : "Delete all boxes?",
                      "Cancel", "Delete", "", nullptr,
                      [core, arrows] {
                        // The project is looked up when the prompt is answered, not when it is
                        // shown; if none is open by then, nothing is cleared.
                        BaseProject* project = core->GetCurrentProject();
                        DecoratorToolManager* manager =
                            project ? project->GetDecoratorToolManager() : nullptr;
                        if (!manager) return;
                        if (arrows)
                          manager->ClearArrows();
                        else
                          manager->ClearBoxes();
                      },
                      nullptr);
    return;
  }
  if (name == "wrist_selection_action") {
    if (logic) logic->Reset();
    if (scene) scene->ClearPreview();
    if (menu)
      if (auto* modes = dynamic_cast<RadioButton*>(menu->FindElement("decorator_mode_radio_button")))
        modes->SelectCheckBoxOption(0);
  }
}

void DecoratorToolMenuHandler::UpdateRadioButtons(int state) {
  // Read before the menu check, so the index is right even when no menu is loaded. The scene never
  // stores 7, so this also takes the menu off the selection entry.
  if (auto* scene = dynamic_cast<DecoratorToolScene*>(m_tool->GetScene())) m_colorIndex = scene->GetColorIndex();
  if (!menu) return;
  if (auto* colours = dynamic_cast<RadioButton*>(menu->FindElement("decorator_color_radio_button")))
    colours->SelectCheckBoxOption(m_colorIndex);
  if (auto* modes = dynamic_cast<RadioButton*>(menu->FindElement("decorator_mode_radio_button")))
    modes->SelectCheckBoxOption(state == 2 || state == 3 ? 1 : 0);
}
