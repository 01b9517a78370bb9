#include "projectfileio/projectimplimaris.h"

#include <algorithm>
#include <cstring>

#include <boost/filesystem/operations.hpp>

#include "foundation/voxels/conversiondriver.h"
#include "foundation/voxels/readers/hdf5reader.h"
#include "printfunc.h"
#include "projectfileio/projectpaths.h"
#include "projectfileio/record.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace fs = boost::filesystem;

namespace ProjectIO {

namespace {

// A node's children together hold at least this many bytes: levels are not split into
// many small reads.
constexpr uint64_t kChildrenBytes = uint64_t(1) << 26;
// Volumes whose coarsest level is below this get a quadtree when they are thinner than wide.
constexpr uint64_t kThinVolumeBytes = uint64_t(1) << 28;

}  // namespace

// The pool receives no work here; one worker is enough.
ProjectImplImaris::ProjectImplImaris() : ProjectImplReadOnly(80, 1) {}

ProjectImplImaris::~ProjectImplImaris() {
  // A running mesh transfer writes to the database: it ends before the database closes.
  m_meshIO.reset();
  Terminate();
  std::lock_guard<std::mutex> maskLock(m_maskFileMutex);
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  m_cache.slots.clear();
  m_maskCache.slots.clear();
  CloseDatabaseIntoArchive(0);
}

bool ProjectImplImaris::Open(const fs::path& folder, const std::string& name) {
  fs::path absolute = QF::FileSystem::GetAbsolutePath(folder, QF::Location::WorkingDir);
  if (absolute.empty()) absolute = folder;
  m_projectName = name;
  m_projectFolder = absolute;
  m_projectFilePath = absolute / (name + ".ims");
  m_dbArchivePath = absolute / (name + ".ovm");
  m_db.SetPath(GetLiveDatabaseFolder(absolute, name));
  m_maskFilePath = m_projectFilePath;
  m_maskFilePath.replace_extension(".ovk");
  try {
    m_provider = OpenHDF5(m_projectFilePath.string());
  } catch (const std::exception& error) {
    PrintFunc(2, "Can not open Imaris file %s: %s", m_projectFilePath.string().c_str(),
              error.what());
    m_provider = DataProvider();
    return false;
  }
  m_reader = m_provider.GetNativeHDF5Reader();
  m_countLists = m_reader->GetCounts();
  return true;
}

void ProjectImplImaris::OpenMaskFile() {
  boost::system::error_code error;
  if (!fs::is_regular_file(m_maskFilePath, error)) return;
  std::lock_guard<std::mutex> lock(m_maskFileMutex);
  m_maskFile = QF::FileSystem::OpenFile(m_maskFilePath, QF::IFile::FILE_READ_UPDATE,
                                        QF::Location::WorkingDir);
}

SWCP::Graph ProjectImplImaris::GetSWCGraph() {
  return m_reader ? m_reader->GetSWCGraph() : SWCP::Graph();
}

glm::vec3 ProjectImplImaris::GetVoxelSize() {
  return m_reader ? m_reader->GetVoxelDimensions() : glm::vec3(0.0f);
}

void ProjectImplImaris::SetExperiment(const std::string& name) {
  ProjectImplInterface::SetExperiment(name);
  if (!m_reader || !m_db.IsOpen()) return;
  try {
    if (m_db.ReadVec3("voxelSize", glm::vec3(0.0f)) != glm::vec3(0.0f)) return;
    m_db.WriteVec3("voxelSize", m_reader->GetVoxelDimensions());
    m_db.PutSerialised("voxelUnit", m_reader->GetVoxelUnit());
  } catch (const std::exception& error) {
    PrintFunc(2, "The voxel size of %s could not be stored: %s", m_projectName.c_str(),
              error.what());
  }
}

void ProjectImplImaris::CreateIndex() {
  if (!m_reader) return;
  const glm::ivec3 size = m_provider.GetSize();
  const int levels = std::max(1, m_provider.GetResolutionLayersCount());
  const uint64_t bytesPerVoxel = m_provider.GetBytesPerVoxel();
  // The coarsest level's size; an axis that halves to nothing counts as one voxel.
  glm::ivec3 coarsest = size;
  for (int r = 1; r < levels; ++r) coarsest /= 2;
  coarsest = glm::max(coarsest, glm::ivec3(1));
  glm::ivec3 block = coarsest;
  int K = 8;
  const uint64_t depth = uint64_t(std::max(size.z, 1));
  if (bytesPerVoxel * uint64_t(coarsest.x) * uint64_t(coarsest.y) * depth < kThinVolumeBytes &&
      depth * depth < uint64_t(coarsest.x) * uint64_t(coarsest.y)) {
    K = 4;
    block.z = int(depth);
  }
  // Each doubling removes a level from the top; it stops at the file's finest level too.
  int g = levels;
  for (;;) {
    --g;
    const uint64_t children =
        uint64_t(K) * bytesPerVoxel * uint64_t(block.x) * uint64_t(block.y) * uint64_t(block.z);
    if (children >= kChildrenBytes || g <= 0) break;
    block.x *= 2;
    block.y *= 2;
    if (K == 8) block.z *= 2;
  }
  m_treeK = K;
  m_blockSize = block;
  m_pyramidHeight = std::max(g, 0);
  const int blocks = BlocksPerFrame(K, m_pyramidHeight);
  m_blockTable.clear();
  FillTable(K, m_blockTable, 0, 0, glm::ivec3(0), blocks);
  AllocateCache(K, std::max(1, m_provider.GetFrameCount()), m_pyramidHeight);
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_maskCache.Allocate(K, std::max(1, m_provider.GetFrameCount()), m_pyramidHeight);
    m_maskCache.ResetCache();
  }
  m_status = PS_VALID;
}

