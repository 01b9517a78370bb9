// The remote volume reader over any replies of its service: the input is the replies by
// path (replyserver.h), served on loopback to the reader's real request path. The reader
// browses, opens channel "em" of "col/exp" on a 32 x 32 x 8 region, reads two blocks of
// it and, with two channels selected, one more. Every request is tried once. Nothing a
// service answers may crash the reader or make it throw.
#include <cstdint>
#include <string>

#include "configsettings/configmanager.h"
#include "foundation/voxels/readers/bossdbreader.h"
#include "fuzzsupport.h"
#include "replyserver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  OvFuzz::ReplyServer& server = OvFuzz::ReplyServer::Get();
  server.Serve(OvFuzz::SplitReplies(data, size));
  ConfigManager::m_variables.SetStringVariable("bossdbBaseUrl", server.Url() + "/v1");
  ConfigManager::m_variables.SetIntVariable("bossdbRetries", 1);
  ConfigManager::m_variables.SetIntVariable("bossdbRetryDelayMs", 0);

  BossDBReader reader;
  reader.GetCollections();
  reader.GetCollectionExperiments("col");
  reader.GetCollectionExperimentsChannels("col", "exp");
  reader.GetChannelBitDepth("col", "exp", "em");
  reader.OpenExperiment("col", "exp", "em", glm::ivec3(0), glm::ivec3(32, 32, 8));
  reader.GetVoxelDimensions();
  reader.GetVoxelUnit();
  reader.GetChannelNames();
  if (reader.GetTotalSize().x > 0) {
    reader.ReadBlock(glm::ivec3(0), glm::ivec3(16, 16, 8), 0);
    reader.ReadBlock(glm::ivec3(16, 0, 0), glm::ivec3(16, 32, 4), 0);
    reader.SetIncludedChannels({0, 1});
    reader.ReadBlock(glm::ivec3(0), glm::ivec3(8, 8, 2), 0);
  }
  return 0;
}
