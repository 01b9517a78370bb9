#include "projectfileio/maskoctreereader.h"

#include <algorithm>
#include <cmath>

#include "printfunc.h"
#include "projectfileio/record.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

// Index entries with this bit set stand for a block that an ancestor represents.
constexpr uint64_t kRepresentedByAncestor = 1;

// K^e in 64 bits; saturates instead of wrapping (paths that large are past every table).
int64_t Power(int64_t k, int e) {
  int64_t r = 1;
  for (int i = 0; i < e; ++i) {
    if (r > (INT64_MAX / 16)) return INT64_MAX / 16;
    r *= k;
  }
  return r;
}

}  // namespace

MaskOctreeReader::MaskOctreeReader() {
  m_index.index_magicword = int32_t(ProjectIO::IO_INDEX_TABLE_DONE);
}

MaskOctreeReader::~MaskOctreeReader() = default;

void MaskOctreeReader::Init(ProjectIO::Project project, int dataType, int channels,
                            glm::ivec3 blockSize, int frameCount, int pyramidHeight) {
  std::lock_guard<std::mutex> table(m_tableMutex);
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  m_project = project;
  m_hasIndex = false;
  m_file = QF::FileHandle();

  boost::filesystem::path path = project.GetPathToOvgFile();
  path.replace_extension(".ovk");
  if (!QF::FileSystem::IsFile(path, QF::Location::WorkingDir)) return;

  m_file = QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ_UPDATE, QF::Location::WorkingDir);
  if (!m_file.Valid()) return;

  bool consistent = false;
  try {
    m_file.Seek(0);
    m_firstHeader.Read(m_file);
    m_mainHeader.Read(m_file);
    consistent = ReadIndex();
  } catch (const ProjectIO::HeaderIOError&) {
    consistent = false;
  }
  // A damaged file is the file's fault, not the engine's: a warning naming it.
  if (!consistent) {
    PrintFunc(1, "Ovk file is broken: %s (its masks are not read; the file is kept as it is)",
              path.string().c_str());
    return;
  }

  m_mainHeader.blockSize = blockSize;
  m_mainHeader.frameCount = frameCount;
  m_mainHeader.pyramidHeight = pyramidHeight;
  m_mainHeader.channels = channels;
  m_mainHeader.dataType = dataType;
  m_index.Allocate(8, frameCount, pyramidHeight);
  // The reader keeps no blocks, so only the stamps are sized; the slots stay empty.
  m_index.stamps.assign(size_t(m_index.size), ProjectIO::STAMP_NOT_LOADED);
  m_age = 0;
  m_hasIndex = true;
}

bool MaskOctreeReader::ReadIndex() {
  const uint64_t fileSize = m_file.GetSize();
  if (fileSize < ProjectIO::HEADERS_SIZE + ProjectIO::INDEX_FIXED_SIZE) return false;
  uint32_t marker = 0;
  m_file.Seek(fileSize - 4);
  if (!m_file.ReadUInt(marker) || marker != ProjectIO::IO_INDEX_TABLE_DONE) return false;
  uint64_t indexOffset = 0;
  m_file.Seek(fileSize - 12);
  if (!m_file.ReadUInt64(indexOffset)) return false;
  if (indexOffset < ProjectIO::HEADERS_SIZE || indexOffset > fileSize - ProjectIO::INDEX_FIXED_SIZE)
    return false;
  ProjectIO::Index index;
  if (!ProjectIO::ReadWholeIndex(m_file, indexOffset, fileSize, indexOffset, index)) return false;
  m_index = std::move(index);
  return true;
}

uint64_t MaskOctreeReader::Entry(int timepoint, int64_t path) {
  const int64_t size = m_index.size;
  const int64_t e = int64_t(timepoint) * m_index.blocksPerFrame + path;
  const int64_t i = (e < 0 || timepoint < 0 || path < 0) ? INT64_MAX : e;
  OVASSERT(i < size, "Out of index.");
  if (i >= size || size_t(i) >= m_index.offsets.size()) return 0;
  return m_index.offsets[size_t(i)];
}

Raster MaskOctreeReader::GetBlock(int frame, int block, MemoryReservation reservation) {
  std::lock_guard<std::mutex> table(m_tableMutex);
  if (!m_hasIndex || !m_file.Valid()) return Raster();
  const int timepoint = frame;
  const int path = block;

  // The entry's stamp marks the read; it goes back to "not loaded" only after a good read.
  const int64_t e = m_index.GetEntry(timepoint, path);
  if (timepoint < 0 || path < 0 || e < 0 || e >= m_index.size ||
      size_t(e) >= m_index.stamps.size()) {
    Entry(timepoint, path);  // reports "Out of index."
    return Raster();
  }
  int64_t& stamp = m_index.stamps[size_t(e)];
  stamp = ProjectIO::STAMP_LOADING;
  const uint64_t offset = m_index.GetOffset(timepoint, path) & ~kRepresentedByAncestor;

  const uint64_t expected = Raster::GetPaddedLength(Raster::R16, m_mainHeader.blockSize);
  ProjectIO::Record record;
  bool status = false;
  bool sizeMatches = false;
  {
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    const uint64_t position = m_file.Tell();
    const uint64_t fileSize = m_file.GetSize();
    m_file.Seek(offset);
    status = offset < fileSize && record.ReadHeader(m_file);
    if (status) {
      // The payload is allocated only when it is the size of a block and lies in the file.
      sizeMatches = uint64_t(record.header.size) == expected;
      status = offset + ProjectIO::RECORD_OVERHEAD + uint64_t(record.header.size) <= fileSize;
      if (status && sizeMatches) {
        MemoryReservation reading = reservation.SplitOff(uint64_t(record.header.size));
        status = record.ReadPayload(m_file);
      }
    }
    m_file.Seek(position);
  }
  OVASSERT(status, "Failed to read block %lld", (long long)offset);
  if (!status) return Raster();
  OVASSERT(record.header.pyramidPath == path, "Block path %d is not valid",
           record.header.pyramidPath);
  OVASSERT(record.header.timepoint == timepoint, "Time point %d is not valid",
           record.header.timepoint);
  if (record.header.pyramidPath != path || record.header.timepoint != timepoint) return Raster();

  Raster raster;
  if (sizeMatches)
    raster = Raster::ConstructFromData(Raster::R16, m_mainHeader.blockSize,
                                       std::shared_ptr<uint8_t>(record.data, record.data.get()));
  OVASSERT(raster.Valid() || m_mainHeader.blockSize == glm::ivec3(), "Got invalid raster block");
  if (!raster.Valid()) return Raster();
  raster.AssignMemoryReservation(reservation.SplitOff(raster.GetDataSize()));
  stamp = ProjectIO::STAMP_NOT_LOADED;
  return raster;
}

