// The value sliders of the volume action menu: the panel generated from the current render,
// its single and double slider blocks with their labels and step sizes, and what moving a
// slider does to the render, the labels, the histogram and the peers.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>

#include <json/json.h>

#include "core.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qftextengine/textengine.h"

namespace {

constexpr int kValueStyle = 3;

// With two or more channels these sliders move into the channel block, where they can act on a
// single channel. With fewer, they are ordinary rows of the main panel.
bool IsChannelSliderName(const std::string& name) {
  return name == "Brightness" || name == "Contrast" || name == "Window" || name == "Threshold";
}

// These stay in the main panel whatever the channel count. OnSliderAction also uses this test to
// skip the histogram, which it does not refresh for these two.
bool IsAlwaysShown(const std::string& name) { return name == "Performance" || name == "Opacity"; }

// "%.3f " of the value, cut to five characters when asked.
std::string Printed(double value, bool cut) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f ", value);
  std::string printed(text);
  // Cutting truncates and does not round again: 12.3456 prints as "12.346 " and becomes "12.34",
  // while -0.25 becomes "-0.25". The cut also drops the trailing space when the text is longer
  // than five characters.
  return cut ? printed.substr(0, 5) : printed;
}

int MediumStyle() { return TextEngine::GetInstance().GetFontStyleIndex("Medium"); }

void SetTitle(GUIElement* block, const std::string& name) {
  if (auto* title = dynamic_cast<Label*>(block->FindElement("Title")))
    title->SetTextAndStyle(name, MediumStyle());
}

// The step buttons carry the slider's name as their argument; OnStepAction uses it to find the
// slider to move.
void SetButtonArgument(GUIElement* block, const char* button, const std::string& argument) {
  MenuElements::SetArgument(block->FindElement(button), argument);
}

// The step of one value: |ln((g(v + h) + f) / (g v + f))|, or -1 when that is no number.
float LevelStep(double f, double g, double v, double h) {
  // A position u shows the value (exp(u) - f) / g, so u is ln(g v + f) and the step is the
  // distance between two such positions. With f = 1, g = 1 and h = 1/255 the step is about 0.0039
  // at v = 0 but 0.0020 at v = 1, so one data level needs a smaller move near the top.
  const double ratio = (g * (v + h) + f) / (g * v + f);
  // The negated comparison also catches NaN. A ratio below zero arises when a step down would
  // leave the range: with f = 0.001, g = 0.999, v = 0 and h = -1/255 the numerator is about
  // -0.0029, and the result is -1.
  if (!(ratio > 0.0) || !std::isfinite(ratio)) return -1.0f;
  // A downward step has a ratio below 1 and thus a negative logarithm; the caller wants the size
  // only, as the slider has separate increments and decrements.
  const double step = std::fabs(std::log(ratio));
  return std::isfinite(step) ? float(step) : -1.0f;
}

}  // namespace

// ---- formatters and levels ---------------------------------------------------------------------

std::string DenseVoxelActionMenuState::FormatFloatSliderValue(const RenderSlider<float>& record) {
  return Printed(record.GetValue(), true);
}

std::string DenseVoxelActionMenuState::FormatVec2SliderValue(const RenderSlider<glm::vec2>& record,
                                                             int component) {
  assert(component >= 0 && component < 2);
  return Printed(record.GetValue()[component], true);
}

std::string DenseVoxelActionMenuState::FormatVec3SliderValue(const RenderSlider<glm::vec3>& record,
                                                             int component) {
  assert(component >= 0 && component < 3);
  return Printed(record.GetValue()[component], true);
}

std::array<std::string, 2> DenseVoxelActionMenuState::DoubleSliderLabels(
    const RenderSlider<glm::vec2>& record, int dataType, bool cut) {
  const glm::vec2 mapped = record.GetValue();
  // Type 0 is scaled by 255 and type 1 by 65535, so a mapped 0.5 of type 0 is 127.5 and prints as
  // "128". These whole numbers ignore `cut`; only types from 2 upwards are printed as decimals.
  if (dataType < 2) {
    const double levels = std::pow(2.0, 8.0 * dataType + 8.0) - 1.0;
    return {std::to_string(std::llround(mapped.x * levels)),
            std::to_string(std::llround(mapped.y * levels))};
  }
  return {Printed(mapped.x, cut), Printed(mapped.y, cut)};
}

