#version 330 core
// A histogram: 256 bins of four series each, mixed into a colour by u_colorMatrix; x beyond
// the thresholds is dimmed.

uniform vec4 u_histogram[256];
uniform mat4 u_colorMatrix;
uniform vec2 u_xThresholds;
uniform vec4 u_color;

in vec2 v_uv;
out vec4 o_color;

void main() {
  int bin = clamp(int(v_uv.x * 256.0), 0, 255);
  vec4 values = u_histogram[bin];
  float height = 1.0 - v_uv.y;
  vec4 present = step(vec4(height), values);
  vec4 mixed = u_colorMatrix * present;
  float inside = step(u_xThresholds.x, v_uv.x) * step(v_uv.x, u_xThresholds.y);
  float alpha = max(max(present.x, present.y), max(present.z, present.w));
  o_color = vec4(mixed.rgb * mix(0.35, 1.0, inside), alpha * u_color.a);
}
