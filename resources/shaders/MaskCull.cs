#version 430
// Mask-cull pass of the mesh build: decides, voxel by voxel of one enlarged block raster,
// what lies inside the surface that marching cubes will extract.
//
// A voxel is in the region when u_roiITransform maps its normalised volume position (its
// centre between u_bbMin and u_bbMax, u_rasterSize voxels) into [0,1]^3. Where a watertight
// bound is set (not -1) the voxel must also lie strictly between u_rangeMin and u_rangeMax
// on that axis, so the voxels on the bounds are outside and the surface closes at the
// region's cut faces. A value passes when u_nativeThreshold.x <= value <= u_nativeThreshold.y,
// the value being channel u_channel of u_voxels (normalised to its type's maximum).
//
// Byte form (u_splitByID 0): writes 255 when in the region, passing, and (when u_positiveMask
// and u_maskType are 1) carrying a mask label other than 0; else 0. The byte is the one at
// u_channel * u_bpChn within the voxel, in u_outBytes (r8, one texel per byte).
// Label form (u_splitByID 1): writes the voxel's mask label when in the region (and, with
// u_cullOnly 0, passing), else 0, into u_outLabels (r16, one texel per voxel). With
// u_intensityLabels 1 the label is the voxel's own value in 16 bits instead (meshes by
// intensity level).
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(binding = 1, r8) uniform writeonly image3D u_outBytes;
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
uniform float u_positiveMask;
uniform int u_channel;
uniform int u_bpChn;
uniform int u_splitByID;
uniform int u_cullOnly;
uniform int u_intensityLabels;
uniform float u_maskType;
uniform vec2 u_nativeThreshold;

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

  float value = texelFetch(u_voxels, v, 0)[clamp(u_channel, 0, 3)];
  bool passes = value >= u_nativeThreshold.x && value <= u_nativeThreshold.y;
  uint label = u_maskType > 0.5 ? uint(texelFetch(u_mask, v, 0).r * 65535.0 + 0.5) : 0u;
  if (u_intensityLabels == 1) label = uint(value * 65535.0 + 0.5);

  if (u_splitByID == 1) {
    uint result = inRegion && (u_cullOnly == 1 || passes) ? label : 0u;
    imageStore(u_outLabels, v, vec4(float(result) / 65535.0));
  } else {
    bool masked = u_positiveMask > 0.5 && u_maskType > 0.5 ? label != 0u : true;
    int bytesPerVoxel = u_channelCount * u_bpChn;
    ivec3 at = ivec3(v.x * bytesPerVoxel + u_channel * u_bpChn, v.y, v.z);
    imageStore(u_outBytes, at, vec4(inRegion && passes && masked ? 1.0 : 0.0));
  }
}
