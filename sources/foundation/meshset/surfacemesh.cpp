#include "foundation/meshset/surfacemesh.h"

#include <lz4.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <glm/matrix.hpp>

#include "foundation/voxels/marchingcubes/marchingcubes.h"
#include "foundation/voxels/raster.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfuniform.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "taskmanager/taskmanager.h"

namespace {

// The integers of the brush counter, 16 apart (see "EditMesh.cs").
constexpr size_t kBrushCounterSlots = 256;

// Normal bytes of a direction: each component of the unit vector × 127, rounded down or
// truncated toward zero. A zero or non-finite direction gives 0 bytes, never NaN casts.
void PackNormal(const glm::vec3& n, bool roundDown, uint8_t* bytes) {
  const float length = glm::length(n);
  if (!(length > 0.0f) || !std::isfinite(length)) {
    bytes[0] = bytes[1] = bytes[2] = 0;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const float v = n[i] / length * 127.0f;
    const float r = roundDown ? std::floor(v) : std::trunc(v);
    bytes[i] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(r, -127.0f, 127.0f)));
  }
}

bool IsIdentity(const glm::mat4& m) {
  return m == glm::mat4(1.0f);
}

// CPU arrays given up by meshes (released after upload, or destroyed) wait here for the next
// load: a loaded mesh's arrays are decoded into warm pages instead of fresh ones, and an
// array at least as long as asked for is cut to size without clearing. Bounded in count and
// bytes per element type; shared by every worker.
template <typename T>
class ArrayPool {
 public:
  static ArrayPool& Instance() {
    static ArrayPool* pool = new ArrayPool();  // outlives meshes destroyed at exit
    return *pool;
  }
  // An array of `count` elements; its contents are unspecified.
  void Take(std::vector<T>& out, size_t count) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      size_t best = m_idle.size();
      for (size_t i = 0; i < m_idle.size(); ++i) {
        if (m_idle[i].size() < count) continue;
        if (best == m_idle.size() || m_idle[i].size() < m_idle[best].size()) best = i;
      }
      if (best != m_idle.size()) {
        out = std::move(m_idle[best]);
        m_idle.erase(m_idle.begin() + std::ptrdiff_t(best));
        m_bytes -= out.size() * sizeof(T);
      }
    }
    out.resize(count);
  }
  void Give(std::vector<T>& array) {
    const size_t bytes = array.size() * sizeof(T);
    std::vector<T> kept = std::move(array);
    array = {};
    if (bytes == 0 || bytes > kMaxBytes) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_idle.empty() && (m_idle.size() >= kMaxArrays || m_bytes + bytes > kMaxBytes)) {
      m_bytes -= m_idle.front().size() * sizeof(T);
      m_idle.erase(m_idle.begin());
    }
    m_bytes += bytes;
    m_idle.push_back(std::move(kept));
  }

 private:
  static constexpr size_t kMaxArrays = 8;
  static constexpr size_t kMaxBytes = size_t(128) << 20;
  std::mutex m_mutex;
  std::vector<std::vector<T>> m_idle;
  size_t m_bytes = 0;
};

template <typename T>
void GiveArray(std::vector<T>& array) {
  ArrayPool<T>::Instance().Give(array);
}

// The largest element, sixteen bytes of lanes at a time: the index check of every loaded
// mesh would otherwise cost half as much as decoding it.
typedef uint16_t Lanes16 __attribute__((vector_size(16)));
typedef uint32_t Lanes32 __attribute__((vector_size(16)));
template <typename T, typename Lanes>
T LargestOf(const std::vector<T>& values) {
  constexpr size_t kLanes = sizeof(Lanes) / sizeof(T);
  const T* p = values.data();
  const size_t n = values.size();
  Lanes a{}, b{};
  size_t i = 0;
  for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
    Lanes x, y;
    std::memcpy(&x, p + i, sizeof x);
    std::memcpy(&y, p + i + kLanes, sizeof y);
    a = a > x ? a : x;
    b = b > y ? b : y;
  }
  a = a > b ? a : b;
  T lanes[kLanes];
  std::memcpy(lanes, &a, sizeof lanes);
  T largest = 0;
  for (T lane : lanes) largest = std::max(largest, lane);
  for (; i < n; ++i) largest = std::max(largest, p[i]);
  return largest;
}
uint16_t Largest(const std::vector<uint16_t>& values) {
  return LargestOf<uint16_t, Lanes16>(values);
}
uint32_t Largest(const std::vector<uint32_t>& values) {
  return LargestOf<uint32_t, Lanes32>(values);
}

}  // namespace

SurfaceMesh::SurfaceMesh(const std::string& name) : m_name(name), m_unsaved(true) {}

SurfaceMesh::SurfaceMesh(const std::string& name, ImportTag) : m_name(name) {}

