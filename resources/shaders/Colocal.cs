#version 430
// Colocalisation pass of the octree driver: per block (u_listItem) three counters at binding
// 2: the voxels where both channels u_chn1 and u_chn2 lie inside their thresholds, those
// where u_chn1 does, and those where u_chn2 does. The driver forms the overlap fractions
// (both / first, both / second). Region and mask as in the histogram pass.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(std430, binding = 2) buffer ColocCounters { uint c_counts[]; };

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform vec4 u_threshold_low;
uniform vec4 u_threshold_high;
uniform int u_useMask;
uniform uint u_maskID;
uniform float u_maskType;
uniform int u_chn1;
uniform int u_chn2;
uniform int u_listItem;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_roiITransform;

uint MaskLabel(ivec3 v, vec3 position) {
  if (u_maskType > 0.5) return uint(texelFetch(u_mask, v, 0).r * 65535.0 + 0.5);
  ivec3 size = textureSize(u_mask, 0);
  ivec3 at = clamp(ivec3(position * vec3(size)), ivec3(0), size - 1);
  return uint(texelFetch(u_mask, at, 0).r * 65535.0 + 0.5);
}

bool Inside(vec4 value, int c) {
  c = clamp(c, 0, 3);
  return value[c] > u_threshold_low[c] && value[c] <= u_threshold_high[c];
}

void main() {
  ivec3 v = ivec3(gl_GlobalInvocationID);
  ivec3 size = textureSize(u_voxels, 0);
  if (any(greaterThanEqual(v, size))) return;
  vec3 position = u_bbMin + (vec3(v) + 0.5) / vec3(size) * (u_bbMax - u_bbMin);
  vec3 p = (u_roiITransform * vec4(position, 1.0)).xyz;
  if (any(lessThan(p, vec3(0.0))) || any(greaterThan(p, vec3(1.0)))) return;
  if (u_useMask == 1 && MaskLabel(v, position) != u_maskID) return;

  vec4 value = texelFetch(u_voxels, v, 0);
  bool a = Inside(value, u_chn1);
  bool b = Inside(value, u_chn2);
  uint base = uint(u_listItem) * 3u;
  if (a && b) atomicAdd(c_counts[base], 1u);
  if (a) atomicAdd(c_counts[base + 1u], 1u);
  if (b) atomicAdd(c_counts[base + 2u], 1u);
}
