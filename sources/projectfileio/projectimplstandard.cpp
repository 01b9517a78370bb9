#include "projectfileio/projectimplstandard.h"

#include <lz4.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include "platform/filereplace.h"
#include "platform/memorystatus.h"
#include "platform/processorcount.h"
#include "printfunc.h"
#include "projectfileio/databasearchive.h"
#include "projectfileio/ed25519.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectpaths.h"
#include "projectfileio/projectsigning.h"
#include "projectfileio/sealing.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "qfframework/qfprofiler.h"
#include "qfframework/qftime.h"
#include "qfframework/stringconversions.h"

namespace fs = boost::filesystem;

namespace ProjectIO {

namespace {

constexpr uint64_t kMaxLZ4Input = 0x7E000000;  // LZ4_MAX_INPUT_SIZE
// The heights whose index stays within the format's bound for one time point.
constexpr int kMaxPyramidHeight = 9;

// The free memory, which every added or synchronously read block logs: taken from the system
// at most every 100 ms, since reading it costs more than adding a small block does.
uint64_t AvailablePhysical() {
  static std::atomic<int64_t> readAt{INT64_MIN / 2};
  static std::atomic<uint64_t> available{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (now - readAt.load(std::memory_order_relaxed) >= 100) {
    available = Platform::GetSystemMemoryStatus().availablePhysical;
    readAt = now;
  }
  return available;
}

// A write that failed is the disk's doing (full, gone, read-only), not a fault of the engine:
// an error line naming the file and the system's reason, without an assertion's report text.
const char* const kDiskFullMessage =
    "Failed to write image data to the file %s (%s). Please ensure sufficient disk space is "
    "available.";

// A piece of the caller's budget; a caller that passed no reservation budgets nothing.
MemoryReservation Share(MemoryReservation& reservation, uint64_t size) {
  if (!reservation.m_impl || reservation.m_impl->m_reservationSize == 0) return MemoryReservation();
  return reservation.SplitOff(std::min<uint64_t>(size, reservation.m_impl->m_reservationSize));
}

}  // namespace

ProjectImplStandard::ProjectImplStandard()
    : m_compressionPool(std::make_unique<TaskManager>()),
      m_ioQueue(std::make_unique<SerialTaskQueue>()) {
  m_maxCacheSize = Platform::GetSystemMemoryStatus().totalPhysical * 80 / 100;
  m_heap.values = &m_index.stamps;
}

void ProjectImplStandard::ReleaseElsewhere(Self self) {
  if (!self) return;
  if (self.use_count() > 1) return;  // someone else still holds it; our copy goes here
  // The closing counts as pending from here, so that an exit in between waits for it; the
  // count ends with the task, whether it ran or was dropped.
  struct Handover {
    Self held;
    explicit Handover(Self self) : held(std::move(self)) { BeginPendingClosing(); }
    ~Handover() {
      held.reset();
      EndPendingClosing();
    }
  };
  auto handover = std::make_shared<Handover>(std::move(self));
  TaskManager::GetInstance()->AddTask(new TaskManager::Task(
      [handover = std::move(handover)](std::function<void()>&) mutable { handover.reset(); }));
}

// ---------------------------------------------------------------------------------------
// Memory and pools

void ProjectImplStandard::InitMemoryReservation() {
  std::weak_ptr<ProjectImplInterface> weak = m_self;
  m_reserver = std::make_unique<MemoryReserver>([] {},
                                                [weak] {
                                                  if (auto self = weak.lock()) {
                                                    self->FreeBlock();
                                                    ReleaseElsewhere(std::move(self));
                                                  }
                                                });
  m_reserver->SetLimit(AvailablePhysical() / 2);
  Profiler::GetInstance().RegisterThreadPool("LZ4 Compression", m_compressionPool->GetThreadIds());
  Profiler::GetInstance().RegisterThreadPool("Project IO", m_ioQueue->GetThreadIds());
}

MemoryReserver ProjectImplStandard::GetReserver() {
  return *m_reserver;
}

uint64_t ProjectImplStandard::GetCacheSize() {
  return m_reserver->GetLimit();
}

void ProjectImplStandard::UpdateCacheSize() {
  m_reserver->SetLimit(GetCacheSize());
}

void ProjectImplStandard::Terminate() {
  m_compressionPool->StopWorkers();
  m_ioQueue->Stop();
}

bool ProjectImplStandard::IsOwnThread() const {
  return m_compressionPool->IsWorkerThread() || m_ioQueue->IsWorkerThread();
}

void ProjectImplStandard::Wait() {
  m_compressionPool->WaitUntilIdle();
  m_ioQueue->WaitUntilIdle();
}

bool ProjectImplStandard::WaitFor(std::chrono::milliseconds bound) {
  // A read moves from the IO queue to the compression pool, a write the other way: going
  // round twice sees work that moved on while the other side was checked.
  bool idle = true;
  for (int round = 0; round < 2; ++round) {
    idle = m_ioQueue->WaitUntilIdleFor(bound) && idle;
    idle = m_compressionPool->WaitUntilIdleFor(bound) && idle;
  }
  return idle;
}

glm::vec3 ProjectImplStandard::GetVoxelSize() {
  try {
    return m_db.ReadVec3("voxelSize", glm::vec3(1.0f));
  } catch (const std::exception& error) {
    PrintFunc(2, "%s", error.what());
    return glm::vec3(1.0f);
  }
}

glm::vec3 ProjectImplStandard::GetProjectDimensions(glm::vec3 voxelSize) {
  return glm::vec3(m_mainHeader.blockSize) * float(1 << std::max(0, m_mainHeader.pyramidHeight)) *
         voxelSize;
}

std::string ProjectImplStandard::GetProjectHashBase64() {
  return Base64Encode(m_projectHash.data(), unsigned(m_projectHash.size()));
}

Raster::DataType ProjectImplStandard::BlockType() const {
  return DataTypeAndChannelToRasterType(DataType(m_mainHeader.dataType),
                                        Channels(m_mainHeader.channels));
}

uint64_t ProjectImplStandard::BlockBytes() const {
  return Raster::GetPaddedLength(BlockType(), m_mainHeader.blockSize);
}

glm::ivec3 ProjectImplStandard::MaskSize() const {
  return (m_mainHeader.blockSize + 3) / 4 * 4;
}

bool ProjectImplStandard::LacksProjectFile(const char* operation) const {
  if (m_file.Valid()) return false;
  PrintFunc(2, "%s refused: the project has no open project file", operation);
  return true;
}

void ProjectImplStandard::Log(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_logMutex);
  if (!m_log.is_open()) return;
  m_log << text;
  m_log.flush();
}

// ---------------------------------------------------------------------------------------
// Paths and files

void ProjectImplStandard::SetProjectPaths(const fs::path& folder, const std::string& name) {
  m_projectFolder = QF::FileSystem::GetAbsolutePath(folder, QF::Location::WorkingDir);
  m_projectName = name;
  if (m_isMaskMode) {
    m_projectFilePath = m_projectFolder / name;
    return;
  }
  m_projectFilePath = m_projectFolder / (name + ".ovg");
  m_dbArchivePath = m_projectFolder / (name + ".ovm");
  m_db.SetPath(GetLiveDatabaseFolder(m_projectFolder, name));
  m_maskFilePath = m_projectFilePath;
  m_maskFilePath.replace_extension(".ovk");
}

bool ProjectImplStandard::OpenProjectFile(QF::IFile::MODE mode) {
  m_file = QF::FileSystem::OpenFile(m_projectFilePath, mode, QF::Location::WorkingDir);
  boost::system::error_code error;
  if (mode == QF::IFile::FILE_READ_UPDATE && !m_maskFilePath.empty() &&
      fs::is_regular_file(m_maskFilePath, error))
    m_maskFile = QF::FileSystem::OpenFile(m_maskFilePath, QF::IFile::FILE_READ_UPDATE,
                                          QF::Location::WorkingDir);
  PublishReadSource();
  return m_file.Valid();
}

bool ProjectImplStandard::OpenDatabase(leveldb::Options& options) {
  // Reached through another spelling of its path, a project already open here shares its
  // live folder with the open one, whose lock a second opening attempt would drop.
  if (IsLiveDatabaseHeld(m_db.GetPath())) return false;
  if (!InitDB(options)) return false;
  NoteLiveDatabaseOpened(m_db.GetPath());
  m_databaseNoted = true;
  return true;
}

// ---------------------------------------------------------------------------------------
// Opening

void ProjectImplStandard::OpenWithKey(const std::string& key) {
  m_projectHash.fill(0);
  m_status = PS_INVALID;
  QF::FileHandle& file = m_file;
  file.Seek(0);
  m_firstHeader = FirstHeader{m_isMaskMode ? IO_MAGIC_INT_MASK : IO_MAGIC_INT, IO_VERSION};
  m_firstHeader.Read(file);
  OVASSERT((!m_isMaskMode && m_firstHeader.magicInt == IO_MAGIC_INT),
           "Not a Trelvanic project file.");
  OVASSERT((m_firstHeader.version & IO_VERSION_MASK) <= IO_VERSION,
           "The file was created by a newer version of Orvanta.");
  m_isSigned = (m_firstHeader.version & IO_ANY_SIGNATURE) != 0;
  if (m_isMaskMode) {
    if (m_firstHeader.magicInt != IO_MAGIC_INT_MASK) {
      PrintFunc(2, "Mask file did not have mask magic int.");
      return;
    }
  } else if (m_firstHeader.magicInt != IO_MAGIC_INT ||
             (m_firstHeader.version & IO_VERSION_MASK) > IO_VERSION) {
    return;
  }
  m_mainHeader.Read(file);

  auto corrupted = [this] {
    m_status = PS_INVALID;
    const bool result = false;
    OVASSERT(result, "Specified file is corrupted.");
  };
  const MainHeader& h = m_mainHeader;
  const Raster::DataType type = BlockType();
  if (h.blockSize.x < 1 || h.blockSize.y < 1 || h.blockSize.z < 1 || h.channels < 1 ||
      h.channels > 4 || h.dataType < 0 || h.dataType > 4 || h.pyramidHeight < 0 ||
      h.pyramidHeight > kMaxPyramidHeight || h.frameCount < 0 || int32_t(type) < 0 ||
      Raster::GetBytesPerVoxel(type) * uint64_t(h.blockSize.x) * uint64_t(h.blockSize.y) *
              uint64_t(h.blockSize.z) >=
          kMaxLZ4Input ||
      BlockBytes() >= kMaxLZ4Input) {
    corrupted();
    return;
  }

  uint64_t end = file.GetSize();
  if (m_firstHeader.version & HAS_FULL_HASH) {
    if (end < HEADERS_SIZE + 256) return corrupted();
    end -= 256;
    file.Seek(end);
    if (!file.Read(m_fullHash.data(), 256)) return corrupted();
  }
  if (m_firstHeader.version & HAS_EMBEDDED_OVM) {
    uint64_t n = 0;
    if (end < HEADERS_SIZE + 8) return corrupted();
    file.Seek(end - 8);
    if (!file.ReadUInt64(n) || n > end - 8 - HEADERS_SIZE) return corrupted();
    end -= n + 8;
    std::string archive(n, '\0');
    file.Seek(end);
    if (!file.Read(archive.data(), n)) return corrupted();
    UnpackEmbeddedArchive(archive);
    boost::system::error_code error;
    if (!m_db.GetPath().empty() && fs::exists(m_db.GetPath(), error))
      fs::remove_all(m_db.GetPath(), error);
  }

  if (m_isSigned && !DeriveBlockKey(key, end)) return;

  uint32_t magicInt = 0;
  if (end >= HEADERS_SIZE + 4) {
    file.Seek(end - 4);
    file.ReadUInt(magicInt);
  }
  if (magicInt != IO_INDEX_TABLE_DONE) {
    m_status = PS_CONVERSION_WAS_INTERRUPTED;
    OVASSERT(magicInt == IO_INDEX_TABLE_DONE, "Ovg file is broken.");
    return;
  }
  uint64_t offset = 0;
  file.Seek(end - 12);
  file.ReadUInt64(offset);
  // The index must lie after the headers, hold whole entries and stay within the format.
  if (offset < HEADERS_SIZE || end < INDEX_FIXED_SIZE || offset > end - INDEX_FIXED_SIZE ||
      (end - offset - INDEX_FIXED_SIZE) % 8 != 0 ||
      (end - offset - INDEX_FIXED_SIZE) / 8 > uint64_t(MAX_INDEX_ENTRIES))
    return corrupted();
  std::string region(end - offset, '\0');
  file.Seek(offset);
  if (!file.Read(region.data(), region.size())) return corrupted();
  ScrambleBuffer(reinterpret_cast<uint8_t*>(region.data()), region.size() - 12, m_blockKey.data(),
                 0, m_isSigned);
  {
    QF::FileHandle memory(
        new QF::MemoryFileNoCopy(static_cast<const void*>(region.data()), region.size()), "");
    Index read;
    if (!read.Read(memory)) return corrupted();
    m_index = std::move(read);
  }
  m_heap.values = &m_index.stamps;
  OVASSERT(
      uint32_t(m_index.index_magicword) == IO_INDEX_TABLE_DONE && m_index.indexOffset == offset,
      "The file is invalid. Conversion process was interrupted.");
  if (uint32_t(m_index.index_magicword) != IO_INDEX_TABLE_DONE || m_index.indexOffset != offset)
    return;
  const int32_t size = m_index.size;
  if (size < 1 || (size & (size - 1)) != 0 ||
      m_index.blocksPerFrame != BlocksPerFrame(8, h.pyramidHeight) ||
      int64_t(h.frameCount) * m_index.blocksPerFrame > size)
    return corrupted();
  m_recordLimit = offset;

  Record root;
  const uint64_t rootOffset = m_index.offsets[0];
  file.Seek(rootOffset);
  bool result = rootOffset >= HEADERS_SIZE && root.ReadHeader(file) &&
                rootOffset + RECORD_OVERHEAD + uint64_t(root.header.size) <= m_recordLimit &&
                root.ReadPayload(file);
  if (!result) return corrupted();
  ScrambleRecordPayload(root.data, size_t(root.header.size), m_blockKey.data(), 0, m_isSigned);
  // A root whose payload declares more than its record holds, or a block of another size,
  // could never be shown: the project is not valid.
  int32_t rootPacked = 0, rootUnpacked = 0;
  if (!m_isMaskMode && !PayloadFits(root, rootPacked, rootUnpacked)) return corrupted();
  m_projectHash = ComputeProjectHash(m_firstHeader, m_mainHeader,
                                     reinterpret_cast<const uint8_t*>(region.data()), region.size(),
                                     root.data.get(), size_t(root.header.size));
  if (IsAuthoritySigned()) {
    // The authority signed the hash of exactly this content.
    const int n = std::memcmp(m_projectHash.data(), m_signature.data(), 32);
    if (n != 0) {
      m_status = PS_INVALID;
      OVASSERT(n == 0, "Signature is broken.");
      return;
    }
  }

  std::lock_guard<std::mutex> lock(m_cacheMutex);
  m_index.ResetCache();
  m_unclaimed.clear();
  ComputeRecordExtents();
  m_maskIndex = Index();
  m_maskIndex.blocksPerFrame = m_index.blocksPerFrame;
  m_maskIndex.size = size;
  m_maskIndex.offsets.assign(size_t(size), 0);
  m_maskIndex.ResetCache();
  PublishReadSource();
  m_status = PS_VALID;
}

void ProjectImplStandard::UnpackEmbeddedArchive(const std::string& archive) {
  // Every opening writes a private file of its own (0600, created exclusively, unique
  // name): two sealed projects of one name, opened at once by two processes or from two
  // folders, must never read each other's database.
  m_temporaryArchive.reset();
  const fs::path base = QF::FileSystem::GetAbsolutePath(m_projectName + ".ovm", QF::Location::Temp);
  boost::system::error_code error;
  fs::create_directories(base.parent_path(), error);
  auto temporary = std::make_unique<Platform::ReplacementFile>(base.string(), ".", 0600);
  if (!temporary->Valid() || !temporary->WriteAll(archive.data(), archive.size())) {
    PrintFunc(2, "Can not write the database of %s to the temporary folder %s",
              m_projectFilePath.string().c_str(), base.parent_path().string().c_str());
    return;
  }
  m_dbArchivePath = temporary->Path();
  m_temporaryArchive = std::move(temporary);
}

void ProjectImplStandard::DropTemporaryArchive() {
  m_temporaryArchive.reset();
}

// ---------------------------------------------------------------------------------------
// Reading

bool ProjectImplStandard::DoesBlockExist(int frame, int block) {
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  // A block outside the index, or of a project that serves no blocks, never arrives: a
  // caller polling for it must be told to stop.
  if ((m_status != PS_VALID && m_status != PS_CONVERTING) || !m_index.Contains(frame, block))
    return false;
  return m_failed.count(m_index.GetEntry(frame, block)) == 0;
}

void ProjectImplStandard::ForgetBlock(int frame, int block) {
  Raster forgotten;  // released after the locks, returning its reservation
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    // During a conversion a slot may hold a block not yet written: it must stay.
    if (m_status != PS_VALID || !m_index.Contains(frame, block)) return;
    int64_t& stamp = m_index.GetStamp(frame, block);
    if (stamp == STAMP_NOT_LOADED || stamp == STAMP_LOADING || m_index.GetOffset(frame, block) == 0)
      return;
    const uint64_t entry = uint64_t(m_index.GetEntry(frame, block));
    forgotten = std::move(m_index.GetSlot(frame, block));
    m_index.GetSlot(frame, block) = Raster();
    stamp = STAMP_NOT_LOADED;
    m_unclaimed.erase(int64_t(entry));
    std::lock_guard<std::mutex> heapLock(m_heap.mutex);
    std::erase(m_heap.elements, entry);
    m_heap.Rebuild();
  }
}