// Without a project or with an empty file the type falls back to 0, so labels and step sizes then
// use 255 levels.
int DenseVoxelActionMenuState::DataType() const {
  if (!m_project) return 0;
  ProjectIO::Project file = m_project->GetProjectFile();
  return file.IsEmpty() ? 0 : int(file.GetDataType());
}

double DenseVoxelActionMenuState::DataLevels() const {
  return std::pow(2.0, 8.0 * DataType() + 8.0) - 1.0;
}

glm::vec4 DenseVoxelActionMenuState::DoubleSliderSteps(const RenderSlider<glm::vec2>& record,
                                                       double levels) {
  // One data level as a fraction of the mapped 0 to 1 range. The arithmetic stays in double
  // because for 65535 levels the ratios in LevelStep lie very close to 1.
  const double h = 1.0 / levels;
  const glm::vec2 mapped = record.GetValue();
  // The low handle uses the x bounds and the high handle the y bounds, since a record may give its
  // two components different ranges.
  const double f = std::exp(double(record.min.x));
  const double g = std::exp(double(record.max.x)) - f;
  const double o = std::exp(double(record.min.y));
  const double s = std::exp(double(record.max.y)) - o;
  return glm::vec4(LevelStep(f, g, mapped.x, h), LevelStep(f, g, mapped.x, -h),
                   LevelStep(o, s, mapped.y, h), LevelStep(o, s, mapped.y, -h));
}

// The step size depends on where the handles stand, so it has to be computed again after a move.
// The drag handler calls this with the values it has just stored.
void DenseVoxelActionMenuState::UpdateDoubleSliderSteps(DoubleSlider* slider,
                                                        const RenderSlider<glm::vec2>& record) const {
  if (!slider) return;
  const glm::vec4 steps = DoubleSliderSteps(record, DataLevels());
  slider->SetMinIncrement(steps[0]);
  slider->SetMinDecrement(steps[1]);
  slider->SetMaxIncrement(steps[2]);
  slider->SetMaxDecrement(steps[3]);
}

void DenseVoxelActionMenuState::SetValueLabel(const std::string& key, const std::string& text) {
  // Single sliders register their label under the slider's name, double ones under the name
  // followed by Min or Max. A key without a label is ignored.
  if (Label* label = GetValueLabel(key)) label->SetTextAndStyle(text, kValueStyle);
}

// ---- the panel ---------------------------------------------------------------------------------

std::unique_ptr<GUIElement> DenseVoxelActionMenuState::CreateSlider(const RenderSlider<float>& record,
                                                                    float top) {
  // Callers look inside the returned block and add it to a panel without a null test, so a missing
  // template yields an empty element instead of null.
  if (!m_sliderTemplate) return std::make_unique<GUIElement>();
  std::unique_ptr<GUIElement> block = m_sliderTemplate->Clone();
  auto* slider = dynamic_cast<Slider*>(block->FindElement("ScrubbingSlider"));
  if (slider) slider->SetRange(record.min, record.max);
  // The clone brings the template's own placement along; it is dropped so that `top` alone decides
  // the row. Rows are 0.1 high and the callers advance by 0.12, which leaves a gap of 0.02.
  block->ClearLayoutConstraints();
  block->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Abs, 0.0f);
  block->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Abs, top);
  block->AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Rel, 100.0f);
  block->AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Abs, 0.1f);
  if (slider) {
    slider->SetAction("slider_action");
    slider->SetArgument(record.name);
    // From here on the slider is found by its record's name and no longer by the template's.
    // BuildChannelSliders, OnStepAction and OnDoubleSliderAction look sliders up that way.
    slider->SetName(record.name);
  }
  SetButtonArgument(block.get(), "IncreaseButton", record.name);
  SetButtonArgument(block.get(), "DecreaseButton", record.name);
  SetTitle(block.get(), record.name);
  if (auto* value = dynamic_cast<Label*>(block->FindElement("SliderValue"))) {
    // The map holds a plain pointer into the block, which the panel will own. The entry must be
    // replaced or removed before that block is destroyed.
    m_valueLabels[record.name] = value;
    value->SetTextAndStyle(FormatFloatSliderValue(record), kValueStyle);
  }
  // The slider takes the raw position, whereas the label above shows the mapped value from
  // GetValue.
  if (slider) slider->SetValue(record.value);
  return block;
}

