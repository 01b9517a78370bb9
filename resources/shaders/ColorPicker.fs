#version 330 core
// The colour picker's field for the hue colour u_color: saturation grows to the right (white
// at the left edge), value grows upwards (black at the bottom edge), so the top-right corner
// is the hue colour itself. The editor reads back what this draws.

uniform vec3 u_color;

in vec2 v_uv;
out vec4 o_color;

void main() {
  float saturation = clamp(v_uv.x, 0.0, 1.0);
  float value = clamp(1.0 - v_uv.y, 0.0, 1.0);
  o_color = vec4(mix(vec3(1.0), u_color, saturation) * value, 1.0);
}
