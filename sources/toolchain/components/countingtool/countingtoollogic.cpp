/*
 * Turns controller input into edits of the current project's counting points, and keeps the
 * cursors, radial menu and prompts in step with the point manager. The manager's state splits most
 * paths: in state 1 the points are being proofread, and in any other state they are edited
 * directly. Presses act at once, while Update polls every frame for grip changes, held-trigger
 * erasing and prompts that must open or close. Positions are compared in project space, so the
 * reach is divided by the project's scale first. Project, manager and proofreader are fetched
 * afresh and null-checked, because the current project can change between calls.
 */
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "geometryrenderer/confettimanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/countingtool/countingtoolcomponents.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/confirmationprompt.h"

namespace {

// Radial-menu callbacks run on the button's activation.
constexpr int kCountRadialChosen = 2;
constexpr int kCountMessageMs = 3000;
// The values index both kCountIconFiles and m_icons, so a new icon needs its entry at the same
// position in the enum and in the file list.
enum CountIcon : size_t {
  kShowIcon,
  kHideIcon,
  kShowOutsideIcon,
  kHideOutsideIcon,
  kNextIcon,
  kPreviousIcon,
  kCyanIcon,
  kMagentaIcon
};
constexpr const char* kCountIconFiles[8] = {"show.pvr",
                                            "hide.pvr",
                                            "Counting_SHOWOutsideROI.pvr",
                                            "Counting_HIDEOutsideROI.pvr",
                                            "next_icon.pvr",
                                            "previous_icon.pvr",
                                            "checkMarkCyan.pvr",
                                            "checkMarkMagenta.pvr"};

// Gives null when no project is open. The prompt callbacks use it to look the manager up when the
// answer arrives, not when the prompt opens.
CountingPointManager* CurrentCountingManager(Core* core) {
  VoxelProject* project = core->GetCurrentProject();
  return project ? project->GetCountingPointManager() : nullptr;
}

}  // namespace

CountingToolLogic::~CountingToolLogic() {
  for (std::shared_ptr<QF::Texture>& icon : m_icons) icon.reset();
}

void CountingToolLogic::LoadParameters(const pugi::xml_node&) {
  Start();
}

// Fills m_icons by position from kCountIconFiles, so m_icons may not hold more elements than the
// eight names listed there.
void CountingToolLogic::Start() {
  for (size_t i = 0; i < m_icons.size(); ++i) m_icons[i] = LoadToolIcon(kCountIconFiles[i], true);
}

CountingToolScene* CountingToolLogic::Scene() const {
  return dynamic_cast<CountingToolScene*>(m_tool->GetScene());
}

int CountingToolLogic::Color() const {
  const CountingToolScene* scene = Scene();
  return scene ? scene->GetColor() : 0;
}

// Returns the raw state bits of one button, or 0 for a missing controller or a button beyond the
// reported states. Callers read it in two ways: PressTrigger takes any nonzero value of the pad,
// while Update tests bit 2 to see whether grip or trigger is held.
int CountingToolLogic::ButtonState(const ControllerPtr& controller, Button button) {
  if (!controller) return 0;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  return size_t(button) < states.size() ? states[size_t(button)] : 0;
}

// Writes nearest only when it returns true. The int of the pair tells the kinds apart:
// PressTrigger moves a point marked -2 with MoveProofPoint and treats any other value as a stored
// counting point.
bool CountingToolLogic::NearestProofPoint(CountingPointManager& manager, glm::vec3 position,
                                          std::pair<int32_t, glm::vec3>& nearest) {
  // The manager answers a point at the origin when it holds none: that is no point at all.
  if (manager.GetTempPointCount() == 0 && manager.GetTotalCount() == 0) return false;
  nearest = manager.GetNearestProofPoint(position);
  return true;
}

// Only the trigger reports the press as handled, even when PressTrigger finds nothing to do. The
// pad refills the radial menu on each press, so its labels match the state of that moment.
bool CountingToolLogic::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr;
  if (!manager) return false;
  // A prompt of the review waits for its answer; during proofreading presses go on.
  if ((m_savePromptShown || m_choosePromptShown) && manager->GetState() == 0) return false;
  switch (button) {
    case Button::Trigger:
      PressTrigger(controller, *project, *manager);
      return true;
    case Button::Pad:
      FillRadialMenu(*project, *manager);
      return false;
    case Button::Grip:
      // Update makes the same test, so a held grip selects the eraser once and does not set it
      // again every frame.
      if (CountingToolScene* scene = Scene(); scene && scene->GetColor() != kEraserColor)
        scene->SetColor(kEraserColor);
      return false;
    default:
      return false;
  }
}

