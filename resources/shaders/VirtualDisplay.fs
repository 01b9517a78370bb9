#version 330 core
// A panel of the virtual display: its view's frame buffer tinted by the colour (brightness
// and fade).

uniform sampler2D u_texture;
uniform vec4 u_color;

in vec2 v_uv;
out vec4 o_color;

void main() {
  o_color = texture(u_texture, v_uv) * u_color;
}
