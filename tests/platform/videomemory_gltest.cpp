// The real layer on a context that offers neither memory extension (Mesa's software
// renderer): it asks the setting and issues no query the driver would refuse.
#include "platform/videomemory.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "support/defaultsettings.h"
#include "support/glcontext.h"
#include "support/tempdir.h"

namespace {

class VideoMemoryGLTest : public OvTest::GLContextTest {};

TEST_F(VideoMemoryGLTest, AContextWithoutTheExtensionsGivesTheSetting) {
  std::string extensions;
  ASSERT_EQ(OvTest::RunCommand("glxinfo", &extensions), 0);
  ASSERT_EQ(extensions.find("GL_NVX_gpu_memory_info"), std::string::npos);
  ASSERT_EQ(extensions.find("GL_ATI_meminfo"), std::string::npos);

  OvTest::DefaultSettings settings;
  ConfigManager::SetIntVariable("freeVideoMemoryKiB", 1048576);
  int out[4] = {-1, -1, -1, -1};
  EXPECT_EQ(Platform::QueryFreeVideoMemoryKiB(out), 0);
  EXPECT_EQ(out[0], 1048576);
  EXPECT_TRUE(Platform::TexturesShareSystemMemory());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
