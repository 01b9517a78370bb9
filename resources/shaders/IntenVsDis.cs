#version 430
// Intensity-versus-distance pass of the octree driver, for the ray caster. The ray caster's
// box (u_boxITransform maps the volume's object space into the box's local cube [-1,1]^3)
// carries a grid of u_planeRes rays along its local y axis, from y = +1 to y = -1, each cut
// into u_disIntervalCount equal intervals. Every voxel inside the box adds to the triple of
// its ray s (grid cell of local x, z; row-major) and interval i, at (s * I + i) * 3 (binding
// 1): its intensity (the channels weighted by u_weights, in the stored counts: 0 .. 255 for
// 8-bit data, 0 .. 65535 for 16-bit, u_valueMax) times u_voxelWeight, u_voxelWeight when that
// intensity is not 0, and u_voxelWeight. Blocks of every level share the one table: a coarse
// voxel stands for u_voxelWeight finest ones. Counts, not a 0 .. 255 share of the type's range:
// a 16-bit stack's noise floor (some 100 counts) and the objects over it (a few hundred to a
// few thousand) would all round to 0 or to a handful of levels there, and the ray caster
// would find no surface at all.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(std430, binding = 1) buffer DistanceCounters { uint d_counts[]; };

uniform sampler3D u_voxels;
uniform int u_disIntervalCount;
uniform mat4 u_boxITransform;
uniform vec3 u_objectDimensions;
uniform vec3 u_volumeMin;
uniform vec2 u_planeRes;
uniform vec4 u_weights;
uniform float u_valueMax;
uniform uint u_voxelWeight;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform mat4 u_roiITransform;

void main() {
  ivec3 v = ivec3(gl_GlobalInvocationID);
  ivec3 size = textureSize(u_voxels, 0);
  if (any(greaterThanEqual(v, size))) return;
  vec3 position = u_bbMin + (vec3(v) + 0.5) / vec3(size) * (u_bbMax - u_bbMin);
  vec3 object = u_volumeMin + position * u_objectDimensions;
  vec3 local = (u_boxITransform * vec4(object, 1.0)).xyz;
  if (any(lessThan(local, vec3(-1.0))) || any(greaterThan(local, vec3(1.0)))) return;

  ivec2 grid = max(ivec2(u_planeRes), ivec2(1));
  ivec2 cell = clamp(ivec2((local.xz + 1.0) * 0.5 * vec2(grid)), ivec2(0), grid - 1);
  int intervals = max(u_disIntervalCount, 1);
  int i = clamp(int((1.0 - local.y) * 0.5 * float(intervals)), 0, intervals - 1);
  uint s = uint(cell.y * grid.x + cell.x);
  uint at = (s * uint(intervals) + uint(i)) * 3u;

  float valueMax = u_valueMax > 0.0 ? u_valueMax : 255.0;
  uint intensity =
      uint(clamp(dot(texelFetch(u_voxels, v, 0), u_weights), 0.0, 1.0) * valueMax + 0.5);
  atomicAdd(d_counts[at], intensity * u_voxelWeight);
  if (intensity != 0u) atomicAdd(d_counts[at + 1u], u_voxelWeight);
  atomicAdd(d_counts[at + 2u], u_voxelWeight);
}