void ProjectImplStandard::MarkFailed(int frame, int block) {
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  m_failed.insert(m_index.GetEntry(frame, block));
}

void ProjectImplStandard::StoreBlock(int frame, int block, Raster raster) {
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  if (!m_index.Contains(frame, block)) return;
  m_index.GetStamp(frame, block) = int64_t(m_age++);
  m_index.GetSlot(frame, block) = std::move(raster);
  const int64_t entry = m_index.GetEntry(frame, block);
  m_unclaimed[entry] = std::chrono::steady_clock::now();
  m_heap.Push(uint64_t(entry));
}

bool ProjectImplStandard::AwaitsTakerLocked(uint64_t entry,
                                            std::chrono::steady_clock::time_point now) const {
  const auto stored = m_unclaimed.find(int64_t(entry));
  return stored != m_unclaimed.end() && now - stored->second < kUnclaimedGrace;
}

Raster ProjectImplStandard::GetBlock(int frame, int block, bool request, CancelCallback cancel) {
  if (LacksProjectFile("GetBlock")) return Raster();
  int64_t stamp;
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    const ProjectStatus status = m_status;
    OVASSERT(status == PS_VALID || status == PS_CONVERTING,
             "Project is not in correct state for getting block");
    if (status != PS_VALID && status != PS_CONVERTING) return Raster();
    if (!HoldsBlock(frame, block)) return Raster();
    stamp = m_index.GetStamp(frame, block);
    if (stamp != STAMP_NOT_LOADED && stamp != STAMP_LOADING) {
      ClaimLocked(m_index.GetEntry(frame, block));
      return m_index.GetSlot(frame, block);
    }
  }
  if (request && stamp != STAMP_LOADING) QueueRead(frame, block, std::move(cancel));
  return Raster();
}

