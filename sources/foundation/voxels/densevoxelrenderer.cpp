#include "foundation/voxels/densevoxelrenderer.h"

#include "platform/gl/glloader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/qfcamera.h"

namespace {

constexpr uint32_t kNoiseSeed = 0x5EEDu;
constexpr int kQuadIndexCount = 6;

// Texture units of the volume pass.
constexpr int kVoxelsUnit = 0;
constexpr int kSecondVoxelsUnit = 1;
constexpr int kNoiseUnit = 2;
constexpr int kColorTargetUnit = 3;
constexpr int kDepthUnit = 4;
constexpr int kColormapUnit = 5;
constexpr int kMaskUnit = 6;
constexpr int kRayMapUnit = 7;

// The analysis programs: file and member, in the order they are built.
struct ComputeFile {
  const char* path;
  std::unique_ptr<QF::Shader> DenseVoxelRenderer::*member;
};

}  // namespace

DenseVoxelRenderer::DenseVoxelRenderer()
    : m_cutPlanes(kMaxCutPlanes, glm::vec4(0.0f)),
      m_maskProofLogger(std::make_shared<MaskProofLogger>()) {
  m_cutPlanes[0] = glm::vec4(0.0f, 0.0f, -1.0f, 1000000.0f);
}

void DenseVoxelRenderer::ResetMaskBuffer(bool keep) {
  if (!keep || !m_maskRaster)
    m_maskRaster = std::make_shared<Raster>(Raster::ConstructEmpty(Raster::R16, m_volumeSize));
  m_maskTexture.SetRaster(*m_maskRaster);
  if (!QF::GL::IsLoaded()) return;
  m_maskTexture.Bind(kMaskUnit);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  m_maskTexture.Unbind();
}

void DenseVoxelRenderer::SetROIBox(const glm::vec3& min, const glm::vec3& max, bool identity) {
  if (identity) {
    m_roiTransform = glm::mat4(1.0f);
    m_roiInverseTransform = glm::mat4(1.0f);
    return;
  }
  m_roiTransform = glm::scale(glm::translate(glm::mat4(1.0f), min), max - min);
  m_roiInverseTransform = glm::inverse(m_roiTransform);
}

DenseVoxelRenderer::~DenseVoxelRenderer() {
  if (QF::GL::IsLoaded()) {
    const GLuint buffers[3] = {m_gridVertexBuffer, m_gridIndexBuffer, m_plainGridVertexBuffer};
    glDeleteBuffers(3, buffers);
    if (m_depthQuery) glDeleteQueries(1, &m_depthQuery);
    if (m_probeBuffer) glDeleteBuffers(1, &m_probeBuffer);
  }
  m_quad.Release();
}

float DenseVoxelRenderer::DistortionSetting() {
  const float k = ConfigManager::GetFloatVariable("voxelDistortionCoeff");
  // 0 (the setting's default) or a negative value would fold the grid onto its centre.
  return std::isfinite(k) && k > 0.0f ? k : 1.0f;
}

