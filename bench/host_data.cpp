// The managed host's data exports against the engine called directly, in the same run:
// - zip entries: CSharp_ZipReader_OpenFile__SWIG_0 of a 64 MiB stored entry, freed with
//   CSharp_delete_FileHandle, against ZipReader::OpenFile on the same reader. The export
//   hands over the entry's handle without copying its bytes, so only the name's conversion
//   and a heap handle separate the two (target: ratio <= 1.05).
// Each reports "ratio" as our time over the peer's (lower is better). The archive is read
// from the (warm) page cache.
#include <boost/filesystem/operations.hpp>
#include <cstdint>
#include <string>

#include "benchutil.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "scratch.h"

extern "C" {
void* CSharp_ZipReader_OpenFile__SWIG_0(void* reader, const char* name);
void CSharp_delete_FileHandle(void* handle);
}

namespace {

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
