#version 450
// The peak climber of automatic counting, one invocation per seed: seed k sits at
// k * u_climberSpacingStride. Each step takes the window of +-t voxels around the position
// (t = the stride, clipped to the field), finds its largest value and moves to the rounded
// centroid of the voxels holding exactly that value; it stops when the position stays or
// after 200 steps. The result texel (x, y, z, found) is written into image unit 1 (rgba16,
// integers stored as /65535): found when the final voxel holds at least 128.
layout(local_size_x = 1, local_size_y = 1, local_size_z = 1) in;
layout(binding = 1, rgba16) uniform writeonly image3D u_result;
uniform sampler3D u_voxels;
uniform ivec3 u_resultSize;
uniform ivec3 u_climberSpacingStride;
uniform ivec3 inRasterSize;

int Value(ivec3 p) { return int(round(texelFetch(u_voxels, p, 0).r * 255.0)); }

void main() {
  ivec3 k = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(k, u_resultSize))) return;
  ivec3 t = max(u_climberSpacingStride, ivec3(1));
  ivec3 p = k * t;
  for (int i = 0; i <= 200; ++i) {
    ivec3 lo = max(ivec3(0), p - t);
    ivec3 hi = min(inRasterSize, p + t + 1);
    int best = -1;
    ivec3 sum = ivec3(0);
    int count = 0;
    for (int z = lo.z; z < hi.z; ++z)
      for (int y = lo.y; y < hi.y; ++y)
        for (int x = lo.x; x < hi.x; ++x) {
          int v = Value(ivec3(x, y, z));
          if (v > best) {
            best = v;
            sum = ivec3(0);
            count = 0;
          }
          if (v == best) {
            sum += ivec3(x, y, z);
            count += 1;
          }
        }
    // Rounded half away from zero; positions are not negative.
    ivec3 q = (2 * sum + count) / (2 * count);
    bool same = q == p;
    p = q;
    if (same) break;
  }
  float found = Value(p) >= 128 ? 1.0 : 0.0;
  imageStore(u_result, k, vec4(vec3(p) / 65535.0, found / 65535.0));
}
