#include "foundation/voxels/imageprocessing/filters/ifilter.h"

#include <gtest/gtest.h>

#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"
#include "support/logcapture.h"

namespace {

// The asynchronous entry points are not implemented by any filter: each reports, in order,
// and nothing else happens.
TEST(IFilter, AsyncEntryPointsReportAndDoNothing) {
  DistanceFieldFilter filter(glm::vec3(1.0f), 0.5f);
  OvTest::LogCapture log;
  filter.ApplyAsync();
  EXPECT_FALSE(filter.IsAsyncDone());
  filter.FinishAsync();
  std::vector<std::string> messages;
  for (const std::string& line : log.Lines())
    if (line.find("asyc") != std::string::npos || line.find("async") != std::string::npos)
      if (line.rfind("W: No", 0) == 0) messages.push_back(line.substr(3));
  EXPECT_EQ(messages, (std::vector<std::string>{"No async implemented", "No asyc implemented",
                                                "No async implemented"}));
}

}  // namespace
