#version 330 core
// A glowing tube: brightest along the axis, darker towards its silhouette.
in float g_across;
in vec4 g_color;
out vec4 o_color;

void main() {
  float facing = sqrt(max(1.0 - g_across * g_across, 0.0));
  o_color = vec4(g_color.rgb * (0.35 + 0.65 * facing), g_color.a);
}