bool ProjectImplStandard::HoldsBlock(int frame, int block) {
  if (m_index.Contains(frame, block)) return true;
  // A caller's wrong number, not a fault of the project or the engine: a warning, no assertion.
  PrintFunc(1, "No block %d of time point %d in %s: it holds %d time points of %d blocks.", block,
            frame, m_projectFilePath.string().c_str(), m_mainHeader.frameCount,
            m_index.blocksPerFrame);
  return false;
}

void ProjectImplStandard::QueueRead(int frame, int block, CancelCallback cancel) {
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (!HoldsBlock(frame, block)) return;
    int64_t& stamp = m_index.GetStamp(frame, block);
    if (stamp == STAMP_LOADING) return;
    stamp = STAMP_LOADING;
  }
  Self self = Lock();
  m_compressionPool->AddTask(new TaskManager::Task([self, frame, block, cancel]() mutable {
    static_cast<ProjectImplStandard*>(self.get())->ReadTask(frame, block, cancel);
    ReleaseElsewhere(std::move(self));
  }));
}

// --- positioned reads

std::shared_ptr<const ProjectImplStandard::ReadSource> ProjectImplStandard::GetReadSource() {
  std::lock_guard<std::mutex> lock(m_readSourceMutex);
  return m_readSource;
}

void ProjectImplStandard::PublishReadSource() {
  std::shared_ptr<ReadSource> source;
  if (m_file.Valid()) {
    source = std::make_shared<ReadSource>();
    source->file = m_file;
    source->key = m_blockKey;
    source->isSigned = m_isSigned;
  }
  std::lock_guard<std::mutex> lock(m_readSourceMutex);
  m_readSource = std::move(source);
}

uint64_t ProjectImplStandard::RecordCapacity() const {
  const uint64_t block = BlockBytes();
  // A project payload is compSize, uncompressedSize and at most an LZ4 bound of the block.
  const uint64_t payload =
      m_isMaskMode ? block : 8 + uint64_t(LZ4_compressBound(int(std::min(block, kMaxLZ4Input))));
  return RECORD_OVERHEAD + payload;
}

uint64_t ProjectImplStandard::RecordExtent(int64_t entry) const {
  return entry >= 0 && uint64_t(entry) < m_recordExtents.size() ? m_recordExtents[size_t(entry)]
                                                                : 0;
}

void ProjectImplStandard::SetRecordExtent(int64_t entry, uint64_t extent) {
  if (entry < 0 || entry >= m_index.size) return;
  if (m_recordExtents.size() < size_t(m_index.size))
    m_recordExtents.resize(size_t(m_index.size), 0);
  m_recordExtents[size_t(entry)] = extent <= UINT32_MAX ? uint32_t(extent) : 0;
}

void ProjectImplStandard::ComputeRecordExtents() {
  m_recordExtents.clear();
  // Beyond this many entries the sorted copy costs more than the reads it saves.
  constexpr int32_t kMaxSortedEntries = 1 << 22;
  if (m_index.size > kMaxSortedEntries) return;
  std::vector<uint64_t> sorted;
  sorted.reserve(m_index.offsets.size());
  for (uint64_t offset : m_index.offsets)
    if (offset != 0) sorted.push_back(offset);
  std::sort(sorted.begin(), sorted.end());
  m_recordExtents.assign(m_index.offsets.size(), 0);
  const uint64_t limit = m_recordLimit;
  for (size_t entry = 0; entry < m_index.offsets.size(); ++entry) {
    const uint64_t offset = m_index.offsets[entry];
    if (offset == 0 || offset >= limit) continue;
    auto next = std::upper_bound(sorted.begin(), sorted.end(), offset);
    const uint64_t end = next == sorted.end() ? limit : std::min(*next, limit);
    if (end - offset <= UINT32_MAX) m_recordExtents[entry] = uint32_t(end - offset);
  }
}

bool ProjectImplStandard::ReadBlockRecord(uint64_t offset, uint64_t extent, int block,
                                          Record& record, MemoryReservation* payloadReservation) {
  const std::shared_ptr<const ReadSource> source = GetReadSource();
  const BufferPool& pool = m_reserver->GetPool();
  // The record must end before the index and inside the file: after an append to an opened
  // file the index no longer bounds it, and a hostile size must not be allocated.
  const bool status = source && source->file.Valid() && offset >= HEADERS_SIZE &&
                      record.ReadAt(source->file, offset, extent, m_recordLimit, RecordCapacity(),
                                    [&](uint64_t size) {
                                      return payloadReservation
                                                 ? pool.AcquireReserved(size, *payloadReservation)
                                                 : pool.Acquire(size);
                                    });
  OVASSERT(status, "Failed to read block %lld", (long long)offset);
  if (!status) return false;
  const int path = block;
  OVASSERT(record.header.pyramidPath == path, "Block path %d is not valid", path);
  if (record.header.pyramidPath != path) return false;
  ScrambleRecordPayload(record.data, size_t(record.header.size), source->key.data(),
                        record.header.pyramidPath, source->isSigned);
  return true;
}

bool ProjectImplStandard::PayloadFits(const Record& record, int32_t& compSize,
                                      int32_t& uncompressedSize) const {
  const int32_t size = record.header.size;
  if (size < 8 || !record.data) return false;
  std::memcpy(&compSize, record.data.get(), 4);
  std::memcpy(&uncompressedSize, record.data.get() + 4, 4);
  const bool raw = compSize == -1 && int64_t(size) - 8 == uncompressedSize;
  // The declared sizes come from the file: nothing is allocated for a block that the stored
  // bytes could not decode to, nor for one of another size than the project's blocks.
  const bool packed = compSize >= 1 && compSize <= size - 8 &&
                      uint64_t(uncompressedSize) <= uint64_t(compSize) * QF::kLz4MaxExpansion;
  return (raw || packed) && uncompressedSize >= 1 && uint64_t(uncompressedSize) == BlockBytes();
}

Raster ProjectImplStandard::DecodePayload(const Record& record, MemoryReservation& reservation,
                                          bool reserveOwn) {
  int32_t compSize = 0, uncompressedSize = 0;
  if (!PayloadFits(record, compSize, uncompressedSize)) return Raster();
  const bool raw = compSize == -1;
  const char* source = reinterpret_cast<const char*>(record.data.get() + 8);
  if (raw && !reserveOwn) {
    // A block read for its caller only: raw voxels are used where they lie in the record.
    Raster raster =
        Raster::ConstructFromData(BlockType(), m_mainHeader.blockSize,
                                  std::shared_ptr<uint8_t>(record.data, record.data.get() + 8));
    raster.AssignMemoryReservation(Share(reservation, uint64_t(uncompressedSize)));
    return raster;
  }
  const BufferPool& pool = m_reserver->GetPool();
  MemoryReservation share;
  BufferPool::Buffer buffer;
  if (reserveOwn) {
    buffer = pool.AcquireReserved(uint64_t(uncompressedSize), share);
  } else {
    share = Share(reservation, uint64_t(uncompressedSize));
    buffer = pool.Acquire(uint64_t(uncompressedSize));
  }
  if (raw) {
    std::memcpy(buffer.get(), source, size_t(uncompressedSize));
  } else {
    const int produced = LZ4_decompress_safe(source, reinterpret_cast<char*>(buffer.get()),
                                             compSize, uncompressedSize);
    OVASSERT(uncompressedSize == produced, "Error while decompressing");
    if (produced != uncompressedSize) return Raster();
  }
  Raster raster = Raster::ConstructFromData(BlockType(), m_mainHeader.blockSize, buffer);
  raster.AssignMemoryReservation(share);
  const glm::ivec3 blockSize = m_mainHeader.blockSize;
  OVASSERT(raster.Valid() || blockSize == glm::ivec3(), "Got invalid raster block");
  return raster;
}

std::shared_ptr<void> ProjectImplStandard::EnterReadGate() {
  // Half of the cache for reads in flight, each a record and its block: with more, reads
  // that hold records could fill the cache and wait for each other's room.
  const uint64_t perRead = RecordCapacity() + BlockBytes();
  const uint64_t allowed = std::max<uint64_t>(m_reserver->GetLimit() / 2 / perRead, 1);
  {
    std::unique_lock<std::mutex> lock(m_readGateMutex);
    m_readGateOpened.wait(lock, [&] { return uint64_t(m_readsInFlight) < allowed; });
    ++m_readsInFlight;
  }
  return std::shared_ptr<void>(nullptr, [this](void*) {
    {
      std::lock_guard<std::mutex> lock(m_readGateMutex);
      --m_readsInFlight;
    }
    m_readGateOpened.notify_all();
  });
}

bool ProjectImplStandard::HasRoomForRead() {
  const uint64_t need = RecordCapacity() + BlockBytes();
  const uint64_t limit = m_reserver->GetLimit();
  const uint64_t used = m_reserver->GetUsed();
  if (used + need < limit) return true;
  const uint64_t idle = m_reserver->GetPool().GetIdleBytes();
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  std::erase_if(m_unclaimed,
                [&](const auto& stored) { return now - stored.second >= kUnclaimedGrace; });
  // Without blocks that wait for their takers the read makes its room as any other does.
  if (m_unclaimed.empty()) return true;
  uint64_t cached = 0;
  {
    std::lock_guard<std::mutex> heapLock(m_heap.mutex);
    cached = m_heap.elements.size();
  }
  const uint64_t freeable =
      idle + (cached - std::min<uint64_t>(cached, m_unclaimed.size())) * BlockBytes();
  return used - std::min(used, freeable) + need < limit;
}