std::unique_ptr<GUIElement> DenseVoxelActionMenuState::CreateDoubleSlider(
    const RenderSlider<glm::vec2>& record, float top) {
  if (!m_doubleSliderTemplate) return std::make_unique<GUIElement>();
  std::unique_ptr<GUIElement> block = m_doubleSliderTemplate->Clone();
  auto* slider = dynamic_cast<DoubleSlider*>(block->FindElement("DoubleScrubbingSlider"));
  // Both handles share one track, which spans the x bounds. The y bounds still matter for the
  // mapped high value and its step size.
  if (slider) slider->SetRange(record.min.x, record.max.x);
  block->ClearLayoutConstraints();
  block->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Abs, top);
  block->AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Rel, 100.0f);
  block->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Abs, 0.0f);
  const bool window = record.name == "Window";
  const bool threshold = record.name == "Threshold";
  // Window and Threshold rows carry an extra automatic button, so their slider and title are
  // placed differently. The slider is moved 250 points only when the project has fewer than two
  // channels.
  if (window || threshold) {
    const int channels = m_project ? m_project->GetChannelCount() : 0;
    if (slider)
      slider->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt,
                                  channels < 2 ? 250.0f : 0.0f);
    if (GUIElement* title = block->FindElement("Title"))
      title->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt, -205.0f);
  }
  // Visibility and the enabled state are changed together, so a row without the automatic function
  // neither shows its button nor leaves it enabled. A Window row keeps only the window button, a
  // Threshold row only the threshold one, and other rows neither.
  auto showButton = [&](const char* name, bool shown) {
    if (GUIElement* button = block->FindElement(name)) {
      button->m_visible = shown;
      button->SetEnabled(shown);
    }
  };
  showButton("AutoWindowButton", window);
  showButton("AutoThresholdButton", threshold);
  block->AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Abs, 0.1f);
  if (slider) {
    slider->SetAction("double_slider_action");
    slider->SetArgument(record.name);
  }
  // All four buttons get the same argument; which handle moves, and in which direction, is decided
  // by the `kind` given to OnStepAction.
  for (const char* button : {"IncreaseMinButton", "DecreaseMinButton", "IncreaseMaxButton",
                             "DecreaseMaxButton"})
    SetButtonArgument(block.get(), button, record.name);
  SetTitle(block.get(), record.name);
  if (slider) slider->SetName(record.name);
  const std::array<std::string, 2> labels = DoubleSliderLabels(record, DataType(), false);
  const char* names[] = {"SliderValueMin", "SliderValueMax"};
  const char* keys[] = {"Min", "Max"};
  for (int i = 0; i < 2; ++i) {
    if (auto* label = dynamic_cast<Label*>(block->FindElement(names[i]))) {
      // The Window row, for example, registers "WindowMin" and "WindowMax", the keys the drag
      // handler later writes to.
      m_valueLabels[record.name + keys[i]] = label;
      label->SetTextAndStyle(labels[size_t(i)], MediumStyle());
    }
  }
  UpdateDoubleSliderSteps(slider, record);
  if (slider) {
    slider->SetValueA(record.value.x);
    slider->SetValueB(record.value.y);
  }
  return block;
}

