#include "support/maskoctreefile.h"

#include "support/gridproject.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace OvTest {

namespace {

template <typename T>
void Put(std::ofstream& out, T value) {
  out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

void MaskOctreeFile::SetLeaves(const glm::ivec3& projectBlockSize,
                               const std::function<uint16_t(const glm::ivec3&)>& label) {
  const int leaves = 1 << (3 * height);
  const int first = (leaves - 1) / 7;
  for (int u = 0; u < leaves; ++u) {
    const glm::ivec3 origin = LeafCell(u, height) * projectBlockSize;
    Raster block = EmptyBlock();
    for (int z = 0; z < projectBlockSize.z; ++z)
      for (int y = 0; y < projectBlockSize.y; ++y) {
        uint8_t* row = block.GetScanLinePtr(y, z);
        for (int x = 0; x < projectBlockSize.x; ++x) {
          const uint16_t v = label(origin + glm::ivec3(x, y, z));
          std::memcpy(row + 2 * size_t(x), &v, 2);
        }
      }
    blocks[{0, first + u}] = block;
  }
}

bool MaskOctreeFile::Write(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  Put<uint32_t>(out, 0x5EDA8A6Du);  // the mask file's magic
  Put<uint32_t>(out, 2);
  Put<int32_t>(out, blockSize.x);
  Put<int32_t>(out, blockSize.y);
  Put<int32_t>(out, blockSize.z);
  Put<int32_t>(out, frames);
  Put<int32_t>(out, height);
  Put<int32_t>(out, 1);  // channels
  Put<int32_t>(out, 1);  // 16-bit labels
  int64_t perFrame = 0;
  for (int64_t l = 0, p = 1; l <= height; ++l, p *= 8) perFrame += p;
  int64_t size = 1;
  while (size < perFrame * frames) size *= 2;
  std::vector<uint64_t> offsets(size_t(size), 0);
  for (const auto& [key, raster] : blocks) {
    const auto [frame, block] = key;
    offsets[size_t(frame * perFrame + block)] = uint64_t(out.tellp());
    const uint32_t length = uint32_t(raster.GetDataSize());
    Put<uint32_t>(out, 0x75677666u);
    Put<int32_t>(out, int32_t(length));
    Put<int32_t>(out, frame);
    Put<int32_t>(out, block);
    Put<int32_t>(out, 2);  // a mask payload: raw bytes
    out.write(reinterpret_cast<const char*>(raster.GetScanLinePtr(0, 0)), length);
    Put<uint32_t>(out, 0x46687869u);
  }
  for (const auto& [frame, block] : represented) offsets[size_t(frame * perFrame + block)] |= 1;
  const uint64_t indexOffset = uint64_t(out.tellp());
  Put<int32_t>(out, int32_t(size));
  Put<int32_t>(out, int32_t(perFrame));
  Put<int32_t>(out, int32_t(size));
  out.write(reinterpret_cast<const char*>(offsets.data()), std::streamsize(offsets.size() * 8));
  Put<uint64_t>(out, indexOffset);
  Put<uint32_t>(out, 0x58444E49u);  // "INDX"
  return bool(out);
}

}  // namespace OvTest