void DenseVoxelRenderer::Init(int gridWidth, int gridHeight) {
  QF::ShaderManager& programs = QF::ShaderManager::GetInstance();
  m_blitProgram = programs.GetProgram("DVR/voxelBlit.fs", "DVR/voxelBlit.vs", "");

  // The analysis and mask-edit programs come with the analysis passes; until their files
  // ship nothing is built (and nothing reported) for them.
  static const ComputeFile kComputeFiles[] = {
      {"shaders/Mask.cs", &DenseVoxelRenderer::m_maskProgram},
      {"shaders/Count.cs", &DenseVoxelRenderer::m_countProgram},
      {"shaders/Histogram.cs", &DenseVoxelRenderer::m_histogramProgram},
      {"shaders/Colocal.cs", &DenseVoxelRenderer::m_colocalProgram},
      {"shaders/IntenVsDis.cs", &DenseVoxelRenderer::m_intenVsDisProgram},
      {"shaders/Dilate.cs", &DenseVoxelRenderer::m_dilateProgram},
  };
  for (const ComputeFile& file : kComputeFiles) {
    (this->*file.member) = std::make_unique<QF::Shader>();
    QF::FileHandle handle = QF::FileSystem::OpenFile(file.path);
    if (handle.Valid()) (this->*file.member)->LoadComputeProgram("", handle);
  }
  if (QF::FileSystem::IsFile(programs.GetBasePath() + "MaskOctree.cs"))
    m_maskOctreeProgram = programs.GetComputeProgram("MaskOctree.cs");

  m_maskTexture = VolumeTexture();
  m_maskTexture.SetRaster(Raster::ConstructEmpty(Raster::R16, glm::ivec3(4)));
  m_volumeBlendMode = 0;
  m_blitBlendMode = 4;
  m_gridWidth = int16_t(gridWidth);
  m_gridHeight = int16_t(gridHeight);
  m_distanceFade = ConfigManager::GetBoolVariable("distanceFade");
  m_noiseTexture = QF::TextureManager::GetInstance().GetTexture("noise.pvr", false);
  m_noiseRandom.seed(kNoiseSeed);

  m_offscreenSize = glm::ivec2(kOffscreenSize);
  m_colorTarget.Init(kOffscreenSize, kOffscreenSize, false, true, true, false);
  m_foveated = true;

  m_distortionCoeff = DistortionSetting();
  std::vector<GridVertex> distorted, plain;
  BuildGrid(distorted, m_distortionCoeff);
  BuildGrid(plain, 1.0f);
  m_gridCoefficient = m_distortionCoeff;

  std::vector<uint16_t> indices;
  indices.reserve(size_t(6) * size_t(std::max(gridWidth - 1, 0)) *
                  size_t(std::max(gridHeight - 1, 0)));
  for (int r = 0; r + 1 < gridHeight; ++r)
    for (int c = 0; c + 1 < gridWidth; ++c) {
      const auto v = [&](int row, int column) { return uint16_t(row * gridWidth + column); };
      indices.insert(indices.end(), {v(r, c), v(r, c + 1), v(r + 1, c), v(r, c + 1),
                                     v(r + 1, c + 1), v(r + 1, c)});
    }
  m_gridIndexCount = int32_t(indices.size());

  if (QF::GL::IsLoaded()) {
    GLuint buffers[3] = {0, 0, 0};
    glGenBuffers(3, buffers);
    m_gridVertexBuffer = buffers[0];
    m_gridIndexBuffer = buffers[1];
    m_plainGridVertexBuffer = buffers[2];
    UploadGrid(m_gridVertexBuffer, distorted);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_gridIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint16_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    UploadGrid(m_plainGridVertexBuffer, plain);
  }

  m_depthTarget.Init(m_offscreenSize.x, m_offscreenSize.y);
  m_previousDepthTarget.Init(m_offscreenSize.x, m_offscreenSize.y);
  m_depthCompareProgram = programs.GetProgram("DVR/depthCompare.fs", "DVR/depthBlit.vs", "");
  if (QF::GL::IsLoaded() && m_depthQuery == 0) glGenQueries(1, &m_depthQuery);
  m_keptValid = false;

  static const float kQuad[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
  static const uint16_t kQuadIndices[kQuadIndexCount] = {0, 1, 2, 0, 2, 3};
  m_quad.Create();
  m_quad.Upload(kQuad, 4, 8, kQuadIndices, kQuadIndexCount, 2);

  m_depthBlitProgram = programs.GetProgram("DVR/depthBlit.fs", "DVR/depthBlit.vs", "");
  m_depthBlitMSProgram = programs.GetProgram("DVR/depthBlitMS.fs", "DVR/depthBlit.vs", "");
  m_rayMapProgram = programs.GetProgram("DVR/rayMap.fs", "DVR/Raycast.vs", "");
  m_distortedGrid = std::move(distorted);
  m_rayMapCurrent = false;
}

void DenseVoxelRenderer::SetRaySampling(float stepsPerVoxel, float opaque) {
  // NaN takes the shipped values (it compares false).
  m_stepsPerVoxel = stepsPerVoxel < 1.5f ? 1.0f : 2.0f;
  m_opaqueStop = std::isnan(opaque) ? 0.98f : std::clamp(opaque, 0.5f, 1.0f - 1.0f / 1024.0f);
}

void DenseVoxelRenderer::RestartNoise() {
  m_noiseRandom.seed(kNoiseSeed);
  m_keptValid = false;
}

void DenseVoxelRenderer::UploadGrid(uint32_t buffer, const std::vector<GridVertex>& grid) {
  if (!QF::GL::IsLoaded()) return;
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(grid.size() * sizeof(GridVertex)), grid.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void DenseVoxelRenderer::BuildGrid(std::vector<GridVertex>& out, float k) const {
  const int W = m_gridWidth, H = m_gridHeight;
  out.clear();
  if (W < 2 || H < 2) return;
  out.reserve(size_t(W) * size_t(H));
  const float cellX = 2.0f / float(W - 1), cellY = 2.0f / float(H - 1);
  for (int i = 0; i < H; ++i)
    for (int j = 0; j < W; ++j) {
      const float u = 2.0f * float(j) / float(W - 1) - 1.0f;
      const float v = 2.0f * float(i) / float(H - 1) - 1.0f;
      const float rho = std::sqrt(u * u + v * v);
      const float s = 1.0f / ((1.0f / k) * (1.0f - rho) + rho);
      GridVertex vertex;
      vertex.uv = glm::vec2(u, v);
      vertex.position = glm::vec2(u * s, v * s);
      // The border moves one cell outwards, so the distorted image still covers the edges.
      if (k != 1.0f) {
        if (j == 0) vertex.position.x -= cellX;
        if (j == W - 1) vertex.position.x += cellX;
        if (i == 0) vertex.position.y -= cellY;
        if (i == H - 1) vertex.position.y += cellY;
      } else {
        if (j == 0) vertex.position.x = -1.0f;
        if (j == W - 1) vertex.position.x = 1.0f;
        if (i == 0) vertex.position.y = -1.0f;
        if (i == H - 1) vertex.position.y = 1.0f;
      }
      out.push_back(vertex);
    }
}

void DenseVoxelRenderer::SetVoxelDistortion(bool enable) {
  m_foveated = enable;
  if (!enable) {
    m_distortionCoeff = 1.0f;
    return;
  }
  m_distortionCoeff = DistortionSetting();
  // Slices switch foveation off and on around every slice: the grid is uploaded again only
  // when the coefficient changed.
  if (m_distortionCoeff == m_gridCoefficient) return;
  BuildGrid(m_distortedGrid, m_distortionCoeff);
  UploadGrid(m_gridVertexBuffer, m_distortedGrid);
  m_gridCoefficient = m_distortionCoeff;
  m_rayMapCurrent = false;
}

glm::ivec2 DenseVoxelRenderer::TargetSize(const glm::ivec4& viewport,
                                          const glm::ivec2& requested) const {
  if (m_foveated && m_distortionCoeff != 1.0f) return m_offscreenSize;
  if (requested.x != 0 || requested.y != 0) return requested;
  return glm::ivec2(viewport.z, viewport.w);
}

glm::ivec2 DenseVoxelRenderer::SaveStateAndSizeTargets(const glm::ivec2& targetSize) {
  GLint framebuffer = 0, depthFunction = GL_LESS;
  GLboolean depthMask = GL_TRUE;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, glm::value_ptr(m_savedViewport));
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  glGetIntegerv(GL_DEPTH_FUNC, &depthFunction);
  m_savedFramebuffer = framebuffer;
  m_savedDepthMask = depthMask;
  m_savedDepthFunction = depthFunction;
  return TargetSize(m_savedViewport, targetSize);
}

bool DenseVoxelRenderer::IsDistorted() const {
  return m_foveated && m_distortionCoeff != 1.0f;
}

void DenseVoxelRenderer::DrawIndexed(const QF::Shader& program, uint32_t vertices, uint32_t indices,
                                     int stride, const void* uvOffset, int count) {
  glBindBuffer(GL_ARRAY_BUFFER, vertices);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
  const GLint pos = program.m_aPos.location, uv = program.m_aUV.location;
  if (pos >= 0) {
    glEnableVertexAttribArray(GLuint(pos));
    glVertexAttribDivisor(GLuint(pos), 0);
    glVertexAttribPointer(GLuint(pos), 2, GL_FLOAT, GL_FALSE, stride, nullptr);
  }
  if (uv >= 0) {
    glEnableVertexAttribArray(GLuint(uv));
    glVertexAttribDivisor(GLuint(uv), 0);
    glVertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, stride, uvOffset);
  }
  glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, nullptr);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  if (pos >= 0) glDisableVertexAttribArray(GLuint(pos));
  if (uv >= 0) glDisableVertexAttribArray(GLuint(uv));
}

