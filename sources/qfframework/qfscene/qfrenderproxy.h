// QF::RenderProxy: one drawable use of a geometry (QF::MeshGeometry) or of a GUI quad
// (QF::Shape), with the material that shades it, the world matrices of its instances, a
// colour list and the handful of values that become its per-draw uniforms.
//
// Drawing is instanced: with exactly one world matrix the proxy loads its matrix and colour
// list into the geometry's instance buffers ("u_model_matrix_tbo" and "u_color_tbo" on the
// units QF::VertexBuffer binds them on, clear of the material's texture units) before the
// draw; with more, the owner of the model has loaded them. A colour handed to
// `SetColor`/`AddColor` is a display colour and is stored linear (red, green and blue raised
// to 2.2; alpha kept); `GetColor` returns what is stored. "u_rand" is a fresh value in
// [0, 0.5) per draw. The sun and sky uniforms are looked up once, when the material is set.
// A proxy without material, or without geometry and quad, draws nothing; one whose
// world-matrix list is empty asserts and draws nothing.
//
// Ownership: a plain value; copies share the geometry, quad and material.
// Thread safety: none; the thread that owns the GL context.
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfshader/qfshader.h"

namespace QF {

class Material;
class MeshGeometry;
class Shape;

class RenderProxy {
 public:
  RenderProxy() = default;

  void SetMeshGeometry(std::shared_ptr<MeshGeometry> geometry) { m_geometry = std::move(geometry); }
  const std::shared_ptr<MeshGeometry>& GetMeshGeometry() const { return m_geometry; }
  // The GUI's quad, drawn when the proxy has no geometry.
  void SetMesh(std::shared_ptr<Shape> shape) { m_shape = std::move(shape); }
  const std::shared_ptr<Shape>& GetMesh() const { return m_shape; }
  // Keeps the material and looks up its sun and sky uniforms; null keeps the old records.
  void SetMaterial(std::shared_ptr<Material> material);
  const std::shared_ptr<Material>& GetMaterial() const { return m_material; }

  // The colour list becomes the linear form of `colour`.
  void SetColor(const glm::vec4& colour);
  // Appends the linear form of `colour`.
  void AddColor(const glm::vec4& colour);
  void ClearColors() { m_colors.clear(); }
  // The first entry of the colour list as stored. REQUIRES: the list is not empty.
  const glm::vec4& GetColor() const { return m_colors.front(); }
  const std::vector<glm::vec4>& GetColors() const { return m_colors; }

  // The world-matrix list becomes exactly `matrix`.
  void SetWorldMatrix(const glm::mat4& matrix) { m_worldMatrix.assign(1, matrix); }
  // Replaces entry `index`, or appends when the list is shorter.
  void SetWorldMatrixAt(const glm::mat4& matrix, size_t index);
  const std::vector<glm::mat4>& GetWorldMatrices() const { return m_worldMatrix; }
  void ClearWorldMatrices() { m_worldMatrix.clear(); }

  void SetUV0(const glm::vec2& uv) { m_uv0 = uv; }
  void SetUVT(const glm::vec2& uv) { m_uvt = uv; }
  void SetTime(float time) { m_time = time; }
  void SetRadius(float radius) { m_radius = radius; }
  void SetFullyLit(bool fullyLit) { m_fullyLit = fullyLit; }
  const glm::vec2& GetUV0() const { return m_uv0; }
  const glm::vec2& GetUVT() const { return m_uvt; }
  float GetTime() const { return m_time; }
  float GetRadius() const { return m_radius; }
  bool GetFullyLit() const { return m_fullyLit; }
  const Shader::Uniform& GetSunDirectionUniform() const { return m_sunDirectionUniform; }

  // Uploads the geometry (releasing its client copies); nothing without one.
  void UploadGeometry(bool instanced);
  // Binds the material, sets its uniforms, loads single-instance data, draws and unbinds.
  void Draw(const glm::mat4& viewProjection, const glm::vec3& eyePosition) const;
  // Draws the geometry (or quad) with `shader`, which the caller made current; no instance
  // data are loaded.
  void DrawWithShader(const Shader& shader, const glm::mat4& viewProjection,
                      const glm::vec3& eyePosition) const;
  // "u_WVP", "u_IWVP", "u_VP", "u_W", "u_eyePosition", "u_time", "u_color" (the whole list),
  // "u_rimlight", "u_uv0", "u_uvt" and "u_radius", each when the program has it. False (after
  // the assertion) when the world-matrix list is empty. REQUIRES: the program is current.
  bool SetUniforms(const Shader& shader, const glm::mat4& viewProjection,
                   const glm::vec3& eyePosition) const;

  // The linear form of a display colour.
  static glm::vec4 Linear(const glm::vec4& colour);
  // The "u_rand" value of one draw: a 15-bit draw scaled by 1/65535, so in [0, 0.5).
  static float NextRand();

  float m_rimLight = 0.0f;

 private:
  void DrawGeometry(const Shader& shader) const;

  std::shared_ptr<MeshGeometry> m_geometry;
  std::shared_ptr<Shape> m_shape;
  std::shared_ptr<Material> m_material;
  Shader::Uniform m_sunDirectionUniform;
  Shader::Uniform m_sunLuminanceUniform;
  Shader::Uniform m_skyLuminanceUniform;
  std::vector<glm::mat4> m_worldMatrix{glm::mat4(1.0f)};
  std::vector<glm::vec4> m_colors{glm::vec4(1.0f)};
  glm::vec2 m_uv0{0.0f};
  glm::vec2 m_uvt{1.0f};
  float m_time = 0.0f;
  bool m_fullyLit = false;
  float m_radius = 0.0f;
};

}  // namespace QF
