// The managed host's application exports against the engine called directly, in the same run.
//
// - last frame: CSharp_CaptureManager_GetLastRaster of a 3840 x 2160 RGBA8 frame, freed with
//   CSharp_delete_Raster, against CaptureManager::GetLastRaster with a heap copy of the raster
//   handle, freed. The export hands out a raster that shares the frame's pixels, so no pixel
//   is copied at the boundary (target: ratio <= 1.5).
// Each reports "ratio" as our time over the peer's (lower is better).
#include <memory>

#include "benchutil.h"
#include "capture/capturemanager.h"
#include "capture/capturereciever.h"

extern "C" {
void* CSharp_CaptureManager_GetLastRaster(void* manager);
void CSharp_delete_Raster(void* raster);
}

namespace {

// The peer: the member call and a heap copy of its result, as a host's handle would be, kept
// out of line as an export is.
__attribute__((noinline)) Raster* PeerLastRaster(const CaptureManager* manager) {
  return new Raster(manager->GetLastRaster());
}

void BM_CaptureLastRaster(benchmark::State& state) {
  CaptureManager manager(nullptr);
  const glm::ivec2 size(3840, 2160);
  manager.SetReciever(std::make_shared<DroneCaptureReciever>(size));
  const Raster frame = Raster::ConstructEmpty(Raster::RGBA8, glm::ivec3(size, 1));
  manager.DeliverFrame(frame);
  // The frame's pixels are the ones the host receives.
  void* shared = CSharp_CaptureManager_GetLastRaster(&manager);
  const bool sharesPixels =
      static_cast<Raster*>(shared)->GetScanLinePtr(0, 0) == const_cast<Raster&>(frame).GetScanLinePtr(0, 0);
  CSharp_delete_Raster(shared);
  if (!sharesPixels) {
    state.SkipWithError("the export copied the frame's pixels");
    return;
  }
  OvBench::CompareWithPeer(
      state,
      [&] {
        void* raster = CSharp_CaptureManager_GetLastRaster(&manager);
        benchmark::DoNotOptimize(raster);
        CSharp_delete_Raster(raster);
      },
      [&] {
        Raster* raster = PeerLastRaster(&manager);
        benchmark::DoNotOptimize(raster);
        delete raster;
      });
}
BENCHMARK(BM_CaptureLastRaster);

}  // namespace
