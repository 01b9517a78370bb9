#version 330 core
// A scroll window's bar: a thumb along the right edge (vertical) or the bottom edge
// (horizontal) sized by the visible share of the content and placed by the offset; the
// window's background shows while a pointer is on the bar strip.

uniform vec4 u_color;
uniform float u_offset;
uniform float u_scrollingLength;
uniform int u_scrollBarDirection;
uniform int u_showBackground;
uniform vec2 u_dimensionsInPixels;
uniform mat3 u_local2dTransform;

in vec2 v_uv;
out vec4 o_color;

void main() {
  bool vertical = u_scrollBarDirection == 1;
  float windowLength = vertical ? 2.0 * u_local2dTransform[1][1] : 2.0 * u_local2dTransform[0][0];
  float share = u_scrollingLength > 0.0 ? clamp(windowLength / u_scrollingLength, 0.05, 1.0) : 1.0;
  float start = u_scrollingLength > 0.0 ? clamp(u_offset / u_scrollingLength, 0.0, 1.0 - share) : 0.0;
  float along = vertical ? v_uv.y : v_uv.x;
  float across = vertical ? v_uv.x : v_uv.y;
  float strip = step(1.0 - 8.0 / max(vertical ? u_dimensionsInPixels.x : u_dimensionsInPixels.y, 8.0), across);
  float thumb = strip * step(start, along) * step(along, start + share) * step(share, 0.999);
  float background = float(u_showBackground) * strip * 0.3;
  o_color = vec4(u_color.rgb, u_color.a * max(thumb, background));
}
