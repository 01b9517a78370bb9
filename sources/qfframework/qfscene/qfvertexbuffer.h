// QF::VertexBuffer: the GL buffers of one piece of indexed triangle geometry.
//
// It holds a vertex buffer and an index buffer (16- or 32-bit indices), and for instanced
// drawing two buffers of per-instance data read by the shaders through buffer textures:
// colours (one RGBA float vec4 per instance, GL_RGBA32F texels) and matrices (one mat4 per
// instance, four texels each). Geometry is static (GL_STATIC_DRAW) and drawn with one
// indexed call; instance data is refreshed per frame (GL_DYNAMIC_DRAW) from the caller's
// arrays, which this class does not copy. Every draw adds to RenderStatistics.
// Buffer textures and instanced drawing need OpenGL 3.1; without it those calls log an error
// and do nothing.
//
// Ownership: owns its GL names until `Release`, which its owners call (a shape releases its
// own when destroyed). Copying is not allowed.
// Thread safety: none; the thread that owns the GL context. While the GL entry points are
// not loaded nothing reaches GL.
#pragma once

#include <cstdint>

namespace QF {

class VertexBuffer {
 public:
  VertexBuffer() = default;
  VertexBuffer(const VertexBuffer&) = delete;
  VertexBuffer& operator=(const VertexBuffer&) = delete;

  // The texture units of the two instance buffers: past units 0 and 1, where a model's
  // material binds its textures, since a program may not read one unit as a 2-D and as a
  // buffer sampler (the instance colours would read the model's texture instead).
  static constexpr int kInstanceColorUnit = 2;
  static constexpr int kInstanceMatrixUnit = 3;

  // Releases existing buffers, then makes the vertex/index pair and the instance pair.
  void Create();
  // Makes the two buffer-texture names.
  void CreateInstanceTextures();
  // Deletes the buffers and the buffer textures.
  void Release();

  // Fills the vertex buffer with count × stride bytes and the index buffer with
  // count × indexSize bytes (2: GL_UNSIGNED_SHORT, 4: GL_UNSIGNED_INT; any other size keeps
  // the previous index type). Both targets are left unbound.
  // REQUIRES: Create was called.
  void Upload(const void* vertices, int vertexCount, int stride, const void* indices,
              int indexCount, int indexSize);
  // Per-instance colours (n RGBA float vec4) through the colour buffer texture, bound on
  // kInstanceColorUnit.
  void UploadInstanceColors(const float* colors, int count);
  // Per-instance matrices (n mat4) through the matrix buffer texture, bound on
  // kInstanceMatrixUnit; sets the instance count to n. Both leave unit 0 active.
  void UploadInstanceMatrices(const float* matrices, int count);
  void SetInstanceCount(int count) { m_instanceCount = count; }

  // Vertex buffer on GL_ARRAY_BUFFER, index buffer on GL_ELEMENT_ARRAY_BUFFER; Unbind binds
  // 0 on both.
  void Bind() const;
  void Unbind() const;
  // The instance buffers on GL_TEXTURE_BUFFER; UnbindTextureBuffer binds 0 there.
  void BindInstanceColors() const;
  void BindInstanceMatrices() const;
  void UnbindTextureBuffer() const;

  // glDrawElements of every index as triangles; the instanced form draws the instance count.
  // REQUIRES: the buffers are bound (Bind) and the attributes set up.
  void Draw() const;
  void DrawInstanced() const;

  // Read the geometry back (count × floatsPerVertex floats; count indices of the index
  // size). Both leave the targets unbound.
  void ReadVertices(float* out, int count, int floatsPerVertex) const;
  void ReadIndices(void* out, int count) const;
  // 2, 4, or 0 when no index type is set.
  int GetIndexSize() const;

  int GetVertexCount() const { return m_vertexCount; }
  int GetIndexCount() const { return m_indexCount; }
  int GetInstanceCount() const { return m_instanceCount; }
  int GetStride() const { return m_stride; }
  uint32_t GetIndexType() const { return m_indexType; }
  uint32_t GetVertexBufferID() const { return m_buffers[0]; }
  uint32_t GetIndexBufferID() const { return m_buffers[1]; }
  uint32_t GetInstanceColorTexture() const { return m_instanceTextures[0]; }
  uint32_t GetInstanceMatrixTexture() const { return m_instanceTextures[1]; }

 private:
  void UploadInstances(int which, const float* data, int count, int bytesPerInstance);

  int32_t m_vertexCount = -1;
  int32_t m_indexCount = -1;
  int32_t m_instanceCount = 1;
  int32_t m_stride = -1;
  uint32_t m_indexType = static_cast<uint32_t>(-1);
  uint32_t m_buffers[2] = {0, 0};           // vertices, indices
  uint32_t m_instanceBuffers[2] = {0, 0};   // colours, matrices
  uint32_t m_instanceTextures[2] = {0, 0};  // colours, matrices
};

}  // namespace QF
