#version 330 core
// A slider track: filled in its colour up to the value (u_value, 0..1), faint after it.

uniform vec4 u_color;
uniform float u_value;

in vec2 v_uv;
out vec4 o_color;

void main() {
  float filled = step(v_uv.x, u_value);
  o_color = vec4(u_color.rgb, u_color.a * mix(0.3, 1.0, filled));
}
