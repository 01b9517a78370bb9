#version 430
// Mesh painting: flags or unflags the vertices of one mesh within reach of a brush.
// The vertex buffer is at storage binding 3, u_stride 32-bit words per vertex, the position in
// words 0 to 2; the flag is the sign bit of word 3. The atomic counter at binding 2 holds the
// number of flagged vertices and follows every change. The dispatch is a cube of groups of 64;
// invocations past u_vertexCount do nothing.
// u_reset 1: every flag is cleared. Otherwise a vertex within |u_stroke.w| of u_stroke.xyz is
// flagged when u_hide is 1, unflagged when it is 0.
layout(local_size_x = 64) in;

layout(std430, binding = 3) buffer Vertices {
  uint words[];
};
layout(binding = 2, offset = 0) uniform atomic_uint u_painted;

uniform uint u_vertexCount;
uniform uint u_stride;
uniform uint u_hide;
uniform uint u_reset;
uniform vec4 u_stroke;

void main() {
  uint group = gl_WorkGroupID.x +
               gl_NumWorkGroups.x * (gl_WorkGroupID.y + gl_NumWorkGroups.y * gl_WorkGroupID.z);
  uint vertex = group * 64u + gl_LocalInvocationIndex;
  if (vertex >= u_vertexCount) return;
  uint base = vertex * u_stride;
  uint word = words[base + 3u];
  bool painted = (word & 0x80000000u) != 0u;
  if (u_reset == 1u) {
    if (painted) {
      words[base + 3u] = word & 0x7FFFFFFFu;
      atomicCounterDecrement(u_painted);
    }
    return;
  }
  vec3 p = vec3(uintBitsToFloat(words[base]), uintBitsToFloat(words[base + 1u]),
                uintBitsToFloat(words[base + 2u]));
  if (distance(p, u_stroke.xyz) > abs(u_stroke.w)) return;
  if (u_hide == 1u) {
    if (!painted) {
      words[base + 3u] = word | 0x80000000u;
      atomicCounterIncrement(u_painted);
    }
  } else if (painted) {
    words[base + 3u] = word & 0x7FFFFFFFu;
    atomicCounterDecrement(u_painted);
  }
}
