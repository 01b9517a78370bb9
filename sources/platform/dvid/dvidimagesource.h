// Arbitrary-plane images of a remote DVID grayscale volume.
//
// A source is made from a DVID configuration (server address, repository node UUID and
// data instance name) and fills caller buffers with 8-bit grey values of any plane through
// the volume. The default maker gives the HTTP source (httpdvidsource.h) when all three are
// named, and otherwise a source whose every fetch throws `DvidError` with "DVID image service
// is not available in this build". Tests may install a maker of their own
// (`SetDvidSourceMaker`), such as the simulated source over a synthetic volume
// (simulateddvidsource.h).
// Thread safety: a source's fetch may run on any one thread at a time; the maker is set
// before any grabber asks for a source.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace Platform {

// Every failure of a DVID fetch.
class DvidError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DvidConfig {
  std::string server;
  std::string uuid;
  std::string instance;
};

class DvidImageSource {
 public:
  virtual ~DvidImageSource() = default;
  // Fills `buffer` with width x height grey values, row by row without padding: pixel (i, j)
  // lies at center + (i - width / 2) dim1 + (j - height / 2) dim2 in voxel coordinates.
  // `zoom` 0 is full resolution; `centerCut` asks for the centre first. Throws DvidError.
  virtual void FetchArbitraryPlane(int width, int height, const std::array<int, 3>& center,
                                   const std::array<double, 3>& dim1,
                                   const std::array<double, 3>& dim2, uint8_t* buffer, int zoom,
                                   bool centerCut) = 0;
};

using DvidSourceMaker = std::function<std::shared_ptr<DvidImageSource>(const DvidConfig&)>;

// A source for `config` from the installed maker (never null).
std::shared_ptr<DvidImageSource> MakeDvidImageSource(const DvidConfig& config);
// Replaces the maker; an empty one restores the default. Returns the previous one.
DvidSourceMaker SetDvidSourceMaker(DvidSourceMaker maker);

// The text of the default source's failure.
inline constexpr const char* kDvidUnavailable = "DVID image service is not available in this build";

}  // namespace Platform
