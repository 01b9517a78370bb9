/*
 * Fills the ray-caster panel from the current project's ray caster and the tool's logic, and
 * carries panel actions back to them. LoadMenu loads the layout first and then runs the refresh
 * methods, which look their widgets up by name and skip missing ones. An action changes the ray
 * caster and, where the other hand's panel shows the same value, raises that hand's refresh flag;
 * the other handler's Update picks the flag up and rereads the state. The project, caster and
 * logic are looked up anew on each call, so a project change leaves no stale pointer here.
 */
#include "toolchain/components/raycastertool/raycastertoolmenuhandler.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/histogram.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "toolchain/components/raycastertool/raycastertoollogic.h"

namespace {

// A whole decimal int; anything else (or out of range) is refused.
bool RayCasterMenuInteger(const std::string& text, int& value) {
  if (text.empty()) return false;
  // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The end test refuses trailing text: "12" gives 12, while "12a" stops at the a and fails. The
  // range test matters where long is wider than int.
  if (errno != 0 || end != text.c_str() + text.size() || parsed < INT32_MIN || parsed > INT32_MAX)
    return false;
  value = int(parsed);
  return true;
}

// The format must take one double and then one string, in that order. Text beyond 127 characters
// is cut off by snprintf.
std::string RayCasterFormat(const char* format, double value, const std::string& unit) {
  char text[128];
  std::snprintf(text, sizeof(text), format, value, unit.c_str());
  return text;
}

}  // namespace

std::string RayCasterToolMenuHandler::UnitText(const std::string& unit) {
  return unit.empty() ? std::string("units") : unit;
}

VoxelProject* RayCasterToolMenuHandler::Project() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetCurrentProject() : nullptr;
}

RayCaster* RayCasterToolMenuHandler::Caster() const {
  VoxelProject* project = Project();
  return project ? project->GetRayCaster() : nullptr;
}

RayCasterToolLogic* RayCasterToolMenuHandler::Logic() const {
  return m_tool ? m_tool->Find<RayCasterToolLogic>() : nullptr;
}

bool RayCasterToolMenuHandler::IsPrimary() const {
  return m_tool && m_tool->GetIsPrimary();
}

template <typename T>
T* RayCasterToolMenuHandler::Find(const char* name) const {
  return menu ? dynamic_cast<T*>(menu->FindElement(name)) : nullptr;
}

void RayCasterToolMenuHandler::FlagOtherHand() {
  // The pair is replaced as a whole: the primary hand writes {false, true} and the other hand
  // {true, false}, so a panel doesn't ask itself to refresh.
  if (RayCaster* caster = Caster()) caster->SetMenuRefreshFlags({!IsPrimary(), IsPrimary()});
}

GUIElement* RayCasterToolMenuHandler::LoadMenu() {
  LoadLayout("RayCasterToolMenu.xml");
  RefreshThresholdSlider();
  RefreshTexts();
  RefreshHistogram();
  RefreshLockOptions();
  RefreshCheckBoxes();
  RefreshBoxScale();
  if (CheckBox* box = Find<CheckBox>("auto_ray_cast_checkbox"))
    box->SetChecked(ConfigManager::GetBoolVariable("rayCastOnLaunch"));
  return menu;
}

void RayCasterToolMenuHandler::RefreshHistogram() {
  RayCaster* caster = Caster();
  Histogram* histogram = Find<Histogram>("IntensityVsDisHistogram");
  if (!caster || !histogram) return;
  histogram->SetBins(caster->GetProfileHistogram());
  histogram->SetXThresholds(caster->GetDistanceThresholds());
}

void RayCasterToolMenuHandler::RefreshThresholdSlider() {
  RayCaster* caster = Caster();
  DoubleSlider* slider = Find<DoubleSlider>("RayThresholdsSlider");
  if (!caster || !slider) return;
  const glm::vec2 thresholds = caster->GetDistanceThresholds();
  slider->SetValueA(thresholds.x);
  slider->SetValueB(thresholds.y);
}

void RayCasterToolMenuHandler::RefreshTexts() {
  RayCaster* caster = Caster();
  if (!caster) return;
  const glm::vec2 t = caster->GetDistanceThresholds();
  const glm::vec3 d = caster->GetBoxDimensions();
  // The thresholds are fractions of the box's y dimension. With thresholds 0.25 and 0.75 and a box
  // of 2 by 4 by 3, the thickness is 0.5 * 4 = 2 and the volume 3 * 2 * 2 = 12.
  const double thickness = double(t.y - t.x) * double(d.y);
  const double volume = double(d.z) * double(d.x) * thickness;
  // Project() needs no test here, because Caster() gets its non-null result through it.
  const std::string unit = UnitText(Project()->GetProjectUnit());
  if (Label* label = Find<Label>("ThicknessText"))
    label->SetText(RayCasterFormat("Thickness: %.2f %s", thickness, unit));
  if (Label* label = Find<Label>("VolumeText"))
    label->SetText(RayCasterFormat("Volume: %.2f cubic %s", volume, unit));
}

void RayCasterToolMenuHandler::RefreshLockOptions() {
  RadioButton* options = Find<RadioButton>("ray_lock_radio_button");
  RayCasterToolLogic* logic = Logic();
  if (!options) return;
  // The option index is the lock mode itself, 0 for Unlocked to 3 for Coronal, so the labels must
  // keep this order.
  options->SetCheckBoxOptions({2, 2}, logic ? logic->GetLockMode() : 0,
                              {"Unlocked", "Axial", "Sagittal", "Coronal"},
                              GUILoader::GetInstance().GetColorVariable("AccentSolid"));
}

