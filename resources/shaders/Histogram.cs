#version 430
// Histogram pass of the octree driver: one invocation per voxel of one block (u_voxels on
// unit 0), counting each channel's value into its bin of this block's histogram.
//
// Layout (binding 4): for block u_listItem, channel c and bin k the counter at
// (u_listItem * u_channelCount + c) * u_resolution + k; after all blocks' bins, at
// u_offset + u_listItem, the block's voxels whose first channel falls outside its threshold
// (the pore count behind the porosity).
//
// A voxel counts when its centre lies in the region (u_roiITransform maps its normalised
// volume position into [0,1]^3) and, with u_useMask, carries mask label u_maskID. A channel
// value outside (u_threshold_low, u_threshold_high) counts in bin 0; otherwise it is mapped
// through the window, raised to the contrast and scaled by the brightness, as the view
// shows it. Bins: value * 255 for 256 bins; with more bins (the intensity list) the data
// value itself, value * u_valueMax.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(std430, binding = 4) buffer HistogramCounters { uint h_counts[]; };

uniform sampler3D u_voxels;
uniform sampler3D u_mask;
uniform vec4 u_intensity;
uniform vec4 u_contrast;
uniform vec4 u_threshold_low;
uniform vec4 u_threshold_high;
uniform vec4 u_window_low;
uniform vec4 u_window_high;
uniform int u_useMask;
uniform uint u_maskID;
uniform float u_maskType;
uniform int u_channelCount;
uniform uint u_offset;
uniform int u_resolution;
uniform int u_listItem;
uniform float u_valueMax;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_roiITransform;

uint MaskLabel(ivec3 v, vec3 position) {
  if (u_maskType > 0.5) return uint(texelFetch(u_mask, v, 0).r * 65535.0 + 0.5);
  ivec3 size = textureSize(u_mask, 0);
  ivec3 at = clamp(ivec3(position * vec3(size)), ivec3(0), size - 1);
  return uint(texelFetch(u_mask, at, 0).r * 65535.0 + 0.5);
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
  float scale = u_resolution > 256 ? u_valueMax : float(u_resolution - 1);
  uint base = uint(u_listItem * u_channelCount) * uint(u_resolution);
  for (int c = 0; c < u_channelCount && c < 4; ++c) {
    float x = value[c];
    if (x < u_threshold_low[c] || x > u_threshold_high[c]) {
      if (c == 0) atomicAdd(h_counts[u_offset + uint(u_listItem)], 1u);
      x = 0.0;
    } else {
      float width = u_window_high[c] - u_window_low[c];
      x = width > 0.0 ? clamp((x - u_window_low[c]) / width, 0.0, 1.0) : 0.0;
      x = clamp(pow(x, max(u_contrast[c], 1e-6)) * u_intensity[c], 0.0, 1.0);
    }
    int bin = clamp(int(x * scale + 0.5), 0, u_resolution - 1);
    atomicAdd(h_counts[base + uint(c * u_resolution + bin)], 1u);
  }
}