void ProjectImplStandard::ReadTask(int frame, int block, const CancelCallback& cancel) {
  // Without room beside the blocks that wait for their takers, the read is left to the
  // caller's next request: pushing one of them out would only have it read again while its
  // caller waits for it. Still wanted is asked once the read may start, as it may have
  // waited at the gate.
  const std::shared_ptr<void> gate = EnterReadGate();
  if (!HasRoomForRead() || !cancel()) {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_index.GetStamp(frame, block) = STAMP_NOT_LOADED;
    return;
  }
  uint64_t offset, extent;
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    offset = m_index.GetOffset(frame, block);
    extent = RecordExtent(m_index.GetEntry(frame, block));
  }
  MemoryReservation payloadReservation;
  Raster raster;
  {
    Record record;
    if (ReadBlockRecord(offset, extent, block, record, &payloadReservation))
      raster = DecodePayload(record, payloadReservation, true);
  }  // the record's buffer goes back to the pool while its bytes still count
  payloadReservation = MemoryReservation();
  if (raster.Valid())
    StoreBlock(frame, block, std::move(raster));
  else
    MarkFailed(frame, block);
}

// Later callers for a block that one synchronous getter reads wait for its result.
struct ProjectImplStandard::InFlight {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  Raster raster;

  void Finish(const Raster& result) {
    {
      std::lock_guard<std::mutex> guard(lock);
      raster = result;
      finished = true;
    }
    done.notify_all();
  }
  // False when the bound passed first.
  bool Wait(Raster& result, std::chrono::seconds bound) {
    std::unique_lock<std::mutex> guard(lock);
    if (!done.wait_for(guard, bound, [this] { return finished; })) return false;
    result = raster;
    return true;
  }
};

Raster ProjectImplStandard::LoadBlock(uint64_t offset, uint64_t extent, int block,
                                      MemoryReservation& reservation) {
  // The caller's reservation pays: nothing is reserved here.
  Record record;
  if (!ReadBlockRecord(offset, extent, block, record, nullptr)) return Raster();
  MemoryReservation payloadShare = Share(reservation, uint64_t(record.header.size));
  if (!m_isMaskMode) return DecodePayload(record, reservation, false);
  // A mask payload is the block's bytes as they are: the raster keeps the record's buffer.
  const uint64_t expected = BlockBytes();
  if (uint64_t(record.header.size) != expected) return Raster();
  Raster raster =
      Raster::ConstructFromData(BlockType(), m_mainHeader.blockSize,
                                std::shared_ptr<uint8_t>(record.data, record.data.get()));
  raster.AssignMemoryReservation(Share(reservation, expected));
  return raster;
}

Raster ProjectImplStandard::GetBlockSynchronous(int frame, int block, MemoryReservation reservation,
                                                bool keep) {
  if (LacksProjectFile("GetBlockSynchronous")) return Raster();
  Log(std::to_string(uint64_t(QF::GetTimeMilliseconds())) +
      " GetBlockSynchronous.\n Cache size: " + std::to_string(m_reserver->GetLimit()) +
      "Free ram: " + std::to_string(AvailablePhysical()) + "\n");
  std::shared_ptr<InFlight> flight;
  bool reading = false;
  int64_t entry = 0;
  uint64_t offset = 0, extent = 0;
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    const ProjectStatus status = m_status;
    OVASSERT(status == PS_VALID || status == PS_CONVERTING,
             "Project is not in correct state for getting block");
    if (status != PS_VALID && status != PS_CONVERTING) return Raster();
    if (!HoldsBlock(frame, block)) return Raster();
    int64_t& stamp = m_index.GetStamp(frame, block);
    entry = m_index.GetEntry(frame, block);
    if (stamp != STAMP_NOT_LOADED && stamp != STAMP_LOADING) {
      stamp = int64_t(m_age++);
      ClaimLocked(entry);
      return m_index.GetSlot(frame, block);
    }
    if (m_failed.count(entry)) return Raster();
    std::shared_ptr<InFlight>& running = m_inFlight[entry];
    if (!running) {
      running = std::make_shared<InFlight>();
      reading = true;
      offset = m_index.GetOffset(frame, block);
      extent = RecordExtent(entry);
    }
    flight = running;
  }
  if (!reading) {
    // Another caller reads this block: one read serves both.
    Raster shared;
    constexpr std::chrono::seconds kBound(120);
    if (flight->Wait(shared, kBound)) return shared;
    PrintFunc(1, "Block %d of frame %d was not read within %lld s; reading it again.", block, frame,
              (long long)kBound.count());
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    offset = m_index.GetOffset(frame, block);
    extent = RecordExtent(entry);
  }
  Raster raster;
  try {
    raster = LoadBlock(offset, extent, block, reservation);
  } catch (...) {
    // Waiters are told (empty result) before the error goes on.
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (reading) m_inFlight.erase(entry);
    flight->Finish(Raster());
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (reading) m_inFlight.erase(entry);
    if (!raster.Valid()) {
      m_failed.insert(entry);
    } else if (keep && m_index.Contains(frame, block)) {
      int64_t& stamp = m_index.GetStamp(frame, block);
      if (stamp == STAMP_NOT_LOADED || stamp == STAMP_LOADING) {
        stamp = int64_t(m_age++);
        m_index.GetSlot(frame, block) = raster;
        m_heap.Push(uint64_t(entry));
      } else {
        raster = m_index.GetSlot(frame, block);  // an asynchronous read stored it meanwhile
        ClaimLocked(entry);
      }
    }
  }
  if (reading) flight->Finish(raster);
  return raster;
}

// --- masks

Raster ProjectImplStandard::GetBlockWithMask(int frame, int block, uint64_t maskValue, bool request,
                                             CancelCallback cancel) {
  if (LacksProjectFile("GetBlockWithMask")) return Raster();
  bool blockCached, maskCached;
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    const int64_t s = m_index.GetStamp(frame, block);
    const int64_t m = m_maskIndex.GetStamp(0, block);
    blockCached = s != STAMP_NOT_LOADED && s != STAMP_LOADING;
    maskCached = m != STAMP_NOT_LOADED && m != STAMP_LOADING;
    if (blockCached && maskCached) {
      ClaimLocked(m_index.GetEntry(frame, block));
      return m_index.GetSlot(frame, block);
    }
  }
  const uint64_t maskOffset = maskValue & ~uint64_t(1);
  if (blockCached) {
    RequestMaskBlock(block, maskOffset, request, cancel);
    return Raster();
  }
  if (maskCached || maskOffset == 0) return GetBlock(frame, block, request, std::move(cancel));
  if (!request) return Raster();
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (!m_index.Contains(frame, block) || !m_maskIndex.Contains(0, block)) {
      m_index.GetStamp(frame, block);  // reports "Out of index."
      return Raster();
    }
    int64_t& stamp = m_index.GetStamp(frame, block);
    if (stamp == STAMP_LOADING) return Raster();
    stamp = STAMP_LOADING;
    m_maskIndex.GetStamp(0, block) = STAMP_LOADING;
  }
  Self self = Lock();
  m_compressionPool->AddTask(
      new TaskManager::Task([self, frame, block, maskOffset, cancel]() mutable {
        static_cast<ProjectImplStandard*>(self.get())
            ->CombinedReadTask(frame, block, maskOffset, cancel);
        ReleaseElsewhere(std::move(self));
      }));
  return Raster();
}

int ProjectImplStandard::ReadMaskRecord(uint64_t offset, Record& record,
                                        MemoryReservation& reservation) {
  const uint64_t maskBytes = Raster::GetPaddedLength(Raster::R16, MaskSize());
  QF::FileHandle file;
  {
    std::lock_guard<std::mutex> lock(m_readSourceMutex);
    if (!m_maskFile.Valid())
      m_maskFile = QF::FileSystem::OpenFile(m_maskFilePath, QF::IFile::FILE_READ_UPDATE,
                                            QF::Location::WorkingDir);
    file = m_maskFile;
  }
  if (!file.Valid()) return 0;
  // A mask record holds exactly one mask raster: one read, and nothing larger is taken.
  const uint64_t length = RECORD_OVERHEAD + maskBytes;
  const BufferPool& pool = m_reserver->GetPool();
  const bool read =
      offset <= UINT64_MAX - length &&
      record.ReadAt(file, offset, length, offset + length, length,
                    [&](uint64_t size) { return pool.AcquireReserved(size, reservation); });
  if (read && uint64_t(record.header.size) == maskBytes) return 2;
  const bool headerRead = record.header.size >= 1 && record.header.size <= MAX_RECORD_SIZE;
  return headerRead ? 1 : 0;
}

Raster ProjectImplStandard::MaskRasterOf(const Record& record,
                                         const MemoryReservation& reservation) {
  const glm::ivec3 maskSize = MaskSize();
  Raster mask = Raster::ConstructFromData(Raster::R16, maskSize,
                                          std::shared_ptr<uint8_t>(record.data, record.data.get()));
  mask.AssignMemoryReservation(reservation);
  OVASSERT(mask.Valid() || maskSize == glm::ivec3(), "Got invalid mask raster block");
  return mask;
}