void RayCasterToolMenuHandler::RefreshCheckBoxes() {
  RayCaster* caster = Caster();
  if (!caster) return;
  if (CheckBox* box = Find<CheckBox>("show_ray_checkbox")) box->SetChecked(caster->GetShowRays());
  if (CheckBox* box = Find<CheckBox>("skip_preview_checkbox"))
    box->SetChecked(caster->GetSkipPreview());
}

void RayCasterToolMenuHandler::RefreshBoxScale() {
  VoxelProject* project = Project();
  RayCasterToolLogic* logic = Logic();
  if (!project || !logic) return;
  const float w = logic->GetBoxWidth();
  const glm::vec3 stack = project->GetStackSize();
  // The width is half the box side as a fraction of the longest stack axis. A width of 0.25 on a
  // 400 by 300 by 100 stack gives a side of 200 and the label "40000.00 units2" when the project
  // has no unit.
  const double side = 2.0 * double(w) * double(std::max({stack.x, stack.y, stack.z}));
  if (Label* label = Find<Label>("boxScaleValue"))
    label->SetText(RayCasterFormat("%.2f %s2", side * side, UnitText(project->GetProjectUnit())));
  if (Slider* slider = Find<Slider>("boxScaleSlider")) slider->SetValue(w);
}

void RayCasterToolMenuHandler::Update(float) {
  RayCaster* caster = Caster();
  if (!caster) return;
  RayCaster::MenuRefreshFlags flags = caster->GetMenuRefreshFlags();
  bool refresh = false;
  // Each hand takes and clears just its own flag and writes the pair back, so a request waiting
  // for the other hand survives.
  if (flags.shown && IsPrimary()) {
    flags.shown = false;
    refresh = true;
  } else if (flags.hidden && !IsPrimary()) {
    flags.hidden = false;
    refresh = true;
  }
  if (refresh) {
    caster->SetMenuRefreshFlags(flags);
    RefreshHistogram();
    RefreshThresholdSlider();
    RefreshTexts();
    RefreshCheckBoxes();
  }
  // The launch setting lives in the configuration and raises no refresh flag, so it is reread each
  // frame.
  if (CheckBox* box = Find<CheckBox>("auto_ray_cast_checkbox"))
    box->SetChecked(ConfigManager::GetBoolVariable("rayCastOnLaunch"));
}

void RayCasterToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  RayCaster* caster = Caster();
  if (name == "select_ray_lock_mode") {
    int mode = 0;
    // A mode outside 0 to 3 or an unreadable argument leaves the lock mode as it was.
    if (RayCasterMenuInteger(action.argument, mode) && mode >= 0 && mode <= 3)
      if (RayCasterToolLogic* logic = Logic()) logic->SetLockMode(mode);
  } else if (name == "cast_ray_on_launching") {
    ConfigManager::SetBoolVariable("rayCastOnLaunch", action.checked != 0);
  } else if (name == "deleteSavedSites") {
    MenuStateMachine* menus = m_tool ? m_tool->GetCore()->GetMenuStateMachine() : nullptr;
    if (!menus) return;
    Core* core = m_tool->GetCore();
    menus->ShowPrompt(
        "This will permanently delete the saved sites.", "Delete saved sites?", "Cancel", "Delete",
        "", nullptr,
        [core] {
          // The project is looked up when the user answers, not when the prompt opens, since it
          // may have closed or changed in between.
          VoxelProject* project = core->GetCurrentProject();
          if (RayCaster* rays = project ? project->GetRayCaster() : nullptr) {
            rays->DeleteSavedSites();
            rays->ClearResultLabels();
          }
        },
        nullptr);
  } else if (!caster) {
    // The actions above work without a ray caster; the branches below use it unchecked and must
    // stay after this test.
    return;
  } else if (name == "ray_distance_thresholds") {
    // The slider's two ends may cross, so they are sorted: 0.8 and 0.3 are stored as (0.3, 0.8),
    // which keeps the thickness from going negative.
    caster->SetDistanceThresholds(
        {std::min(action.value, action.value2), std::max(action.value, action.value2)});
    RefreshHistogram();
    FlagOtherHand();
    RefreshTexts();
  } else if (name == "select_ray_map_mode") {
    int mode = 0;
    if (!RayCasterMenuInteger(action.argument, mode)) return;
    caster->SetMapMode(mode);
    FlagOtherHand();
  } else if (name == "export") {
    caster->RequestExport();
  } else if (name == "show_rays") {
    caster->SetShowRays(action.checked != 0);
    FlagOtherHand();
  } else if (name == "skip_preview") {
    caster->SetSkipPreview(action.checked != 0);
    FlagOtherHand();
  } else if (name == "boxScale") {
    if (VoxelProject* project = Project()) {
      const glm::vec3 stack = project->GetStackSize();
      const double side =
          2.0 * double(action.value) * double(std::max({stack.x, stack.y, stack.z}));
      // The label is worked out from the action's value, because the logic still holds the old
      // width until SetBoxWidth below.
      if (Label* label = Find<Label>("boxScaleValue"))
        label->SetText(
            RayCasterFormat("%.2f %s2", side * side, UnitText(project->GetProjectUnit())));
    }
    if (RayCasterToolLogic* logic = Logic()) logic->SetBoxWidth(action.value);
  }
}
