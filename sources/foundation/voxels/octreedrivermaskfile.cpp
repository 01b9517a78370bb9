// OctreeDriver: the mask octree file (".ovk") and the backup of its index (".mib").
//
//   ".ovk": uint32 0x5EDA8A6D, uint32 2, seven int32 (mask block size x, y, z, frames,
//           height, 1, 1), block records from offset 36, the index (always last).
//   ".mib": uint64 index offset and uint64 file size when it was made, then the index.
// A slot holds 0 (no record), 1 (no record, stale), an even offset (the record, current) or
// the offset + 1 (stale: regenerated from an ancestor before it is shown).
#include "platform/gl/glloader.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/regionmasks.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "projectfileio/record.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"

namespace {

// Opening requires this exact number, so a file with another version takes the broken path and is
// never converted.
constexpr uint32_t kMaskVersion = 2;
// Two uint64 values take 8 + 8 bytes, so the copy of the index starts at byte 16 of the backup.
constexpr uint64_t kBackupHeader = 16;

// The payload of one mask block: rows of 16-bit ids padded to 4 bytes.
uint64_t MaskPayloadSize(const glm::ivec3& size) {
  // Adding 3 and clearing the low two bits rounds a row up to a multiple of 4: a width of 33 gives
  // 66 bytes of ids, stored as 68. The product with y and z is taken in 64 bits.
  return uint64_t((2 * size.x + 3) & ~3) * uint64_t(size.y) * uint64_t(size.z);
}

// The error_code overload makes a missing path or a failed query count as "no file" instead of
// throwing.
bool IsFile(const boost::filesystem::path& path) {
  boost::system::error_code error;
  return boost::filesystem::is_regular_file(path, error);
}

boost::filesystem::path BackupPath(const boost::filesystem::path& path) {
  boost::filesystem::path backup = path;
  backup.replace_extension(".mib");
  return backup;
}

QF::FileHandle OpenForUpdate(const boost::filesystem::path& path) {
  return QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ_UPDATE, QF::Location::WorkingDir);
}

// Ids are labels, so they must not be interpolated: a blend of ids 2 and 6 would show region 4.
// The filter calls act on the bound texture, hence the bind first. Without loaded GL functions
// this does nothing.
void SetNearest(VolumeTexture& texture) {
  if (!QF::GL::IsLoaded()) return;
  texture.Bind(OctreeDriver::kMaskTextureUnit);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  texture.Unbind();
}

}  // namespace

// Multiplying before each xor makes the order of the values count, so boxes with the same six
// numbers in other places normally hash apart.
size_t DrawListEntryHash::operator()(const DrawListEntry& e) const {
  size_t h = std::hash<int>()(e.blockID);
  const float values[6] = {e.bbMin.x, e.bbMin.y, e.bbMin.z, e.bbMax.x, e.bbMax.y, e.bbMax.z};
  for (float v : values) h = h * 1000003u ^ std::hash<float>()(v);
  return h;
}

RegionMasks OctreeDriver::OwnROIManager() const {
  IProjectView* project = OwnProjectView();
  return RegionMasks(project ? project->GetROIManager() : nullptr);
}

// The project's manager serves only if it is tied to this driver; otherwise a spare is made once
// and kept in the caller's pointer. The result is built from the raw pointer, so spare has to
// outlive it.
RegionMasks OctreeDriver::MaskWriter(std::shared_ptr<ROIManager>& spare) {
  const RegionMasks manager = OwnROIManager();
  if (manager && manager.GetOctreeDriver() == this) return manager;
  if (!spare) spare = MakeSpareMaskWriter(this);
  return RegionMasks(spare.get());
}

// A failed creation or opening sets m_maskFileBroken; from then on appends and index writes return
// early, which leaves a damaged file as it was found.
bool OctreeDriver::IsMaskFileReadOnly() const {
  return m_maskOctreePath.empty() || m_maskFileBroken || m_maskFileReading ||
         ConfigManager::GetBoolVariable("demoMode");
}

