// The managed host's data exports against the engine called directly, in the same run.
// - TIFF blocks: every block of a 1024 x 1024 x 128 16-bit stack (256 MiB, one uncompressed
//   page per slice, read from a warm page cache) read with CSharp_DataProvider_ReadBlock and
//   freed with CSharp_delete_Raster, against DataProvider::ReadBlock on the same provider.
//   The TIFF reader delivers whole pages only (any smaller box is an empty raster and an
//   assertion), so the blocks are its 128 pages of 2 MiB each. The export copies no voxels:
//   only the handles of the arguments and the result separate the two (target: ratio <=
//   1.05).
// Reports "ratio" as our time over the peer's (lower is better).
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "benchutil.h"
#include "foundation/voxels/tiffreader.h"
#include "scratch.h"

extern "C" {
void* CSharp_new_ivec3(int x, int y, int z);
void CSharp_delete_ivec3(void* v);
void* CSharp_DataProvider_ReadBlock(void* provider, void* offset, void* size, int frame);
void CSharp_delete_Raster(void* raster);
}

namespace {

constexpr int kWidth = 1024, kHeight = 1024, kDepth = 128;
const glm::ivec3 kTiffBlock(kWidth, kHeight, 1);

// The stack, slice z holding (x + 3y + 7z) mod 65536 so that no page repeats another.
std::string WriteStack(const boost::filesystem::path& folder) {
  const std::string path = (folder / "stack-1024x1024x128.tif").string();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return "";
  std::vector<uint16_t> row(kWidth);
  for (int z = 0; z < kDepth; ++z) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, z, kDepth);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) row[size_t(x)] = uint16_t(x + 3 * y + 7 * z);
      if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
        TIFFClose(tif);
        return "";
      }
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return path;
}

void BM_ReadTiffBlocks(benchmark::State& state) {
  OvBench::Scratch scratch;
  const std::string path = WriteStack(scratch.path);
  if (path.empty()) {
    state.SkipWithError("the stack was not written");
    return;
  }
  DataProvider provider = OpenTIFF(path);
  if (provider.GetSize() != glm::ivec3(kWidth, kHeight, kDepth)) {
    state.SkipWithError("the stack did not open");
    return;
  }
  std::vector<glm::ivec3> offsets;
  for (int z = 0; z < kDepth; z += kTiffBlock.z)
    for (int y = 0; y < kHeight; y += kTiffBlock.y)
      for (int x = 0; x < kWidth; x += kTiffBlock.x) offsets.emplace_back(x, y, z);

  uint64_t checksum = 0;
  auto direct = [&] {
    for (const glm::ivec3& offset : offsets) {
      Raster r = provider.ReadBlock(offset, kTiffBlock, 0);
      checksum += r.GetScanLinePtr(kTiffBlock.y - 1, kTiffBlock.z - 1)[0];
    }
  };
  void* size = CSharp_new_ivec3(kTiffBlock.x, kTiffBlock.y, kTiffBlock.z);
  auto exported = [&] {
    for (const glm::ivec3& offset : offsets) {
      void* at = CSharp_new_ivec3(offset.x, offset.y, offset.z);
      void* r = CSharp_DataProvider_ReadBlock(&provider, at, size, 0);
      checksum += static_cast<Raster*>(r)->GetScanLinePtr(kTiffBlock.y - 1, kTiffBlock.z - 1)[0];
      CSharp_delete_Raster(r);
      CSharp_delete_ivec3(at);
    }
  };
  OvBench::CompareWithPeer(state, exported, direct);
  CSharp_delete_ivec3(size);
  benchmark::DoNotOptimize(checksum);
  state.counters["blocks"] = double(offsets.size());
}
BENCHMARK(BM_ReadTiffBlocks)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
