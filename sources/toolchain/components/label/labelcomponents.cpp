/*
 * Turns controller input, typed characters and menu actions into changes of the project's label
 * list. Button callbacks switch modes and place, store or remove labels; Update turns the dial
 * into a text index, moves the held label, finds the hovered one and draws the crosses and the
 * preview. The hover that Update leaves behind is what the next trigger press takes hold of, so a
 * press depends on an update before it. Typing runs beside this: the input manager hands over
 * characters and keys, and a finished line becomes m_labelIndex, the same index that the dial and
 * the preset buttons change.
 */
#include "toolchain/components/label/labelcomponents.h"

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "inputmanager/inputmanager.h"
#include "menustates/menustatemachine.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/label.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/radialmenucomponent.h"

namespace {

constexpr int kLabelRadialChosen = 2;
// Label size per step: the starting step 3 gives 0.00075, the largest step 7 gives 0.00175.
constexpr float kLabelSizeStep = 0.00025f;
constexpr int kLabelMaxStep = 7;
const glm::ivec4 kLabelWhite(255, 255, 255, 255);
const glm::ivec4 kLabelOrange(255, 153, 5, 255);
const glm::ivec4 kLabelRed(255, 0, 0, 255);
// The HUD keeps the line being typed up this long after each change, and the outcome this long.
constexpr int kTypingLineMs = 60000;
constexpr int kTypingOutcomeMs = 4000;
// Above the middle of the view, where the click that follows does not land under it (in the
// camera's axes from the head).
const glm::vec3 kTypingLineOffset(0.0f, 0.27f, 0.0f);
// The panel's field while no line is typed.
constexpr const char* kTypeFieldIdle = "Type a label (T)";

// Tests the bit of value 2 in the button's state, so states 2 and 3 count as pressed and 1 does
// not. A missing controller, or a state list too short for the button, counts as not pressed.
bool LabelPressed(const QF::VR::IControllerPtr& controller, QF::VR::IController::Button button) {
  if (!controller) return false;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  return size_t(button) < states.size() && (states[size_t(button)] & 2) != 0;
}

}  // namespace

LabelToolLogic::LabelToolLogic(Tool* tool) : ToolComponent(tool) {
  m_labelSize = float(m_sizeStep) * kLabelSizeStep;
}

// The dial's callback and the handlers given to the input manager capture this object, so they are
// dropped before it goes. EndTyping is called whether or not a line is being typed.
LabelToolLogic::~LabelToolLogic() {
  m_dial.onDetent = nullptr;
  if (InputManager* input = m_tool->GetCore() ? m_tool->GetCore()->GetInputManager() : nullptr) {
    input->EndTyping(this);
    input->RemoveHandlersOf(this);
  }
}

// Clearing m_held makes T do nothing until the next Update sets it again.
void LabelToolLogic::FinishWorkInProgress() {
  m_held = false;
  if (m_typing) FinishTyping(true);
}

void LabelToolLogic::StartTyping() {
  Core* core = m_tool->GetCore();
  InputManager* input = core->GetInputManager();
  if (m_typing || !input || !core->GetCurrentProject()) return;
  Typist typist;
  typist.character = [this](uint32_t codepoint) { OnTypedCharacter(codepoint); };
  typist.key = [this](TypingKey key, int32_t action) { OnTypingKey(key, action); };
  // m_typing is set only after the input manager has accepted the typist, so a refusal leaves the
  // tool and its displays as they were.
  if (!input->BeginTyping(this, std::move(typist))) return;
  m_typing = true;
  m_typed.Clear();
  ShowTypedLine();
}

bool LabelToolLogic::FinishTyping(bool use) {
  if (!m_typing) return false;
  Core* core = m_tool->GetCore();
  // The typing state is cleared and the keyboard given back before the text is judged, so each way
  // out below leaves the tool out of typing. The text is copied before the line is cleared.
  m_typing = false;
  if (InputManager* input = core->GetInputManager()) input->EndTyping(this);
  const std::string text = m_typed.GetTrimmed();
  m_typed.Clear();
  SetPanelField(kTypeFieldIdle);
  HUD* hud = core->GetHUD();
  BaseProject* project = core->GetCurrentProject();
  LabelManager* manager = project ? project->GetLabelManager() : nullptr;
  // Three cases end without a new text: a cancel, an empty line and no label manager. Only the
  // empty line, finished with `use` and a manager present, gets the message that the label stays;
  // the other two report a cancel.
  if (!use || text.empty() || !manager) {
    if (hud)
      hud->ShowMessageAt(use && manager ? "No label text typed: the label stays as it was"
                                        : "Label typing cancelled",
                         kTypingOutcomeMs, HUD::Message{}.scale, kTypingLineOffset);
    return false;
  }
  const int index = manager->AddLabelText(text);
  // A negative index means that the text was not taken, and the text chosen before stays the one
  // to place.
  if (index < 0) return false;
  m_labelIndex = index;
  if (hud)
    hud->ShowMessageAt("Label \"" + text + "\": click to place it", kTypingOutcomeMs,
                       HUD::Message{}.scale, kTypingLineOffset);
  return true;
}

