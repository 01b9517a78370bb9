// DrawingManager: the render geometry and its drawing with the "FlatLitBrush" program.
//
// Every render stroke is one GL_LINE_STRIP_ADJACENCY of its vertices in node order. All
// strokes of a frame go into one vertex buffer (uploaded once per frame, whatever the number
// of views) and share one index buffer 0..n-1 through a base vertex; the buffers and the
// vertex array are grown and never shrunk, as client-memory arrays are not allowed in a
// core profile.
#include "platform/gl/glloader.h"

#include <algorithm>
#include <cstddef>

#include "foundation/drawingmanager/drawingmanager.h"
#include "printfunc.h"
#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qfcamera.h"

// Names still zero are skipped: EnsureGLObjects creates all three on the first real draw, so a
// manager that never drew owns nothing.
DrawingManager::~DrawingManager() {
  if (!QF::GL::IsLoaded()) return;
  if (m_vao) glDeleteVertexArrays(1, &m_vao);
  if (m_vbo) glDeleteBuffers(1, &m_vbo);
  if (m_ibo) glDeleteBuffers(1, &m_ibo);
}

// Fills only the empty slots, so repeated calls are cheap and a call made before GL is loaded can
// be made again later. A filled slot keeps its colour even if m_palette changes. m_palette is read
// at the same index and must be at least as long as m_colorTextures.
void DrawingManager::CreateColorTextures() {
  if (!QF::GL::IsLoaded()) return;
  for (size_t i = 0; i < m_colorTextures.size(); ++i) {
    if (m_colorTextures[i]) continue;
    std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
    const glm::u8vec4 texel(m_palette[i].r, m_palette[i].g, m_palette[i].b, 255);
    texture->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
    // The default minifying filter expects mipmaps; with only level 0 uploaded, the texture would
    // be incomplete without this line.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    texture->Unbind();
    m_colorTextures[i] = std::move(texture);
  }
}

// ---- Render geometry ------------------------------------------------------------------

void DrawingManager::AddRenderVertex(const glm::vec3& position, float weight,
                                     const glm::ivec3& color, const glm::vec3& normal) {
  // Equal counts mean that no stroke is open, so this vertex opens one. m_renderListCount counts
  // the lists in use and is either equal to m_renderStrokeCount or one above it: after two
  // finished strokes both are 2, and the next vertex takes list 2 and makes the list count 3.
  if (m_renderListCount == size_t(m_renderStrokeCount)) {
    if (m_renderStrokes.size() == m_renderListCount) m_renderStrokes.emplace_back();
    RenderStroke& fresh = m_renderStrokes[m_renderListCount++];
    fresh.vertices.clear();
    fresh.indices.clear();
  }
  // Colour components are expected in 0..255: the cast keeps the low eight bits, so 256 would
  // become 0.
  m_renderStrokes[size_t(m_renderStrokeCount)].vertices.push_back(
      {position, weight, normal,
       glm::u8vec4(uint8_t(color.r), uint8_t(color.g), uint8_t(color.b), uint8_t(255))});
  ++m_geometryVersion;
}

// Closes the open stroke. Until this runs, its vertices are neither uploaded nor drawn, since
// those loops stop at m_renderStrokeCount.
void DrawingManager::EndRenderStroke() {
  if (m_renderListCount == 0) return;
  // A stroke ended without any vertex of its own gets an empty list.
  if (m_renderListCount == size_t(m_renderStrokeCount)) {
    if (m_renderStrokes.size() == m_renderListCount) m_renderStrokes.emplace_back();
    RenderStroke& fresh = m_renderStrokes[m_renderListCount++];
    fresh.vertices.clear();
    fresh.indices.clear();
  }
  RenderStroke& stroke = m_renderStrokes[size_t(m_renderStrokeCount)];
  const uint32_t n = uint32_t(stroke.vertices.size());
  stroke.indices.resize(n);
  for (uint32_t i = 0; i < n; ++i) stroke.indices[i] = i;
  ++m_renderStrokeCount;
  ++m_geometryVersion;
}

