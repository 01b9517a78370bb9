#version 330 core
// Billboards and planes: the texture as it is, opaque; the vertex colour does not tint it.
uniform sampler2D u_texture;
in vec2 v_uv;
out vec4 o_color;

void main() {
  o_color = vec4(texture(u_texture, v_uv).rgb, 1.0);
}