void DenseVoxelRenderer::DrawQuad(const QF::Shader& program) {
  DrawIndexed(program, m_quad.GetVertexBufferID(), m_quad.GetIndexBufferID(),
              int(2 * sizeof(float)), nullptr, kQuadIndexCount);
}

void DenseVoxelRenderer::DrawGrid(const QF::Shader& program) {
  // Undistorted, the grid's positions are its undistorted ones: the two triangles of the quad
  // draw the same fragments with a fraction of the triangles.
  if (IsDistorted())
    DrawIndexed(program, m_gridVertexBuffer, m_gridIndexBuffer, int(sizeof(GridVertex)),
                reinterpret_cast<const void*>(offsetof(GridVertex, uv)), m_gridIndexCount);
  else
    DrawQuad(program);
}

void DenseVoxelRenderer::DrawGridInto(const QF::Shader& program, QF::FloatFBO& target,
                                      const glm::ivec2& size, float clear,
                                      const glm::ivec4& pixels) {
  target.Bind();
  glViewport(0, 0, size.x, size.y);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(clear, clear, clear, clear);
  glClear(GL_COLOR_BUFFER_BIT);
  const bool part = pixels != glm::ivec4(0, 0, size.x, size.y);
  if (part) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(pixels.x, pixels.y, pixels.z - pixels.x, pixels.w - pixels.y);
  }
  DrawGrid(program);
  if (part) glDisable(GL_SCISSOR_TEST);
  // The caller's program is current again, and the record says so.
  glUseProgram(GLuint(m_savedProgram));
  QF::Shader::s_currentProgram = m_savedProgram;
}

void DenseVoxelRenderer::PrepareRayMap() {
  if (!m_rayMapProgram) return;
  if (!m_rayMapCurrent) {
    // The offscreen size is fixed at Init: the map is made once at that size.
    if (m_rayMap.GetTextureID() == 0) m_rayMap.Init(m_offscreenSize.x, m_offscreenSize.y, 2);
    m_rayMapProgram->Use();
    DrawGridInto(*m_rayMapProgram, m_rayMap, m_offscreenSize, 0.0f,
                 glm::ivec4(0, 0, m_offscreenSize.x, m_offscreenSize.y));
    m_rayMapCurrent = true;
  }
  m_rayMap.BindTexture(kRayMapUnit);
  glActiveTexture(GL_TEXTURE0);
}

void DenseVoxelRenderer::BeginVolumeRender(const QF::Camera& camera, bool multisampledDepth,
                                           const glm::ivec2& targetSize) {
  if (!QF::GL::IsLoaded()) return;
  const glm::ivec2 size = SaveStateAndSizeTargets(targetSize);
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  m_savedProgram = program;
  // The last frame's converted depth stays for the comparison below.
  std::swap(m_depthTarget, m_previousDepthTarget);
  m_depthTarget.Resize(size.x, size.y);
  // Both take a new size at once, so that the frame after has nothing to write; the last
  // frame's distances are then gone.
  int previousWidth = 0, previousHeight = 0;
  m_previousDepthTarget.GetSize(previousWidth, previousHeight);
  if (glm::ivec2(previousWidth, previousHeight) != size) {
    m_previousDepthTarget.Resize(size.x, size.y);
    m_lastDepthConverted = false;
  }
  m_colorTarget.Resize(size.x, size.y);
  m_targetSize = size;
  glDisable(GL_FRAMEBUFFER_SRGB);

  // The scene depth (bound on unit 4 by the caller) becomes distances in the volume's frame,
  // over the pixels the volume's box can reach.
  const glm::ivec4 whole(0, 0, size.x, size.y);
  m_reach = whole;
  const bool plain = !IsDistorted() && size == glm::ivec2(m_savedViewport.z, m_savedViewport.w);
  if (plain && m_voxelScale.x > 0.0f && m_voxelScale.y > 0.0f && m_voxelScale.z > 0.0f) {
    m_reach = BlockPixels(camera.GetProjectionMatrix() * camera.GetViewMatrix() * m_world,
                          m_voxelScale);
    // No pixel at all: one, so that the rectangle stays a rectangle.
    if (m_reach.x >= m_reach.z || m_reach.y >= m_reach.w) m_reach = glm::ivec4(0, 0, 1, 1);
  }
  QF::Shader* depthProgram = multisampledDepth ? m_depthBlitMSProgram : m_depthBlitProgram;
  m_depthProgram = depthProgram;
  m_sceneDepthMultisampled = multisampledDepth;
  {
    GLint scene = 0;
    glActiveTexture(GL_TEXTURE0 + kDepthUnit);
    glGetIntegerv(multisampledDepth ? GL_TEXTURE_BINDING_2D_MULTISAMPLE : GL_TEXTURE_BINDING_2D,
                  &scene);
    glActiveTexture(GL_TEXTURE0);
    m_sceneDepth = uint32_t(scene);
  }
  // Clip space to the volume's frame as one matrix, and the eye there: one product and no
  // division per pixel beyond the homogeneous one.
  const glm::mat4 inverseWorldView = glm::inverse(camera.GetViewMatrix() * m_world);
  m_depthIWVP = inverseWorldView * glm::inverse(camera.GetProjectionMatrix());
  m_depthEye = glm::vec3(inverseWorldView[3]) / inverseWorldView[3].w;
  m_depthSize = glm::vec2(m_savedViewport.z, m_savedViewport.w);

  // The kept picture serves when nothing that makes it changed; the passes confirm the rest.
  // Every frame converts the scene depth over the volume's reach, a moving one too: with
  // passes that read the depth buffer and made each distance themselves (one full pass fewer)
  // the window's moving frame of the films' scene took 2.4 times as long on the software
  // renderer (a depth fetch and its transform in each of the many blocks' passes over a
  // pixel, where the conversion is one), while a frame of one or a few blocks gained at most
  // a few per cent.
  m_frameKey = FrameKey(camera, multisampledDepth, size);
  const bool sameView = m_keptValid && m_frameKey == m_keptKey;
  const bool sameFrame = sameView && QF::GL::TextureWriteCount() == m_keptWrites;
  if (depthProgram) {
    depthProgram->Use();
    QF::SetUniform(*depthProgram, "u_texture", kDepthUnit);
    QF::SetUniform(*depthProgram, "u_size", m_depthSize);
    QF::SetUniform(*depthProgram, "u_IWVP", m_depthIWVP);
    QF::SetUniform(*depthProgram, "u_eye", m_depthEye);
    DrawGridInto(*depthProgram, m_depthTarget, size, 1.0f, m_reach);
  }
  // After a frame that read the depth buffer the caller's word stands for the comparison;
  // without it the same view is cast again, with that frame's ray jitter: the same picture
  // unless the scene moved.
  const bool sceneUnchanged = m_sceneUnchanged;
  m_sceneUnchanged = false;
  m_reusing = sameFrame && (m_lastDepthConverted ? DepthUnchanged(size) : sceneUnchanged);
  if (sameFrame && !m_lastDepthConverted && !m_reusing) m_noiseRandom = m_frameNoise;
  m_frameNoise = m_noiseRandom;
  m_lastDepthConverted = depthProgram != nullptr;
  m_frameCount = 0;

  StartColorPass(size, !m_reusing);
  glActiveTexture(GL_TEXTURE0 + kDepthUnit);
  m_depthTarget.BindTexture(kDepthUnit);
  if (!m_usesMaskOctree) m_maskTexture.Bind(kMaskUnit);
  glActiveTexture(GL_TEXTURE0);
  // What the next frame compares with: the textures written after this point (the renderer's
  // own targets above make no difference to the picture).
  m_frameWrites = QF::GL::TextureWriteCount();
}

