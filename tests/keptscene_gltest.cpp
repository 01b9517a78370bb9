// KeptScene on a real context: what is kept and copied back is the eye target's colour, depth
// and stencil bit for bit; a scene is kept only after two frames drew the same key, given back
// only for that key and size; an eye target of other formats is refused without a GL error.
#include "keptscene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/gl/glloader.h"

#include "qfframework/qffbo.h"
#include "support/glcontext.h"

namespace {

constexpr int kWidth = 24, kHeight = 16;

class KeptSceneTest : public OvTest::GLContextTest {
 protected:
  // An eye target as the monitor's: sRGB colour with alpha, depth and stencil.
  static void MakeEye(QF::FBO& eye) {
    eye.SetStencil(true);
    ASSERT_EQ(eye.Init(kWidth, kHeight, true, true, true, true), 0);
  }
  // A scene: a colour, depth and stencil value per quarter of the target, told apart by `seed`.
  static void Paint(const QF::FBO& eye, int seed) {
    eye.Bind();
    glEnable(GL_SCISSOR_TEST);
    for (int q = 0; q < 4; ++q) {
      glScissor((q % 2) * kWidth / 2, (q / 2) * kHeight / 2, kWidth / 2, kHeight / 2);
      glClearColor(float((seed * 37 + q * 61) % 256) / 255.0f, float(q) / 4.0f, 0.5f,
                   float(seed % 3) / 2.0f);
      glClearDepth(double(q + seed % 5) / 10.0);
      glClearStencil(seed * 4 + q);
      glStencilMask(0xFF);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
  }
  // Colour bytes, then depth-stencil words, of the bound target.
  static std::vector<uint32_t> Read(const QF::FBO& eye) {
    std::vector<uint32_t> out(size_t(kWidth) * kHeight * 2);
    eye.BindRead();
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                 out.data() + size_t(kWidth) * kHeight);
    return out;
  }
};

TEST_F(KeptSceneTest, CopiesBackTheSceneOfItsKeyBitForBit) {
  QF::FBO eye;
  MakeEye(eye);
  KeptScene kept;
  const std::vector<uint8_t> key = {1, 2, 3}, other = {1, 2, 4};
  const uint32_t target = eye.GetFramebufferID();

  Paint(eye, 1);
  kept.Drawn(key, target, kWidth, kHeight);
  EXPECT_FALSE(kept.HasKept()) << "one frame of a key is not kept";
  Paint(eye, 1);
  const std::vector<uint32_t> scene = Read(eye);
  kept.Drawn(key, target, kWidth, kHeight);
  ASSERT_TRUE(kept.HasKept());

  // The volumes drawn over it change the eye; the kept scene comes back whole.
  Paint(eye, 2);
  EXPECT_FALSE(kept.Restore(other, target, kWidth, kHeight));
  EXPECT_FALSE(kept.Restore(key, target, kWidth, kHeight - 1)) << "another size";
  EXPECT_NE(Read(eye), scene) << "a refused restore leaves the eye as it was";
  // With sRGB writes and a scissor on, as a frame may leave them: the copy ignores both.
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 1, 1);
  glStencilMask(0);
  ASSERT_TRUE(kept.Restore(key, target, kWidth, kHeight));
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST)) << "the caller's state is put back";
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);
  EXPECT_EQ(Read(eye), scene);
  EXPECT_EQ(kept.GetRestoredCount(), 1);

  // A frame that cannot be described forgets it.
  kept.Drop();
  EXPECT_FALSE(kept.Restore(key, target, kWidth, kHeight));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(KeptSceneTest, AnEyeTargetOfOtherFormatsIsNeverKept) {
  QF::FBO eye;
  // Linear colour without stencil: a blit to or from the kept copy would convert or fail.
  ASSERT_EQ(eye.Init(kWidth, kHeight, true, true, true, false), 0);
  KeptScene kept;
  const std::vector<uint8_t> key = {7};
  for (int frame = 0; frame < 3; ++frame) {
    Paint(eye, 3);
    kept.Drawn(key, eye.GetFramebufferID(), kWidth, kHeight);
    EXPECT_FALSE(kept.Restore(key, eye.GetFramebufferID(), kWidth, kHeight));
  }
  EXPECT_FALSE(kept.HasKept());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