// Edits at the controller tip. The eraser removes the nearest point within reach. Otherwise a tip
// with nothing in reach, or a touched pad, adds a new point, and a point in reach is moved while
// proofreading or recoloured outside it. The pad is thus the way to place a point close to another
// one.
void CountingToolLogic::PressTrigger(const ControllerPtr& controller, VoxelProject& project,
                                     CountingPointManager& manager) {
  ITransformation* placement = project.GetTransformation();
  if (!controller || !placement) return;
  m_tipProject = placement->WorldToModel(GetControllerTipPosition(controller));
  // Keeps the reach constant in world space: at scale 2 a project unit looks twice as large, so
  // the reach in project units is halved.
  const float reach = kReach / placement->GetScale();
  const auto within = [&](const glm::vec3& p) { return glm::distance(p, m_tipProject) < reach; };
  const int color = Color();
  const bool touchpad = ButtonState(controller, Button::Pad) != 0;
  if (manager.GetState() == 1) {
    std::pair<int32_t, glm::vec3> nearest;
    const bool inReach =
        NearestProofPoint(manager, m_tipProject, nearest) && within(nearest.second);
    if (color == kEraserColor) {
      if (inReach) manager.EraseProofPoint(nearest.second, nearest.first);
    } else if (!inReach || touchpad) {
      manager.AddTempPoint(m_tipProject);
    } else if (nearest.first == -2) {
      manager.MoveProofPoint(nearest.second, m_tipProject);
    } else {
      // A counting point moves to the tip and keeps its colour.
      const CountingPointManager::ColorPoint point = manager.GetNearestPoint(m_tipProject);
      // The old point was copied before this insertion. Looked up afterwards, the nearest point to
      // the tip would be the new one, and that would be erased instead.
      manager.InsertPoint(m_tipProject, point.color);
      manager.ErasePoint(point);
    }
  } else {
    const CountingPointManager::ColorPoint nearest = manager.GetNearestPoint(m_tipProject);
    // An id of -1 means the manager holds no point, so its position must not be measured.
    const bool inReach = nearest.uniqueID != -1 && within(nearest.position);
    if (color == kEraserColor) {
      if (inReach) manager.ErasePoint(nearest);
    } else if (!inReach || nearest.color == color || touchpad) {
      // A near point of the same colour has nothing to recolour, so the press adds a second point
      // beside it.
      manager.InsertPoint(m_tipProject, color);
    } else {
      // Recoloured in place.
      manager.InsertPoint(nearest.position, color);
      manager.ErasePoint(nearest);
    }
  }
  UpdateWorldStateKeyFrame();
}

