// The General tab of the configuration menu: display, mesh, tool and menu settings, the
// difference shader of the current render, demo and exhibit mode.
#include <array>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "hud/hud.h"
#include "interactiveobject/objectscene.h"
#include "menustates/configmenustate/configmenustate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"

namespace {
// Check boxes and their bool variables, shown when the tab is built.
constexpr std::array<ConfigMenuState::Binding, 20> kConfigGeneralChecks = {{
    {"check_swc_loop", "loopControl"},
    {"check_component_color", "componentColoring"},
    {"showScaleBar", "scaleBar"},
    {"distanceFade", "distanceFade"},
    {"RenderToolsForScreenshot", "RenderToolsForScreenshot"},
    {"demoMode", "demoMode"},
    {"cutSWC", "cutSWC"},
    {"check_interpolateVoxels", "interpolateVoxels"},
    {"check_renderInsideOfMeshes", "renderMeshBackFaces"},
    {"check_showBoundingBox", "showBoundingBox"},
    {"check_showCitation", "showCitation"},
    {"check_showLabels", "showLabels"},
    {"check_watertight", "watertight"},
    {"check_colorBlind", "useColorBlindMode"},
    {"check_enableTexMeshShading", "meshTexLuminanceOn"},
    {"check_enableShinySurfaces", "shinySurfaces"},
    {"check_pdbChainColoring", "pdbChainColoring"},
    {"check_enablePDBInteraction", "enablePDBInteraction"},
    {"check_cutplaneMaskInteraction", "cutplaneMaskInteraction"},
    {"check_cutMesh", "cutMesh"},
}};

// The 24 variables of the tab, in reset order.
constexpr std::array<const char*, 24> kConfigGeneralResets = {
    "cutMesh",         "surfaceCutOffset",        "loopControl",        "componentColoring",
    "scaleBar",        "distanceFade",            "RenderToolsForScreenshot", "demoMode",
    "cutSWC",          "interpolateVoxels",       "renderMeshBackFaces", "showBoundingBox",
    "showCitation",    "showLabels",              "watertight",         "useColorBlindMode",
    "meshTexLuminanceOn", "shinySurfaces",        "pdbChainColoring",   "enablePDBInteraction",
    "cutplaneMaskInteraction", "radiusMultiplier", "menuBrightness",    "headClippingRadius"};

// Channel colours 0-3 with colour-blind mode on and off.
constexpr std::array<VoxelProject::Colors, 4> kConfigColorBlindOn = {
    VoxelProject::Violet, VoxelProject::Yellow, VoxelProject::LightBlue, VoxelProject::Blue};
// The index is the channel. Switching the mode off writes this fixed set and does not bring back
// colours chosen earlier: channel 0 goes from Violet to Red, channel 2 from LightBlue to Blue.
constexpr std::array<VoxelProject::Colors, 4> kConfigColorBlindOff = {
    VoxelProject::Red, VoxelProject::Green, VoxelProject::Blue, VoxelProject::Violet};

constexpr const char* kConfigDemoMessage =
    "Demo mode activated. Press the O key on your keyboard to exit.";
constexpr int kConfigDemoMessageMs = 3000;
constexpr float kConfigDemoMessageScale = 0.0003f;

// A plain function, so that its address can stand in the constexpr slider table below.
std::string ConfigTimesText(float value) { return ConfigMenuState::FormatFloat1(value) + "x"; }

// The four sliders: slider, value label, float variable and the label's format.
struct ConfigGeneralSlider {
  const char* slider;
  const char* label;
  const char* variable;
  // Formats the label both when the tab is built and when the slider moves, so the text keeps one
  // style. A bare function pointer keeps the row a constant expression.
  std::string (*text)(float);
};
// The rows must stand in the order of ConfigGeneralSliderIndex. Swapping two of them would still
// compile, but a handler would then store its value in another slider's variable.
constexpr std::array<ConfigGeneralSlider, 4> kConfigGeneralSliders = {{
    {"RadiusSizeSlider", "radius_multiplier_value", "radiusMultiplier", ConfigTimesText},
    {"CutSurfaceOffsetSlider", "surfaceCutOffset_label", "surfaceCutOffset",
     ConfigMenuState::FormatFloat1},
    {"menuBrightnessSlider", "menuBrightnessValue", "menuBrightness",
     ConfigMenuState::FormatPercent},
    {"headClippingRadiusSlider", "headClippingRadiusValue", "headClippingRadius",
     ConfigTimesText},
}};
enum ConfigGeneralSliderIndex { kRadiusSlider, kCutOffsetSlider, kBrightnessSlider, kClippingSlider };

// The element whose direct child is `element`, at or below `root`; null for none.
GUIElement* ConfigParentOfElement(GUIElement* root, const GUIElement* element) {
  // A null element is an ordinary case: the caller passes on whatever Find returned, and a null
  // answer then means there is nothing to remove.
  if (!root || !element) return nullptr;
  // Depth first, comparing children only, so `root` itself is never found as the element. The
  // returned pointer does not own the parent.
  for (const std::unique_ptr<GUIElement>& child : root->GetChildren()) {
    if (child.get() == element) return root;
    if (GUIElement* found = ConfigParentOfElement(child.get(), element)) return found;
  }
  return nullptr;
}

// Whether `project` is still one of Core's open projects.
bool ConfigProjectIsOpen(Core* core, VoxelProject* project) {
  // Compares addresses and never dereferences `project`, so it can be asked about a pointer kept
  // since the tab was built, even when that project has since been closed.
  return core && project &&
         (project == core->GetCurrentProject() ||
          project == BaseProject::ToVoxelProject(core->GetProject()) ||
          project == core->GetAttachedProject());
}
}  // namespace

