#version 330 core
// The transfer-function editor's histogram: per intensity bin the tallest of the project's
// four series, drawn in the transfer function's colour (u_colors, 256 entries sampled from
// it), the opacity curve (the table's alpha) and the opacity anchors as dots in
// u_opacityColor. Only the first 64 anchors are shown.

uniform vec4 u_histogram[256];
uniform vec4 u_colors[256];
uniform vec2 u_opacityAnchors[64];
uniform int u_numOpacityAnchors;
uniform vec4 u_opacityColor;
uniform vec2 u_dimensionsInPixels;  // half size in pixels

in vec2 v_uv;
out vec4 o_color;

void main() {
  int bin = clamp(int(v_uv.x * 256.0), 0, 255);
  vec2 at = vec2(v_uv.x, 1.0 - v_uv.y);  // position right, opacity up
  vec2 pixels = max(2.0 * u_dimensionsInPixels, vec2(1.0));
  vec4 series = u_histogram[bin];
  float height = max(max(series.x, series.y), max(series.z, series.w));
  vec4 colour = u_colors[bin];
  vec4 result = vec4(colour.rgb * 0.2, 0.7);
  if (at.y <= height) result = vec4(colour.rgb, 1.0);
  if (abs(at.y - colour.a) * pixels.y < 1.5) result = u_opacityColor;
  int anchors = min(u_numOpacityAnchors, 64);
  for (int i = 0; i < anchors; ++i) {
    if (length((at - u_opacityAnchors[i]) * pixels) < 7.0) result = u_opacityColor;
  }
  o_color = result;
}
