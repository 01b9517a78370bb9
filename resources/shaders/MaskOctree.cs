#version 430
// Mask blocks of the mask octree: 16-bit ids per voxel (0 none), one block on image unit 0.
// The program is built in one form per kind of pass, chosen by a define, so that each form
// carries only its own work:
//
// - (no define) a stroke on one drawn block: a voxel in the brush, inside the region
//   (u_roibbMin .. u_roibbMax) and kept by every cut plane (when u_considerPlanes) becomes
//   u_maskID, or 0 when u_erase. With u_paintVisible only voxels whose value lies within the
//   thresholds of one of the u_channelCount channels of u_volume are painted; with
//   u_editCurrent only voxels holding 0 or u_maskID change.
// - MASK_PROBE: each voxel in the brush adds one to the counter of its id (binding 5);
//   nothing is written.
// - MASK_CLEAR: voxels holding u_maskID become 0.
// - MASK_MERGE: voxels holding u_idPair.y become u_idPair.x (a merge into the selected id).
// - MASK_DOWNSAMPLE: the part of a parent that one child covers, at half resolution (below).
//
// The edits run over the voxels u_offset + gl_GlobalInvocationID of the block (a stroke or
// probe only over the groups its brush can reach). Each voxel v of the block sits at the
// normalised volume position n = u_bbMin + (v + 0.5) / size * (u_bbMax - u_bbMin), which is
// u_volumeMin + n / u_scale in the volume's object space.
// The brush (type in u_iCubeRotation[3][3]): 0 a sphere of u_radius around u_position; 1 a
// cube of half side u_radius turned by u_iCubeRotation; 2 flat, a sphere cut to the slab
// |dz| <= u_flatStrokeScale / 2. A flat stroke scale above 0 cuts any brush to that slab.
//
// Downsampling: the child on texture unit u_child covers the parent voxels u_octant ..
// u_octant + u_octantSize - 1, its octant (u_treeK 8) or quadrant (u_treeK 4, z not split).
// A parent voxel takes the most frequent non-zero id of the 2 x 2 x 2 (2 x 2 x 1) child voxels
// it covers, the smaller id on ties, so thin masks stay visible; 0 when all are 0.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(binding = 0, r16ui) uniform uimage3D u_block;

#ifdef MASK_DOWNSAMPLE

uniform sampler3D u_child;
uniform ivec3 u_octant;
uniform ivec3 u_octantSize;
uniform int u_treeK;

uint ChildID(ivec3 p) {
  return uint(texelFetch(u_child, p, 0).r * 65535.0 + 0.5);
}

void main() {
  ivec3 local = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(local, u_octantSize))) return;
  ivec3 base = local * 2;
  bool splitZ = u_treeK == 8;
  if (!splitZ) base.z = local.z;
  uint ids[8];
  for (int i = 0; i < 8; ++i) {
    ivec3 d = ivec3(i & 1, (i >> 1) & 1, i >> 2);
    ids[i] = (splitZ || d.z == 0) ? ChildID(base + d) : 0u;
  }
  uint best = 0u;
  int bestCount = 0;
  for (int i = 0; i < 8; ++i) {
    int count = 0;
    for (int j = 0; j < 8; ++j) count += ids[j] == ids[i] ? 1 : 0;
    bool better = count > bestCount || (count == bestCount && ids[i] < best);
    if (ids[i] != 0u && better) {
      best = ids[i];
      bestCount = count;
    }
  }
  imageStore(u_block, u_octant + local, uvec4(best));
}

#else

uniform ivec3 u_offset;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform uint u_maskID;

#if defined(MASK_CLEAR)

void main() {
  ivec3 v = u_offset + ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(v, imageSize(u_block)))) return;
  if (imageLoad(u_block, v).r == u_maskID) imageStore(u_block, v, uvec4(0u));
}

#elif defined(MASK_MERGE)

uniform uvec2 u_idPair;

void main() {
  ivec3 v = u_offset + ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(v, imageSize(u_block)))) return;
  if (imageLoad(u_block, v).r == u_idPair.y) imageStore(u_block, v, uvec4(u_idPair.x));
}

#else

uniform vec3 u_position;
uniform vec3 u_volumeMin;
uniform vec3 u_scale;
uniform float u_radius;
uniform mat4 u_iCubeRotation;
uniform float u_flatStrokeScale;

bool InBrush(vec3 p) {
  vec3 d = p - u_position;
  int type = int(u_iCubeRotation[3][3] + 0.5);
  if (u_flatStrokeScale > 0.0 && abs(d.z) > u_flatStrokeScale * 0.5) return false;
  if (type == 1) {
    vec3 r = mat3(u_iCubeRotation) * d;
    return max(abs(r.x), max(abs(r.y), abs(r.z))) <= u_radius;
  }
  return dot(d, d) <= u_radius * u_radius;
}

#ifdef MASK_PROBE

layout(std430, binding = 5) buffer ProbeCounts {
  uint u_counts[];
};

void main() {
  ivec3 v = u_offset + ivec3(gl_GlobalInvocationID);
  ivec3 size = imageSize(u_block);
  if (any(greaterThanEqual(v, size))) return;
  vec3 n = u_bbMin + (vec3(v) + 0.5) / vec3(size) * (u_bbMax - u_bbMin);
  if (!InBrush(u_volumeMin + n / u_scale)) return;
  atomicAdd(u_counts[imageLoad(u_block, v).r], 1u);
}

#else

uniform vec3 u_roibbMin;
uniform vec3 u_roibbMax;
uniform int u_erase;
uniform int u_editCurrent;
uniform int u_considerPlanes;
uniform int u_planeSize;
uniform vec4 u_planeList[10];
uniform int u_paintVisible;
uniform int u_channelCount;
uniform vec4 u_nativeThresholdLow;
uniform vec4 u_nativeThresholdHigh;
uniform sampler3D u_volume;

bool Visible(ivec3 v) {
  if (u_paintVisible == 0) return true;
  ivec3 size = textureSize(u_volume, 0);
  if (any(greaterThanEqual(v, size))) return false;
  vec4 value = texelFetch(u_volume, v, 0);
  for (int c = 0; c < u_channelCount && c < 4; ++c)
    if (value[c] >= u_nativeThresholdLow[c] && value[c] <= u_nativeThresholdHigh[c]) return true;
  return false;
}

void main() {
  ivec3 v = u_offset + ivec3(gl_GlobalInvocationID);
  ivec3 size = imageSize(u_block);
  if (any(greaterThanEqual(v, size))) return;
  vec3 n = u_bbMin + (vec3(v) + 0.5) / vec3(size) * (u_bbMax - u_bbMin);
  vec3 p = u_volumeMin + n / u_scale;
  if (!InBrush(p)) return;
  if (any(lessThan(n, u_roibbMin)) || any(greaterThan(n, u_roibbMax))) return;
  if (u_considerPlanes == 1)
    for (int i = 0; i < u_planeSize && i < 10; ++i)
      if (dot(u_planeList[i].xyz, p) + u_planeList[i].w < 0.0) return;
  if (!Visible(v)) return;
  if (u_editCurrent == 1) {
    uint current = imageLoad(u_block, v).r;
    if (current != 0u && current != u_maskID) return;
  }
  imageStore(u_block, v, uvec4(u_erase == 1 ? 0u : u_maskID));
}

#endif
#endif
#endif
