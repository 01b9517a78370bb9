/*
 * Collects textured corner vertices on the CPU and turns them into one geometry-stage draw per
 * plane. Corners are added first, a commit then ties them to the texture set at that moment, and a
 * render uploads the list and draws it. Rendering consumes nothing, so the same planes are drawn
 * again each frame until a reset. The program is fetched by the init call; before that, rendering
 * changes GL state but draws no plane.
 */
#include "foundation/voxels/dataslicerenderer.h"

#include "platform/gl/glloader.h"

#include <glm/gtc/type_ptr.hpp>

#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qfcamera.h"

namespace {

// Grows `buffer` on `target` to at least `bytes` (orphaning it otherwise) and fills it.
void Stream(GLenum target, uint32_t& buffer, size_t& capacity, const void* data, size_t bytes) {
  if (buffer == 0) glGenBuffers(1, &buffer);
  glBindBuffer(target, buffer);
  if (bytes > capacity) capacity = bytes;
  // Respecifying the storage on each call lets the driver hand out fresh memory instead of waiting
  // for draws still reading the old one. The capacity never shrinks: uploads of 60, 240 and 60
  // bytes allocate 60, 240 and 240.
  glBufferData(target, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
  glBufferSubData(target, 0, GLsizeiptr(bytes), data);
}

// The render's colour options as the slice program takes them.
void SetColourUniforms(const QF::Shader& program, IVolumeView* project) {
  // Unit 0 must match the unit that the plane loop in Render binds its textures to.
  QF::SetUniform(program, "u_texture", 0);
  QF::SetUniform(program, "u_colormap", 5);
  QF::SetUniform(program, "u_mapMode", 0);
  QF::SetUniform(program, "u_gradMode", 0);
  QF::SetUniform(program, "u_rgbaMode", 0);
  QF::SetUniform(program, "u_colorMatrix", glm::mat4(1.0f));
  RenderSchemes* schemes = project ? project->GetRenderSchemes() : nullptr;
  RenderSchemes::Render* render = schemes ? schemes->GetCurrentRender() : nullptr;
  // A non-null render implies a non-null project, which the code below relies on when it
  // dereferences `project`.
  if (!render) return;
  if (render->IsOptionEnabled("COLORMAP"))
    QF::SetUniform(program, "u_mapMode", 1);
  else if (render->IsOptionEnabled("ZMAP"))
    QF::SetUniform(program, "u_mapMode", 2);
  else
    QF::SetUniform(program, "u_colorMatrix", project->GetOctree()->GetColorMatrix());
  if (render->IsOptionEnabled("GRAD")) QF::SetUniform(program, "u_gradMode", 1);
  if (render->IsOptionEnabled("COLORRGB")) {
    QF::SetUniform(program, "u_rgbaMode", 1);
    glm::vec4 rgba(0.0f);
    if (const RenderSlider<glm::vec3>* rgb = render->GetVec3Slider("Brightness"))
      rgba = glm::vec4(rgb->GetValue(), 0.0f);
    // The first slider with this uniform name supplies the alpha; without one it stays 0.
    for (const RenderSlider<float>& slider : *render->GetFloatVect())
      if (slider.uniform == "u_intensity_alpha") {
        rgba.w = slider.GetValue();
        break;
      }
    QF::SetUniform(program, "u_intensity_rgba", rgba);
  }
  if (const RenderSlider<float>* brightness = render->GetFloatSlider("Brightness"))
    QF::SetUniform(program, "u_intensity", brightness->GetValue());
}

}  // namespace

DataSliceRenderer::~DataSliceRenderer() {
  // Without loaded GL entry points the delete call cannot be made. Buffers never created are still
  // 0, which glDeleteBuffers ignores.
  if (!QF::GL::IsLoaded()) return;
  const GLuint buffers[2] = {m_vertexBuffer, m_indexBuffer};
  glDeleteBuffers(2, buffers);
}

void DataSliceRenderer::Init() {
  m_program = QF::ShaderManager::GetInstance().GetProgram("Slice.fs", "GlowGeometry.vs",
                                                          "GeometryPlane.gs");
}

void DataSliceRenderer::AddVertex(const glm::vec3& position, float value, const glm::ivec4& color) {
  SliceVertex vertex;
  vertex.position = position;
  vertex.value = value;
  // Masking wraps rather than clamps: 256 becomes 0 and -1 becomes 255.
  for (int k = 0; k < 4; ++k) vertex.color[k] = uint8_t(color[k] & 0xFF);
  m_vertices.push_back(vertex);
}

void DataSliceRenderer::CommitSlices() {
  const int32_t count = int32_t(m_vertices.size());
  // Starting at the committed count leaves earlier vertices with their own texture: after a commit
  // of three, three more enter as 3, 4 and 5. Each entry shares ownership, so a texture lives at
  // least until Reset.
  for (int32_t i = m_committed; i < count; ++i) m_slices.push_back({i, m_texture});
  m_committed = count;
}

void DataSliceRenderer::Reset() {
  m_vertices.clear();
  m_slices.clear();
  // The count must return to zero with the vertices, or the next commit would skip the new ones.
  m_committed = 0;
}

void DataSliceRenderer::Render(const QF::Camera& camera, VoxelProject* project) {
  Render(camera, glm::mat4(1.0f), project);
}

void DataSliceRenderer::Render(const QF::Camera& camera, const glm::mat4& world,
                               VoxelProject* project) {
  if (!QF::GL::IsLoaded()) return;
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_TRUE);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // Planes must be visible from both sides. Culling is switched on again at the end, whatever its
  // state on entry.
  glDisable(GL_CULL_FACE);
  const glm::mat4 wv = camera.GetViewMatrix() * world;
  // Only whole planes: a commit that left a partial triple draws nothing of it.
  const size_t planes = m_slices.size() / 3;
  if (planes > 0 && m_program) {
    const QF::Shader& program = *m_program;
    program.Use();
    QF::SetUniform(program, "u_WV", wv);
    QF::SetUniform(program, "u_P", camera.GetProjectionMatrix());
    if (program.GetUniform("u_texture").location >= 0)
      SetColourUniforms(program, VolumeViewOf(project));

    m_indices.clear();
    for (size_t k = 0; k < planes * 3; ++k) m_indices.push_back(uint32_t(m_slices[k].vertexIndex));
    // Uncommitted vertices are uploaded too, but no index refers to them.
    Stream(GL_ARRAY_BUFFER, m_vertexBuffer, m_vertexBufferBytes, m_vertices.data(),
           m_vertices.size() * sizeof(SliceVertex));
    Stream(GL_ELEMENT_ARRAY_BUFFER, m_indexBuffer, m_indexBufferBytes, m_indices.data(),
           m_indices.size() * sizeof(uint32_t));
    struct Attribute {
      GLint location;
      GLint size;
      GLenum type;
      size_t offset;
    };
    const Attribute attributes[3] = {
        {program.m_aPos.location, 3, GL_FLOAT, offsetof(SliceVertex, position)},
        {program.m_aWeight.location, 1, GL_FLOAT, offsetof(SliceVertex, value)},
        {program.m_aColor.location, 4, GL_UNSIGNED_BYTE, offsetof(SliceVertex, color)},
    };
    for (const Attribute& a : attributes) {
      // A location of -1 means the linked program has no such active attribute.
      if (a.location < 0) continue;
      glEnableVertexAttribArray(GLuint(a.location));
      // The offset is relative to the buffer bound to GL_ARRAY_BUFFER, so the vertex upload has to
      // come first. Colours are not normalised: the shader receives 0 to 255.
      glVertexAttribPointer(GLuint(a.location), a.size, a.type, GL_FALSE, sizeof(SliceVertex),
                            reinterpret_cast<const void*>(a.offset));
    }
    for (size_t k = 0; k < planes; ++k) {
      const std::shared_ptr<QF::Texture>& texture = m_slices[3 * k].texture;
      if (texture)
        texture->Bind(0);
      else
        glBindTexture(GL_TEXTURE_2D, 0);
      // The last argument is a byte offset into the bound index buffer: plane 2 starts at 3 * 2 *
      // 4 = 24.
      glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT,
                     reinterpret_cast<const void*>(3 * k * sizeof(uint32_t)));
      RenderStatistics::CountDrawCall();
      // Three indices go in, but the completed parallelogram counts as two triangles.
      RenderStatistics::AddTriangles(2);
    }
    for (const Attribute& a : attributes)
      if (a.location >= 0) glDisableVertexAttribArray(GLuint(a.location));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  glEnable(GL_CULL_FACE);
}
