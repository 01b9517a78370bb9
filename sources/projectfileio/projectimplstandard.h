// The standard octree project (".ovg", index.h and record.h give the bytes): opening and
// checking a file, a memory-bounded block cache served by two worker pools, writing a
// conversion, and closing with the database archive.
//
// Pools: the "LZ4 Compression" workers read block and mask records themselves, with
// positioned reads at the offsets the index gives, decode them and encode new ones in
// parallel; the one-worker "Project IO" queue appends records strictly in queue order.
// Record buffers, decoded blocks and compressed output come from the pool of the project's
// memory reserver. Queued tasks keep the implementation alive; a task that ends up holding
// the last reference lets go of it on the shared pool, so the destructor never runs on one
// of this project's workers.
//
// Locks, always in this order: the cache lock (slots, stamps, offsets, record lengths, the
// age counter, the failed set, the blocks being read synchronously), the file lock (the
// project file's position, appends and seeks), the heap lock (inside the eviction heap).
// The log lock, the read-source lock (which file and key reads use) and the read gate's lock
// are taken alone.
// Positioned reads take no lock at all. Memory is never reserved while the file lock is
// held, since reserving may evict (cache lock).
//
// Block getters never block: an empty raster means "not yet". A record that cannot be read
// or does not decode to the block it should be joins the failed set: it is not read again
// and `DoesBlockExist` answers false for it.
//
// Reads under a small cache: a read holds a record and its decoded block at once, so only as
// many reads run together as half of the cache holds; the other half keeps blocks waiting to
// be taken. A block read for a caller that has not taken it yet is evicted last, and a read
// that would have to push one out is not started: its stamp goes back to "not loaded", so
// the caller's next request queues it again (pushing the block out would only have it read
// again, and again, while its caller waits for it). After `kUnclaimedGrace` no one is taking
// that block, and it waits no longer.
//
// Signed files are refused on opening (their content cannot be read yet).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "projectfileio/projectio.h"

#include "foundation/voxels/minheap.h"
#include "projectfileio/index.h"
#include "projectfileio/projectimplinterface.h"
#include "projectfileio/record.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "taskmanager/taskmanager.h"

namespace Platform {
class ReplacementFile;
}

namespace ProjectIO {

struct SealingPlan;

class ProjectImplStandard : public ProjectImplInterface {
 public:
  // How long a block read for a caller is kept from other reads while it is not taken: a
  // caller asking once a frame takes it well within this.
  static constexpr std::chrono::milliseconds kUnclaimedGrace{1000};

  ProjectImplStandard();
  // Closing: stops both pools, appends the index when this implementation wrote records and
  // the file has none, closes the database and packs its folder into the archive.
  ~ProjectImplStandard() override;
  ProjectImplStandard(const ProjectImplStandard&) = delete;
  ProjectImplStandard& operator=(const ProjectImplStandard&) = delete;

