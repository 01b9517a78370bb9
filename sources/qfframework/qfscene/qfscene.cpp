/*
 * Collects copies of mesh proxies for one frame and draws them, and paints the sky either as a
 * cube map or as a flat colour. AddMesh fills m_list, then Draw or DrawWithShader walks it with a
 * view-projection matrix and an eye position worked out from the camera. Draw empties the list, so
 * a pass with a replacement program has to come before it. The sky cube appears only after one
 * SetSkybox call with createBuffers, since only that call makes its program and buffer.
 */
#include "qfframework/qfscene/qfscene.h"

#include <cstdio>

#include "configsettings/configmanager.h"
#include "platform/gl/glloader.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qftime.h"
#include "qfframework/qfvr/qfcamera.h"

namespace QF {

namespace {

// The cube [-1, 1]^3, two triangles per face, faces +X, -X, +Y, -Y, +Z, -Z.
constexpr float kSkyCube[36 * 3] = {
    1,  -1, -1, 1,  -1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  -1, 1,  -1, -1,  // +X
    -1, -1, 1,  -1, -1, -1, -1, 1,  -1, -1, 1,  -1, -1, 1,  1,  -1, -1, 1,   // -X
    -1, 1,  -1, 1,  1,  -1, 1,  1,  1,  1,  1,  1,  -1, 1,  1,  -1, 1,  -1,  // +Y
    -1, -1, -1, -1, -1, 1,  1,  -1, -1, 1,  -1, -1, -1, -1, 1,  1,  -1, 1,   // -Y
    -1, -1, 1,  -1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  -1, 1,  -1, -1, 1,   // +Z
    -1, 1,  -1, -1, -1, -1, 1,  -1, -1, 1,  -1, -1, 1,  1,  -1, -1, 1,  -1,  // -Z
};

double NowSeconds() {
  return double(GetTimeMilliseconds()) / 1000.0;
}

}  // namespace

Scene::Scene() : m_clock(NowSeconds()) {}

Scene::~Scene() {
  if (m_skyboxBuffer != 0 && GL::IsLoaded()) glDeleteBuffers(1, &m_skyboxBuffer);
}

void Scene::UpdateTime() {
  const double now = NowSeconds();
  // Subtracted in double and only then narrowed, so a large clock reading does not swallow a step
  // of a few milliseconds.
  m_time += float(now - m_clock);
  m_clock = now;
}

Scene& Scene::AddMesh(Mesh* mesh, bool) {
  if (!mesh) return *this;
  const glm::mat4 world = *mesh->GetWorldMatrix();
  const size_t placements = mesh->m_localTransforms.size();
  for (const RenderProxy& proxy : mesh->m_proxies) {
    m_list.push_back(proxy);
    RenderProxy& copy = m_list.back();
    copy.SetWorldMatrix(world);
    // A node with three local transforms stores the same world matrix at indices 0, 1 and 2; with
    // one or none the single SetWorldMatrix above is enough.
    if (placements >= 2)
      for (size_t i = 0; i < placements; ++i) copy.SetWorldMatrixAt(world, i);
  }
  for (const std::unique_ptr<Mesh>& child : mesh->GetChildren())
    if (child->m_visible) AddMesh(child.get());
  return *this;
}

void Scene::Draw(const Camera* camera) {
  if (camera) {
    const glm::mat4 viewProjection = camera->GetProjectionMatrix() * camera->GetViewMatrix();
    // The inverse view matrix maps the view-space origin to the camera's position in the world.
    const glm::vec3 eye(camera->GetInverseViewMatrix() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    for (RenderProxy& proxy : m_list) {
      proxy.SetTime(m_time);
      proxy.Draw(viewProjection, eye);
    }
  }
  // Emptied even without a camera; otherwise this frame's copies would be drawn again with the
  // next frame's.
  m_list.clear();
}

void Scene::DrawWithShader(const Camera* camera, Shader* program, bool clear) {
  if (camera && program && GL::IsLoaded()) {
    const glm::mat4 viewProjection = camera->GetProjectionMatrix() * camera->GetViewMatrix();
    const glm::vec3 eye(camera->GetInverseViewMatrix() * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    program->Use();
    // No time is set here, so the copies keep the one they were queued with.
    for (const RenderProxy& proxy : m_list) proxy.DrawWithShader(*program, viewProjection, eye);
  }
  if (clear) m_list.clear();
}

void Scene::SetSkybox(bool createBuffers, int id) {
  if (createBuffers && GL::IsLoaded()) {
    m_skyboxProgram = ShaderManager::GetInstance().GetProgram("skybox.fs", "skybox.vs", "");
    // A repeated call refills the same buffer instead of making a second one.
    if (m_skyboxBuffer == 0) glGenBuffers(1, &m_skyboxBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_skyboxBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kSkyCube), kSkyCube, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  m_skyboxID = id;
  if (id < 0) return;
  // The longest name, with a ten-digit id, takes 7 + 10 + 4 characters and the terminator, 22
  // bytes of the 32.
  char name[32];
  std::snprintf(name, sizeof(name), "skybox_%d.pvr", id);
  m_skyboxTexture = TextureManager::GetInstance().GetTexture(name, true);
}

void Scene::DrawSkybox(const Camera* camera, int id) {
  if (id != m_skyboxID) SetSkybox(false, id);
  if (!GL::IsLoaded() || id == -1) return;
  if (id == -2) {
    // The top byte is ignored and alpha is fixed at 1: 0xFF00FF00 clears to red 0, green 1, blue
    // 0.
    const uint32_t argb = uint32_t(ConfigManager::GetIntVariable("greenScreenColorARGB"));
    // With sRGB conversion on, the clear would encode the colour and the stored bytes would differ
    // from the configured ones.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                 float(argb & 0xFF) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_FRAMEBUFFER_SRGB);
    return;
  }
  if (!camera || !m_skyboxProgram || m_skyboxBuffer == 0) return;
  glBindBuffer(GL_ARRAY_BUFFER, m_skyboxBuffer);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
  glm::mat4 view = camera->GetViewMatrix();
  // Column 3 is the view translation; the rotation stays whole. A translation of 10 units becomes
  // 0.25.
  view[3] = glm::vec4(glm::vec3(view[3]) * 0.025f, view[3].w);
  const glm::mat4 viewProjection = camera->GetProjectionMatrix() * view;
  // The cube must leave no depth behind, or it could hide scene geometry drawn later. The mask is
  // restored below because it also blocks depth clears.
  glDepthMask(GL_FALSE);
  m_skyboxProgram->Use();
  if (m_skyboxTexture) glBindTexture(GL_TEXTURE_CUBE_MAP, m_skyboxTexture->GetID());
  if (m_skyboxProgram->m_uVP.location != -1)
    glUniformMatrix4fv(m_skyboxProgram->m_uVP.location, 1, GL_FALSE, &viewProjection[0][0]);
  const int brightness = m_skyboxProgram->GetUniform("u_brightness").location;
  if (brightness != -1)
    glUniform1f(brightness, ConfigManager::GetFloatVariable("skyboxBrightness"));
  glDrawArrays(GL_TRIANGLES, 0, 36);
  glDepthMask(GL_TRUE);
  // Left enabled, the next draw that feeds no attribute 0 of its own would read the cube.
  glDisableVertexAttribArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace QF
