// Mesh painting against plain peers, in one hidden window (run under xvfb-run):
//   - ApplyBrush over 10^6 vertices against a pass that rewrites word 3 of every vertex on the
//     same grid of 64-invocation groups;
//   - removing 10 % painted vertices against a plain compaction of the same arrays with a
//     vector remap of the indices.
#include "platform/gl/glloader.h"

#include <cstring>
#include <vector>

#include "benchgl.h"
#include "benchutil.h"
#include "foundation/meshset/surfacemesh.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfshader/qfshader.h"

namespace {

constexpr int kVertices = 1000000;

// The three group coordinates are flattened to one number and each invocation takes one vertex:
// group 5, local index 10 gives v = 330 and word 330 * 4 + 3 = 1323. Invocations past the last
// vertex return without writing. The binding, 3, has to match the one the benchmark binds the
// vertex buffer to.
const char* kRewrite = R"(#version 430
layout(local_size_x = 64) in;
layout(std430, binding = 3) buffer Vertices { uint words[]; };
uniform uint u_vertexCount;
void main() {
  uint group = gl_WorkGroupID.x +
               gl_NumWorkGroups.x * (gl_WorkGroupID.y + gl_NumWorkGroups.y * gl_WorkGroupID.z);
  uint v = group * 64u + gl_LocalInvocationIndex;
  if (v >= u_vertexCount) return;
  words[v * 4u + 3u] = words[v * 4u + 3u] ^ 0x40000000u;
}
)";

GLuint Compute(const char* source) {
  const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  // The shader is still attached, so GL only marks it here and frees it together with the program.
  glDeleteShader(shader);
  return program;
}

// A strip of `count` vertices (four words) along x with triangles (i, i+1, i+2).
void Strip(SurfaceMesh& mesh, int count) {
  // All words start at zero, so y, z and word 3 need no further writes; the loop below sets x to
  // the vertex number.
  std::vector<float> words(size_t(count) * 4, 0.0f);
  for (int i = 0; i < count; ++i) words[size_t(i) * 4] = float(i);
  std::vector<uint32_t> indices;
  indices.reserve(size_t(count) * 3);
  // Neighbouring triangles share two vertices: 1,000,000 vertices give 999,998 triangles, and
  // fewer than three give none.
  for (int i = 0; i + 2 < count; ++i)
    for (int k = 0; k < 3; ++k) indices.push_back(uint32_t(i + k));
  mesh.SetVertices(words, 4);
  mesh.SetIndices32(indices);
}

void BM_ApplyBrush(benchmark::State& state) {
  // The context has to come first, since the shader, the mesh upload and the buffers below all
  // make GL calls.
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no GL context");
  QF::Shader program;
  QF::FileHandle file = QF::FileSystem::OpenFile("resources/shaders/EditMesh.cs",
                                                 QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!file.Valid() || !program.LoadComputeProgram("", file))
    return state.SkipWithError("run from the source tree: resources/shaders/EditMesh.cs");
  SurfaceMesh mesh("bench");
  Strip(mesh, kVertices);
  mesh.Upload(true);
  GLuint counter = 0;
  glGenBuffers(1, &counter);
  const GLuint rewrite = Compute(kRewrite);
  // Groups along each of the three axes, which the peer uses as well so that both dispatch the
  // same grid. Covering 1,000,000 vertices with groups of 64 takes 15,625 of them, so g must be at
  // least 25 (25^3 = 15,625).
  const GLuint g = GLuint(SurfaceMesh::BrushGroupCount(kVertices));
  // Flipped after each call, so the brush radius goes 250,000, -250,000 and so on, and each round
  // finds vertices whose state has to change.
  bool paint = true;
  OvBench::CompareWithPeer(
      state,
      [&] {
        // Alternately paints and unpaints the middle half.
        mesh.ApplyBrush(&program,
                        glm::vec4(kVertices / 2, 0, 0, paint ? kVertices / 4 : -kVertices / 4),
                        counter, false);
        paint = !paint;
      },
      [&] {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, mesh.GetVertexBuffer().GetVertexBufferID());
        glUseProgram(rewrite);
        // The plain glUseProgram call bypasses QF::Shader, so its record of the current program is
        // updated by hand; otherwise it would still name the brush program although another one is
        // bound.
        QF::Shader::s_currentProgram = GLint(rewrite);
        // glUniform acts on the program in use, so this has to come after glUseProgram.
        glUniform1ui(glGetUniformLocation(rewrite, "u_vertexCount"), GLuint(kVertices));
        glDispatchCompute(g, g, g);
        glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        uint32_t word = 0;
        // Reading a word back makes the CPU wait for the pass; without it the time would cover
        // little more than queueing the dispatch. Byte 12 is word 3 of vertex 0, one of the words
        // the pass rewrites.
        glGetNamedBufferSubData(mesh.GetVertexBuffer().GetVertexBufferID(), 12, 4, &word);
        benchmark::DoNotOptimize(word);
      });
  glDeleteProgram(rewrite);
  glDeleteBuffers(1, &counter);
}
BENCHMARK(BM_ApplyBrush)->Unit(benchmark::kMillisecond);