void ConfigMenuState::BuildGeneralTab() {
  Core* core = GetCore();
  // Kept for the scale bar, colour-blind and reset code, which act on this project even if another
  // has become current. It is a plain pointer, so they check ConfigProjectIsOpen before they use
  // the project.
  m_builtProject = core ? core->GetCurrentProject() : nullptr;
  ShowCheckBoxes(kConfigGeneralChecks);
  for (const ConfigGeneralSlider& row : kConfigGeneralSliders) {
    const float value = ConfigManager::GetFloatVariable(row.variable);
    ShowSlider(row.slider, row.label, value, row.text(value));
  }
  SetChecked("button_startExhibitMode", false);

  // Connected or narrating: the cut controls show the shared state.
  const NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
  // Must follow the check boxes and sliders above, which show the local settings. In the other
  // order the local cutMesh and surfaceCutOffset would cover the shared values.
  if (GetClientState() == 2 || (narration && narration->GetState() == 2)) ShowSharedCutState();

  // The difference-shader box exists only for a render that is not an RGB colour render.
  if (m_removedDifferenceBox && m_differenceBoxParent) {
    // Put back before anything searches for the box: while it is detached, Find could not reach it
    // through the element tree, and a render that allows the option would have no box.
    m_differenceBoxParent->AddChild(std::move(m_removedDifferenceBox));
    m_differenceBoxParent = nullptr;
  }
  // Shown first and hidden again below if the box goes, so a label hidden by an earlier build
  // comes back.
  MenuElements::SetVisible(Find("useDifferenceShaderLabel"), true);
  RenderSchemes* schemes = m_builtProject ? m_builtProject->GetRenderSchemes() : nullptr;
  RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
  // Without a project, or with a COLORRGB render, the box is removed. A project with no current
  // render keeps it, and it then shows unchecked.
  if (!m_builtProject || (render && render->IsOptionEnabled("COLORRGB"))) {
    // Kept, so that a later build for another render can put it back.
    GUIElement* box = Find("check_useDifferenceShader");
    if (GUIElement* parent = ConfigParentOfElement(m_root.get(), box)) {
      // Ownership moves from the parent to this menu, which keeps the box alive. The parent is
      // remembered as a plain pointer, for AddChild in the next build.
      m_removedDifferenceBox = parent->RemoveChild(box);
      m_differenceBoxParent = parent;
    }
    MenuElements::SetVisible(Find("useDifferenceShaderLabel"), false);
  } else {
    SetChecked("check_useDifferenceShader", render && render->IsOptionEnabled("DIFF"));
  }
}

