// The managed host's application exports against the engine called directly, in the same run.
//
// - last frame: CSharp_CaptureManager_GetLastRaster of a 3840 x 2160 RGBA8 frame, freed with
//   CSharp_delete_Raster, against CaptureManager::GetLastRaster with a heap copy of the raster
//   handle, freed. The export hands out a raster that shares the frame's pixels, so no pixel
//   is copied at the boundary (target: ratio <= 1.5).
// - director callbacks: PerformVoidCallbackFloatArg through a callback object made and
//   connected by the host's exports (CSharp_new_CSharpCallback, director_connect), against a
//   virtual call into a C++ subclass whose override calls the same function pointer. Engine
//   holders call callbacks through the base pointer, so both sides are called that way
//   (target: ratio <= 1.5).
// Each reports "ratio" as our time over the peer's (lower is better).
#include <memory>

#include "benchutil.h"
#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "platform/csharpcallback.h"

extern "C" {
void* CSharp_CaptureManager_GetLastRaster(void* manager);
void CSharp_delete_Raster(void* raster);
void* CSharp_new_CSharpCallback();
void CSharp_delete_CSharpCallback(void* callback);
void CSharp_CSharpCallback_director_connect(void* callback, void (*perform)(),
                                            void (*text)(const char*), void (*number)(int),
                                            void (*fraction)(float), void (*cancel)());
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

// Calls per timed round: one virtual call is a few nanoseconds.
constexpr int kCallbackCalls = 100000;

float g_sum = 0;
void HostFloatDelegate(float value) { g_sum += value; }

// The peer: what a native listener written in C++ would be.
class NativeListener : public CSharpCallback {
 public:
  explicit NativeListener(void (*delegate)(float)) : m_delegate(delegate) {}
  void PerformVoidCallbackFloatArg(float value) override { m_delegate(value); }

 private:
  void (*m_delegate)(float);
};

// Through a base pointer the compiler cannot see past.
__attribute__((noinline)) void CallMany(CSharpCallback* callback) {
  for (int i = 0; i < kCallbackCalls; ++i) callback->PerformVoidCallbackFloatArg(float(i & 7));
}

void BM_DirectorFloatCallback(benchmark::State& state) {
  void* handle = CSharp_new_CSharpCallback();
  CSharp_CSharpCallback_director_connect(handle, nullptr, nullptr, nullptr, &HostFloatDelegate,
                                         nullptr);
  auto* director = static_cast<CSharpCallback*>(handle);
  std::unique_ptr<CSharpCallback> native = std::make_unique<NativeListener>(&HostFloatDelegate);
  OvBench::CompareWithPeer(
      state, [&] { CallMany(director); }, [&] { CallMany(native.get()); });
  benchmark::DoNotOptimize(g_sum);
  CSharp_delete_CSharpCallback(handle);
}
BENCHMARK(BM_DirectorFloatCallback)->Unit(benchmark::kMicrosecond);

}  // namespace
