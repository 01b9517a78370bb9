/*
 * Builds the wrist menu's element tree for a channel count and turns its GUI actions into changes
 * of the render or of the two projects. RebuildWristMenu replaces the tree and then lends the
 * controller a plain pointer to the new root, which also colours the boxes. Actions come in
 * through EventReceiver_OnEvent, which parses the argument and hands it to ToggleChannel or
 * ToggleSelection; a toggle that runs to its end emits a follow-up action under the same mask.
 */
#include "menustates/wristmenucontroller.h"

#include <charconv>
#include <string>

#include "core.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr const char* kWristMenuLayout = "WristMenu.xml";

// The whole text as a decimal int; false for anything else (empty, signs only, trailing text).
bool ParseDecimal(const std::string& text, int& value) {
  // from_chars stops at the first character that is no digit, so the end pointer must be compared
  // too: "2" passes, while "2x" parses as 2 but stops one short and is refused. A number too large
  // for int fails through `ec`.
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

std::string CheckboxName(int channel) {
  return "Checkbox" + std::to_string(channel);
}

}  // namespace

// ---- The menu manager's part ----------------------------------------------------------------

void MenuStateMachine::RebuildWristMenu(int channelCount, bool hide) {
  m_wristRequest = {channelCount, hide};
  // The old tree is unregistered while it still exists; after the reset there would be no root
  // left to call.
  if (m_wristRoot) m_wristRoot->UnregisterEvents();
  m_wristRoot.reset();
  // With fewer than two channels the view is hidden and the root stays null.
  if (channelCount < 2 || hide) {
    if (m_display) m_display->SetViewVisible(9, false);
  } else {
    if (m_display) {
      m_display->SetViewVisible(9, true);
      // A quarter unit of width per channel: 2 channels give 0.5, 4 give 1.0.
      m_display->ChangeWristMenuWidthHeight(float(channelCount) * 0.25f);
    }
    m_wristRoot = GUILoader::GetInstance().LoadDOC(kWristMenuLayout);
    if (m_wristRoot) {
      m_wristRoot->RemoveChildByName("CheckboxList_1");
      // Takes out the rows without a channel: for 2 channels Checkbox2, Label2, Checkbox3 and
      // Label3 go; from 4 channels on the loop does not run.
      for (int i = channelCount; i < 4; ++i) {
        m_wristRoot->RemoveChildByName(CheckboxName(i));
        m_wristRoot->RemoveChildByName("Label" + std::to_string(i));
      }
      if (m_eventManager) m_wristRoot->RegisterEvents(m_eventManager, kWristMask);
    }
  }
  // Runs on both branches, so the controller gets null when the menu is hidden or the layout did
  // not load, and does not keep a pointer to the tree released above.
  if (m_wristController) m_wristController->SetWristMenu(m_wristRoot.get());
}

// ---- The receiver ---------------------------------------------------------------------------

void WristMenuController::SetWristMenu(GUIElement* root) {
  m_root = root;
  if (m_root) ColourChannelCheckboxes();
}

void WristMenuController::ColourChannelCheckboxes() {
  if (!m_root || !m_core || !m_core->GetProject() || m_core->GetAttachedProject()) return;
  VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject());
  if (!project) return;
  const int channels = std::min(project->GetChannelCount(), 4);
  for (int i = 0; i < channels; ++i) {
    const glm::vec3 colour = project->GetColorForChannel(i);
    MenuElements::SetColor(MenuElements::Find(m_root, CheckboxName(i).c_str(), kWristMenuLayout),
                           glm::vec4(colour, 1.0f));
  }
}

void WristMenuController::SetChannelChecked(int channel, bool off) {
  if (!m_core || m_core->GetAttachedProject() || channel < 0 || channel > 3) return;
  auto* box = dynamic_cast<CheckBox*>(
      MenuElements::Find(m_root, CheckboxName(channel).c_str(), kWristMenuLayout));
  // The slider is written before the box is looked at, so it changes even if the lookup gave no
  // check box.
  if (off) {
    VoxelProject* project = m_core->GetCurrentProject();
    RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
    if (RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr)
      render->SetSliderValue(channel, 3.0f);
  }
  if (box) box->SetChecked(!off);
}