// Both limits are tested because callers go on to index m_maskTextures with the id unchecked. The
// text in what names the caller in the message.
bool OctreeDriver::IsMaskBlockID(int blockID, const char* what) const {
  if (blockID >= 0 && blockID < m_nodeCount && size_t(blockID) < m_maskTextures.size()) return true;
  PrintFunc(1, "%s: block %d is outside the tree.", what, blockID);
  return false;
}

// Returns a copy taken under the lock, so the slot may have changed by the time it is used. An id
// out of range reads as 0, the same as a block with no record. Do not call this with
// m_maskFileMutex held: the mutex is not recursive.
uint64_t OctreeDriver::MaskSlot(int blockID) const {
  std::lock_guard<std::mutex> lock(m_maskFileMutex);
  if (blockID < 0 || size_t(blockID) >= m_maskIndex.offsets.size()) return 0;
  return m_maskIndex.offsets[size_t(blockID)];
}

// Takes no lock itself: the caller must hold m_maskFileMutex. The layout is three 4-byte values, n
// offsets of 8 bytes, then 8 + 4 closing bytes, 24 + 8n in all, so 10 slots make 104 bytes.
void OctreeDriver::SerialiseMaskIndex(std::string& bytes) const {
  const ProjectIO::Index& index = m_maskIndex;
  const int32_t count = int32_t(index.offsets.size());
  bytes.resize(size_t(ProjectIO::INDEX_FIXED_SIZE) + 8 * size_t(count));
  char* p = bytes.data();
  auto put = [&p](const void* value, size_t length) {
    std::memcpy(p, value, length);
    p += length;
  };
  put(&index.size, 4);
  put(&index.blocksPerFrame, 4);
  put(&count, 4);
  // The data pointer of an empty vector may be null, which memcpy must not be given even for zero
  // bytes.
  if (count > 0) put(index.offsets.data(), 8 * size_t(count));
  // The offset and the marker have to stay last: OpenMaskOctreeFile finds the index by reading the
  // final 12 bytes of the file.
  put(&index.indexOffset, 8);
  put(&index.index_magicword, 4);
}

// Recovery accepts a backup only when end - offset equals the length of its index, so the two
// numbers must describe the file with exactly this index at its end. Returns true both when the
// backup was already current and when it was replaced.
bool OctreeDriver::WriteMaskBackup(uint64_t offset, uint64_t end, const std::string& index) {
  const std::string path = BackupPath(m_maskOctreePath).string();
  // An open or a save that changed no slot finds the backup as it would write it.
  const uint64_t length = kBackupHeader + index.size();
  bool tooLarge = false;
  std::string& stored = m_maskBackupBytes;
  // The length is compared before the bytes, which keeps the three memcmp calls inside the buffer.
  if (Platform::ReadRegularFile(path, length, stored, tooLarge) && stored.size() == length &&
      std::memcmp(stored.data(), &offset, 8) == 0 && std::memcmp(stored.data() + 8, &end, 8) == 0 &&
      std::memcmp(stored.data() + kBackupHeader, index.data(), index.size()) == 0)
    return true;
  // This is the same buffer as stored, and its content is overwritten here. The index argument
  // must therefore never be m_maskBackupBytes itself.
  std::string& backup = m_maskBackupBytes;
  backup.resize(size_t(length));
  std::memcpy(backup.data(), &offset, 8);
  std::memcpy(backup.data() + 8, &end, 8);
  std::memcpy(backup.data() + kBackupHeader, index.data(), index.size());
  return Platform::ReplaceFileContent(path, backup, 0644);
}

