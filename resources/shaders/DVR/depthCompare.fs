#version 330 core
// The scene distances of this frame against those of the frame before, pixel by pixel: a
// fragment passes (and the caller's occlusion query counts it) only where they differ.
out vec4 o_color;

uniform sampler2D u_texture;
uniform sampler2D u_previous;

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  if (texelFetch(u_texture, pixel, 0).r == texelFetch(u_previous, pixel, 0).r) discard;
  o_color = vec4(1.0);
}
