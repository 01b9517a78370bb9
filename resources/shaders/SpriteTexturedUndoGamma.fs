#version 330 core
// A textured GUI icon tinted by its colour. Icons are painted in display colours and read
// without sRGB decoding; raising them to 2.2 brings them to the linear colours the rest of
// the GUI draws with.

uniform sampler2D u_texture;
uniform vec4 u_color;

in vec2 v_uv;
out vec4 o_color;

void main() {
  vec4 t = texture(u_texture, v_uv);
  o_color = vec4(pow(t.rgb, vec3(2.2)) * u_color.rgb, t.a * u_color.a);
}
