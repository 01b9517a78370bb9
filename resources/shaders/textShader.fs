#version 330 core
// Glyph atlas texels hold the outline coverage in red and the glyph coverage in green: the
// glyph takes the text colour, the outline around it is black, both fade with coverage.

uniform sampler2D u_texture;

in vec2 v_uv;
in vec4 v_color;

out vec4 o_color;

void main() {
  vec2 coverage = texture(u_texture, v_uv).rg;
  float alpha = max(coverage.r, coverage.g);
  vec3 rgb = alpha > 0.0 ? v_color.rgb * (coverage.g / alpha) : vec3(0.0);
  o_color = vec4(rgb, alpha * v_color.a);
}