// Brush types are matched to strokes by position: the first call after a clear belongs to stroke
// 0. Render uses 0 for a stroke without one.
void DrawingManager::AddRenderStrokeBrush(int brushType) {
  m_renderBrushTypes.push_back(brushType);
}

void DrawingManager::ClearRenderGeometry() {
  // The lists keep their storage: the geometry is rebuilt every frame.
  for (size_t i = 0; i < m_renderListCount; ++i) {
    m_renderStrokes[i].vertices.clear();
    m_renderStrokes[i].indices.clear();
  }
  // The vector itself stays as long as it was, so m_renderListCount, not m_renderStrokes.size(),
  // tells which lists are in use.
  m_renderListCount = 0;
  m_renderBrushTypes.clear();
  m_renderStrokeCount = 0;
  m_rebuiltSinceClear = false;
  ++m_geometryVersion;
}

// ---- Drawing --------------------------------------------------------------------------

void DrawingManager::Draw(QF::Camera* camera) {
  Render(camera, glm::mat4(1.0f));
}

void DrawingManager::EnsureGLObjects() {
  if (!m_program)
    m_program = QF::ShaderManager::GetInstance().GetProgram("FlatLitBrush.fs", "FlatLitBrush.vs",
                                                            "FlatLitBrush.gs");
  if (!m_vao) {
    glGenVertexArrays(1, &m_vao);
    glGenBuffers(1, &m_vbo);
    glGenBuffers(1, &m_ibo);
  }
  // With an unchanged version the buffers and the attribute layout held by the vertex array are
  // still right, so a second view goes straight to drawing.
  if (m_uploadedVersion == m_geometryVersion) return;
  m_uploadedVersion = m_geometryVersion;
  // Every stroke's vertices back to back, and one index run as long as the longest stroke.
  uint64_t vertexCount = 0, longest = 0;
  m_strokeFirstVertex.assign(size_t(m_renderStrokeCount), 0);
  for (int j = 0; j < m_renderStrokeCount; ++j) {
    // Strokes of 5 and 3 vertices get the first vertices 0 and 5, a vertexCount of 8 and a longest
    // of 5.
    m_strokeFirstVertex[size_t(j)] = int64_t(vertexCount);
    const uint64_t n = m_renderStrokes[size_t(j)].vertices.size();
    vertexCount += n;
    longest = std::max(longest, n);
  }
  // The vertex array must be bound first: it records the index buffer binding and the attribute
  // pointers set below, and Render binds only the vertex array before drawing.
  glBindVertexArray(m_vao);
  glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
  const uint64_t bytes = vertexCount * sizeof(RenderVertex);
  if (bytes > m_vboBytes) {
    // At least doubling keeps reallocations rare: a 3200-byte buffer that needs 3232 becomes 6400.
    // glBufferData discards the old contents, so every non-empty stroke has to be written again
    // below.
    m_vboBytes = std::max(bytes, m_vboBytes * 2);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_vboBytes), nullptr, GL_STREAM_DRAW);
  }
  for (int j = 0; j < m_renderStrokeCount; ++j) {
    const std::vector<RenderVertex>& vertices = m_renderStrokes[size_t(j)].vertices;
    if (vertices.empty()) continue;
    // A RenderVertex takes 32 bytes (seven floats and four colour bytes), so a stroke starting at
    // vertex 5 is written at byte 160.
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(m_strokeFirstVertex[size_t(j)] * 32),
                    GLsizeiptr(vertices.size() * sizeof(RenderVertex)), vertices.data());
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_ibo);
  if (longest > m_iboCount) {
    m_iboCount = std::max(longest, m_iboCount * 2);
    std::vector<uint32_t> run(static_cast<size_t>(m_iboCount));
    for (size_t i = 0; i < run.size(); ++i) run[i] = uint32_t(i);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(run.size() * 4), run.data(), GL_STATIC_DRAW);
  }
  auto attribute = [](int32_t location, int size, GLenum type, size_t offset) {
    if (location < 0) return;
    glEnableVertexAttribArray(GLuint(location));
    // Colour bytes reach the shader as 0..255: not normalised.
    glVertexAttribPointer(GLuint(location), size, type, GL_FALSE, sizeof(RenderVertex),
                          reinterpret_cast<const void*>(offset));
  };
  attribute(m_program->m_aPos.location, 3, GL_FLOAT, offsetof(RenderVertex, position));
  attribute(m_program->m_aWeight.location, 1, GL_FLOAT, offsetof(RenderVertex, weight));
  attribute(m_program->m_aNormal.location, 3, GL_FLOAT, offsetof(RenderVertex, normal));
  attribute(m_program->m_aColor.location, 4, GL_UNSIGNED_BYTE, offsetof(RenderVertex, color));
  glBindVertexArray(0);
}

