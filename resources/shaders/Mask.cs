#version 430
// Cull pass of the octree driver: cuts one mask label to what the view shows. A voxel is in
// the region when u_roiITransform maps its normalised volume position (its centre between
// u_bbMin and u_bbMax) into [0,1]^3 and, where a watertight bound is set (not -1), it lies
// strictly between u_rangeMin and u_rangeMax on that axis. Its value passes when some
// channel lies inside that channel's native thresholds (u_nativeThresholdLow/High; the
// values of u_voxels normalised to the type's maximum).
//
// With u_cullPaint 1 a voxel carrying label u_cullValue keeps it when in the region and
// passing, else becomes 0; every other voxel keeps its label. Without it the rule of the
// mesh build's label form holds: the label where in the region (and, with u_cullOnly 0,
// passing), else 0. The labels are read from u_mask (the block's own mask when u_maskType is
// 1, else the volume's mask at the voxel's position) and written to u_outLabels (image unit
// 2, r16) at the same place.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(binding = 2, r16) uniform writeonly image3D u_outLabels;

uniform sampler3D u_mask;
uniform sampler3D u_voxels;

uniform mat4 u_roiITransform;
uniform ivec3 u_rasterSize;
uniform int u_channelCount;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform ivec3 u_rangeMin;
uniform ivec3 u_rangeMax;
uniform int u_cullOnly;
uniform int u_cullValue;
uniform int u_cullPaint;
uniform float u_maskType;
uniform vec4 u_nativeThresholdLow;
uniform vec4 u_nativeThresholdHigh;

void main() {
  ivec3 v = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(v, u_rasterSize))) return;

  vec3 position = u_bbMin + (vec3(v) + 0.5) / vec3(u_rasterSize) * (u_bbMax - u_bbMin);
  vec3 p = (u_roiITransform * vec4(position, 1.0)).xyz;
  bool inRegion = all(greaterThanEqual(p, vec3(0.0))) && all(lessThanEqual(p, vec3(1.0)));
  for (int a = 0; a < 3; ++a) {
    if (u_rangeMin[a] >= 0 && v[a] <= u_rangeMin[a]) inRegion = false;
    if (u_rangeMax[a] >= 0 && v[a] >= u_rangeMax[a]) inRegion = false;
  }

  vec4 value = texelFetch(u_voxels, v, 0);
  bool passes = false;
  for (int c = 0; c < max(u_channelCount, 1) && c < 4; ++c)
    if (value[c] >= u_nativeThresholdLow[c] && value[c] <= u_nativeThresholdHigh[c]) passes = true;

  ivec3 at = v;
  uint label;
  if (u_maskType > 0.5) {
    label = uint(texelFetch(u_mask, v, 0).r * 65535.0 + 0.5);
  } else {
    ivec3 maskSize = textureSize(u_mask, 0);
    at = clamp(ivec3(position * vec3(maskSize)), ivec3(0), maskSize - 1);
    label = uint(texelFetch(u_mask, at, 0).r * 65535.0 + 0.5);
  }

  uint result;
  if (u_cullPaint == 1) {
    if (label != uint(u_cullValue)) return;
    result = inRegion && passes ? label : 0u;
  } else {
    result = inRegion && (u_cullOnly == 1 || passes) ? label : 0u;
  }
  imageStore(u_outLabels, at, vec4(float(result) / 65535.0));
}
