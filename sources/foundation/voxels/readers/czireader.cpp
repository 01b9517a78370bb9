/*
 * Reads a CZI file in two phases that share m_subBlocks. OpenFile checks the file header, takes
 * pixel type, extents, channel names, frame count and voxel size from the XML, and then has
 * ReadDirectory turn the directory into a flat list of sub-blocks. ReadBlock goes through that
 * list for each request, checks each overlapping sub-block against its own segment header and
 * copies the needed samples into one raster per channel slot. Reading blocks changes neither the
 * list nor the metadata fields, so all of them must be in place before the first read.
 */
#include "foundation/voxels/readers/czireader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <memory>

#include "printfunc.h"

namespace {

constexpr uint64_t kSegmentHeaderBytes = 32;
constexpr uint64_t kFileHeaderBytes = 80;
constexpr uint64_t kMetadataHeaderBytes = 256;
constexpr uint64_t kDirectoryHeaderBytes = 128;
// The fixed part of a directory entry; its dimension records follow directly, so entries vary in
// length. Five dimensions make an entry of 32 + 5 x 20 = 132 bytes.
constexpr uint64_t kEntryBytes = 32;
constexpr uint64_t kDimensionBytes = 20;
// A sub-block's fixed part (sizes and its copy of the directory entry) is padded to this.
constexpr uint64_t kSubBlockHeaderBytes = 256;
// Real files list about ten dimensions per entry; more means a damaged directory.
constexpr int32_t kMaxDimensions = 64;

enum CziSegmentKind {
  kFileSegment = 0,
  kDirectorySegment = 1,
  kSubBlockSegment = 2,
  kMetadataSegment = 3,
  kAttachmentSegment = 4,
  kAttachmentDirectorySegment = 5,
  kDeletedSegment = 6,
  kOtherSegment = 7,
};

// The 16-byte id, compared as a NUL-terminated string.
CziSegmentKind GetCziSegmentKind(const uint8_t* id) {
  // strnlen stops at 16, so an id that fills its field without a terminator is not read into the
  // size fields behind it.
  const std::string text(reinterpret_cast<const char*>(id),
                         strnlen(reinterpret_cast<const char*>(id), 16));
  if (text == "ZISRAWSUBBLOCK") return kSubBlockSegment;
  if (text == "ZISRAWATTACH") return kAttachmentSegment;
  if (text == "ZISRAWATTDIR") return kAttachmentDirectorySegment;
  if (text == "ZISRAWDIRECTORY") return kDirectorySegment;
  if (text == "DELETED") return kDeletedSegment;
  if (text == "ZISRAWMETADATA") return kMetadataSegment;
  if (text == "ZISRAWFILE") return kFileSegment;
  return kOtherSegment;
}

// Copies instead of casting the pointer, because fields lie at unaligned offsets such as 6 and 18.
// The bytes are not swapped, so the host must be little-endian like the file.
template <typename T>
T Little(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// Reads a file front to back through a buffer, so that the many small directory entries do
// not cost one system call each.
class SequentialReader {
 public:
  SequentialReader(const ReadOnlyFile& file, uint64_t position) : m_file(file), m_at(position) {}
  // Returns false at the end of the file or on a failed read. Part of the destination may be
  // filled by then, and the buffer may not match the file, so the caller must stop using the
  // reader.
  bool Read(void* destination, uint64_t bytes) {
    uint8_t* to = static_cast<uint8_t*>(destination);
    while (bytes > 0) {
      // The buffer starts empty, which makes the first call fill it.
      if (m_at < m_start || m_at >= m_start + m_buffer.size()) {
        if (m_at >= m_file.Size()) return false;
        m_start = m_at;
        m_buffer.resize(size_t(std::min<uint64_t>(kBufferBytes, m_file.Size() - m_at)));
        if (!m_file.ReadAt(m_start, m_buffer.data(), m_buffer.size())) return false;
      }
      const uint64_t offset = m_at - m_start;
      // A request may straddle two buffer fills: 32 bytes wanted with 16 left are copied as 16,
      // then the loop refills and copies the other 16.
      const uint64_t n = std::min<uint64_t>(bytes, m_buffer.size() - offset);
      std::memcpy(to, m_buffer.data() + offset, size_t(n));
      to += n;
      m_at += n;
      bytes -= n;
    }
    return true;
  }

 private:
  static constexpr uint64_t kBufferBytes = 1 << 20;
  // Only a reference, so the file must outlive the reader.
  const ReadOnlyFile& m_file;
  uint64_t m_at;
  uint64_t m_start = 0;
  std::vector<uint8_t> m_buffer;
};

// Searches depth first, so the first match in document order wins. A missing element gives a null
// node, whose text reads as "" or 0; callers rely on this and do not test for it.
pugi::xml_node FirstElement(const pugi::xml_node& root, const char* name) {
  return root.find_node([name](const pugi::xml_node& node) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
  });
}

// The first "Distance" element with that Id, in metres, as micrometres.
float DistanceMicrometres(const pugi::xml_node& root, const char* id) {
  const pugi::xml_node node = root.find_node([id](const pugi::xml_node& n) {
    return n.type() == pugi::node_element && std::strcmp(n.name(), "Distance") == 0 &&
           std::strcmp(n.attribute("Id").value(), id) == 0;
  });
  // The number is taken from the element's first child, whatever that child is called: 6.5e-8
  // becomes 0.065. A missing distance gives 0.
  return node.first_child().text().as_float() * 1e6f;
}

}  // namespace