void DenseVoxelRenderer::DrawVolumePass(const QF::Camera& camera, QF::Shader* program,
                                        const glm::vec3& headPosition) {
  if (!QF::GL::IsLoaded() || !program) return;
  m_distanceFade = ConfigManager::GetBoolVariable("distanceFade");
  const float scale = (glm::length(glm::vec3(m_world[0])) + glm::length(glm::vec3(m_world[1])) +
                       glm::length(glm::vec3(m_world[2]))) *
                      0.33333334f;
  const glm::mat4 cameraTransform = m_inverseWorld * camera.GetInverseViewMatrix();
  const glm::vec3 head = glm::vec3(m_inverseWorld * glm::vec4(headPosition, 1.0f));
  const glm::mat4 pvw = camera.GetProjectionMatrix() * camera.GetViewMatrix() * m_world;

  const QF::Shader& p = *program;
  QF::SetUniform(p, "u_cameraTransform", cameraTransform);
  QF::SetUniform(p, "u_View", camera.GetViewMatrix());
  QF::SetUniform(p, "u_voxels", kVoxelsUnit);
  QF::SetUniform(p, "u_voxelsG", kSecondVoxelsUnit);
  QF::SetUniform(p, "u_noise", kNoiseUnit);
  QF::SetUniform(p, "u_texture", kColorTargetUnit);
  QF::SetUniform(p, "u_depth", kDepthUnit);
  QF::SetUniform(p, "u_colormap", kColormapUnit);
  QF::SetUniform(p, "u_mask", kMaskUnit);
  QF::SetUniform(p, "u_maskType", m_usesMaskOctree ? 1.0f : 0.0f);
  QF::SetUniform(p, "u_overlapMask", 0);
  QF::SetUniform(p, "u_overlapMaskID", unsigned(m_maskID));
  QF::SetUniform(p, "u_map", m_blockExtent * 0.5f);
  QF::SetUniform(p, "u_time", (std::sin(4.0f * m_time) + 1.0f) * 0.5f);
  QF::SetUniform(p, "u_colorMatrix", m_colorMatrix);
  QF::SetUniform(p, "u_roiITransform", m_roiInverseTransform);
  QF::SetUniform(p, "u_maskBlank",
                 ConfigManager::GetBoolVariable("showThresholdedMasks") ? 1e-11f : 0.0f);
  QF::SetUniform(p, "u_fillCarved", m_fillCarved);
  QF::SetUniform(p, "u_distanceFade", m_distanceFade ? 1 : 0);
  QF::SetUniform(p, "u_planeSize", m_cutPlaneCount);
  QF::SetUniform(p, "u_planeList[0]", m_cutPlanes.data(), kMaxCutPlanes);
  QF::SetUniform(p, "u_IWVP", glm::inverse(pvw));
  QF::SetUniform(p, "u_W", m_world);
  QF::SetUniform(p, "u_IW", m_inverseWorld);
  QF::SetUniform(p, "u_scale", scale);
  QF::SetUniform(p, "u_headPosition", head);
  QF::SetUniform(p, "u_headClippingRadius", ConfigManager::GetFloatVariable("headClippingRadius"));
  QF::SetUniform(p, "u_selectedMaskID", unsigned(m_selectedMaskID));
  QF::SetUniform(p, "u_sceneDepth", 0);
  QF::SetUniform(p, "u_depthIWVP", m_depthIWVP);
  QF::SetUniform(p, "u_depthEye", m_depthEye);
  QF::SetUniform(p, "u_depthSize", m_depthSize);
  QF::SetUniform(p, "u_stepsPerVoxel", m_stepsPerVoxel);
  QF::SetUniform(p, "u_opaque", m_opaqueStop);
  const uint32_t a = m_noiseRandom(), b = m_noiseRandom();
  QF::SetUniform(p, "u_noise_vec2",
                 glm::vec2(float(b % 1024) / 1024.0f, float(a % 1024) / 1024.0f));

  QF::SetUniform(p, "u_rayMap", kRayMapUnit);
  // Without its program the ray map stays out of date: the distorted grid is drawn whole.
  const bool rayMap = IsDistorted() && m_rayMapCurrent;
  QF::SetUniform(p, "u_useRayMap", rayMap ? 1 : 0);

  // Rays that miss the block change nothing: only the pixels it can reach are shaded.
  const glm::ivec4 pixels = BlockPixels(pvw, m_blockExtent);
  if (pixels.x >= pixels.z || pixels.y >= pixels.w) return;
  // A block outside the volume's box (a caller's frame that is not the volume's) needs the
  // scene depth beyond the pixels converted so far.
  if (pixels.x < m_reach.x || pixels.y < m_reach.y || pixels.z > m_reach.z || pixels.w > m_reach.w)
    ConvertWholeDepth(p);
  if (m_noiseTexture) m_noiseTexture->Bind(kNoiseUnit);
  glActiveTexture(GL_TEXTURE0);

  const size_t index = m_frameCount++;
  if (m_framePasses.size() <= index) m_framePasses.resize(index + 1);
  PassState& pass = m_framePasses[index];
  CapturePass(pass, p, pixels, rayMap);
  if (m_reusing) {
    // The kept picture already holds this pass.
    if (index < m_keptCount && pass == m_keptPasses[index]) return;
    StopReusing(&pass);
  }
  DrawPass(pass);
}

