// MeshSet drawing: the programs and their constant uniforms, the highlight pass and the main
// pass, both culled against the view frustum with the world boxes of the last Update.
#include "platform/gl/glloader.h"

#include <GLFW/glfw3.h>

#include "configsettings/configmanager.h"
#include "foundation/meshset/frustum.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsharedstate.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/voxels/iprojectview.h"
#include "projects/itransformation.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"
#include "qfframework/qfvr/qfcamera.h"

namespace {

const glm::vec4 kHighlightColour(1.0f, 0.6f, 0.02f, 1.0f);

// Per-mesh uniforms go by the locations looked up once per pass.
void SetVec4(int location, const glm::vec4& value) {
  // The location is -1 when the linked program has no active uniform of that name, and the value
  // is then skipped.
  if (location >= 0) glUniform4fv(location, 1, &value[0]);
}
void SetMat4(int location, const glm::mat4& value) {
  // GL_FALSE means no transpose: glm stores matrices column by column, as GL expects, so the
  // address of the first element is enough.
  if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, &value[0][0]);
}

}  // namespace

// Both passes call this before touching their programs. Without loaded GL functions or a current
// context it returns with the programs unset, so a later draw tries again; once m_meshProgram is
// set it returns at once.
void MeshSet::EnsureGL() {
  if (m_meshProgram || !QF::GL::IsLoaded() || glfwGetCurrentContext() == nullptr) return;
  QF::ShaderManager& shaders = QF::ShaderManager::GetInstance();
  m_meshProgram = shaders.GetProgram("Mesh.fs", "Mesh.vs", "");
  m_highlightProgram = shaders.GetProgram("HighlightedSurface.fs", "HighlightedSurface.vs", "");
  m_editProgram = shaders.GetComputeProgram("EditMesh.cs");
  if (m_brushCounterBuffer == 0) glGenBuffers(1, &m_brushCounterBuffer);
  m_meshProgram->Use();
  QF::SetUniform(*m_meshProgram, "u_texture", 10);
  // Uniform values stay with a linked program, so these constants are set here once and not per
  // frame. The direction has unit length (0.7071 squared, twice, gives 1), and the sun's 0.7 and
  // the sky's 0.3 add up to 1.
  QF::SetUniform(*m_meshProgram, "u_sunDirection", glm::vec3(0.70710683f, 0.0f, 0.70710683f));
  QF::SetUniform(*m_meshProgram, "u_sunLuminance", glm::vec3(0.7f));
  QF::SetUniform(*m_meshProgram, "u_skyLuminance", glm::vec3(0.3f));
  QF::SetUniform(*m_meshProgram, "u_rimlight", 0.0f);
}

// Deleting a GL buffer needs a current context, so without one the name is simply dropped. The
// programs came from the shader manager and are not released here.
MeshSet::~MeshSet() {
  if (m_brushCounterBuffer != 0 && QF::GL::IsLoaded() && glfwGetCurrentContext() != nullptr)
    glDeleteBuffers(1, &m_brushCounterBuffer);
}

void MeshSet::DrawHighlights(QF::Camera* camera) {
  if (!camera) return;
  EnsureGL();
  // Draw culls and transforms with this matrix but does not compute it, so this pass has to run
  // first with the same camera, even when nothing is highlighted. It is stored before the program
  // check so that the main pass gets it in any case.
  m_viewProjection = camera->GetProjectionMatrix() * camera->GetViewMatrix();
  if (!m_highlightProgram) return;
  const Frustum frustum(m_viewProjection);
  GLint depthFunction = GL_LESS;
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_TRUE);
  // With GL_ALWAYS the second draw below can replace the outline's depth by the far plane's; a
  // "less" test would reject that larger depth. The caller's depth function was read above and
  // comes back after the loop.
  glDepthFunc(GL_ALWAYS);
  m_highlightProgram->Use();
  QF::SetUniform(*m_highlightProgram, "u_instanced", 0.0f);
  const int wvp = m_highlightProgram->m_uWVP.location;
  const int colour = m_highlightProgram->GetUniform("u_highlightColor").location;
  const int mode = m_highlightProgram->GetUniform("u_mode").location;
  IProjectView* view = Project();
  MeshManager* manager = view ? view->GetMeshManager() : nullptr;
  for (const MeshPtr& mesh : m_meshes) {
    if (!mesh->IsHighlighted()) continue;
    glm::vec3 lo, hi;
    mesh->GetWorldBounds(lo, hi);
    if (!frustum.IntersectsBox(lo, hi)) continue;
    SetMat4(wvp, m_viewProjection * GetMeshMatrix(*mesh));
    SetVec4(colour, kHighlightColour);
    if (mode >= 0) glUniform1f(mode, 1.0f);
    mesh->Draw(m_highlightProgram);
    // The manager's opacity decides when the project has a manager, otherwise the mesh's own. At
    // opacity 0 the second draw is left out, so the highlight keeps its depth and is not opened up
    // for the main pass.
    const float opacity = manager ? manager->GetMeshOpacity(*mesh) : mesh->GetOpacity();
    if (opacity > 0.0f) {
      // The mesh itself pushes its depth to the far plane, so that the main pass draws it
      // over the outline; only depth is written.
      glDepthRange(1.0, 1.0);
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      if (mode >= 0) glUniform1f(mode, 0.0f);
      mesh->Draw(m_highlightProgram);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      // Colour writes and depth range must be back to normal before the next mesh, or its outline
      // would write no colour and land on the far plane.
      glDepthRange(0.0, 1.0);
    }
  }
  glDepthFunc(static_cast<GLenum>(depthFunction));
  glDisable(GL_BLEND);
  // Blending and culling are set to fixed states here, not to what the caller had; only the depth
  // function is restored from a saved value.
  glEnable(GL_CULL_FACE);
}