void CZIReader::Reset() {
  m_subBlocks.clear();
  m_channelNames.clear();
  m_includedChannels.clear();
  m_storedChannels = 0;
  m_frameCount = 0;
  m_size = glm::ivec3(0);
  m_voxelSize = glm::vec3(0.0f);
  m_dataType = ProjectIO::UINT8;
  m_tiled = false;
}

bool CZIReader::OpenFile(const std::string& path) {
  // Clears the previous file's description first, so the early failures below can return without
  // cleaning up.
  Reset();
  m_path = path;
  if (!m_file.Open(path)) return false;
  uint8_t header[kSegmentHeaderBytes + kFileHeaderBytes];
  if (!m_file.ReadAt(0, header, sizeof(header)) || GetCziSegmentKind(header) != kFileSegment) {
    PRINTFUNC_LOCATED(1, "WARNING: Input file does not start with a ZISRAWFILE segment.");
    return false;
  }
  // Both positions are counted from the end of the segment header, which puts them at bytes 84 and
  // 92 of the file.
  const int64_t directoryPosition = Little<int64_t>(header + kSegmentHeaderBytes + 52);
  const int64_t metadataPosition = Little<int64_t>(header + kSegmentHeaderBytes + 60);
  if (directoryPosition <= 0 || uint64_t(directoryPosition) >= m_file.Size()) {
    PRINTFUNC_LOCATED(1, "WARNING: Missing subblock position.");
    return false;
  }
  if (metadataPosition <= 0 || uint64_t(metadataPosition) >= m_file.Size()) {
    PRINTFUNC_LOCATED(1, "WARNING: Missing metadata position.");
    return false;
  }

  // The metadata: a segment header, a 256-byte header whose first int32 is the XML size, the
  // XML. A size the file cannot hold leaves the document empty.
  pugi::xml_document document;
  {
    uint8_t segment[kSegmentHeaderBytes + kMetadataHeaderBytes];
    if (m_file.ReadAt(uint64_t(metadataPosition), segment, sizeof(segment))) {
      // A wrong id only warns. If no usable XML comes out of it, the pixel type is "" and opening
      // fails at that check.
      if (GetCziSegmentKind(segment) != kMetadataSegment)
        PrintFunc(1, "WARNING: wrong metadata position.");
      const int32_t xmlSize = Little<int32_t>(segment + kSegmentHeaderBytes);
      const uint64_t xmlAt = uint64_t(metadataPosition) + sizeof(segment);
      // The bounds are tested in this order so that the subtraction cannot wrap below zero.
      if (xmlSize > 0 && xmlAt <= m_file.Size() && uint64_t(xmlSize) <= m_file.Size() - xmlAt) {
        std::vector<uint8_t> xml(static_cast<size_t>(xmlSize));
        if (m_file.ReadAt(xmlAt, xml.data(), xml.size()))
          document.load_buffer(xml.data(), xml.size());
      }
    }
  }

  // Points into the document, so it is valid only while the document lives.
  const char* pixelType = FirstElement(document, "PixelType").text().get();
  if (std::strcmp(pixelType, "Gray8") == 0) {
    m_dataType = ProjectIO::UINT8;
  } else if (std::strcmp(pixelType, "Gray16") == 0) {
    m_dataType = ProjectIO::UINT16;
  } else if (std::strcmp(pixelType, "Gray32") == 0) {
    m_dataType = ProjectIO::UINT32;
  } else {
    PrintFunc(1, "CZI pixel type \"%s\" is not supported.", pixelType);
    Reset();
    return false;
  }
  m_size = glm::ivec3(std::max(0, FirstElement(document, "SizeX").text().as_int()),
                      std::max(0, FirstElement(document, "SizeY").text().as_int()),
                      std::max(0, FirstElement(document, "SizeZ").text().as_int()));
  // A missing SizeZ means a single plane, while X and Y may stay 0.
  if (m_size.z == 0) m_size.z = 1;
  m_storedChannels = std::max(1, FirstElement(document, "SizeC").text().as_int());
  // Names follow document order, and a channel without a Name adds an empty string. Nothing here
  // ties the number of names to SizeC.
  for (pugi::xml_node channel : FirstElement(document, "Channels").children())
    m_channelNames.push_back(channel.attribute("Name").value());
  m_frameCount = 1;
  // The text is never null, so a missing element gives '\0' and one frame. SizeT counts only when
  // this flag is set: SizeT 20 with "false" still gives one frame.
  const char first = FirstElement(document, "TimeSeries").text().get()[0];
  if (first == '1' || first == 't' || first == 'T' || first == 'y' || first == 'Y')
    m_frameCount = std::max(1, FirstElement(document, "SizeT").text().as_int());
  // The element's presence decides, not its content.
  m_tiled = bool(FirstElement(document, "TileAcquisitionMode"));
  m_voxelSize = glm::vec3(DistanceMicrometres(document, "X"), DistanceMicrometres(document, "Y"),
                          DistanceMicrometres(document, "Z"));
  // Only Z gets a default. X stays 0 without a scaling, which GetVoxelUnit uses to report no unit.
  if (m_voxelSize.z == 0.0f) m_voxelSize.z = 1.0f;

  ReadDirectory(uint64_t(directoryPosition));
  return true;
}

