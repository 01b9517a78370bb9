// The texture cache: shared while held, read again once released, missing files reported,
// and one context's textures never handed to another.
#include "qfframework/qftexture/qftexturemanager.h"

#include "platform/gl/glloader.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/glcontext.h"
#include "support/logcapture.h"
#include "support/pvr.h"
#include "support/resourcefolder.h"
#include "support/tempdir.h"

namespace {

class TextureManagerTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
  }
  static void Write(const std::string& name, const OvTest::PvrFile& file) {
    OvTest::WriteFile(OvTest::ResourceFolder() / "Textures" / name, file.Bytes());
  }
  static std::string FirstPixel(QF::Texture& texture) {
    std::string pixels(static_cast<size_t>(texture.GetWidth()) * texture.GetHeight() * 4, '\0');
    texture.Bind(0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    texture.Unbind();
    return pixels.substr(0, 4);
  }
  // The width the current context gives the texture's name (0 when it is no texture there).
  static GLint Width(QF::Texture& texture) {
    GLint width = 0;
    if (!glIsTexture(texture.GetID())) return 0;
    texture.Bind(0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    texture.Unbind();
    return width;
  }
  static GLint InternalFormat(QF::Texture& texture) {
    GLint format = 0;
    texture.Bind(0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    texture.Unbind();
    return format;
  }
};

TEST_F(TextureManagerTest, SharesATextureWhileItIsHeldAndReadsItAgainAfterwards) {
  QF::TextureManager& manager = QF::TextureManager::GetInstance();
  OvTest::PvrFile red = OvTest::PvrFile::Rgba(4, 4, 1);
  Write("a.pvr", red);
  auto first = manager.GetTexture("a.pvr", false);
  const std::string firstPixel = FirstPixel(*first);

  // Another file under the same name is not read while the texture is alive, and the later
  // request's sRGB flag is not looked at.
  OvTest::PvrFile other = OvTest::PvrFile::Rgba(4, 4, 2);
  other.data = std::string(other.data.size(), '\x11');
  Write("a.pvr", other);
  auto second = manager.GetTexture("a.pvr", true);
  EXPECT_EQ(second, first);
  EXPECT_EQ(FirstPixel(*second), firstPixel);
  EXPECT_EQ(InternalFormat(*second), GL_RGBA8);

  const GLuint oldName = first->GetID();
  first.reset();
  second.reset();
  EXPECT_FALSE(glIsTexture(oldName));
  auto third = manager.GetTexture("a.pvr", true);
  EXPECT_EQ(FirstPixel(*third), std::string(4, '\x11'));
  EXPECT_EQ(third->GetMipCount(), 2);
  EXPECT_EQ(InternalFormat(*third), GL_SRGB8_ALPHA8);
}

TEST_F(TextureManagerTest, AMissingFileIsReportedAndGivesAnImagelessTexture) {
  OvTest::LogCapture log;
  testing::internal::CaptureStdout();
  auto texture = QF::TextureManager::GetInstance().GetTexture("none.pvr", false);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(texture, nullptr);
  EXPECT_TRUE(log.Contains("Texture 'none.pvr' can not be found.")) << log.Text();
  EXPECT_TRUE(log.Contains("file.Valid()")) << log.Text();
  EXPECT_NE(texture->GetID(), static_cast<uint32_t>(-1));
  EXPECT_EQ(texture->GetWidth(), 0);
  // Cached like any other while held.
  EXPECT_EQ(QF::TextureManager::GetInstance().GetTexture("none.pvr", false), texture);
}

// A second application's window, as a started engine opens beside the first: a context of
// its own that shares no objects with the test's.
TEST_F(TextureManagerTest, AContextGetsItsOwnTextureWhileAnotherHoldsOne) {
  QF::TextureManager& manager = QF::TextureManager::GetInstance();
  Write("b.pvr", OvTest::PvrFile::Rgba(8, 8, 1));
  auto mine = manager.GetTexture("b.pvr", false);
  ASSERT_EQ(Width(*mine), 8);

  {
    OvTest::OtherContext other;
    ASSERT_TRUE(other.Ready());
    auto theirs = manager.GetTexture("b.pvr", false);
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(Width(*theirs), 8);
    EXPECT_EQ(manager.GetTexture("b.pvr", false), theirs);
    // That context ends: what it asks next (a later window may get the same handle) is read
    // again. Its textures go while it is still current, before it does.
    manager.ForgetContext();
    auto again = manager.GetTexture("b.pvr", false);
    EXPECT_NE(again, theirs);
    EXPECT_EQ(Width(*again), 8);
  }
  EXPECT_EQ(manager.GetTexture("b.pvr", false), mine);
  EXPECT_EQ(Width(*mine), 8);
}

}  // namespace