// Fills the channel block with its rows, first built from the shared records and then overwritten
// with the selected channel's values. The caller must have checked that a project exists.
void DenseVoxelActionMenuState::BuildChannelSliders(GUIElement* channelBlock,
                                                    RenderSchemes::Render& render) {
  GUIElement* sliders = channelBlock->FindElement("ChannelSliders");
  if (!sliders) return;
  // State 0 means the shared values for all channels; 1 to 4 select one channel, whose values sit
  // at component k - 1 of the vectors.
  const int k = int(m_project->GetChannelControlState());
  const int dataType = DataType();
  float y = 0.21f;
  for (const RenderSlider<float>& record : *render.GetFloatVect()) {
    if (!IsChannelSliderName(record.name)) continue;
    std::unique_ptr<GUIElement> block = CreateSlider(record, y);
    auto* slider = dynamic_cast<Slider*>(block->FindElement(record.name));
    if (k != 0) {
      if (record.name == "Contrast") {
        // If the render has no per-channel vector, the row keeps the shared value that
        // CreateSlider put there.
        if (const RenderSlider<glm::vec4>* contrast = render.GetVec4Slider("Contrast")) {
          if (slider) slider->SetValue(contrast->value[k - 1]);
          m_valueLabels.erase("Contrast");
          if (auto* value = dynamic_cast<Label*>(block->FindElement("SliderValue"))) {
            value->SetTextAndStyle(Printed(contrast->GetValue()[k - 1], true), kValueStyle);
            m_valueLabels["Contrast"] = value;
          }
        }
      } else if (record.name == "Brightness" && k == 4) {
        // The brightness vector has only three components, so the fourth channel's value lives in
        // a float slider of its own. Its name contains two spaces, and the lookup must match it
        // exactly.
        if (const RenderSlider<float>* fourth = render.GetFloatSlider("Brightness  Ch. 4")) {
          if (slider) slider->SetValue(fourth->value);
          if (auto* value = dynamic_cast<Label*>(block->FindElement("SliderValue"))) {
            value->SetTextAndStyle(FormatFloatSliderValue(*fourth), kValueStyle);
            // The label is now reachable under two keys, as CreateSlider has already registered it
            // as "Brightness", the name the slider's actions carry.
            m_valueLabels["Brightness  Ch. 4"] = value;
          }
        }
      } else if (record.name == "Brightness") {
        if (const RenderSlider<glm::vec3>* brightness = render.GetVec3Slider("Brightness")) {
          if (slider) slider->SetValue(brightness->value[k - 1]);
          if (auto* value = dynamic_cast<Label*>(block->FindElement("SliderValue"))) {
            value->SetTextAndStyle(FormatVec3SliderValue(*brightness, k - 1), kValueStyle);
            m_valueLabels["Brightness"] = value;
          }
        }
      }
    }
    if (slider) slider->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt, 0.0f);
    sliders->AddChild(std::move(block));
    y += 0.12f;
  }
  for (const RenderSlider<glm::vec2>& record : *render.GetVect2()) {
    if (!record.active || !IsChannelSliderName(record.name)) continue;
    std::unique_ptr<GUIElement> block = CreateDoubleSlider(record, y);
    auto* slider = dynamic_cast<DoubleSlider*>(block->FindElement(record.name));
    if (k != 0) {
      const RenderSlider<glm::vec4>* lows = render.GetVec4Slider("RGBA " + record.name + " Low");
      const RenderSlider<glm::vec4>* highs = render.GetVec4Slider("RGBA " + record.name + " High");
      if (lows && highs) {
        // The copy keeps the shared record's range and mapping but takes the channel's two values,
        // so the labels can be formatted without altering the render.
        RenderSlider<glm::vec2> copy = record;
        copy.value = glm::vec2(lows->value[k - 1], highs->value[k - 1]);
        if (slider) {
          slider->SetValueA(copy.value.x);
          slider->SetValueB(copy.value.y);
        }
        const std::array<std::string, 2> labels = DoubleSliderLabels(copy, dataType, true);
        // CreateDoubleSlider has just registered these labels, so the channel's numbers replace
        // the shared ones in the same row.
        SetValueLabel(record.name + "Min", labels[0]);
        SetValueLabel(record.name + "Max", labels[1]);
      }
    }
    // Window and Threshold keep the offset chosen in CreateDoubleSlider; resetting it here would
    // undo that placement.
    if (slider && record.name != "Window" && record.name != "Threshold")
      slider->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt, 0.0f);
    sliders->AddChild(std::move(block));
    y += 0.12f;
  }
}

