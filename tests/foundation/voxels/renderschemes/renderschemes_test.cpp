// The native threshold of a render (no GL: the sliders alone).
#include "foundation/voxels/renderschemes/renderschemes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

template <typename T>
RenderSlider<T> Slider(const std::string& name, T value) {
  RenderSlider<T> s;
  s.name = name;
  s.value = value;
  return s;
}

// A render with the single-channel sliders of the curve and the per-channel limits.
RenderSchemes::Render MakeRender(float contrast, glm::vec2 threshold, float brightness,
                                 glm::vec2 window) {
  RenderSchemes::Render r;
  r.GetFloatVect()->push_back(Slider("Contrast", contrast));
  r.GetFloatVect()->push_back(Slider("Brightness", brightness));
  r.GetFloatVect()->push_back(Slider("Brightness  Ch. 4", 0.5f));
  r.GetVect4()->push_back(Slider("Contrast", glm::vec4(1.0f, 2.0f, 1.0f, 1.0f)));
  r.GetVect2()->push_back(Slider("Threshold", threshold));
  r.GetVect2()->push_back(Slider("Window", window));
  r.GetVect4()->push_back(Slider("RGBA Threshold Low", glm::vec4(0.3f, 0.0f, 0.0f, 0.0f)));
  r.GetVect4()->push_back(Slider("RGBA Threshold High", glm::vec4(0.8f, 1.0f, 1.0f, 1.0f)));
  r.GetVect4()->push_back(Slider("RGBA Window Low", glm::vec4(0.0f, 0.1f, 0.0f, 0.0f)));
  r.GetVect4()->push_back(Slider("RGBA Window High", glm::vec4(1.0f, 0.9f, 1.0f, 1.0f)));
  r.GetVect3()->push_back(Slider("Brightness", glm::vec3(1.0f, 0.25f, 1.0f)));
  return r;
}

TEST(RenderNativeThreshold, InvertsTheDisplayCurve) {
  const float step = 1.5259022e-05f;
  struct Case {
    std::string name;
    RenderSchemes::Render render;
    int channel;
    bool perChannel;
    glm::vec2 want;
  };
  const std::vector<Case> cases = {
      // The curve shows everything above the window's low end at once: the threshold holds.
      {"threshold", MakeRender(1.0f, {0.2f, 0.9f}, 1.0f, {0.0f, 1.0f}), 0, false, {0.2f, 0.9f}},
      // A dim render shows nothing below where b * v^c reaches one display step.
      {"dim",
       MakeRender(2.0f, {0.0f, 1.0f}, 1e-4f, {0.0f, 1.0f}),
       0,
       false,
       {std::pow(step / 1e-4f, 0.5f), 1.0f}},
      // Per channel: channel 0's own threshold limits narrow the global ones.
      {"channel 0", MakeRender(1.0f, {0.2f, 0.9f}, 1.0f, {0.0f, 1.0f}), 0, true, {0.3f, 0.8f}},
      // Channel 1: its contrast factor 2, brightness 0.25 and window 0.1..0.9.
      {"channel 1",
       MakeRender(1.0f, {0.0f, 1.0f}, 1e-3f, {0.0f, 1.0f}),
       1,
       true,
       {0.1f + 0.8f * std::pow(step / 2.5e-4f, 0.5f), 1.0f}},
  };
  for (Case c : cases) {
    const glm::vec2 got = c.render.GetNativeThreshold(c.channel, c.perChannel);
    EXPECT_NEAR(got.x, c.want.x, 1e-6f) << c.name;
    EXPECT_NEAR(got.y, c.want.y, 1e-6f) << c.name;
  }
  // A render without the curve's sliders takes their neutral values: the neutral curve.
  RenderSchemes::Render bare;
  EXPECT_EQ(bare.GetNativeThreshold(0, false), glm::vec2(1.5259022e-05f, 1.0f));
}

}  // namespace
