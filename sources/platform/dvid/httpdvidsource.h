// A DVID source over DVID's HTTP API: the pixels of a plane are read from the data instance
// as raw blocks, "GET <server>/api/node/<uuid>/<instance>/raw/0_1_2/<size>/<offset>" (x
// fastest, then y, then z), each pixel taking its nearest voxel as the simulated source does.
// The instance's type ("GET .../<instance>/info", asked once) says what a voxel is: 8-bit grey
// values ("uint8blk"), or 64-bit labels ("labelblk", "labelarray", "labelmap"), which show as
// `GreyOfLabel`; other types are refused. A plane whose box is small goes in one request; a larger
// or oblique one in tiles of 64 x 64 pixels, one box each.
//
// The server is "http://host[:port]" or "https://..." ("host:port" alone means http); the
// UUID and instance name go into the path percent-encoded and must not be empty, "." or
// "..". Replies are checked before use: a status other than 200, or a body shorter or longer
// than the box asked for, throws DvidError with one line saying so. TLS as the cloud back end
// does (platform/cloud/httpexchange.h).
// Thread safety: as DvidImageSource: one fetch at a time.
#pragma once

#include "platform/dvid/dvidimagesource.h"

namespace Platform {

class HttpDvidSource : public DvidImageSource {
 public:
  // Throws DvidError when the configuration cannot name a data instance.
  explicit HttpDvidSource(const DvidConfig& config);

  void FetchArbitraryPlane(int width, int height, const std::array<int, 3>& center,
                           const std::array<double, 3>& dim1, const std::array<double, 3>& dim2,
                           uint8_t* buffer, int zoom, bool centerCut) override;

  // Label 0 (no label) shows black; every other label a grey of 1 to 255 that differs from its
  // neighbouring IDs'.
  static uint8_t GreyOfLabel(uint64_t label);

  // Boxes above this many voxels are refused (a plane with long direction vectors).
  static constexpr int64_t kMaxBoxVoxels = int64_t(64) << 20;

 private:
  // Fills the pixels [i0, i1) x [j0, j1) from one box.
  void FetchTile(int width, int height, int i0, int i1, int j0, int j1,
                 const std::array<int, 3>& center, const std::array<double, 3>& dim1,
                 const std::array<double, 3>& dim2, uint8_t* buffer);

  // 1 for grey values, 8 for labels; asks the instance's type the first time.
  int BytesPerVoxel();

  std::string m_base;  // "<scheme>://<host>/api/node/<uuid>/<instance>/raw/0_1_2/"
  std::string m_info;  // the instance's type and settings
  std::string m_instance;
  int m_bytesPerVoxel = 0;
};

}  // namespace Platform