std::unique_ptr<GUIElement> DenseVoxelActionMenuState::BuildSliderPanel(RenderSchemes::Render& render) {
  auto panel = std::make_unique<GUIElement>();
  panel->SetName("RootAutoGeneratedSliders");
  panel->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Abs, 0.0f);
  panel->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, 20.0f);
  panel->AddLayoutConstraint(LayoutConstraint::Right, LayoutConstraint::Abs, 0.0f);
  panel->AddLayoutConstraint(LayoutConstraint::Bottom, LayoutConstraint::Abs, 0.0f);
  // Without a project the caller still gets a named, empty panel that fills its parent.
  if (!m_project) return panel;
  const int n = m_project->GetChannelCount();
  float y = 0.04f;
  for (const RenderSlider<float>& record : *render.GetFloatVect()) {
    // With fewer than two channels every active record gets a row here. With more, only
    // Performance and Opacity do, and the channel block takes over the per-channel ones.
    if (!record.active || !(n < 2 || IsAlwaysShown(record.name))) continue;
    panel->AddChild(CreateSlider(record, y));
    y += 0.12f;
  }
  for (const RenderSlider<glm::vec2>& record : *render.GetVect2()) {
    if (!record.active || !(n < 2 || IsAlwaysShown(record.name))) continue;
    panel->AddChild(CreateDoubleSlider(record, y));
    y += 0.12f;
  }
  if (n > 1 && m_channelControlsTemplate) {
    std::unique_ptr<GUIElement> block = m_channelControlsTemplate->Clone();
    // The channel controls start below the last row: two rows at 0.04 and 0.16 put them at 0.28.
    if (GUIElement* anchor = block->FindElement("ChannelControlAnchor"))
      anchor->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Abs, y);
    if (GUIElement* buttons = block->FindElement("ChannelButtonsAnchor")) {
      int index = 0;
      buttons->ForEachChild([&](GUIElement* child) { RefreshChannelBlock(child, index++, render); });
    }
    BuildChannelSliders(block.get(), render);
    block->SetName("ChannelControls");
    // The plain pointer is kept because moving the block into the panel empties `block`; the panel
    // owns the element from then on.
    GUIElement* shown = block.get();
    panel->AddChild(std::move(block));
    if (GUIElement* buttons = shown->FindElement("ChannelButtonsAnchor")) {
      // The buttons are labelled in a second pass, once the block hangs in the panel, with the
      // selected channel state passed to each.
      const int selected = int(m_project->GetChannelControlState());
      int index = 0;
      buttons->ForEachChild([&](GUIElement* child) { LabelChannelBlock(child, index++, selected); });
    }
  }
  // Registration comes last, when all rows and the channel block are attached. A covered menu
  // skips it, because its sliders must not react until it resumes.
  if (!m_covered)
    if (QF::EventManager* events = GetEventManager()) panel->RegisterEvents(events, 1);
  return panel;
}

// ---- slider actions ------------------------------------------------------------------------------

void DenseVoxelActionMenuState::ShareUniforms(RenderSchemes::Render& render) {
  Core* core = GetCore();
  if (!core || !m_project) return;
  NarrationPlayer* narration = core->GetNarrationPlayer();
  MultiplayerClient* client = core->GetMultiplayerClient();
  // Nothing is sent without a client or while the narration player is in state 2; the local render
  // keeps its change either way.
  if (!client || (narration && narration->GetState() == 2)) return;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = m_jsonIndentation;
  const std::string text = Json::writeString(writer, render.Serialize());
  // Attached and main projects have separate messages, so peers apply the values to the project in
  // the same role.
  if (m_project->GetIsAttached())
    client->UpdateAttachedShaderUniforms(text);
  else
    client->UpdateShaderUniforms(text);
}

void DenseVoxelActionMenuState::FinishSliderEvent(RenderSchemes::Render& render, bool released,
                                                  bool histogram) {
  // The key frame is refreshed on every event of a drag, but the steps after the return run only
  // on release. A drag of fifty events thus sends the uniforms once and computes the histogram at
  // most once.
  RefreshKeyFrame();
  if (!released) return;
  // Peers get the value just written (the released one), not the previous event's.
  ShareUniforms(render);
  VoxelProject* current = GetCurrentProject();
  if (histogram && current) {
    current->UpdateHistogram();
    current->CalculateColoc();
  }
}

RenderSchemes::Render* DenseVoxelActionMenuState::BeginSliderEvent(const Action& action) {
  Paint("Save icon", "White");
  // The focus is updated before the render is tested, so a release still brings the other controls
  // and the hidden views back when the render has gone in the meantime.
  SetSliderFocus(action.argument, action.inProgress);
  RenderSchemes::Render* render = CurrentRender();
  if (!m_project || !render) return nullptr;
  // The release event clears the flag again, so a drag has to end with an event that is not in
  // progress.
  m_project->SetIsAdjustingUniforms(action.inProgress);
  return render;
}

