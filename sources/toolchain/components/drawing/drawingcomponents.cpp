/*
 * Lets a hand paint, erase and recolour strokes in the current project's drawing manager. Button
 * events mostly set flags or the hand's colour, and Update does the work each frame: it turns the
 * dial into a brush size, keeps the radial buttons current, then paints or erases while the
 * trigger is held. Painted nodes gather in a pending stroke, go to the multiplayer client one by
 * one, and reach the manager as a whole stroke on release. The grip swaps in the eraser colour and
 * restores the saved one. The menu handler shares no state with the logic directly; they meet in
 * the manager's per-hand colour and brush.
 */
#include "toolchain/components/drawing/drawingcomponents.h"

#include <charconv>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/radialmenucomponent.h"

namespace {

constexpr int kDrawRadialChosen = 2;
constexpr int kDrawDetents = 20;
constexpr float kDrawDetentSize = 0.005f;
// A cube of half-diagonal p has sides p / sqrt(3).
constexpr float kDrawCubeScale = 0.57735056f;

// The argument as a decimal int32 the way the menus write it: leading blanks are skipped and
// text after the number is ignored. False when no number starts there or it is out of range.
bool DrawParseDecimal(const std::string& text, int& value) {
  size_t start = text.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string::npos) return false;
  // std::from_chars reads a minus sign but not a plus sign, so "+4" would fail without this step.
  if (text[start] == '+') ++start;
  return std::from_chars(text.data() + start, text.data() + text.size(), value).ec == std::errc();
}

// A session is connected or a narration is recorded: undo and redo are not shared then.
bool DrawSharedEditing(Core* core) {
  const MultiplayerClient* client = core->GetMultiplayerClient();
  const NarrationPlayer* narration = core->GetNarrationPlayer();
  // A missing client or narration player counts as not shared. Update uses the answer to choose
  // the radial buttons, and Erase uses it to decide whether to send a command.
  return (client && client->GetState() == MultiplayerClient::State::Connected) ||
         (narration && narration->GetState() == 1);
}

}  // namespace

// ---- DrawingToolLogic ---------------------------------------------------------------------

DrawingToolLogic::DrawingToolLogic(Tool* tool) : ToolComponent(tool) {
  m_dial.detents[0] = kDrawDetents;
  m_dial.wrap = false;
  m_dial.coast[0] = false;
}

DrawingManager* DrawingToolLogic::Manager() const {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  // Looked up on each call and not stored, so the actions kept by the radial menu act on the
  // project open when they run.
  return project ? project->GetDrawingManager() : nullptr;
}

void DrawingToolLogic::LoadParameters(const pugi::xml_node&) {
  Start();
}

void DrawingToolLogic::Start() {
  m_undo = [this] {
    if (DrawingManager* d = Manager()) d->Undo();
  };
  m_redo = [this] {
    if (DrawingManager* d = Manager()) d->Redo();
  };
  m_clear = [this] {
    if (DrawingManager* d = Manager()) d->Clear(false);
  };
  m_swapBrush = [this] {
    // Any type other than 0 goes back to 0, and 0 goes to 1.
    if (DrawingManager* d = Manager()) d->SetBrushType(d->GetBrushType(Hand()) != 0 ? 0 : 1, Hand());
  };
  m_nextColor = [this] {
    if (DrawingManager* d = Manager()) d->SetColorIndex(d->GetColorIndex(Hand()) + 1, Hand());
  };
  m_prevColor = [this] {
    if (DrawingManager* d = Manager()) d->SetColorIndex(d->GetColorIndex(Hand()) - 1, Hand());
  };
  m_dial.detents[0] = kDrawDetents;
  m_dial.wrap = false;
  m_dial.coast[0] = false;
  m_dial.velocity[0] = 0.0f;
  m_dial.onDetent = [this] {
    if (SwipeControlComponent* swipe = m_tool->GetSwipeControl()) swipe->NotifyHandler();
  };
  m_lastDetent = m_previousDetent = 0;
  // Lets a repeated Start install the new actions in the radial menu.
  m_radialWired = false;
  WireRadial();
}

