// The DICOM parser and series reader over any files (fuzzsupport.h SplitFiles): every
// file's header record, then the series opened and its first and last planes delivered.
// JPEG 2000 decoding errors and the series' refusals are the std::logic_error the reader
// documents (caught here); anything else is a fault, and so is a series that claims more
// samples than its files could hold (a header that lies must be refused before it is
// believed).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/voxels/readers/dicomreader.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  static const bool registered = (DICOMReader::RegisterDecoderCodecs(), true);
  (void)registered;
  std::vector<std::string> paths;
  for (const std::filesystem::path& path :
       OvFuzz::WriteFiles(OvFuzz::Scratch() / "series", OvFuzz::SplitFiles(data, size, 8)))
    paths.push_back(path.string());
  try {
    DICOMReader reader;
    for (const std::string& path : paths) {
      DICOMFileInfo info(path);
      if (reader.GetDICOMFileInfo(path, info)) {
        std::vector<uint8_t> bytes;
        // The pixel data of a small image, as the series reader reads it.
        if (info.GetDataSize() <= (1u << 22)) info.GetData(bytes);
      }
    }
    reader.OpenFiles(paths);
    reader.GetVoxelDimensions();
    reader.GetWindowString();
    const glm::ivec3 s = reader.GetSize();
    uint64_t held = 0;
    for (const std::string& path : paths) held += std::filesystem::file_size(path);
    const uint64_t claimed = uint64_t(std::max(0, s.x)) * uint64_t(std::max(0, s.y)) *
                             uint64_t(std::max(0, s.z)) * uint64_t(reader.GetFrameCount());
    // Compressed pixels may hold up to 1024 times their size, beyond a small image.
    if (claimed > (uint64_t(64) << 20) && claimed / 1024 > held) __builtin_trap();
    if (s.x < 1 || s.y < 1 || uint64_t(s.x) * uint64_t(s.y) > (uint64_t(1) << 22)) return 0;
    for (int z : {0, s.z - 1})
      reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(s.x, s.y, 1), reader.GetFrameCount() - 1);
  } catch (const std::logic_error&) {
    // A JPEG 2000 code stream that does not decode.
  }
  return 0;
}