// Changes widgets only and writes no setting, so the user's own cut values remain in the
// configuration. Without a world state, the local values already shown stay in place.
void ConfigMenuState::ShowSharedCutState() {
  Core* core = GetCore();
  const StateSync::WorldState* shared = core ? core->GetWorldState() : nullptr;
  if (!shared) return;
  SetChecked("check_cutMesh", shared->GetField<bool>(StateSync::RecordOffset::CutMeshes));
  const float distance = shared->GetMeshCutDistance();
  SetValueLabel("surfaceCutOffset_label", FormatFloat1(distance));
  SetSliderValue("CutSurfaceOffsetSlider", distance);
}

// The slider rule for the General slider `index`.
static bool ApplyGeneralSlider(const ConfigMenuState& menu, const QF::BasicEvents::GUIAction& action,
                               int index) {
  // The index is not range-checked; pass only ConfigGeneralSliderIndex values.
  const ConfigGeneralSlider& row = kConfigGeneralSliders[size_t(index)];
  // Passes on ApplySlider's answer. OnSurfaceCutOffset needs it to decide whether to tell the
  // client; the other three handlers ignore it.
  return menu.ApplySlider(action, row.variable, row.slider, row.label, row.text(action.value));
}

// The scale bar object of the project the tab was built for, while it is still open.
static std::shared_ptr<InteractiveCuboidDualTransformation> ConfigScaleBarOf(
    Core* core, VoxelProject* project) {
  // This test has to come first, because the next line dereferences the project.
  if (!ConfigProjectIsOpen(core, project)) return nullptr;
  MeasuringToolManager* measuring = project->GetMeasuringToolManager();
  return measuring ? measuring->GetScaleBarObject() : nullptr;
}

void ConfigMenuState::OnShowScaleBar(const GUIAction& action) {
  // Stored before any of the early returns, so the choice is kept even with no project or while
  // connected, when the local scene is left alone.
  StoreChecked("scaleBar", action);
  Core* core = GetCore();
  if (!core || !m_builtProject || GetClientState() == 2) return;
  const std::shared_ptr<InteractiveCuboidDualTransformation> bar =
      ConfigScaleBarOf(core, m_builtProject);
  ObjectScene* scene = core->GetObjectScene();
  // A non-null bar also proves that the project has a measuring tool manager, which is why the
  // call below uses that manager without a check.
  if (!bar || !scene) return;
  if (action.checked) {
    // Placed before it is added, so the bar enters the scene in position. Add and Remove must name
    // the same "Default" group.
    m_builtProject->GetMeasuringToolManager()->PlaceScaleBar();
    scene->Add(bar, "Default");
  } else {
    scene->Remove(bar, "Default");
  }
}

void ConfigMenuState::OnDemoMode(const GUIAction& action) {
  StoreChecked("demoMode", action);
  // Switching the mode off only stores the setting; the message, shown for 3000 ms, tells how to
  // leave the mode and so belongs to switching it on.
  if (!action.checked) return;
  if (Core* core = GetCore())
    if (HUD* hud = core->GetHUD())
      hud->ShowMessage_Scaled(kConfigDemoMessage, kConfigDemoMessageMs, kConfigDemoMessageScale);
}

// Stores the setting locally, then hands the same value to the multiplayer client if there is one.
// The client state is not tested here.
void ConfigMenuState::OnCutMesh(const GUIAction& action) {
  StoreChecked("cutMesh", action);
  if (Core* core = GetCore())
    if (MultiplayerClient* client = core->GetMultiplayerClient())
      client->UpdateCutMeshes(action.checked);
}

