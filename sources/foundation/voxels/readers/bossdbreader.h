// BossDBReader: a region of one channel of a remote BossDB experiment as a volume source.
//
// BossDB is a REST service for large volumes: it answers metadata requests with JSON and
// block requests (cutouts) with Blosc-compressed voxel arrays. The reader browses the
// service (collections, experiments, channels, bit depths) and, once opened on a channel
// and a box of its coordinate frame, reads any block of that box. Every request goes through
// the engine's request service (online/requestservice.h), a layer above this folder's
// natural floor: the reader needs nothing else of the online services.
//
// Endpoint and token come from the settings "bossdbBaseUrl" (default
// "https://api.bossdb.io/v1") and "bossdbToken" (default "public", the service's anonymous
// read token), which is sent as "Authorization: Token <token>" and never logged. Names are
// percent-encoded as one URL segment each; "", "." and ".." are refused.
//
// Reads: one cutout per channel and block, tried at most "bossdbRetries" times
// "bossdbRetryDelayMs" apart; after that the block reads as zeros with an error logged. A
// block the service refuses as too large (code 2000) is fetched as octants, recursively,
// from the calling thread. An axis of length 1 is never split. The split is bounded: at
// most three levels of octants, 256 cutout requests per block and channel (retries
// included) and 120 s from the first refusal; past a bound the read fails with one warning
// and an empty raster, and nothing is kept, so the block may be asked for again.
// Channels: the kept channels are the experiment's channels that are not 64-bit. Without a
// channel selection a read returns the opened channel (which must be of 8, 16 or 32 bits);
// a selection of up to four kept channels returns them interleaved, a kept channel of a
// type other than the opened one's reading as zeros (warned once). More than four entries,
// or an entry that is not a kept channel, give an empty raster.
// An unopened reader (service unreachable, bad names, a channel that cannot be read) has
// total size (0, 0, 0): every read then asserts and returns an empty raster.
//
// Thread safety: reads may run on several threads at once; opening and SetIncludedChannels
// change the reader and must not overlap reads. Every operation blocks its caller until its
// requests have been answered, at most 60 s per request.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>
#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/readersupport.h"

class BossDBReader : public IReader {
 public:
  BossDBReader();
  BossDBReader(const BossDBReader& other);
  BossDBReader& operator=(const BossDBReader& other);
  ~BossDBReader() override;

  // Browsing: the names the service lists; empty when the request failed (logged).
  std::vector<std::string> GetCollections();
  std::vector<std::string> GetCollectionExperiments(const std::string& collection);
  std::vector<std::string> GetCollectionExperimentsChannels(const std::string& collection,
                                                            const std::string& experiment);
  // 8, 16, 32 or 64 for "uint8" ... "uint64" in any case; 0 for another type or a failure.
  int GetChannelBitDepth(const std::string& collection, const std::string& experiment,
                         const std::string& channel);

  // Reads the experiment, its coordinate frame and its channels and fixes the region
  // `offset` + `size` of the frame. Leaves the reader unopened (total size 0, logged) when
  // a name is refused, the experiment has no channels or `channel` cannot be read.
  // REQUIRES: called once per reader.
  void OpenExperiment(const std::string& collection, const std::string& experiment,
                      const std::string& channel, glm::ivec3 offset, glm::ivec3 size);

  // The block `offset` (relative to the region), `size`, time point `frame`.
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  using IReader::ReadBlock;
  glm::ivec3 GetSize() const override { return m_size; }
  int GetFrameCount() const override { return 1; }
  using IReader::GetVoxelDimensions;
  // The frame's "x/y/z_voxel_size" as numbers; 1 for each that is missing.
  glm::vec3 GetVoxelDimensions() override;
  ProjectIO::DataType GetDataType() const override { return m_dataType; }
  // The channels a read returns, at most 4.
  ProjectIO::Channels GetChannelsCount() const override;
  bool HasSupportOfArbitraryReads() const override { return true; }
  // The kept channels, in the service's order.
  std::vector<std::string> GetChannelNames() override { return m_channelNames; }
  // Indices into the kept channels; an empty list reads the opened channel.
  void SetIncludedChannels(const std::vector<int>& channels) override;
  std::string GetVoxelUnit() const override { return m_voxelUnit; }

  // The extent of the coordinate frame (stop - start per axis); (0, 0, 0) when unopened.
  virtual glm::ivec3 GetTotalSize() const { return m_totalSize; }

 private:
  // One cutout of one channel; zeros after the last failed attempt.
  struct CutoutSource {
    std::string channel;
    int resolution = 0;
  };
  Json::Value GetJsonRequest(const std::string& url);
  // What the requests of one block may still cost (bossdbreader.cpp).
  struct CutoutBudget;
  // One box of a block, `depth` levels of octants below the block; an empty raster when a
  // bound of the split was reached (warned).
  Raster GetRasterFromRequest(const glm::ivec3& offset, const glm::ivec3& size, int frame,
                              const CutoutSource& source, Raster::DataType type,
                              CutoutBudget& budget, int depth);
  Raster GetRasterChunksFromRequest(const glm::ivec3& offset, const glm::ivec3& size, int frame,
                                    const CutoutSource& source, Raster::DataType type,
                                    CutoutBudget& budget, int depth);

  std::string m_collection;
  std::string m_experiment;
  std::string m_channel;
  Json::Value m_experimentInfo;
  Json::Value m_coordFrameInfo;
  std::vector<std::string> m_channelNames;
  std::vector<Json::Value> m_channelInfos;
  int m_channelsCount = 1;
  ProjectIO::DataType m_dataType = ProjectIO::UINT8;
  std::string m_voxelUnit;
  glm::ivec3 m_totalSize{0};
  glm::ivec3 m_offset{0};
  glm::ivec3 m_size{0};
  // The opened channel's resolution; -1 while unopened.
  int m_baseResolution = -1;
  WarnOnce m_warnOtherType;
};

// A provider over a new reader opened on `offset` + `size` of the channel's experiment. A
// region that does not fit the experiment's extent on every axis (an unopened reader has
// none) gives a provider without a source; a region that ends at the edge fits.
DataProvider GetBossDBDataProvider(const std::string& collection, const std::string& experiment,
                                   const std::string& channel, glm::ivec3 offset, glm::ivec3 size);
