#version 330 core
// A plane of volume data: the slice pass already coloured the texture with the render's
// palette or channel colours and stored the intensity in alpha. Where no voxel was found
// the plane stays clear.
in vec2 v_uv;
out vec4 o_color;

uniform sampler2D u_texture;

void main() {
  vec4 slice = texture(u_texture, v_uv);
  o_color = vec4(slice.rgb, slice.a > 0.0 ? 1.0 : 0.0);
}
