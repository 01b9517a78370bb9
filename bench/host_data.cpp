// The managed host's data exports against the engine called directly, in the same run.
// - TIFF blocks: every block of a 1024 x 1024 x 128 16-bit stack (256 MiB, one uncompressed
//   page per slice, read from a warm page cache) read with CSharp_DataProvider_ReadBlock and
//   freed with CSharp_delete_Raster, against DataProvider::ReadBlock on the same provider.
//   The TIFF reader delivers whole pages only (any smaller box is an empty raster and an
//   assertion), so the blocks are its 128 pages of 2 MiB each. The export copies no voxels:
//   only the handles of the arguments and the result separate the two (target: ratio <=
//   1.05).
// - zip entries: CSharp_ZipReader_OpenFile__SWIG_0 of a 64 MiB stored entry, freed with
//   CSharp_delete_FileHandle, against ZipReader::OpenFile on the same reader. The export
//   hands over the entry's handle without copying its bytes, so only the name's conversion
//   and a heap handle separate the two (target: ratio <= 1.05). The archive is read from
//   the (warm) page cache.
// Each reports "ratio" as our time over the peer's (lower is better).
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "benchutil.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "scratch.h"

extern "C" {
void* CSharp_new_ivec3(int x, int y, int z);
void CSharp_delete_ivec3(void* v);
void* CSharp_DataProvider_ReadBlock(void* provider, void* offset, void* size, int frame);
void CSharp_delete_Raster(void* raster);
void* CSharp_ZipReader_OpenFile__SWIG_0(void* reader, const char* name);
void CSharp_delete_FileHandle(void* handle);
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

// --- zip entries

namespace fs = boost::filesystem;

constexpr uint64_t kEntryBytes = uint64_t(64) << 20;
constexpr const char* kEntryName = "stored.raw";

// An archive of one stored (method 0) entry of kEntryBytes patterned bytes.
fs::path WriteStoredArchive(const fs::path& folder) {
  const fs::path archive = folder / "stored.zip";
  std::string bytes(kEntryBytes, '\0');
  for (uint64_t i = 0; i < kEntryBytes; ++i) bytes[i] = char(i * 131 + (i >> 12));
  QF::FileHandle output(new QF::DiskFile(archive, QF::IFile::FILE_WRITE), archive);
  QF::ZipWriter writer(output);
  writer.AddFile(std::string(kEntryName),
                 QF::FileHandle(new QF::MemoryFileNoCopy(bytes.data(), bytes.size()), ""), 0);
  writer.Finish();
  return archive;
}

void BM_ZipOpenStoredEntry(benchmark::State& state) {
  OvBench::Scratch scratch;
  const fs::path archive = WriteStoredArchive(scratch.path);
  QF::ZipReader reader(QF::FileHandle(new QF::DiskFile(archive, QF::IFile::FILE_READ), archive));
  if (!reader.IsValid() || reader.OpenFile(kEntryName).GetSize() != kEntryBytes) {
    state.SkipWithError("the archive did not open");
    return;
  }
  uint64_t checksum = 0;
  auto direct = [&] {
    QF::FileHandle entry = reader.OpenFile(kEntryName);
    checksum += entry.GetSize() + entry.GetPointerConst()[kEntryBytes - 1];
  };
  auto exported = [&] {
    void* h = CSharp_ZipReader_OpenFile__SWIG_0(&reader, kEntryName);
    const auto* entry = static_cast<const QF::FileHandle*>(h);
    checksum += entry->GetSize() + entry->GetPointerConst()[kEntryBytes - 1];
    CSharp_delete_FileHandle(h);
  };
  direct();  // the page cache holds the archive from here on
  OvBench::CompareWithPeer(state, exported, direct);
  benchmark::DoNotOptimize(checksum);
  state.counters["entry_MiB"] = double(kEntryBytes >> 20);
}
BENCHMARK(BM_ZipOpenStoredEntry)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