void DenseVoxelActionMenuState::OnSliderAction(const Action& action) {
  RenderSchemes::Render* render = BeginSliderEvent(action);
  if (!render) return;
  const std::string& name = action.argument;
  const float v = action.value;
  const int k = int(m_project->GetChannelControlState());
  const bool released = !action.inProgress;
  // Both exits of this handler go through this helper, so the key frame and the peers are served
  // whether a channel's value or a shared one changed.
  auto finish = [&](bool histogram) { FinishSliderEvent(*render, released, histogram); };

  if (k >= 1 && k <= 4) {
    float minimum = 0.0f;
    // Stays false when the render has no brightness slider for this channel. The check box is then
    // left alone, as the initial 0 is not a real minimum.
    bool known = false;
    if (k == 4) {
      if (const RenderSlider<float>* fourth = render->GetFloatSlider("Brightness  Ch. 4")) {
        minimum = fourth->min;
        known = true;
      }
    } else if (const RenderSlider<glm::vec3>* brightness = render->GetVec3Slider("Brightness")) {
      minimum = brightness->min[k - 1];
      known = true;
    }
    if (CheckBox* box = ChannelCheckBox(k); box && known) {
      if (v != minimum) {
        // The old state must be read before the box is ticked. Thresholds are restored only when
        // the channel was off; doing it on every event would overwrite thresholds the user has set
        // since.
        const bool wasOff = !box->IsChecked();
        box->SetChecked(true);
        if (wasOff) RestoreChannelThresholds(k - 1);
      } else {
        box->SetChecked(false);
      }
    }
    bool matched = false;
    // Vectors with a component for each of the four channels are tried first, then the fourth
    // channel's separate brightness, then the three-component vectors.
    if (RenderSlider<glm::vec4>* vector = render->GetVec4Slider(name)) {
      vector->value[k - 1] = v;
      SetValueLabel(name, Printed(v, false));
      matched = true;
    } else if (k == 4 && name == "Brightness") {
      if (RenderSlider<float>* fourth = render->GetFloatSlider("Brightness  Ch. 4")) {
        fourth->value = v;
        if (const RenderSlider<glm::vec3>* brightness = render->GetVec3Slider("Brightness")) {
          RenderSlider<glm::vec3> copy = *brightness;
          copy.value.x = v;
          SetValueLabel(name, FormatVec3SliderValue(copy, 0));
        }
        SetWristChannelOff(3, v == fourth->min);
        matched = true;
      }
    } else if (RenderSlider<glm::vec3>* vector3 = render->GetVec3Slider(name); vector3 && k <= 3) {
      vector3->value[k - 1] = v;
      // The value is formatted from a copy that carries it in x, so showing channel 2, for
      // instance, does not overwrite channel 1's value in the render.
      RenderSlider<glm::vec3> copy = *vector3;
      copy.value.x = v;
      SetValueLabel(name, FormatVec3SliderValue(copy, 0));
      if (name == "Brightness") SetWristChannelOff(k - 1, v == vector3->min.x);
      matched = true;
    }
    // An unmatched name falls through to the shared sliders below. That is how Opacity, which
    // belongs to no channel, can still be moved while one is selected.
    if (matched) {
      finish(true);
      return;
    }
  }
  if (RenderSlider<float>* record = render->GetFloatSlider(name)) {
    record->value = v;
    SetValueLabel(name, FormatFloatSliderValue(*record));
  }
  // A name without a record changes no value but still finishes the event, which keeps the
  // adjusting flag and the focus in step with the drag.
  finish(!IsAlwaysShown(name));
}

