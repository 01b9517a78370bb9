#version 430
// Mask blocks of the mask octree: 16-bit ids per voxel (0 none), one block on image unit 0.
//
// Sample mode 0, an edit of one drawn block. Each voxel v of the block sits at the normalised
// volume position n = u_bbMin + (v + 0.5) / size * (u_bbMax - u_bbMin), which is
// u_volumeMin + n / u_scale in the volume's object space.
// - u_clear 1: voxels holding u_maskID become 0.
// - u_idPair (a, b) with b not 0: voxels holding b become a (a merge into the selected id).
// - u_probe 1: each voxel in the brush adds one to the counter of its id (binding 5); nothing
//   is written.
// - Otherwise a stroke: a voxel in the brush, inside the region (u_roibbMin .. u_roibbMax)
//   and kept by every cut plane (when u_considerPlanes) becomes u_maskID, or 0 when
//   u_erase. With u_paintVisible only voxels whose value lies within the thresholds of one of
//   the u_channelCount channels of u_volume are painted; with u_editCurrent only voxels
//   holding 0 or u_maskID change.
// The brush (type in u_iCubeRotation[3][3]): 0 a sphere of u_radius around u_position; 1 a
// cube of half side u_radius turned by u_iCubeRotation; 2 flat, a sphere cut to the slab
// |dz| <= u_flatStrokeScale / 2. A flat stroke scale above 0 cuts any brush to that slab.
//
// Sample mode 1, downsampling: the parent on image unit 0 at half resolution from the
// children whose bit is set in u_bitMask (u_mask0 .. u_mask7), each child covering the octant
// (K = 8) or quadrant (K = 4, z not split) that its index gives (bit 0 upper x, bit 1 upper
// y, bit 2 upper z). A parent voxel takes the most frequent non-zero id of the child voxels
// it covers, the smaller id on ties, so thin masks stay visible; 0 when all are 0. Voxels of
// unflagged children stay as they are.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(binding = 0, r16ui) uniform uimage3D u_block;
layout(std430, binding = 5) buffer ProbeCounts {
  uint u_counts[];
};

uniform uint u_sampleMode;
uniform vec3 u_bbMin;
uniform vec3 u_bbMax;
uniform vec3 u_roibbMin;
uniform vec3 u_roibbMax;
uniform vec3 u_position;
uniform vec3 u_volumeMin;
uniform vec3 u_scale;
uniform float u_radius;
uniform int u_erase;
uniform int u_editCurrent;
uniform int u_clear;
uniform uint u_maskID;
uniform mat4 u_iCubeRotation;
uniform float u_flatStrokeScale;
uniform int u_considerPlanes;
uniform int u_planeSize;
uniform vec4 u_planeList[10];
uniform int u_probe;
uniform uvec2 u_idPair;
uniform int u_paintVisible;
uniform int u_channelCount;
uniform vec4 u_nativeThresholdLow;
uniform vec4 u_nativeThresholdHigh;
uniform sampler3D u_volume;

uniform uint u_bitMask;
uniform int u_treeK;
uniform sampler3D u_mask0;
uniform sampler3D u_mask1;
uniform sampler3D u_mask2;
uniform sampler3D u_mask3;
uniform sampler3D u_mask4;
uniform sampler3D u_mask5;
uniform sampler3D u_mask6;
uniform sampler3D u_mask7;

uint ChildID(int child, ivec3 p) {
  vec4 t;
  switch (child) {
    case 0: t = texelFetch(u_mask0, p, 0); break;
    case 1: t = texelFetch(u_mask1, p, 0); break;
    case 2: t = texelFetch(u_mask2, p, 0); break;
    case 3: t = texelFetch(u_mask3, p, 0); break;
    case 4: t = texelFetch(u_mask4, p, 0); break;
    case 5: t = texelFetch(u_mask5, p, 0); break;
    case 6: t = texelFetch(u_mask6, p, 0); break;
    default: t = texelFetch(u_mask7, p, 0); break;
  }
  return uint(t.r * 65535.0 + 0.5);
}

void Downsample(ivec3 v, ivec3 size) {
  ivec3 half_ = size / 2;
  bool splitZ = u_treeK == 8;
  int child = (v.x >= half_.x ? 1 : 0) + (v.y >= half_.y ? 2 : 0) +
              (splitZ && v.z >= half_.z ? 4 : 0);
  if ((u_bitMask & (1u << uint(child))) == 0u) return;
  ivec3 octant = ivec3(v.x >= half_.x ? half_.x : 0, v.y >= half_.y ? half_.y : 0,
                       splitZ && v.z >= half_.z ? half_.z : 0);
  ivec3 base = (v - octant) * 2;
  if (!splitZ) base.z = v.z;
  uint ids[8];
  int n = 0;
  for (int dz = 0; dz < (splitZ ? 2 : 1); ++dz)
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) ids[n++] = ChildID(child, base + ivec3(dx, dy, dz));
  uint best = 0u;
  int bestCount = 0;
  for (int i = 0; i < n; ++i) {
    if (ids[i] == 0u) continue;
    int count = 0;
    for (int j = 0; j < n; ++j) count += ids[j] == ids[i] ? 1 : 0;
    if (count > bestCount || (count == bestCount && ids[i] < best)) {
      best = ids[i];
      bestCount = count;
    }
  }
  imageStore(u_block, v, uvec4(best));
}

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
  ivec3 v = ivec3(gl_GlobalInvocationID);
  ivec3 size = imageSize(u_block);
  if (any(greaterThanEqual(v, size))) return;
  if (u_sampleMode == 1u) {
    Downsample(v, size);
    return;
  }
  uint current = imageLoad(u_block, v).r;
  if (u_clear == 1) {
    if (current == u_maskID) imageStore(u_block, v, uvec4(0u));
    return;
  }
  if (u_probe == 0 && u_idPair.y != 0u) {
    if (current == u_idPair.y) imageStore(u_block, v, uvec4(u_idPair.x));
    return;
  }
  vec3 n = u_bbMin + (vec3(v) + 0.5) / vec3(size) * (u_bbMax - u_bbMin);
  vec3 p = u_volumeMin + n / u_scale;
  if (!InBrush(p)) return;
  if (u_probe == 1) {
    atomicAdd(u_counts[current], 1u);
    return;
  }
  if (any(lessThan(n, u_roibbMin)) || any(greaterThan(n, u_roibbMax))) return;
  if (u_considerPlanes == 1)
    for (int i = 0; i < u_planeSize && i < 10; ++i)
      if (dot(u_planeList[i].xyz, p) + u_planeList[i].w < 0.0) return;
  if (!Visible(v)) return;
  if (u_editCurrent == 1 && current != 0u && current != u_maskID) return;
  imageStore(u_block, v, uvec4(u_erase == 1 ? 0u : u_maskID));
}