// Sets up the radial buttons for the current mode. Proofreading uses 2 and 3 for stepping through
// regions and empties 0 and 1; ordinary counting uses 0 and 2 for the visibility toggles and
// empties 1. Buttons left over from the other mode need their icon, callback and label cleared, or
// they would still act.
void CountingToolLogic::FillRadialMenu(VoxelProject& project, CountingPointManager& manager) {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  if (manager.GetState() == 1) {
    radial->SetButtonIcon(3, m_icons[kNextIcon]);
    radial->SetButtonCallback(3, kCountRadialChosen, [this] { NextRegion(); });
    radial->SetButtonLabel(3, "Next Region");
    radial->SetButtonIcon(2, m_icons[kPreviousIcon]);
    radial->SetButtonCallback(2, kCountRadialChosen, [this] { PreviousRegion(); });
    radial->SetButtonLabel(2, "Previous Region");
    for (int button : {0, 1}) {
      radial->SetButtonIcon(button, nullptr);
      radial->SetButtonCallback(button, kCountRadialChosen, nullptr);
      radial->SetButtonLabel(button, "");
    }
    return;
  }
  radial->SetButtonIcon(1, nullptr);
  radial->SetButtonCallback(1, kCountRadialChosen, nullptr);
  radial->SetButtonLabel(1, "");

  // The toggles act on the manager of this project and, when one is bound, the attached
  // project's; the value is the one shown now. A project closed since makes them no-ops.
  Core* core = m_tool->GetCore();
  const std::weak_ptr<CountingPointManager> handle = project.GetCountingPointManagerHandle();
  using Setter = void (CountingPointManager::*)(bool, std::pair<bool, bool>);
  // Builds a callback for either visibility setter. It holds the manager weakly, so the menu does
  // not keep a closed project's manager alive. The new value is fixed when the menu is filled:
  // with points shown, the label reads "Hide Points" and the callback passes false.
  const auto toggle = [core, handle](Setter set, bool value) {
    return [core, handle, set, value] {
      if (core->HasBoundProject())
        if (CountingPointManager* attached = core->GetAttachedProject()->GetCountingPointManager())
          (attached->*set)(value, {true, true});
      if (const std::shared_ptr<CountingPointManager> manager = handle.lock())
        (manager.get()->*set)(value, {true, true});
    };
  };
  const bool shown = manager.GetShowCount();
  radial->SetButtonIcon(0, m_icons[shown ? kHideIcon : kShowIcon]);
  radial->SetButtonCallback(0, kCountRadialChosen,
                            toggle(&CountingPointManager::SetShowCount, !shown));
  radial->SetButtonLabel(0, shown ? "Hide Points" : "Show Points");
  const bool outside = manager.GetShowOutsideROI();
  radial->SetButtonIcon(2, m_icons[outside ? kHideOutsideIcon : kShowOutsideIcon]);
  radial->SetButtonCallback(2, kCountRadialChosen,
                            toggle(&CountingPointManager::SetShowOutsideROI, !outside));
  radial->SetButtonLabel(2, outside ? "Hide Points Outside ROI" : "Show Points Outside ROI");
}

void CountingToolLogic::NextRegion() {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
  // A true result means there was another region to go to. Only a false one, at the end of the
  // list, leads on to the message and the confetti.
  if (!proofreader || proofreader->NextRegion()) return;
  if (HUD* hud = core->GetHUD()) hud->ShowMessage("Finished! Use menu to save.", kCountMessageMs);
  if (ConfettiManager* confetti = core->GetConfettiManager()) confetti->StartConfetti();
}

void CountingToolLogic::PreviousRegion() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr)
    proofreader->PreviousRegion();
}

bool CountingToolLogic::OnButtonUnpress(ControllerPtr, ControllerPtr, Button button) {
  // Without a project the grip's release does not restore the colour here. Update does so instead,
  // because its grip check comes before its project check.
  if (!m_tool->GetCore()->GetCurrentProject()) return false;
  if (button == Button::Trigger) return true;
  if (button == Button::Grip)
    if (CountingToolScene* scene = Scene()) scene->RestoreColor();
  return false;
}

