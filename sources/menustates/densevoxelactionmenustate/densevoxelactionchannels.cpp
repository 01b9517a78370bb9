// The channel controls of the volume action menu: the channel selection, switching channels
// on and off (kept in step with the wrist menu), the wrist menu's brightness and the automatic
// threshold of the selected channel.
#include <charconv>
#include <string>

#include "core.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "menustates/wristmenucontroller.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"

namespace {

// Indexed by the number of the channel control state: 0 is the global entry and 1 to 4 are the
// channels, so the order here must follow VoxelProject::ChannelControlState.
const char* const kChannelNames[] = {"Global", "Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};

std::string ChannelButtonName(int k) {
  return k == 0 ? std::string("GlobalButton") : "Channel" + std::to_string(k) + "Button";
}

}  // namespace

// The argument is a zero-based channel and must be a number from its first to its last character:
// "2" gives 2, while an empty text, "2x" and "4" are logged and give -1, which callers test before
// they index with it.
int DenseVoxelActionMenuState::ChannelArgument(const Action& action) {
  int channel = -1;
  const std::string& text = action.argument;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), channel);
  if (error != std::errc() || end != text.data() + text.size() || channel < 0 || channel > 3) {
    PrintFunc(1, "%s: ignoring the channel argument \"%s\"", action.action.c_str(), text.c_str());
    return -1;
  }
  return channel;
}

// Takes the one-based number used in the element names, so a caller holding a zero-based channel j
// passes j + 1. The global entry, 0, has no box and gives null, as does a menu without a root.
CheckBox* DenseVoxelActionMenuState::ChannelCheckBox(int k) const {
  if (!m_root || k < 1 || k > 4) return nullptr;
  return dynamic_cast<CheckBox*>(m_root->FindElement("Channel" + std::to_string(k) + "CheckBox"));
}

void DenseVoxelActionMenuState::SetWristChannelOff(int channel, bool off) {
  if (WristMenuController* wrist = m_stateMachine->GetWristMenuController())
    wrist->SetChannelChecked(channel, off);
}

void DenseVoxelActionMenuState::RefreshChannelBlock(GUIElement* block, int index,
                                                    RenderSchemes::Render& render) {
  // A channel switched off holds a brightness below the slider's range (-19), so "on" means
  // above the minimum rather than different from it.
  const int n = m_project ? m_project->GetChannelCount() : 0;
  const glm::vec4 grey = GUILoader::GetInstance().GetColorVariable("InactiveGray");
  // With two channels, blocks 3 and 4 are greyed, disabled and hidden here, then go on to have
  // their boxes cleared at the end. Block 0, the global one, stays as it is and leaves at the next
  // test, having no box.
  if (index > n) {
    MenuElements::SetColor(block, grey);
    MenuElements::SetColor(block->FindElement(block->GetName() + "Stripe"), grey);
    block->SetEnabled(false);
    block->m_visible = false;
  }
  if (index < 1 || index > 4) return;
  auto* box = dynamic_cast<CheckBox*>(block->FindElement("Channel" + std::to_string(index) + "CheckBox"));
  if (!box) return;
  bool on = false;
  // Channels 1 to 3 are components 0 to 2 of one vec3 slider; the fourth does not fit in there and
  // has a slider of its own.
  if (index <= 3) {
    if (const RenderSlider<glm::vec3>* brightness = render.GetVec3Slider("Brightness"))
      on = brightness->value[index - 1] > brightness->min[index - 1];
  } else if (const RenderSlider<float>* fourth = render.GetFloatSlider("Brightness  Ch. 4")) {
    on = fourth->value > fourth->min;
  }
  box->SetChecked(on && index <= n);
}