void DrawingToolLogic::SetRadialButton(int index, const std::string& icon,
                                       const std::function<void()>& action,
                                       const std::string& label) {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  radial->SetButtonIcon(index, LoadToolIcon(icon, false));
  radial->SetButtonCallback(index, kDrawRadialChosen, action);
  radial->SetButtonLabel(index, label);
}

void DrawingToolLogic::WireRadial() {
  if (m_radialWired || !m_tool->GetRadialMenu()) return;
  // The flag stays false until a radial menu exists, so Update's later calls can still do the
  // wiring, and it then happens once.
  m_radialWired = true;
  SetRadialButton(0, "stopIcon.pvr", m_swapBrush, "Swap Brush");
  SetRadialButton(2, "previous_icon.pvr", m_undo, "Undo");
  SetRadialButton(3, "next_icon.pvr", m_redo, "Redo");
  SetRadialButton(1, "x.pvr", m_clear, "Clear");
  m_shownUndoLabel = "Undo";
  // No brush has type -1 among those drawn here, so Update sees a difference and sets the icon
  // that fits the hand's real brush.
  m_shownBrushType = -1;
}

bool DrawingToolLogic::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  if (button == Button::Trigger) {
    // Only a flag: the painting itself is done by Update, which knows the tip for each frame.
    m_drawing = true;
    return true;
  }
  if (button == Button::Grip) {
    if (DrawingManager* d = Manager()) {
      // The colour must be saved before the eraser replaces it, or the release would have only the
      // eraser colour to restore.
      d->SetSavedColorIndex(d->GetColorIndex(Hand()), Hand());
      d->SetColorIndexDirect(kEraserColor, Hand());
    }
    return true;
  }
  return false;
}

void DrawingToolLogic::HandOverStroke(DrawingManager& manager) {
  manager.AddStroke(m_pendingStroke);
  m_pendingStroke.clear();
  // Each node carries the counter as its stroke id, so it may only advance once the stroke is
  // complete; the next stroke then gets an id of its own.
  ++m_strokeCounter;
}

bool DrawingToolLogic::OnButtonUnpress(ControllerPtr, ControllerPtr, Button button) {
  if (button == Button::Trigger) {
    if (DrawingManager* d = Manager())
      if (d->GetColorIndex(Hand()) != kEraserColor && !m_pendingStroke.empty()) HandOverStroke(*d);
    m_drawing = false;
    return true;
  }
  if (button == Button::Grip) {
    if (DrawingManager* d = Manager()) d->SetColorIndexDirect(d->GetSavedColorIndex(Hand()), Hand());
    return true;
  }
  return false;
}

bool DrawingToolLogic::OnButtonTouch(ControllerPtr controller, ControllerPtr, Button button) {
  if (button != Button::Pad) return false;
  m_dial.engaged = true;
  const glm::vec2 pad = controller ? controller->GetTouchpadPosition() : glm::vec2(0.0f);
  const float length = glm::length(pad);
  // Only the direction matters, so the pad position is normalised: (0.3, 0.4) has length 0.5 and
  // becomes (0.6, 0.8). Closer than 0.001 to the centre it is left as it is, which avoids dividing
  // by zero.
  m_dial.lastDirection = length > 0.001f ? pad / length : pad;
  m_lastDetent = 0;
  return true;
}

bool DrawingToolLogic::OnButtonUntouch(ControllerPtr, ControllerPtr, Button button) {
  if (button != Button::Pad) return false;
  m_dial.engaged = false;
  m_lastDetent = 0;
  return true;
}