void BM_RemovePaintedVertices(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no GL context");
  // The untouched input. Both sides copy from it in each round, because a removal changes the
  // arrays it works on.
  std::vector<float> source(size_t(kVertices) * 4, 0.0f);
  for (int i = 0; i < kVertices; ++i) {
    source[size_t(i) * 4] = float(i);
    // Vertices 0, 10, 20 and so on are painted, 100,000 in all, by setting the top bit of word 3.
    if (i % 10 == 0) {
      const uint32_t flag = 0x80000000u;
      // Copies the bit pattern; assigning the integer to a float would convert its value and lose
      // the flag.
      std::memcpy(&source[size_t(i) * 4 + 3], &flag, 4);
    }
  }
  std::vector<uint32_t> sourceIndices;
  // Painted vertices cost more triangles than their share: a triangle starting at i is lost when i
  // % 10 is 8, 9 or 0, so about 7 in 10 remain.
  for (int i = 0; i + 2 < kVertices; ++i)
    for (int k = 0; k < 3; ++k) sourceIndices.push_back(uint32_t(i + k));
  SurfaceMesh mesh("bench");
  std::vector<float> words = source;
  std::vector<uint32_t> indices = sourceIndices;
  // On the card with 32-bit indices, as a painted mesh is; its painted count stays 0 here, so
  // each removal also reports the count it finds.
  mesh.SetVertices(words, 4);
  mesh.SetIndices32(indices);
  mesh.Upload(true);
  std::vector<float> keptWords;
  std::vector<uint32_t> keptIndices;
  std::vector<int32_t> remap;
  OvBench::CompareWithPeer(
      state,
      [&] {
        // Restoring the mesh is inside the measured time; the peer makes the same two copies, so
        // both sides carry that cost.
        words = source;
        indices = sourceIndices;
        mesh.SetVertices(words, 4);
        mesh.SetIndices32(indices);
        mesh.RemovePaintedVertices();
        benchmark::DoNotOptimize(mesh.GetVertexCount());
      },
      [&] {
        words = source;
        indices = sourceIndices;
        // -1 marks a removed vertex, and the triangle loop tests for it.
        remap.assign(size_t(kVertices), -1);
        // Clearing keeps the capacity, so after the first round the peer no longer pays for
        // growing its arrays.
        keptWords.clear();
        int32_t h = 0;
        for (size_t v = 0; v < size_t(kVertices); ++v) {
          uint32_t word;
          std::memcpy(&word, &words[v * 4 + 3], 4);
          // Skipping leaves the entry in remap at -1 and doesn't advance h, so the new indices
          // have no gaps.
          if (word & 0x80000000u) continue;
          keptWords.insert(keptWords.end(), &words[v * 4], &words[v * 4] + 4);
          // Kept vertices stay in order: 1 becomes 0, 9 becomes 8, 10 is removed and 11 becomes 9.
          remap[v] = h++;
        }
        keptIndices.clear();
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
          const int32_t a = remap[indices[t]], b = remap[indices[t + 1]], c = remap[indices[t + 2]];
          // One removed corner drops the whole triangle: (9, 10, 11) goes, while (1, 2, 3) is kept
          // as (0, 1, 2).
          if (a < 0 || b < 0 || c < 0) continue;
          keptIndices.push_back(uint32_t(a));
          keptIndices.push_back(uint32_t(b));
          keptIndices.push_back(uint32_t(c));
        }
        benchmark::DoNotOptimize(keptIndices.data());
      });
}
BENCHMARK(BM_RemovePaintedVertices)->Unit(benchmark::kMillisecond);

}  // namespace
