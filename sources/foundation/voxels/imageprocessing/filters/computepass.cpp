#include "foundation/voxels/imageprocessing/filters/computepass.h"

#include "platform/gl/glloader.h"

#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"

namespace ComputePass {

namespace {

int Location(const QF::Shader* shader, const char* name) {
  return shader ? shader->GetUniform(name).location : -1;
}

}  // namespace

QF::Shader* Use(const char* fileName) {
  QF::Shader* shader = QF::ShaderManager::GetInstance().GetComputeProgram(fileName);
  shader->Use();
  return shader;
}

void SetInt(const QF::Shader* shader, const char* name, int value) {
  const int location = Location(shader, name);
  if (location >= 0) glUniform1i(location, value);
}

void SetFloat(const QF::Shader* shader, const char* name, float value) {
  const int location = Location(shader, name);
  if (location >= 0) glUniform1f(location, value);
}

void SetIVec3(const QF::Shader* shader, const char* name, const glm::ivec3& value) {
  const int location = Location(shader, name);
  if (location >= 0) glUniform3i(location, value.x, value.y, value.z);
}

void SetVec3(const QF::Shader* shader, const char* name, const glm::vec3& value) {
  const int location = Location(shader, name);
  if (location >= 0) glUniform3f(location, value.x, value.y, value.z);
}

void SetIntArray(const QF::Shader* shader, const char* name, const int* values, int count) {
  const int location = Location(shader, name);
  if (location >= 0) glUniform1iv(location, count, values);
}

glm::ivec3 GroupsFor(const glm::ivec3& size) {
  return ((size + 3) & ~3) / 4;
}

void Dispatch(const glm::ivec3& groups) {
  if (groups.x <= 0 || groups.y <= 0 || groups.z <= 0) return;
  glDispatchCompute(GLuint(groups.x), GLuint(groups.y), GLuint(groups.z));
  // The next pass may sample what this one stored: texture fetches need their own bit beside
  // image access and read-back.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_UPDATE_BARRIER_BIT |
                  GL_TEXTURE_FETCH_BARRIER_BIT);
}

bool IsAvailable() {
  return QF::GL::HasVersion(4, 5);
}

void EnsureTexture(VolumeTexture& texture, Raster::DataType type, const glm::ivec3& size) {
  if (texture.GetSize() == size && texture.GetDataType() == type) return;
  texture.SetRaster(Raster::ConstructEmpty(type, size));
}

}  // namespace ComputePass
