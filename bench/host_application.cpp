// The managed host's application-side exports against the engine called directly, in the
// same run (ratio = our time over the peer's, lower is better):
// - director callbacks: PerformVoidCallbackFloatArg through a callback object made and
//   connected by the host's exports (CSharp_new_CSharpCallback, director_connect), against a
//   virtual call into a C++ subclass whose override calls the same function pointer. Engine
//   holders call callbacks through the base pointer, so both sides are called that way
//   (target: ratio <= 1.5).
#include <memory>

#include "benchutil.h"
#include "platform/csharpcallback.h"

extern "C" {
void* CSharp_new_CSharpCallback();
void CSharp_delete_CSharpCallback(void* callback);
void CSharp_CSharpCallback_director_connect(void* callback, void (*perform)(),
                                            void (*text)(const char*), void (*number)(int),
                                            void (*fraction)(float), void (*cancel)());
}

namespace {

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
