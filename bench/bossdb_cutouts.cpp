// BossDB cutouts over HTTPS from the test stub on loopback: 64 blocks of 64^3 8-bit voxels
// read through BossDBReader::ReadBlock (request service, two workers, Blosc into the block
// raster) against a bare libcurl easy handle fetching the same 64 cutouts one after another
// and blosc_decompress-ing each body (target: ratio <= 1.25).
#include <benchmark/benchmark.h>
#include <blosc.h>
#include <curl/curl.h>

#include <string>
#include <vector>

#include "benchutil.h"
#include "configsettings/configmanager.h"
#include "foundation/voxels/readers/bossdbreader.h"
#include "support/httpsstub.h"

namespace {

constexpr int kSide = 64;
constexpr int kBlocksPerAxis = 4;

Json::Value Answers() {
  const char* text = R"({
    "routes": {
      "/v1/collection/": [{"json": {"collections": ["col"]}}],
      "/v1/collection/col/experiment/exp/": [{"json": {"coord_frame": "frame", "channels": ["em"]}}],
      "/v1/collection/col/experiment/exp/channel/": [{"json": {"channels": ["em"]}}],
      "/v1/collection/col/experiment/exp/channel/em": [{"json": {"datatype": "uint8"}}],
      "/v1/coord/frame/": [{"json": {"x_start": 0, "x_stop": 1024, "y_start": 0, "y_stop": 1024,
                                     "z_start": 0, "z_stop": 1024}}]
    },
    "cutout": {"channels": {"em": {"dtype": "uint8"}}}
  })";
  return OvTest::JsonOf(text);
}

OvTest::HttpsStub& Stub() {
  static OvTest::HttpsStub stub(Answers());
  return stub;
}

size_t Append(char* data, size_t size, size_t count, void* body) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(body);
  bytes->insert(bytes->end(), data, data + size * count);
  return size * count;
}

void BM_Cutouts(benchmark::State& state) {
  OvTest::HttpsStub& stub = Stub();
  if (!stub.Ready()) {
    state.SkipWithError("the HTTPS stub did not start");
    return;
  }
  const std::string ca = OvTest::GetTestCertificates().caFile;
  ConfigManager::m_variables.SetStringVariable("webCaBundle", ca);
  ConfigManager::m_variables.SetStringVariable("bossdbBaseUrl", stub.BaseUrl());
  ConfigManager::m_variables.SetStringVariable("bossdbToken", "public");
  ConfigManager::m_variables.SetIntVariable("bossdbRetries", 5);
  ConfigManager::m_variables.SetIntVariable("bossdbRetryDelayMs", 5000);

  BossDBReader reader;
  reader.OpenExperiment("col", "exp", "em", glm::ivec3(0), glm::ivec3(kSide * kBlocksPerAxis));
  std::vector<glm::ivec3> offsets;
  for (int z = 0; z < kBlocksPerAxis; ++z)
    for (int y = 0; y < kBlocksPerAxis; ++y)
      for (int x = 0; x < kBlocksPerAxis; ++x) offsets.push_back(glm::ivec3(x, y, z) * kSide);

  CURL* handle = curl_easy_init();
  curl_easy_setopt(handle, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "Orvanta");
  curl_slist* headers = curl_slist_append(nullptr, "Authorization: Token public");
  headers = curl_slist_append(headers, "Accept: application/blosc");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  std::vector<uint8_t> body;
  std::vector<uint8_t> voxels(size_t(kSide) * kSide * kSide);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);

  bool ok = true;
  OvBench::CompareWithPeer(
      state,
      [&] {
        for (const glm::ivec3& offset : offsets) {
          const Raster block = reader.ReadBlock(offset, glm::ivec3(kSide), 0);
          ok &= block.Valid();
          benchmark::DoNotOptimize(block.GetScanLinePtr(0, 0));
        }
      },
      [&] {
        for (const glm::ivec3& o : offsets) {
          const auto range = [](int start) {
            return std::to_string(start) + ":" + std::to_string(start + kSide) + "/";
          };
          const std::string url = stub.BaseUrl() + "/cutout/col/exp/em/0/" + range(o.x) +
                                  range(o.y) + range(o.z) + "0:1/";
          body.clear();
          curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
          ok &= curl_easy_perform(handle) == CURLE_OK;
          ok &= blosc_decompress(body.data(), voxels.data(), voxels.size()) == int(voxels.size());
          benchmark::DoNotOptimize(voxels.data());
        }
      });
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
  if (!ok) state.SkipWithError("a cutout failed");
  state.SetItemsProcessed(state.iterations() * int64_t(offsets.size()));
}
BENCHMARK(BM_Cutouts)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
