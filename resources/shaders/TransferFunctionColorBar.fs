#version 330 core
// The transfer-function editor's colour bar: the transfer function's colour along x, from the
// 256-entry table u_colors.

uniform vec4 u_colors[256];

in vec2 v_uv;
out vec4 o_color;

void main() {
  int entry = clamp(int(v_uv.x * 256.0), 0, 255);
  o_color = vec4(u_colors[entry].rgb, 1.0);
}