void DrawingToolLogic::Update(float seconds) {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  DrawingManager* d = project ? project->GetDrawingManager() : nullptr;
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  const QF::VR::IControllerPtr controller = m_tool->GetController();
  if (!d || !placement || !controller) return;
  WireRadial();
  const std::vector<int32_t>& buttons = controller->GetButtonStates();
  // A button index beyond the reported states counts as not pressed; bit value 2 marks a press.
  auto pressed = [&](Button b) { return size_t(b) < buttons.size() && (buttons[size_t(b)] & 2); };

  // A grip release that was not delivered as an event.
  if (!pressed(Button::Grip) && d->GetColorIndex(Hand()) == kEraserColor)
    d->SetColorIndexDirect(d->GetSavedColorIndex(Hand()), Hand());

  UpdateTouchpadDial(m_dial, controller, seconds);

  const glm::vec3 tip = GetControllerTipPosition(controller);
  const glm::vec3 projectTip = GetControllerTipProjectPosition(controller);
  const glm::mat4 rotation =
      core->GetVRWorldTransform()->TransformMatrixToWorld(controller->GetOrientation());
  // The controller's z axis, taken into project space like the tip. The zero w keeps the volume's
  // position out of it, since a direction must not be translated.
  const glm::vec3 normal =
      glm::vec3(placement->GetInverseCorrectedTransform() * glm::vec4(glm::vec3(rotation[2]), 0.0f));

  // The turned check is needed because touch and untouch reset m_lastDetent to 0: otherwise merely
  // touching a dial resting at 7 would rewrite the brush size. Detent 9 gives (9 + 1) x 0.005 =
  // 0.05.
  if (m_dial.index[0] != m_lastDetent && m_dial.turned) {
    m_brushSize = m_previewSize = float(m_dial.index[0] + 1) * kDrawDetentSize;
    m_lastDetent = m_dial.index[0];
  }
  m_previousDetent = m_dial.index[0];

  // Undo and redo are offered only where they mean something.
  if (DrawSharedEditing(core)) {
    // The label doubles as a record of which pair is installed, so icons are loaded and callbacks
    // set only when sharing starts or ends, not on each frame.
    if (m_shownUndoLabel != "Prev Color") {
      SetRadialButton(2, "previous_icon.pvr", m_prevColor, "Prev Color");
      SetRadialButton(3, "next_icon.pvr", m_nextColor, "Next Color");
      m_shownUndoLabel = "Prev Color";
    }
  } else if (m_shownUndoLabel != "Undo") {
    SetRadialButton(2, "previous_icon.pvr", m_undo, "Undo");
    SetRadialButton(3, "next_icon.pvr", m_redo, "Redo");
    m_shownUndoLabel = "Undo";
  }
  // Compared with the manager because the brush can also be changed from the menu, not only by
  // this button.
  if (d->GetBrushType(Hand()) != m_shownBrushType) {
    m_shownBrushType = d->GetBrushType(Hand());
    SetRadialButton(0, m_shownBrushType != 0 ? "singleVolume.pvr" : "stopIcon.pvr", m_swapBrush,
                    "Swap Brush");
  }

  if (m_drawing) {
    const float scale = placement->GetScale();
    if (d->GetColorIndex(Hand()) == kEraserColor)
      Erase(*d, projectTip, normal, scale);
    else
      Paint(*d, projectTip, normal, scale);
    if (d->GetColorIndex(Hand()) != kEraserColor && !m_pendingStroke.empty()) DrawStrokePreview(*d);
  }
  // Drawn whether or not the trigger is held, and after the dial step, so a new size shows in the
  // same frame.
  DrawBrushPreview(*d, tip, rotation);

  // A trigger release that was not delivered as an event cannot leave a stroke pending.
  if (!pressed(Button::Trigger) && !m_pendingStroke.empty() &&
      d->GetColorIndex(Hand()) != kEraserColor)
    HandOverStroke(*d);
}