std::pair<Raster, glm::vec3> MaskOctreeReader::GetBlockByPoint(int frame, int& level,
                                                               glm::vec3 point) {
  if (!m_project || m_project->IsEmpty()) return {Raster(), glm::vec3(0.0f)};
  const int K = m_project->GetTreeK() == 4 ? 4 : 8;
  const int H = std::clamp(m_project->GetPyramidHeight(), 0, kMaxHeight);
  const glm::ivec3 bs = m_project->GetBlockSize();
  level = std::clamp(level, 0, H);

  for (;;) {
    const int L = level;
    // The spans of one block at level L, in full-resolution voxels.
    const double scale = std::ldexp(1.0, H - L);
    const double spans[3] = {bs.x * scale, bs.y * scale, K == 8 ? bs.z * scale : double(bs.z)};
    const double coords[3] = {point.x, point.y, point.z};
    int64_t c[3];
    for (int axis = 0; axis < 3; ++axis) {
      // Far-away points only ever select the lowest or highest half at every digit.
      c[axis] = spans[axis] > 0
                    ? int64_t(std::clamp(std::floor(coords[axis] / spans[axis]), -1e15, 1e15))
                    : 0;
    }

    int64_t u = 0;
    int64_t span[3] = {int64_t(1) << L, int64_t(1) << L, K == 8 ? int64_t(1) << L : 1};
    for (int t = L - 1; t >= 0; --t) {
      const int64_t digit = Power(K, t);
      for (int axis = (K == 8 ? 2 : 1); axis >= 0; --axis) {
        span[axis] /= 2;
        if (c[axis] >= span[axis]) {
          c[axis] -= span[axis];
          u += (int64_t(1) << axis) * digit;
        }
      }
    }
    const int64_t path = (Power(K, L) - 1) / (K - 1) + u;
    const glm::vec3 offset = OffsetOf(K, H, bs, L, u);

    std::unique_lock<std::mutex> table(m_tableMutex);
    if (!m_hasIndex) return {Raster(), offset};
    const uint64_t entry = Entry(0, path);
    if (entry == 0) return {Raster(), offset};
    if (entry & kRepresentedByAncestor) {
      // Walk up to the nearest ancestor that holds its own record. The root has none above
      // it: a marked root means no mask block at all.
      int64_t p = path;
      do {
        if (p == 0) {
          level = 0;
          return {Raster(), glm::vec3(0.0f)};
        }
        p = (p - 1) / K;
        --level;
      } while (Entry(0, p) & kRepresentedByAncestor);
      continue;
    }
    // The read holds the payload and then the raster made of it: twice the mask block's
    // bytes (the mask block, rounded up to 4 on every axis, not the project's block).
    const uint64_t bytes = 2 * Raster::GetPaddedLength(Raster::R16, m_mainHeader.blockSize) + 8;
    table.unlock();
    MemoryReservation reservation = m_project->GetReserver().MakeReservation(bytes);
    return {GetBlock(frame, int(path), reservation), offset};
  }
}

glm::vec3 MaskOctreeReader::GetBlockOffset(int /*frame*/, int level, int localIndex) {
  if (!m_project || m_project->IsEmpty() || level <= 0) return glm::vec3(0.0f);
  const int K = m_project->GetTreeK() == 4 ? 4 : 8;
  const int H = std::clamp(m_project->GetPyramidHeight(), 0, kMaxHeight);
  return OffsetOf(K, H, m_project->GetBlockSize(), std::min(level, kMaxHeight), localIndex);
}

glm::vec3 MaskOctreeReader::OffsetOf(int K, int H, glm::ivec3 blockSize, int level, int64_t u) {
  glm::vec3 offset(0.0f);
  const glm::vec3 bs(blockSize);
  const float s = std::ldexp(1.0f, H - level);
  for (int t = level - 1; t >= 0; --t) {
    const int64_t h = Power(K, t);
    const float step = s * std::ldexp(1.0f, t);
    if (u & h) offset.x += bs.x * step;
    if (u & (2 * h)) offset.y += bs.y * step;
    if (K == 8 && (u & (4 * h))) offset.z += bs.z * step;
  }
  return offset;
}
