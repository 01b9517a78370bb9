/*
 * Turns a LIF file's XML description into plane positions and copies boxes of samples out of its
 * memory blocks. Opening has a fixed order: the state is cleared, the XML gives version, sizes,
 * channels and strides, and only then are the blocks walked, because the version decides how long
 * each block header is. A read uses both results: the frame picks a block, and channel offset plus
 * slice stride pick a plane in it.
 */
#include "foundation/voxels/readers/lifreader.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "printfunc.h"

namespace {

constexpr int32_t kTestValue = 0x70;

// Copies the bytes instead of casting the pointer, because header fields can sit unaligned, such
// as at offset 9. The value is taken in the machine's byte order, so the host must be
// little-endian.
template <typename T>
T LifLittle(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// Searches depth first, so the first match in document order wins. Without a match the node is
// null, and pugixml then yields empty attributes and children, which lets callers chain look-ups
// unchecked even on an empty document.
pugi::xml_node LifFirstElement(const pugi::xml_node& root, const char* name) {
  return root.find_node([name](const pugi::xml_node& node) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
  });
}

// Skips text and other non-element nodes, which would shift the positions that stand for axes and
// channels.
std::vector<pugi::xml_node> ElementChildren(const pugi::xml_node& parent) {
  std::vector<pugi::xml_node> children;
  for (pugi::xml_node child : parent.children())
    if (child.type() == pugi::node_element) children.push_back(child);
  return children;
}

}  // namespace

void LIFReader::Reset() {
  m_blocks.clear();
  m_channelOffsets.clear();
  m_sliceStride = 0;
  m_version = 0;
  m_storedChannels = 0;
  m_frameCount = 0;
  m_size = glm::ivec3(0);
  m_voxelSize = glm::vec3(0.0f);
  m_voxelUnit.clear();
  m_dataType = ProjectIO::UINT8;
}

void LIFReader::OpenFile(const std::string& path) {
  Reset();
  if (!m_file.Open(path)) {
    PRINTFUNC_LOCATED(2, "ERROR: Could not open specified LIF file");
    return;
  }
  uint8_t header[8];
  if (!m_file.ReadAt(0, header, sizeof(header))) {
    PRINTFUNC_LOCATED(2, "ERROR: Could not open specified LIF file");
    return;
  }
  if (LifLittle<int32_t>(header) != kTestValue)
    PRINTFUNC_LOCATED(
        2, "Incorrect test byte read before header of LIF file. Metadata is not guaranteed.");
  const int64_t length = LifLittle<int32_t>(header + 4);
  // The XML runs from offset 13 to 8 + L.
  pugi::xml_document document;
  // L counts from offset 8, so 5 of its bytes come before the XML: L = 105 gives 100 bytes,
  // offsets 13 to 112. A length that is too small or runs past the file leaves the document empty,
  // which ends in the no-image branch below.
  if (length >= 5 && uint64_t(8 + length) <= m_file.Size()) {
    std::vector<uint8_t> xml(static_cast<size_t>(length - 5));
    if (m_file.ReadAt(13, xml.data(), xml.size()))
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf16_le);
  }

  m_version = LifFirstElement(document, "LMSDataContainerHeader").attribute("Version").as_int();

  const std::vector<pugi::xml_node> channels =
      ElementChildren(LifFirstElement(document, "Channels"));
  const std::vector<pugi::xml_node> dimensions =
      ElementChildren(LifFirstElement(document, "Dimensions"));
  for (int axis = 0; axis < 3; ++axis) {
    if (axis >= int(dimensions.size())) {
      // A plane without a Z dimension is one slice deep.
      m_size[axis] = 1;
      continue;
    }
    m_size[axis] = std::max(0, dimensions[size_t(axis)].attribute("NumberOfElements").as_int());
    // strtod reads the whole length, exponent and sign included ("1.5e-05", "1.5e+03").
    const double length =
        std::strtod(dimensions[size_t(axis)].attribute("Length").value(), nullptr);
    m_voxelSize[axis] = m_size[axis] > 0 ? float(length) / float(m_size[axis]) : 0.0f;
  }
  if (channels.empty() || glm::any(glm::equal(m_size, glm::ivec3(0)))) {
    PrintFunc(2, "LIF file %s describes no image.", path.c_str());
    Reset();
    return;
  }
  m_storedChannels = int(channels.size());
  // A unit is a short name ("m", "um"); anything else is no unit.
  m_voxelUnit = dimensions.empty() ? "" : dimensions[0].attribute("Unit").value();
  if (m_voxelUnit.size() > 16 || std::any_of(m_voxelUnit.begin(), m_voxelUnit.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20;
      }))
    m_voxelUnit.clear();
  // One type serves all channels, chosen from the last one's bits: 12 gives UINT16, while a
  // missing attribute reads as 0 and gives UINT8.
  const int bits = channels.back().attribute("Resolution").as_int();
  m_dataType = bits <= 8 ? ProjectIO::UINT8 : bits <= 16 ? ProjectIO::UINT16 : ProjectIO::UINT32;

  // Plane positions: from the BytesInc attributes when the file has them, else interleaved
  // planes (every channel's slice 0, then every channel's slice 1, ...).
  const uint64_t plane = uint64_t(m_size.x) * uint64_t(m_size.y) *
                         Raster::GetBytesPerVoxel(ProjectIO::DataTypeAndChannelToRasterType(
                             m_dataType, ProjectIO::SingleChannel));
  const bool described = dimensions.size() >= 3 && !dimensions[2].attribute("BytesInc").empty() &&
                         std::all_of(channels.begin(), channels.end(), [](const pugi::xml_node& c) {
                           return !c.attribute("BytesInc").empty();
                         });
  // Interleaved example: 512 x 512 samples of 16 bits in 2 channels make planes of 524,288 bytes
  // and a stride of 1,048,576, so slice 3 of channel 1 starts at 3 * 1,048,576 + 524,288 =
  // 3,670,016.
  m_sliceStride = described ? dimensions[2].attribute("BytesInc").as_ullong()
                            : plane * uint64_t(m_storedChannels);
  for (int i = 0; i < m_storedChannels; ++i)
    m_channelOffsets.push_back(described ? channels[size_t(i)].attribute("BytesInc").as_ullong()
                                         : plane * uint64_t(i));

  m_frameCount = int(ElementChildren(LifFirstElement(document, "TimeStampList")).size());
  if (m_frameCount == 0) m_frameCount = 1;

  MapImageBlocks(uint64_t(8 + std::max<int64_t>(length, 0)));
}

