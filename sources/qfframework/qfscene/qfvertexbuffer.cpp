/*
 * Keeps the GL names of a vertex buffer, an index buffer and two instance buffers that shaders
 * read through buffer textures. Create comes first, then Upload, then Bind and the caller's
 * attribute setup, then Draw or DrawInstanced, which rely on the index type and counts stored by
 * the uploads. In the instance arrays slot 0 holds colours and slot 1 matrices. Without GL loaded
 * no GL call is made, though uploads still record their counts.
 */
#include "qfframework/qfscene/qfvertexbuffer.h"

#include "platform/gl/glloader.h"
#include "qfframework/qfrenderstatistics.h"

namespace QF {

void VertexBuffer::Create() {
  if (!GL::IsLoaded()) return;
  // Lets Create be called again, as Shape::Rebuild does, without leaking the previous names.
  // Instance textures are dropped too.
  Release();
  glGenBuffers(2, m_buffers);
  glGenBuffers(2, m_instanceBuffers);
}

void VertexBuffer::CreateInstanceTextures() {
  if (!GL::IsLoaded()) return;
  // The two names are made and deleted as a pair, so the first stands for both.
  if (m_instanceTextures[0] != 0) glDeleteTextures(2, m_instanceTextures);
  glGenTextures(2, m_instanceTextures);
}

void VertexBuffer::Release() {
  if (GL::IsLoaded()) {
    if (m_buffers[0] != 0) {
      glDeleteBuffers(2, m_buffers);
      glDeleteBuffers(2, m_instanceBuffers);
    }
    if (m_instanceTextures[0] != 0) glDeleteTextures(2, m_instanceTextures);
  }
  // Zeroed so that a second Release, or the one inside Create, deletes nothing twice.
  m_buffers[0] = m_buffers[1] = 0;
  m_instanceBuffers[0] = m_instanceBuffers[1] = 0;
  m_instanceTextures[0] = m_instanceTextures[1] = 0;
}

void VertexBuffer::Upload(const void* vertices, int vertexCount, int stride, const void* indices,
                          int indexCount, int indexSize) {
  // Any other size leaves the earlier index type in place.
  if (indexSize == 2) m_indexType = GL_UNSIGNED_SHORT;
  if (indexSize == 4) m_indexType = GL_UNSIGNED_INT;
  m_stride = stride;
  m_vertexCount = vertexCount;
  m_indexCount = indexCount;
  if (!GL::IsLoaded()) return;
  glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * stride, vertices,
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * indexSize, indices,
               GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void VertexBuffer::UploadInstances(int which, const float* data, int count, int bytesPerInstance) {
  if (!GL::IsLoaded() || !GL::HasVersion(3, 1, "buffer textures")) return;
  // A buffer texture is needed to read the instances; make them when the owner did not.
  if (m_instanceTextures[which] == 0) CreateInstanceTextures();
  // Colours and matrices have a texture unit each, so both can stay bound for the draw; the
  // texture is not unbound at the end.
  const int unit = which == 0 ? kInstanceColorUnit : kInstanceMatrixUnit;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  glBindTexture(GL_TEXTURE_BUFFER, m_instanceTextures[which]);
  glBindBuffer(GL_TEXTURE_BUFFER, m_instanceBuffers[which]);
  glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(count) * bytesPerInstance, data,
               GL_DYNAMIC_DRAW);
  // A texel is four floats, 16 bytes: a colour fills one and a matrix four, so matrix 3 starts at
  // texel 12.
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, m_instanceBuffers[which]);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  // Code such as Scene::DrawSkybox binds its texture without choosing a unit, so unit 0 has to be
  // active again.
  glActiveTexture(GL_TEXTURE0);
}

void VertexBuffer::UploadInstanceColors(const float* colors, int count) {
  UploadInstances(0, colors, count, 16);
}

void VertexBuffer::UploadInstanceMatrices(const float* matrices, int count) {
  // Only the matrices set the number of instances DrawInstanced draws; uploading colours does not
  // change it.
  m_instanceCount = count;
  UploadInstances(1, matrices, count, 64);
}

void VertexBuffer::Bind() const {
  if (!GL::IsLoaded()) return;
  glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
}

void VertexBuffer::Unbind() const {
  if (!GL::IsLoaded()) return;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void VertexBuffer::BindInstanceColors() const {
  if (GL::IsLoaded()) glBindBuffer(GL_TEXTURE_BUFFER, m_instanceBuffers[0]);
}

void VertexBuffer::BindInstanceMatrices() const {
  if (GL::IsLoaded()) glBindBuffer(GL_TEXTURE_BUFFER, m_instanceBuffers[1]);
}

void VertexBuffer::UnbindTextureBuffer() const {
  if (GL::IsLoaded()) glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

void VertexBuffer::Draw() const {
  if (!GL::IsLoaded()) return;
  glDrawElements(GL_TRIANGLES, m_indexCount, m_indexType, nullptr);
  RenderStatistics::CountDrawCall();
  RenderStatistics::AddTriangles(m_indexCount / 3);
}

void VertexBuffer::DrawInstanced() const {
  if (!GL::IsLoaded() || !GL::HasVersion(3, 1, "instanced drawing")) return;
  glDrawElementsInstanced(GL_TRIANGLES, m_indexCount, m_indexType, nullptr, m_instanceCount);
  RenderStatistics::CountDrawCall();
  // Six indices drawn for 10 instances count as 6 / 3 * 10 = 20 triangles.
  RenderStatistics::AddTriangles(m_indexCount / 3 * m_instanceCount);
}

// `out` needs room for count * floatsPerVertex floats, 64 bytes for 4 vertices of 4 floats, and
// stays untouched when GL is not loaded.
void VertexBuffer::ReadVertices(float* out, int count, int floatsPerVertex) const {
  if (!GL::IsLoaded()) return;
  glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count) * floatsPerVertex * 4, out);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void VertexBuffer::ReadIndices(void* out, int count) const {
  if (!GL::IsLoaded()) return;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[1]);
  // Indices arrive in the width they were uploaded with, so the caller sizes `out` by
  // GetIndexSize.
  glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count) * GetIndexSize(),
                     out);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

int VertexBuffer::GetIndexSize() const {
  if (m_indexType == GL_UNSIGNED_SHORT) return 2;
  if (m_indexType == GL_UNSIGNED_INT) return 4;
  return 0;
}

}  // namespace QF
