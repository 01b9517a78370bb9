// Test helper: small files whose headers claim what no writer would produce, shared by the
// tests of the readers that must refuse them and by the fuzz corpus's reproducers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <glm/vec3.hpp>

namespace OvTest {

// A little-endian TIFF of one 8-bit min-is-black strip holding every row (16 stored bytes of
// 0x5A), for a page of `width` x `height` pixels of `samples` samples each, stored with
// `compression` (1: none).
std::string OneStripTiff(uint32_t width, uint32_t height, uint16_t samples = 1,
                         uint16_t compression = 1);
// A project file of one block whose headers describe 1024^3 8-bit voxels and whose root
// record claims that whole gigabyte from `stored` LZ4 bytes.
std::string GigabyteBlockProject(int32_t stored);
// The 24 bytes that open a raster file: type, size x, y, z, byte length, then the block
// header `stored` (the stored length, or -1 for raw voxels).
std::string RasterFileHeader(int32_t type, glm::ivec3 size, uint32_t length, int32_t stored);

// Ends a death test's child: runs `refusedRead` with room for what a read needs but not for
// the gigabyte a hostile header claims, and exits 0 with "refused 1" when it answered true
// without allocating that size ("allocated the claimed size" when it tried).
[[noreturn]] void ExitWhetherRefusedWithLittleRoom(const std::function<bool()>& refusedRead);

}  // namespace OvTest
