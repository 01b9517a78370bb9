#version 450
// Before and after the distance propagation of automatic counting.
// u_preProcess 1: image unit 1 holds the smoothed tile (r8). Foreground is a value of at least
// max(1, round(255 * u_threshold)) in bytes. Image unit 2 (rgba8) receives for every
// background voxel its own coordinates with alpha 1 (a seed), for foreground "no seed yet"
// (alpha 0). Coordinates are stored as bytes, so tiles are at most 256 voxels per axis.
// u_preProcess 0: image unit 2 holds the propagated nearest seeds; image unit 1 receives 0
// for background and min(255, 128 + floor(8 * (d - 1))) for foreground, d being the distance
// to the nearest seed in voxels weighted by u_voxelSize / its smallest component (255 when no
// seed reached the voxel). Foreground thus starts at 128 and rises towards the centres.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 1, r8) uniform image3D u_field;
layout(binding = 2, rgba8) uniform image3D u_seeds;
uniform ivec3 u_resultSize;
uniform float u_threshold;
uniform int u_preProcess;
uniform vec3 u_voxelSize;

void main() {
  ivec3 at = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(at, u_resultSize))) return;
  if (u_preProcess != 0) {
    float level = max(1.0, round(255.0 * u_threshold));
    float value = round(imageLoad(u_field, at).r * 255.0);
    bool foreground = value >= level;
    imageStore(u_seeds, at, foreground ? vec4(0.0) : vec4(vec3(at) / 255.0, 1.0));
    return;
  }
  vec4 seed = imageLoad(u_seeds, at);
  float result = 255.0;
  if (seed.a > 0.5) {
    vec3 weight = u_voxelSize / max(min(min(u_voxelSize.x, u_voxelSize.y), u_voxelSize.z), 1e-30);
    vec3 delta = (round(seed.rgb * 255.0) - vec3(at)) * weight;
    float d = length(delta);
    result = d == 0.0 ? 0.0 : min(255.0, 128.0 + floor(8.0 * (d - 1.0)));
  }
  imageStore(u_field, at, vec4(result / 255.0));
}
