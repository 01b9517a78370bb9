// VoxelProject: the volume analyses it asks of its octree driver, and the one-time estimate
// of each channel's total grey value.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "core.h"
#include "menustates/menustatemachine.h"
#include "printfunc.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "virtualdisplay/tablet.h"

namespace {

// The transfer-function editor's menu type.
constexpr uint8_t kAnalysesEditorMenu = 5;
constexpr int kAnalysesHistogramPage = 0;
constexpr int kAnalysesColocPage = 1;
// The root-block poll: every 50 ms, at most 10 s.
constexpr auto kAnalysesPollStep = std::chrono::milliseconds(50);
constexpr auto kAnalysesPollBound = std::chrono::seconds(10);
const char kAnalysesGrayKey[] = "estimatedGrayLevelCh";

// value * 8^height, saturating at the largest 64-bit value.
uint64_t AnalysesScaleByLevels(uint64_t value, int height) {
  // The limit is tested by division before multiplying, because the product itself would wrap
  // round. With value 5 and height 2 the result is 320; a value of 2^61 at height 1 already
  // returns the maximum.
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (int i = 0; i < height && value != 0; ++i) {
    if (value > kMax / 8) return kMax;
    value *= 8;
  }
  return value;
}

// Shifting fixes the byte order whatever the host's own order is: 258 becomes the bytes 2, 1 and
// then six zeros.
std::string AnalysesLittleEndian(uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[size_t(i)] = char((value >> (8 * i)) & 0xff);
  return bytes;
}

}  // namespace

// Requests a histogram only while something displays it: the editor menu, or the tablet open at
// its histogram page. Otherwise the call does nothing. SelectPlottedMask relies on this when a
// measured mask is picked.
void VoxelProject::CreateHistogram() {
  MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
  Tablet* tablet = m_core ? m_core->GetTablet() : nullptr;
  const bool editor = menus && menus->IsCurrentStateOfType(kAnalysesEditorMenu);
  const bool page =
      tablet && tablet->IsVisible() && tablet->GetTabIndex() == kAnalysesHistogramPage;
  if (editor || page) m_octree.SetCreateHistogram(true, 0, false);
}

// Narrower than CreateHistogram: an open editor menu alone does not trigger a request here.
void VoxelProject::UpdateHistogram() {
  Tablet* tablet = m_core ? m_core->GetTablet() : nullptr;
  if (tablet && tablet->IsVisible() && tablet->GetTabIndex() == kAnalysesHistogramPage)
    m_octree.SetCreateHistogram(true, 0, false);
}

// Colocalization compares channels, so a single-channel volume never requests it, even with the
// page open.
void VoxelProject::CalculateColoc() {
  Tablet* tablet = m_core ? m_core->GetTablet() : nullptr;
  if (tablet && tablet->IsVisible() && tablet->GetTabIndex() == kAnalysesColocPage &&
      GetChannelCount() > 1)
    m_octree.SetCalculateColoc(true);
}

// Makes the same request as CreateHistogram but with mode 2, and without asking whether a page is
// visible. AutoWindow passes 1 and CreateMeshByIntensity 3.
void VoxelProject::AutoThreshold() {
  m_octree.SetCreateHistogram(true, 2, false);
}

void VoxelProject::AutoWindow() {
  m_octree.SetCreateHistogram(true, 1, false);
  m_octree.SetAutoWindowSaturatedPercentage(glm::vec2(0.3f, 0.0f));
}

void VoxelProject::CastRays() {
  m_octree.SetGetIntenVsDis(true);
}

// Sums the root block per channel and scales the sums up to the full volume, so no finer block is
// read. It can hold the calling thread for about ten seconds while the block loads.
void VoxelProject::EstimateTotalGrayValue() {
  if (m_projectFile.IsEmpty()) return;
  const glm::ivec3 block = m_projectFile.GetBlockSize();
  if (block == glm::ivec3(0)) return;
  ProjectIO::DBAccessor db = m_projectFile.GetDBAccessor();
  std::string stored;
  // Channel 1's key stands for all four, since the loop at the end writes them together. A timeout
  // returns before any write, so a later call tries again.
  if (!db.IsOpen() || db.Get(std::string(kAnalysesGrayKey) + "1", stored)) return;

  Raster root = m_projectFile.GetBlock(0, 0, true, [] { return true; });
  // A steady clock keeps the bound intact if the system time changes.
  const auto deadline = std::chrono::steady_clock::now() + kAnalysesPollBound;
  while (!root.Valid()) {
    if (std::chrono::steady_clock::now() > deadline) {
      PrintFunc(1, "The root block did not arrive: no grey-value estimate.");
      return;
    }
    std::this_thread::sleep_for(kAnalysesPollStep);
    // Asked again, not only looked at: the view may have taken the block from the cache.
    root = m_projectFile.GetBlock(0, 0, true, [] { return true; });
  }

  // The upper bound matches the four entries of sums.
  const int channels = std::clamp(int(m_projectFile.GetChannelCount()), 1, 4);
  const ProjectIO::DataType type = m_projectFile.GetDataType();
  uint64_t sums[4] = {0, 0, 0, 0};
  if (type == ProjectIO::HALF_FLOAT) {
    PRINTFUNC_LOCATED(2, "Cannot compute average gray values for half float data.");
  } else if (type != ProjectIO::UINT8 && type != ProjectIO::UINT16 && type != ProjectIO::UINT32 &&
             type != ProjectIO::FLOAT) {
    PRINTFUNC_LOCATED(2, "Cannot compute average gray values for unknown data type.");
  } else {
    // The root may be smaller than a nominal block, so the loops stop at the smaller extent on
    // each axis.
    const glm::ivec3 size = glm::min(block, root.GetSize());
    const size_t bytes = type == ProjectIO::UINT8 ? 1 : type == ProjectIO::UINT16 ? 2 : 4;
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y) {
        const uint8_t* row = root.GetScanLinePtr(y, z);
        for (int x = 0; x < size.x; ++x)
          for (int j = 0; j < channels; ++j) {
            // Channels are interleaved within a row: with 3 channels of 2 bytes, x = 2 and j = 1
            // give byte offset 14.
            const uint8_t* at = row + (size_t(x) * size_t(channels) + size_t(j)) * bytes;
            uint64_t value = 0;
            if (type == ProjectIO::UINT8) {
              value = *at;
            } else if (type == ProjectIO::UINT16) {
              uint16_t v;
              // Copying avoids reading through a pointer that may be misaligned for the type.
              std::memcpy(&v, at, 2);
              value = v;
            } else if (type == ProjectIO::UINT32) {
              uint32_t v;
              std::memcpy(&v, at, 4);
              value = v;
            } else {
              float v;
              std::memcpy(&v, at, 4);
              // Negative values (and not-a-number) count 0.
              value = v > 0.0f ? uint64_t(v) : 0;
            }
            sums[j] += value;
          }
      }
  }
  // Each pyramid level counts as a factor of 8, two per axis, so a root sum of 100 at height 3
  // gives 51200.
  const int height = std::max(m_projectFile.GetPyramidHeight(), 0);
  for (int channel = 1; channel <= 4; ++channel) {
    // Channels the volume lacks store 0, and the test also keeps their sums from being read.
    const uint64_t estimate =
        channel <= channels ? AnalysesScaleByLevels(sums[channel - 1], height) : 0;
    db.Put(std::string(kAnalysesGrayKey) + std::to_string(channel), AnalysesLittleEndian(estimate));
  }
}
