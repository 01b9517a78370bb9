#version 330 core
// A check box: an outlined square, filled in its colour while checked, greyed when disabled.

uniform vec4 u_color;
uniform float u_focus;
uniform float u_checked;
uniform float u_enabled;
uniform vec2 u_dimensionsInPixels;

in vec2 v_uv;
out vec4 o_color;

void main() {
  vec2 p = abs(v_uv * 2.0 - 1.0) * u_dimensionsInPixels;
  float border = step(u_dimensionsInPixels.x - 3.0, p.x) + step(u_dimensionsInPixels.y - 3.0, p.y);
  float inner = step(max(p.x / u_dimensionsInPixels.x, p.y / u_dimensionsInPixels.y), 0.6);
  vec3 rgb = u_color.rgb * (1.0 + 0.25 * u_focus);
  float a = max(min(border, 1.0), inner * u_checked);
  o_color = vec4(mix(vec3(0.4), rgb, u_enabled), u_color.a * a);
}
