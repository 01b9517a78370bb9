#version 330 core
// A textured GUI sprite (a tool's icon) tinted by its colour; brighter while hovered.

uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_focus;

in vec2 v_uv;
out vec4 o_color;

void main() {
  vec4 c = texture(u_texture, v_uv) * u_color;
  o_color = vec4(c.rgb * (1.0 + 0.25 * u_focus), c.a);
}