void LabelToolLogic::OnTypedCharacter(uint32_t codepoint) {
  // A label's text is drawn as markup, which has no escape for "<": one typed would cut the
  // label short where it stands.
  if (codepoint == '<') return;
  if (m_typed.Type(codepoint)) ShowTypedLine();
}

// A press or repeat of Enter or Escape matches no branch and does nothing; only their release ends
// the line.
void LabelToolLogic::OnTypingKey(TypingKey key, int32_t action) {
  // Enter and Escape act when let go, as the window's own keys do, so that their release
  // reaches no one else; Backspace repeats while held.
  if (key == TypingKey::Enter && action == QF::BasicEvents::Release) {
    FinishTyping(true);
  } else if (key == TypingKey::Escape && action == QF::BasicEvents::Release) {
    FinishTyping(false);
  } else if (key == TypingKey::Backspace && action != QF::BasicEvents::Release) {
    if (m_typed.Erase()) ShowTypedLine();
  }
}

// The underscore marks the end of the line in the display only and is not part of m_typed: typing
// "ab" shows "ab_" but yields the label "ab".
void LabelToolLogic::ShowTypedLine() {
  const std::string line = m_typed.GetText() + "_";
  SetPanelField(line);
  if (HUD* hud = m_tool->GetCore()->GetHUD())
    hud->ShowMessageAt("Label: " + line + (m_typed.IsFull() ? " (full)" : "") +
                           "<n>Enter: use it, Esc: cancel, Backspace: erase",
                       kTypingLineMs, HUD::Message{}.scale, kTypingLineOffset);
}

// Without a panel, a built menu or a field of that name nothing happens, so typing also works with
// the HUD alone.
void LabelToolLogic::SetPanelField(const std::string& text) {
  ToolMenuHandler* panel = m_tool->GetMenuHandler();
  if (!panel || !panel->menu) return;
  if (auto* field = dynamic_cast<Label*>(panel->menu->FindElement("label_typed_text")))
    field->SetText(text);
}

LabelManager* LabelToolLogic::Manager() const {
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  return project ? project->GetLabelManager() : nullptr;
}

void LabelToolLogic::LoadParameters(const pugi::xml_node&) {
  Start();
}

// May run again: the dial is replaced by a fresh one, and clearing m_radialWired makes WireRadial
// set the buttons once more with the newly loaded icons.
void LabelToolLogic::Start() {
  m_showIcon = LoadToolIcon("show.pvr", true);
  m_hideIcon = LoadToolIcon("hide.pvr", true);
  m_nextIcon = LoadToolIcon("next_icon.pvr", true);
  m_previousIcon = LoadToolIcon("previous_icon.pvr", true);
  m_dial = TouchpadDial<1>();
  // Eight detents of pi / 4 each: detent 7 spans 14 pi / 8 to 16 pi / 8, and the start value below
  // lies halfway between.
  m_dial.detents[0] = 8;
  m_dial.coast[0] = false;
  m_dial.wrap = true;
  m_dial.velocity[0] = 0.0f;
  // The middle of detent 7.
  m_dial.value[0] = 15.0f * 3.14159265f / 8.0f;
  m_dial.onDetent = [this] {
    if (SwipeControlComponent* swipe = m_tool->GetSwipeControl()) swipe->NotifyHandler();
  };
  // Taken after the reset, so the first turn is compared with the new dial's index and not with
  // one left from before.
  m_lastDialIndex = m_dial.index[0];
  m_labelSize = float(m_sizeStep) * kLabelSizeStep;
  m_radialWired = false;
  WireRadial();
}

