// OctreeDriver: keeping the mask levels consistent on the card. Downsampling rebuilds the
// ancestors of edited blocks from their children, level by level up to the root
// ("MaskOctree.cs" built with MASK_DOWNSAMPLE); upsampling regenerates a stale block from the
// matching part of its nearest current ancestor ("Upsample.cs"). Both clear the stale bit of what
// they rewrite and queue it for saving; nothing is read back.
#include "platform/gl/glloader.h"

#include <cmath>
#include <map>

#include "foundation/voxels/octreedriver.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfshader/qfuniform.h"

namespace {

// Compute passes write images that later passes (and the volume pass) sample as textures.
constexpr GLbitfield kMaskBarrier =
    GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT;

// The nearest copy as a shift: when on every axis the origin is a whole ancestor voxel o and
// the step is 2^-d, floor(o + (v + 0.5) * 2^-d) is o + (v >> d) exactly (the float sum needs
// at most 22 bits for d <= 8 and ancestors below 4096 voxels, so nothing rounds). True, with
// the offsets and shifts, when that holds and every voxel of the block lands inside the
// ancestor, so the clamp of the general form changes nothing either.
bool ResampleShiftForm(const glm::vec3& origin, const glm::vec3& step, const glm::ivec3& size,
                       const glm::ivec3& ancestor, glm::ivec3& offset, glm::ivec3& shift) {
  for (int i = 0; i < 3; ++i) {
    int exponent = 0;
    if (std::frexp(step[i], &exponent) != 0.5f) return false;
    const int d = 1 - exponent;  // step = 2^(exponent - 1)
    if (d < 0 || d > 8 || ancestor[i] <= 0 || ancestor[i] >= 4096 || size[i] <= 0) return false;
    if (!(origin[i] >= 0.0f) || origin[i] != std::floor(origin[i])) return false;
    const int o = int(origin[i]);
    if (o + ((size[i] - 1) >> d) > ancestor[i] - 1) return false;
    offset[i] = o;
    shift[i] = d;
  }
  return true;
}

}  // namespace

void OctreeDriver::DownSampleMaskBlocks(const std::unordered_set<int>& blocks) {
  if (blocks.empty() || blocks.count(0) || !HasTree()) return;
  if (!MaskComputeAvailable("Mask editing")) return;
  const int K = m_treeK;

  // Only ids of the tree take part; others are reported and left out.
  std::unordered_set<int> set;
  int deepest = 0;
  for (int b : blocks) {
    if (!IsMaskBlockID(b, "DownSampleMaskBlocks")) continue;
    set.insert(b);
    deepest = std::max(deepest, LevelOf(b));
  }
  if (set.empty()) return;
  std::unordered_set<int> parents;
  for (int b : set)
    if (LevelOf(b) == deepest) parents.insert((b - 1) / K);

  QF::Shader* program =
      QF::ShaderManager::GetInstance().GetComputeProgram("MASK_DOWNSAMPLE", "MaskOctree.cs");
  for (int p : parents) {
    const uint64_t slot = MaskSlot(p);
    if (slot & 1) {
      // A stale parent is first brought up to date from its own ancestor, so that the octants
      // no edited child covers hold current ids once its bit is cleared.
      if (slot < 2) AppendMaskBlock(p);
      if (slot >= 2 && !m_maskTextures[size_t(p)].HasData()) LoadMaskBlocks({p});
      UpSampleMaskBlocks({p});
      std::lock_guard<std::mutex> lock(m_maskFileMutex);
      m_maskIndex.offsets[size_t(p)] &= ~uint64_t(1);
    } else if (slot < 2) {
      MakeEmptyMaskTexture(p);
      AppendMaskBlock(p);
    }
    if (!m_maskTextures[size_t(p)].HasData()) LoadMaskBlocks({p});
    m_maskTextures[size_t(p)].BindImage(0, GL_READ_WRITE, GL_R16UI);

    // One pass per flagged child over the part of the parent it covers, the child on texture
    // unit 0.
    program->Use();
    QF::SetUniform(*program, "u_child", 0);
    QF::SetUniform(*program, "u_treeK", K);
    const glm::ivec3 half(m_paddedBlockSize.x / 2, m_paddedBlockSize.y / 2,
                          K == 8 ? m_paddedBlockSize.z / 2 : m_paddedBlockSize.z);
    QF::SetUniform(*program, "u_octantSize", half);
    for (int j = 0; j < K; ++j) {
      const int c = p * K + 1 + j;
      if (!set.count(c) || !m_maskTextures[size_t(c)].HasData()) continue;
      const glm::ivec3 octant(j & 1 ? half.x : 0, j & 2 ? half.y : 0, j & 4 ? half.z : 0);
      QF::SetUniform(*program, "u_octant", octant);
      m_maskTextures[size_t(c)].Bind(0);
      glDispatchCompute(GLuint((half.x + 3) / 4), GLuint((half.y + 3) / 4),
                        GLuint((half.z + 3) / 4));
      m_maskTextures[size_t(c)].Unbind();
    }
    glMemoryBarrier(kMaskBarrier);
    m_maskEdited[size_t(p)] = true;
    m_maskBlocksToSave.insert(p);
  }
  glActiveTexture(GL_TEXTURE0);

  if (!parents.count(0)) {
    for (int b : set)
      if (LevelOf(b) < deepest) parents.insert(b);
    DownSampleMaskBlocks(parents);
  }
}