void DrawingToolLogic::Erase(DrawingManager& manager, const glm::vec3& tip,
                             const glm::vec3& normal, float scale) {
  // The brush size in project units: 0.05 at scale 0.5 reaches 0.1. A scale of zero gives a reach
  // of 0, and as no distance is below 0, nothing is erased.
  const float reach = scale != 0.0f ? m_brushSize / scale : 0.0f;
  // From the end: erasing a stroke moves the later ones down, and walking forward would skip
  // the one that takes its place.
  const DrawingManager::StrokeList strokes = manager.GetLocalStrokes();
  // The loop walks a copy of the list, so erasing does not disturb it. The test lowers the
  // unsigned index after comparing, which visits size - 1 down to 0 and skips an empty list.
  for (size_t i = strokes.size(); i-- > 0;) {
    for (const DrawingManager::DrawingNode& node : strokes[i])
      if (glm::distance(node.position, tip) < reach) {
        manager.EraseStroke(int(i));
        // One node within reach removes the whole stroke; going on would use the same index again
        // for a different stroke.
        break;
      }
  }
  Core* core = m_tool->GetCore();
  if (!DrawSharedEditing(core)) return;
  ITransformation* placement = core->GetCurrentProject()->GetTransformation();
  const glm::vec3 last = glm::vec3(placement->GetTransform() * glm::vec4(m_lastSent, 1.0f));
  if (glm::distance(tip, last) <= 0.01f) return;
  DrawingManager::DrawingNode command;
  command.position = tip;
  command.normal = normal;
  command.color = glm::vec3(manager.GetColor(Hand()));
  command.size = reach;
  command.strokeId = 0xFFFF;
  // Sent through the same call as painted nodes; kind is 2 here and 1 in Paint. The size field
  // carries the eraser's reach.
  command.kind = 2;
  command.brushType = 0;
  if (MultiplayerClient* client = core->GetMultiplayerClient()) client->UpdateDrawingPoints(command);
  m_lastSent = tip;
}

void DrawingToolLogic::Paint(DrawingManager& manager, const glm::vec3& tip, const glm::vec3& normal,
                             float scale) {
  const glm::vec3 step = tip - m_lastSent;
  // A node is added only after the tip has moved more than one project unit from the last one. The
  // squared length is compared: a step of (0.5, 0.5, 0.5) gives 0.75 and waits, (0.6, 0.6, 0.6)
  // gives 1.08 and is added.
  if (!(glm::dot(step, step) > 1.0f)) return;
  DrawingManager::DrawingNode node;
  node.position = tip;
  node.normal = normal;
  node.color = glm::vec3(manager.GetColor(Hand()));
  // Kept in project units like the position, so the stroke keeps its proportions when the volume
  // is scaled. DrawStrokePreview multiplies by the current scale to get back to world size.
  node.size = scale != 0.0f ? m_brushSize / scale : 0.0f;
  node.strokeId = m_strokeCounter;
  node.kind = 1;
  node.brushType = manager.GetBrushType(Hand());
  m_pendingStroke.push_back(node);
  // Sent at once, while the stroke is still pending here, so the client does not wait for the
  // trigger's release.
  if (MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient())
    client->UpdateDrawingPoints(node);
  m_lastSent = tip;
}

void DrawingToolLogic::DrawStrokePreview(DrawingManager& manager) {
  // The project is used unchecked and front() below needs at least one node; Update calls this
  // only after testing for both.
  ITransformation* placement = m_tool->GetCore()->GetCurrentProject()->GetTransformation();
  const glm::mat4 model = placement->GetCorrectedTransform();
  const glm::mat3 turn(model);
  const float scale = placement->GetScale();
  for (const DrawingManager::DrawingNode& node : m_pendingStroke)
    manager.AddRenderVertex(glm::vec3(model * glm::vec4(node.position, 1.0f)), scale * node.size,
                            glm::ivec3(node.color), turn * node.normal);
  // Closes the vertices added above as one stroke, which then gets the brush type of its first
  // node.
  manager.EndRenderStroke();
  manager.AddRenderStrokeBrush(m_pendingStroke.front().brushType);
}

