/*
 * Fetches the video module's function table, expects an empty log and no null entry, and checks
 * that a second call returns the same table.
 */
#include "platform/videoencoders.h"

#include <gtest/gtest.h>

#include "support/logcapture.h"

namespace {

TEST(VideoEncoders, TheVideoModulesTableLoadsFromTheBuild) {
  OvTest::LogCapture log;
  const VideoModule::Table* table = Platform::VideoEncoders();
  ASSERT_NE(table, nullptr) << log.Text();
  EXPECT_EQ(log.Text(), "");
  // The casts let function pointers of different types share one array. The list is written by
  // hand, so an entry added to the table is checked only once it is added here.
  const void* const entries[] = {
      reinterpret_cast<const void*>(table->setLog),
      reinterpret_cast<const void*>(table->openMp3),
      reinterpret_cast<const void*>(table->encodeMp3),
      reinterpret_cast<const void*>(table->encodeMp3Rest),
      reinterpret_cast<const void*>(table->drainMp3),
      reinterpret_cast<const void*>(table->mp3SamplesEncoded),
      reinterpret_cast<const void*>(table->closeMp3),
      reinterpret_cast<const void*>(table->openMp4),
      reinterpret_cast<const void*>(table->mp4Facts),
      reinterpret_cast<const void*>(table->encodeMp4Picture),
      reinterpret_cast<const void*>(table->encodeMp4Audio),
      reinterpret_cast<const void*>(table->drainMp4),
      reinterpret_cast<const void*>(table->closeMp4)};
  for (const void* entry : entries) EXPECT_NE(entry, nullptr);
  EXPECT_EQ(Platform::VideoEncoders(), table);
}

}  // namespace