// Returns false only when the directory header cannot be read. Entries gathered before a truncated
// or damaged one are kept.
bool CZIReader::ReadDirectory(uint64_t position) {
  uint8_t header[kSegmentHeaderBytes + kDirectoryHeaderBytes];
  if (!m_file.ReadAt(position, header, sizeof(header))) return false;
  if (GetCziSegmentKind(header) != kDirectorySegment)
    PrintFunc(1, "WARNING: Incorrect directory segment ID.");
  // No more entries than the rest of the file can hold.
  const uint64_t room = (m_file.Size() - position - sizeof(header)) / kEntryBytes;
  // Limits a damaged count: with 1,600,000 bytes left, at most 50,000 entries are tried. A
  // negative count runs no iteration.
  const int64_t count =
      std::min<int64_t>(Little<int32_t>(header + kSegmentHeaderBytes), int64_t(room));

  SequentialReader reader(m_file, position + sizeof(header));
  std::vector<uint8_t> dimensions;
  for (int64_t i = 0; i < count; ++i) {
    uint8_t entry[kEntryBytes];
    if (!reader.Read(entry, sizeof(entry))) break;
    const int32_t dimensionCount = Little<int32_t>(entry + 28);
    // No dimension records follow such an entry, so the reader already stands at the next one.
    if (dimensionCount == 0) continue;
    // Checked before the count sizes a buffer. With a wrong count the start of the next entry is
    // unknown, so the walk ends here instead of skipping one entry.
    if (dimensionCount < 0 || dimensionCount > kMaxDimensions) {
      PrintFunc(1, "CZI directory of %s is damaged after %lld entries.", m_path.c_str(),
                static_cast<long long>(i));
      break;
    }
    // Sized exactly, because the byte count also enters dataOffset below: 10 dimensions give 16 +
    // 32 + 200 = 248, padded to 256, while 11 give 268 and push the data back.
    dimensions.resize(size_t(dimensionCount) * kDimensionBytes);
    if (!reader.Read(dimensions.data(), dimensions.size())) break;

    SubBlock block;
    block.position = Little<int64_t>(entry + 6);
    block.compression = Little<int32_t>(entry + 18);
    // Dimensions by name, since files list them in different orders (X, Y, C, Z, T).
    for (int32_t d = 0; d < dimensionCount; ++d) {
      const uint8_t* at = dimensions.data() + size_t(d) * kDimensionBytes;
      const int32_t start = Little<int32_t>(at + 4);
      const int32_t size = Little<int32_t>(at + 8);
      const int32_t stored = Little<int32_t>(at + 16);
      // Channel and frame take only the start, so a sub-block belongs to one of each.
      switch (at[0]) {
        case 'X':
          block.start.x = start, block.size.x = size, block.storedSize.x = stored;
          break;
        case 'Y':
          block.start.y = start, block.size.y = size, block.storedSize.y = stored;
          break;
        case 'Z':
          block.start.z = start, block.size.z = size, block.storedSize.z = stored;
          break;
        case 'C':
          block.channel = start;
          break;
        case 'T':
          block.frame = start;
          break;
        default:
          break;
      }
    }
    // The sub-block's header copies the entry; the metadata follows the fixed part.
    block.dataOffset =
        kSegmentHeaderBytes +
        std::max<uint64_t>(kSubBlockHeaderBytes, 16 + kEntryBytes + dimensions.size());
    // Entries dropped here do not influence the origin computed below.
    if (block.position <= 0 || uint64_t(block.position) >= m_file.Size()) continue;
    m_subBlocks.push_back(block);
  }
  if (!m_subBlocks.empty()) {
    // The minimum covers every kept sub-block, including those that reads skip, so the origin is
    // the same for all frames and channels. Tiles starting at X -512 and 0 move to 0 and 512; Z
    // keeps its listed start.
    glm::i64vec3 minimum = m_subBlocks.front().start;
    for (const SubBlock& b : m_subBlocks) minimum = glm::min(minimum, b.start);
    for (SubBlock& b : m_subBlocks) b.start -= glm::i64vec3(minimum.x, minimum.y, 0);
  }
  return true;
}

