// Native thresholds, saved slider values and channel toggles of a render.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include <json/writer.h>

#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/isessionshare.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "printfunc.h"

namespace {

using Render = RenderSchemes::Render;

// 1/65535 in single precision: one step of a 16-bit display value.
constexpr float kDisplayStep = 1.5259022e-05f;
// Stored values that switch a channel off: e^-19 brightness, e^-4 threshold limits.
constexpr float kBrightnessOff = -19.0f;
constexpr float kThresholdOff = -4.0f;
// The narration player's state while it plays a narration.
constexpr int kRenderNarrationPlaying = 2;

bool ChannelInRange(long long channel, const char* operation) {
  if (channel >= 0 && channel <= 3) return true;
  PrintFunc(1, "%s: channel %lld is outside 0..3; nothing changes", operation, channel);
  return false;
}

// What the display curve of one channel is made of.
struct Curve {
  float contrast, brightness;
  float thresholdLow, thresholdHigh;
  float windowLow, windowHigh;

  // The smallest intensity whose displayed value reaches one display step: the inverse of
  // brightness * ((v - wl) / (wh - wl))^contrast at 1/65535. NaN when the curve is undefined.
  float Visible() const {
    if (!(brightness > 0.0f) || !(contrast > 0.0f)) return NAN;
    return windowLow +
           (windowHigh - windowLow) * std::pow(kDisplayStep / brightness, 1.0f / contrast);
  }
};

Curve ChannelCurve(Render& render, int channel, bool perChannel) {
  Curve k;
  k.contrast =
      SliderValueOr(render.GetFloatSlider("Contrast"), "Contrast", 1.0f) *
      SliderValueOr(render.GetVec4Slider("Contrast"), "Contrast", glm::vec4(1.0f))[channel];
  const glm::vec2 threshold =
      SliderValueOr(render.GetVec2Slider("Threshold"), "Threshold", glm::vec2(0.0f, 1.0f));
  const glm::vec2 window =
      SliderValueOr(render.GetVec2Slider("Window"), "Window", glm::vec2(0.0f, 1.0f));
  k.thresholdLow = threshold.x;
  k.thresholdHigh = threshold.y;
  k.windowLow = window.x;
  k.windowHigh = window.y;
  k.brightness = SliderValueOr(render.GetFloatSlider("Brightness"), "Brightness", 1.0f);
  if (!perChannel) return k;
  const auto vec4 = [&](const char* name, float neutral) {
    return SliderValueOr(render.GetVec4Slider(name), name, glm::vec4(neutral))[channel];
  };
  k.thresholdLow = std::max(k.thresholdLow, vec4("RGBA Threshold Low", 0.0f));
  k.thresholdHigh = std::min(k.thresholdHigh, vec4("RGBA Threshold High", 1.0f));
  k.thresholdLow = std::min(k.thresholdLow, k.thresholdHigh);
  k.windowLow = std::max(k.windowLow, vec4("RGBA Window Low", 0.0f));
  k.windowHigh = std::min(k.windowHigh, vec4("RGBA Window High", 1.0f));
  k.windowLow = std::min(k.windowLow, k.windowHigh);
  k.brightness *= channel == 3 ? SliderValueOr(render.GetFloatSlider("Brightness  Ch. 4"),
                                               "Brightness  Ch. 4", 1.0f)
                               : SliderValueOr(render.GetVec3Slider("Brightness"), "Brightness",
                                               glm::vec3(1.0f))[channel];
  return k;
}

// The slider that holds a channel's brightness and the component of it: the float
// "Brightness" for channel 0 of a single-channel render, "Brightness  Ch. 4" for channel 3,
// else the channel's component of the vec3 "Brightness". Null when the render lacks it.
float* BrightnessOf(Render& render, int channel) {
  if (!render.IsOptionEnabled("COLORRGB") && channel == 0) {
    RenderSlider<float>* slider = render.GetFloatSlider("Brightness");
    return slider ? &slider->value : nullptr;
  }
  if (channel == 3) {
    RenderSlider<float>* slider = render.GetFloatSlider("Brightness  Ch. 4");
    return slider ? &slider->value : nullptr;
  }
  RenderSlider<glm::vec3>* slider = render.GetVec3Slider("Brightness");
  return slider ? &slider->value[channel] : nullptr;
}

}  // namespace