// Creates the file with its two headers and lets AppendMaskOctreeIndex add the index. Only
// indexOffset is set here; the slots, size and blocksPerFrame that get written are those
// m_maskIndex already holds.
void OctreeDriver::InitMaskOctreeFile() {
  if (m_maskOctreePath.empty() || m_maskFileReading || ConfigManager::GetBoolVariable("demoMode"))
    return;
  try {
    QF::FileHandle file = QF::FileSystem::OpenFile(m_maskOctreePath, QF::IFile::FILE_WRITE_UPDATE,
                                                   QF::Location::WorkingDir);
    if (!file.Valid()) throw std::runtime_error("cannot be created");
    m_maskFileHeader = glm::ivec2(int(ProjectIO::IO_MAGIC_INT_MASK), int(kMaskVersion));
    m_maskMainHeader.blockSize = m_paddedBlockSize;
    m_maskMainHeader.frameCount = m_project.GetFrameCount();
    m_maskMainHeader.pyramidHeight = m_pyramidHeight;
    m_maskMainHeader.channels = 1;
    m_maskMainHeader.dataType = 1;
    ProjectIO::FirstHeader first;
    first.magicInt = ProjectIO::IO_MAGIC_INT_MASK;
    first.version = kMaskVersion;
    first.Write(file);
    m_maskMainHeader.Write(file);
    file.Flush();
    // The results of the header writes are not looked at one by one; a size other than 36 bytes (2
    // * 4 + 7 * 4) reveals a short write.
    if (file.GetSize() != ProjectIO::HEADERS_SIZE) throw std::runtime_error("headers not written");
    {
      std::lock_guard<std::mutex> lock(m_maskFileMutex);
      m_maskIndex.indexOffset = ProjectIO::HEADERS_SIZE;
    }
  } catch (const std::exception& e) {
    PrintFunc(2, "Mask file %s: %s", m_maskOctreePath.string().c_str(), e.what());
    // What was made of it goes (a full disk leaves it empty), so that no later opening takes
    // it for a broken file; nothing is written to it in this session.
    boost::system::error_code error;
    boost::filesystem::remove(m_maskOctreePath, error);
    m_maskFileBroken = true;
    return;
  }
  // This call locks the mutex and opens the file again, so it has to stay after the block that
  // holds the lock and the file handle.
  AppendMaskOctreeIndex(false);
}