void DenseVoxelRenderer::ConvertWholeDepth(const QF::Shader& current) {
  const glm::ivec4 whole(0, 0, m_targetSize.x, m_targetSize.y);
  if (m_reach == whole) return;
  m_reach = whole;
  if (!m_depthProgram) return;
  glActiveTexture(GL_TEXTURE0 + kDepthUnit);
  glBindTexture(m_sceneDepthMultisampled ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D,
                GLuint(m_sceneDepth));
  glActiveTexture(GL_TEXTURE0);
  m_depthProgram->Use();
  DrawGridInto(*m_depthProgram, m_depthTarget, m_targetSize, 1.0f, whole);
  // The volume pass's state again: its target, blending, the converted depth and program.
  m_depthTarget.BindTexture(kDepthUnit);
  glActiveTexture(GL_TEXTURE0);
  m_colorTarget.Bind();
  glViewport(0, 0, m_targetSize.x, m_targetSize.y);
  ApplyBlendMode(m_volumeBlendMode);
  glUseProgram(GLuint(current.GetProgramID()));
  QF::Shader::s_currentProgram = current.GetProgramID();
}

void DenseVoxelRenderer::DrawPass(const PassState& pass) {
  // The pass reads the target it draws into (each fragment its own texel). Sampled, that read
  // is undefined without the barrier. Fetched from the framebuffer it is always defined, and
  // the passes of a frame need not wait for each other: a software driver then runs them as
  // one batch.
  if (pass.samplesTarget && glTextureBarrier) glTextureBarrier();
  glEnable(GL_SCISSOR_TEST);
  glScissor(pass.pixels.x, pass.pixels.y, pass.pixels.z - pass.pixels.x,
            pass.pixels.w - pass.pixels.y);
  // Foveated, the quad covers the target and each fragment takes its ray from the ray map.
  if (pass.rayMap)
    DrawQuad(*pass.shader);
  else
    DrawGrid(*pass.shader);
  glDisable(GL_SCISSOR_TEST);
}

std::vector<uint8_t> DenseVoxelRenderer::FrameKey(const QF::Camera& camera, bool multisampledDepth,
                                                  const glm::ivec2& size) const {
  std::vector<uint8_t> key;
  const auto put = [&key](const void* data, size_t bytes) {
    const auto* b = static_cast<const uint8_t*>(data);
    key.insert(key.end(), b, b + bytes);
  };
  const glm::mat4 matrices[4] = {camera.GetViewMatrix(), camera.GetProjectionMatrix(), m_world,
                                 m_inverseWorld};
  put(matrices, sizeof matrices);
  const int32_t values[9] = {size.x,
                             size.y,
                             m_savedViewport.z,
                             m_savedViewport.w,
                             multisampledDepth ? 1 : 0,
                             m_foveated ? 1 : 0,
                             m_usesMaskOctree ? 1 : 0,
                             m_volumeBlendMode,
                             int32_t(m_colorTarget.GetFramebufferID())};
  put(values, sizeof values);
  put(&m_distortionCoeff, sizeof m_distortionCoeff);
  return key;
}

bool DenseVoxelRenderer::DepthUnchanged(const glm::ivec2& size) {
  if (!m_depthCompareProgram || m_depthCompareProgram->GetProgramID() <= 0 || m_depthQuery == 0)
    return false;
  int w = 0, h = 0;
  m_previousDepthTarget.GetSize(w, h);
  if (glm::ivec2(w, h) != size) return false;
  // The fragments where the two differ pass; the colour target only hosts the draw (nothing
  // is written to it).
  m_depthCompareProgram->Use();
  QF::SetUniform(*m_depthCompareProgram, "u_texture", kDepthUnit);
  QF::SetUniform(*m_depthCompareProgram, "u_previous", kColorTargetUnit);
  m_depthTarget.BindTexture(kDepthUnit);
  m_previousDepthTarget.BindTexture(kColorTargetUnit);
  glActiveTexture(GL_TEXTURE0);
  m_colorTarget.Bind();
  glViewport(0, 0, size.x, size.y);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glBeginQuery(GL_ANY_SAMPLES_PASSED, m_depthQuery);
  DrawQuad(*m_depthCompareProgram);
  glEndQuery(GL_ANY_SAMPLES_PASSED);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  GLuint differing = 1;
  glGetQueryObjectuiv(m_depthQuery, GL_QUERY_RESULT, &differing);
  glUseProgram(GLuint(m_savedProgram));
  QF::Shader::s_currentProgram = m_savedProgram;
  return differing == 0;
}