SurfaceMesh::SurfaceMesh(const MeshRecord& record, const std::string& name, const bool& cancel)
    : m_name(name) {
  std::string why;
  // The record may come from anywhere: the checks of the stored layout hold here too.
  const int32_t f = record.floatsPerVertex;
  MeshRecords::Check(record, why);
  if (why.empty()) {
    m_floatsPerVertex = m_cpuFloatsPerVertex = f;
    m_hasVertexColors = (f % 2) == 1;
    m_hasTexture = f > 5;
    m_visible = true;
    m_opacity = 0.0f;
    SetLocalBounds(record.min, record.max);
    if (cancel) return;
    m_vertexCount = record.vertexBytes / 4 / f;
    ArrayPool<float>::Instance().Take(m_vertices, static_cast<size_t>(record.vertexBytes / 4));
    if (!MeshRecords::DecompressGeometry(record.vertexData, m_vertices.data(),
                                         record.vertexBytes)) {
      why = "vertex data does not decode to its stated size";
    } else if (!cancel) {
      m_indexCount = record.indexBytes / record.indexSize;
      bool decoded;
      if (record.indexSize == 2) {
        ArrayPool<uint16_t>::Instance().Take(m_indices16, static_cast<size_t>(m_indexCount));
        decoded = MeshRecords::DecompressGeometry(record.indexData, m_indices16.data(),
                                                  record.indexBytes);
      } else {
        ArrayPool<uint32_t>::Instance().Take(m_indices32, static_cast<size_t>(m_indexCount));
        decoded = MeshRecords::DecompressGeometry(record.indexData, m_indices32.data(),
                                                  record.indexBytes);
      }
      if (!decoded)
        why = "index data does not decode to its stated size";
      else if (!CheckIndices())
        why = "an index lies outside the vertices";
    }
  }
  if (!why.empty()) {
    m_loadError = why;
    GiveArray(m_vertices);
    GiveArray(m_indices16);
    GiveArray(m_indices32);
    m_vertexCount = m_indexCount = 0;
    PRINTFUNC_LOCATED(1, "Mesh record %s is damaged: %s", name.c_str(), why.c_str());
  }
}

SurfaceMesh::~SurfaceMesh() {
  if (m_collisionMesh) m_collisionMesh->Release();
  ReleaseCpuGeometry();
  const uint32_t vertexBuffer = m_vertexBuffer.GetVertexBufferID();
  if (vertexBuffer == 0 || !QF::GL::IsLoaded()) return;
  if (glfwGetCurrentContext() != nullptr) {
    m_vertexBuffer.Release();
    return;
  }
  // No context here: the names go to the frame thread, which owns it.
  struct Names {
    uint32_t buffers[2];
  } names{{vertexBuffer, m_vertexBuffer.GetIndexBufferID()}};
  auto* task = new std::function<void()>([names]() {
    if (!QF::GL::IsLoaded()) return;
    glDeleteBuffers(2, names.buffers);
  });
  TaskManager::GetInstance()->AddMainThreadTask(task);
}

bool SurfaceMesh::CheckIndices() const {
  const uint32_t n = static_cast<uint32_t>(m_vertexCount);
  if (!m_indices16.empty() && Largest(m_indices16) >= n) return false;
  if (!m_indices32.empty() && Largest(m_indices32) >= n) return false;
  return true;
}

void SurfaceMesh::SetGeometry(const MarchingCubesMesh& mesh, const bool& cancel) {
  ReleaseCpuGeometry();
  m_indexCount = static_cast<int32_t>(3 * mesh.triangleCount);
  m_vertexCount = static_cast<int32_t>(mesh.vertexCount);
  const size_t indexCount = std::min<size_t>(m_indexCount, mesh.indices.size());
  if (m_vertexCount > 0xFFFF) {
    m_indices32.resize(static_cast<size_t>(m_indexCount));
    for (size_t i = 0; i < indexCount; ++i) m_indices32[i] = static_cast<uint32_t>(mesh.indices[i]);
  } else {
    m_indices16.resize(static_cast<size_t>(m_indexCount));
    for (size_t i = 0; i < indexCount; ++i) m_indices16[i] = static_cast<uint16_t>(mesh.indices[i]);
  }
  m_floatsPerVertex = m_cpuFloatsPerVertex = 4;
  m_vertices.resize(static_cast<size_t>(m_vertexCount) * 4);
  const size_t vertexCount = std::min<size_t>(m_vertexCount, mesh.vertices.size());
  static_assert(sizeof(MarchingCubesMesh::Vertex) == 16);
  std::memcpy(m_vertices.data(), mesh.vertices.data(), vertexCount * 16);
  SetLocalBounds(mesh.bbMin, mesh.bbMax);
  BuildCollisionMesh(cancel);
}

void SurfaceMesh::SetVertices(std::vector<float>& vertices, int floatsPerVertex) {
  m_floatsPerVertex = m_cpuFloatsPerVertex = floatsPerVertex;
  m_vertexCount = floatsPerVertex > 0 ? static_cast<int32_t>(vertices.size() / floatsPerVertex) : 0;
  m_vertices.swap(vertices);
  vertices.clear();
}

// The Allocate calls size the CPU arrays from the pool, in warm pages where one is idle;
// the caller fills every element.
void SurfaceMesh::AllocateVertices(int count) {
  m_vertexCount = count;
  m_cpuFloatsPerVertex = 4;
  ArrayPool<float>::Instance().Take(m_vertices, static_cast<size_t>(count) * 4);
}