void LIFReader::MapImageBlocks(uint64_t position) {
  // Each header is read at once; the walk never goes past the end of the file.
  while (position < m_file.Size()) {
    uint8_t header[4 + 4 + 1 + 8 + 1 + 4];
    // The header takes 18 bytes in version 1 and 22 in version 2, the size of the buffer. For
    // another version no size is read, so memorySize stays 0 and no block is recorded.
    const uint64_t sizeBytes = m_version == 1 ? 4 : m_version == 2 ? 8 : 0;
    const uint64_t headerBytes = 9 + sizeBytes + 1 + 4;
    if (!m_file.ReadAt(position, header, headerBytes)) return;
    int64_t memorySize = 0;
    if (sizeBytes == 4) memorySize = LifLittle<int32_t>(header + 9);
    if (sizeBytes == 8) memorySize = LifLittle<int64_t>(header + 9);
    const int32_t idCharacters = LifLittle<int32_t>(header + 9 + sizeBytes + 1);
    if (memorySize < 0 || idCharacters < 0) return;
    position += headerBytes + 2 * uint64_t(idCharacters);
    // Has to come before the subtraction below, which would wrap around if position lay past the
    // end.
    if (position > m_file.Size()) return;
    // Recorded before the length check, so a last block cut short by the end of the file still
    // counts as a frame.
    if (memorySize != 0) m_blocks.push_back(MemoryBlock{position, uint64_t(memorySize)});
    if (uint64_t(memorySize) > m_file.Size() - position) return;
    position += uint64_t(memorySize);
  }
}

Raster LIFReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  const std::vector<int> slots = ChannelSlots(m_includedChannels, m_storedChannels);
  if (slots.empty()) return Raster();
  std::vector<Raster> rasters = EmptySlotRasters(m_dataType, slots.size(), size);
  const Raster::DataType type = rasters[0].GetDataType();
  if (!rasters[0].Valid() || frame < 0 || size_t(frame) >= m_blocks.size())
    return CombineChannelSlots(rasters);

  const glm::ivec3 low = glm::max(offset, glm::ivec3(0));
  // Summed in 64 bits so that a large offset plus size cannot overflow. Offset -2 with size 5
  // gives low 0 and high 3, and the copy then starts at column 2 of the raster.
  const glm::ivec3 high(glm::min(glm::i64vec3(offset) + glm::i64vec3(size), glm::i64vec3(m_size)));
  if (glm::any(glm::greaterThanEqual(low, high))) return CombineChannelSlots(rasters);
  const MemoryBlock& block = m_blocks[size_t(frame)];
  const uint64_t sample = Raster::GetBytesPerVoxel(type);
  const uint64_t row = uint64_t(m_size.x) * sample;
  const uint64_t plane = row * uint64_t(m_size.y);
  const size_t copyBytes = size_t(uint64_t(high.x - low.x) * sample);

  // The rows a box needs of one plane, read at once into memory the thread keeps.
  thread_local std::vector<uint8_t> scratch;
  // Holds full image rows even for a narrower box: one read per plane is enough, and the copy
  // skips low.x samples in each row.
  scratch.resize(size_t(row * uint64_t(high.y - low.y)));
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    const int channel = slots[slot];
    if (channel < 0 || channel >= m_storedChannels) continue;
    for (int z = low.z; z < high.z; ++z) {
      const uint64_t start = m_channelOffsets[size_t(channel)] + uint64_t(z) * m_sliceStride;
      // A plane that is not wholly inside its memory block stays zero.
      if (start > block.size || plane > block.size - start) continue;
      if (!m_file.ReadAt(block.position + start + uint64_t(low.y) * row, scratch.data(),
                         scratch.size()))
        continue;
      for (int y = low.y; y < high.y; ++y)
        std::memcpy(rasters[slot].GetScanLinePtr(y - offset.y, z - offset.z) +
                        uint64_t(low.x - offset.x) * sample,
                    scratch.data() + uint64_t(y - low.y) * row + uint64_t(low.x) * sample,
                    copyBytes);
    }
  }
  return CombineChannelSlots(rasters);
}

DataProvider OpenLIF(std::string path) {
  auto reader = std::make_shared<LIFReader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}
