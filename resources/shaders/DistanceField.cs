#version 450
// One jump-flooding pass of the distance field of automatic counting: every voxel looks at
// the nearest seeds recorded at itself and at its 26 neighbours u_neighborStride away (source
// on texture unit u_voxels, rgba8: seed coordinates as bytes, alpha 1 when set) and keeps the
// nearest, distances weighted by the voxel size. The result goes to image unit 1.
// A voxel that is its own seed (background) cannot find a nearer one and skips the search:
// in sparse tiles that is nearly every voxel. Neighbours beyond the tile are clamped onto its
// edge rather than skipped; whatever seed a clamped voxel holds is a real background voxel, so
// taking it as a candidate never makes a distance wrong, and the loop stays free of branches.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
layout(binding = 1, rgba8) uniform writeonly image3D u_target;
uniform sampler3D u_voxels;
uniform ivec3 u_resultSize;
uniform ivec3 u_neighborStride;
uniform vec3 u_voxelSize;

void main() {
  ivec3 at = ivec3(gl_GlobalInvocationID);
  if (any(greaterThanEqual(at, u_resultSize))) return;
  vec4 best = texelFetch(u_voxels, at, 0);
  vec3 here = vec3(at);
  if (best.a > 0.5 && round(best.rgb * 255.0) == here) {
    imageStore(u_target, at, best);
    return;
  }
  vec3 weight = u_voxelSize / max(min(min(u_voxelSize.x, u_voxelSize.y), u_voxelSize.z), 1e-30);
  vec3 d0 = (round(best.rgb * 255.0) - here) * weight;
  float bestDistance = best.a > 0.5 ? dot(d0, d0) : 3.4e38;
  ivec3 last = u_resultSize - 1;
  for (int z = -1; z <= 1; ++z)
    for (int y = -1; y <= 1; ++y)
      for (int x = -1; x <= 1; ++x) {
        ivec3 q = clamp(at + ivec3(x, y, z) * u_neighborStride, ivec3(0), last);
        vec4 seed = texelFetch(u_voxels, q, 0);
        vec3 d = (round(seed.rgb * 255.0) - here) * weight;
        float distance = seed.a > 0.5 ? dot(d, d) : 3.4e38;
        bool nearer = distance < bestDistance;
        bestDistance = nearer ? distance : bestDistance;
        best = nearer ? seed : best;
      }
  imageStore(u_target, at, best);
}
