/*
 * Handles both halves of a controller's small screen: text lines are rendered into an off-screen
 * target, and that target's colour texture is then drawn on the model's display part. The text has
 * to be rendered first for the picture to show it in the same frame.
 */
#include "toolchain/controllerscreen.h"

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"

QF::Shader* LoadControllerScreenProgram() {
  if (!QF::GL::IsLoaded()) return nullptr;
  return QF::ShaderManager::GetInstance().GetProgram("TabletScreenShader.fs",
                                                     "TabletScreenShader.vs", "");
}

void DrawControllerScreen(const QF::Camera* camera, QF::Shader* program, const QF::FBO* screen,
                          QF::Mesh* display) {
  if (!camera || !program || !screen || !display || !QF::GL::IsLoaded()) return;
  program->Use();
  // The picture on unit 0; the model matrices of the instanced part on their own unit.
  const int sampler = program->GetUniform("u_texture").location;
  // A negative location means the linked program has no such active uniform, so the upload is
  // skipped.
  if (sampler >= 0) glUniform1i(sampler, 0);
  const int matrices = program->GetUniform("u_model_matrix_tbo").location;
  if (matrices >= 0) glUniform1i(matrices, QF::VertexBuffer::kInstanceMatrixUnit);
  screen->BindColorTexture(0);
  // The part is hidden in its model, whose pass never uploaded its matrix: this draw does.
  const glm::mat4* world = display->GetWorldMatrix();
  // Each geometry of the part gets a single instance placed by the part's world matrix; without
  // that matrix nothing is uploaded here.
  for (QF::RenderProxy& proxy : display->GetProxies())
    if (const std::shared_ptr<QF::MeshGeometry>& geometry = proxy.GetMeshGeometry();
        geometry && world) {
      geometry->SetInstanceCount(1);
      geometry->SetInstanceMatrices(world);
      geometry->UploadInstanceMatrices();
    }
  QF::Scene list;
  display->SetVisible(true);
  list.AddMesh(display);
  list.DrawWithMaterial(camera, program, true);
  display->SetVisible(false);
}

void RenderControllerScreenLines(QF::FBO* screen, const glm::ivec2& size,
                                 const std::vector<ControllerScreenLine>& lines) {
  if (!screen || !QF::GL::IsLoaded()) return;
  screen->Bind();
  glViewport(0, 0, size.x, size.y);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  TextEngine& engine = TextEngine::GetInstance();
  // At 72 DPI one point equals one pixel, so a line at (10, 20) starts 10 pixels right and 20
  // down.
  engine.SetDPI(72, 72);
  engine.SetScreenSize(size);
  const int style = engine.GetFontStyleIndex("Regular");
  for (const ControllerScreenLine& line : lines)
    engine.DrawString(line.text, line.colour, style, line.position, 0, true);
  // Must run before Unbind, while the screen is still the bound target, so that the text lands in
  // it.
  engine.Render();
  screen->Unbind();
}