// Ends in one of three ways: the index is taken from the end of the file, or from the backup, or
// the file is marked broken. A missing file simply returns and is not marked.
void OctreeDriver::OpenMaskOctreeFile() {
  if (m_maskOctreePath.empty() || !IsFile(m_maskOctreePath)) return;
  const boost::filesystem::path backup = BackupPath(m_maskOctreePath);
  const int blocksPerFrame = ProjectIO::BlocksPerFrame(m_treeK, m_pyramidHeight);
  // An index that covers this tree (the checks of its bytes are ReadWholeIndex's).
  auto fits = [&](const ProjectIO::Index& index) {
    // The index may have more slots than the tree has nodes, but not fewer. The next record goes
    // to indexOffset, and an odd value there would be taken for a stale bit.
    return index.blocksPerFrame == blocksPerFrame && index.size >= m_nodeCount &&
           index.indexOffset >= ProjectIO::HEADERS_SIZE && index.indexOffset % 4 == 0;
  };
  try {
    // A project that saves nothing reads the file as it is (as demo mode does).
    const bool writes = !m_maskFileReading && !ConfigManager::GetBoolVariable("demoMode");
    QF::FileHandle file = writes ? OpenForUpdate(m_maskOctreePath)
                                 : QF::FileSystem::OpenFile(m_maskOctreePath, QF::IFile::FILE_READ,
                                                            QF::Location::WorkingDir);
    if (!file.Valid())
      throw std::runtime_error(writes ? "cannot be opened for reading and writing"
                                      : "cannot be opened for reading");
    const uint64_t size = file.GetSize();
    bool headersFit = false;
    if (size >= ProjectIO::HEADERS_SIZE) {
      ProjectIO::FirstHeader first;
      file.Seek(0);
      first.Read(file);
      m_maskMainHeader.Read(file);
      m_maskFileHeader = glm::ivec2(int(first.magicInt), int(first.version));
      headersFit = first.magicInt == ProjectIO::IO_MAGIC_INT_MASK &&
                   first.version == kMaskVersion &&
                   m_maskMainHeader.blockSize == m_paddedBlockSize &&
                   m_maskMainHeader.pyramidHeight == m_pyramidHeight;
    }

    ProjectIO::Index index;
    uint32_t marker = 0;
    uint64_t offset = 0;
    // The minimum size also keeps size - 12 below from wrapping around.
    bool intact = headersFit && size >= ProjectIO::HEADERS_SIZE + ProjectIO::INDEX_FIXED_SIZE;
    if (intact) {
      // A file of 5104 bytes is read from 5092: the uint64 offset of the index, then its marker.
      // The offset has to lie between the headers and the end before ReadWholeIndex is given it.
      file.Seek(size - 12);
      intact = file.ReadUInt64(offset) && file.ReadUInt(marker) &&
               marker == ProjectIO::IO_INDEX_TABLE_DONE && offset >= ProjectIO::HEADERS_SIZE &&
               offset < size && ProjectIO::ReadWholeIndex(file, offset, size, offset, index) &&
               fits(index);
    }
    if (intact) {
      std::lock_guard<std::mutex> lock(m_maskFileMutex);
      m_maskIndex.offsets.swap(index.offsets);
      m_maskIndex.size = index.size;
      m_maskIndex.blocksPerFrame = index.blocksPerFrame;
      m_maskIndex.indexOffset = index.indexOffset;
      SerialiseMaskIndex(m_maskIndexBytes);
      // A failed backup is only reported, since the file itself has just proved readable.
      if (writes && !WriteMaskBackup(offset, size, m_maskIndexBytes))
        PrintFunc(2, "Mask file %s: %s", m_maskOctreePath.string().c_str(),
                  "its index backup could not be written");
      return;
    }

    // Recovery: the backup's index, if it is whole and describes a prefix of this file.
    bool recovered = false;
    if (headersFit && IsFile(backup)) {
      QF::FileHandle saved =
          QF::FileSystem::OpenFile(backup, QF::IFile::FILE_READ, QF::Location::WorkingDir);
      uint64_t savedOffset = 0, savedSize = 0;
      const uint64_t backupSize = saved.Valid() ? saved.GetSize() : 0;
      if (backupSize >= kBackupHeader + ProjectIO::INDEX_FIXED_SIZE) {
        saved.Seek(0);
        // The saved numbers must agree with the backup's own length. With savedOffset 5000 and
        // savedSize 5104 the index has 104 bytes, so the backup must have 120. A savedSize above
        // the present size means that the file has lost bytes the backup counts on.
        recovered =
            saved.ReadUInt64(savedOffset) && saved.ReadUInt64(savedSize) && savedSize <= size &&
            savedOffset >= ProjectIO::HEADERS_SIZE && savedOffset <= savedSize &&
            savedSize - savedOffset == backupSize - kBackupHeader &&
            ProjectIO::ReadWholeIndex(saved, kBackupHeader, backupSize, savedOffset, index) &&
            fits(index);
      }
      if (recovered) {
        std::string bytes;
        {
          // The bytes are made under the lock, so the file work below can run without it.
          std::lock_guard<std::mutex> lock(m_maskFileMutex);
          m_maskIndex.offsets = std::move(index.offsets);
          m_maskIndex.size = index.size;
          m_maskIndex.blocksPerFrame = index.blocksPerFrame;
          m_maskIndex.indexOffset = index.indexOffset;
          SerialiseMaskIndex(bytes);
        }
        // Demo mode (and a project that saves nothing) reads the backup's index and leaves
        // the file as it is.
        if (writes) {
          // The handle is closed before the path is resized, as an open handle can block the
          // change on Windows.
          file = QF::FileHandle();
          // What was appended after the backup was made is dropped: with the numbers above, a file
          // of 6000 bytes is cut to 5104 and its index is written again at 5000.
          std::filesystem::resize_file(m_maskOctreePath.string(), savedSize);
          QF::FileHandle cut = OpenForUpdate(m_maskOctreePath);
          cut.Seek(savedOffset);
          if (!cut.Valid() || !cut.Write(bytes.data(), bytes.size()))
            throw std::runtime_error("the recovered index could not be written");
          cut.Flush();
        }
        PrintFunc(0, "The .ovk file has been recovered with last backup.");
        return;
      }
    }
  } catch (const std::exception& e) {
    PrintFunc(2, "Mask file %s: %s", m_maskOctreePath.string().c_str(), e.what());
    m_maskFileBroken = true;
    return;
  }
  // A damaged file is the file's fault, not the engine's: a warning naming it.
  PrintFunc(1, "Ovk file is broken: %s (its masks are not read; the file is kept as it is)",
            m_maskOctreePath.string().c_str());
  m_maskFileBroken = true;
}

