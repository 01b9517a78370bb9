#version 330 core
// Full-screen pass of the FXAA filter over the quad.

in vec2 a_pos;
in vec2 a_uv;

uniform vec4 u_textureTransform;  // offset u, v, scale u, v

out vec2 v_uv;

void main() {
  vec2 uv = u_textureTransform.xy + a_uv * u_textureTransform.zw;
  // The quad's v grows downwards, a texture's upwards: without the flip the copy would be
  // drawn upside down.
  v_uv = vec2(uv.x, 1.0 - uv.y);
  // On the far plane, so the pass survives a less-or-equal depth test.
  gl_Position = vec4(a_pos, -1.0, 1.0);
}
