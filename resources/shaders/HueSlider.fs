#version 330 core
// The hue slider's track: every hue from 0 degrees (left, red) to 360 (right), at full
// saturation and value.

in vec2 v_uv;
out vec4 o_color;

void main() {
  float h = clamp(v_uv.x, 0.0, 1.0) * 6.0;
  vec3 rgb = clamp(vec3(abs(h - 3.0) - 1.0, 2.0 - abs(h - 2.0), 2.0 - abs(h - 4.0)), 0.0, 1.0);
  o_color = vec4(rgb, 1.0);
}