  void InitMemoryReservation() override;
  void Init(DataType dataType, Channels channels, glm::ivec3 blockSize, int frames,
            int pyramidHeight) override;
  void Terminate() override;
  void Wait() override;
  // Wait with a bound: true when both pools were idle together, each waited for at most
  // `bound` per look.
  bool WaitFor(std::chrono::milliseconds bound);
  // True on a thread of this implementation's own pools, which its destructor must not
  // run on (it stops and joins them).
  bool IsOwnThread() const;
  // False, with a report and nothing queued, for an invalid raster, a wrong size or type, a
  // block outside the index, (outside mask mode) data of 0x7E000000 bytes or more, or a
  // handle without a project file.
  bool AddBlock(Raster raster, int frame, int block, MemoryReservation reservation,
                bool keep) override;
  using ProjectImplInterface::GetBlock;
  Raster GetBlock(int frame, int block, bool request, CancelCallback cancel) override;
  Raster GetBlockWithMask(int frame, int block, uint64_t maskValue, bool request,
                          CancelCallback cancel) override;
  Raster GetMaskBlockRaster(int block) override;
  void RequestMaskBlock(int block, uint64_t maskValue, bool request,
                        CancelCallback cancel) override;
  void DeleteAllMaskBlocks() override;
  Raster GetBlockSynchronous(int frame, int block, MemoryReservation reservation,
                             bool keep) override;
  // Writes the index; a conversion that lost a block ends PS_CONVERSION_WAS_INTERRUPTED.
  void FinalizeConversion() override;
  void FreeBlock() override;
  void UpdateCacheSize() override;
  ProjectStatus GetStatus() override { return m_status; }
  MemoryReserver GetReserver() override;
  int GetFrameCount() override { return m_mainHeader.frameCount; }
  int GetPyramidHeight() override { return m_mainHeader.pyramidHeight; }
  int GetTreeK() override { return 8; }
  glm::ivec3 GetBlockSize() override { return m_mainHeader.blockSize; }
  std::string GetProjectHash() override { return m_fullHash; }
  Channels GetChannelCount() override { return Channels(m_mainHeader.channels); }
  DataType GetDataType() override { return DataType(m_mainHeader.dataType); }
  boost::filesystem::path GetPathToOvgFile() override { return m_projectFilePath; }
  boost::filesystem::path GetPathToOvkFile() override { return m_maskFilePath; }
  uint64_t GetCacheSize() override;
  void SetMinCacheSize(uint64_t bytes) override { m_minCacheSize = bytes; }
  void SetMaxCacheSize(uint64_t bytes) override { m_maxCacheSize = bytes; }
  uint64_t GetMaxCacheSize() override { return m_maxCacheSize; }
  glm::mat4 GetSWCTransform() override { return glm::mat4(1.0f); }
  glm::vec3 GetVoxelSize() override;
  void CreateIndex() override { OpenWithKey(""); }
  glm::vec3 GetProjectDimensions(glm::vec3 voxelSize) override;
  std::string GetProjectName() override { return m_projectName; }
  // False for a block whose record could not be read or decoded, for one outside the index
  // and while the project serves no blocks.
  bool DoesBlockExist(int frame, int block) override;
  void ForgetBlock(int frame, int block) override;

  // The 32-byte project hash as Base64 (32 zero bytes before a file was opened).
  std::string GetProjectHashBase64();
  // Reads and checks the project file the caller opened. The key serves custom-keyed files.
  void OpenWithKey(const std::string& key);

  // --- used by the creation and opening functions
  // D/N.ovg, D/N.ovm, D/N.ovk and the live database folder; in mask mode the file is D/N.
  void SetProjectPaths(const boost::filesystem::path& folder, const std::string& name);
  void SetMaskMode(bool maskMode) { m_isMaskMode = maskMode; }
  bool IsMaskMode() const { return m_isMaskMode; }
  bool IsSigned() const { return m_isSigned; }
  uint32_t GetFlags() const { return m_firstHeader.Flags(); }
  uint32_t GetVersion() const { return m_firstHeader.version & IO_VERSION_MASK; }
  // Opens the project file (and, when it exists, the mask file) for `mode`.
  bool OpenProjectFile(QF::IFile::MODE mode);
  QF::FileHandle& ProjectFile() { return m_file; }
  // The live database folder and the database archive.
  boost::filesystem::path GetDatabaseFolder() const { return m_db.GetPath(); }
  // For a sealed file this is its embedded archive, unpacked into a private temporary file
  // that lives until `DropTemporaryArchive` or the implementation's end.
  boost::filesystem::path GetArchivePath() const { return m_dbArchivePath; }
  // Removes the temporary copy of a sealed file's embedded archive (once it is unpacked).
  void DropTemporaryArchive();
  // Opens the database with `options`, noting the live folder as held by this process.
  bool OpenDatabase(leveldb::Options& options);
  // Packs the live database into the archive now, keeping the project open: written to a
  // temporary file, flushed to disk and renamed over the archive. False, with one line in
  // `problem`, when it could not be saved (a full disk, a folder that cannot be written, a
  // damaged archive that is not written over, a project open for reading); the previous
  // archive and the live folder then stay as they were. The database stays open (a snapshot
  // of it is copied beside the live folder and the copy packed), so other threads may go on
  // using it; a write that has not returned when the snapshot is taken waits for the next save.
  bool SaveDatabase(std::string& problem);