// Runs in a fixed order: grip and eraser colour, project check, cursor and held erasing, then
// prompts. The colour comes first so that the cursor drawn in the same frame matches the grip.
// While key frames are captured it returns before drawing cursors or opening prompts.
void CountingToolLogic::Update(float seconds) {
  Core* core = m_tool->GetCore();
  const ControllerPtr& controller = m_tool->GetController();
  CountingToolScene* scene = Scene();
  // Eraser mode lasts exactly while the grip is held.
  if (scene && controller) {
    const bool grip = (ButtonState(controller, Button::Grip) & 2) != 0;
    const bool eraser = scene->GetColor() == kEraserColor;
    if (grip && !eraser)
      scene->SetColor(kEraserColor);
    else if (!grip && eraser)
      scene->RestoreColor();
  }
  VoxelProject* project = core->GetCurrentProject();
  if (!project) {
    m_savePromptShown = m_choosePromptShown = false;
    return;
  }
  CountingPointManager* manager = project->GetCountingPointManager();
  // The flags are cleared directly, without SetPromptFlag, so entering proofreading does not
  // release the radial touchpad.
  if (manager && manager->GetState() == 1) m_savePromptShown = m_choosePromptShown = false;
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  if (!manager || (keyFrames && keyFrames->GetIsCapturing())) return;

  if (Color() == kEraserColor) {
    DrawEraserCursor();
    m_tool->SetEraseMode(true);
    if (controller && (ButtonState(controller, Button::Trigger) & 2) != 0) {
      // The press itself has already erased one point through PressTrigger. Holding on adds up
      // frame time until the delay is reached, and from then on each frame erases the nearest
      // proof point in reach. Releasing the trigger or leaving the eraser starts the delay again.
      if (m_eraseHoldTime >= kEraseHoldDelay) {
        const glm::vec3 tip = GetControllerTipProjectPosition(controller);
        std::pair<int32_t, glm::vec3> nearest;
        ITransformation* placement = project->GetTransformation();
        if (placement && NearestProofPoint(*manager, tip, nearest) &&
            glm::distance(nearest.second, tip) < kReach / placement->GetScale())
          manager->EraseProofPoint(nearest.second, nearest.first);
      } else {
        m_eraseHoldTime += seconds;
      }
    } else {
      m_eraseHoldTime = 0.0f;
    }
  } else {
    DrawPointCursor();
    m_tool->SetEraseMode(false);
    m_eraseHoldTime = 0.0f;
  }

  HUD* hud = core->GetHUD();
  const int state = manager->GetState();
  // Two lists on display mean the user has to choose between results. The flag makes the prompt
  // open once: the first frame opens it, later frames repeat the sticky question, and the flag
  // falls when the manager stops drawing both lists.
  const bool bothLists = manager->GetDrawLastTempPoints();
  if (bothLists && m_choosePromptShown && state != 1) {
    if (hud) hud->ShowStickyMessage("Which color looks better?");
  } else if (bothLists && !m_choosePromptShown && state != 1) {
    SetChoosePromptShown(true);
  } else if (!bothLists && m_choosePromptShown) {
    SetChoosePromptShown(false);
  }
  // The choice between lists comes first; the save prompt is not considered until it is settled.
  if (m_choosePromptShown) return;

  const bool temporary = manager->GetDrawTempPoints();
  const int count = manager->GetTempPointCount();
  if (temporary && m_savePromptShown && state != 1) {
    if (count > 0 && hud) hud->ShowStickyMessage("Would you like to save these points?");
  } else if (temporary && !m_savePromptShown && state != 1) {
    // The prompt opens even for a count that found nothing. The user then gets the shader hint for
    // three seconds, and the sticky question is left out because there is nothing to save.
    SetSavePromptShown(true);
    if (count == 0 && hud)
      hud->ShowMessage("Please adjust shader settings and try again.", kCountMessageMs);
  } else if (!temporary && m_savePromptShown) {
    SetSavePromptShown(false);
  }
}

void CountingToolLogic::ReleaseRadialTouchpad() {
  const ControllerPtr& controller = m_tool->GetController();
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (controller && radial) radial->OnButtonUnpress(controller, nullptr, Button::Pad);
}

// Records the new flag and returns the prompt to fill in, or null when hiding, which ends the
// caller early. The flag is set even if the core has no prompt, so Update does not try again every
// frame.
ConfirmationPrompt* CountingToolLogic::SetPromptFlag(bool& flag, bool shown) {
  flag = shown;
  if (shown) return m_tool->GetCore()->GetConfirmationPrompt();
  ReleaseRadialTouchpad();
  return nullptr;
}

void CountingToolLogic::SetChoosePromptShown(bool shown) {
  ConfirmationPrompt* prompt = SetPromptFlag(m_choosePromptShown, shown);
  if (!prompt) return;
  Core* core = m_tool->GetCore();
  // Either choice ends the two-list display; the answer acts on the project open then.
  const auto choose = [core](bool keepCurrent) {
    // Captures the core and not this object, so the answer does not depend on the tool still
    // existing. An answer that comes after the two-list display has ended changes nothing.
    return [core, keepCurrent] {
      CountingPointManager* manager = CurrentCountingManager(core);
      if (manager && manager->GetDrawLastTempPoints()) manager->ChooseTempPointsList(keepCurrent);
    };
  };
  prompt->SetOption1Callback(choose(true));
  prompt->SetOptionIcon(m_icons[kMagentaIcon]);
  prompt->SetOption1Label("Magenta Points");
  prompt->SetOption2Callback(choose(false));
  prompt->SetOptionIcon(m_icons[kCyanIcon]);
  prompt->SetOption2Label("Cyan Points");
  prompt->Show();
}

