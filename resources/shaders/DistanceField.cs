#version 450
// One jump-flooding pass of the distance field of automatic counting: every voxel looks at
// the nearest seeds recorded at itself and at its 26 neighbours u_neighborStride away (source
// on texture unit u_voxels, rgba8: seed coordinates as bytes, alpha 1 when set) and keeps the
// nearest, distances weighted by the voxel size. The result goes to image unit 1.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 1, rgba8) uniform writeonly image3D u_target;
uniform sampler3D u_voxels;
uniform ivec3 u_resultSize;
uniform ivec3 u_neighborStride;
uniform vec3 u_voxelSize;

void main() {
  ivec3 at = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(at, u_resultSize))) return;
  vec3 weight = u_voxelSize / max(min(min(u_voxelSize.x, u_voxelSize.y), u_voxelSize.z), 1e-30);
  vec4 best = texelFetch(u_voxels, at, 0);
  float bestDistance = 3.4e38;
  if (best.a > 0.5) {
    vec3 d = (round(best.rgb * 255.0) - vec3(at)) * weight;
    bestDistance = dot(d, d);
  }
  for (int z = -1; z <= 1; ++z)
    for (int y = -1; y <= 1; ++y)
      for (int x = -1; x <= 1; ++x) {
        ivec3 q = at + ivec3(x, y, z) * u_neighborStride;
        if ((x == 0 && y == 0 && z == 0) || any(lessThan(q, ivec3(0))) ||
            any(greaterThanEqual(q, u_resultSize)))
          continue;
        vec4 seed = texelFetch(u_voxels, q, 0);
        if (seed.a < 0.5) continue;
        vec3 d = (round(seed.rgb * 255.0) - vec3(at)) * weight;
        float distance = dot(d, d);
        if (distance < bestDistance) {
          bestDistance = distance;
          best = seed;
        }
      }
  imageStore(u_target, at, best);
}