  // --- imports: done only once what they brought is in the archive. Each returns false,
  // with the archive and the live records as they were after the import and one line in the
  // log, when the save that follows it fails. (The asynchronous mesh import is saved when
  // the project closes.)
  bool ImportCountJSON(const std::string& experiment, const std::string& path) override;
  bool ImportCountCSV(const std::string& experiment, const std::string& path) override;
  bool ImportCountCSVFromVaa3D(const std::string& experiment, const std::string& path,
                               glm::vec3 dimensions) override;
  bool ImportCountLists(const std::vector<std::vector<glm::vec3>>& lists) override;
  bool ImportOnionSeriesCSV(const std::string& experiment, const std::string& path) override;
  bool ImportTraceJSON(const std::string& experiment, const std::string& path) override;
  bool ImportTraceCSV(const std::string& experiment, const std::string& path) override;
  bool ImportMeasurementJSON(const std::string& experiment, const std::string& path) override;
  bool ImportMeasurementCSV(const std::string& experiment, const std::string& path) override;
  bool ImportSkeletonSWC(const std::string& experiment,
                         const std::vector<std::string>& paths) override;
  bool ImportSkeletonSWCFromVaa3D(const std::string& experiment, const std::string& path,
                                  glm::vec3 dimensions) override;
  bool ImportSkeletonHOC(const std::string& experiment,
                         const std::vector<std::string>& paths) override;
  bool ImportSWCGraph(SWCP::Graph& graph) override;
  bool ImportMeshOBJsSync(const std::string& experiment,
                          const std::vector<boost::filesystem::path>& paths) override;
  bool ImportMeshReviewJSON(const std::string& experiment, const std::string& path) override;
  bool ImportMultivariateDataCSV(const std::string& experiment, const std::string& path) override;
  // Expires only once closing has finished (index, archive, live folder), which may be
  // after the last handle went, when a task held the last reference.
  std::weak_ptr<void> GetClosingToken() const { return m_closingToken; }

  // --- growing while a microscope acquires (the live project builder)
  // A copy of the main header.
  MainHeader GetMainHeader();
  // Makes `header` the main header and writes it at byte 8, keeping the file position. A
  // project created but never initialised (no block size yet) that gets a block size becomes
  // a growing one: its headers are written and it serves and appends time points like a
  // reopened project. False when the header could not be written.
  bool OverwriteProjectHeader(const MainHeader& header);
  // Time point `timepoint` as a copy of `timepoint - 1`: its index entries point at the same
  // records (an entry without record is logged and copied as 0), the frame count becomes
  // timepoint + 1 in the header, and closing writes the index again. False, nothing changed,
  // unless 1 <= timepoint <= the frame count.
  bool RepeatTimepoint(int timepoint);

  // --- sealing (signing and custom keys)
  // Each seals the file this implementation opened for update and read (PS_VALID), all or
  // nothing: false leaves the file unchanged. Afterwards the implementation describes the
  // sealed file. REQUIRES: the file is not sealed yet.
  // Scrambles with the built-in key and embeds D/N.ovm (else D/N.bak).
  bool SelfSign();
  // Scrambles with the first 32 bytes of `contentKey`, stores the project hash, the
  // project's 64-byte private key and the authority's 64-byte signature, embeds D/N.ovm.
  // REQUIRES: contentKey holds at least 32 bytes.
  bool ApplySignature(const std::string& contentKey, const uint8_t* privateKey,
                      const uint8_t* signature);
  // Scrambles with the custom key file's key; no signature block, no trailer.
  bool EncryptWithKeyFile();
  // The read-only check of sealing alone ("Specified file is corrupted." when it fails).
  bool CanSeal();
  // Signed by an authority: IO_SIGNED without either other kind.
  bool IsAuthoritySigned() const {
    const uint32_t v = m_firstHeader.version;
    return (v & IO_SIGNED) && !(v & (IO_SELF_SIGNED | IO_SIGNED_CUSTOM_KEY));
  }

 private:
  struct LoadedPayload;
  using Self = std::shared_ptr<ProjectImplInterface>;
  // What a positioned read needs, taken together: sealing replaces the file and the key at
  // once, and a read must never unscramble bytes of one with the other.
  struct ReadSource {
    QF::FileHandle file;
    std::array<uint8_t, 32> key{};
    bool isSigned = false;
  };
  // A block that a synchronous getter is reading: later callers wait for its result.
  struct InFlight;