void DenseVoxelActionMenuState::OnDoubleSliderAction(const Action& action) {
  RenderSchemes::Render* render = BeginSliderEvent(action);
  if (!render) return;
  const std::string& name = action.argument;
  const int k = int(m_project->GetChannelControlState());
  const int dataType = DataType();
  // The slider is needed only to refresh its step sizes; UpdateDoubleSliderSteps accepts null when
  // the tree or the element is absent.
  auto* slider = m_root ? dynamic_cast<DoubleSlider*>(m_root->FindElement(name)) : nullptr;
  if (k >= 1 && k <= 4) {
    // The two handles may be dragged past each other, so the pair is sorted before it is stored:
    // 0.7 and 0.2 become low 0.2 and high 0.7.
    const float low = std::min(action.value, action.value2);
    const float high = std::max(action.value, action.value2);
    RenderSlider<glm::vec4>* lows = render->GetVec4Slider("RGBA " + name + " Low");
    RenderSlider<glm::vec4>* highs = render->GetVec4Slider("RGBA " + name + " High");
    if (lows) lows->value[k - 1] = low;
    if (highs) highs->value[k - 1] = high;
    if (const RenderSlider<glm::vec2>* record = render->GetVec2Slider(name)) {
      // The shared record serves only as the source of range and mapping here; its own value stays
      // as it was, since just one channel changed.
      RenderSlider<glm::vec2> copy = *record;
      copy.value = glm::vec2(low, high);
      const std::array<std::string, 2> labels = DoubleSliderLabels(copy, dataType, true);
      SetValueLabel(name + "Min", labels[0]);
      SetValueLabel(name + "Max", labels[1]);
      UpdateDoubleSliderSteps(slider, copy);
    }
    // Moving the threshold of a channel that is switched off switches it on again. Its brightness
    // has to be restored too, or the channel would stay dark, and the wrist menu is told so that
    // both menus agree.
    if (CheckBox* box = ChannelCheckBox(k); name == "Threshold" && box && !box->IsChecked()) {
      box->SetChecked(true);
      RestoreChannelBrightness(k - 1);
      SetWristChannelOff(k - 1, false);
    }
  } else if (RenderSlider<glm::vec2>* record = render->GetVec2Slider(name)) {
    record->value = glm::vec2(action.value, action.value2);
    const glm::vec2 mapped = record->GetValue();
    // The order is judged on the mapped values, because x and y may have different ranges and raw
    // positions need not compare the same way. Labels and steps are computed after the swap.
    if (mapped.x > mapped.y) record->value = glm::vec2(action.value2, action.value);
    const std::array<std::string, 2> labels = DoubleSliderLabels(*record, dataType, false);
    SetValueLabel(name + "Min", labels[0]);
    SetValueLabel(name + "Max", labels[1]);
    UpdateDoubleSliderSteps(slider, *record);
  }
  FinishSliderEvent(*render, !action.inProgress, true);
}

void DenseVoxelActionMenuState::OnStepAction(const Action& action, int kind) {
  GUIElement* element = m_root ? m_root->FindElement(action.argument) : nullptr;
  Action moved;
  moved.argument = action.argument;
  // A click counts as a finished drag, so each step reaches the peers and takes the release path
  // at once.
  moved.inProgress = false;
  if (kind < 2) {
    auto* slider = dynamic_cast<Slider*>(element);
    // If the name is unknown or belongs to the other kind of slider, the cast gives null and the
    // step is dropped.
    if (!slider) return;
    if (kind == 0)
      slider->Increment();
    else
      slider->Decrement();
    moved.action = "slider_action";
    // The value is read back after the move, so the handler gets the position the slider really
    // took.
    moved.value = slider->GetValue();
  } else {
    auto* slider = dynamic_cast<DoubleSlider*>(element);
    if (!slider) return;
    switch (kind) {
      case 2:
        slider->IncrementA();
        break;
      case 3:
        slider->DecrementA();
        break;
      case 4:
        slider->IncrementB();
        break;
      default:
        slider->DecrementB();
        break;
    }
    moved.action = "double_slider_action";
    moved.value = slider->GetValueA();
    moved.value2 = slider->GetValueB();
  }
  // The handler is called directly, so a step takes the same path as a drag and is finished on
  // return. The table must already hold both slider actions, since `at` throws for a missing one.
  m_eventHandlers.at(moved.action)(moved);
}

void DenseVoxelActionMenuState::OnAutoWindow(const Action&) {
  // The project computes the window itself; this handler writes no slider or label and does
  // nothing when no project is current.
  if (VoxelProject* current = GetCurrentProject()) current->AutoWindow();
}
