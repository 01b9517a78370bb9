#version 430
// Writes mask id 1 into the mask voxel of every counting point. Invocation (x, y, z) of the
// dispatch grid handles point x + 512 y + 262144 z; invocations past the count do nothing.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(r16, binding = 2) writeonly uniform image3D u_mask;
// x, y, z of each point, tightly packed (a vec3 array would have a 16-byte stride).
layout(std430, binding = 3) readonly buffer Points { float p[]; };

uniform uint u_pointCount;
// Project space to mask voxel coordinates.
uniform mat4 u_iTransform;

void main() {
  uvec3 g = gl_GlobalInvocationID;
  uint i = g.x + 512u * g.y + 262144u * g.z;
  if (i >= u_pointCount) return;
  vec3 position = vec3(p[3u * i], p[3u * i + 1u], p[3u * i + 2u]);
  vec3 voxel = (u_iTransform * vec4(position, 1.0)).xyz;
  imageStore(u_mask, ivec3(floor(voxel)), vec4(1.0 / 65535.0));
}