void ProjectImplStandard::CombinedReadTask(int frame, int block, uint64_t maskOffset,
                                           const CancelCallback& cancel) {
  if (!cancel()) {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_index.GetStamp(frame, block) = STAMP_NOT_LOADED;
    m_maskIndex.GetStamp(0, block) = STAMP_NOT_LOADED;
    return;
  }
  uint64_t offset, extent;
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    offset = m_index.GetOffset(frame, block);
    extent = RecordExtent(m_index.GetEntry(frame, block));
  }
  MemoryReservation payloadReservation;
  Record record;
  if (!ReadBlockRecord(offset, extent, block, record, &payloadReservation)) {
    MarkFailed(frame, block);
    return;
  }
  Record mask;
  MemoryReservation maskReservation;
  const int maskRead = ReadMaskRecord(maskOffset, mask, maskReservation);
  if (maskRead == 0) {
    OVASSERT(false, "Failed to read mask block %d at %lld", block, (long long)maskOffset);
    MarkFailed(frame, block);  // a block whose mask never comes is given up, not awaited
    return;
  }
  const bool maskstatus = maskRead == 2;
  OVASSERT(maskstatus, "Failed to read mask block %d at %lld", block, (long long)maskOffset);
  // The block is stored all the same; its mask stays unloaded and callers that wait for
  // both are told to stop.
  if (!maskstatus) MarkFailed(frame, block);
  Raster raster = DecodePayload(record, payloadReservation, true);
  record = Record();
  payloadReservation = MemoryReservation();
  if (!raster.Valid()) {
    MarkFailed(frame, block);
    return;
  }
  Raster maskRaster;
  if (maskstatus) maskRaster = MaskRasterOf(mask, maskReservation);
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  if (m_index.Contains(frame, block)) {
    const int64_t stamp = int64_t(m_age++);
    m_index.GetStamp(frame, block) = stamp;
    m_index.GetSlot(frame, block) = std::move(raster);
    m_heap.Push(uint64_t(m_index.GetEntry(frame, block)));
    if (maskRaster.Valid()) {
      m_maskIndex.GetSlot(0, block) = std::move(maskRaster);
      m_maskIndex.GetStamp(0, block) = stamp;
    }
  }
}

Raster ProjectImplStandard::GetMaskBlockRaster(int block) {
  if (LacksProjectFile("GetMaskBlockRaster")) return Raster();
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  return m_maskIndex.GetSlot(0, block);
}

void ProjectImplStandard::DeleteAllMaskBlocks() {
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  m_maskIndex.slots.assign(size_t(m_index.size), Raster());
  m_maskIndex.stamps.assign(size_t(m_index.size), STAMP_NOT_LOADED);
}

void ProjectImplStandard::RequestMaskBlock(int block, uint64_t maskValue, bool request,
                                           CancelCallback cancel) {
  if (!request || LacksProjectFile("RequestMaskBlock")) return;
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    int64_t& stamp = m_maskIndex.GetStamp(0, block);
    if (stamp == STAMP_LOADING || !m_maskIndex.Contains(0, block)) return;
    stamp = STAMP_LOADING;
  }
  Self self = Lock();
  m_compressionPool->AddTask(new TaskManager::Task([self, block, maskValue, cancel]() mutable {
    static_cast<ProjectImplStandard*>(self.get())->MaskReadTask(block, maskValue, cancel);
    ReleaseElsewhere(std::move(self));
  }));
}

void ProjectImplStandard::MaskReadTask(int block, uint64_t maskValue,
                                       const CancelCallback& cancel) {
  if (!cancel()) {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_maskIndex.GetStamp(0, block) = STAMP_NOT_LOADED;
    return;
  }
  const glm::ivec3 maskSize = MaskSize();
  const uint64_t maskBytes = Raster::GetPaddedLength(Raster::R16, maskSize);
  Raster mask;
  if (maskValue == 0) {
    mask = Raster::ConstructEmpty(Raster::R16, maskSize);
    mask.AssignMemoryReservation(m_reserver->MakeReservation(maskBytes));
    OVASSERT(mask.Valid() || maskSize == glm::ivec3(), "Got invalid mask raster block");
  } else {
    Record record;
    MemoryReservation reservation;
    const bool read = ReadMaskRecord(maskValue, record, reservation) == 2;
    OVASSERT(false || read, "Failed to read mask block %d at %lld", block, (long long)maskValue);
    if (!read) return;  // the stamp stays "being loaded": not asked for again
    mask = MaskRasterOf(record, reservation);
  }
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  m_maskIndex.GetSlot(0, block) = mask;
  m_maskIndex.GetStamp(0, block) = int64_t(m_age);
}

// --- eviction

void ProjectImplStandard::FreeBlock() {
  // The oldest block that no caller waits to take goes first; one that is waited for only
  // when nothing else is left.
  const auto now = std::chrono::steady_clock::now();
  Raster evicted, evictedMask;  // released after the locks, returning their reservations
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    {
      std::lock_guard<std::mutex> heapLock(m_heap.mutex);
      m_heap.Rebuild();
    }
    uint64_t entry = 0;
    std::vector<uint64_t> awaited;
    bool found = false;
    while (!found && m_heap.Pop(entry)) {
      found = !AwaitsTakerLocked(entry, now);
      if (!found) awaited.push_back(entry);
    }
    if (!found && awaited.empty()) return;
    if (!found) {
      entry = awaited.front();
      awaited.erase(awaited.begin());
    }
    for (uint64_t kept : awaited) m_heap.Push(kept);
    m_unclaimed.erase(int64_t(entry));
    if (entry < m_index.slots.size()) {
      evicted = std::move(m_index.slots[entry]);
      m_index.slots[entry] = Raster();
      m_index.stamps[entry] = STAMP_NOT_LOADED;
    }
    if (entry < m_maskIndex.slots.size()) {
      evictedMask = std::move(m_maskIndex.slots[entry]);
      m_maskIndex.slots[entry] = Raster();
      m_maskIndex.stamps[entry] = STAMP_NOT_LOADED;
    }
  }
  evicted = Raster();
  evictedMask = Raster();
  Log(std::to_string(uint64_t(QF::GetTimeMilliseconds())) +
      " A block was deleted. MemoryInUse: " + std::to_string(m_reserver->GetUsed()) + "\n");
}

// ---------------------------------------------------------------------------------------
// Writing

void ProjectImplStandard::Init(DataType dataType, Channels channels, glm::ivec3 blockSize,
                               int frames, int pyramidHeight) {
  if (LacksProjectFile("Init")) return;
  {
    std::lock_guard<std::mutex> lock(m_fileMutex);
    m_file.Seek(0);
    m_firstHeader = FirstHeader{m_isMaskMode ? IO_MAGIC_INT_MASK : IO_MAGIC_INT, IO_VERSION};
    m_firstHeader.Write(m_file);
    m_mainHeader.blockSize = blockSize;
    m_mainHeader.frameCount = frames;
    m_mainHeader.pyramidHeight = pyramidHeight;
    m_mainHeader.channels = channels;
    m_mainHeader.dataType = dataType;
    m_mainHeader.Write(m_file);
    m_file.Flush();
  }
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_index = Index();
    m_index.Allocate(8, frames, pyramidHeight);
    m_index.ResetCache();
    m_heap.values = &m_index.stamps;
    m_maskIndex = Index();
    m_maskIndex.Allocate(8, frames, pyramidHeight);
    m_maskIndex.ResetCache();
    m_failed.clear();
    m_recordLimit = UINT64_MAX;
    m_recordExtents.assign(size_t(m_index.size), 0);
    m_status = PS_CONVERTING;
  }
  m_compressionPool->StartWorkers(Platform::UsableProcessorCount());
  InitMemoryReservation();
  std::lock_guard<std::mutex> lock(m_logMutex);
  if (!m_projectFolder.empty()) {
    m_log.close();
    m_log.open((m_projectFolder / "log.txt").string(), std::ios::out | std::ios::trunc);
    if (m_log.is_open()) {
      m_log << "Starting log.\n" << uint64_t(QF::GetTimeMilliseconds()) << "\n";
      m_log.flush();
    }
  }
}

bool ProjectImplStandard::AddBlock(Raster raster, int frame, int block,
                                   MemoryReservation reservation, bool keep) {
  if (LacksProjectFile("AddBlock")) return false;
  Log(std::to_string(uint64_t(QF::GetTimeMilliseconds())) +
      "Added block. Free ram: " + std::to_string(AvailablePhysical()) + "\n");
  const glm::ivec3 blockSize = m_mainHeader.blockSize;
  OVASSERT(raster.Valid() || GetBlockSize() == glm::ivec3(), "Got invalid raster block");
  if (!raster.Valid()) return false;
  const glm::ivec3 rasterSize = raster.GetSize();
  OVASSERT(rasterSize.x == blockSize.x, "Block size is wrong");
  OVASSERT(rasterSize.y == blockSize.y, "Block size is wrong");
  OVASSERT(rasterSize.z == blockSize.z, "Block size is wrong");
  if (rasterSize != blockSize) return false;
  const Raster::DataType dt = BlockType();
  OVASSERT(dt == raster.GetDataType(), "Raster has wrong data type.");
  if (dt != raster.GetDataType()) return false;
  const int64_t i = (frame < 0 || block < 0 || block >= m_index.blocksPerFrame)
                        ? INT64_MAX
                        : int64_t(frame) * m_index.blocksPerFrame + block;
  if (!m_isMaskMode) {
    OVASSERT((raster.GetDataSize() < kMaxLZ4Input),
             "Size of raster is too large to be compressed with LZ4");
    if (raster.GetDataSize() >= kMaxLZ4Input) return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (m_status != PS_CONVERTING && frame >= m_mainHeader.frameCount && i != INT64_MAX) {
      std::lock_guard<std::mutex> fileLock(m_fileMutex);
      GrowIndexLocked(frame + 1);
    }
    const int32_t size = m_index.size;
    OVASSERT(i < size, "Out of index.");
    if (i >= size) return false;
    if (keep) {
      m_index.GetStamp(frame, block) = int64_t(m_age++);
      m_index.GetSlot(frame, block) = raster;
      m_heap.Push(uint64_t(i));
    }
  }
  Self self = Lock();
  m_compressionPool->AddTask(new TaskManager::Task(
      [self, raster, frame, block, reservation](std::function<void()>&) mutable {
        static_cast<ProjectImplStandard*>(self.get())
            ->Compress(std::move(raster), frame, block, std::move(reservation));
        ReleaseElsewhere(std::move(self));
      }));
  return true;
}

