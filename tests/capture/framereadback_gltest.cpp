// The read-back ring on the test context: pictures of three views of the bright block (an
// odd width, so that rows are padded) come back through the pixel-pack buffers byte for byte
// as the read that waits gives them, in the order started; a fourth read waits for room.
#include "capture/framereadback.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/frameapp.h"
#include "support/tempdir.h"

namespace {

class FrameReadbackTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    FrameAppTest::SetUp();
    SaveView();
  }
  void TearDown() override {
    RestoreView();
    FrameAppTest::TearDown();
  }
};

bool SamePixels(const Raster& a, const Raster& b) {
  return a.Valid() && b.Valid() && a.GetSize() == b.GetSize() &&
         a.GetDataType() == b.GetDataType() && a.GetDataSize() == b.GetDataSize() &&
         std::memcmp(a.GetScanLinePtr(0, 0), b.GetScanLinePtr(0, 0), a.GetDataSize()) == 0;
}

TEST_F(FrameReadbackTest, PicturesComeBackWholeAndInOrder) {
  OvTest::TempDir folder;
  OpenBrightBlockInView(folder.Path());
  QF::Camera* camera = App().GetCore()->GetCamera();
  const glm::ivec2 size(213, 120);
  FrameReadback ring;
  std::vector<Raster> waited;
  for (int view = 0; view < int(FrameReadback::kBuffers); ++view) {
    camera->SetViewDirection(glm::vec3(0.15f * float(view - 1), 1.0f, 0.0f));
    App().Update(0.0f);
    ASSERT_TRUE(App().OffScreenDraw(size, 60.0f));
    App().BindOffScreenPicture();
    waited.push_back(App().GrabScreen(size, false));
    App().BindOffScreenPicture();
    ASSERT_TRUE(ring.Start(size)) << view;
  }
  // The views differ, so a picture out of order would show.
  ASSERT_FALSE(SamePixels(waited[0], waited[1]));
  ASSERT_FALSE(SamePixels(waited[1], waited[2]));
  EXPECT_EQ(ring.GetPending(), FrameReadback::kBuffers);
  EXPECT_FALSE(ring.Start(size));
  for (size_t view = 0; view < waited.size(); ++view) {
    const Raster picture = ring.TakeOldest();
    ASSERT_EQ(picture.GetDataType(), Raster::RGB8);
    ASSERT_EQ(picture.GetSize(), glm::ivec3(size, 1));
    EXPECT_TRUE(SamePixels(picture, waited[view])) << "view " << view;
  }
  EXPECT_EQ(ring.GetPending(), 0u);
  EXPECT_FALSE(ring.TakeOldest().Valid());
  GLint packBuffer = -1;
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  EXPECT_EQ(packBuffer, 0);
}

}  // namespace
