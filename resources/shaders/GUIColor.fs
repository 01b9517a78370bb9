#version 330 core
// A flat GUI quad in its colour with rounded corners of u_radius pixels; brighter while
// hovered.

uniform vec4 u_color;
uniform float u_focus;
uniform float u_radius;
uniform vec2 u_dimensionsInPixels;  // half size in pixels

in vec2 v_uv;
out vec4 o_color;

void main() {
  vec2 p = abs(v_uv * 2.0 - 1.0) * u_dimensionsInPixels;
  vec2 corner = max(p - (u_dimensionsInPixels - u_radius), 0.0);
  float inside = clamp(u_radius - length(corner) + 0.5, 0.0, 1.0);
  o_color = vec4(u_color.rgb * (1.0 + 0.25 * u_focus), u_color.a * inside);
}