void ProjectImplStandard::GrowIndexLocked(int frames) {
  const int32_t before = m_index.size;
  m_index.Allocate(8, frames, m_mainHeader.pyramidHeight);
  if (m_index.size != before) {
    m_maskIndex.Allocate(8, frames, m_mainHeader.pyramidHeight);
    m_maskIndex.offsets.resize(size_t(m_index.size), 0);
    m_maskIndex.slots.resize(size_t(m_index.size));
    m_maskIndex.stamps.resize(size_t(m_index.size), STAMP_NOT_LOADED);
    m_maskIndex.size = m_index.size;
  }
}

MainHeader ProjectImplStandard::GetMainHeader() {
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  return m_mainHeader;
}

bool ProjectImplStandard::OverwriteProjectHeader(const MainHeader& header) {
  if (LacksProjectFile("OverwriteProjectHeader")) return false;
  // Created but never initialised: no block size yet.
  const bool uninitialised = m_status == PS_INVALID && GetMainHeader().blockSize == glm::ivec3(0);
  if (uninitialised && !m_isMaskMode && !m_growingFile) {
    // A created project's file is open for appending, where every write lands at the end;
    // its headers are rewritten in place from now on. Nothing else uses the file yet.
    if (!OpenProjectFile(QF::IFile::FILE_READ_UPDATE)) return false;
    m_growingFile = true;
  }
  const bool fresh = uninitialised && glm::all(glm::greaterThan(header.blockSize, glm::ivec3(0)));
  if (fresh) {
    // Headers, an index for the header's frames, the pools and the budget, as a conversion
    // starts; then it serves blocks and grows frame by frame like a reopened project.
    Init(DataType(header.dataType), Channels(header.channels), header.blockSize, header.frameCount,
         header.pyramidHeight);
    if (m_status != PS_CONVERTING) return false;
    m_status = PS_VALID;
    return true;
  }
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  m_mainHeader = header;
  const uint64_t position = m_file.Tell();
  bool written = true;
  try {
    m_file.Seek(FIRST_HEADER_SIZE);
    m_mainHeader.Write(m_file);
    m_file.Flush();
  } catch (const HeaderIOError&) {
    written = false;
  }
  m_file.Seek(position);
  return written;
}

bool ProjectImplStandard::RepeatTimepoint(int timepoint) {
  if (LacksProjectFile("RepeatTimepoint")) return false;
  {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (timepoint < 1 || timepoint > m_mainHeader.frameCount || m_status == PS_INVALID ||
        m_status == PS_CONVERTING)
      return false;
    std::lock_guard<std::mutex> fileLock(m_fileMutex);
    GrowIndexLocked(timepoint + 1);
    const int perFrame = m_index.blocksPerFrame;
    for (int path = 0; path < perFrame; ++path) {
      const uint64_t offset = m_index.GetOffset(timepoint - 1, path);
      if (offset == 0)
        PrintFunc(2,
                  "Out of order block processing: tried to get offset of block at path %d, but "
                  "it was zero.",
                  path);
      m_index.SetOffset(timepoint, path, offset);
      SetRecordExtent(m_index.GetEntry(timepoint, path),
                      RecordExtent(m_index.GetEntry(timepoint - 1, path)));
    }
    m_mainHeader.frameCount = timepoint + 1;
    // The index on disk no longer describes the file: closing appends the new one.
    m_wroteRecords = true;
    m_indexOverwritten = true;
  }
  return OverwriteProjectHeader(GetMainHeader());
}

void ProjectImplStandard::Compress(Raster raster, int frame, int block,
                                   MemoryReservation reservation) {
  const uint64_t n = raster.GetDataSize();
  const uint8_t* data = raster.GetScanLinePtr(0, 0);
  const BufferPool& pool = m_reserver->GetPool();
  // The size of the record buffers that reads take, so both come from one free list.
  const uint64_t bytes =
      m_isMaskMode ? n : std::max(RecordCapacity(), uint64_t(LZ4_compressBound(int(n))) + 8);
  // Counted before the buffer is taken: a compressor that waits for the writer holds none.
  std::shared_ptr<void> backlog = EnterWriteBacklog(bytes);
  BufferPool::Buffer buffer = pool.Acquire(bytes);
  RecordHeader header;
  MemoryReservation share;
  bool raw = false;
  if (m_isMaskMode) {
    share = Share(reservation, n);
    std::memcpy(buffer.get(), data, n);
    header = {int32_t(n), frame, block, 2};
  } else {
    const int bound = LZ4_compressBound(int(n));
    share = Share(reservation, uint64_t(bound));
    uint8_t* payload = buffer.get();
    char* out = reinterpret_cast<char*>(payload) + 8;
    int c = LZ4_compress_default(reinterpret_cast<const char*>(data), out, int(n), bound);
    int32_t compSize = c;
    if (c <= 0 || uint64_t(c) >= n) {
      // Stored raw: the writer takes the voxels from the raster itself rather than from a
      // copy, and the compression buffer goes back at once.
      compSize = -1;
      c = int(n);
      raw = true;
    }
    const int32_t uncompressed = int32_t(n);
    std::memcpy(payload, &compSize, 4);
    std::memcpy(payload + 4, &uncompressed, 4);
    header = {c + 8, frame, block, 0};
  }
  std::shared_ptr<uint8_t[]> payload;
  if (raw) {
    payload = std::shared_ptr<uint8_t[]>(new uint8_t[8]);
    std::memcpy(payload.get(), buffer.get(), 8);
    buffer.reset();
  } else {
    payload = std::shared_ptr<uint8_t[]>(buffer, buffer.get());
    raster = Raster();
  }
  Self self = Lock();
  m_ioQueue->AddTask(
      new std::function<void()>([self, payload, raster, header, share, backlog]() mutable {
        static_cast<ProjectImplStandard*>(self.get())->WriteRecord(payload, raster, header, share);
        payload.reset();
        raster = Raster();
        share = MemoryReservation();
        backlog.reset();
        ReleaseElsewhere(std::move(self));
      }));
}

std::shared_ptr<void> ProjectImplStandard::EnterWriteBacklog(uint64_t bytes) {
  // Enough records that the writer never runs dry while the compressors take their turn, few
  // enough that their buffers stay a small part of a conversion's memory.
  constexpr uint64_t kWriteBacklog = uint64_t(256) << 20;
  constexpr auto kBound = std::chrono::seconds(60);
  {
    std::unique_lock<std::mutex> lock(m_backlogMutex);
    const bool room = m_backlogShrank.wait_for(lock, kBound, [&] {
      return m_backlogBytes == 0 || m_backlogBytes + bytes <= kWriteBacklog;
    });
    if (!room)
      PrintFunc(1, "Records of %llu bytes have waited %lld s to be written; queuing more.",
                (unsigned long long)m_backlogBytes, (long long)kBound.count());
    m_backlogBytes += bytes;
  }
  // Leaves the backlog when the write ran, or when a stopping queue dropped it.
  return std::shared_ptr<void>(nullptr, [this, bytes](void*) {
    {
      std::lock_guard<std::mutex> lock(m_backlogMutex);
      m_backlogBytes -= std::min(bytes, m_backlogBytes);
    }
    m_backlogShrank.notify_all();
  });
}

void ProjectImplStandard::WriteRecord(std::shared_ptr<uint8_t[]> payload, const Raster& raw,
                                      RecordHeader header, MemoryReservation share) {
  // The payload's share of the budget is held until the record is on disk.
  (void)share;
  const int frame = header.timepoint, block = header.pyramidPath;
  uint64_t position = 0;
  bool wroteBlockToFile;
  int writeError = 0;
  {
    std::lock_guard<std::mutex> lock(m_fileMutex);
    // Every record goes at the end, except the first one after reopening a finished file,
    // which replaces the old index (written again at closing).
    m_file.Seek(m_file.GetSize());
    if (m_status != PS_CONVERTING && !m_indexOverwritten && m_index.indexOffset != 0) {
      m_file.Seek(m_index.indexOffset);
      m_indexOverwritten = true;
    }
    position = m_file.Tell();
    if (m_status != PS_CONVERTING) m_recordLimit = UINT64_MAX;
    m_wroteRecords = true;
    errno = 0;
    wroteBlockToFile =
        raw.Valid() ? Record::Write(m_file, payload.get(), 8, raw.GetScanLinePtr(0, 0), header)
                    : Record::Write(m_file, payload.get(), header);
    writeError = errno;
    if (wroteBlockToFile && m_status != PS_CONVERTING && frame >= m_mainHeader.frameCount &&
        block == 0) {
      m_mainHeader.frameCount = frame + 1;
      const uint64_t saved = m_file.Tell();
      m_file.Seek(FIRST_HEADER_SIZE);
      try {
        m_mainHeader.Write(m_file);
      } catch (const HeaderIOError&) {
        wroteBlockToFile = false;
      }
      m_file.Flush();
      m_file.Seek(saved);
    }
  }
  if (!wroteBlockToFile) {
    // The record is lost: its entry keeps offset 0 and the conversion will not claim success.
    // Said once: every later record of a full disk fails alike.
    if (!m_writeFailed.exchange(true))
      PrintFunc(2, kDiskFullMessage, m_projectFilePath.string().c_str(),
                std::strerror(writeError != 0 ? writeError : EIO));
    return;
  }
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  m_index.SetOffset(frame, block, position);
  if (m_index.Contains(frame, block))
    SetRecordExtent(m_index.GetEntry(frame, block), RECORD_OVERHEAD + uint64_t(header.size));
}

