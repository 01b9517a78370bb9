// OctreeDriver: values of the volume read through the project, without the graphics card.
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/voxels/octreedriver.h"
#include "printfunc.h"

namespace {

// How long a sample waits for its block, polling every millisecond.
constexpr auto kBlockWait = std::chrono::seconds(10);

// The block that served this thread's last sample: consecutive samples mostly fall into the
// same block, which then needs neither the tree descent nor the project's cache.
struct LastBlock {
  uint64_t driver = 0;  // the driver's binding (OctreeDriver::m_valueBinding), 0 for none
  int frame = -1;
  glm::ivec3 origin{0};  // the block's first voxel in shifted finest-level voxels
  glm::ivec3 size{0};
  Raster raster;
};
thread_local LastBlock t_lastBlock;

int ReadValue(const Raster& raster, ProjectIO::DataType type, int channels, int channel,
              const glm::ivec3& voxel) {
  const uint8_t* row = raster.GetScanLinePtr(voxel.y, voxel.z);
  const size_t element = size_t(channel) + size_t(voxel.x) * size_t(channels);
  switch (type) {
    case ProjectIO::UINT8:
      return row[element];
    case ProjectIO::UINT16: {
      uint16_t v;
      std::memcpy(&v, row + 2 * element, 2);
      return v;
    }
    case ProjectIO::UINT32: {
      int32_t v;
      std::memcpy(&v, row + 4 * element, 4);
      return v;
    }
    default:
      // Half-float and float projects have no integer value.
      return 0;
  }
}

std::atomic<uint64_t> g_nextValueBinding{1};

}  // namespace

uint64_t OctreeDriver::NextValueBinding() {
  return g_nextValueBinding.fetch_add(1);
}

int OctreeDriver::GetValueAtPosition(int frame, int channel, glm::vec3 position) {
  if (!HasTree()) return 0;
  const int channels = int(m_project.GetChannelCount());
  if (channel < 0 || channel >= channels) return 0;
  const ProjectIO::DataType type = m_project.GetDataType();
  const glm::ivec3 b = m_blockSize;
  const int d = 1 << m_pyramidHeight;
  const glm::ivec3 extent(d, d, m_treeK == 4 ? 1 : d);
  // From the centre of the tree to its corner, in finest-level voxels.
  glm::vec3 p = position + glm::vec3(extent * b / 2);
  if (p.x < 0.0f || p.y < 0.0f || p.z < 0.0f) return 0;
  const glm::ivec3 voxel(p);
  if (glm::any(glm::greaterThanEqual(voxel, extent * b))) return 0;

  LastBlock& last = t_lastBlock;
  if (last.driver == m_valueBinding && last.frame == frame &&
      glm::all(glm::greaterThanEqual(voxel, last.origin)) &&
      glm::all(glm::lessThan(voxel, last.origin + last.size)))
    return ReadValue(last.raster, type, channels, channel, voxel - last.origin);

  // Descend from the deepest level's first id by the block coordinates' halves.
  glm::ivec3 c = voxel / b;
  glm::ivec3 v = extent;
  int id = 0;
  for (int level = 0, first = 1; level < m_pyramidHeight; ++level) {
    first *= m_treeK;
    id += first / m_treeK;
  }
  const int axes = m_treeK == 4 ? 2 : 3;
  int power = 1;
  for (int l = 0; l < m_pyramidHeight - 1; ++l) power *= m_treeK;
  for (int l = m_pyramidHeight - 1; l >= 0; --l) {
    for (int i = 0; i < axes; ++i) {
      if (c[i] >= v[i] / 2) {
        c[i] -= v[i] / 2;
        id += (1 << i) * power;
      }
      v[i] /= 2;
    }
    power /= m_treeK;
  }
  const glm::ivec3 origin = (voxel / b) * b;

  if (!m_project.DoesBlockExist(frame, id)) return 0;
  Raster raster = m_project.GetBlock(frame, id, true, [] { return true; });
  const auto deadline = std::chrono::steady_clock::now() + kBlockWait;
  while (!raster.Valid()) {
    if (std::chrono::steady_clock::now() > deadline) {
      PrintFunc(2, "Block %d of frame %d did not arrive.", id, frame);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    raster = m_project.GetBlock(frame, id, false);
  }
  const glm::ivec3 local = voxel - origin;
  if (glm::any(glm::greaterThanEqual(local, raster.GetSize()))) return 0;
  last.driver = m_valueBinding;
  last.frame = frame;
  last.origin = origin;
  last.size = raster.GetSize();
  last.raster = raster;
  return ReadValue(raster, type, channels, channel, local);
}

VolumeTexture& OctreeDriver::GetBlockTexture(int node) {
  static VolumeTexture placeholder;
  Node* found = GetNodeByID(node);
  return found ? found->texture : placeholder;
}