void MeshSet::Draw(QF::Camera* camera) {
  if (!camera) return;
  EnsureGL();
  if (!m_meshProgram) return;
  // The camera sits at the origin of view space, so the inverse view matrix takes (0, 0, 0, 1) to
  // its world position.
  const glm::vec3 eye = glm::vec3(camera->GetInverseViewMatrix() * glm::vec4(0, 0, 0, 1));
  glDisable(GL_BLEND);
  if (ConfigManager::GetBoolVariable("renderMeshBackFaces"))
    glDisable(GL_CULL_FACE);
  else
    glEnable(GL_CULL_FACE);
  QF::Shader* program = m_meshProgram;
  program->Use();
  QF::SetUniform(*program, "u_meshSetTransform", GetWorldTransform());
  IProjectView* project = Project();
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  float cutOffset = ConfigManager::GetFloatVariable("surfaceCutOffset");
  // While the session is shared its cut distance replaces the local setting; without a world state
  // the local setting stays.
  if (IsSharedLive()) {
    const StateSync::WorldState* state = m_host->GetWorldState();
    if (state) cutOffset = MeshSharedState::CutDistance(*state);
  }
  // The offset follows the project's scale: 2 at scale 0.5 reaches the shader as 1. Without a
  // transformation the factor is 1.
  QF::SetUniform(*program, "u_cutOffset",
                 cutOffset * (transformation ? transformation->GetScale() : 1.0f));
  // All kPlaneSlots entries are uploaded whatever the number in use, which goes separately as
  // u_planeCount.
  QF::SetUniform(*program, "u_planeDirections[0]", m_planeDirections.data(), kPlaneSlots);
  QF::SetUniform(*program, "u_planePoints[0]", m_planePoints.data(), kPlaneSlots);
  QF::SetUniform(*program, "u_planeCount", m_planeCount);
  QF::SetUniform(*program, "u_eyePosition", eye);

  const bool byLabel = ConfigManager::GetBoolVariable("colorMeshesByLabel");
  // The shader's switches are named for "off", so a setting that is on sends 0 and one that is off
  // sends 1.
  const float texLuminanceOff = ConfigManager::GetBoolVariable("meshTexLuminanceOn") ? 0.0f : 1.0f;
  const float specularOff = ConfigManager::GetBoolVariable("shinySurfaces") ? 0.0f : 1.0f;
  const int hasColor = program->GetUniform("u_hasColor").location;
  const int hasTexture = program->GetUniform("u_hasTexture").location;
  const int texLuminance = program->GetUniform("u_texLuminanceOff").location;
  const int specular = program->GetUniform("u_specularOff").location;
  const Frustum frustum(m_viewProjection);
  // Every hidden mesh comes back, also those out of view this frame.
  if (m_showAllOnNextDraw)
    for (const MeshPtr& mesh : m_meshes) mesh->SetVisible(true);
  // The request holds for one draw. It is served before the loop, so the meshes it brings back are
  // already drawn in this pass.
  m_showAllOnNextDraw = false;
  for (const MeshPtr& mesh : m_meshes) {
    glm::vec3 lo, hi;
    mesh->GetWorldBounds(lo, hi);
    if (!frustum.IntersectsBox(lo, hi)) continue;
    const glm::mat4 world = GetMeshMatrix(*mesh);
    SetMat4(program->m_uWVP.location, m_viewProjection * world);
    SetMat4(program->m_uW.location, world);
    glm::vec4 colour;
    // In review mode the current tag decides what is drawn and IsVisible is not asked; outside it
    // the visible flag alone decides.
    if (m_reviewMode) {
      if (!HasCurrentTag(*mesh)) continue;
      // The label colour is opaque whatever the mesh's opacity. Palette channels are divided by
      // 255 to reach the 0 to 1 range, so 51 becomes 0.2.
      colour = byLabel ? glm::vec4(0.0f, 0.0f, 0.7f, 1.0f)
                       : glm::vec4(GetPaletteColor(ReviewColourIndex(mesh->GetName())) / 255.0f,
                                   mesh->GetOpacity());
    } else {
      if (!mesh->IsVisible()) continue;
      colour = glm::vec4(mesh->GetColor(), mesh->GetOpacity());
    }
    SetVec4(program->m_uColor.location, colour);
    if (hasColor >= 0) glUniform1f(hasColor, mesh->HasVertexColors() ? 1.0f : 0.0f);
    if (hasTexture >= 0)
      glUniform1f(hasTexture, mesh->HasTexture() && mesh->GetMaterialTexture() ? 1.0f : 0.0f);
    if (texLuminance >= 0) glUniform1f(texLuminance, texLuminanceOff);
    if (specular >= 0) glUniform1f(specular, specularOff);
    if (colour.a != 1.0f) {
      // Everything after the first translucent mesh blends and leaves depth alone.
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      // An alpha of 0.25 gives a quarter of the mesh's colour and three quarters of what is behind
      // it. The result depends on draw order, which is the order of m_meshes.
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glDepthMask(GL_FALSE);
    }
    mesh->Draw(program);
  }
  glDisable(GL_BLEND);
  // Depth writes must be on again on leaving: glClear obeys the depth mask, so a later clear of
  // the depth buffer would otherwise do nothing.
  glDepthMask(GL_TRUE);
}