void DenseVoxelRenderer::ReadUniformSlots(int32_t program) {
  m_slots.clear();
  GLint count = 0, longest = 0;
  glGetProgramiv(GLuint(program), GL_ACTIVE_UNIFORMS, &count);
  glGetProgramiv(GLuint(program), GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
  std::string name(size_t(std::max(longest, 1)) + 1, '\0');
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint elements = 0;
    GLenum type = 0;
    glGetActiveUniform(GLuint(program), GLuint(i), GLsizei(name.size()), &length, &elements, &type,
                       name.data());
    std::string base(name.data(), size_t(std::max(length, 0)));
    // The jitter moves every frame and does not change what the picture shows; the scene's
    // distances are the same whether a pass reads them converted or makes them itself.
    if (base == "u_noise_vec2" || base == "u_sceneDepth") continue;
    const bool array = base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0;
    if (array) base.resize(base.size() - 3);
    for (GLint e = 0; e < std::max(elements, 1); ++e) {
      const std::string element = array ? base + "[" + std::to_string(e) + "]" : base;
      const GLint location = glGetUniformLocation(GLuint(program), element.c_str());
      if (location >= 0) m_slots.push_back({location, type});
    }
  }
}

namespace {

// The base kind of a uniform's values (0 float, 1 int, 2 unsigned) and their count.
void UniformShape(uint32_t type, int& kind, int& count) {
  kind = 0;
  count = 1;
  switch (type) {
    case GL_FLOAT:
      break;
    case GL_FLOAT_VEC2:
      count = 2;
      break;
    case GL_FLOAT_VEC3:
      count = 3;
      break;
    case GL_FLOAT_VEC4:
      count = 4;
      break;
    case GL_FLOAT_MAT2:
      count = 4;
      break;
    case GL_FLOAT_MAT3:
      count = 9;
      break;
    case GL_FLOAT_MAT4:
      count = 16;
      break;
    case GL_UNSIGNED_INT:
      kind = 2;
      break;
    case GL_UNSIGNED_INT_VEC2:
      kind = 2, count = 2;
      break;
    case GL_UNSIGNED_INT_VEC3:
      kind = 2, count = 3;
      break;
    case GL_UNSIGNED_INT_VEC4:
      kind = 2, count = 4;
      break;
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
      kind = 1, count = 2;
      break;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
      kind = 1, count = 3;
      break;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
      kind = 1, count = 4;
      break;
    // Integers, booleans, samplers and images: one integer.
    default:
      kind = 1;
      break;
  }
}

}  // namespace

void DenseVoxelRenderer::CapturePass(PassState& pass, const QF::Shader& shader,
                                     const glm::ivec4& pixels, bool rayMap) {
  pass.shader = &shader;
  pass.program = shader.GetProgramID();
  pass.pixels = pixels;
  pass.rayMap = rayMap;
  pass.samplesTarget = shader.GetUniform("u_texture").location >= 0;
  pass.uniforms.clear();
  ReadUniformSlots(pass.program);
  for (const UniformSlot& slot : m_slots) {
    int kind = 0, count = 0;
    UniformShape(slot.type, kind, count);
    uint32_t values[16] = {};
    if (kind == 0)
      glGetUniformfv(GLuint(pass.program), slot.location, reinterpret_cast<GLfloat*>(values));
    else if (kind == 1)
      glGetUniformiv(GLuint(pass.program), slot.location, reinterpret_cast<GLint*>(values));
    else
      glGetUniformuiv(GLuint(pass.program), slot.location, values);
    const auto* bytes = reinterpret_cast<const uint8_t*>(values);
    pass.uniforms.insert(pass.uniforms.end(), bytes, bytes + size_t(count) * 4);
  }
  // The textures the program samples: for each sampler, what its unit holds for its target.
  pass.textures.fill(0);
  pass.depthTexture = 0;
  GLint active = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  for (const UniformSlot& slot : m_slots) {
    const bool flat = slot.type == GL_SAMPLER_2D, deep = slot.type == GL_SAMPLER_3D;
    if (!flat && !deep) continue;
    GLint unit = -1;
    glGetUniformiv(GLuint(pass.program), slot.location, &unit);
    if (unit < 0 || unit >= 8) continue;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    GLint name = 0;
    glGetIntegerv(flat ? GL_TEXTURE_BINDING_2D : GL_TEXTURE_BINDING_3D, &name);
    // The two depth targets take turns: their contents were compared at the frame's start.
    if (flat && unit == kDepthUnit)
      pass.depthTexture = uint32_t(name);
    else
      pass.textures[size_t(2 * unit + (deep ? 1 : 0))] = uint32_t(name);
  }
  glActiveTexture(GLenum(active));
}

