/*
 * Collects vertices and index lists on the CPU, then draws them with OpenGL in a fixed order of
 * passes. The End methods turn the vertices from m_flushedVertex onwards into indices and move
 * that mark to the end, so each vertex is taken by one flush. At draw time UploadStreams joins the
 * index lists into one buffer, and DrawPasses walks the same order to find each list's slice; the
 * two orders must stay equal. Boxes have their own vertex buffer and flush mark but share the
 * index buffer. Drawing empties nothing, so Clear has to run between frames.
 */
#include "geometryrenderer/geometryrenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

#include "geometryrenderer/usergeometrysync.h"
#include "platform/gl/glloader.h"
#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qfcamera.h"

namespace {

glm::u8vec4 Bytes(int r, int g, int b, int a) {
  // Each component keeps its low byte, as a byte store would.
  return glm::u8vec4(uint8_t(r & 0xFF), uint8_t(g & 0xFF), uint8_t(b & 0xFF), uint8_t(a & 0xFF));
}

// True when the program was built and has its position attribute: a pass without one is
// skipped.
bool Usable(const QF::Shader* program) {
  return program && program->GetProgramID() >= 0 && program->m_aPos.location >= 0;
}

// Keeps a buffer's storage once it is big enough, so that warm frames only copy.
void Stream(GLenum target, uint32_t& buffer, size_t& capacity, const void* data, size_t bytes) {
  // The buffer is created on first use and stays bound to the target on return, even with zero
  // bytes; callers rely on that binding.
  if (buffer == 0) glGenBuffers(1, &buffer);
  glBindBuffer(target, buffer);
  if (bytes > capacity) {
    // At least doubling keeps reallocations rare: with a capacity of 1000 bytes, a request for
    // 1200 allocates 2000, and later requests up to 2000 only copy.
    capacity = std::max(bytes, capacity * 2);
    glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
  }
  if (bytes > 0) glBufferSubData(target, 0, GLsizeiptr(bytes), data);
}

// With a buffer bound, GL reads its pointer arguments as byte offsets into that buffer; this makes
// the cast.
const void* Offset(size_t bytes) {
  return reinterpret_cast<const void*>(bytes);
}

}  // namespace

// The capacity is fixed here, since SetClipPlanes never grows the array; a negative one counts as
// zero.
GeometryRenderer::GeometryRenderer(int planeCapacity)
    : m_clipPlanes(size_t(std::max(planeCapacity, 0)), glm::vec4(0.0f)) {}

GeometryRenderer::~GeometryRenderer() {
  // Without loaded GL functions the calls below could not be made, as for a renderer that was
  // filled but never drawn.
  if (!QF::GL::IsLoaded()) return;
  for (uint32_t* buffer : {&m_vertexBuffer, &m_indexBuffer, &m_boxBuffer})
    if (*buffer != 0 && glIsBuffer(*buffer)) glDeleteBuffers(1, buffer);
}

void GeometryRenderer::InitShaders() {
  QF::ShaderManager& shaders = QF::ShaderManager::GetInstance();
  m_pointShader =
      shaders.GetProgram("GlowGeometryPoint.fs", "GlowGeometry.vs", "GlowGeometryPoint.gs");
  m_lineShader =
      shaders.GetProgram("GlowGeometryLine.fs", "GlowGeometry.vs", "GlowGeometryLine.gs");
  m_cylinderShader =
      shaders.GetProgram("GlowGeometryCylinder.fs", "GlowGeometry.vs", "GlowGeometryCylinder.gs");
  m_billboardShader =
      shaders.GetProgram("GlowGeometryBillboard.fs", "GlowGeometry.vs", "GlowGeometryBillboard.gs");
  // Planes share the billboards' fragment stage and the quads' geometry stage, so a change to
  // either shader file affects two passes.
  m_planeShader =
      shaders.GetProgram("GlowGeometryBillboard.fs", "GlowGeometry.vs", "GeometryPlane.gs");
  m_sphereShader = shaders.GetProgram("SWCSphere.fs", "SWCVertexCommon.vs", "SWCSphere.gs");
  m_swcCylinderShader =
      shaders.GetProgram("SWCCylinder.fs", "SWCVertexCommon.vs", "SWCCylinder.gs");
  m_quadShader =
      shaders.GetProgram("GlowGeometryBillboardAlpha.fs", "GlowGeometry.vs", "GeometryPlane.gs");
  m_boxShader = shaders.GetProgram("Box.fs", "BoxVertexCommon.vs", "Box.gs");
}