void ProjectImplStandard::FinalizeConversion() {
  if (LacksProjectFile("FinalizeConversion")) return;
  const ProjectStatus status = m_status;
  OVASSERT(status == PS_CONVERTING,
           "Project is not in conversion state, but 'FinalizeConversion' was called.");
  if (!m_file.Valid() || status != PS_CONVERTING) return;
  Wait();
  std::lock_guard<std::mutex> lock(m_cacheMutex);
  std::lock_guard<std::mutex> fileLock(m_fileMutex);
  m_index.ResetCache();
  {
    std::lock_guard<std::mutex> heapLock(m_heap.mutex);
    m_heap.elements.clear();
  }
  m_file.Seek(m_file.GetSize());
  m_index.indexOffset = m_file.Tell();
  errno = 0;
  bool written = m_index.Write(m_file);
  // The index's last bytes may still be in the stream's buffer: a conversion is done only
  // once they, and the blocks before them, are on the disk.
  written = m_file.Sync() && written;
  const int writeError = errno;
  if (!written)
    PrintFunc(2, kDiskFullMessage, m_projectFilePath.string().c_str(),
              std::strerror(writeError != 0 ? writeError : EIO));
  m_status = (written && !m_writeFailed) ? PS_CONVERSION_DONE : PS_CONVERSION_WAS_INTERRUPTED;
}

// ---------------------------------------------------------------------------------------
// Closing

// Where the archive replaced by a save goes: the project's own archive has its backup beside
// it; a sealed file's temporary copy has none. Only the first save of an opening makes it,
// so that the backup is the archive as it was before this session's writes.
fs::path ProjectImplStandard::BackupPath() const {
  if (HasSaved() || m_dbArchivePath != m_projectFolder / (m_projectName + ".ovm")) return {};
  return m_projectFolder / (m_projectName + ".bak");
}

// A custom-keyed project keeps its database scrambled with the same key.
std::function<void(std::string&)> ProjectImplStandard::ArchiveTransform() {
  if (!(m_isSigned && (m_firstHeader.version & IO_SIGNED_CUSTOM_KEY))) return {};
  return [this](std::string& bytes) {
    ScrambleBuffer(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), m_blockKey.data(), 0,
                   true);
  };
}

bool ProjectImplStandard::SaveDatabase(std::string& problem) {
  problem.clear();
  if (!m_db.IsOpen()) {
    problem = "cannot save " + m_dbArchivePath.string() + ": the project has no open database";
    return false;
  }
  // The database of a signed file travels in its trailer, which is not rewritten.
  if (m_isSigned && !(m_firstHeader.version & IO_SIGNED_CUSTOM_KEY)) return true;
  if (!SavesDatabase()) {
    problem = "cannot save " + m_dbArchivePath.string() + ": " +
              (GetDatabaseNotice().empty() ? std::string("the project is open for reading only")
                                           : GetDatabaseNotice());
    return false;
  }
  // Other threads may be using the database (a window's managers, a host's handles), so it
  // stays open: what one snapshot of it holds is copied into a fresh database beside the
  // live folder, and that copy is packed (and then removed). The live folder is never
  // touched, so a failure leaves every record where it was.
  // One save at a time (a window's and a host's may meet): they share the copy's folder.
  static std::mutex saving;
  std::lock_guard<std::mutex> one(saving);
  const fs::path folder = m_db.GetPath();
  fs::path copy = folder;
  copy += ".saving";
  boost::system::error_code error;
  fs::remove_all(copy, error);
  std::string why;
  {
    leveldb::Options options;
    options.create_if_missing = true;
    options.error_if_exists = true;
    options.compression = leveldb::kSnappyCompression;
    DBAccessor target;
    target.SetPath(copy);
    const leveldb::Status opened = target.Open(options);
    if (!opened.ok())
      why = "cannot make a copy of the database at " + copy.string() + ": " + opened.ToString();
    DBWriteBatch batch;
    size_t batched = 0;
    for (DBIterator it = m_db.NewPrefixIterator("", false); why.empty() && it.Valid(); it.Next()) {
      const leveldb::Slice key = it.KeySlice(), value = it.ValueSlice();
      batch.Put(key.ToString(), value);
      batched += key.size() + value.size();
      if (batched >= (4u << 20)) {
        if (!target.Write(batch)) why = "cannot write the copy of the database at " + copy.string();
        batched = 0;
      }
    }
    if (why.empty() && !target.Write(batch))
      why = "cannot write the copy of the database at " + copy.string();
    target.Close();
  }
  bool packed = false;
  if (why.empty()) {
    packed = PackDatabaseFolder(copy, m_dbArchivePath, 0, ArchiveTransform(), &problem, false,
                                &GetArchiveOrigin(), BackupPath());
    // The live folder now stands for the archive just written.
    if (packed) {
      RememberOrigin(folder, GetArchiveOrigin());
      NoteSaved();
    }
    // What stays is the live folder, not the copy.
    for (size_t at = problem.find(copy.string()); at != std::string::npos;
         at = problem.find(copy.string(), at + folder.string().size()))
      problem.replace(at, copy.string().size(), folder.string());
  } else {
    problem = "cannot save " + m_dbArchivePath.string() + ": " + why;
  }
  fs::remove_all(copy, error);
  m_reportedSaveProblem = packed ? std::string() : problem;
  return packed;
}

bool ProjectImplStandard::SavedAfterImport(bool imported, const char* what) {
  if (!imported) return false;
  std::string problem;
  if (SaveDatabase(problem)) return true;
  PrintFunc(2, "%s: %s", what, problem.c_str());
  return false;
}

bool ProjectImplStandard::ImportCountJSON(const std::string& experiment, const std::string& path) {
  return SavedAfterImport(ProjectMeta::ImportCountJSON(experiment, path), "ImportCountJSON");
}
bool ProjectImplStandard::ImportCountCSV(const std::string& experiment, const std::string& path) {
  return SavedAfterImport(ProjectMeta::ImportCountCSV(experiment, path), "ImportCountCSV");
}
bool ProjectImplStandard::ImportCountCSVFromVaa3D(const std::string& experiment,
                                                  const std::string& path, glm::vec3 dimensions) {
  return SavedAfterImport(ProjectMeta::ImportCountCSVFromVaa3D(experiment, path, dimensions),
                          "ImportCountCSVFromVaa3D");
}
bool ProjectImplStandard::ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists) {
  return SavedAfterImport(ProjectMeta::ImportCountLists(lists), "ImportCountLists");
}
bool ProjectImplStandard::ImportOnionSeriesCSV(const std::string& experiment,
                                               const std::string& path) {
  return SavedAfterImport(ProjectMeta::ImportOnionSeriesCSV(experiment, path),
                          "ImportOnionSeriesCSV");
}
bool ProjectImplStandard::ImportTraceJSON(const std::string& experiment, const std::string& path) {
  return SavedAfterImport(ProjectMeta::ImportTraceJSON(experiment, path), "ImportTraceJSON");
}
bool ProjectImplStandard::ImportTraceCSV(const std::string& experiment, const std::string& path) {
  return SavedAfterImport(ProjectMeta::ImportTraceCSV(experiment, path), "ImportTraceCSV");
}
bool ProjectImplStandard::ImportMeasurementJSON(const std::string& experiment,
                                                const std::string& path) {
  return SavedAfterImport(ProjectMeta::ImportMeasurementJSON(experiment, path),
                          "ImportMeasurementJSON");
}
bool ProjectImplStandard::ImportMeasurementCSV(const std::string& experiment,
                                               const std::string& path) {
  return SavedAfterImport(ProjectMeta::ImportMeasurementCSV(experiment, path),
                          "ImportMeasurementCSV");
}
bool ProjectImplStandard::ImportSkeletonSWC(const std::string& experiment,
                                            const std::vector<std::string>& paths) {
  return SavedAfterImport(ProjectMeta::ImportSkeletonSWC(experiment, paths), "ImportSkeletonSWC");
}
bool ProjectImplStandard::ImportSkeletonSWCFromVaa3D(const std::string& experiment,
                                                     const std::string& path,
                                                     glm::vec3 dimensions) {
  return SavedAfterImport(ProjectMeta::ImportSkeletonSWCFromVaa3D(experiment, path, dimensions),
                          "ImportSkeletonSWCFromVaa3D");
}
bool ProjectImplStandard::ImportSkeletonHOC(const std::string& experiment,
                                            const std::vector<std::string>& paths) {
  return SavedAfterImport(ProjectMeta::ImportSkeletonHOC(experiment, paths), "ImportSkeletonHOC");
}
bool ProjectImplStandard::ImportSWCGraph(SWCP::Graph& graph) {
  return SavedAfterImport(ProjectMeta::ImportSWCGraph(graph), "ImportSWCGraph");
}
bool ProjectImplStandard::ImportMeshOBJsSync(const std::string& experiment,
                                             const std::vector<fs::path>& paths) {
  return SavedAfterImport(ProjectMeta::ImportMeshOBJsSync(experiment, paths), "ImportMeshOBJsSync");
}
bool ProjectImplStandard::ImportMeshReviewJSON(const std::string& experiment,
                                               const std::string& path) {
  return SavedAfterImport(ProjectMeta::ImportMeshReviewJSON(experiment, path),
                          "ImportMeshReviewJSON");
}
bool ProjectImplStandard::ImportMultivariateDataCSV(const std::string& experiment,
                                                    const std::string& path) {
  return SavedAfterImport(ProjectMeta::ImportMultivariateDataCSV(experiment, path),
                          "ImportMultivariateDataCSV");
}