void SurfaceMesh::SetIndices32(std::vector<uint32_t>& indices) {
  m_indexCount = static_cast<int32_t>(indices.size());
  m_indices32.swap(indices);
  indices.clear();
}

void SurfaceMesh::SetIndices16(std::vector<uint16_t>& indices) {
  m_indexCount = static_cast<int32_t>(indices.size());
  m_indices16.swap(indices);
  indices.clear();
}

void SurfaceMesh::AllocateIndices32(int count) {
  m_indexCount = count;
  ArrayPool<uint32_t>::Instance().Take(m_indices32, static_cast<size_t>(count));
}

void SurfaceMesh::AllocateIndices16(int count) {
  m_indexCount = count;
  ArrayPool<uint16_t>::Instance().Take(m_indices16, static_cast<size_t>(count));
}

void SurfaceMesh::SetLocalBounds(const glm::vec3& min, const glm::vec3& max) {
  m_localMin = min;
  m_localMax = max;
  m_centre = (min + max) * 0.5f;
  m_halfExtent = (max - min) * 0.5f;
}

void SurfaceMesh::Upload(bool releaseCpuCopy) {
  if (m_vertexCount != 0 && m_indexCount != 0 && !m_vertices.empty() &&
      (!m_indices16.empty() || !m_indices32.empty())) {
    // The GPU takes the CPU array's layout; a positions-only copy loses colours and uvs.
    if (m_cpuFloatsPerVertex != m_floatsPerVertex) {
      m_floatsPerVertex = m_cpuFloatsPerVertex;
      m_hasVertexColors = (m_floatsPerVertex % 2) == 1;
      m_hasTexture = m_hasTexture && m_floatsPerVertex > 5;
    }
    m_vertexBuffer.Create();
    const bool shortIndices = !m_indices16.empty();
    m_vertexBuffer.Upload(m_vertices.data(), m_vertexCount, m_floatsPerVertex * 4,
                          shortIndices ? static_cast<const void*>(m_indices16.data())
                                       : static_cast<const void*>(m_indices32.data()),
                          m_indexCount, shortIndices ? 2 : 4);
    m_vertexBuffer.Unbind();
  }
  if (releaseCpuCopy) ReleaseCpuGeometry();
}

void SurfaceMesh::ReadBack(bool positionsAndNormalsOnly) {
  if (m_collisionPending && m_releaseAfterCollision) {
    // The worker still reads the arrays the card was filled from: they are kept instead.
    const int w = positionsAndNormalsOnly ? 4 : m_floatsPerVertex;
    if (w == m_cpuFloatsPerVertex) {
      m_releaseAfterCollision = false;
      return;
    }
  }
  if (m_collisionPending) return;
  if (!QF::GL::IsLoaded() || m_vertexBuffer.GetVertexBufferID() == 0) return;
  const int w = positionsAndNormalsOnly ? 4 : m_floatsPerVertex;
  const size_t n = static_cast<size_t>(m_vertexCount);
  m_vertices.resize(n * static_cast<size_t>(w));
  if (w < m_floatsPerVertex) {
    thread_local std::vector<float> scratch;
    scratch.resize(n * static_cast<size_t>(m_floatsPerVertex));
    m_vertexBuffer.ReadVertices(scratch.data(), m_vertexCount, m_floatsPerVertex);
    for (size_t v = 0; v < n; ++v)
      std::memcpy(&m_vertices[v * w], &scratch[v * m_floatsPerVertex], sizeof(float) * w);
  } else {
    m_vertexBuffer.ReadVertices(m_vertices.data(), m_vertexCount, m_floatsPerVertex);
  }
  m_cpuFloatsPerVertex = w;
  if (m_vertexBuffer.GetIndexSize() == 2) {
    m_indices16.resize(static_cast<size_t>(m_indexCount));
    m_vertexBuffer.ReadIndices(m_indices16.data(), m_indexCount);
  } else {
    m_indices32.resize(static_cast<size_t>(m_indexCount));
    m_vertexBuffer.ReadIndices(m_indices32.data(), m_indexCount);
  }
}

void SurfaceMesh::ReleaseCpuGeometry() {
  if (m_collisionPending) {
    m_releaseAfterCollision = true;
    return;
  }
  GiveArray(m_vertices);
  GiveArray(m_indices32);
  GiveArray(m_indices16);
  m_cpuFloatsPerVertex = m_floatsPerVertex;
}

void SurfaceMesh::BuildCollisionMesh(bool cancelled) {
  if (cancelled) return;
  if (std::unique_ptr<QF::CollisionMesh> mesh = MakeCollisionMesh()) SetCollisionMesh(std::move(mesh));
}

std::unique_ptr<QF::CollisionMesh> SurfaceMesh::MakeCollisionMesh() const {
  const size_t stride = static_cast<size_t>(m_cpuFloatsPerVertex);
  if (m_vertices.size() < static_cast<size_t>(m_vertexCount) * stride) return nullptr;
  std::vector<float> positions(static_cast<size_t>(m_vertexCount) * 3);
  for (size_t v = 0; v < static_cast<size_t>(m_vertexCount); ++v)
    std::memcpy(&positions[v * 3], &m_vertices[v * stride], 12);
  std::vector<int32_t> indices;
  if (!m_indices16.empty())
    indices.assign(m_indices16.begin(), m_indices16.end());
  else
    indices.assign(m_indices32.begin(), m_indices32.end());
  auto mesh = std::make_unique<QF::CollisionMesh>();
  mesh->Build(positions, indices);
  return mesh;
}

