#version 330 core
// Alpha planes: the texture blended by its alpha. With u_ignoreDepth 1 the plane is written
// at the nearest depth, so it stays in front of the room and the volumes (the HUD). A texel
// with no cover at all writes nothing, depth included, or a panel's clear parts would hide
// whatever is drawn after it.
uniform sampler2D u_texture;
uniform int u_ignoreDepth;
in vec2 v_uv;
out vec4 o_color;

void main() {
  o_color = texture(u_texture, v_uv);
  if (o_color.a <= 0.0) discard;
  gl_FragDepth = u_ignoreDepth == 1 ? 0.0 : gl_FragCoord.z;
}