// Reserves room for the block's record under the lock and writes it after the lock is released.
// Blocks appended at the same time thus get separate ranges.
void OctreeDriver::AppendMaskBlock(int blockID) {
  if (IsMaskFileReadOnly() || !HasTree()) return;
  uint64_t offset = 0;
  const uint64_t payload = MaskPayloadSize(m_paddedBlockSize);
  {
    std::lock_guard<std::mutex> lock(m_maskFileMutex);
    // The index can be larger than the tree, so an id may pass this test and still be turned away
    // by the next one.
    if (blockID < 0 || blockID >= m_maskIndex.size) {
      OVASSERT(false, "Out of index.");
      return;
    }
    if (blockID >= m_nodeCount) {
      PrintFunc(1, "AppendMaskBlock: block %d is outside the tree.", blockID);
      return;
    }
    uint64_t& slot = m_maskIndex.offsets[size_t(blockID)];
    // A block that has a record keeps its place in the file, so a repeated call changes nothing.
    if (slot >= 2) return;
    // With the next record due at 4096, a slot of 0 becomes 4096 and a slot of 1 becomes 4097.
    offset = m_maskIndex.indexOffset;
    PrintFunc(0, "Offset for block %d set to %llu.", blockID, (unsigned long long)offset);
    // A stale block keeps its bit: it is still regenerated from its ancestor.
    slot = offset | (slot & 1);
    // The reserved range begins where the index was last due, so the index has to be written again
    // after the record, by AppendMaskOctreeIndex.
    m_maskIndex.indexOffset += payload + ProjectIO::RECORD_OVERHEAD;
  }
  std::shared_ptr<ROIManager> spare;
  // The mutex is free by now; a driver method such as MaskSlot called from here would otherwise
  // lock it twice.
  MaskWriter(spare).AppendMaskBlock(blockID, offset, payload);
}

void OctreeDriver::AppendMaskOctreeIndex(bool /*atIndexOffset*/) {
  // Both forms write the index where the next record would go and cut the file after it, so
  // a shorter record over an older index never leaves that index's trailer behind.
  if (IsMaskFileReadOnly() || !IsFile(m_maskOctreePath)) return;
  // Held until the end, so no slot or offset can change between making the bytes and writing them.
  // Failures are printed and not passed on to the caller.
  std::lock_guard<std::mutex> lock(m_maskFileMutex);
  std::string& bytes = m_maskIndexBytes;
  SerialiseMaskIndex(bytes);
  const uint64_t offset = m_maskIndex.indexOffset;
  const uint64_t end = offset + bytes.size();
  try {
    QF::FileHandle file = OpenForUpdate(m_maskOctreePath);
    if (!file.Valid()) throw std::runtime_error("cannot be opened for reading and writing");
    // When the file already ends at the right byte with the same index, it is not written again.
    // The size is tested first because it is cheaper than reading the bytes.
    bool current = file.GetSize() == end;
    if (current) {
      // Borrowed as scratch space; WriteMaskBackup fills it anew below.
      std::string& stored = m_maskBackupBytes;
      stored.resize(bytes.size());
      current = file.ReadAt(stored.data(), stored.size(), offset) && stored == bytes;
    }
    if (!current) {
      file.Seek(offset);
      if (!file.Write(bytes.data(), bytes.size())) throw std::runtime_error("index not written");
      file.Flush();
      // The size is taken while the file is open, and the cut is made by path once it is closed.
      const bool longer = file.GetSize() > end;
      file = QF::FileHandle();
      if (longer) std::filesystem::resize_file(m_maskOctreePath.string(), end);
    }
    // The backup comes last, so it describes an index that the file already holds.
    if (!WriteMaskBackup(offset, end, bytes))
      throw std::runtime_error("its index backup could not be written");
  } catch (const std::exception& e) {
    PrintFunc(2, "Mask file %s: %s", m_maskOctreePath.string().c_str(), e.what());
  }
}

