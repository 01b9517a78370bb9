// Off-screen pictures of the application on the test context: stills read back as OpenGL
// holds them, foveation restored whatever happens, the stereo panorama's faces and table, and
// the room's cube map checked with ImageMagick.
#include "ovapplication.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "configsettings/configmanager.h"
#include "core.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "support/frameapp.h"
#include "support/tempdir.h"

namespace {

using OvTest::FrameApp;

// A volume project whose drawing fails.
class ThrowingProject : public VoxelProject {
 public:
  void OnNonUIRender(int, bool, QF::Camera*) override {
    throw std::runtime_error("drawing failed");
  }
};

class OffScreenTest : public OvTest::FrameAppTest {};

TEST_F(OffScreenTest, AStillIsWhatOpenGLHolds) {
  // Something to see: the room's clear colour is black, so a grey clear of the picture
  // would be lost; the check is that every byte is the texture's.
  const Raster picture = App().OffScreenRender(glm::ivec2(321, 200), false, 60.0f);
  ASSERT_EQ(picture.GetDataType(), Raster::RGB8);
  ASSERT_EQ(picture.GetSize(), glm::ivec3(321, 200, 1));
  // The picture's texture is still bound on unit 0: read it as a framebuffer.
  GLint texture = 0;
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GLuint(texture),
                         0);
  std::vector<uint8_t> read(964 * 200);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, 321, 200, GL_RGB, GL_UNSIGNED_BYTE, read.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  ASSERT_EQ(picture.GetDataSize(), read.size());
  EXPECT_EQ(std::memcmp(picture.GetScanLinePtr(0, 0), read.data(), read.size()), 0);
  GLint alignment = 0;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);

  const Raster rgba = App().OffScreenRender(glm::ivec2(16, 8), true, 60.0f);
  EXPECT_EQ(rgba.GetDataType(), Raster::RGBA8);
  EXPECT_EQ(rgba.GetSize(), glm::ivec3(16, 8, 1));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(OffScreenTest, FoveationComesBackWhenTheSceneThrows) {
  Core* core = App().GetCore();
  auto* project = new ThrowingProject();
  project->Init();
  core->SetProject(project);
  project->SetFoveated(true);
  EXPECT_THROW(App().OffScreenRender(glm::ivec2(32, 32), false, 60.0f), std::runtime_error);
  EXPECT_TRUE(project->GetIsFoveatedEnabled());
  project->SetFoveated(false);
  EXPECT_THROW(App().OffScreenRender(glm::ivec2(32, 32), false, 60.0f), std::runtime_error);
  EXPECT_FALSE(project->GetIsFoveatedEnabled());
}

TEST_F(OffScreenTest, StereoPanoramasTakeTheirFacesFromTheSize) {
  const struct {
    const char* mode;
    int size;
    int face;
    int n;
  } cases[] = {
      {"Stereo for PC", 64, 16, 64},
      {"Stereo for PC", 66, 16, 64},
      {"Stereo for Phone", 64, 32, 64},
      {"Stereo for Phone", 65, 32, 64},
  };
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  for (const auto& c : cases) {
    ConfigManager::SetStringVariable("videoCaptureMode", c.mode);
    App().renderSizes.clear();
    const Raster panorama = App().OffScreenRenderStereoVR(c.size);
    EXPECT_EQ(panorama.GetDataType(), Raster::RGB8);
    EXPECT_EQ(panorama.GetSize(), glm::ivec3(c.n, c.n, 1)) << c.mode << " " << c.size;
    // Six faces for each eye.
    ASSERT_EQ(App().renderSizes.size(), 12u);
    for (const glm::ivec2& s : App().renderSizes) EXPECT_EQ(s, glm::ivec2(c.face)) << c.size;
  }
  ConfigManager::SetStringVariable("videoCaptureMode", mode);
}

TEST(StereoLookupTest, TheTableLooksForwardAtItsMiddleAndRoundTheFaces) {
  const struct {
    bool phone;
    int face;
  } cases[] = {{false, 16}, {true, 32}};
  for (const auto& c : cases) {
    const int f = c.face;
    const int width = c.phone ? 2 * f : 4 * f, height = 2 * f;
    const ovApplication::StereoSample middle =
        ovApplication::StereoLookup(width / 2, height / 2, width, height, f, c.phone);
    EXPECT_EQ(middle.face, 2);
    EXPECT_DOUBLE_EQ(middle.u, f / 2.0);
    EXPECT_DOUBLE_EQ(middle.v, f / 2.0);
    // The top and bottom rows look up and down; every entry lands on its face.
    EXPECT_EQ(ovApplication::StereoLookup(width / 2, height - 1, width, height, f, c.phone).face,
              5);
    EXPECT_EQ(ovApplication::StereoLookup(width / 2, 0, width, height, f, c.phone).face, 0);
    for (int k = 0; k < height; ++k)
      for (int j = 0; j < width; ++j) {
        const ovApplication::StereoSample s =
            ovApplication::StereoLookup(j, k, width, height, f, c.phone);
        ASSERT_GE(s.face, 0);
        ASSERT_LE(s.face, 5);
        EXPECT_GT(s.u, -1.0);
        EXPECT_LT(s.u, f + 1.0);
        EXPECT_GT(s.v, -1.0);
        EXPECT_LT(s.v, f + 1.0);
      }
  }
  // Round the horizon the PC panorama passes the four side faces in order.
  std::vector<int> faces;
  for (int j = 0; j < 64; j += 8)
    faces.push_back(ovApplication::StereoLookup(j, 16, 64, 32, 16, false).face);
  EXPECT_EQ(faces, (std::vector<int>{4, 1, 1, 2, 2, 3, 3, 4}));
}

TEST_F(OffScreenTest, TheCubeMapFacesAreTrueColourTargas) {
  App().GenerateCubeMap();
  for (const char* name : {"xp.tga", "xn.tga", "yp.tga", "yn.tga", "zp.tga", "zn.tga"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(name));
    EXPECT_EQ(std::filesystem::file_size(name), 786450u);
    const std::string bytes = OvTest::ReadFile(name);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(uint8_t(bytes[12]) | uint8_t(bytes[13]) << 8, 512);
    EXPECT_EQ(uint8_t(bytes[14]) | uint8_t(bytes[15]) << 8, 512);
    EXPECT_EQ(bytes[16], 24);
    std::string out;
    EXPECT_EQ(OvTest::RunCommand(std::string("identify ") + name, &out), 0) << out;
    EXPECT_NE(out.find("TGA 512x512"), std::string::npos) << out;
    std::filesystem::remove(name);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