void DrawingToolLogic::DrawBrushPreview(DrawingManager& manager, const glm::vec3& tip,
                                        const glm::mat4& rotation) {
  GeometryRenderer* renderer = m_tool->GetCore()->GetGeometryRenderer();
  if (!renderer) return;
  const float p = m_previewSize;
  const glm::mat3 r(rotation);
  switch (manager.GetBrushType(Hand())) {
    case 0:
      // Three corners of a rectangle in the controller's x-y plane, 2p wide and p high: 0.1 by
      // 0.05 for a size of 0.05.
      renderer->AddVertexRGB(tip + r * glm::vec3(-p, p / 2, 0), p, 255, 0, 0);
      renderer->AddVertexRGB(tip + r * glm::vec3(p, p / 2, 0), p, 255, 0, 0);
      renderer->AddVertexRGB(tip + r * glm::vec3(-p, -p / 2, 0), p, 255, 0, 0);
      renderer->SetBillboardTexture(manager.GetColorTexture(Hand()), glm::ivec4(0));
      renderer->EndAlphaBillboards();
      break;
    case 1: {
      // Built so that a point of the box is scaled first, then turned with the controller, then
      // moved to the tip. Scaling last would also stretch the offset to the tip.
      glm::mat4 box = glm::translate(glm::mat4(1.0f), tip) * glm::mat4(r);
      box = glm::scale(box, glm::vec3(p * kDrawCubeScale));
      const glm::ivec3 c = manager.GetColor(Hand());
      renderer->AddBoxInstance(box, c.r, c.g, c.b);
      renderer->EndBoxes();
      break;
    }
    default:
      break;
  }
}

// ---- DrawingToolMenuHandler ---------------------------------------------------------------

DrawingManager* DrawingToolMenuHandler::Manager() const {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  return project ? project->GetDrawingManager() : nullptr;
}

GUIElement* DrawingToolMenuHandler::LoadMenu() {
  LoadLayout("DrawingToolMenu.xml");
  if (!menu) return nullptr;
  DrawingManager* d = Manager();
  // Without a project the menu still loads, with the first colour and the first brush chosen.
  if (auto* colours = dynamic_cast<RadioButton*>(menu->FindElement("count_color_radio_button")))
    colours->SetCheckBoxOptionsWithColors({4, 2}, d ? d->GetColorIndex(Hand()) : 0, GetColorNames(),
                                          GetColors());
  if (auto* brushes = dynamic_cast<RadioButton*>(menu->FindElement("brush_radio_button")))
    brushes->SetCheckBoxOptions({1, 2}, d ? d->GetBrushType(Hand()) : 0, {"Plane", "Cube"},
                                glm::vec4(-1.0f));
  return menu;
}

void DrawingToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  DrawingManager* d = Manager();
  if (!d) return;
  // Other actions leave here quietly, before the number is parsed, so they cause no warning.
  if (action.action != "select_count_color" && action.action != "select_brush_type") return;
  int value = 0;
  if (!DrawParseDecimal(action.argument, value)) {
    PrintFunc(1, "The drawing menu's \"%s\" needs a whole number, not \"%s\"; it is ignored.",
              action.action.c_str(), action.argument.c_str());
    return;
  }
  if (action.action == "select_count_color") {
    d->SetColorIndex(value, Hand());
    // The saved colour is set too, because releasing the grip restores it; otherwise a colour
    // picked with the grip held would be replaced by the older one.
    d->SetSavedColorIndex(value, Hand());
    // For a hand where Hand() is false this sets the first flag, which Update answers where Hand()
    // is true, and the reverse. The flag thus addresses the other hand's menu; this one already
    // shows the choice.
    d->SetAreMenusDirty({!Hand(), Hand()});
  } else {
    d->SetBrushType(value, Hand());
    // Recorded so that Update does not select the option again. Should the manager hold another
    // type, Update sees the difference and shows that one.
    m_shownBrushType = value;
  }
}

void DrawingToolMenuHandler::Update(float) {
  DrawingManager* d = Manager();
  if (!d || !menu) return;
  // Catches a brush changed outside the menu, such as by the radial menu's Swap Brush.
  if (d->GetBrushType(Hand()) != m_shownBrushType) {
    m_shownBrushType = d->GetBrushType(Hand());
    if (auto* brushes = dynamic_cast<RadioButton*>(menu->FindElement("brush_radio_button")))
      brushes->SelectCheckBoxOption(m_shownBrushType);
  }
  // The saved colour is shown, not the current one, since with the grip held the current index is
  // the eraser's.
  const auto [first, second] = d->GetAreMenusDirty();
  if ((first && Hand()) || (second && !Hand()))
    if (auto* colours = dynamic_cast<RadioButton*>(menu->FindElement("count_color_radio_button")))
      colours->SelectCheckBoxOption(d->GetSavedColorIndex(Hand()));
}