  // Grows the block and mask indexes to hold `frames` time points. REQUIRES: the cache lock
  // and the file lock held.
  void GrowIndexLocked(int frames);
  void QueueRead(int frame, int block, CancelCallback cancel);
  // Whether the index holds the block; a warning names the one asked for when it does not.
  // REQUIRES: m_cacheMutex held.
  bool HoldsBlock(int frame, int block);
  void ReadTask(int frame, int block, const CancelCallback& cancel);
  void QueueMaskRead(int block, uint64_t maskValue, CancelCallback cancel);
  void MaskReadTask(int block, uint64_t maskValue, const CancelCallback& cancel);
  // A block and its mask read by one task and stored together, with one stamp.
  void CombinedReadTask(int frame, int block, uint64_t maskOffset, const CancelCallback& cancel);
  // Reads the mask record at `offset` (opening the mask file when needed) into a buffer
  // reserved in `reservation`: 0 nothing read, 1 the header only, 2 all of it with the mask
  // raster's length.
  int ReadMaskRecord(uint64_t offset, Record& record, MemoryReservation& reservation);
  // The mask raster over a mask record's buffer, counted by that buffer's reservation.
  Raster MaskRasterOf(const Record& record, const MemoryReservation& reservation);
  // Reads the block record at `offset` (`extent` bytes up to the next record, 0 when
  // unknown) with positioned reads into a buffer of the reserver's pool, checks its place and
  // path and unscrambles the payload. With `payloadReservation` the buffer is reserved there
  // (a read that may wait and evict); without, the caller's budget counts it. False (logged)
  // when the record cannot be read.
  bool ReadBlockRecord(uint64_t offset, uint64_t extent, int block, Record& record,
                       MemoryReservation* payloadReservation);
  // The voxel bytes of a project payload, checked against the block raster; empty raster
  // when the lengths or the decoding disagree. The block's buffer is reserved on its own
  // (`reserveOwn`, for the cache) or counted by a share of `reservation`; in the second case
  // raw voxels stay in the record's buffer, which the raster then keeps.
  Raster DecodePayload(const Record& record, MemoryReservation& reservation, bool reserveOwn);
  // Whether a project payload's declared sizes fit its record and the project's blocks
  // (raw voxels, or an LZ4 block within the record that may decode to one block); the two
  // sizes as declared.
  bool PayloadFits(const Record& record, int32_t& compSize, int32_t& uncompressedSize) const;
  // Reads and decodes one block without any lock held, counted by `reservation`.
  Raster LoadBlock(uint64_t offset, uint64_t extent, int block, MemoryReservation& reservation);
  // The largest record a block of this project needs: its payload buffer size.
  uint64_t RecordCapacity() const;
  // The snapshot reads use; null before a file was opened and after closing.
  std::shared_ptr<const ReadSource> GetReadSource();
  // Takes the snapshot of the file, key and sealing reads use now (none for an invalid file).
  void PublishReadSource();
  // The bytes from the record of `entry` to the next record, from the sorted offsets, for
  // reading a record in one piece; 0 when not known. REQUIRES: the cache lock.
  uint64_t RecordExtent(int64_t entry) const;
  // REQUIRES: the cache lock.
  void SetRecordExtent(int64_t entry, uint64_t extent);
  // Fills the record lengths of an opened file from its index. REQUIRES: the cache lock.
  void ComputeRecordExtents();
  // Stores a block read for an asynchronous caller: unclaimed until a getter hands it out.
  void StoreBlock(int frame, int block, Raster raster);
  // A getter hands out the cached block of `entry`. REQUIRES: the cache lock.
  void ClaimLocked(int64_t entry) { m_unclaimed.erase(entry); }
  // True for a block read for a caller that has not taken it yet and has waited less than
  // the grace. REQUIRES: the cache lock.
  bool AwaitsTakerLocked(uint64_t entry, std::chrono::steady_clock::time_point now) const;
  // Whether a read fits beside the blocks that wait for their takers (the free bytes, the
  // pool's idle buffers and the other cached blocks); true when none wait. Forgets the
  // unclaimed blocks past the grace.
  bool HasRoomForRead();
  // Waits until one more read may hold buffers; the result lets the next one in when it goes.
  std::shared_ptr<void> EnterReadGate();
  void MarkFailed(int frame, int block);
  void Compress(Raster raster, int frame, int block, MemoryReservation reservation);
  // Counts the `bytes` of a record buffer, from before it is filled until the writer is
  // done with it; waits (bounded) while too many are counted, so that compressors faster
  // than the disk do not pile up records in memory. The result leaves the backlog when it
  // goes.
  std::shared_ptr<void> EnterWriteBacklog(uint64_t bytes);
  // Appends one record: the payload, or for a block stored raw the payload's 8-byte prefix
  // followed by the voxels of `raw`.
  void WriteRecord(std::shared_ptr<uint8_t[]> payload, const Raster& raw, RecordHeader header,
                   MemoryReservation share);
  void Log(const std::string& text);
  // True, with one error line naming `operation`, when there is no project file to work
  // on: the handle of a refused creation, or of a file that did not open.
  bool LacksProjectFile(const char* operation) const;
  glm::ivec3 MaskSize() const;
  uint64_t BlockBytes() const;
  Raster::DataType BlockType() const;
  // Lets go of a strong reference on the shared pool when it may be the last one.
  static void ReleaseElsewhere(Self self);
  void CloseDatabaseIntoArchive();
  // True when an import that answered `imported` is done: it failed, or it is saved (else
  // the save's line is logged and the answer is false).
  bool SavedAfterImport(bool imported, const char* what);
  // What each file's bytes go through on their way into the archive (a custom key's
  // scrambling), or nothing.
  std::function<void(std::string&)> ArchiveTransform();
  // The backup of the project's own archive ("" for a sealed file's temporary copy).
  boost::filesystem::path BackupPath() const;
  // Writes a sealed file's embedded database archive to a private temporary file and makes
  // it the archive path; on failure reports and leaves the path as it was.
  void UnpackEmbeddedArchive(const std::string& archive);
  // Sets the block key of a sealed file (and moves `end` before its signature block);
  // false, with the status PS_INVALID and a report, when the file cannot be unsealed.
  bool DeriveBlockKey(const std::string& key, uint64_t& end);
  // Seals, then reopens the sealed file and takes over its flags and key.
  bool Seal(const SealingPlan& plan);