// --- Flushes

void GeometryRenderer::AppendPolyline(std::vector<int32_t>& list) {
  const int32_t n = int32_t(m_vertices.size());
  // Pending vertices 5, 6, 7 give the pairs 5-6 and 6-7. A single pending vertex gives no pair but
  // is still flushed, so it cannot become the start of the next strip.
  for (int32_t v = m_flushedVertex; v + 1 < n; ++v) {
    list.push_back(v);
    list.push_back(v + 1);
  }
  Flush();
}

void GeometryRenderer::EndPoints() {
  // One resize and a counting fill: point lists run to a hundred thousand vertices a frame.
  const size_t from = m_pointIndices.size();
  const int32_t end = int32_t(m_vertices.size());
  // With nothing pending the list stays as it is; otherwise pending vertices 5 to 7 append 5, 6,
  // 7.
  if (end > m_flushedVertex) {
    m_pointIndices.resize(from + size_t(end - m_flushedVertex));
    std::iota(m_pointIndices.begin() + ptrdiff_t(from), m_pointIndices.end(), m_flushedVertex);
  }
  Flush();
}

void GeometryRenderer::EndLines() {
  AppendPolyline(m_lineIndices);
}

void GeometryRenderer::EndCylinders() {
  AppendPolyline(m_cylinderIndices);
}

void GeometryRenderer::EndSWCCylinders() {
  AppendPolyline(m_swcCylinderIndices);
}

void GeometryRenderer::EndLineStripWithPoints() {
  const int32_t n = int32_t(m_vertices.size());
  if (m_flushedVertex >= n) return;
  // The first vertex gets its point outside the loop because no segment leads to it. Three
  // vertices give three points and two segments; one vertex gives a lone point.
  m_pointIndices.push_back(m_flushedVertex);
  for (int32_t v = m_flushedVertex + 1; v < n; ++v) {
    m_lineIndices.push_back(v - 1);
    m_lineIndices.push_back(v);
    m_pointIndices.push_back(v);
  }
  Flush();
}

void GeometryRenderer::EndSpheres() {
  for (int32_t v = m_flushedVertex; v < int32_t(m_vertices.size()); ++v)
    m_sphereIndices.push_back(v);
  Flush();
}

void GeometryRenderer::EndSWCChain() {
  const int32_t n = int32_t(m_vertices.size());
  if (m_flushedVertex >= n) return;
  // Works as EndLineStripWithPoints does, with spheres for points and SWC cylinders for segments.
  // Both lists index the same vertices, so none is stored twice.
  m_sphereIndices.push_back(m_flushedVertex);
  for (int32_t v = m_flushedVertex + 1; v < n; ++v) {
    m_swcCylinderIndices.push_back(v - 1);
    m_swcCylinderIndices.push_back(v);
    m_sphereIndices.push_back(v);
  }
  Flush();
}

void GeometryRenderer::EndBillboards() {
  // Each entry copies the current rect and shares ownership of the texture, so a later
  // SetBillboardTexture leaves it unchanged and the texture lives at least until the entry is
  // cleared.
  for (int32_t v = m_flushedVertex; v < int32_t(m_vertices.size()); ++v)
    m_billboards.push_back({m_billboardRect, m_billboardTexture, v});
  Flush();
}

void GeometryRenderer::EndPlanes() {
  // Corners are grouped in threes over the whole list at draw time, not per flush, so each flush
  // should hold a multiple of three vertices to keep later planes aligned.
  for (int32_t v = m_flushedVertex; v < int32_t(m_vertices.size()); ++v)
    m_planes.push_back({m_billboardRect, m_billboardTexture, v});
  Flush();
}

void GeometryRenderer::EndQuads(bool ignoreDepth) {
  for (int32_t v = m_flushedVertex; v < int32_t(m_vertices.size()); ++v)
    m_quads.push_back({ignoreDepth ? 1 : 0, m_billboardRect, m_billboardTexture, v});
  Flush();
}