void DenseVoxelRenderer::RestorePass(const PassState& pass) {
  glUseProgram(GLuint(pass.program));
  QF::Shader::s_currentProgram = pass.program;
  ReadUniformSlots(pass.program);
  size_t at = 0;
  for (const UniformSlot& slot : m_slots) {
    int kind = 0, count = 0;
    UniformShape(slot.type, kind, count);
    if (at + size_t(count) * 4 > pass.uniforms.size()) break;
    uint32_t v[16] = {};
    std::memcpy(v, pass.uniforms.data() + at, size_t(count) * 4);
    at += size_t(count) * 4;
    const auto* f = reinterpret_cast<const GLfloat*>(v);
    const auto* i = reinterpret_cast<const GLint*>(v);
    switch (slot.type) {
      case GL_FLOAT:
        glUniform1fv(slot.location, 1, f);
        break;
      case GL_FLOAT_VEC2:
        glUniform2fv(slot.location, 1, f);
        break;
      case GL_FLOAT_VEC3:
        glUniform3fv(slot.location, 1, f);
        break;
      case GL_FLOAT_VEC4:
        glUniform4fv(slot.location, 1, f);
        break;
      case GL_FLOAT_MAT2:
        glUniformMatrix2fv(slot.location, 1, GL_FALSE, f);
        break;
      case GL_FLOAT_MAT3:
        glUniformMatrix3fv(slot.location, 1, GL_FALSE, f);
        break;
      case GL_FLOAT_MAT4:
        glUniformMatrix4fv(slot.location, 1, GL_FALSE, f);
        break;
      case GL_UNSIGNED_INT:
        glUniform1uiv(slot.location, 1, v);
        break;
      case GL_UNSIGNED_INT_VEC2:
        glUniform2uiv(slot.location, 1, v);
        break;
      case GL_UNSIGNED_INT_VEC3:
        glUniform3uiv(slot.location, 1, v);
        break;
      case GL_UNSIGNED_INT_VEC4:
        glUniform4uiv(slot.location, 1, v);
        break;
      case GL_INT_VEC2:
      case GL_BOOL_VEC2:
        glUniform2iv(slot.location, 1, i);
        break;
      case GL_INT_VEC3:
      case GL_BOOL_VEC3:
        glUniform3iv(slot.location, 1, i);
        break;
      case GL_INT_VEC4:
      case GL_BOOL_VEC4:
        glUniform4iv(slot.location, 1, i);
        break;
      default:
        glUniform1iv(slot.location, 1, i);
        break;
    }
  }
  for (int unit = 0; unit < 8; ++unit) {
    const uint32_t flat = unit == kDepthUnit ? pass.depthTexture : pass.textures[size_t(2 * unit)];
    const uint32_t deep = pass.textures[size_t(2 * unit + 1)];
    if (flat == 0 && deep == 0) continue;
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    if (flat) glBindTexture(GL_TEXTURE_2D, flat);
    if (deep) glBindTexture(GL_TEXTURE_3D, deep);
  }
  glActiveTexture(GL_TEXTURE0);
}

void DenseVoxelRenderer::StopReusing(const PassState* current) {
  m_reusing = false;
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  // The passes before `current` were skipped: they are drawn again as they were recorded.
  const size_t skipped = current ? m_frameCount - 1 : m_frameCount;
  for (size_t k = 0; k < skipped; ++k) {
    RestorePass(m_framePasses[k]);
    DrawPass(m_framePasses[k]);
  }
  if (current && skipped > 0) RestorePass(*current);
}

bool DenseVoxelRenderer::BlockRectangle(const glm::mat4& pvw, const glm::vec3& extent,
                                        glm::vec2& low, glm::vec2& high) {
  // The block spans +-extent/2 around the origin of its frame.
  const glm::vec3 half = extent * 0.5f;
  low = glm::vec2(1.0f);
  high = glm::vec2(-1.0f);
  for (int corner = 0; corner < 8; ++corner) {
    const glm::vec4 p(corner & 1 ? half.x : -half.x, corner & 2 ? half.y : -half.y,
                      corner & 4 ? half.z : -half.z, 1.0f);
    const glm::vec4 clip = pvw * p;
    // A corner at or behind the eye has no place on the screen: the whole target is drawn.
    if (!(clip.w > 1e-6f)) return false;
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    low = glm::min(low, ndc);
    high = glm::max(high, ndc);
  }
  low = glm::clamp(low, glm::vec2(-1.0f), glm::vec2(1.0f));
  high = glm::clamp(high, glm::vec2(-1.0f), glm::vec2(1.0f));
  return true;
}

glm::ivec4 DenseVoxelRenderer::BlockPixels(const glm::mat4& pvw, const glm::vec3& extent) const {
  const glm::ivec4 whole(0, 0, m_targetSize.x, m_targetSize.y);
  glm::vec2 low, high;
  if (!BlockRectangle(pvw, extent, low, high)) return whole;
  if (!(low.x < high.x && low.y < high.y)) return glm::ivec4(0);
  if (IsDistorted()) {
    // The cells whose undistorted positions meet the rectangle, one cell of margin (a
    // fragment's ray lies in the cell that produced it); their pixels lie within the box
    // of the distorted positions along the border of that run of cells.
    const int columns = m_gridWidth - 1, rows = m_gridHeight - 1;
    if (columns < 1 || rows < 1 || m_distortedGrid.size() != size_t(m_gridWidth) * m_gridHeight)
      return whole;
    const auto cell = [](float ndc, int cells) {
      return int(std::floor((ndc * 0.5f + 0.5f) * float(cells)));
    };
    const int c0 = std::clamp(cell(low.x, columns) - 1, 0, columns);
    const int c1 = std::clamp(cell(high.x, columns) + 2, 0, columns);
    const int r0 = std::clamp(cell(low.y, rows) - 1, 0, rows);
    const int r1 = std::clamp(cell(high.y, rows) + 2, 0, rows);
    if (c1 <= c0 || r1 <= r0) return glm::ivec4(0);
    low = glm::vec2(1e30f);
    high = glm::vec2(-1e30f);
    const auto take = [&](int row, int column) {
      const glm::vec2 p =
          m_distortedGrid[size_t(row) * size_t(m_gridWidth) + size_t(column)].position;
      low = glm::min(low, p);
      high = glm::max(high, p);
    };
    for (int c = c0; c <= c1; ++c) take(r0, c), take(r1, c);
    for (int r = r0; r <= r1; ++r) take(r, c0), take(r, c1);
  }
  const glm::vec2 size(m_targetSize);
  const glm::ivec2 first = glm::max(glm::ivec2(glm::floor((low * 0.5f + 0.5f) * size)) - 1, 0);
  const glm::ivec2 last =
      glm::min(glm::ivec2(glm::ceil((high * 0.5f + 0.5f) * size)) + 1, m_targetSize);
  return glm::ivec4(first, last);
}