glm::vec3 ProjectImplImaris::GetProjectDimensions(glm::vec3 voxelSize) {
  const glm::vec3 b(m_blockSize);
  const float f = float(1 << m_pyramidHeight);
  if (m_treeK == 8) return b * f * voxelSize;
  if (m_treeK == 4) return glm::vec3(b.x * f, b.y * f, b.z) * voxelSize;
  return glm::vec3(0.0f);
}

ProjectImplImaris::Placement ProjectImplImaris::Place(int block) {
  const auto found = m_blockTable.find(block);
  const glm::ivec4 node = found == m_blockTable.end() ? glm::ivec4(0) : found->second;
  const int level = m_pyramidHeight - node.w;
  OVASSERT(level >= 0 && level < m_provider.GetResolutionLayersCount(), "Wrong resolution layer");
  return Placement{glm::ivec3(node) * m_blockSize, level};
}

Raster ProjectImplImaris::GetBlock(int frame, int block, bool request, CancelCallback cancel) {
  if (m_status != PS_VALID) return Raster();
  return CachedOrQueued(frame, block, request, [&] { QueueRead(frame, block, cancel); });
}

void ProjectImplImaris::QueueRead(int frame, int block, const CancelCallback& cancel) {
  Place(block);  // reports a level the file lacks before the read is queued
  Project handle(Lock());
  m_queue->AddTask(new std::function<void()>(
      [this, handle, frame, block, cancel] { ReadTask(frame, block, cancel); }));
}

void ProjectImplImaris::ReadTask(int frame, int block, const CancelCallback& cancel) {
  const Placement place = Place(block);
  LoadBlock(
      frame, block, m_provider.GetDataSizeForBlock(m_blockSize), cancel,
      [&] { return m_reader->ReadBlock(place.offset, m_blockSize, frame, place.level); },
      [&] { m_cache.GetStamp(frame, block) = STAMP_NOT_LOADED; });
}

Raster ProjectImplImaris::GetBlockWithMask(int frame, int block, uint64_t maskValue, bool request,
                                           CancelCallback cancel) {
  if (m_status != PS_VALID) return Raster();
  // Bit 0 is a flag; the rest is the position of the block's mask record (0: none).
  const uint64_t offset = maskValue & ~uint64_t(1);
  bool blockLoaded, maskLoaded;
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (!m_cache.Contains(frame, block) || !m_maskCache.Contains(0, block)) return Raster();
    const int64_t stamp = m_cache.GetStamp(frame, block);
    const int64_t maskStamp = m_maskCache.GetStamp(0, block);
    blockLoaded = stamp != STAMP_NOT_LOADED && stamp != STAMP_LOADING;
    maskLoaded = maskStamp != STAMP_NOT_LOADED && maskStamp != STAMP_LOADING;
    if (blockLoaded && maskLoaded) return m_cache.GetSlot(frame, block);
    if (!blockLoaded && !maskLoaded && offset != 0) {
      // One task reads both, so the block never arrives without its mask.
      if (!request || stamp == STAMP_LOADING) return Raster();
      m_cache.GetStamp(frame, block) = STAMP_LOADING;
      m_maskCache.GetStamp(0, block) = STAMP_LOADING;
    }
  }
  if (maskLoaded || offset == 0) return GetBlock(frame, block, request, cancel);
  if (blockLoaded) {
    RequestMaskBlock(block, offset, request, cancel);
    return Raster();
  }
  Place(block);
  Project handle(Lock());
  m_queue->AddTask(new std::function<void()>([this, handle, frame, block, offset, cancel] {
    if (!cancel()) {
      std::lock_guard<std::mutex> lock(m_cacheMutex);
      m_cache.GetStamp(frame, block) = STAMP_NOT_LOADED;
      m_maskCache.GetStamp(0, block) = STAMP_NOT_LOADED;
      return;
    }
    const Placement place = Place(block);
    const int64_t stamp = LoadBlock(
        frame, block, m_provider.GetDataSizeForBlock(m_blockSize), [] { return true; },
        [&] { return m_reader->ReadBlock(place.offset, m_blockSize, frame, place.level); },
        [&] { m_cache.GetStamp(frame, block) = STAMP_NOT_LOADED; });
    ReadMask(block, offset, stamp);
  }));
  return Raster();
}