// --- Boxes

void GeometryRenderer::AddSolidBox(const glm::mat4& transform, int r, int g, int b) {
  AddSolidBox(transform, r, g, b, 255);
}

void GeometryRenderer::AddSolidBox(const glm::mat4& transform, int r, int g, int b, int a) {
  m_boxes.push_back({transform, Bytes(r, g, b, a)});
}

void GeometryRenderer::EndBoxes() {
  // Only boxes listed here are drawn; a box added after the last EndBoxes is uploaded but has no
  // index.
  for (int32_t k = m_flushedBox; k < int32_t(m_boxes.size()); ++k) m_boxIndices.push_back(k);
  m_flushedBox = int32_t(m_boxes.size());
}

// --- Strokes

void GeometryRenderer::EndStroke(UserGeometrySync* sync) {
  // The recorder is called while the stroke's vertices are still pending; EndLines then moves the
  // flush mark past them.
  if (sync) sync->EndLines();
  EndLines();
}

void GeometryRenderer::AddLine(UserGeometrySync* sync, const glm::vec3& from, const glm::vec3& to,
                               float dashLength, float size, int r, int g, int b, int a) {
  const float length = glm::distance(from, to);
  // The negated comparison also rejects a NaN length. Zero would divide by zero below, and an
  // infinite length would never let the dash loop end.
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  if (!(dashLength > 0.0f) || dashLength >= length) {
    // Solid: one stroke. A dash as long as the line is the same stroke.
    AddVertex(from, size, r, g, b, a);
    AddVertex(to, size, r, g, b, a);
    EndStroke(sync);
    return;
  }
  const glm::vec3 d = (to - from) / length;
  float t = 0.0f;
  // With a length of 8 and dashes of 3, this draws 0-3 and 6-8. With a length of 10 it draws 0-3
  // and 6-9, and the line ends in a gap.
  while (t < length) {
    const float end = std::min(t + dashLength, length);
    AddVertex(from + d * t, size, r, g, b, a);
    // The end point is used as given when a dash reaches it, so rounding in from + d * t cannot
    // shift it.
    AddVertex(end >= length ? to : from + d * end, size, r, g, b, a);
    EndStroke(sync);
    t = end + dashLength;
  }
}

void GeometryRenderer::AddBox(UserGeometrySync* sync, const glm::vec3& cornerA,
                              const glm::vec3& cornerB, const glm::mat4& transform,
                              float dashLength, float size, int r, int g, int b, int a) {
  const glm::vec3& A = cornerA;
  const glm::vec3& B = cornerB;
  // The corners of each face in order round it, starting at (A.x, A.y).
  const std::array<glm::vec2, 4> ring = {glm::vec2(A.x, A.y), glm::vec2(B.x, A.y),
                                         glm::vec2(B.x, B.y), glm::vec2(A.x, B.y)};
  // An identity transform is skipped, which leaves the corners exactly as they were passed.
  const bool identity = transform == glm::mat4(1.0f);
  const auto corner = [&](const glm::vec2& xy, float z) {
    const glm::vec3 p(xy, z);
    return identity ? p : glm::vec3(transform * glm::vec4(p, 1.0f));
  };
  // Each of the twelve edges is a separate dashed line, so the pattern restarts at every corner.
  // The corners are transformed first, so dash lengths are measured after the transform.
  if (dashLength > 0.0f) {
    for (float z : {A.z, B.z})
      for (size_t k = 0; k < 4; ++k)
        AddLine(sync, corner(ring[k], z), corner(ring[(k + 1) % 4], z), dashLength, size, r, g, b,
                a);
    for (size_t k = 0; k < 4; ++k)
      AddLine(sync, corner(ring[k], A.z), corner(ring[k], B.z), dashLength, size, r, g, b, a);
    return;
  }
  // Solid: the face at A.z closed, up to B.z, round that face closed, then the other three
  // edges parallel to z.
  for (size_t k = 0; k <= 4; ++k) AddVertex(corner(ring[k % 4], A.z), size, r, g, b, a);
  // The ten vertices form one strip of nine segments: four round each face and one joining them at
  // ring[0]. That join is already an edge parallel to z, so the loop below starts at 1 and adds
  // the missing three.
  for (size_t k = 0; k <= 4; ++k) AddVertex(corner(ring[k % 4], B.z), size, r, g, b, a);
  EndStroke(sync);
  for (size_t k = 1; k < 4; ++k) {
    AddVertex(corner(ring[k], A.z), size, r, g, b, a);
    AddVertex(corner(ring[k], B.z), size, r, g, b, a);
    EndStroke(sync);
  }
}

