// Render modes and shader presets of the volume action menu: what the option check boxes
// do, how they and the three preset buttons show the current state, and applying a preset.
#include <charconv>
#include <string>

#include "core.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"

// The menu ignores its option boxes while the narration player is in state 2, and nothing is
// marked unsaved in that case. Otherwise the choice is applied to the project's render, sent to
// the peers and followed by a content rebuild.
void DenseVoxelActionMenuState::OnCheckBoxAction(const Action& action) {
  Core* core = GetCore();
  NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
  if (narration && narration->GetState() == 2) return;
  RenderSchemes* schemes = m_project ? m_project->GetRenderSchemes() : nullptr;
  if (!schemes || !schemes->GetCurrentRender()) return;
  Paint("Save icon", "White");
  // Both options are read before any switch, because ActivateRender can make another render
  // current. They are written back further down to whichever render is current then, so a region
  // or cut plane survives a change of mode.
  const bool roi = schemes->GetCurrentRender()->IsOptionEnabled("ROI");
  const bool cutPlane = schemes->GetCurrentRender()->IsOptionEnabled("CUT_PLANE");
  const std::string& name = action.argument;
  const bool checked = action.checked != 0;
  if (name == "SURFACE") {
    schemes->ActivateRender(checked ? 1 : 0, false);
  } else if (name == "AVERAGE") {
    // Average has no option of its own: it is render 0 with both EMISSION and MAXPROJECTION off,
    // whatever the box's new state. UpdateRenderModeCheckBoxes derives its tick from the same
    // condition.
    schemes->ActivateRender(0, false);
    if (RenderSchemes::Render* render = schemes->GetCurrentRender()) {
      render->EnableOption("EMISSION", false, true);
      render->EnableOption("MAXPROJECTION", false, true);
    }
  } else if (name == "COLORMAP" || name == "ZMAP") {
    // These two options modify whichever render is active, so unlike the other modes they do not
    // switch back to render 0 first.
    schemes->GetCurrentRender()->EnableOption(name, checked, true);
  } else {
    schemes->ActivateRender(0, false);
    if (RenderSchemes::Render* render = schemes->GetCurrentRender())
      render->EnableOption(name, checked, true);
  }
  // The pointer is fetched again since the branches above may have activated a different render.
  RenderSchemes::Render* render = schemes->GetCurrentRender();
  if (!render) return;
  render->EnableOption("ROI", roi, false);
  render->EnableOption("CUT_PLANE", cutPlane, false);
  // Variant and render ID are read only now, after the region and cut plane are restored, so that
  // peers receive the final combination.
  if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr) {
    if (m_project->GetIsAttached()) {
      client->UpdateAttachedShaderVariant(render->GetActiveVariant());
      client->UpdateAttachedShaderRenderID(schemes->GetCurrentRenderID());
    } else {
      client->UpdateShaderVariant(render->GetActiveVariant());
      client->UpdateShaderRenderID(schemes->GetCurrentRenderID());
    }
  }
  m_contentDirty = true;
  RefreshKeyFrame();
}

void DenseVoxelActionMenuState::UpdateRenderModeCheckBoxes() {
  RenderSchemes::Render* render = CurrentRender();
  GUIElement* panel = Find("CheckBoxPanel");
  if (!render || !panel) return;
  // Average is assumed until an enabled projection or emission option with a check box in the
  // panel disproves it. A Surface render also clears it, even when both options are off.
  bool average = true;
  for (const RenderSchemes::Render::Option& option : *render->GetOptions()) {
    auto* box = dynamic_cast<CheckBox*>(panel->FindElement(option.name));
    if (!box) continue;
    const bool enabled = render->IsOptionEnabled(option.name);
    if (enabled && (option.name == "MAXPROJECTION" || option.name == "EMISSION")) average = false;
    box->SetChecked(enabled);
  }
  const bool surface = render->GetName() == "Surface";
  if (auto* box = dynamic_cast<CheckBox*>(panel->FindElement("Surface"))) box->SetChecked(surface);
  if (auto* box = dynamic_cast<CheckBox*>(panel->FindElement("Average")))
    box->SetChecked(average && !surface);
}

void DenseVoxelActionMenuState::UpdateShaderPresetButtons() {
  if (!m_project) return;
  const GUILoader& loader = GUILoader::GetInstance();
  const glm::vec4 button = loader.GetColorVariable("Button");
  // The project counts presets from 0 and the buttons from 1, so stored preset 1 highlights button
  // 2.
  const int shown = m_project->GetShaderPreset() + 1;
  for (int i = 1; i <= 3; ++i) {
    const std::string number = std::to_string(i);
    const glm::vec4 base =
        m_project->HasShaderPreset(i - 1) ? button : loader.GetColorVariable("InactiveLightGray");
    // The selected button gets the brightened button colour even when its preset does not exist;
    // the grey base only shows on the others.
    MenuElements::SetColor(Find(("Shader Preset " + number).c_str()), i == shown ? button * 1.25f : base);
    MenuElements::SetText(Find(("Preset " + number + " Label").c_str()),
                          i == shown ? "<b>" + number + "</b>" : number);
  }
}

void DenseVoxelActionMenuState::OnShaderPreset(const Action& action) {
  int preset = 0;
  const std::string& text = action.argument;
  // The whole argument must be one number: "2" selects stored preset 1, while an empty text, "2x"
  // and "4" are logged and ignored.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), preset);
  if (error != std::errc() || end != text.data() + text.size() || preset < 1 || preset > 3) {
    PrintFunc(1, "%s: ignoring the preset argument \"%s\"", action.action.c_str(), text.c_str());
    return;
  }
  if (!m_project) return;
  m_project->SetShaderPreset(preset - 1);
  // The histogram and colocalisation are recomputed after the preset is set, so they follow its
  // values rather than the previous ones.
  m_project->CreateHistogram();
  m_project->CalculateColoc();
  m_contentDirty = true;
}