void ConfigMenuState::OnInterpolateVoxels(const GUIAction& action) {
  if (Core* core = GetCore()) {
    // The setting is global, so the octrees of both the main and the attached project drop their
    // caches. If the main project is no voxel project, only the attached one is cleared.
    if (VoxelProject* main = BaseProject::ToVoxelProject(core->GetProject()))
      main->GetOctree()->ClearCache();
    if (VoxelProject* attached = core->GetAttachedProject()) attached->GetOctree()->ClearCache();
  }
  StoreChecked("interpolateVoxels", action);
}

void ConfigMenuState::OnColorBlind(const GUIAction& action) {
  StoreChecked("useColorBlindMode", action);
  VoxelProject* project = m_builtProject;
  // The mode itself is already stored. A project with a single channel keeps its colour, and so
  // does one closed since the tab was built.
  if (!ConfigProjectIsOpen(GetCore(), project) || project->GetChannelCount() < 2) return;
  const std::array<VoxelProject::Colors, 4>& colours =
      action.checked ? kConfigColorBlindOn : kConfigColorBlindOff;
  for (int channel = 0; channel < 4; ++channel)
    project->SetColorIdForChannel(channel, colours[size_t(channel)]);
}

void ConfigMenuState::OnUseDifferenceShader(const GUIAction& action) {
  Core* core = GetCore();
  // Looks up the current project afresh instead of using m_builtProject. The choice lives in the
  // render's DIFF option and not in a configuration variable, so it is absent from the reset list
  // too.
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
  RenderSchemes::Render* render = schemes ? schemes->GetRender(schemes->GetCurrentRenderID())
                                          : nullptr;
  if (render) render->EnableOption("DIFF", action.checked, true);
}

void ConfigMenuState::OnRadiusMultiplier(const GUIAction& action) {
  ApplyGeneralSlider(*this, action, kRadiusSlider);
}

void ConfigMenuState::OnSurfaceCutOffset(const GUIAction& action) {
  // The client hears of a new distance only when ApplySlider answers true. It gets action.value,
  // the same number the label was formatted from.
  if (ApplyGeneralSlider(*this, action, kCutOffsetSlider))
    if (Core* core = GetCore())
      if (MultiplayerClient* client = core->GetMultiplayerClient())
        client->UpdateMeshCutDistance(action.value);
}

void ConfigMenuState::OnMenuBrightness(const GUIAction& action) {
  ApplyGeneralSlider(*this, action, kBrightnessSlider);
}

void ConfigMenuState::OnHeadClippingRadius(const GUIAction& action) {
  ApplyGeneralSlider(*this, action, kClippingSlider);
}

// Both states are popped even when there is no screen saver to switch, so the button closes the
// menus in any case.
void ConfigMenuState::OnStartExhibitMode(const GUIAction&) {
  if (Core* core = GetCore())
    if (ScreenSaver* saver = core->GetScreenSaver()) saver->SetIsExhibitMode(true);
  // This menu and the one beneath it close.
  m_stateMachine->PopState();
  m_stateMachine->PopState();
}

void ConfigMenuState::OnGeneralResetDefaults(const GUIAction&) {
  ShowResetPrompt("General", &ConfigMenuState::ResetGeneralSettings);
}

void ConfigMenuState::ResetGeneralSettings() {
  Core* core = GetCore();
  // Has to run before the reset loop: scaleBar still tells here whether the bar was switched on,
  // and after the loop it holds its default. Client state 2 is left out, as in OnShowScaleBar.
  if (core && m_builtProject && ConfigManager::GetBoolVariable("scaleBar") &&
      GetClientState() != 2) {
    const std::shared_ptr<InteractiveCuboidDualTransformation> bar =
        ConfigScaleBarOf(core, m_builtProject);
    if (ObjectScene* scene = core->GetObjectScene(); bar && scene) scene->Remove(bar, "Default");
  }
  // The loop calls no handler, so the side effects of a click do not happen here: it recolours no
  // channel, clears no octree cache and sends no cut value to the client.
  for (const char* variable : kConfigGeneralResets) ConfigManager::ResetVariable(variable);
  FinishReset("General");
}
