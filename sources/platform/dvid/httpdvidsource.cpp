/*
 * Reads any plane through a remote volume by asking for axis-aligned voxel boxes and picking the
 * nearest voxel of each pixel out of them. The constructor builds the URLs without touching the
 * network; a fetch then decides between one box and many tiles, and each tile sends its own
 * request and writes its own part of the caller's buffer. The voxel size is learned by the first
 * tile that needs it and kept for later fetches. A failure throws out of the tile loop, so pixels
 * of earlier tiles stay written.
 */
#include "platform/dvid/httpdvidsource.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include <json/value.h>

#include "platform/cloud/httpcloud.h"
#include "platform/cloud/httpexchange.h"
#include "qfframework/qfjson.h"

namespace Platform {

namespace {

constexpr int kDvidTile = 64;
// 8,388,608 voxels: a 512 x 512 plane goes in one request while its box is at most 32 voxels deep,
// since 512 * 512 * 32 is exactly this.
constexpr int64_t kDvidWholePlaneVoxels = int64_t(8) << 20;

// Dots are left as they are by percent-encoding, so "." and ".." would act as path steps in the
// URL, and an empty value would leave an empty segment.
std::string DvidComponent(const std::string& value, const char* what) {
  if (value.empty() || value == "." || value == "..")
    throw DvidError(std::string("the DVID ") + what + " \"" + value + "\" names nothing");
  return Cloud::UriEncode(value);
}

std::array<int, 3> DvidVoxel(int i, int j, int width, int height, const std::array<int, 3>& center,
                             const std::array<double, 3>& dim1, const std::array<double, 3>& dim2) {
  // The halves are integer divisions: width 5 gives u from -2 to 2, width 4 gives -2 to 1. Box
  // bounds and pixel lookup both go through this function, so they round alike; a lookup computed
  // differently could fall outside the box.
  const double u = i - width / 2, v = j - height / 2;
  std::array<int, 3> voxel{};
  for (size_t k = 0; k < 3; ++k) voxel[k] = int(std::lround(center[k] + u * dim1[k] + v * dim2[k]));
  return voxel;
}

}  // namespace

HttpDvidSource::HttpDvidSource(const DvidConfig& config) {
  std::string server = config.server;
  if (server.find("://") == std::string::npos) server = "http://" + server;
  const Cloud::Endpoint endpoint = Cloud::Endpoint::Parse(server);
  if (!endpoint.valid)
    throw DvidError("the DVID server \"" + config.server + "\" is not an http or https address");
  // Of the server setting, just the parsed scheme and authority enter the URLs.
  const std::string instance = endpoint.scheme + "://" + endpoint.authority + "/api/node/" +
                               DvidComponent(config.uuid, "UUID") + "/" +
                               DvidComponent(config.instance, "data instance") + "/";
  m_base = instance + "raw/0_1_2/";
  m_info = instance + "info";
  m_instance = config.instance;
}

uint8_t HttpDvidSource::GreyOfLabel(uint64_t label) {
  if (label == 0) return 0;
  // Fibonacci hashing: neighbouring IDs get far-apart greys, none of them 0.
  return uint8_t(1 + ((label * 0x9E3779B97F4A7C15ull) >> 56) % 255);
}

int HttpDvidSource::BytesPerVoxel() {
  // Zero means not yet known. Each failure below throws before the member is set, so the next
  // fetch asks again.
  if (m_bytesPerVoxel) return m_bytesPerVoxel;
  Cloud::HttpCall call;
  call.method = "GET";
  call.url = m_info;
  call.maxBody = 1u << 20;
  const Cloud::HttpReply reply = Cloud::PerformHttp(call);
  if (!reply.transportError.empty())
    throw DvidError("DVID request failed: " + reply.transportError);
  Json::Value info;
  std::string reason;
  // The body is parsed for status 200 alone. With another status `info` stays null and `type`
  // empty, which leads to the status error further down.
  if (reply.status == 200 && !QF::ParseJson(reply.body, info, &reason))
    throw DvidError("the DVID data instance \"" + m_instance + "\" answered no JSON: " + reason);
  std::string type;
  // Each level is checked before it is indexed, because JsonCpp does not accept a member lookup on
  // a value that is neither object nor null.
  if (info.isObject() && info["Base"].isObject() && info["Base"]["TypeName"].isString())
    type = info["Base"]["TypeName"].asString();
  if (type == "uint8blk") {
    m_bytesPerVoxel = 1;
  } else if (type == "labelblk" || type == "labelarray" || type == "labelmap") {
    m_bytesPerVoxel = 8;
  } else if (reply.status != 200) {
    throw DvidError("DVID answered status " + std::to_string(reply.status) +
                    " for the data instance \"" + m_instance + "\"");
  } else {
    throw DvidError("the DVID data instance \"" + m_instance + "\" is " +
                    (type.empty() ? "of no known type" : "a " + type) +
                    ", neither grayscale nor labels");
  }
  return m_bytesPerVoxel;
}

void HttpDvidSource::FetchArbitraryPlane(int width, int height, const std::array<int, 3>& center,
                                         const std::array<double, 3>& dim1,
                                         const std::array<double, 3>& dim2, uint8_t* buffer, int,
                                         bool) {
  if (width <= 0 || height <= 0) return;
  // The whole plane's box when it is thin (an axis-aligned slice), tiles otherwise.
  std::array<int, 3> low{}, high{};
  for (size_t k = 0; k < 3; ++k) {
    // A voxel coordinate is linear in i and j before rounding, so its extremes over the plane lie
    // at the four corner pixels.
    low[k] = std::min({DvidVoxel(0, 0, width, height, center, dim1, dim2)[k],
                       DvidVoxel(width - 1, 0, width, height, center, dim1, dim2)[k],
                       DvidVoxel(0, height - 1, width, height, center, dim1, dim2)[k],
                       DvidVoxel(width - 1, height - 1, width, height, center, dim1, dim2)[k]});
    high[k] = std::max({DvidVoxel(0, 0, width, height, center, dim1, dim2)[k],
                        DvidVoxel(width - 1, 0, width, height, center, dim1, dim2)[k],
                        DvidVoxel(0, height - 1, width, height, center, dim1, dim2)[k],
                        DvidVoxel(width - 1, height - 1, width, height, center, dim1, dim2)[k]});
  }
  const int64_t whole =
      int64_t(high[0] - low[0] + 1) * (high[1] - low[1] + 1) * (high[2] - low[2] + 1);
  if (whole <= kDvidWholePlaneVoxels)
    return FetchTile(width, height, 0, width, 0, height, center, dim1, dim2, buffer);
  // Tiles at the right and bottom edge are clipped: width 100 gives columns [0, 64) and [64, 100).
  for (int j = 0; j < height; j += kDvidTile)
    for (int i = 0; i < width; i += kDvidTile)
      FetchTile(width, height, i, std::min(width, i + kDvidTile), j,
                std::min(height, j + kDvidTile), center, dim1, dim2, buffer);
}

void HttpDvidSource::FetchTile(int width, int height, int i0, int i1, int j0, int j1,
                               const std::array<int, 3>& center, const std::array<double, 3>& dim1,
                               const std::array<double, 3>& dim2, uint8_t* buffer) {
  // The box of the tile's pixels: the nearest voxels of a plane lie within it, and rounding
  // is monotonic, so the corners bound it.
  std::array<int, 3> low{}, high{};
  bool first = true;
  // The ranges are half-open, so the last pixel is i1 - 1. A tile one pixel wide visits the same
  // column twice, which does no harm.
  for (const int i : {i0, i1 - 1})
    for (const int j : {j0, j1 - 1}) {
      const std::array<int, 3> v = DvidVoxel(i, j, width, height, center, dim1, dim2);
      for (size_t k = 0; k < 3; ++k) {
        low[k] = first ? v[k] : std::min(low[k], v[k]);
        high[k] = first ? v[k] : std::max(high[k], v[k]);
      }
      first = false;
    }
  const std::array<int64_t, 3> size = {int64_t(high[0]) - low[0] + 1, int64_t(high[1]) - low[1] + 1,
                                       int64_t(high[2]) - low[2] + 1};
  const int64_t voxels = size[0] * size[1] * size[2];
  // Checked before the byte length is computed and before a request is sent. At the limit of
  // 67,108,864 voxels, labels already take 512 MiB.
  if (voxels > kMaxBoxVoxels)
    throw DvidError("DVID box of " + std::to_string(voxels) + " voxels refused: more than " +
                    std::to_string(kMaxBoxVoxels));
  const int bytes = BytesPerVoxel();
  const int64_t length = voxels * bytes;
  Cloud::HttpCall call;
  call.method = "GET";
  call.url = m_base + std::to_string(size[0]) + "_" + std::to_string(size[1]) + "_" +
             std::to_string(size[2]) + "/" + std::to_string(low[0]) + "_" + std::to_string(low[1]) +
             "_" + std::to_string(low[2]);
  call.maxBody = size_t(length);
  const Cloud::HttpReply reply = Cloud::PerformHttp(call);
  // Tested ahead of the transport error so that an oversized reply is reported as such.
  if (reply.tooLong)
    throw DvidError("DVID reply longer than the " + std::to_string(length) + " bytes asked for");
  if (!reply.transportError.empty())
    throw DvidError("DVID request failed: " + reply.transportError);
  if (reply.status != 200)
    throw DvidError("DVID answered status " + std::to_string(reply.status) + ": " +
                    reply.body.substr(0, 200));
  // The indexing below relies on this exact length: every voxel of the box is present, so `at`
  // needs no check of its own.
  if (int64_t(reply.body.size()) != length)
    throw DvidError("DVID reply of " + std::to_string(reply.body.size()) + " bytes where " +
                    std::to_string(length) + " were asked for");
  const auto* box = reinterpret_cast<const uint8_t*>(reply.body.data());
  for (int j = j0; j < j1; ++j)
    for (int i = i0; i < i1; ++i) {
      const std::array<int, 3> v = DvidVoxel(i, j, width, height, center, dim1, dim2);
      // x runs fastest: in a box of size 4 x 3 x 2, the voxel at offset (1, 2, 1) is at (1 * 3 +
      // 2) * 4 + 1 = 21 of 24.
      const size_t at = size_t(((int64_t(v[2]) - low[2]) * size[1] + (v[1] - low[1])) * size[0] +
                               (v[0] - low[0]));
      // Rows are spaced by the full plane width, not the tile's, so each tile lands in its own
      // place.
      uint8_t& pixel = buffer[size_t(j) * size_t(width) + size_t(i)];
      if (bytes == 1) {
        pixel = box[at];
      } else {
        uint64_t label = 0;  // little-endian, as DVID sends labels
        // Starts at the highest byte: bytes 01 02 followed by six zeros give 0x0201, or 513.
        for (int b = 7; b >= 0; --b) label = (label << 8) | box[at * 8 + size_t(b)];
        pixel = GreyOfLabel(label);
      }
    }
}

}  // namespace Platform