void CountingToolLogic::SetSavePromptShown(bool shown) {
  ConfirmationPrompt* prompt = SetPromptFlag(m_savePromptShown, shown);
  if (!prompt) return;
  Core* core = m_tool->GetCore();
  const auto finish = [core](bool commit) {
    return [core, commit] {
      VoxelProject* project = core->GetCurrentProject();
      CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr;
      // Nothing is committed or reset once the temporary points are gone, for instance after the
      // project was changed while the prompt was open.
      if (!manager || !manager->GetDrawTempPoints()) return;
      manager->ClearTempPoints(commit);
      project->ResetAutoCounter();
    };
  };
  prompt->SetText("Indicate what to do with the generated points.", "Save the results?");
  prompt->SetOption1Callback(finish(true));
  prompt->SetOption1Label("Save");
  prompt->SetOption2Callback(finish(false));
  prompt->SetOption2Label("Cancel");
  prompt->Show();
}

// Collects what both cursors need and returns false if the controller, renderer, transformation or
// manager is missing. The sync may still be null on success. The tip is read last because it needs
// the controller.
bool CountingToolLogic::GetCursorContext(CursorContext& context) const {
  Core* core = m_tool->GetCore();
  const ControllerPtr& controller = m_tool->GetController();
  VoxelProject* project = core->GetCurrentProject();
  context.renderer = core->GetGeometryRenderer();
  context.sync = core->GetUserGeometrySync();
  context.placement = project ? project->GetTransformation() : nullptr;
  context.manager = project ? project->GetCountingPointManager() : nullptr;
  if (!controller || !context.renderer || !context.placement || !context.manager) return false;
  context.tip = GetControllerTipPosition(controller);
  return true;
}

void CountingToolLogic::DrawPointCursor() {
  CursorContext cursor;
  if (!GetCursorContext(cursor)) return;
  Core* core = m_tool->GetCore();
  GeometryRenderer* renderer = cursor.renderer;
  UserGeometrySync* sync = cursor.sync;
  const glm::vec3& tip = cursor.tip;
  const glm::ivec3 rgb = CountingPointManager::GetColorByID(Color());
  const MenuStateMachine* menus = core->GetMenuStateMachine();
  const auto* menu = dynamic_cast<CountingToolMenuHandler*>(m_tool->GetMenuHandler());
  if (menus && menus->GetAreMenusOpen() && menu &&
      menu->GetTab() == CountingToolMenuHandler::Automated) {
    // The automatic count's kernel, in world units.
    const float size =
        ConfigManager::GetFloatVariable("autoCountKernel") * 0.5f * cursor.placement->GetScale();
    renderer->AddVertex(tip, size, rgb.r, rgb.g, rgb.b, 255);
    if (sync) sync->EndPoints();
    renderer->EndSpheres();
    return;
  }
  const float size =
      ConfigManager::GetFloatVariable("radiusMultiplier") * cursor.manager->GetDefaultPointRadius();
  renderer->AddVertex(tip, size, rgb.r, rgb.g, rgb.b, 255);
  if (sync) sync->EndPoints();
  renderer->EndPoints();
}

// Draws one red cross at the tip and a second on the point that a trigger press would erase. The
// lookup and the reach follow PressTrigger for both states, so a change to the picking rule there
// has to be repeated here.
void CountingToolLogic::DrawEraserCursor() {
  CursorContext cursor;
  if (!GetCursorContext(cursor)) return;
  ITransformation* placement = cursor.placement;
  CountingPointManager* manager = cursor.manager;
  cursor.renderer->AddCross(cursor.sync, cursor.tip, 0.01f, 0.001f, 255, 0, 0, 255);
  const glm::vec3 tipProject = placement->WorldToModel(cursor.tip);
  glm::vec3 target(0.0f);
  bool found = false;
  if (manager->GetState() == 1) {
    std::pair<int32_t, glm::vec3> nearest;
    found = NearestProofPoint(*manager, tipProject, nearest);
    target = nearest.second;
  } else {
    const CountingPointManager::ColorPoint nearest = manager->GetNearestPoint(tipProject);
    found = nearest.uniqueID != -1;
    target = nearest.position;
  }
  if (found && glm::distance(target, tipProject) < kReach / placement->GetScale())
    cursor.renderer->AddCross(cursor.sync, placement->ModelToWorld(target), 0.01f, 0.001f, 255, 0,
                              0, 255);
}
