#include "platform/dvid/dvidimagesource.h"

#include <mutex>
#include <utility>

namespace Platform {

namespace {

class UnavailableDvidSource : public DvidImageSource {
 public:
  void FetchArbitraryPlane(int, int, const std::array<int, 3>&, const std::array<double, 3>&,
                           const std::array<double, 3>&, uint8_t*, int, bool) override {
    throw DvidError(kDvidUnavailable);
  }
};

std::mutex g_makerLock;
DvidSourceMaker g_maker;

}  // namespace

std::shared_ptr<DvidImageSource> MakeDvidImageSource(const DvidConfig& config) {
  DvidSourceMaker maker;
  {
    std::lock_guard<std::mutex> lock(g_makerLock);
    maker = g_maker;
  }
  if (maker) {
    if (std::shared_ptr<DvidImageSource> source = maker(config)) return source;
  }
  return std::make_shared<UnavailableDvidSource>();
}

DvidSourceMaker SetDvidSourceMaker(DvidSourceMaker maker) {
  std::lock_guard<std::mutex> lock(g_makerLock);
  return std::exchange(g_maker, std::move(maker));
}

}  // namespace Platform