void DrawingManager::Render(QF::Camera* camera, const glm::mat4& model) {
  if (!camera || !QF::GL::IsLoaded() || m_renderStrokeCount == 0) return;
  // Geometry shaders with adjacency need OpenGL 3.2.
  if (!QF::GL::HasVersion(3, 2)) {
    if (!m_warnedVersion)
      PrintFunc(1, "Drawings need OpenGL 3.2; they are not drawn on this context.");
    m_warnedVersion = true;
    return;
  }
  EnsureGLObjects();

  glDepthFunc(GL_LESS);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_LEQUAL);

  const glm::mat4& view = camera->GetViewMatrix();
  const glm::mat4& projection = camera->GetProjectionMatrix();
  const glm::mat4 wv = view * model;
  const glm::mat4 wvp = projection * wv;
  const glm::mat4 vp = projection * view;
  const glm::vec4 eye(glm::vec3(camera->GetInverseViewMatrix()[3]), 1.0f);

  const QF::Shader& program = *m_program;
  program.Use();
  auto setMatrix = [](const QF::Shader::Uniform& u, const glm::mat4& m) {
    if (u.location >= 0) glUniformMatrix4fv(u.location, 1, GL_FALSE, &m[0][0]);
  };
  setMatrix(program.m_uWVP, wvp);
  setMatrix(program.m_uWV, wv);
  setMatrix(program.m_uVP, vp);
  setMatrix(program.m_uP, projection);
  QF::SetUniform(program, "u_sunDirection", glm::vec3(1.0f, 0.0f, 1.0f));
  QF::SetUniform(program, "u_sunLuminance", glm::vec3(0.5f));
  QF::SetUniform(program, "u_skyLuminance", glm::vec3(0.8f));
  QF::SetUniform(program, "u_eyePosition", eye);
  QF::SetUniform(program, "u_smoothing", 8);

  glBindVertexArray(m_vao);
  for (int j = 0; j < m_renderStrokeCount; ++j) {
    const std::vector<uint32_t>& indices = m_renderStrokes[size_t(j)].indices;
    if (indices.size() < 2) continue;
    const int brush = size_t(j) < m_renderBrushTypes.size() ? m_renderBrushTypes[size_t(j)] : 0;
    QF::SetUniform(program, "u_brushMode", brush);
    // A strip with adjacency of n vertices draws n - 3 segments, so n - 4 is the index of the last
    // one: 6 vertices give segments 0 to 2 and the value 2.
    QF::SetUniform(program, "u_lastPoint", int(m_renderStrokes[size_t(j)].vertices.size()) - 4);
    // The null offset starts at the front of the index buffer, and the base vertex is added to
    // each index: for a stroke starting at vertex 5, index 2 fetches vertex 7.
    glDrawElementsBaseVertex(GL_LINE_STRIP_ADJACENCY, GLsizei(indices.size()), GL_UNSIGNED_INT,
                             nullptr, GLint(m_strokeFirstVertex[size_t(j)]));
    RenderStatistics::CountDrawCall();
    RenderStatistics::AddTriangles(int32_t(indices.size() / 2));
  }
  glBindVertexArray(0);
  // Culling is the only state switched back here; the depth, blend and sRGB settings stay as set
  // above for whatever draws next.
  glEnable(GL_CULL_FACE);
}