void WristMenuController::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  int number = 0;
  if (action.action == "ToggleChn") {
    // ToggleChannel indexes the four slider values with this number, so the range has to be
    // checked before the call.
    if (ParseDecimal(action.argument, number) && number >= 0 && number <= 3)
      ToggleChannel(action, number);
  } else if (action.action == "ToggleSelection") {
    if (ParseDecimal(action.argument, number)) ToggleSelection(action, number);
  }
}

void WristMenuController::ToggleChannel(const QF::BasicEvents::GUIAction& action, int channel) {
  const bool checked = action.checked != 0;
  // Returning here emits nothing, which keeps the two menus from answering each other without end.
  if (action.value == -999.0f) {
    // The volume menu switched the channel itself: only the box follows.
    if (auto* box = dynamic_cast<CheckBox*>(
            MenuElements::Find(m_root, CheckboxName(channel).c_str(), kWristMenuLayout)))
      box->SetChecked(checked);
    return;
  }
  if (!m_root || !m_core) return;
  VoxelProject* project = m_core->GetCurrentProject();
  RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
  RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
  if (!render) return;
  // When switching off, the slider value is saved ahead of the two toggles, so what is saved is
  // the value from before the switch.
  if (!checked) render->SaveSliderValue(channel);
  render->ToggleIntensityByChannel(channel, checked, m_core);
  render->ToggleThresholdByChannel(unsigned(channel), checked);
  // Comes after the toggles, so the key frame is added with the channel already switched. A time
  // of (-1, -1) counts as no key frame and adds nothing.
  if (KeyFrameManager* keyFrames = m_core->GetKeyFrameManager()) {
    const std::pair<int, int> time = keyFrames->GetKeyFrameTime(1);
    if (keyFrames->GetAreKeyFramesActive() && time != std::pair<int, int>(-1, -1))
      keyFrames->GetKeyFrameTrack(1)->AddKeyFrame(time.first, time.second, false);
  }
  const glm::vec4 sliders = render->GetSliderValues();
  QF::BasicEvents::GUIAction select;
  select.action = "checkbox_channel_select";
  select.argument = action.argument;
  select.checked = action.checked;
  // The sliders were read after the toggles, so a channel switched on reports its present value,
  // say 0.4; one switched off reports -19 instead.
  select.value = checked ? sliders[channel] : -19.0f;
  select.value2 = -999.0f;
  select.inProgress = false;
  if (QF::EventManager* events = m_core->GetEventManager())
    events->Emit(select, MenuStateMachine::kWristMask);
}

void WristMenuController::ToggleSelection(const QF::BasicEvents::GUIAction& action, int selection) {
  if (!m_core) return;
  VoxelProject* main = BaseProject::ToVoxelProject(m_core->GetProject());
  VoxelProject* second = m_core->GetAttachedProject();
  if (!main || !second) return;
  main->DilateMasks(false);
  second->DilateMasks(false);
  // Main project alone: the attached one gives up its bound, current and mesh-only flags before
  // the main one becomes current and has its histogram and colocalisation redone. The bounding box
  // fades on the chosen project and stops fading on the other.
  if (selection == 0) {
    second->SetIsBound(false);
    second->SetIsCurrent(false);
    second->SetMoveMeshOnly(false);
    main->SetIsCurrent(true);
    main->CreateHistogram();
    main->CalculateColoc();
    main->FadeBoundingBox();
    second->StopFadingBoundingBox();
  } else if (selection == 1) {
    second->SetIsBound(false);
    second->SetIsCurrent(true);
    second->CreateHistogram();
    second->CalculateColoc();
    main->SetIsCurrent(false);
    main->SetMoveMeshOnly(false);
    second->FadeBoundingBox();
    main->StopFadingBoundingBox();
  } else if (selection == 2) {
    // Both projects: the core resets the selection instead of flags being set here, the histogram
    // and colocalisation are redone for the main project, and both boxes fade.
    m_core->ResetProjectSelection();
    main->CreateHistogram();
    main->CalculateColoc();
    main->FadeBoundingBox();
    second->FadeBoundingBox();
  }
  // Emitted last, once the project flags are set, with the argument passed on as the text that
  // came in.
  QF::BasicEvents::GUIAction changed;
  changed.action = "wrist_selection_action";
  changed.argument = action.argument;
  changed.value = 0.0f;
  changed.inProgress = true;
  if (QF::EventManager* events = m_core->GetEventManager())
    events->Emit(changed, MenuStateMachine::kWristMask);
}
