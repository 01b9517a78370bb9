#version 430
// Mesh painting: flags or unflags the vertices of one mesh within reach of a brush.
// The vertex buffer is at storage binding 3, u_stride 32-bit words per vertex, the position in
// words 0 to 2; the flag is the sign bit of word 3. A mesh of four words per vertex is read
// through u_vertices, the same buffer as a texture buffer of one RGBA32UI texel per vertex
// (one fetch instead of four loads); built with EDIT_MESH_WORDS, any stride is read word by
// word from the storage buffer.
// The counter at storage binding 2 holds the number of flagged vertices as the sum of 256
// integers 16 apart (so that groups rarely wait for one another), and follows every change.
// The dispatch is a cube of groups of 64; invocations past u_vertexCount do nothing.
// u_reset 1: every flag is cleared. Otherwise a vertex within |u_stroke.w| of u_stroke.xyz is
// flagged when u_hide is 1, unflagged when it is 0.
layout(local_size_x = 64) in;

layout(std430, binding = 3) buffer Vertices {
  uint words[];
};
layout(std430, binding = 2) buffer Painted {
  int u_painted[];
};

#ifndef EDIT_MESH_WORDS
uniform usamplerBuffer u_vertices;
#endif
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
#ifdef EDIT_MESH_WORDS
  uvec4 w = uvec4(words[base], words[base + 1u], words[base + 2u], words[base + 3u]);
#else
  uvec4 w = texelFetch(u_vertices, int(vertex));
#endif
  bool painted = (w.w & 0x80000000u) != 0u;
  bool flagged = false;
  if (u_reset != 1u)
    flagged = distance(uintBitsToFloat(w.xyz), u_stroke.xyz) <= abs(u_stroke.w) ? u_hide == 1u
                                                                              : painted;
  if (flagged == painted) return;
  words[base + 3u] = flagged ? w.w | 0x80000000u : w.w & 0x7FFFFFFFu;
  atomicAdd(u_painted[(group & 255u) * 16u], flagged ? 1 : -1);
}