  // Declared first: destroyed after everything the destructor closes.
  std::shared_ptr<void> m_closingToken = std::make_shared<char>(0);

  FirstHeader m_firstHeader;
  MainHeader m_mainHeader;
  bool m_isSigned = false;
  std::array<uint8_t, 32> m_blockKey{};
  std::array<uint8_t, 160> m_signature{};
  std::array<uint8_t, 32> m_projectHash{};
  std::string m_fullHash = std::string(256, '\0');
  bool m_isMaskMode = false;

  boost::filesystem::path m_projectFilePath;
  boost::filesystem::path m_maskFilePath;
  QF::FileHandle m_file;
  QF::FileHandle m_maskFile;
  std::atomic<ProjectStatus> m_status{PS_INVALID};
  // The file of a created project was reopened for update by the live builder.
  bool m_growingFile = false;

  Index m_index;
  Index m_maskIndex;
  uint64_t m_age = 0;
  MinHeap m_heap;
  std::unordered_set<int64_t> m_failed;
  // Records must end at or before this offset (the index, once a file is opened).
  std::atomic<uint64_t> m_recordLimit{UINT64_MAX};
  // Per index entry: the bytes up to the next record (0 unknown).
  std::vector<uint32_t> m_recordExtents;
  std::unordered_map<int64_t, std::shared_ptr<InFlight>> m_inFlight;
  // Per cached entry read for a caller that has not taken it: when it was stored.
  std::unordered_map<int64_t, std::chrono::steady_clock::time_point> m_unclaimed;
  bool m_indexOverwritten = false;
  bool m_wroteRecords = false;
  std::atomic<bool> m_writeFailed{false};
  bool m_databaseNoted = false;
  // The last failed save's line, which its caller reported.
  std::string m_reportedSaveProblem;
  std::unique_ptr<Platform::ReplacementFile> m_temporaryArchive;

  std::unique_ptr<MemoryReserver> m_reserver;
  uint64_t m_maxCacheSize = 0;
  uint64_t m_minCacheSize = 0;

  std::mutex m_cacheMutex;
  std::mutex m_fileMutex;
  std::mutex m_logMutex;
  std::ofstream m_log;
  std::mutex m_readSourceMutex;
  std::shared_ptr<const ReadSource> m_readSource;
  // Block reads holding buffers now.
  std::mutex m_readGateMutex;
  std::condition_variable m_readGateOpened;
  int m_readsInFlight = 0;
  // Bytes of record buffers being filled or waiting for the writer.
  std::mutex m_backlogMutex;
  std::condition_variable m_backlogShrank;
  uint64_t m_backlogBytes = 0;

  // Declared last: destroyed first, while everything their tasks touch still exists.
  std::unique_ptr<TaskManager> m_compressionPool;
  std::unique_ptr<SerialTaskQueue> m_ioQueue;
};

}  // namespace ProjectIO