void GeometryRenderer::AddCross(UserGeometrySync* sync, const glm::vec3& centre, float halfLength,
                                float size, int r, int g, int b, int a) {
  for (int axis = 0; axis < 3; ++axis) {
    glm::vec3 arm(0.0f);
    arm[axis] = halfLength;
    AddVertex(centre + arm, size, r, g, b, a);
    AddVertex(centre - arm, size, r, g, b, a);
    // Flushing after each arm keeps the three strokes from being joined into one polyline.
    EndStroke(sync);
  }
}

// --- Settings

void GeometryRenderer::SetBillboardTexture(std::shared_ptr<QF::Texture> texture,
                                           const glm::ivec4& rect) {
  // The End calls read these settings, not AddVertex, so they apply to vertices that are already
  // pending as well.
  m_billboardTexture = std::move(texture);
  m_billboardRect = rect;
}

void GeometryRenderer::SetClipPlanes(const std::vector<glm::vec4>& planes, int count) {
  const int capacity = int(m_clipPlanes.size());
  // The count in use may exceed the planes copied: with three planes and a count of 5, entries 3
  // and 4 keep their earlier values. An empty list changes the count alone and reuses the stored
  // planes.
  m_clipPlaneCount = std::clamp(count, 0, capacity);
  if (!planes.empty())
    std::copy_n(planes.begin(), std::min<size_t>(size_t(m_clipPlaneCount), planes.size()),
                m_clipPlanes.begin());
}

void GeometryRenderer::SavePersistentCounts() {
  // Only sizes are stored, so the persistent geometry must come first in its lists and be flushed
  // before this call; whatever is added later is cut off by Clear(true).
  m_persistentSpheres = int32_t(m_sphereIndices.size());
  m_persistentSWCCylinders = int32_t(m_swcCylinderIndices.size());
  m_persistentVertices = int32_t(m_vertices.size());
}

void GeometryRenderer::Clear(bool keepPersistent) {
  // These lists have no persistent part and are emptied in both modes; their indices could
  // otherwise point at vertices that are cut below. Clip planes, alpha and the current texture are
  // kept.
  m_pointIndices.clear();
  m_lineIndices.clear();
  m_cylinderIndices.clear();
  m_boxIndices.clear();
  m_billboards.clear();
  m_planes.clear();
  m_quads.clear();
  m_boxes.clear();
  m_flushedBox = 0;
  if (!keepPersistent) {
    m_vertices.clear();
    m_sphereIndices.clear();
    m_swcCylinderIndices.clear();
    m_persistentSpheres = m_persistentSWCCylinders = m_persistentVertices = 0;
    m_flushedVertex = 0;
    return;
  }
  // The minimum lets the resize only shrink a list; growing it would add indices of value zero.
  m_sphereIndices.resize(std::min(m_sphereIndices.size(), size_t(m_persistentSpheres)));
  m_swcCylinderIndices.resize(
      std::min(m_swcCylinderIndices.size(), size_t(m_persistentSWCCylinders)));
  m_vertices.resize(std::min(m_vertices.size(), size_t(m_persistentVertices)));
  // The mark moves to the new end, so the next End call takes only vertices added after the clear
  // and does not turn the persistent ones into primitives again.
  m_flushedVertex = int32_t(m_vertices.size());
}

// --- Drawing

void GeometryRenderer::Draw(QF::Camera* camera) {
  Draw(camera, glm::mat4(1.0f));
}

void GeometryRenderer::Draw(QF::Camera* camera, const glm::mat4& model) {
  if (!camera) return;
  Draw(camera->GetViewMatrix(), camera->GetProjectionMatrix(), model);
}

