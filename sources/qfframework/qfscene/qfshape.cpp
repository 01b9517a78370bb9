/*
 * Builds a quad in a vertex buffer and draws it with the caller's current program. Rebuild has to
 * run, with GL loaded, before Draw has geometry to show. Its data comes from two virtual
 * generators, so a derived shape can change the geometry but must keep vertices of four floats,
 * the layout both methods assume.
 */
#include "qfframework/qfscene/qfshape.h"

#include "platform/gl/glloader.h"

namespace QF {

Shape::~Shape() {
  m_vertexBuffer.Release();
}

void Shape::Rebuild(const glm::vec2& uvCorner, const glm::vec2& uvSize) {
  m_textureTransform = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
  const std::vector<float> vertices = GenerateVertices(uvCorner, uvSize);
  const std::vector<uint16_t> indices = GenerateIndices();
  m_vertexBuffer.Create();
  // Four floats make a vertex, so the quad's 16 floats count as 4 vertices.
  m_vertexBuffer.Upload(vertices.data(), static_cast<int>(vertices.size() / 4), 16, indices.data(),
                        static_cast<int>(indices.size()), 2);
}

std::vector<float> Shape::GenerateVertices(const glm::vec2& uvCorner, const glm::vec2& uvSize) {
  const float u = uvCorner.x, v = uvCorner.y, w = uvSize.x, h = uvSize.y;
  return {-1.0f, -1.0f, u,     v + h,  //
          -1.0f, 1.0f,  u,     v,      //
          1.0f,  1.0f,  u + w, v,      //
          1.0f,  -1.0f, u + w, v + h};
}

std::vector<uint16_t> Shape::GenerateIndices() {
  // Both triangles run counter-clockwise and share the diagonal from (-1, -1) to (1, 1).
  return {0, 2, 1, 0, 3, 2};
}

void Shape::Draw(const Shader& shader) {
  if (!GL::IsLoaded()) return;
  if (shader.m_uTextureTransform.location != -1)
    glUniform4fv(shader.m_uTextureTransform.location, 1, &m_textureTransform[0]);
  m_vertexBuffer.Bind();
  const GLsizei stride = m_vertexBuffer.GetStride();
  const GLint position = shader.m_aPos.location, uv = shader.m_aUV.location;
  if (position != -1) {
    glEnableVertexAttribArray(static_cast<GLuint>(position));
    glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, stride, nullptr);
  }
  if (uv != -1) {
    glEnableVertexAttribArray(static_cast<GLuint>(uv));
    glVertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(8));
  }
  m_vertexBuffer.Draw();
  // The vertex array is shared, so an attribute left enabled would carry over into later draws.
  if (position != -1) glDisableVertexAttribArray(static_cast<GLuint>(position));
  if (uv != -1) glDisableVertexAttribArray(static_cast<GLuint>(uv));
  m_vertexBuffer.Unbind();
}

}  // namespace QF