void SurfaceMesh::BuildCollisionMeshOn(const std::shared_ptr<SurfaceMesh>& mesh,
                                       TaskManager& pool) {
  mesh->m_collisionPending = true;
  auto work = [mesh](std::function<void()>& completion) {
    // std::function needs a copyable completion.
    auto built = std::make_shared<std::unique_ptr<QF::CollisionMesh>>(mesh->MakeCollisionMesh());
    completion = [mesh, built] {
      if (*built) mesh->SetCollisionMesh(std::move(*built));
      mesh->m_collisionPending = false;
      if (mesh->m_releaseAfterCollision) {
        mesh->m_releaseAfterCollision = false;
        mesh->ReleaseCpuGeometry();
      }
    };
  };
  pool.AddTask(new TaskManager::Task(std::move(work)));
}

void SurfaceMesh::SetCollisionMesh(std::unique_ptr<QF::CollisionMesh> mesh) {
  if (m_collisionMesh) m_collisionMesh->Release();
  m_collisionMesh = std::move(mesh);
}

void SurfaceMesh::ResetCollisionMesh() {
  if (m_collisionMesh) m_collisionMesh->Release();
  m_collisionMesh.reset();
  BuildCollisionMesh(false);
}

int SurfaceMesh::BrushGroupCount(int vertexCount) {
  if (vertexCount <= 0) return 0;
  const int64_t k = (int64_t(vertexCount) + 63) / 64;
  int64_t g = int64_t(std::cbrt(double(k)));
  while (g * g * g < k) ++g;
  while (g > 1 && (g - 1) * (g - 1) * (g - 1) >= k) --g;
  return int(g);
}

void SurfaceMesh::ApplyBrush(QF::Shader* program, const glm::vec4& stroke, uint32_t counter,
                             bool reset) {
  m_editPending = false;
  if (reset && m_paintedVertexCount == 0) return;
  if (!QF::GL::IsLoaded() || !program || counter == 0 || m_vertexBuffer.GetVertexBufferID() == 0)
    return;
  static std::atomic<bool> reported{false};
  if (!QF::GL::HasVersion(4, 3)) {
    if (!reported.exchange(true)) PrintFunc(2, "Mesh painting needs OpenGL 4.3 compute shaders.");
    return;
  }
  // The four-word form reads whole vertices as texels of a texture buffer over the vertex
  // buffer; the words form reads any stride.
  const GLint texels = program->GetUniform("u_vertices").location;
  if (texels >= 0) {
    GLint most = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &most);
    if (m_floatsPerVertex != 4 || m_vertexCount > most) {
      PrintFunc(2,
                "Mesh painting: the program reads four words per vertex (at most %d vertices); the "
                "mesh has %d words and %d vertices.",
                int(most), int(m_floatsPerVertex), int(m_vertexCount));
      return;
    }
  }
  // The counter: integers 16 apart whose sum is the painted count, the first starting at it.
  std::array<int32_t, kBrushCounterSlots * 16> slots{};
  slots[0] = m_paintedVertexCount;
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, counter);
  GLint counterBytes = 0;
  glGetBufferParameteriv(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_SIZE, &counterBytes);
  if (size_t(counterBytes) == sizeof slots)
    glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, sizeof slots, slots.data());
  else
    glBufferData(GL_SHADER_STORAGE_BUFFER, sizeof slots, slots.data(), GL_DYNAMIC_READ);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, counter);
  const GLuint vertices = m_vertexBuffer.GetVertexBufferID();
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 3, vertices);
  GLuint view = 0;
  if (texels >= 0) {
    glGenTextures(1, &view);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_BUFFER, view);
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32UI, vertices);
  }
  const int g = BrushGroupCount(m_vertexCount);
  program->Use();
  QF::SetUniform(*program, "u_vertices", 0);
  QF::SetUniform(*program, "u_vertexCount", unsigned(m_vertexCount));
  QF::SetUniform(*program, "u_stride", unsigned(m_floatsPerVertex));
  QF::SetUniform(*program, "u_hide", unsigned(stroke.w > 0.0f && !reset ? 1 : 0));
  QF::SetUniform(*program, "u_stroke", stroke);
  QF::SetUniform(*program, "u_reset", unsigned(reset ? 1 : 0));
  if (g > 0) {
    glDispatchCompute(GLuint(g), GLuint(g), GLuint(g));
    // The flags are drawn from the same buffer.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT |
                    GL_BUFFER_UPDATE_BARRIER_BIT);
  }
  if (view) {
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glDeleteTextures(1, &view);
  }
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, counter);
  glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, sizeof slots, slots.data());
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  int64_t painted = 0;
  for (size_t i = 0; i < slots.size(); i += 16) painted += slots[i];
  m_paintedVertexCount = int32_t(painted);
}