void GeometryRenderer::Draw(const glm::mat4& view, const glm::mat4& projection,
                            const glm::mat4& model) {
  if (!QF::GL::IsLoaded()) return;
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_TRUE);
  DrawPasses(view, projection, model);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // DrawPasses turns culling off after the spheres, so it is turned on again here; the depth
  // function stays at GL_LEQUAL.
  glEnable(GL_CULL_FACE);
}

void GeometryRenderer::UploadStreams() {
  // The order of the appends below is a contract with DrawPasses, which finds each list by adding
  // up the sizes before it. With 4 sphere and 6 SWC cylinder indices, the line indices start at
  // 10.
  m_indexStream.clear();
  const auto append = [&](const std::vector<int32_t>& list) {
    m_indexStream.insert(m_indexStream.end(), list.begin(), list.end());
  };
  append(m_sphereIndices);
  append(m_swcCylinderIndices);
  append(m_lineIndices);
  append(m_pointIndices);
  append(m_cylinderIndices);
  for (const BillboardEntry& e : m_billboards) m_indexStream.push_back(uint32_t(e.vertex));
  for (const BillboardEntry& e : m_planes) m_indexStream.push_back(uint32_t(e.vertex));
  for (const QuadEntry& e : m_quads) m_indexStream.push_back(uint32_t(e.vertex));
  // Box indices come last and count entries of the box buffer, not vertices.
  append(m_boxIndices);
  Stream(GL_ARRAY_BUFFER, m_vertexBuffer, m_vertexBufferBytes, m_vertices.data(),
         m_vertices.size() * sizeof(Vertex));
  // The index buffer stays bound after this, and every indexed draw of the frame reads from it.
  Stream(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer, m_indexBufferBytes, m_indexStream.data(),
         m_indexStream.size() * sizeof(uint32_t));
}

