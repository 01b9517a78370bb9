// DenseVoxelRenderer: mask edits on the card. The driver binds a block's mask on image unit 0
// and sets its own uniforms; `EditMaskBlock` sets the edit's and runs "MaskOctree.cs" over the
// block in 4 x 4 x 4 groups. A probe counts the ids under the brush into 65,536 counters at
// storage binding 5 and reads them back once.
#include "platform/gl/glloader.h"

#include <algorithm>
#include <cmath>

#include "configsettings/configmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"

namespace {

constexpr size_t kMaskIDs = 65536;
constexpr GLuint kProbeBinding = 5;
constexpr const char* kProgram = "MaskOctree.cs";

}  // namespace

void DenseVoxelRenderer::PaintStroke(const glm::vec3& position, float radius, bool erase,
                                     int brushType) {
  m_maskDirty = true;
  m_strokePosition = position;
  m_strokeRadius = radius;
  m_strokeErase = erase;
  m_cubeRotation[3][3] = float(brushType);
}

void DenseVoxelRenderer::ClearMaskID(uint16_t id) {
  m_maskDirty = true;
  m_clearMaskID = id;
}

void DenseVoxelRenderer::BeginProbe(const glm::vec3& position, float radius, int mode) {
  m_probe = true;
  m_probeMerge = mode == 1;
  m_probeDelete = mode == 2;
  if (mode == 1) m_probedMaskID2 = 0;
  m_strokePosition = position;
  m_strokeRadius = radius;
}

void DenseVoxelRenderer::SetWholeVolumeEdit(bool on) {
  m_wholeVolumeEdit = on;
  if (!on) m_clearMaskID = 0;
}

bool DenseVoxelRenderer::IsBlockTouchedByEdit(const Box& block) const {
  if (m_wholeVolumeEditPending) return true;
  if (m_wholeVolumeEdit) return false;
  // The brush's reach: its radius times the square root of 2 (a turned cube's corners).
  const float r = m_strokeRadius * 1.4142135f;
  const glm::vec3 lo = m_strokePosition - r, hi = m_strokePosition + r;
  for (int axis = 0; axis < 3; ++axis)
    if (lo[axis] >= block.max[axis] || block.min[axis] >= hi[axis]) return true;
  return false;
}

QF::Shader* DenseVoxelRenderer::GetMaskOctreeProgram() {
  if (!m_maskOctreeProgram && QF::GL::IsLoaded())
    m_maskOctreeProgram = QF::ShaderManager::GetInstance().GetComputeProgram(kProgram);
  return m_maskOctreeProgram;
}

namespace {

// The groups of a block of `size` voxels (in groups of 4) that a brush of `reach` around
// `position` can touch: the first group and the count on each axis, both 0 when none.
// Voxel v of the block sits at volume.min + n * scale with n its normalised position
// (block's normalised box bbMin .. bbMax); one voxel more on each side absorbs rounding.
void BrushGroups(const glm::ivec3& size, const glm::vec3& bbMin, const glm::vec3& bbMax,
                 const glm::vec3& volumeMin, const glm::vec3& scale, const glm::vec3& position,
                 float reach, glm::ivec3& first, glm::ivec3& count) {
  first = glm::ivec3(0);
  count = (size + 3) / 4;
  for (int axis = 0; axis < 3; ++axis) {
    const float span = bbMax[axis] - bbMin[axis];
    if (!(span > 0.0f) || !(scale[axis] != 0.0f) || !std::isfinite(reach)) continue;
    float lo = ((position[axis] - reach - volumeMin[axis]) / scale[axis] - bbMin[axis]) / span;
    float hi = ((position[axis] + reach - volumeMin[axis]) / scale[axis] - bbMin[axis]) / span;
    if (lo > hi) std::swap(lo, hi);
    const float voxels = float(size[axis]);
    const float a = std::floor(lo * voxels - 0.5f) - 1.0f, b = std::ceil(hi * voxels - 0.5f) + 1.0f;
    if (!(b >= 0.0f) || !(a <= voxels - 1.0f)) {
      count = glm::ivec3(0);
      return;
    }
    const int v0 = int(std::max(a, 0.0f)), v1 = int(std::min(b, voxels - 1.0f));
    first[axis] = v0 / 4;
    count[axis] = v1 / 4 - v0 / 4 + 1;
  }
}

}  // namespace

