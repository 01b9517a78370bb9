#version 330 core
// A DVID slice image in grey: each fragment shows the texel it falls in. The transform is
// (width, height, width / 2, height / 2) of the image in pixels.
in vec2 v_uv;
out vec4 o_color;

uniform sampler2D u_texture;
uniform vec4 u_textureTransform;

void main() {
  ivec2 size = max(ivec2(u_textureTransform.xy), ivec2(1));
  ivec2 texel = clamp(ivec2(floor(v_uv * vec2(size))), ivec2(0), size - 1);
  float grey = texelFetch(u_texture, texel, 0).r;
  o_color = vec4(vec3(grey), 1.0);
}
