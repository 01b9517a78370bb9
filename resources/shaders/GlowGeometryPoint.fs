#version 330 core
// A glowing disc: full colour in the middle, fading to the rim.
in vec2 g_offset;
in vec4 g_color;
out vec4 o_color;

void main() {
  float d = length(g_offset);
  if (d > 1.0) discard;
  o_color = vec4(g_color.rgb, g_color.a * (1.0 - smoothstep(0.6, 1.0, d)));
}