Raster ProjectImplImaris::GetMaskBlockRaster(int block) {
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  if (!m_maskCache.Contains(0, block)) return Raster();
  return m_maskCache.GetSlot(0, block);
}

void ProjectImplImaris::RequestMaskBlock(int block, uint64_t maskValue, bool request,
                                         CancelCallback cancel) {
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (!request || !m_maskCache.Contains(0, block)) return;
    int64_t& stamp = m_maskCache.GetStamp(0, block);
    if (stamp == STAMP_LOADING) return;
    stamp = STAMP_LOADING;
  }
  const uint64_t offset = maskValue & ~uint64_t(1);
  Project handle(Lock());
  m_queue->AddTask(new std::function<void()>([this, handle, block, offset, cancel] {
    if (!cancel()) {
      std::lock_guard<std::mutex> lock(m_cacheMutex);
      m_maskCache.GetStamp(0, block) = STAMP_NOT_LOADED;
      return;
    }
    ReadMask(block, offset, -1);
  }));
}

void ProjectImplImaris::ReadMask(int block, uint64_t offset, int64_t stamp) {
  const glm::ivec3 size = MaskSize();
  const uint64_t maskBytes = Raster::GetPaddedLength(Raster::R16, size);
  Raster mask;
  {
    std::lock_guard<std::mutex> fileLock(m_maskFileMutex);
    if (!m_maskFile.Valid())
      m_maskFile = QF::FileSystem::OpenFile(m_maskFilePath, QF::IFile::FILE_READ_UPDATE,
                                            QF::Location::WorkingDir);
    MemoryReservation reservation = m_reserver->MakeReservation(2 * maskBytes);
    if (offset != 0) {
      Record record;
      bool maskstatus = false;
      if (m_maskFile.Valid()) {
        const uint64_t position = m_maskFile.Tell();
        m_maskFile.Seek(offset);
        if (!record.ReadHeader(m_maskFile)) {
          PrintFunc(0, "Imaris block size greater than expected");
        } else {
          // Only a payload of exactly the mask block's bytes is a mask block.
          maskstatus = uint64_t(record.header.size) == maskBytes && record.ReadPayload(m_maskFile);
        }
        m_maskFile.Seek(position);
      }
      OVASSERT(maskstatus, "Failed to read mask block %d at %lld", record.header.pyramidPath,
               static_cast<long long>(offset));
      if (maskstatus) {
        mask = Raster::ConstructEmpty(Raster::R16, size);
        std::memcpy(mask.GetScanLinePtr(0, 0), record.data.get(), size_t(maskBytes));
      }
    }
    // No record, or one that could not be read: an empty mask block.
    if (!mask.Valid()) mask = Raster::ConstructEmpty(Raster::R16, size);
    OVASSERT(mask.Valid() || size == glm::ivec3(), "Got invalid mask raster block");
    mask.AssignMemoryReservation(reservation);
  }
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  if (!m_maskCache.Contains(0, block)) return;
  // A mask read alone takes the current load count as its stamp, without advancing it.
  m_maskCache.GetStamp(0, block) = stamp >= 0 ? stamp : m_loadCounter;
  m_maskCache.GetSlot(0, block) = std::move(mask);
}

void ProjectImplImaris::DeleteAllMaskBlocks() {
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  m_maskCache.ResetCache();
}

void ProjectImplImaris::OnEvicted(uint64_t entry) {
  // Mask blocks sit at the entries of time point 0: evicting such a block drops its mask.
  if (entry < m_maskCache.slots.size()) {
    m_maskCache.slots[entry] = Raster();
    m_maskCache.stamps[entry] = STAMP_NOT_LOADED;
  }
}

}  // namespace ProjectIO
