#version 330 core
// A glowing stroke: full colour along its middle, fading towards its edges.
in float g_across;
in vec4 g_color;
out vec4 o_color;

void main() {
  o_color = vec4(g_color.rgb, g_color.a * (1.0 - 0.5 * g_across * g_across));
}
