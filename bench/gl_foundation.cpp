// The GL foundation against the same GL work done by hand, in one hidden window (run under
// xvfb-run):
//   - Material::Bind of 12 parameters and 2 textures against the same glUniform*,
//     glActiveTexture and glBindTexture calls issued from flat arrays (1,000 binds a side);
//   - a 2048 x 2048 RGBA8 PVR file held in memory, read into a new texture (what
//     TextureManager::GetTexture does with a file whose bytes are in memory), against one
//     glTexImage2D of the same bytes into a new texture;
//   - TextureManager::GetTexture of the same file from disk (the page cache), through the
//     file system, against the same glTexImage2D.
// Both sides run once before timing, so their buffers are made and touched before they are
// measured.
#include "platform/gl/glloader.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "benchgl.h"
#include "benchutil.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qftexture/qfpvrreader.h"
#include "qfframework/qftexture/qftexturemanager.h"

namespace {

const char* kVertex = R"(#version 330 core
in vec3 a_pos;
uniform mat4 u_WVP;
uniform mat4 u_W;
uniform vec3 u_eyePosition;
void main() { gl_Position = u_WVP * u_W * vec4(a_pos + u_eyePosition, 1.0); }
)";
const char* kFragment = R"(#version 330 core
uniform sampler2D u_texture;
uniform sampler2D u_texture2;
uniform vec4 u_color;
uniform vec4 u_rimlight;
uniform vec3 u_sunDirection;
uniform vec3 u_sunLuminance;
uniform float u_time;
uniform float u_radius;
uniform mat3 u_local2dTransform;
out vec4 o;
void main() {
  vec3 uv = u_local2dTransform * vec3(gl_FragCoord.xy, 1.0);
  o = texture(u_texture, uv.xy) * u_color + texture(u_texture2, uv.xy) * u_rimlight
      + vec4(u_sunDirection * u_sunLuminance, u_time * u_radius);
}
)";

constexpr int kBinds = 1000;

void BM_MaterialBindVersusFlatCalls(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no OpenGL context");
  QF::Shader shader;
  if (!shader.BuildProgram("", kVertex, kFragment)) return state.SkipWithError("shader failed");
  auto definition = QF::MaterialLibrary::GetInstance().CreateDefinition("bench", &shader);
  if (definition->GetParameterCount() != 12) return state.SkipWithError("expected 12 uniforms");
  auto material = definition->CreateMaterial("bench");
  float* values = material->GetValues();
  definition->FindParameter("u_texture2")->SetInt(values, 1);
  definition->FindParameter("u_color")->SetVec4(values, glm::vec4(0.5f));
  definition->FindParameter("u_WVP")->SetMat4(values, glm::mat4(1.0f));
  definition->FindParameter("u_W")->SetMat4(values, glm::mat4(2.0f));
  auto first = QF::Texture::Create(), second = QF::Texture::Create();
  material->GetTextures() = {first, second};

  // The peer: the same uploads from flat arrays of locations, types and values.
  std::vector<GLint> locations, types;
  std::vector<const float*> sources;
  for (const QF::Parameter& parameter : definition->GetParameters()) {
    locations.push_back(parameter.GetLocation());
    types.push_back(parameter.GetType());
    sources.push_back(values + parameter.GetOffset());
  }
  const GLuint textures[2] = {first->GetID(), second->GetID()};

  auto ours = [&] {
    for (int i = 0; i < kBinds; ++i) material->Bind();
  };
  auto peer = [&] {
    for (int i = 0; i < kBinds; ++i) {
      for (size_t p = 0; p < locations.size(); ++p) {
        const GLint at = locations[p];
        const float* v = sources[p];
        switch (types[p]) {
          case GL_SAMPLER_2D:
          case GL_INT:
            glUniform1iv(at, 1, reinterpret_cast<const GLint*>(v));
            break;
          case GL_FLOAT:
            glUniform1fv(at, 1, v);
            break;
          case GL_FLOAT_VEC3:
            glUniform3fv(at, 1, v);
            break;
          case GL_FLOAT_VEC4:
            glUniform4fv(at, 1, v);
            break;
          case GL_FLOAT_MAT3:
            glUniformMatrix3fv(at, 1, GL_FALSE, v);
            break;
          case GL_FLOAT_MAT4:
            glUniformMatrix4fv(at, 1, GL_FALSE, v);
            break;
        }
      }
      for (GLuint unit = 0; unit < 2; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, textures[unit]);
      }
    }
  };
  ours();
  peer();
  OvBench::CompareWithPeer(state, ours, peer);
}
BENCHMARK(BM_MaterialBindVersusFlatCalls)->Unit(benchmark::kMicrosecond);

constexpr int kSide = 2048;

// The PVR file: header and pixels.
std::vector<uint8_t> PvrBytes() {
  const uint32_t header[13] = {0x03525650, 0, 0, 0x08080808, 0, 0, kSide, kSide, 1, 1, 1, 1, 0};
  std::vector<uint8_t> bytes(sizeof header + static_cast<size_t>(kSide) * kSide * 4);
  std::memcpy(bytes.data(), header, sizeof header);
  for (size_t i = sizeof header; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 8192);
  return bytes;
}

// One glTexImage2D of the pixels into a new texture, with the filters the reader sets.
void UploadByHand(const uint8_t* pixels) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  glFinish();
  glDeleteTextures(1, &name);
}

void BM_PvrInMemoryVersusTexImage(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no OpenGL context");
  std::vector<uint8_t> bytes = PvrBytes();
  auto ours = [&] {
    std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
    QF::FileHandle file(new QF::MemoryFileNoCopy(bytes.data(), bytes.size()), "");
    QF::PVRReader::Read(*texture, file, false);
    glFinish();
  };
  auto peer = [&] { UploadByHand(bytes.data() + 52); };
  ours();
  peer();
  OvBench::CompareWithPeer(state, ours, peer);
}
BENCHMARK(BM_PvrInMemoryVersusTexImage)->Unit(benchmark::kMillisecond);

void BM_GetTextureFromDiskVersusTexImage(benchmark::State& state) {
  if (!OvBench::HiddenGLContext()) return state.SkipWithError("no OpenGL context");
  const std::vector<uint8_t> bytes = PvrBytes();
  // The file in a resource folder of its own.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orvanta-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder / "Textures");
  FILE* file = std::fopen((folder / "Textures" / "big.pvr").c_str(), "wb");
  std::fwrite(bytes.data(), bytes.size(), 1, file);
  std::fclose(file);
  QF::FileSystem::AddResourcesSearchPath(folder.string());
  QF::TextureManager& manager = QF::TextureManager::GetInstance();
  manager.SetBasePath("Textures/");

  auto ours = [&] {
    // Released at once, so every call reads the file again.
    std::shared_ptr<QF::Texture> texture = manager.GetTexture("big.pvr", false);
    glFinish();
  };
  auto peer = [&] { UploadByHand(bytes.data() + 52); };
  ours();
  peer();
  OvBench::CompareWithPeer(state, ours, peer);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GetTextureFromDiskVersusTexImage)->Unit(benchmark::kMillisecond);

}  // namespace