// Called from Start and again from each Update, because the radial menu may not exist yet when the
// tool is loaded; m_radialWired makes it take effect once.
void LabelToolLogic::WireRadial() {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (m_radialWired || !radial) return;
  m_radialWired = true;
  radial->SetButtonLabel(4, "Cancel");
  radial->SetButtonIcon(0, m_hideIcon);
  radial->SetButtonCallback(0, kLabelRadialChosen, [this] { ToggleShowLabels(); });
  radial->SetButtonLabel(0, "Hide Labels");
  radial->SetButtonIcon(3, m_nextIcon);
  radial->SetButtonCallback(3, kLabelRadialChosen, [this] { IncreaseLabelSize(); });
  radial->SetButtonLabel(3, "Increase Size");
  radial->SetButtonIcon(2, m_previousIcon);
  radial->SetButtonCallback(2, kLabelRadialChosen, [this] { DecreaseLabelSize(); });
  radial->SetButtonLabel(2, "Decrease Size");
}

// The setting "showLabels" is the state that is flipped; the button then offers the opposite, so
// with labels now shown it reads "Hide Labels".
void LabelToolLogic::ToggleShowLabels() {
  if (!m_tool->GetCore()->GetProject()) return;
  const bool shown = !ConfigManager::GetBoolVariable("showLabels");
  ConfigManager::SetBoolVariable("showLabels", shown);
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu()) {
    radial->SetButtonIcon(0, shown ? m_hideIcon : m_showIcon);
    radial->SetButtonLabel(0, shown ? "Hide Labels" : "Show Labels");
  }
}

// Step 3 becomes 4 and the size 0.001; at step 7 nothing changes. Only the size for the preview
// and for new labels is touched, not the labels already placed.
void LabelToolLogic::IncreaseLabelSize() {
  if (!m_tool->GetCore()->GetProject()) return;
  m_sizeStep = std::min(m_sizeStep + 1, kLabelMaxStep);
  m_labelSize = float(m_sizeStep) * kLabelSizeStep;
}

// Step 3 becomes 2 and the size 0.0005; the clamp at 0 keeps the size from turning negative.
void LabelToolLogic::DecreaseLabelSize() {
  if (!m_tool->GetCore()->GetProject()) return;
  m_sizeStep = std::max(m_sizeStep - 1, 0);
  m_labelSize = float(m_sizeStep) * kLabelSizeStep;
}

// The index alone is not enough, since after a change of the list it can name another label. The
// exact comparison of positions works because the stored one was copied from the label itself.
// After a miss the index is -1, so later calls return null at once.
LabelManager::PlacedLabelInfo* LabelToolLogic::Hovered(LabelManager& manager) {
  if (m_hoveredIndex < 0) return nullptr;
  LabelManager::PlacedLabelInfo* label = manager.GetPlacedLabelAt(size_t(m_hoveredIndex));
  if (label && label->position == m_hoveredPosition) return label;
  // Removed or replaced meanwhile: the hold ends and nothing is stored.
  m_hoveredIndex = -1;
  m_moving = false;
  return nullptr;
}

// With null only the index is reset; the old position is not read then, because Hovered stops at a
// negative index.
void LabelToolLogic::Hover(LabelManager& manager, LabelManager::PlacedLabelInfo* label) {
  m_hoveredIndex = label ? manager.IndexOf(label) : -1;
  if (label) m_hoveredPosition = label->position;
}

void LabelToolLogic::FinishMove(const ControllerPtr& controller) {
  LabelManager* manager = Manager();
  LabelManager::PlacedLabelInfo* label = manager ? Hovered(*manager) : nullptr;
  if (label) {
    // The label already carries its new position, so the one saved at the press is handed over
    // with it.
    manager->StoreMovedLabel(*label, m_savedPosition);
    if (controller) controller->TriggerHapticPulse(2.0f, 0);
  }
  m_hoveredIndex = -1;
  m_moving = false;
}

bool LabelToolLogic::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  if (button == Button::Grip) {
    m_deleteMode = true;
    // A label in hand is stored before delete mode begins, so gripping ends a move without losing
    // it. The hover is dropped too, so that a trigger press in delete mode takes hold of nothing.
    if (m_moving) FinishMove(controller);
    m_hoveredIndex = -1;
    return true;
  }
  if (button == Button::Trigger && !m_moving) {
    LabelManager* manager = Manager();
    if (LabelManager::PlacedLabelInfo* label = manager ? Hovered(*manager) : nullptr) {
      m_moving = true;
      // Kept because MoveLabel changes the label's own position in every frame of the move.
      m_savedPosition = label->position;
    }
  }
  return false;
}