void ProjectImplStandard::CloseDatabaseIntoArchive() {
  const fs::path folder = m_db.GetPath();
  m_db.Close();
  if (m_databaseNoted) NoteLiveDatabaseClosed(folder);
  m_databaseNoted = false;
  boost::system::error_code error;
  if (m_isSigned && !(m_firstHeader.version & IO_SIGNED_CUSTOM_KEY)) {
    // The database of a signed file travels in its trailer: the live copy goes.
    if (fs::exists(folder, error)) fs::remove_all(folder, error);
    ForgetOrigin(folder);
    return;
  }
  m_file.Close();
  PublishReadSource();
  if (!SavesDatabase()) {
    // Opened by a process that only reads: a live folder this opening unpacked goes, and the
    // archive and its backup stay as they are. A project folder that cannot be written keeps
    // the live folder, the only place of what was changed.
    if (IsReadingOnly() && UnpackedLiveFolder()) {
      fs::remove_all(folder, error);
      ForgetOrigin(folder);
    }
    return;
  }
  std::string problem;
  // The caller of a failed save has reported it already; the same failure again is logged.
  if (PackDatabaseFolder(folder, m_dbArchivePath, 0, ArchiveTransform(), &problem, false,
                         &GetArchiveOrigin(), BackupPath())) {
    ForgetOrigin(folder);
  } else {
    const bool reported = problem == m_reportedSaveProblem;
    PrintFunc(reported ? 0 : 2, "%s", problem.c_str());
    NoteFailedSave(problem);
    if (!reported)
      NoteDatabaseWarning("Not saved: " + m_dbArchivePath.filename().string() +
                          " (the records stay in the live database; see the log)");
  }
}

ProjectImplStandard::~ProjectImplStandard() {
  // A running mesh transfer writes to the database: it ends before the database closes.
  m_meshIO.reset();
  BeginPendingClosing();
  m_compressionPool->StopWorkers();
  m_ioQueue->Stop();
  if (m_file.Valid() && m_status != PS_INVALID) {
    {
      std::lock_guard<std::mutex> lock(m_cacheMutex);
      m_index.ResetCache();
    }
    std::lock_guard<std::mutex> lock(m_fileMutex);
    const uint32_t trailer = IO_SIGNED | IO_SELF_SIGNED | HAS_EMBEDDED_OVM | HAS_FULL_HASH;
    if (!(m_firstHeader.version & trailer) && m_wroteRecords) {
      uint32_t last = 0;
      const uint64_t size = m_file.GetSize();
      if (size >= 4) {
        m_file.Seek(size - 4);
        m_file.ReadUInt(last);
      }
      // A first record shorter than the index it replaced leaves the old marker at the end:
      // the file still needs its new index.
      if (last != IO_INDEX_TABLE_DONE || m_indexOverwritten) {
        m_file.Seek(size);
        m_index.indexOffset = size;
        m_index.Write(m_file);
        m_file.Flush();
      }
    }
  }
  if (!m_file.GetPath().empty() && !m_file.Valid()) {
    const QF::FileHandle& file = m_file;
    OVASSERT(file.Valid(), "Project was not openned, but 'Close' was called.");
  }
  if (m_db.IsOpen()) CloseDatabaseIntoArchive();
  {
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log.close();
  }
  m_file.Close();
  PublishReadSource();
  std::lock_guard<std::mutex> lock(m_readSourceMutex);
  m_maskFile.Close();
  EndPendingClosing();
}

}  // namespace ProjectIO

// ---------------------------------------------------------------------------------------
// Sealed files: the block key on opening, and sealing

namespace ProjectIO {

bool ProjectImplStandard::DeriveBlockKey(const std::string& key, uint64_t& end) {
  const uint32_t v = m_firstHeader.version;
  if (v & IO_SELF_SIGNED) {
    if (end < HEADERS_SIZE + 160) {
      m_status = PS_INVALID;
      const bool result = false;
      OVASSERT(result, "Specified file is corrupted.");
      return false;
    }
    end -= 160;
    std::memcpy(m_blockKey.data(), GetBuiltInVerificationKey()->data(), 32);
    return true;
  }
  if (v & IO_SIGNED_CUSTOM_KEY) {
    if (key.size() < 32) {
      m_status = PS_INVALID;
      OVASSERT(false, "The encryption key is invalid.");
      return false;
    }
    std::memcpy(m_blockKey.data(), key.data(), 32);
    return true;
  }
  int result = 0;
  if (end >= HEADERS_SIZE + 160) {
    end -= 160;
    m_file.Seek(end);
    std::array<uint8_t, 32> authority{};
    if (m_file.Read(m_signature.data(), m_signature.size()) && GetAuthorityPublicKey(authority))
      result = Ed25519::VerifySignature(m_signature.data() + 96, m_signature.data(), 32,
                                        authority.data());
    // A refused exchange writes zeros: a key nobody derived, so the file counts as broken.
    if (result == 1)
      result = Ed25519::ComputeSharedSecret(m_blockKey.data(), authority.data(),
                                            m_signature.data() + 32);
  }
  if (result != 1) {
    m_status = PS_INVALID;
    OVASSERT(result == 1, "Signature is broken.");
    return false;
  }
  return true;
}

bool ProjectImplStandard::Seal(const SealingPlan& plan) {
  bool ok = m_status == PS_VALID && !m_isMaskMode &&
            !(m_firstHeader.version & (IO_ANY_SIGNATURE | HAS_EMBEDDED_OVM | HAS_FULL_HASH));
  if (!ok) {
    const bool result = false;
    OVASSERT(result, "Specified file is corrupted.");
    return false;
  }
  {
    std::lock_guard<std::mutex> cache(m_cacheMutex);
    std::lock_guard<std::mutex> file(m_fileMutex);
    ok = SealProjectFile(m_projectFilePath, m_mainHeader, m_index, plan);
    if (!ok) return false;
    // The sealed file replaced the one this implementation held open.
    m_file = QF::FileSystem::OpenFile(m_projectFilePath, QF::IFile::FILE_READ_UPDATE,
                                      QF::Location::WorkingDir);
    m_file.Seek(0);
    try {
      m_firstHeader.Read(m_file);
    } catch (const HeaderIOError&) {
      m_status = PS_INVALID;
    }
    m_blockKey = plan.blockKey;
    m_isSigned = true;
    if (plan.signatureBlock)
      std::copy(plan.signatureBlock->begin(), plan.signatureBlock->end(), m_signature.begin());
    m_index.ResetCache();
    PublishReadSource();
  }
  return true;
}

bool ProjectImplStandard::CanSeal() {
  std::lock_guard<std::mutex> cache(m_cacheMutex);
  std::lock_guard<std::mutex> file(m_fileMutex);
  return CheckSealable(m_projectFilePath, m_mainHeader, m_index);
}

bool ProjectImplStandard::SelfSign() {
  SealingPlan plan;
  plan.kindFlag = IO_SELF_SIGNED;
  std::memcpy(plan.blockKey.data(), GetBuiltInVerificationKey()->data(), 32);
  plan.signatureBlock.emplace();
  plan.signatureBlock->fill(0);
  std::copy(m_projectHash.begin(), m_projectHash.end(), plan.signatureBlock->begin());
  plan.archives = {m_projectFolder / (m_projectName + ".ovm"),
                   m_projectFolder / (m_projectName + ".bak")};
  return Seal(plan);
}

bool ProjectImplStandard::ApplySignature(const std::string& contentKey, const uint8_t* privateKey,
                                         const uint8_t* signature) {
  if (contentKey.size() < 32) return false;
  SealingPlan plan;
  plan.kindFlag = IO_SIGNED;
  std::memcpy(plan.blockKey.data(), contentKey.data(), 32);
  plan.signatureBlock.emplace();
  std::copy(m_projectHash.begin(), m_projectHash.end(), plan.signatureBlock->begin());
  std::memcpy(plan.signatureBlock->data() + 32, privateKey, 64);
  std::memcpy(plan.signatureBlock->data() + 96, signature, 64);
  plan.archives = {m_projectFolder / (m_projectName + ".ovm")};
  const bool sealed = Seal(plan);
  std::fill(plan.blockKey.begin(), plan.blockKey.end(), 0);
  return sealed;
}

bool ProjectImplStandard::EncryptWithKeyFile() {
  std::string key;
  const CustomKeyFile state = ReadCustomKeyFile(key);
  const bool encryptionKeyFileExists = state != CustomKeyFile::Missing;
  OVASSERT(encryptionKeyFileExists, "The encryption key file is missing.");
  if (state == CustomKeyFile::NotPrivate)
    OVASSERT(false, "The encryption key file must be readable by its owner only (chmod 600).");
  const bool isKeyValid = state == CustomKeyFile::Exact;
  if (encryptionKeyFileExists && state != CustomKeyFile::NotPrivate)
    OVASSERT(isKeyValid, "The encryption key is invalid.");
  // Without a whole key nothing is sealed; a longer file gives its first 32 bytes.
  if (state != CustomKeyFile::Exact && state != CustomKeyFile::Long) return false;
  SealingPlan plan;
  plan.kindFlag = IO_SIGNED_CUSTOM_KEY;
  std::memcpy(plan.blockKey.data(), key.data(), 32);
  std::fill(key.begin(), key.end(), '\0');
  const bool sealed = Seal(plan);
  std::fill(plan.blockKey.begin(), plan.blockKey.end(), 0);
  return sealed;
}

}  // namespace ProjectIO
