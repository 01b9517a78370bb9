// The overlay renderer's frame and the label cache's hit, each against its peer (run under
// xvfb-run; one hidden window, a 256 x 256 target):
//   Geometry frame: 10^5 two-vertex line strokes and 10^5 spheres added, flushed, drawn and
//     cleared (`Clear(false)`), against the peer: the same vertices in one glBufferData and one
//     glDrawArrays per kind (GL_LINES, GL_POINTS) with the same two programs and matrices.
//     Both sides end with glFinish. Target: ratio <= 1.5, no page faults in a warm frame.
//   Label hit: a cached label of a 100-entry cache against std::map::find of its key. Target:
//     ratio <= 1.5.
#include "platform/gl/glloader.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "benchgl.h"
#include "benchutil.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftexture/qftexture.h"
#include "support/tempdir.h"

namespace {

constexpr int kStrokes = 100000;
constexpr int kSpheres = 100000;
constexpr int kSize = 256;

bool Environment() {
  static const bool ready = [] {
    if (!OvBench::HiddenGLContext()) return false;
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    return true;
  }();
  return ready;
}

glm::vec3 StrokePoint(int k, int end) {
  const float x = float(k % 400) / 400.0f - 0.5f, y = float(k / 400) / 250.0f - 0.5f;
  return glm::vec3(x + 0.002f * float(end), y, 0.0f);
}

glm::vec3 SpherePoint(int k) {
  return glm::vec3(float(k % 317) / 317.0f - 0.5f, float(k / 317) / 316.0f - 0.5f, 0.1f);
}

void BM_GeometryFrame(benchmark::State& state) {
  if (!Environment()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  QF::FBO target;
  target.Init(kSize, kSize, true, false, true, false);
  const glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 2), glm::vec3(0), glm::vec3(0, 1, 0));
  const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 10.0f);
  GeometryRenderer renderer;
  renderer.InitShaders();

  // The peer's vertices: the same bytes the renderer holds, lines first.
  std::vector<GeometryRenderer::Vertex> vertices;
  for (int k = 0; k < kStrokes; ++k)
    for (int end = 0; end < 2; ++end)
      vertices.push_back({StrokePoint(k, end), 0.001f, glm::u8vec4(255, 128, 0, 255)});
  for (int k = 0; k < kSpheres; ++k)
    vertices.push_back({SpherePoint(k), 0.002f, glm::u8vec4(0, 128, 255, 255)});
  QF::ShaderManager& shaders = QF::ShaderManager::GetInstance();
  QF::Shader* lineProgram =
      shaders.GetProgram("GlowGeometryLine.fs", "GlowGeometry.vs", "GlowGeometryLine.gs");
  QF::Shader* sphereProgram =
      shaders.GetProgram("SWCSphere.fs", "SWCVertexCommon.vs", "SWCSphere.gs");
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);

  const auto begin = [&] {
    target.Bind();
    glViewport(0, 0, kSize, kSize);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  };
  const auto ours = [&] {
    begin();
    for (int k = 0; k < kStrokes; ++k) {
      renderer.AddVertex(StrokePoint(k, 0), 0.001f, 255, 128, 0, 255);
      renderer.AddVertex(StrokePoint(k, 1), 0.001f, 255, 128, 0, 255);
      renderer.EndLines();
    }
    for (int k = 0; k < kSpheres; ++k) renderer.AddVertex(SpherePoint(k), 0.002f, 0, 128, 255, 255);
    renderer.EndSpheres();
    renderer.Draw(view, projection, glm::mat4(1.0f));
    renderer.Clear(false);
    glFinish();
  };
  const auto peer = [&] {
    begin();
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof vertices[0]), vertices.data(),
                 GL_STREAM_DRAW);
    const auto draw = [&](QF::Shader* program, GLenum mode, GLint first, GLsizei count) {
      program->Use();
      QF::SetUniform(*program, "u_WV", view);
      QF::SetUniform(*program, "u_P", projection);
      QF::SetUniform(*program, "u_IWV", glm::inverse(view));
      using V = GeometryRenderer::Vertex;
      const GLuint pos = GLuint(program->m_aPos.location),
                   weight = GLuint(program->m_aWeight.location),
                   colour = GLuint(program->m_aColor.location);
      glEnableVertexAttribArray(pos);
      glEnableVertexAttribArray(weight);
      glEnableVertexAttribArray(colour);
      glVertexAttribPointer(pos, 3, GL_FLOAT, GL_FALSE, sizeof(V), nullptr);
      glVertexAttribPointer(weight, 1, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(12));
      glVertexAttribPointer(colour, 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(V),
                            reinterpret_cast<void*>(16));
      glDrawArrays(mode, first, count);
      glDisableVertexAttribArray(pos);
      glDisableVertexAttribArray(weight);
      glDisableVertexAttribArray(colour);
    };
    draw(sphereProgram, GL_POINTS, 2 * kStrokes, kSpheres);
    draw(lineProgram, GL_LINES, 0, 2 * kStrokes);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();
  };
  OvBench::CompareWithPeer(state, ours, peer);
  glDeleteBuffers(1, &buffer);
  target.Unbind();
}
BENCHMARK(BM_GeometryFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LabelHit(benchmark::State& state) {
  if (!Environment()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  LabelTextureFactory factory;
  factory.Init();
  std::map<std::string, std::shared_ptr<QF::Texture>> peerMap;
  std::vector<std::string> keys;
  for (int k = 0; k < 100; ++k) {
    keys.push_back("Label number " + std::to_string(k));
    peerMap[keys.back()] =
        factory.GetLabelTexture(keys.back(), glm::vec4(255), glm::vec4(0), 0, glm::ivec2(16, 8));
  }
  constexpr int kLookups = 10000;
  const auto ours = [&] {
    for (int k = 0; k < kLookups; ++k) {
      const auto& texture = factory.GetLabelTexture(keys[size_t(k % 100)], glm::vec4(255),
                                                    glm::vec4(0), 0, glm::ivec2(16, 8));
      benchmark::DoNotOptimize(texture);
    }
  };
  const auto peer = [&] {
    for (int k = 0; k < kLookups; ++k) {
      auto found = peerMap.find(keys[size_t(k % 100)]);
      benchmark::DoNotOptimize(found);
    }
  };
  OvBench::CompareWithPeer(state, ours, peer);
}
BENCHMARK(BM_LabelHit)->Unit(benchmark::kMicrosecond);

}  // namespace