bool DenseVoxelRenderer::EditMaskBlock(int, const Box& block, const Box& volume, const Box& roi,
                                       uint8_t) {
  if (!GetMaskOctreeProgram() || !QF::GL::HasVersion(4, 3)) return false;
  // Each kind of pass has its own form of the program (see "MaskOctree.cs").
  const bool clear = m_clearMaskID != 0;
  const bool merge = !clear && !m_probe && m_wholeVolumeEdit && m_probedMaskID2 != 0;
  const char* form = clear ? "MASK_CLEAR" : merge ? "MASK_MERGE" : m_probe ? "MASK_PROBE" : "";
  QF::Shader* program = *form ? QF::ShaderManager::GetInstance().GetComputeProgram(form, kProgram)
                              : m_maskOctreeProgram;
  const glm::vec3 extent = volume.max - volume.min;
  if (m_probe) {
    // One buffer for every probe, cleared on the card.
    if (!m_probeBuffer) {
      glGenBuffers(1, &m_probeBuffer);
      glBindBuffer(GL_SHADER_STORAGE_BUFFER, m_probeBuffer);
      glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(kMaskIDs * 4), nullptr, GL_DYNAMIC_READ);
    }
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, m_probeBuffer);
    const GLuint zero = 0;
    glClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kProbeBinding, m_probeBuffer);
  }
  program->Use();
  const QF::Shader& p = *program;
  const glm::vec3 bbMin = (block.min - volume.min) / extent,
                  bbMax = (block.max - volume.min) / extent;
  QF::SetUniform(p, "u_bbMin", bbMin);
  QF::SetUniform(p, "u_bbMax", bbMax);
  glm::ivec3 first(0), groups = m_volumeSize / 4;
  if (clear) {
    QF::SetUniform(p, "u_maskID", unsigned(m_clearMaskID));
  } else if (merge) {
    const QF::Shader::Uniform pair = p.GetUniform("u_idPair");
    if (pair.location >= 0) glUniform2ui(pair.location, m_probedMaskID, m_probedMaskID2);
  } else {
    QF::SetUniform(p, "u_position", m_strokePosition);
    QF::SetUniform(p, "u_volumeMin", volume.min);
    QF::SetUniform(p, "u_scale", 1.0f / m_voxelScale);
    QF::SetUniform(p, "u_radius", m_strokeRadius);
    QF::SetUniform(p, "u_iCubeRotation", m_cubeRotation);
    QF::SetUniform(p, "u_flatStrokeScale", m_flatStroke ? m_voxelSize.z : 0.0f);
    // A turned cube reaches sqrt(3) times its half side.
    BrushGroups(m_volumeSize, bbMin, bbMax, volume.min, m_voxelScale, m_strokePosition,
                std::abs(m_strokeRadius) * 1.7320508f * 1.001f, first, groups);
  }
  if (!clear && !merge && !m_probe) {
    QF::SetUniform(p, "u_roibbMin", (glm::floor(roi.min) - volume.min) / extent);
    QF::SetUniform(p, "u_roibbMax", (roi.max - volume.min) / extent);
    QF::SetUniform(p, "u_erase", m_strokeErase ? 1 : 0);
    QF::SetUniform(p, "u_editCurrent", ConfigManager::GetBoolVariable("eraseCurrentMask") ? 1 : 0);
    QF::SetUniform(p, "u_maskID", unsigned(m_maskID));
    QF::SetUniform(p, "u_considerPlanes",
                   ConfigManager::GetBoolVariable("cutplaneMaskInteraction") ? 1 : 0);
    QF::SetUniform(p, "u_planeSize", m_cutPlaneCount);
    std::vector<glm::vec4> planes(kMaxCutPlanes, glm::vec4(0.0f));
    for (size_t i = 0; i < planes.size() && i < m_cutPlanes.size(); ++i) planes[i] = m_cutPlanes[i];
    QF::SetUniform(p, "u_planeList[0]", planes.data(), kMaxCutPlanes);
  }
  QF::SetUniform(p, "u_offset", first * 4);
  if (groups.x > 0 && groups.y > 0 && groups.z > 0) {
    glDispatchCompute(GLuint(groups.x), GLuint(groups.y), GLuint(groups.z));
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT |
                    (m_probe ? GL_BUFFER_UPDATE_BARRIER_BIT : 0));
  }
  if (!m_probe) return false;

  m_probeCounts.resize(kMaskIDs);
  glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(kMaskIDs * 4), m_probeCounts.data());
  uint16_t best = 0;
  uint32_t most = 0;
  for (size_t id = 1; id < kMaskIDs; ++id) {
    if (m_probeCounts[id] > most) {
      most = m_probeCounts[id];
      best = uint16_t(id);
    }
  }
  if (m_probeMerge) {
    if (m_probedMaskID == 0 || m_probedMaskID2 != 0) {
      m_probeMerge = false;
    } else {
      m_probedMaskID2 = best;
      if (best == 0 || best == m_probedMaskID) {
        m_probeMerge = false;
      } else {
        m_maskProofLogger->LogMerge(best, m_probedMaskID);
        m_wholeVolumeEditPending = true;
      }
    }
  } else if (m_probeDelete) {
    m_probeDelete = false;
    if (best != 0) {
      m_maskProofLogger->LogDelete(best);
      m_maskDirty = true;
      m_clearMaskID = best;
      m_wholeVolumeEditPending = true;
    }
  } else {
    m_probedMaskID = best;
  }
  m_probe = false;
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
  return true;
}