void SurfaceMesh::RemovePaintedVertices() {
  const size_t w = size_t(m_floatsPerVertex);
  const size_t V = size_t(std::max(m_vertexCount, 0));
  if (m_cpuFloatsPerVertex != m_floatsPerVertex || m_vertices.size() < V * w) {
    PrintFunc(2, "Painted vertices need the full vertex words.");
    return;
  }
  // One pass over the words: the new array is sized by what they say, never by the stored
  // count, and every entry of the renumbering is written there (so it needs no fill first).
  // The new arrays come from the pool, warm, as the old ones go back to it.
  std::vector<float> kept;
  ArrayPool<float>::Instance().Take(kept, V * w);
  const std::unique_ptr<int32_t[]> remap(new int32_t[V]);
  glm::vec3 lo(3.4028235e38f), hi(-3.4028235e38f);
  size_t h = 0;
  float* out = kept.data();
  for (size_t v = 0; v < V; ++v) {
    const float* in = &m_vertices[v * w];
    uint32_t word;
    std::memcpy(&word, in + 3, 4);
    if (word & 0x80000000u) {
      remap[v] = -1;
      continue;
    }
    std::memcpy(out + h * w, in, w * sizeof(float));
    const glm::vec3 p(in[0], in[1], in[2]);
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
    remap[v] = int32_t(h++);
  }
  const size_t K = h, painted = V - K;
  OVASSERT(int64_t(painted) == int64_t(m_paintedVertexCount), "Raw buffer size is wrong. %d, %d",
           int(painted), int(m_paintedVertexCount));
  kept.resize(K * w);
  std::vector<uint32_t> indices;
  size_t kept3 = 0;
  const int indexSize = m_vertexBuffer.GetIndexSize();
  auto keep = [&](auto const& old) {
    const size_t n = std::min(old.size(), size_t(std::max(m_indexCount, 0))) / 3 * 3;
    ArrayPool<uint32_t>::Instance().Take(indices, n);
    uint32_t* to = indices.data();
    for (size_t t = 0; t < n; t += 3) {
      const uint32_t a = old[t], b = old[t + 1], c = old[t + 2];
      if (a >= V || b >= V || c >= V) continue;
      const int32_t ra = remap[a], rb = remap[b], rc = remap[c];
      if (ra < 0 || rb < 0 || rc < 0) continue;
      to[kept3] = uint32_t(ra);
      to[kept3 + 1] = uint32_t(rb);
      to[kept3 + 2] = uint32_t(rc);
      kept3 += 3;
    }
    indices.resize(kept3);
  };
  if (indexSize == 2 && K <= 65535)
    keep(m_indices16);
  else if (indexSize == 4)
    keep(m_indices32);
  GiveArray(m_vertices);
  m_vertices = std::move(kept);
  GiveArray(m_indices16);
  GiveArray(m_indices32);
  if (K < 65536) {
    ArrayPool<uint16_t>::Instance().Take(m_indices16, indices.size());
    std::copy(indices.begin(), indices.end(), m_indices16.begin());
    GiveArray(indices);
  } else {
    m_indices32 = std::move(indices);
  }
  m_indexCount = int32_t(m_indices16.empty() ? m_indices32.size() : m_indices16.size());
  m_paintedVertexCount = 0;
  m_vertexCount = int32_t(K);
  m_localMin = lo;
  m_localMax = hi;
}

void SurfaceMesh::Draw(QF::Shader* program) {
  if (!QF::GL::IsLoaded() || program == nullptr || m_vertexBuffer.GetVertexBufferID() == 0) return;
  const QF::Shader::Uniform layers = program->GetUniform("u_mtlCount");
  if (layers.location >= 0) glUniform1f(layers.location, m_materialLayerCount);
  m_vertexBuffer.Bind();
  const bool textured = m_hasTexture && m_materialTexture;
  if (textured) m_materialTexture->Bind3D(10);
  const GLsizei stride = m_floatsPerVertex * 4;
  int enabled[4];
  int count = 0;
  auto attribute = [&](int location, int size, GLenum type, uintptr_t offset) {
    if (location < 0) return;
    glEnableVertexAttribArray(static_cast<GLuint>(location));
    glVertexAttribDivisor(static_cast<GLuint>(location), 0);
    glVertexAttribPointer(static_cast<GLuint>(location), size, type, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offset));
    enabled[count++] = location;
  };
  attribute(program->m_aPos.location, 3, GL_FLOAT, 0);
  attribute(program->m_aNormal.location, 4, GL_BYTE, 12);
  if (m_hasVertexColors) attribute(program->m_aColor.location, 3, GL_UNSIGNED_BYTE, 16);
  if (m_hasTexture) attribute(program->m_aUV.location, 2, GL_FLOAT, m_hasVertexColors ? 20 : 16);
  m_vertexBuffer.Draw();
  if (textured) m_materialTexture->Unbind3D();
  for (int i = 0; i < count; ++i) glDisableVertexAttribArray(static_cast<GLuint>(enabled[i]));
  m_vertexBuffer.Unbind();
}

