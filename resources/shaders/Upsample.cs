#version 430
// Regenerates a mask block (image unit 1) from the part u_bbMin .. u_bbMax of an ancestor's
// mask block (image unit 0), in the ancestor's coordinates scaled to 0 .. 1: every voxel takes
// the ancestor voxel at its centre (a nearest copy).
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(binding = 0, r16ui) uniform readonly uimage3D u_ancestor;
layout(binding = 1, r16ui) uniform writeonly uimage3D u_block;

uniform vec3 u_bbMin;
uniform vec3 u_bbMax;

void main() {
  ivec3 v = ivec3(gl_GlobalInvocationID);
  ivec3 size = imageSize(u_block);
  if (any(greaterThanEqual(v, size))) return;
  ivec3 ancestorSize = imageSize(u_ancestor);
  vec3 n = u_bbMin + (vec3(v) + 0.5) / vec3(size) * (u_bbMax - u_bbMin);
  ivec3 a = clamp(ivec3(floor(n * vec3(ancestorSize))), ivec3(0), ancestorSize - 1);
  imageStore(u_block, v, imageLoad(u_ancestor, a));
}