// The slot must be 2 or more, as 0 and 1 would point at the file's headers. The raster is assigned
// only after all checks have passed, so a failed read leaves it untouched.
bool OctreeDriver::ReadMaskPayload(int blockID, uint64_t slot, Raster& raster) {
  // Drops the stale bit: a slot of 4097 is read at 4096.
  const uint64_t offset = slot & ~uint64_t(1);
  QF::FileHandle file =
      QF::FileSystem::OpenFile(m_maskOctreePath, QF::IFile::FILE_READ, QF::Location::WorkingDir);
  if (!file.Valid() || offset >= file.GetSize()) {
    OVASSERT(false, "Failed to read block %d at %lld", blockID, (long long)slot);
    return false;
  }
  ProjectIO::Record record;
  file.Seek(offset);
  if (!record.ReadHeader(file)) {
    OVASSERT(false, "Failed to read block %d at %lld", blockID, (long long)slot);
    return false;
  }
  // A record that is not one mask block, or that reaches past the file, is refused before its
  // payload is allocated.
  const uint64_t expected = MaskPayloadSize(m_paddedBlockSize);
  if (uint64_t(record.header.size) != expected ||
      offset + ProjectIO::RECORD_OVERHEAD + expected > file.GetSize() ||
      !record.ReadPayload(file)) {
    OVASSERT(false, "Failed to read block %lld", (long long)slot);
    return false;
  }
  // The two-argument shared_ptr shares ownership with record.data and points at its first byte, so
  // the payload can outlive the local record.
  raster = Raster::ConstructFromData(Raster::R16, m_paddedBlockSize,
                                     std::shared_ptr<uint8_t>(record.data, record.data.get()));
  return raster.Valid();
}

// The id must already have been checked, as LoadMaskBlocks does. A failed read keeps the texture
// the block had.
void OctreeDriver::ReadMaskBlock(int blockID) {
  Raster raster;
  if (!ReadMaskPayload(blockID, MaskSlot(blockID), raster)) return;
  VolumeTexture& texture = m_maskTextures[size_t(blockID)];
  // Taken before the raster is replaced, so that reading a block again does not count it twice.
  const bool had = texture.HasData();
  texture.SetRaster(std::move(raster));
  SetNearest(texture);
  if (!had && texture.HasData()) m_maskTextureCount += 1;
}

// Reads each valid id again even if its texture has data, so callers that want to spare the read
// test HasData first. A bad id does not stop the rest.
void OctreeDriver::LoadMaskBlocks(const std::vector<int>& blockIDs) {
  for (int id : blockIDs) {
    if (!IsMaskBlockID(id, "LoadMaskBlocks")) continue;
    if (MaskSlot(id) >= 2)
      ReadMaskBlock(id);
    else
      OVASSERT(false, "Mask block meta data is corrupted.");
  }
}

// Returns a separate texture and leaves m_maskTextures alone. A block without a record gives an
// empty grid of 4 x 4 x 4, while a failed read gives a texture with no raster.
VolumeTexture OctreeDriver::GetMaskBlockFromFile(int blockID) {
  Raster raster;
  const uint64_t slot = MaskSlot(blockID);
  // A negative id needs no test here, because MaskSlot returns 0 for it.
  if (slot >= 2 && blockID < m_nodeCount) {
    if (!ReadMaskPayload(blockID, slot, raster)) return VolumeTexture();
  } else {
    raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(4));
  }
  VolumeTexture texture;
  texture.SetRaster(std::move(raster));
  SetNearest(texture);
  return texture;
}

// Gives the position of the payload, past the record's header, whether or not the block is stale.
// Without a record the result is the bare slot, 0 or 1.
uint64_t OctreeDriver::GetOctreeBlockOffsetByID(int blockID) {
  const uint64_t slot = MaskSlot(blockID);
  if (slot >= 2) return (slot & ~uint64_t(1)) + m_recordHeaderSize;
  OVASSERT(false, "Mask block meta data is corrupted.");
  return slot;
}

// Nothing is loaded here: a block of the tree that has not been read yet is returned as it stands.
VolumeTexture OctreeDriver::GetMaskOctreeVoxelGrid(int blockID) {
  if (!IsMaskBlockID(blockID, "GetMaskOctreeVoxelGrid")) return VolumeTexture();
  return m_maskTextures[size_t(blockID)];
}