// A trigger release is decided in this order: remove in delete mode, store a running move, else
// place a new label. Without a manager, a placement or a controller it does none of these but
// still returns true.
bool LabelToolLogic::OnButtonUnpress(ControllerPtr controller, ControllerPtr, Button button) {
  if (button == Button::Grip) {
    m_deleteMode = false;
    return true;
  }
  if (button != Button::Trigger) return false;
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  LabelManager* manager = project ? project->GetLabelManager() : nullptr;
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  if (!manager || !placement || !controller) return true;
  if (!m_deleteMode) {
    if (m_moving) {
      FinishMove(controller);
      return true;
    }
    // A click while a line is typed places that line.
    if (m_typing) FinishTyping(true);
    const float fit = placement->GetFitScale();
    const float scale = placement->GetScale();
    // Dividing by the zoom relative to the fitted scale turns the size at the tip into one stored
    // with the volume: 0.00075 at scale 2 and fit 1 is stored as 0.000375. A zero in either scale
    // gives size 0 instead of a division by zero.
    const float size = scale != 0.0f && fit != 0.0f ? m_labelSize / (scale / fit) : 0.0f;
    manager->PlaceLabel(m_labelIndex, GetControllerTipProjectPosition(controller), size);
    controller->TriggerHapticPulse(2.0f, 0);
    return true;
  }
  // The search takes the tip in the world together with the placement, while PlaceLabel above
  // takes a point in the project's space.
  if (LabelManager::PlacedLabelInfo* nearest =
          manager->GetNearestLabel(GetControllerTipPosition(controller), placement)) {
    manager->RemoveLabel(*nearest);
    m_hoveredIndex = -1;
  }
  controller->TriggerHapticPulse(2.0f, 0);
  return true;
}

bool LabelToolLogic::OnButtonTouch(ControllerPtr controller, ControllerPtr, Button button) {
  if (!m_tool->GetCore()->GetCurrentProject() || button != Button::Pad) return false;
  m_dial.engaged = true;
  const glm::vec2 pad = controller ? controller->GetTouchpadPosition() : glm::vec2(0.0f);
  const float length = glm::length(pad);
  // The dial starts from where the thumb lands, not from where it last left. Only the angle
  // matters, so the vector is normalised; within 0.001 of the centre it has no usable direction
  // and is kept as it is to avoid dividing by almost zero.
  m_dial.lastDirection = length > 0.001f ? pad / length : pad;
  return true;
}

bool LabelToolLogic::OnButtonUntouch(ControllerPtr, ControllerPtr, Button button) {
  if (button != Button::Pad) return false;
  m_dial.engaged = false;
  return true;
}

void LabelToolLogic::Cross(const glm::vec3& centre, float halfLength, float size,
                           const glm::ivec4& colour) {
  Core* core = m_tool->GetCore();
  if (GeometryRenderer* renderer = core->GetGeometryRenderer())
    renderer->AddCross(core->GetUserGeometrySync(), centre, halfLength, size, colour.r, colour.g,
                       colour.b, colour.a);
}

