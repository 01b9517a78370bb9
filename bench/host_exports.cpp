// The managed host's exports against the engine called directly, in the same run:
// - blocks: every block of an 8-bit project (block 64^3, pyramid height 2, 73 blocks) read
//   with CSharp_Project_GetBlockSynchronous and freed with CSharp_delete_Raster, against
//   Project::GetBlockSynchronous on the same open project. The export copies no voxels, so
//   only a small handle separates the two (target: ratio <= 1.05).
// - list reads: CSharp_IntList_getitem over a 1,000,000-element list, against a
//   non-inlined bounds-checked read of the same vector (target: ratio <= 1.5).
// Both report "ratio" as our time over the peer's (lower is better). Reads do not keep
// blocks, so every read decodes its block from the (warm) file.
#include <boost/filesystem/operations.hpp>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "benchutil.h"
#include "scratch.h"
#include "projectfileio/projectio.h"

extern "C" {
void* CSharp_Project_GetBlockSynchronous(void* project, int frame, int block, void* reservation,
                                         unsigned int cache);
void CSharp_delete_Raster(void* raster);
int CSharp_IntList_getitem(void* list, int index);
void SWIGRegisterExceptionArgumentCallbacks_libOrvanta(void (*)(const char*, const char*),
                                                       void (*)(const char*, const char*),
                                                       void (*)(const char*, const char*));

// The peer of a list read: the same bounds test and element read, kept out of line like an
// export is.
__attribute__((noinline)) int PeerGetItem(const std::vector<int>* list, int index) {
  if (index >= 0 && size_t(index) < list->size()) return (*list)[size_t(index)];
  return 0;
}
}

namespace {

namespace fs = boost::filesystem;

constexpr int kBlock = 64;
constexpr int kBlocks = 1 + 8 + 64;
constexpr uint64_t kBlockBytes = uint64_t(kBlock) * kBlock * kBlock;

void IgnoreArgumentException(const char*, const char*) {}

// Blocks LZ4 packs to about a third: smooth runs broken by noise.
fs::path WriteProject(const fs::path& folder) {
  ProjectIO::Project p = ProjectIO::CreateProject(folder, "bench");
  p.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(kBlock), 1, 2);
  std::mt19937 random(3);
  for (int b = 0; b < kBlocks; ++b) {
    Raster r = Raster::ConstructEmpty(Raster::R8, glm::ivec3(kBlock));
    uint8_t* v = r.GetScanLinePtr(0, 0);
    for (uint64_t i = 0; i < kBlockBytes; ++i)
      v[i] = i % 3 ? uint8_t(i / 97 + b) : uint8_t(random());
    p.AddBlock(r, 0, b, MemoryReservation(), false);
  }
  p.FinilizeConversion();
  const fs::path ovg = p.GetPathToOvgFile();
  p.Close();
  return ovg;
}

void BM_ReadAllBlocks(benchmark::State& state) {
  OvBench::Scratch scratch(true);
  ProjectIO::Project project = ProjectIO::OpenProject(WriteProject(scratch.path));
  if (project.GetStatus() != ProjectIO::PS_VALID) {
    state.SkipWithError("the project did not open");
    return;
  }
  MemoryReserver reserver = project.GetReserver();
  uint64_t checksum = 0;
  auto direct = [&] {
    for (int b = 0; b < kBlocks; ++b) {
      Raster r = project.GetBlockSynchronous(0, b, reserver.MakeReservation(kBlockBytes), false);
      checksum += r.GetScanLinePtr(kBlock - 1, kBlock - 1)[0];
    }
  };
  auto exported = [&] {
    for (int b = 0; b < kBlocks; ++b) {
      MemoryReservation share = reserver.MakeReservation(kBlockBytes);
      void* r = CSharp_Project_GetBlockSynchronous(&project, 0, b, &share, 0);
      checksum += static_cast<Raster*>(r)->GetScanLinePtr(kBlock - 1, kBlock - 1)[0];
      CSharp_delete_Raster(r);
    }
  };
  direct();  // the page cache holds the file from here on
  OvBench::CompareWithPeer(state, exported, direct);
  benchmark::DoNotOptimize(checksum);
  state.counters["blocks"] = kBlocks;
  project.Close();
}
BENCHMARK(BM_ReadAllBlocks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_IntListGetItem(benchmark::State& state) {
  SWIGRegisterExceptionArgumentCallbacks_libOrvanta(
      &IgnoreArgumentException, &IgnoreArgumentException, &IgnoreArgumentException);
  constexpr int kCount = 1000000;
  std::vector<int> list(kCount);
  for (int i = 0; i < kCount; ++i) list[size_t(i)] = i * 3;
  int64_t sum = 0;
  auto exported = [&] {
    for (int i = 0; i < kCount; ++i) sum += CSharp_IntList_getitem(&list, i);
  };
  auto peer = [&] {
    for (int i = 0; i < kCount; ++i) sum += PeerGetItem(&list, i);
  };
  OvBench::CompareWithPeer(state, exported, peer);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_IntListGetItem)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
