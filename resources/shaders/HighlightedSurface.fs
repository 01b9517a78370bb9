#version 330 core
uniform vec4 u_highlightColor;
uniform float u_mode;

out vec4 o_color;

void main() {
  o_color = u_highlightColor;
}
