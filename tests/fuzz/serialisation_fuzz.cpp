// The serialisation reader and the file handle's typed reads over any bytes. The first byte
// chooses what is read; read errors are the serialisation error by contract (caught here),
// anything else (a crash, an undefined value, a huge allocation) is a fault.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/qfserialisationtypes.h"
#include "fuzzsupport.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"

namespace {

// Uses what was read, so that a value the type cannot hold (a bool byte other than 0 or 1)
// is loaded and reported.
template <typename T>
void Use(const T&) {}
void Use(bool value) {
  volatile bool sink = value;
  (void)sink;
}

template <typename T>
void ReadOne(const QF::FileHandle& file) {
  T value{};
  QFSerialisation::Read(file, value);
  Use(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  if (size < 1) return 0;
  const QF::FileHandle file(new QF::MemoryFile(data + 1, size - 1), "");
  try {
    switch (data[0] % 16) {
      case 0:
        ReadOne<bool>(file);
        break;
      case 1:
        ReadOne<int32_t>(file);
        break;
      case 2:
        ReadOne<double>(file);
        break;
      case 3:
        ReadOne<std::string>(file);
        break;
      case 4:
        ReadOne<std::vector<int32_t>>(file);
        break;
      case 5:
        ReadOne<std::vector<std::string>>(file);
        break;
      case 6:
        ReadOne<std::map<std::string, int32_t>>(file);
        break;
      case 7:
        ReadOne<std::map<int32_t, std::vector<std::string>>>(file);
        break;
      case 8:
        ReadOne<std::pair<std::string, glm::vec3>>(file);
        break;
      case 9:
        ReadOne<glm::mat4>(file);
        break;
      case 10:
        ReadOne<std::vector<glm::vec4>>(file);
        break;
      case 11:
        ReadOne<Raster>(file);
        break;
      case 12:
        ReadOne<std::vector<CountingPointManager::ColorPoint>>(file);
        break;
      case 13:
        ReadOne<std::map<std::string, OnionTrackingManager::OnionPointSeries>>(file);
        break;
      default: {
        // The handle's own reads: typed values, strings, compressed blocks.
        bool flag = false;
        int32_t count = 0;
        std::string text;
        if (file.ReadBool(flag) && file.ReadInt(count)) {
          volatile bool copy = flag;
          (void)copy;
          file.ReadString(text);
          const uint64_t claimed = uint64_t(uint32_t(count)) % (uint64_t(1) << 24);
          if (file.CompressedBlockFits(claimed)) {
            std::vector<uint8_t> block(claimed);
            file.ReadCompressed(block.data(), claimed);
          }
        }
        break;
      }
    }
  } catch (const std::runtime_error&) {
    // The serialisation error: refused input.
  }
  return 0;
}