void LabelToolLogic::Update(float seconds) {
  WireRadial();
  m_held = true;
  Core* core = m_tool->GetCore();
  if (InputManager* input = core->GetInputManager(); input && !m_typeKeyWired) {
    // Registered once in the object's life; the destructor takes the handler back through
    // RemoveHandlersOf.
    m_typeKeyWired = true;
    // T as a person lets it go; only a tool in a hand (updated since put away) takes it.
    input->AddActionHandler(QF::BasicEvents::Key_T, QF::BasicEvents::Release,
                            new FunctionActionHandler(QF::BasicEvents::Release,
                                                      [this] {
                                                        if (m_held) StartTyping();
                                                      }),
                            this);
  }
  // A line whose project went is no label of any.
  if (m_typing && !core->GetCurrentProject()) FinishTyping(false);
  // While the keyboard is taken the HUD says so, also after its line ran out or another
  // message went by.
  if (m_typing && core->GetHUD() && !core->GetHUD()->IsMessageActive()) ShowTypedLine();
  const ControllerPtr controller = m_tool->GetController();
  // The polled state ends delete mode as well, so a grip release whose event did not arrive cannot
  // leave the trigger deleting. Without a controller the grip counts as released.
  if (m_deleteMode && !LabelPressed(controller, Button::Grip)) m_deleteMode = false;
  BaseProject* project = m_tool->GetCore()->GetCurrentProject();
  LabelManager* manager = project ? project->GetLabelManager() : nullptr;
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  if (!manager || !placement) {
    // The index refers to the list of a project that is no longer there, so neither hover nor move
    // may outlive it.
    m_hoveredIndex = -1;
    m_moving = false;
  }
  if (!controller) {
    m_tool->SetEraseMode(m_deleteMode);
    return;
  }
  const glm::vec3 tip = GetControllerTipPosition(controller);

  // The dial and the hover stand still in delete mode. The second cross marks the label that a
  // trigger release would remove, found by the same search as in OnButtonUnpress.
  if (m_deleteMode) {
    Cross(tip, 0.01f, 0.001f, kLabelRed);
    if (manager && placement)
      if (LabelManager::PlacedLabelInfo* nearest = manager->GetNearestLabel(tip, placement))
        Cross(placement->ModelToWorld(nearest->position), 0.02f, 0.002f, kLabelRed);
  } else if (manager && placement) {
    // While the pad is pressed the dial is not updated, so the thumb's movement during a press
    // does not change the text.
    if (!LabelPressed(controller, Button::Pad)) {
      UpdateTouchpadDial(m_dial, controller, seconds);
      if (m_dial.turned) {
        // Only the direction counts: an index going from 2 to 5 within one update moves on by a
        // single text.
        if (m_dial.index[0] > m_lastDialIndex)
          m_labelIndex = manager->GetNextLabelIndex(m_labelIndex);
        else if (m_dial.index[0] < m_lastDialIndex)
          m_labelIndex = manager->GetPreviousLabelIndex(m_labelIndex);
        m_lastDialIndex = m_dial.index[0];
      }
    }
    // When the grabbed label is gone, Hovered ends the move and the branch below looks for a new
    // hover in the same frame.
    LabelManager::PlacedLabelInfo* held = m_moving ? Hovered(*manager) : nullptr;
    if (held) {
      manager->MoveLabel(*held, GetControllerTipProjectPosition(controller));
      // MoveLabel has changed the position that Hovered compares, so the stored one must follow;
      // otherwise the next frame would take the label for a replaced one and end the move.
      m_hoveredPosition = held->position;
      Cross(tip, 0.02f, 0.002f, kLabelOrange);
    } else {
      m_moving = false;
      LabelManager::PlacedLabelInfo* nearest = manager->GetNearestLabel(tip, placement);
      Hover(*manager, nearest);
      if (nearest) {
        Cross(placement->ModelToWorld(nearest->position), 0.02f, 0.002f, kLabelOrange);
      } else {
        // The preview appears only with no label near the tip, which is when a click places a
        // label instead of moving one.
        const LabelManager::LabelTexture preview = manager->GetLabelTextureAt(m_labelIndex);
        GeometryRenderer* renderer = m_tool->GetCore()->GetGeometryRenderer();
        if (preview.texture && renderer) {
          renderer->SetBillboardTexture(preview.texture,
                                        glm::ivec4(preview.size.x, preview.size.y, preview.size.x / 2,
                                                   preview.size.y / 2));
          // The tip is a point in the world, so the size is used undivided here; the zoom is taken
          // out only when the label is placed.
          renderer->AddVertex(tip, m_labelSize, 255, 255, 255, 255);
          renderer->EndBillboards();
        }
      }
    }
    Cross(tip, 0.02f, 0.002f, m_hoveredIndex >= 0 ? kLabelOrange : kLabelWhite);
  }
  m_tool->SetEraseMode(m_deleteMode);
}

// ---- LabelToolMenuHandler -----------------------------------------------------------------

void LabelToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  Core* core = m_tool->GetCore();
  BaseProject* project = core->GetCurrentProject();
  if (!project) return;
  if (action.action == "label_type") {
    if (LabelToolLogic* logic = m_tool->Find<LabelToolLogic>()) logic->StartTyping();
    return;
  }
  if (action.action == "label_preset") {
    // A preset button names its text: it joins the project's label texts and becomes the
    // text that the next click places.
    LabelManager* manager = project->GetLabelManager();
    const int index = manager ? manager->AddLabelText(action.argument) : -1;
    LabelToolLogic* logic = m_tool->Find<LabelToolLogic>();
    if (index >= 0 && logic) logic->SetLabelIndex(index);
    return;
  }
  if (action.action != "clear_labels") return;
  MenuStateMachine* menus = core->GetMenuStateMachine();
  if (!menus) return;
  // The answer comes in a later frame: the project may be closed by then.
  std::weak_ptr<LabelManager> labels = project->GetLabelManagerHandle();
  // The answer's callback holds nothing but the weak handle, so it neither keeps a closed
  // project's labels alive nor depends on this handler still being there.
  menus->ShowPrompt("This cannot be undone.", "Delete all labels?", "Cancel", "Delete", "", nullptr,
                    [labels] {
                      if (std::shared_ptr<LabelManager> manager = labels.lock()) manager->ClearLabels();
                    },
                    nullptr);
}
