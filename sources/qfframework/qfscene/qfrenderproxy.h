// QF::RenderProxy: one drawable use of a shape, with the material that shades it and the
// handful of values that become its per-draw uniforms.
//
// So far the form the in-world GUI draws with: a shape (the GUI's quad), a material, a colour
// list, uv0, uvt, time and radius. A colour handed to `SetColor` is a display colour and is
// stored linear (red, green and blue raised to 2.2; alpha kept); `GetColor` returns what is
// stored. World matrices, instancing and lighting come with the model drawing.
//
// Ownership: a plain value; copies share the shape and the material and copy the rest.
// Thread safety: none; the thread that owns the GL context.
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>

namespace QF {

class Material;
class Shader;
class Shape;

class RenderProxy {
 public:
  RenderProxy() = default;

  void SetMesh(std::shared_ptr<Shape> shape) { m_shape = std::move(shape); }
  const std::shared_ptr<Shape>& GetMesh() const { return m_shape; }
  void SetMaterial(std::shared_ptr<Material> material) { m_material = std::move(material); }
  const std::shared_ptr<Material>& GetMaterial() const { return m_material; }

  // The colour list becomes the linear form of `colour`.
  void SetColor(const glm::vec4& colour);
  // Appends the linear form of `colour`.
  void AddColor(const glm::vec4& colour);
  void ClearColors() { m_colors.clear(); }
  // The first entry of the colour list as stored. REQUIRES: the list is not empty.
  const glm::vec4& GetColor() const { return m_colors.front(); }
  const std::vector<glm::vec4>& GetColors() const { return m_colors; }

  void SetUV0(const glm::vec2& uv) { m_uv0 = uv; }
  void SetUVT(const glm::vec2& uv) { m_uvt = uv; }
  void SetTime(float time) { m_time = time; }
  void SetRadius(float radius) { m_radius = radius; }
  const glm::vec2& GetUV0() const { return m_uv0; }
  const glm::vec2& GetUVT() const { return m_uvt; }
  float GetTime() const { return m_time; }
  float GetRadius() const { return m_radius; }

  // Binds the material, sets "u_texture" to unit 0 and the per-draw uniforms, draws the
  // shape and unbinds the material's textures. Nothing without a material or a shape.
  void Draw(const glm::mat4& viewProjection, const glm::vec3& eyePosition) const;
  // "u_WVP", "u_VP", "u_W", "u_time", "u_color" (the whole list), "u_uv0", "u_uvt" and
  // "u_radius", each when the program has it. REQUIRES: the program is current.
  void SetUniforms(const Shader& shader, const glm::mat4& viewProjection,
                   const glm::vec3& eyePosition) const;

  // The linear form of a display colour.
  static glm::vec4 Linear(const glm::vec4& colour);

 private:
  std::shared_ptr<Shape> m_shape;
  std::shared_ptr<Material> m_material;
  std::vector<glm::vec4> m_colors{glm::vec4(1.0f)};
  glm::vec2 m_uv0{0.0f};
  glm::vec2 m_uvt{1.0f};
  float m_time = 0.0f;
  float m_radius = 0.0f;
};

}  // namespace QF
