// QF::Shape: a procedural textured quad over its own vertex buffer, and QF::Quad, the shape
// that GUI elements, the text engine and post-processing draw.
//
// `Rebuild(corner, size)` regenerates the four vertices (position vec2, then texture
// coordinate vec2; 16 bytes each) between two texture-coordinate corners: (-1, -1) gets
// (u, v + h), (-1, 1) gets (u, v), (1, 1) gets (u + w, v), (1, -1) gets (u + w, v + h), so
// the texture is applied with v growing downwards; the indices are 0, 2, 1, 0, 3, 2.
// `Draw` feeds the positions to "a_pos", the texture coordinates to "a_uv" and the texture
// transform (offset u, v, scale u, v; (0, 0, 1, 1) after a rebuild) to "u_textureTransform",
// each only when the program has it, through the context's default vertex array.
// Derived shapes may generate other geometry.
//
// Ownership: owns its vertex buffer and releases it when destroyed. Not copyable.
// Thread safety: none; the thread that owns the GL context.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "qfframework/qfscene/qfvertexbuffer.h"
#include "qfframework/qfshader/qfshader.h"

namespace QF {

class Shape {
 public:
  Shape() = default;
  virtual ~Shape();
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;

  // Draws with `shader`. REQUIRES: the caller made the program current and set its other
  // uniforms.
  virtual void Draw(const Shader& shader);

  // Regenerates the geometry between the texture corner and the corner + size.
  void Rebuild(const glm::vec2& uvCorner, const glm::vec2& uvSize);

  const glm::vec4& GetTextureTransform() const { return m_textureTransform; }
  void SetTextureTransform(const glm::vec4& transform) { m_textureTransform = transform; }
  // A 2-D transform its owner may keep with the shape (identity at first); the shape's own
  // operations do not use it.
  glm::mat3& GetLocalTransform() { return m_localTransform; }
  const VertexBuffer& GetVertexBuffer() const { return m_vertexBuffer; }

 protected:
  virtual std::vector<uint16_t> GenerateIndices();
  // Four vertices of position and texture coordinate, as described above.
  virtual std::vector<float> GenerateVertices(const glm::vec2& uvCorner, const glm::vec2& uvSize);

  VertexBuffer m_vertexBuffer;
  glm::vec4 m_textureTransform{0.0f};
  glm::mat3 m_localTransform{1.0f};
};

// The unit quad of GUI elements and full-screen passes: a shape with the geometry above.
class Quad : public Shape {};

}  // namespace QF
