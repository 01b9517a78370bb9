// The TIFF reader over any file: description, channel names, and the planes of pages small
// enough to read. Refusals are the reader's exceptions by contract (caught here); a crash,
// a read outside a buffer or an allocation the file cannot justify is a fault.
#include <algorithm>
#include <cstdint>

#include "foundation/voxels/readers/tiffreader.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  const std::filesystem::path path = OvFuzz::Scratch() / "input.tif";
  OvFuzz::WriteBytes(path, data, size);
  try {
    TIFFReader reader;
    reader.OpenFile(path.string());
    const glm::ivec3 s = reader.GetSize();
    reader.GetChannelNames();
    reader.GetVoxelDimensions();
    // A page may legitimately describe a huge image; only small ones are read here.
    const uint64_t voxels = uint64_t(std::max(s.x, 0)) * uint64_t(std::max(s.y, 0));
    if (voxels == 0 || voxels > (uint64_t(1) << 22)) return 0;
    for (int z = 0; z < std::min(s.z, 4); ++z)
      reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(s.x, s.y, 1), 0);
  } catch (const TIFFReader::TIFFException<0>&) {
    // The reader's refusals; any other exception (an allocation failure) is a fault.
  } catch (const TIFFReader::TIFFException<1>&) {
  } catch (const TIFFReader::TIFFException<2>&) {
  } catch (const TIFFReader::TIFFException<3>&) {
  } catch (const TIFFReader::TIFFException<4>&) {
  }
  return 0;
}
