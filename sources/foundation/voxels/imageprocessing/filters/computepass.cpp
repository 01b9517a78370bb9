#include "foundation/voxels/imageprocessing/filters/computepass.h"

#include "platform/gl/glloader.h"

#include "qfframework/qfshader/qfshadermanager.h"

namespace ComputePass {

QF::Shader* Use(const char* fileName) {
  QF::Shader* shader = QF::ShaderManager::GetInstance().GetComputeProgram(fileName);
  shader->Use();
  return shader;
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