namespace {

struct PassMatrices {
  glm::mat4 view, projection, model, wv, wvp;
};

void SetMatrices(const QF::Shader& program, const PassMatrices& m) {
  QF::SetUniform(program, "u_WVP", m.wvp);
  QF::SetUniform(program, "u_WV", m.wv);
  QF::SetUniform(program, "u_P", m.projection);
}

void SetLighting(const QF::Shader& program, const PassMatrices& m) {
  QF::SetUniform(program, "u_IWV", glm::inverse(m.wv));
  QF::SetUniform(program, "u_sunDirection", glm::vec3(1.0f, 0.0f, 1.0f));
  QF::SetUniform(program, "u_sunLuminance", glm::vec3(0.7f));
  QF::SetUniform(program, "u_skyLuminance", glm::vec3(0.3f));
  // The view matrix alone is used, so the model matrix does not turn the light, and w = 0 keeps
  // the camera's translation out of a direction.
  QF::SetUniform(program, "u_sunDirectionWV", m.view * glm::vec4(1.0f, 0.0f, 1.0f, 0.0f));
  QF::SetUniform(program, "u_skyDirectionWV", m.view * glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
}

// Points the three vertex attributes at the vertex buffer (bound on GL_ARRAY_BUFFER).
void EnableVertexArrays(const QF::Shader& program) {
  using V = GeometryRenderer::Vertex;
  const struct {
    int32_t location;
    GLint size;
    GLenum type;
    size_t offset;
  } arrays[3] = {{program.m_aPos.location, 3, GL_FLOAT, offsetof(V, position)},
                 {program.m_aWeight.location, 1, GL_FLOAT, offsetof(V, size)},
                 {program.m_aColor.location, 4, GL_UNSIGNED_BYTE, offsetof(V, colour)}};
  for (const auto& a : arrays) {
    // A negative location means the program has no such attribute; cast to unsigned it would
    // become a huge, invalid index.
    if (a.location < 0) continue;
    glEnableVertexAttribArray(GLuint(a.location));
    glVertexAttribPointer(GLuint(a.location), a.size, a.type, GL_FALSE, sizeof(V),
                          Offset(a.offset));
  }
}

void DisableVertexArrays(const QF::Shader& program) {
  // Attribute locations can differ between programs, so arrays left enabled here could carry over
  // into a pass that does not set them.
  for (int32_t location :
       {program.m_aPos.location, program.m_aWeight.location, program.m_aColor.location})
    if (location >= 0) glDisableVertexAttribArray(GLuint(location));
}

void DrawIndexed(GLenum mode, size_t count, size_t first, int triangles) {
  // The start is given in indices and GL wants bytes: index 10 becomes offset 40. The triangle
  // number only feeds the statistics.
  glDrawElements(mode, GLsizei(count), GL_UNSIGNED_INT, Offset(first * sizeof(uint32_t)));
  RenderStatistics::CountDrawCall();
  RenderStatistics::AddTriangles(triangles);
}

void BindEntryTexture(const std::shared_ptr<QF::Texture>& texture) {
  if (texture) {
    texture->Bind(0);
  } else {
    // Clearing unit 0 keeps an entry without a texture from showing the one bound for the entry
    // before it.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Wrap modes belong to the bound texture, so they are set after the binding and again for each
  // entry.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

glm::vec4 RectUniform(const glm::ivec4& rect) {
  return glm::vec4(rect);
}

}  // namespace

void GeometryRenderer::DrawPasses(const glm::mat4& view, const glm::mat4& projection,
                                  const glm::mat4& model) {
  PassMatrices m{view, projection, model, view * model, glm::mat4(1.0f)};
  // This needs m.wv, so the initialiser above only puts an identity in its place.
  m.wvp = projection * m.wv;
  // These limits match the smallest size each pass accepts. When none is met, every pass below
  // returns early, so skipping the upload leaves no draw reading old buffers.
  const bool anything = !m_sphereIndices.empty() || m_swcCylinderIndices.size() > 1 ||
                        m_lineIndices.size() > 1 || !m_pointIndices.empty() ||
                        m_cylinderIndices.size() > 1 || !m_billboards.empty() ||
                        m_planes.size() >= 3 || m_quads.size() >= 3 || !m_boxIndices.empty();
  if (anything) UploadStreams();

  size_t first = 0;
  // One pass over an index list of the vertex buffer.
  const auto pass = [&](QF::Shader* program, const std::vector<int32_t>& list, GLenum mode,
                        size_t minimum, int trianglesPerPrimitive, auto&& uniforms) {
    const size_t at = first;
    // The start moves on before any early return, because a skipped list still occupies its place
    // in the index buffer; otherwise a missing program would shift every later pass.
    first += list.size();
    if (list.size() < minimum || !Usable(program)) return;
    // A pair list draws whole pairs only.
    const size_t count = mode == GL_LINES ? list.size() / 2 * 2 : list.size();
    program->Use();
    SetMatrices(*program, m);
    uniforms(*program);
    // glVertexAttribPointer records the buffer bound at the time of the call, so the vertex buffer
    // has to be bound before the arrays are set.
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    EnableVertexArrays(*program);
    DrawIndexed(mode, count, at, int(mode == GL_LINES ? count / 2 : count) * trianglesPerPrimitive);
    DisableVertexArrays(*program);
  };
  const auto none = [](const QF::Shader&) {};
  const auto swc = [&](const QF::Shader& program) {
    SetLighting(program, m);
    QF::SetUniform(program, "u_swcAlpha", m_swcAlpha);
    QF::SetUniform(program, "u_planeCount", m_clipPlaneCount);
    // The whole capacity is sent and u_planeCount says how many entries are in use; with a
    // capacity of zero there is no array to send.
    if (!m_clipPlanes.empty())
      QF::SetUniform(program, "u_planeList[0]", m_clipPlanes.data(), int(m_clipPlanes.size()));
  };

  pass(m_sphereShader, m_sphereIndices, GL_POINTS, 1, 1, swc);
  glDisable(GL_CULL_FACE);
  pass(m_swcCylinderShader, m_swcCylinderIndices, GL_LINES, 2, 1, swc);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthFunc(GL_LEQUAL);
  pass(m_lineShader, m_lineIndices, GL_LINES, 2, 1, none);
  pass(m_pointShader, m_pointIndices, GL_POINTS, 1, 1, none);
  pass(m_cylinderShader, m_cylinderIndices, GL_LINES, 2, 1, none);

  // Textured passes: one draw per billboard, per plane of three corners.
  const auto textured = [&](QF::Shader* program, size_t entries, size_t group, GLenum mode,
                            auto&& entryAt) {
    const size_t at = first;
    first += entries;
    // Incomplete groups are left out: 7 plane corners make 2 planes and the seventh is ignored,
    // yet the start above still moves on by all 7.
    const size_t groups = entries / group;
    if (groups == 0 || !Usable(program)) return;
    program->Use();
    SetMatrices(*program, m);
    QF::SetUniform(*program, "u_texture", 0);
    glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer);
    EnableVertexArrays(*program);
    for (size_t k = 0; k < groups; ++k) {
      // Texture and rect come from the first corner of the group. They are uniforms and bindings,
      // which cannot change within a draw, hence one draw per group.
      entryAt(*program, k * group);
      DrawIndexed(mode, group, at + k * group, 2);
    }
    DisableVertexArrays(*program);
  };
  textured(m_billboardShader, m_billboards.size(), 1, GL_POINTS,
           [&](const QF::Shader& program, size_t k) {
             QF::SetUniform(program, "u_textureTransform", RectUniform(m_billboards[k].rect));
             BindEntryTexture(m_billboards[k].texture);
           });
  textured(m_planeShader, m_planes.size(), 3, GL_TRIANGLES,
           [&](const QF::Shader& program, size_t k) {
             QF::SetUniform(program, "u_textureTransform", RectUniform(m_planes[k].rect));
             BindEntryTexture(m_planes[k].texture);
           });
  textured(m_quadShader, m_quads.size(), 3, GL_TRIANGLES, [&](const QF::Shader& program, size_t k) {
    QF::SetUniform(program, "u_textureTransform", RectUniform(m_quads[k].rect));
    QF::SetUniform(program, "u_ignoreDepth", m_quads[k].ignoreDepth);
    BindEntryTexture(m_quads[k].texture);
  });

  // Boxes read their own buffer.
  if (!m_boxIndices.empty() && Usable(m_boxShader)) {
    const QF::Shader& program = *m_boxShader;
    program.Use();
    QF::SetUniform(program, "u_W", model);
    QF::SetUniform(program, "u_WV", m.wv);
    QF::SetUniform(program, "u_P", projection);
    QF::SetUniform(program, "u_IWV", glm::inverse(m.wv));
    QF::SetUniform(program, "u_sunDirection", glm::vec3(0.70710677f, 0.0f, 0.70710677f));
    QF::SetUniform(program, "u_sunLuminance", glm::vec3(0.7f));
    QF::SetUniform(program, "u_skyLuminance", glm::vec3(0.7f));
    Stream(GL_ARRAY_BUFFER, m_boxBuffer, m_boxBufferBytes, m_boxes.data(),
           m_boxes.size() * sizeof(BoxEntry));
    // The first four follow the column order of the box matrix, so attribute k starts at byte k *
    // 16: the position column at 48, with the colour after the matrix at 64.
    const int32_t locations[5] = {program.m_aTangent.location, program.m_aBinormal.location,
                                  program.m_aNormal.location, program.m_aPos.location,
                                  program.m_aColor.location};
    for (int k = 0; k < 5; ++k) {
      if (locations[k] < 0) continue;
      glEnableVertexAttribArray(GLuint(locations[k]));
      if (k < 4)
        glVertexAttribPointer(GLuint(locations[k]), 4, GL_FLOAT, GL_FALSE, sizeof(BoxEntry),
                              Offset(size_t(k) * 16));
      else
        glVertexAttribPointer(GLuint(locations[k]), 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(BoxEntry),
                              Offset(offsetof(BoxEntry, colour)));
    }
    // By now the start has passed all other lists and stands at the box indices. Streaming the
    // boxes changed only the GL_ARRAY_BUFFER binding, so the shared index buffer is still in
    // place.
    DrawIndexed(GL_POINTS, m_boxIndices.size(), first, int(m_boxIndices.size()) * 2);
    for (int32_t location : locations)
      if (location >= 0) glDisableVertexAttribArray(GLuint(location));
  }
}