void OctreeDriver::UpSampleMaskBlocks(const std::vector<int>& blocks) {
  if (!HasTree() || !MaskComputeAvailable("Mask editing")) return;
  const int K = m_treeK;
  std::map<int, std::vector<int>> paths;
  std::map<int, std::vector<int>> groups;
  for (int b : blocks) {
    if (!IsMaskBlockID(b, "UpSampleMaskBlocks")) continue;
    std::vector<int>& path = paths[b];
    path.clear();
    if (b == 0) continue;
    for (int e = b;;) {
      path.insert(path.begin(), (e - 1) % K);
      e = (e - 1) / K;
      if (groups.count(e)) {
        groups[e].push_back(b);
        break;
      }
      const uint64_t slot = MaskSlot(e);
      if (slot >= 2 && !(slot & 1)) {
        groups[e].push_back(b);
        break;
      }
      if (e == 0) break;  // no current ancestor: left as it is
    }
  }
  if (groups.empty()) return;

  // Both forms are built once; their uniform locations are looked up once per call.
  QF::ShaderManager& programs = QF::ShaderManager::GetInstance();
  QF::Shader* general = programs.GetComputeProgram("Upsample.cs");
  QF::Shader* shifted = programs.GetComputeProgram("UPSAMPLE_SHIFT", "Upsample.cs");
  const GLint uOrigin = general->GetUniform("u_origin").location;
  const GLint uStep = general->GetUniform("u_step").location;
  const GLint uLast = general->GetUniform("u_last").location;
  const GLint uSize = general->GetUniform("u_size").location;
  const GLint uOffset = shifted->GetUniform("u_offset").location;
  const GLint uShift = shifted->GetUniform("u_shift").location;
  QF::Shader* current = nullptr;
  auto use = [&current](QF::Shader* program) {
    if (current != program) program->Use();
    current = program;
  };
  for (const auto& [ancestor, members] : groups) {
    if (!m_maskTextures[size_t(ancestor)].HasData()) LoadMaskBlocks({ancestor});
    m_maskTextures[size_t(ancestor)].BindImage(0, GL_READ_WRITE, GL_R16UI);
    const glm::ivec3 ancestorSize = m_maskTextures[size_t(ancestor)].GetSize();
    for (int b : members) {
      Box box{glm::vec3(0.0f), glm::vec3(1.0f)};
      for (int child : paths[b]) box = GetChildBox(box, child);
      if (MaskSlot(b) < 2) AppendMaskBlock(b);
      if (!m_maskTextures[size_t(b)].HasData()) MakeEmptyMaskTexture(b);
      VolumeTexture& block = m_maskTextures[size_t(b)];
      block.BindImage(1, GL_READ_WRITE, GL_R16UI);
      const glm::vec3 from(ancestorSize);
      const glm::vec3 origin = box.min * from;
      const glm::vec3 step = (box.max - box.min) * from / glm::vec3(block.GetSize());
      glm::ivec3 offset, shift;
      if (ResampleShiftForm(origin, step, block.GetSize(), ancestorSize, offset, shift)) {
        use(shifted);
        glUniform3i(uOffset, offset.x, offset.y, offset.z);
        glUniform3i(uShift, shift.x, shift.y, shift.z);
      } else {
        use(general);
        const glm::ivec3 last = ancestorSize - 1;
        const glm::ivec3 size = block.GetSize();
        glUniform3f(uOrigin, origin.x, origin.y, origin.z);
        glUniform3f(uStep, step.x, step.y, step.z);
        glUniform3i(uLast, last.x, last.y, last.z);
        glUniform3i(uSize, size.x, size.y, size.z);
      }
      glDispatchCompute(GLuint(m_paddedBlockSize.x / 4), GLuint(m_paddedBlockSize.y / 4),
                        GLuint(m_paddedBlockSize.z / 4));
      glMemoryBarrier(kMaskBarrier);
    }
    for (int b : members) {
      {
        std::lock_guard<std::mutex> lock(m_maskFileMutex);
        if (size_t(b) < m_maskIndex.offsets.size()) m_maskIndex.offsets[size_t(b)] &= ~uint64_t(1);
      }
      m_maskEdited[size_t(b)] = true;
      m_maskBlocksToSave.insert(b);
    }
  }
}