// Blocks beyond the project's channels are left alone, so the grey that RefreshChannelBlock()
// gives them is not painted over.
void DenseVoxelActionMenuState::LabelChannelBlock(GUIElement* block, int index, int selected) {
  const int n = m_project ? m_project->GetChannelCount() : 0;
  if (index > n || index > 4) return;
  const GUILoader& loader = GUILoader::GetInstance();
  GUIElement* label = block->FindElement("ChannelLabel");
  if (index == selected) {
    MenuElements::SetColor(block, loader.GetColorVariable("Button"));
    MenuElements::SetText(label, std::string("<b>") + kChannelNames[index] + "</b>");
  } else {
    MenuElements::SetColor(block, loader.GetColorVariable("DarkBackground"));
    MenuElements::SetText(label, kChannelNames[index]);
  }
  // Channel colours are zero-based, so block 1 takes colour 0; the global block would ask for
  // colour -1 and is left out.
  if (block->GetName() != "GlobalButton" && m_project)
    MenuElements::SetColor(block->FindElement(block->GetName() + "Stripe"),
                           glm::vec4(m_project->GetColorForChannel(index - 1), 1.0f));
}

// Paints every button in the normal colour first and the selected one last; in the other order the
// loop would wipe out the highlight. Update() calls this each frame, so a changed selection needs
// no repaint of its own.
void DenseVoxelActionMenuState::UpdateChannelButtons() {
  if (!m_root || !m_project) return;
  const glm::vec4 button = GUILoader::GetInstance().GetColorVariable("Button");
  for (int k = 0; k <= 4; ++k) {
    GUIElement* element = m_root->FindElement(ChannelButtonName(k));
    if (!element) break;
    MenuElements::SetColor(element, button);
  }
  MenuElements::SetColor(m_root->FindElement(ChannelButtonName(int(m_project->GetChannelControlState()))),
                         GUILoader::GetInstance().GetColorVariable("Background"));
}

// The pressed button is found by its argument, and its position among the anchor's children
// becomes the control state. The children must therefore stand in the order of the enum, global
// first; a match beyond position 4 is ignored.
void DenseVoxelActionMenuState::OnChannelSelect(const Action& action) {
  GUIElement* anchor = m_root ? m_root->FindElement("ChannelButtonsAnchor") : nullptr;
  if (anchor && m_project) {
    int index = 0;
    for (const std::unique_ptr<GUIElement>& child : anchor->GetChildren()) {
      if (MenuElements::GetArgument(child.get()) == action.argument && index <= 4) {
        m_project->SetChannelControlState(VoxelProject::ChannelControlState(index));
        break;
      }
      ++index;
    }
  }
  m_contentDirty = true;
}

void DenseVoxelActionMenuState::OnChannelCheckBox(const Action& action) {
  const int j = ChannelArgument(action);
  RenderSchemes::Render* render = CurrentRender();
  if (j < 0 || !render) return;
  const bool on = action.checked != 0;
  // A value2 of -999 marks an echo: the render settings are left alone and no "ToggleChn" goes out
  // in reply, which keeps the two menus from answering each other without end. The box and the
  // wrist brightness are still brought up to date.
  const bool echo = action.value2 == -999.0f;
  if (!echo) {
    // Saved before the switch, because an inactive channel's brightness is replaced by the off
    // value; afterwards the user's setting could no longer be read.
    if (!on) render->SaveSliderValue(j);
    render->ToggleIntensityByChannel(j, on, GetCore());
    render->ToggleThresholdByChannel(unsigned(j), on);
  }
  if (CheckBox* box = ChannelCheckBox(j + 1)) box->SetChecked(on);
  Action brightness;
  brightness.action = "wrist_slider_action";
  brightness.argument = action.argument;
  brightness.value = on ? render->GetSliderValues()[j] : kChannelOffBrightness;
  brightness.inProgress = true;
  // The flag makes EventReceiver_OnEvent() drop actions that reach this menu while Emit() runs. It
  // must be cleared right afterwards, or the menu would stay deaf to real input.
  m_echoing = true;
  EmitAction(brightness, kPausedGroup);
  m_echoing = false;
  if (echo) return;
  Action toggle;
  toggle.action = "ToggleChn";
  toggle.argument = action.argument;
  toggle.checked = on;
  toggle.value = -999.0f;
  toggle.value2 = 0.0f;
  toggle.inProgress = true;
  m_echoing = true;
  EmitAction(toggle, kPausedGroup);
  m_echoing = false;
}

