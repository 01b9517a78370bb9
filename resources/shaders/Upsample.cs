#version 430
// Regenerates a mask block (image unit 1) from the part u_bbMin .. u_bbMax of an ancestor's
// mask block (image unit 0), in the ancestor's coordinates scaled to 0 .. 1: every voxel v
// takes the ancestor voxel at its centre (a nearest copy), that is
//   floor((u_bbMin + (v + 0.5) / size * (u_bbMax - u_bbMin)) * ancestor size),
// computed as floor(u_origin + (v + 0.5) * u_step) with u_origin = u_bbMin * ancestor size and
// u_step = (u_bbMax - u_bbMin) * ancestor size / size, clamped to the ancestor (u_last its
// last voxel). u_size is the block's size.
//
// Built with UPSAMPLE_SHIFT, for the usual octree geometry where u_origin is a whole voxel
// and u_step is 2^-u_shift on every axis: the same voxel is then u_offset + (v >> u_shift),
// which the caller has checked lies inside the ancestor for every voxel of the block. Voxels
// past the block (a dispatch rounded up to whole groups) store nothing, as image stores
// outside an image do.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(binding = 0, r16ui) uniform readonly uimage3D u_ancestor;
layout(binding = 1, r16ui) uniform writeonly uimage3D u_block;

#ifdef UPSAMPLE_SHIFT
uniform ivec3 u_offset;
uniform ivec3 u_shift;

void main() {
  ivec3 v = ivec3(gl_GlobalInvocationID);
  imageStore(u_block, v, imageLoad(u_ancestor, u_offset + (v >> u_shift)));
}
#else
uniform vec3 u_origin;
uniform vec3 u_step;
uniform ivec3 u_last;
uniform ivec3 u_size;

void main() {
  ivec3 v = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(v, u_size))) return;
  ivec3 a = clamp(ivec3(floor(u_origin + (vec3(v) + 0.5) * u_step)), ivec3(0), u_last);
  imageStore(u_block, v, imageLoad(u_ancestor, a));
}
#endif