// Samples that no usable sub-block covers keep the values EmptySlotRasters gave them.
Raster CZIReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  const std::vector<int> slots = ChannelSlots(m_includedChannels, m_storedChannels);
  if (slots.empty()) return Raster();
  std::vector<Raster> rasters = EmptySlotRasters(m_dataType, slots.size(), size);
  const Raster::DataType type = rasters[0].GetDataType();
  if (!rasters[0].Valid()) return CombineChannelSlots(rasters);
  const uint64_t sampleBytes = Raster::GetBytesPerVoxel(type);
  // 64-bit corners keep offset plus size from overflowing.
  const glm::i64vec3 boxLow(offset), boxHigh = glm::i64vec3(offset) + glm::i64vec3(size);

  // Sub-block data is read into memory the thread keeps from block to block.
  thread_local std::vector<uint8_t> scratch;
  // Sub-blocks are copied in directory order, so where two overlap the later one overwrites the
  // earlier.
  for (const SubBlock& block : m_subBlocks) {
    if (block.frame != frame) continue;
    if (std::find(slots.begin(), slots.end(), block.channel) == slots.end()) continue;
    const glm::i64vec3 low = glm::max(block.start, boxLow);
    const glm::i64vec3 high = glm::min(block.start + glm::i64vec3(block.size), boxHigh);
    // Ranges are half-open, so a sub-block that merely touches the box is passed over before any
    // disk access.
    if (glm::any(glm::greaterThanEqual(low, high))) continue;

    // Only plain samples are read: the sizes must agree with the data the segment holds.
    uint8_t header[kSegmentHeaderBytes + 16];
    const glm::i64vec3 extent(block.size);
    const uint64_t rowBytes = uint64_t(extent.x) * sampleBytes;
    const uint64_t expected = rowBytes * uint64_t(extent.y) * uint64_t(extent.z);
    // The header buffer is filled only if this whole chain holds, which is why the two sizes below
    // are read from it only when usable is true.
    bool usable = block.compression == 0 && block.storedSize == block.size &&
                  glm::all(glm::greaterThan(extent, glm::i64vec3(0))) &&
                  m_file.ReadAt(uint64_t(block.position), header, sizeof(header)) &&
                  GetCziSegmentKind(header) == kSubBlockSegment;
    const int32_t metadataBytes = usable ? Little<int32_t>(header + kSegmentHeaderBytes) : 0;
    const int64_t dataBytes = usable ? Little<int64_t>(header + kSegmentHeaderBytes + 8) : 0;
    usable = usable && metadataBytes >= 0 && uint64_t(dataBytes) == expected;
    const uint64_t dataAt = uint64_t(block.position) + block.dataOffset + uint64_t(metadataBytes);
    usable = usable && dataAt <= m_file.Size() && expected <= m_file.Size() - dataAt;
    if (!usable) {
      m_skipWarning("CZI sub-block at %lld skipped.", static_cast<long long>(block.position));
      continue;
    }

    // Stored rows come bottom-up: image row y of the block is stored row (h - 1 - y), and
    // each stored row holds the block's slices one after another. Only the stored rows the
    // box needs are read.
    const int64_t firstRow = extent.y - (high.y - block.start.y);
    // With a block 100 rows high starting at y 0 and a box covering y 10 to 29, the stored rows
    // are 70 to 89.
    const int64_t lastRow = extent.y - 1 - (low.y - block.start.y);
    // One stored row across all slices. The read therefore includes every slice, even if the box
    // wants only one.
    const uint64_t rowGroup = rowBytes * uint64_t(extent.z);
    scratch.resize(size_t(uint64_t(lastRow - firstRow + 1) * rowGroup));
    if (!m_file.ReadAt(dataAt + uint64_t(firstRow) * rowGroup, scratch.data(), scratch.size())) {
      m_skipWarning("CZI sub-block at %lld skipped.", static_cast<long long>(block.position));
      continue;
    }
    const size_t copyBytes = size_t(uint64_t(high.x - low.x) * sampleBytes);
    // No break after a match, since the same channel may fill several slots.
    for (size_t slot = 0; slot < slots.size(); ++slot) {
      if (slots[slot] != block.channel) continue;
      for (int64_t z = low.z; z < high.z; ++z) {
        for (int64_t y = low.y; y < high.y; ++y) {
          // In the example above, y 10 is stored row 89, the 20th row in scratch, and y 29 is row
          // 70, the first.
          const int64_t row = extent.y - 1 - (y - block.start.y);
          const uint8_t* from = scratch.data() + uint64_t(row - firstRow) * rowGroup +
                                uint64_t(z - block.start.z) * rowBytes +
                                uint64_t(low.x - block.start.x) * sampleBytes;
          uint8_t* to = rasters[slot].GetScanLinePtr(int(y - boxLow.y), int(z - boxLow.z)) +
                        uint64_t(low.x - boxLow.x) * sampleBytes;
          std::memcpy(to, from, copyBytes);
        }
      }
    }
  }
  return CombineChannelSlots(rasters);
}

// Judges by directory fields alone, without touching the file; sub-blocks that fail the segment
// checks in ReadBlock are not counted.
int CZIReader::GetUndecodedSubBlockCount() const {
  int count = 0;
  for (const SubBlock& block : m_subBlocks)
    if (block.compression != 0 || block.storedSize != block.size) ++count;
  return count;
}

DataProvider OpenCZI(std::string path) {
  auto reader = std::make_shared<CZIReader>();
  // After a failed opening the reader has size 0 and no frames, so callers must look at those to
  // notice the failure.
  reader->OpenFile(path);
  return DataProvider(reader);
}