void DenseVoxelActionMenuState::OnWristSliderAction(const Action& action) {
  const int j = ChannelArgument(action);
  RenderSchemes::Render* render = CurrentRender();
  if (j < 0 || !render || !m_project) return;
  const float v = action.value;
  // The value is stored whichever channel is selected, but the fourth channel's label is rewritten
  // only while that channel is the one on show.
  if (j == 3) {
    if (RenderSlider<float>* fourth = render->GetFloatSlider("Brightness  Ch. 4")) {
      fourth->value = v;
      if (m_project->GetChannelControlState() == VoxelProject::Channel4)
        SetValueLabel("Brightness  Ch. 4", FormatFloatSliderValue(*fourth));
    }
  } else if (RenderSlider<glm::vec3>* brightness = render->GetVec3Slider("Brightness")) {
    brightness->value[j] = v;
  }
  ShareUniforms(*render);
  m_contentDirty = true;
  RefreshKeyFrame();
}

// Switches the intensity on first, so that the values read below are those after the switch. The
// selected control state decides which slider is shown; outside the Channel4 state, channel 3
// updates no control, since a vec3 ends at component 2.
void DenseVoxelActionMenuState::RestoreChannelBrightness(int channel) {
  RenderSchemes::Render* render = CurrentRender();
  if (!render || !m_project || channel < 0 || channel > 3) return;
  render->ToggleIntensityByChannel(channel, true, GetCore());
  auto* slider = m_root ? dynamic_cast<Slider*>(m_root->FindElement("Brightness")) : nullptr;
  if (m_project->GetChannelControlState() == VoxelProject::Channel4) {
    if (const RenderSlider<float>* fourth = render->GetFloatSlider("Brightness  Ch. 4")) {
      if (slider) slider->SetValue(fourth->value);
      SetValueLabel("Brightness  Ch. 4", FormatFloatSliderValue(*fourth));
    }
  } else if (const RenderSlider<glm::vec3>* brightness = render->GetVec3Slider("Brightness");
             brightness && channel < 3) {
    if (slider) slider->SetValue(brightness->value[channel]);
    SetValueLabel("Brightness", FormatVec3SliderValue(*brightness, channel));
  }
}

// Keeps the same order as RestoreChannelBrightness(): switch on, then read. The low and high
// limits are vec4 values with room for all four channels, so the fourth needs no special case.
void DenseVoxelActionMenuState::RestoreChannelThresholds(int channel) {
  RenderSchemes::Render* render = CurrentRender();
  if (!render || channel < 0 || channel > 3) return;
  render->ToggleThresholdByChannel(unsigned(channel), true);
  const RenderSlider<glm::vec4>* lows = render->GetVec4Slider("RGBA Threshold Low");
  const RenderSlider<glm::vec4>* highs = render->GetVec4Slider("RGBA Threshold High");
  const RenderSlider<glm::vec2>* threshold = render->GetVec2Slider("Threshold");
  if (!lows || !highs || !threshold) return;
  const float low = lows->value[channel];
  const float high = highs->value[channel];
  if (auto* slider = m_root ? dynamic_cast<DoubleSlider*>(m_root->FindElement("Threshold")) : nullptr) {
    slider->SetValueA(low);
    slider->SetValueB(high);
  }
  // The labels are formatted from a copy holding this channel's pair, so the stored "Threshold"
  // slider keeps its own value.
  RenderSlider<glm::vec2> copy = *threshold;
  copy.value = glm::vec2(low, high);
  const std::array<std::string, 2> labels = DoubleSliderLabels(copy, DataType(), true);
  SetValueLabel("ThresholdMin", labels[0]);
  SetValueLabel("ThresholdMax", labels[1]);
}

void DenseVoxelActionMenuState::OnAutoThreshold(const Action&) {
  Core* core = GetCore();
  if (!m_project || !core) return;
  const int k = int(m_project->GetChannelControlState());
  // In the global state k is 0, there is no box and nothing is switched on. With channel 3
  // selected and off, k is 3 and the zero-based channel 2 is restored in the box, the sliders and
  // the wrist menu before the threshold is computed.
  if (CheckBox* box = ChannelCheckBox(k); box && !box->IsChecked()) {
    box->SetChecked(true);
    RestoreChannelBrightness(k - 1);
    RestoreChannelThresholds(k - 1);
    SetWristChannelOff(k - 1, false);
  }
  if (VoxelProject* current = core->GetCurrentProject()) current->AutoThreshold();
}
