#include "support/hostilefiles.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <new>

#include <glm/vec3.hpp>

namespace OvTest {

namespace {

std::string U16(uint16_t v) {
  return std::string(reinterpret_cast<const char*>(&v), 2);
}
std::string U32(uint32_t v) {
  return std::string(reinterpret_cast<const char*>(&v), 4);
}
std::string U64(uint64_t v) {
  return std::string(reinterpret_cast<const char*>(&v), 8);
}

}  // namespace

std::string OneStripTiff(uint32_t width, uint32_t height, uint16_t samples, uint16_t compression) {
  std::string b = std::string("II*\0", 4) + U32(8);
  const uint16_t entries = 9;
  const uint32_t data = 8 + 2 + entries * 12 + 4;
  b += U16(entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    b += U16(tag) + U16(type) + U32(1) + U32(value);
  };
  entry(256, 4, width);        // ImageWidth
  entry(257, 4, height);       // ImageLength
  entry(258, 3, 8);            // BitsPerSample
  entry(259, 3, compression);  // Compression
  entry(262, 3, 1);            // min-is-black
  entry(273, 4, data);         // StripOffsets
  entry(277, 3, samples);      // SamplesPerPixel
  entry(278, 4, 0xFFFFFFFFu);  // RowsPerStrip: every row in one strip
  entry(279, 4, 16);           // StripByteCounts
  b += U32(0);
  b.append(16, '\x5A');
  return b;
}

std::string GigabyteBlockProject(int32_t stored) {
  std::string f = U32(0x6E72766F) + U32(2);
  for (int32_t v : {1024, 1024, 1024, 1, 0, 1, 0}) f += U32(uint32_t(v));
  const uint64_t record = f.size();
  const std::string payload =
      U32(uint32_t(stored)) + U32(1u << 30) + std::string(size_t(stored), '\x1F');
  f += U32(0x75677666) + U32(uint32_t(payload.size())) + U32(0) + U32(0) + U32(0) + payload +
       U32(0x46687869);
  const uint64_t index = f.size();
  f += U32(1) + U32(1) + U32(1) + U64(record) + U64(index) + "INDX";
  return f;
}

std::string RasterFileHeader(int32_t type, glm::ivec3 size, uint32_t length, int32_t stored) {
  return U32(uint32_t(type)) + U32(uint32_t(size.x)) + U32(uint32_t(size.y)) +
         U32(uint32_t(size.z)) + U32(length) + U32(uint32_t(stored));
}

void ExitWhetherRefusedWithLittleRoom(const std::function<bool()>& refusedRead) {
  std::ifstream status("/proc/self/status");
  std::string line;
  uint64_t kib = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) kib = std::stoull(line.substr(7));
  const rlim_t room = rlim_t(kib) * 1024 + (rlim_t(256) << 20);
  struct rlimit limit = {room, room};
  setrlimit(RLIMIT_AS, &limit);
  bool refused = false;
  try {
    refused = refusedRead();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "allocated the claimed size\n");
  }
  std::fprintf(stderr, "refused %d\n", int(refused));
  std::fflush(stderr);
  _exit(refused ? 0 : 1);
}

}  // namespace OvTest
