#version 330 core
// A textured GUI quad tinted by its colour whose opacity breathes once a second (u_time in
// seconds): the key-frame cursor while it stands between key frames.

uniform sampler2D u_texture;
uniform vec4 u_color;
uniform float u_focus;
uniform float u_time;

in vec2 v_uv;
out vec4 o_color;

void main() {
  vec4 c = texture(u_texture, v_uv) * u_color;
  float pulse = 0.55 + 0.45 * sin(6.2831853 * u_time);
  o_color = vec4(c.rgb * (1.0 + 0.25 * u_focus), c.a * pulse);
}