float SurfaceMesh::RayDistance(const glm::vec3& origin, const glm::vec3& direction) const {
  float distance = FLT_MAX;
  if (m_collisionMesh && m_collisionMesh->RayCastDistance(origin, direction, distance))
    return distance;
  return FLT_MAX;
}

bool SurfaceMesh::IsOutsideBox(const glm::vec3& min, const glm::vec3& max) const {
  return !m_collisionMesh || m_collisionMesh->IsBoxClear(min, max);
}

void SurfaceMesh::UpdateViewBounds(const glm::vec3& viewer, const glm::mat4& world) {
  const glm::vec3 d = viewer - m_centre;
  m_centreDistance2 = glm::dot(d, d);
  const glm::vec3 outside = glm::max(glm::abs(d) - m_halfExtent, glm::vec3(0.0f));
  m_boxDistance2 = glm::dot(outside, outside);
  const glm::vec3 c = glm::vec3(world * glm::vec4(m_centre, 1.0f));
  glm::vec3 e;
  for (int i = 0; i < 3; ++i)
    e[i] = std::abs(world[0][i]) * m_halfExtent.x + std::abs(world[1][i]) * m_halfExtent.y +
           std::abs(world[2][i]) * m_halfExtent.z;
  m_worldMin = c - e;
  m_worldMax = c + e;
}

void SurfaceMesh::GetLocalBounds(glm::vec3& min, glm::vec3& max) const {
  min = m_localMin;
  max = m_localMax;
}

void SurfaceMesh::GetWorldBounds(glm::vec3& min, glm::vec3& max) const {
  min = m_worldMin;
  max = m_worldMax;
}

// ---- Material ------------------------------------------------------------------------------

