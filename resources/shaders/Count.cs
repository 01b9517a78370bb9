#version 430
// Count pass of the octree driver: per block (u_listItem) one counter per 16-bit mask label
// at binding 3 (index u_listItem * 65536 + label), counting the block's voxels in the region
// by the label they carry (label 0: unlabelled). The driver weights each block's counts by the
// volume one of its voxels covers.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(std430, binding = 3) buffer CountCounters { uint n_counts[]; };

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform float u_maskType;
uniform int u_listItem;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_roiITransform;

void main() {
  ivec3 v = ivec3(gl_GlobalInvocationID);
  ivec3 size = textureSize(u_voxels, 0);
  if (any(greaterThanEqual(v, size))) return;
  vec3 position = u_bbMin + (vec3(v) + 0.5) / vec3(size) * (u_bbMax - u_bbMin);
  vec3 p = (u_roiITransform * vec4(position, 1.0)).xyz;
  if (any(lessThan(p, vec3(0.0))) || any(greaterThan(p, vec3(1.0)))) return;
  uint label;
  if (u_maskType > 0.5) {
    label = uint(texelFetch(u_mask, v, 0).r * 65535.0 + 0.5);
  } else {
    ivec3 maskSize = textureSize(u_mask, 0);
    ivec3 at = clamp(ivec3(position * vec3(maskSize)), ivec3(0), maskSize - 1);
    label = uint(texelFetch(u_mask, at, 0).r * 65535.0 + 0.5);
  }
  atomicAdd(n_counts[uint(u_listItem) * 65536u + min(label, 65535u)], 1u);
}
