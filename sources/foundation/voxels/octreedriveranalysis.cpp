// OctreeDriver: values of the volume read through the project, without the graphics card.
#include <chrono>
#include <thread>

#include "foundation/voxels/octreedriver.h"
#include "printfunc.h"

namespace {

// How long a sample waits for its block, polling every millisecond.
constexpr auto kBlockWait = std::chrono::seconds(10);

// The blocks that served this thread's last samples: consecutive samples mostly fall into the
// same block of each project, which then needs neither the tree descent nor the project's
// cache. A few entries, so that samples alternating between projects keep theirs.
struct LastBlock {
  uint64_t driver = 0;  // the driver's binding (OctreeDriver::m_valueBinding), 0 for none
  int frame = -1;
  OctreeDriver::ValueBlock block;
};
constexpr int kLastBlocks = 4;
struct LastBlocks {
  LastBlock entries[kLastBlocks];
  int next = 0;
};
thread_local LastBlocks t_lastBlocks;

std::atomic<uint64_t> g_nextValueBinding{1};

}  // namespace

uint64_t OctreeDriver::NextValueBinding() {
  return g_nextValueBinding.fetch_add(1);
}

bool OctreeDriver::GetValueBlock(int frame, const glm::ivec3& voxel, ValueBlock& block) {
  if (!HasTree()) return false;
  const glm::ivec3 b = m_blockSize;
  const int d = 1 << m_pyramidHeight;
  const glm::ivec3 extent(d, d, m_treeK == 4 ? 1 : d);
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

  if (!m_project.DoesBlockExist(frame, id)) return false;
  Raster raster = m_project.GetBlock(frame, id, true, [] { return true; });
  const auto deadline = raster.Valid() ? std::chrono::steady_clock::time_point()
                                       : std::chrono::steady_clock::now() + kBlockWait;
  while (!raster.Valid()) {
    if (std::chrono::steady_clock::now() > deadline) {
      PrintFunc(2, "Block %d of frame %d did not arrive.", id, frame);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Asked again, not only looked at: the view may have taken the block from the cache.
    raster = m_project.GetBlock(frame, id, true, [] { return true; });
  }
  block.origin = (voxel / b) * b;
  block.end = block.origin + raster.GetSize();
  block.bytes = raster.GetScanLinePtr(0, 0);
  block.row = raster.GetScanLineSizeAligned();
  block.slice = block.row * size_t(raster.GetSize().y);
  block.raster = std::move(raster);
  return true;
}

int OctreeDriver::GetValueAtPosition(int frame, int channel, glm::vec3 position) {
  glm::ivec3 voxel;
  if (!HasTree() || !GetValueVoxel(position, voxel)) return 0;
  LastBlocks& cache = t_lastBlocks;
  for (const LastBlock& last : cache.entries)
    if (last.driver == m_valueBinding && last.frame == frame && last.block.Contains(voxel))
      return ReadValue(last.block, channel, voxel);
  ValueBlock block;
  if (!GetValueBlock(frame, voxel, block) || !block.Contains(voxel)) return 0;
  LastBlock& last = cache.entries[cache.next];
  cache.next = (cache.next + 1) % kLastBlocks;
  last.driver = m_valueBinding;
  last.frame = frame;
  last.block = std::move(block);
  return ReadValue(last.block, channel, voxel);
}

VolumeTexture& OctreeDriver::GetBlockTexture(int node) {
  static VolumeTexture placeholder;
  Node* found = GetNodeByID(node);
  return found ? found->texture : placeholder;
}
