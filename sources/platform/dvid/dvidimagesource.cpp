/*
 * Chooses the plane source for a DVID configuration. An installed maker decides alone; without
 * one, a fully named instance gets an HTTP source. A maker's null result and a configuration the
 * HTTP source refuses both become sources that throw on fetch, so the caller gets a usable pointer
 * and meets the DvidError when it fetches. The maker is shared state behind one mutex.
 */
#include "platform/dvid/dvidimagesource.h"

#include "platform/dvid/httpdvidsource.h"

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

// A configuration that names no usable instance: every fetch says why.
class FailingDvidSource : public DvidImageSource {
 public:
  explicit FailingDvidSource(std::string why) : m_why(std::move(why)) {}
  void FetchArbitraryPlane(int, int, const std::array<int, 3>&, const std::array<double, 3>&,
                           const std::array<double, 3>&, uint8_t*, int, bool) override {
    throw DvidError(m_why);
  }

 private:
  const std::string m_why;
};

std::mutex g_makerLock;
DvidSourceMaker g_maker;

}  // namespace

std::shared_ptr<DvidImageSource> MakeDvidImageSource(const DvidConfig& config) {
  DvidSourceMaker maker;
  {
    // The maker is copied under the lock and called after the lock is gone, so a maker that itself
    // calls SetDvidSourceMaker does not deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_makerLock);
    maker = g_maker;
  }
  if (maker) {
    if (std::shared_ptr<DvidImageSource> source = maker(config)) return source;
    return std::make_shared<UnavailableDvidSource>();
  }
  // A source needs all three settings; one or two named leave the grabber a source that says
  // it cannot fetch.
  if (!config.server.empty() && !config.uuid.empty() && !config.instance.empty()) {
    try {
      return std::make_shared<HttpDvidSource>(config);
    } catch (const DvidError& error) {
      return std::make_shared<FailingDvidSource>(error.what());
    }
  }
  return std::make_shared<UnavailableDvidSource>();
}

DvidSourceMaker SetDvidSourceMaker(DvidSourceMaker maker) {
  std::lock_guard<std::mutex> lock(g_makerLock);
  return std::exchange(g_maker, std::move(maker));
}

}  // namespace Platform