void ReportMissingSlider(const char* name) {
  static std::set<std::string> reported;
  if (reported.insert(name).second)
    PrintFunc(1, "The render has no slider \"%s\"; its neutral value is used", name);
}

glm::vec2 Render::GetNativeThreshold(int channel, bool perChannel) {
  if (!ChannelInRange(channel, "GetNativeThreshold")) return glm::vec2(0.0f, 1.0f);
  const Curve k = ChannelCurve(*this, channel, perChannel);
  const float visible = k.Visible();
  // An undefined curve shows nothing below the upper threshold.
  if (std::isnan(visible)) return glm::vec2(k.thresholdHigh, k.thresholdHigh);
  return glm::vec2(std::max(visible, std::max(k.thresholdLow, k.windowLow)), k.thresholdHigh);
}

std::pair<glm::vec4, glm::vec4> Render::GetNativeThresholds(int channelCount) {
  glm::vec4 lows(0.0f), highs(0.0f);
  if (channelCount == 1) {
    const glm::vec2 t = GetNativeThreshold(0, false);
    return {glm::vec4(std::clamp(t.x, 0.0f, 1.0f)), glm::vec4(std::clamp(t.y, 0.0f, 1.0f))};
  }
  for (int i = 0; i < 4 && i < channelCount; ++i) {
    const Curve k = ChannelCurve(*this, i, true);
    const float visible = k.Visible();
    // Here the low end is not raised to the window, only to the threshold.
    const float low = std::isnan(visible) ? k.thresholdHigh : std::max(k.thresholdLow, visible);
    lows[i] = std::clamp(low, 0.0f, 1.0f);
    highs[i] = std::clamp(k.thresholdHigh, 0.0f, 1.0f);
  }
  return {lows, highs};
}

void Render::SaveSliderValue(int channel) {
  if (!ChannelInRange(channel, "SaveSliderValue")) return;
  if (const float* brightness = BrightnessOf(*this, channel)) m_sliderValues[channel] = *brightness;
  for (const RenderSlider<glm::vec4>& slider : m_vec4Sliders) {
    if (slider.name == "RGBA Threshold High")
      m_savedThresholdsHigh[channel] = slider.value[channel];
    if (slider.name == "RGBA Threshold Low") m_savedThresholdsLow[channel] = slider.value[channel];
  }
}

void Render::SetSliderValue(int i, float value) {
  if (!ChannelInRange(i, "SetSliderValue")) return;
  m_sliderValues[i] = value;
}

void Render::ToggleIntensityByChannel(int channel, bool on, IOctreeCore* core) {
  if (!ChannelInRange(channel, "ToggleIntensityByChannel")) return;
  if (float* brightness = BrightnessOf(*this, channel))
    *brightness = on ? m_sliderValues[channel] : kBrightnessOff;

  const int narration = NarrationStateOf(core ? core->GetNarrationPlayer() : nullptr);
  ISessionShare* client = SessionShareOf(core ? core->GetMultiplayerClient() : nullptr);
  VoxelProject* current = core ? core->GetCurrentProject() : nullptr;
  if (client && narration != kRenderNarrationPlaying) {
    // The default stream writer: tab indentation, as peers and narrations hold it.
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), Serialize());
    if (current && current == core->GetAttachedProject())
      client->UpdateAttachedShaderUniforms(text);
    else
      client->UpdateShaderUniforms(text);
  }
  if (IVolumeView* volume = VolumeViewOf(current)) {
    volume->CreateHistogram();
    volume->CalculateColoc();
  }
}

void Render::ToggleThresholdByChannel(unsigned channel, bool on) {
  if (!ChannelInRange(channel, "ToggleThresholdByChannel")) return;
  for (RenderSlider<glm::vec4>& slider : m_vec4Sliders) {
    if (slider.name == "RGBA Threshold High")
      slider.value[int(channel)] = on ? m_savedThresholdsHigh[int(channel)] : kThresholdOff;
    if (slider.name == "RGBA Threshold Low")
      slider.value[int(channel)] = on ? m_savedThresholdsLow[int(channel)] : kThresholdOff;
  }
}