void DenseVoxelRenderer::BindColorTarget() {
  m_colorTarget.BindColorTexture(kColorTargetUnit);
  if (QF::GL::IsLoaded()) glActiveTexture(GL_TEXTURE0);
}

void DenseVoxelRenderer::EndVolumeRender() {
  if (!QF::GL::IsLoaded()) return;
  // Fewer passes than the kept picture holds: it shows blocks this frame does not draw.
  if (m_reusing && m_frameCount != m_keptCount) StopReusing(nullptr);
  if (m_reusing) ++m_reusedFrames;
  // The pixels the target's picture can have: the kept picture's when it served, else this
  // frame's (its passes draw inside them; the rest of the target was cleared).
  const glm::ivec4 drawn = m_reusing ? m_keptReach : m_reach;
  m_keptReach = drawn;
  m_reusing = false;
  std::swap(m_keptPasses, m_framePasses);
  m_keptCount = m_frameCount;
  m_keptKey.swap(m_frameKey);
  m_keptWrites = m_frameWrites;
  m_keptValid = true;
  m_maskTexture.Unbind();
  glActiveTexture(GL_TEXTURE0 + kRayMapUnit);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  ApplyBlendMode(m_blitBlendMode);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_savedFramebuffer));
  glViewport(m_savedViewport.x, m_savedViewport.y, m_savedViewport.z, m_savedViewport.w);
  if (m_blitProgram) {
    m_blitProgram->Use();
    QF::SetUniform(*m_blitProgram, "u_texture", 0);
    QF::SetUniform(*m_blitProgram, "u_distortion", m_distortionCoeff);
    m_colorTarget.BindColorTexture(0);
    // Undistorted, each pixel takes its own texel, and the cleared texels outside the drawn
    // ones blend to the frame as it is: only the drawn pixels are composited.
    const bool plain =
        !IsDistorted() && m_targetSize == glm::ivec2(m_savedViewport.z, m_savedViewport.w);
    const bool part = plain && drawn != glm::ivec4(0, 0, m_targetSize.x, m_targetSize.y);
    if (part) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(m_savedViewport.x + drawn.x, m_savedViewport.y + drawn.y, drawn.z - drawn.x,
                drawn.w - drawn.y);
    }
    DrawGrid(*m_blitProgram);
    if (part) glDisable(GL_SCISSOR_TEST);
  }
  glDepthMask(m_savedDepthMask ? GL_TRUE : GL_FALSE);
  glDepthFunc(GLenum(m_savedDepthFunction));
  glEnable(GL_DEPTH_TEST);
}

void DenseVoxelRenderer::BeginSliceRender(const void*, const void*, const glm::ivec2& targetSize) {
  if (!QF::GL::IsLoaded()) return;
  // The slice takes the colour target.
  m_keptValid = false;
  const glm::ivec2 size = SaveStateAndSizeTargets(targetSize);
  m_savedSRGB = glIsEnabled(GL_FRAMEBUFFER_SRGB) == GL_TRUE;
  m_colorTarget.Resize(size.x, size.y);
  m_targetSize = size;
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_BLEND);
  StartColorPass(size, true);
}

void DenseVoxelRenderer::StartColorPass(const glm::ivec2& size, bool clear) {
  if (IsDistorted()) PrepareRayMap();
  // No memory barrier here: every compute pass whose output is sampled (the mask edits, their
  // resampling, the image filters) ends with its own texture-fetch barrier, and a software
  // rasteriser waits for all its work at a barrier, which would stall every frame.

  m_colorTarget.Bind();
  glViewport(0, 0, size.x, size.y);
  if (clear) {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  ApplyBlendMode(m_volumeBlendMode);
}

void DenseVoxelRenderer::EndSliceRender() {
  if (!QF::GL::IsLoaded()) return;
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_savedFramebuffer));
  glViewport(m_savedViewport.x, m_savedViewport.y, m_savedViewport.z, m_savedViewport.w);
  glDepthMask(m_savedDepthMask ? GL_TRUE : GL_FALSE);
  glDepthFunc(GLenum(m_savedDepthFunction));
  glEnable(GL_DEPTH_TEST);
  if (m_savedSRGB) {
    glEnable(GL_FRAMEBUFFER_SRGB);
    m_savedSRGB = false;
  }
}

void DenseVoxelRenderer::ApplyBlendMode(int mode) {
  struct Blend {
    GLenum equation, source, destination;
  };
  // By mode: off, maximum, additive, alpha, premultiplied alpha.
  static const Blend kBlends[5] = {
      {GL_FUNC_ADD, GL_ONE, GL_ZERO},
      {GL_MAX, GL_ONE, GL_ONE},
      {GL_FUNC_ADD, GL_ONE, GL_ONE},
      {GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
  };
  if (!QF::GL::IsLoaded() || mode < 0 || mode > 4) return;
  if (mode == 0) {
    glDisable(GL_BLEND);
    return;
  }
  glEnable(GL_BLEND);
  glBlendEquation(kBlends[mode].equation);
  glBlendFunc(kBlends[mode].source, kBlends[mode].destination);
}

void DenseVoxelRenderer::SetCutPlane(int index, const glm::vec4& plane) {
  if (index < 0 || index >= kMaxCutPlanes) return;
  m_cutPlanes[size_t(index)] = plane;
  if (index + 1 > m_cutPlaneCount)
    m_cutPlaneCount = index + 1;
  else if (plane == glm::vec4(0.0f))
    m_cutPlaneCount -= 1;
}

void DenseVoxelRenderer::SetBlockList(const std::vector<BlockListEntry>& list) {
  if (&list != &m_blockList) m_blockList = list;
}

void DenseVoxelRenderer::ClearQueuedEdits() {
  std::deque<QueuedEdit>().swap(m_editQueue);
}

void DenseVoxelRenderer::DropQueuedEdits() {
  while (!m_editQueue.empty()) m_editQueue.pop_front();
}