void SurfaceMesh::LoadMaterialTexture(const MeshMaterialRecord& record) {
  if (record.blob.empty()) {
    PrintFunc(0, "texture image not found, rendering without material");
    m_hasTexture = false;
    return;
  }
  struct Format {
    GLint internal;
    GLenum format, type;
  };
  Format format{};
  switch (record.rasterType) {
    case Raster::RGB8:
      format = {GL_SRGB8, GL_RGB, GL_UNSIGNED_BYTE};
      break;
    case Raster::RGB16:
      format = {GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT};
      break;
    case Raster::RGBA8:
      format = {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
      break;
    case Raster::RGBA16:
      format = {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
      break;
    default:
      m_materialTexture = QF::TextureManager::GetInstance().GetTexture("noise.pvr", false);
      m_materialLayerCount = 1.0f;
      return;
  }
  PrintFunc(0, "creating texture image for %s", m_name.c_str());
  const glm::ivec3 size(record.width, record.height, record.layers);
  const bool sizeOk = record.width > 0 && record.height > 0 && record.layers > 0 &&
                      record.width <= 16384 && record.height <= 16384 && record.layers <= 2048;
  int32_t stored = 0, raw = 0;
  if (record.blob.size() >= 8) {
    std::memcpy(&stored, record.blob.data(), 4);
    std::memcpy(&raw, record.blob.data() + 4, 4);
  }
  const uint64_t padded =
      sizeOk ? Raster::GetPaddedLength(static_cast<Raster::DataType>(record.rasterType), size) : 0;
  const uint64_t available = record.blob.size() >= 8 ? record.blob.size() - 8 : 0;
  bool ok = sizeOk && record.blob.size() >= 8 && raw > 0 && static_cast<uint64_t>(raw) == padded;
  std::shared_ptr<uint8_t> data;
  if (ok) {
    data = std::shared_ptr<uint8_t>(new uint8_t[padded + 16](), std::default_delete<uint8_t[]>());
    const char* source = record.blob.data() + 8;
    if (stored == -1) {
      ok = available >= static_cast<uint64_t>(raw);
      if (ok) {
        std::memcpy(data.get(), source, static_cast<size_t>(raw));
        PrintFunc(0, "texture image loaded");
      }
    } else {
      ok = stored > 0 && static_cast<uint64_t>(stored) <= available;
      if (ok) {
        const int n = LZ4_decompress_safe(source, reinterpret_cast<char*>(data.get()), stored, raw);
        ok = n == raw;
      }
      if (ok) PrintFunc(0, "texture image decompressed");
    }
  }
  if (!ok) {
    // Sizes that do not match leave nothing trustworthy to show.
    PRINTFUNC_LOCATED(2, "Error while decompressing");
    m_hasTexture = false;
    return;
  }
  Raster raster =
      Raster::ConstructFromData(static_cast<Raster::DataType>(record.rasterType), size, data);
  if (!QF::GL::IsLoaded()) return;
  m_materialTexture = QF::Texture::Create();
  m_materialTexture->Bind3D(0);
  m_materialLayerCount = static_cast<float>(record.layers);
  const uint32_t bpv = raster.GetBytesPerVoxel();
  const uint64_t aligned = raster.GetScanLineSizeAligned();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(aligned / bpv));
  glTexImage3D(GL_TEXTURE_3D, 0, format.internal, record.width, record.height, record.layers, 0,
               format.format, format.type, raster.GetScanLinePtr(0, 0));
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  m_materialTexture->Unbind3D();
  PrintFunc(0, "texture created");
}

void SurfaceMesh::CopyMaterialFrom(const std::shared_ptr<SurfaceMesh>& other) {
  if (!other) return;
  m_materialTexture = other->m_materialTexture;
  m_materialLayerCount = other->m_materialLayerCount;
  m_hasVertexColors = other->m_hasVertexColors;
  m_hasTexture = other->m_hasTexture;
}

// ---- Records -------------------------------------------------------------------------------

bool SurfaceMesh::WriteGeometry(ProjectIO::DBAccessor& db, const glm::vec3& min,
                                const glm::vec3& max, const glm::vec3* color) {
  using namespace MeshRecords;
  const size_t stride = static_cast<size_t>(m_cpuFloatsPerVertex);
  const size_t vertexBytes = static_cast<size_t>(m_vertexCount) * stride * 4;
  if (m_vertices.size() * 4 < vertexBytes || m_vertexCount <= 0) {
    PRINTFUNC_LOCATED(2, "Mesh %s has no geometry to save", m_name.c_str());
    return false;
  }
  MeshRecord record;
  record.floatsPerVertex = m_cpuFloatsPerVertex;
  record.vertexBytes = static_cast<int32_t>(vertexBytes);
  CompressGeometry(m_vertices.data(), vertexBytes, record.vertexData);
  // The width follows the vertex count, whichever array the caller filled.
  record.indexSize = m_vertexCount > 0xFFFF ? 4 : 2;
  record.indexBytes = m_indexCount * record.indexSize;
  thread_local std::vector<uint16_t> narrow;
  thread_local std::vector<uint32_t> wide;
  const void* indices = nullptr;
  const size_t count = static_cast<size_t>(m_indexCount);
  if (record.indexSize == 2) {
    if (m_indices16.size() >= count) {
      indices = m_indices16.data();
    } else if (m_indices32.size() >= count) {
      narrow.assign(m_indices32.begin(), m_indices32.begin() + m_indexCount);
      indices = narrow.data();
    }
  } else {
    if (m_indices32.size() >= count) {
      indices = m_indices32.data();
    } else if (m_indices16.size() >= count) {
      wide.assign(m_indices16.begin(), m_indices16.begin() + m_indexCount);
      indices = wide.data();
    }
  }
  if (indices == nullptr) {
    PRINTFUNC_LOCATED(2, "Mesh %s has no indices to save", m_name.c_str());
    return false;
  }
  CompressGeometry(indices, static_cast<size_t>(record.indexBytes), record.indexData);
  record.min = min;
  record.max = max;
  ProjectIO::DBWriteBatch batch;
  batch.Put(db.ExperimentKey(kMeshes + m_name), Serialise(record));
  batch.Put(db.ExperimentKey(kBoxes + m_name), SerialiseBox(min, max));
  batch.Put(db.ExperimentKey(kMeta + m_name), SerialiseMeta(m_vertexCount, m_indexCount / 3));
  if (color) batch.Put(db.ExperimentKey(kColors + m_name), SerialiseColor(*color));
  if (!db.Write(batch)) {
    PRINTFUNC_LOCATED(2, "Mesh %s could not be written", m_name.c_str());
    return false;
  }
  return true;
}

bool SurfaceMesh::SaveImportedMesh(ProjectIO::DBAccessor& db,
                                   const std::vector<glm::vec3>& positions,
                                   const std::vector<uint8_t>& colors,
                                   const std::vector<float>& uvs,
                                   const std::vector<uint8_t>& materials) {
  if (!MeshRecords::IsStorableName(m_name)) {
    PRINTFUNC_LOCATED(2, "Mesh name cannot be stored: %s", m_name.c_str());
    return false;
  }
  const size_t n = static_cast<size_t>(m_vertexCount);
  if (positions.size() < n || (m_hasVertexColors && colors.size() < 3 * n) ||
      (m_hasTexture && uvs.size() < 2 * n) || (!materials.empty() && materials.size() < n)) {
    PRINTFUNC_LOCATED(1, "Mesh %s: vertex lists shorter than its vertex count", m_name.c_str());
    return false;
  }
  if (!CheckIndices()) {
    PRINTFUNC_LOCATED(1, "Mesh %s: an index lies outside the vertices, nothing saved",
                      m_name.c_str());
    return false;
  }
  std::vector<glm::vec3> normals(n, glm::vec3(0.0f));
  auto index = [&](size_t i) -> size_t {
    return m_indices16.empty() ? m_indices32[i] : m_indices16[i];
  };
  for (size_t t = 0; t + 2 < static_cast<size_t>(m_indexCount); t += 3) {
    const size_t a = index(t), b = index(t + 1), c = index(t + 2);
    const glm::vec3 normal = glm::cross(positions[a] - positions[b], positions[a] - positions[c]);
    normals[a] += normal;
    normals[b] += normal;
    normals[c] += normal;
  }
  const int w = 4 + (m_hasVertexColors ? 1 : 0) + (m_hasTexture ? 2 : 0);
  m_floatsPerVertex = m_cpuFloatsPerVertex = w;
  m_vertices.assign(n * static_cast<size_t>(w), 0.0f);
  glm::vec3 min(1e12f), max(-1e24f);
  for (size_t i = 0; i < n; ++i) {
    float* v = &m_vertices[i * static_cast<size_t>(w)];
    v[0] = positions[i].x;
    v[1] = positions[i].y;
    v[2] = positions[i].z;
    min = glm::min(min, positions[i]);
    max = glm::max(max, positions[i]);
    uint8_t word[4];
    PackNormal(normals[i], true, word);
    word[3] = materials.empty() ? 0 : materials[i];
    std::memcpy(&v[3], word, 4);
    int next = 4;
    if (m_hasVertexColors) {
      const uint8_t color[4] = {colors[3 * i], colors[3 * i + 1], colors[3 * i + 2], word[3]};
      std::memcpy(&v[next++], color, 4);
    }
    if (m_hasTexture) {
      v[next] = uvs[2 * i];
      v[next + 1] = uvs[2 * i + 1];
    }
  }
  return WriteGeometry(db, min, max, nullptr);
}

bool SurfaceMesh::Save(ProjectIO::DBAccessor& db, glm::vec3 min, glm::vec3 max,
                       const glm::vec3& color, const glm::mat4& transform) {
  if (!MeshRecords::IsStorableName(m_name)) {
    PRINTFUNC_LOCATED(2, "Mesh name cannot be stored: %s", m_name.c_str());
    return false;
  }
  const size_t stride = static_cast<size_t>(m_cpuFloatsPerVertex);
  if (!IsIdentity(transform) && m_vertices.size() >= static_cast<size_t>(m_vertexCount) * stride) {
    // Normals are covectors: under a non-uniform scale they follow the inverse transpose of
    // the linear part, or they would no longer be perpendicular to their surface. PackNormal
    // renormalises.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(transform)));
    min = glm::vec3(FLT_MAX);
    max = glm::vec3(-FLT_MAX);
    for (size_t i = 0; i < static_cast<size_t>(m_vertexCount); ++i) {
      float* v = &m_vertices[i * stride];
      const glm::vec3 p = glm::vec3(transform * glm::vec4(v[0], v[1], v[2], 1.0f));
      v[0] = p.x;
      v[1] = p.y;
      v[2] = p.z;
      min = glm::min(min, p);
      max = glm::max(max, p);
      uint8_t word[4];
      std::memcpy(word, &v[3], 4);
      const glm::vec3 n(static_cast<int8_t>(word[0]), static_cast<int8_t>(word[1]),
                        static_cast<int8_t>(word[2]));
      PackNormal(normalMatrix * n, false, word);
      std::memcpy(&v[3], word, 4);
    }
  }
  return WriteGeometry(db, min, max, &color);
}

bool SurfaceMesh::SaveWithBounds(ProjectIO::DBAccessor& db, const glm::vec3& color,
                                 const glm::mat4& transform) {
  return Save(db, m_localMin, m_localMax, color, transform);
}

bool SurfaceMesh::SaveMaterialTexture(const Raster& raster, ProjectIO::DBAccessor& db) {
  if (!MeshRecords::IsStorableName(m_name)) {
    PRINTFUNC_LOCATED(2, "Mesh name cannot be stored: %s", m_name.c_str());
    return false;
  }
  const uint64_t r64 = raster.GetDataSize();
  if (r64 == 0 || r64 > static_cast<uint64_t>(LZ4_MAX_INPUT_SIZE)) {
    PRINTFUNC_LOCATED(2, "Material texture of %s cannot be stored", m_name.c_str());
    return false;
  }
  const int r = static_cast<int>(r64);
  const char* source = reinterpret_cast<const char*>(raster.GetScanLinePtr(0, 0));
  std::string blob(static_cast<size_t>(LZ4_compressBound(r)) + 8, '\0');
  const int n = LZ4_compress_default(source, blob.data() + 8, r, LZ4_compressBound(r));
  int32_t stored;
  if (n > 0 && n < r) {
    stored = n;
    blob.resize(8 + static_cast<size_t>(n));
    PrintFunc(0, "Material texture compressed");
  } else {
    stored = -1;
    blob.resize(8 + static_cast<size_t>(r));
    std::memcpy(blob.data() + 8, source, static_cast<size_t>(r));
    PrintFunc(0, "Compression not required");
  }
  const int32_t raw = r;
  std::memcpy(blob.data(), &stored, 4);
  std::memcpy(blob.data() + 4, &raw, 4);
  MeshMaterialRecord record;
  record.rasterType = raster.GetDataType();
  record.width = raster.GetSize().x;
  record.height = raster.GetSize().y;
  record.layers = raster.GetSize().z;
  record.blob = std::move(blob);
  ProjectIO::DBWriteBatch batch;
  batch.Put(db.ExperimentKey(MeshRecords::kMaterials + m_name), MeshRecords::Serialise(record));
  if (!db.Write(batch)) {
    PRINTFUNC_LOCATED(2, "Material texture of %s could not be written", m_name.c_str());
    return false;
  }
  PrintFunc(0, "All materials saved in project data.");
  return true;
}
