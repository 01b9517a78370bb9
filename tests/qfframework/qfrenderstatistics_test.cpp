// Frame statistics: per-frame counters move to the last frame's values, and the frame rate
// is recomputed only once more than a second has gathered.
#include "qfframework/qfrenderstatistics.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderStatistics, TheRateChangesOnlyAfterMoreThanASecond) {
  RenderStatistics::EndFrame(2.0f);  // starts counting afresh whatever ran before
  const float before = RenderStatistics::GetFrameRate();
  for (int frame = 1; frame <= 4; ++frame) {
    RenderStatistics::EndFrame(0.25f);
    EXPECT_EQ(RenderStatistics::GetFrameRate(), before) << frame;
  }
  RenderStatistics::EndFrame(0.25f);
  EXPECT_FLOAT_EQ(RenderStatistics::GetFrameRate(), 4.0f);
  // Counting restarts: four more quarter seconds leave the rate as it is.
  for (int frame = 1; frame <= 4; ++frame) RenderStatistics::EndFrame(0.25f);
  EXPECT_FLOAT_EQ(RenderStatistics::GetFrameRate(), 4.0f);
}

TEST(RenderStatistics, CountsMoveToTheLastFrame) {
  RenderStatistics::EndFrame(0.0f);
  RenderStatistics::CountDrawCall();
  RenderStatistics::AddTriangles(20);
  RenderStatistics::CountDrawCall();
  RenderStatistics::AddTriangles(2);
  EXPECT_EQ(RenderStatistics::GetDrawCalls(), 2);
  RenderStatistics::EndFrame(0.01f);
  EXPECT_EQ(RenderStatistics::GetLastDrawCalls(), 2);
  EXPECT_EQ(RenderStatistics::GetLastTriangles(), 22);
  EXPECT_EQ(RenderStatistics::GetDrawCalls(), 0);
  EXPECT_EQ(RenderStatistics::GetTriangles(), 0);
  RenderStatistics::EndFrame(0.01f);
  EXPECT_EQ(RenderStatistics::GetLastDrawCalls(), 0);
}

}  // namespace
