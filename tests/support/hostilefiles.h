// Test helper: small files whose headers claim what no writer would produce, shared by the
// tests of the readers that must refuse them and by the fuzz corpus's reproducers.
#pragma once

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

namespace OvTest {

// A little-endian TIFF of one uncompressed 8-bit strip holding every row (16 bytes of 0x5A),
// for a page of `width` x `height` pixels.
std::string OneStripTiff(uint32_t width, uint32_t height);
// A project file of one block whose headers describe 1024^3 8-bit voxels and whose root
// record claims that whole gigabyte from `stored` LZ4 bytes.
std::string GigabyteBlockProject(int32_t stored);
// The 24 bytes that open a raster file: type, size x, y, z, byte length, then the block
// header `stored` (the stored length, or -1 for raw voxels).
std::string RasterFileHeader(int32_t type, glm::ivec3 size, uint32_t length, int32_t stored);

}  // namespace OvTest
