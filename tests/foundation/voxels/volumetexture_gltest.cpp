// Volume textures in a real context: formats and swizzles by raster type, filtered samples at
// the faces, what the uploads leave of the unpack state, the lazily made GL texture, refused
// rasters, and the calls as apitrace records them.
#include "foundation/voxels/volumetexture.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "configsettings/configmanager.h"
#include "support/apitrace.h"
#include "support/defaultsettings.h"
#include "support/glcontext.h"
#include "support/glhook.h"
#include "support/logcapture.h"

namespace {

class VolumeTextureTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    m_settings = std::make_unique<OvTest::DefaultSettings>();
  }
  void TearDown() override {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    m_settings.reset();
    OvTest::GLContextTest::TearDown();
  }

  // Binds `t` on unit 0 and reads a level parameter or texture parameter.
  static GLint Level(VolumeTexture& t, GLenum pname) {
    t.Bind(0);
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, pname, &value);
    t.Unbind();
    return value;
  }
  static std::vector<GLint> Parameter(VolumeTexture& t, GLenum pname, int count) {
    t.Bind(0);
    std::vector<GLint> values(size_t(count), -1);
    glGetTexParameteriv(GL_TEXTURE_3D, pname, values.data());
    t.Unbind();
    return values;
  }
  template <typename T>
  static std::vector<T> Read(VolumeTexture& t, GLenum format, GLenum type, size_t count) {
    std::vector<T> values(count);
    t.Bind(0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_3D, 0, format, type, values.data());
    t.Unbind();
    return values;
  }

  std::unique_ptr<OvTest::DefaultSettings> m_settings;
};

// Every upload and texture creation, for checking that none happens.
int g_glCalls = 0;
void CountGenTextures(GLsizei n, GLuint* names) {
  ++g_glCalls;
  for (GLsizei i = 0; i < n; ++i) names[i] = 0;
}
void CountTexImage3D(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                     const void*) {
  ++g_glCalls;
}

TEST_F(VolumeTextureTest, ANewTextureIsThePlaceholderAndMakesNoGLCall) {
  g_glCalls = 0;
  OvTest::ScopedGLHook<PFNGLGENTEXTURESPROC> gen(glad_glGenTextures, CountGenTextures);
  OvTest::ScopedGLHook<PFNGLTEXIMAGE3DPROC> image(glad_glTexImage3D, CountTexImage3D);
  std::vector<VolumeTexture> many(1000);
  VolumeTexture copy = many[7];
  many[3].Reset();
  EXPECT_FALSE(copy.HasData());
  EXPECT_EQ(copy.GetSize(), glm::ivec3(4, 4, 4));
  EXPECT_FALSE(many[3].HasData());
  EXPECT_EQ(g_glCalls, 0);
}

TEST_F(VolumeTextureTest, FormatAndSwizzleFollowTheRasterType) {
  const GLint grey[4] = {GL_RED, GL_RED, GL_RED, GL_ZERO};
  const GLint two[4] = {GL_RED, GL_GREEN, GL_ZERO, GL_ZERO};
  const GLint three[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ZERO};
  const GLint four[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  struct Case {
    int type;
    GLint internalFormat;
    const GLint* swizzle;
  } cases[] = {
      {0, GL_R8, grey},      {1, GL_R16, grey},   {2, GL_R32F, grey},     {3, GL_RG8, two},
      {4, GL_RG16, two},     {5, GL_RG32F, two},  {6, GL_RGB8, three},    {7, GL_RGB16, three},
      {8, GL_RGB32F, three}, {9, GL_RGBA8, four}, {10, GL_RGBA16, four},  {11, GL_RGBA32F, four},
      {12, GL_R32F, grey},   {13, GL_RG32F, two}, {14, GL_RGB32F, three}, {15, GL_RGBA32F, four},
      {16, GL_R16F, grey},   {17, GL_RG16F, two}, {18, GL_RGB16F, three}, {19, GL_RGBA16F, four},
      {25, GL_R8, grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A type outside the table reads as 8-bit grey: its buffer is an 8-bit one.
    Raster raster = Raster::ConstructEmpty(c.type < 20 ? Raster::DataType(c.type) : Raster::R8,
                                           glm::ivec3(5, 3, 2));
    raster.SetDataType(Raster::DataType(c.type));
    VolumeTexture texture;
    texture.SetRaster(raster);
    EXPECT_TRUE(texture.HasData());
    EXPECT_EQ(texture.GetSize(), glm::ivec3(5, 3, 2));
    EXPECT_EQ(Level(texture, GL_TEXTURE_INTERNAL_FORMAT), c.internalFormat);
    EXPECT_EQ(Level(texture, GL_TEXTURE_WIDTH), 5);
    EXPECT_EQ(Level(texture, GL_TEXTURE_DEPTH), 2);
    EXPECT_EQ(Parameter(texture, GL_TEXTURE_SWIZZLE_RGBA, 4),
              std::vector<GLint>(c.swizzle, c.swizzle + 4));
    EXPECT_EQ(Parameter(texture, GL_TEXTURE_WRAP_R, 1)[0], GL_CLAMP_TO_EDGE);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VolumeTextureTest, ThirtyTwoBitIntegersSampleNormalised) {
  Raster raster = Raster::ConstructEmpty(Raster::R32, glm::ivec3(2, 1, 1));
  const uint32_t samples[2] = {0xFFFFFFFFu, 0x80000000u};
  std::memcpy(raster.GetScanLinePtr(0, 0), samples, sizeof(samples));
  VolumeTexture texture;
  texture.SetRaster(raster);
  const std::vector<float> read = Read<float>(texture, GL_RED, GL_FLOAT, 2);
  EXPECT_FLOAT_EQ(read[0], 1.0f);
  EXPECT_FLOAT_EQ(read[1], 0.5f);
}

TEST_F(VolumeTextureTest, UnpackAlignmentAndByteUploads) {
  // SetRaster puts the caller's alignment back.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  VolumeTexture texture;
  texture.SetRaster(Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 2, 1)));
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 1);

  // The byte upload reads the padded rows whole whatever the caller set, and leaves 4.
  Raster rgb = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 2, 1));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 15; ++x) rgb.GetScanLinePtr(y, 0)[x] = uint8_t(10 * y + x + 1);
  VolumeTexture bytes;
  bytes.SetRasterAsBytes(rgb);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);
  EXPECT_EQ(bytes.GetSize(), glm::ivec3(15, 2, 1));
  const std::vector<uint8_t> read = Read<uint8_t>(bytes, GL_RED, GL_UNSIGNED_BYTE, 30);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 15; ++x) EXPECT_EQ(read[size_t(15 * y + x)], uint8_t(10 * y + x + 1));
  EXPECT_EQ(Parameter(bytes, GL_TEXTURE_MIN_FILTER, 1)[0], GL_NEAREST);

  VolumeTexture wide;
  wide.SetRasterAsBytes(Raster::ConstructEmpty(Raster::R16, glm::ivec3(10, 2, 2)));
  EXPECT_EQ(wide.GetSize(), glm::ivec3(20, 2, 2));
}

TEST_F(VolumeTextureTest, InterpolationIsReadAtEachUpload) {
  VolumeTexture first, second;
  ConfigManager::SetBoolVariable("interpolateVoxels", true);
  first.SetRaster(Raster::ConstructEmpty(Raster::R8, glm::ivec3(8)));
  ConfigManager::SetBoolVariable("interpolateVoxels", false);
  second.SetRaster(Raster::ConstructEmpty(Raster::R8, glm::ivec3(8)));
  EXPECT_EQ(Parameter(first, GL_TEXTURE_MAG_FILTER, 1)[0], GL_LINEAR);
  EXPECT_EQ(Parameter(first, GL_TEXTURE_MIN_FILTER, 1)[0], GL_LINEAR);
  EXPECT_EQ(Parameter(second, GL_TEXTURE_MAG_FILTER, 1)[0], GL_NEAREST);
}

// Sampled with filtering, within half a voxel of a face (and a little past it) a texture gives
// the face's voxel, as clamping to the edge does: wrapping round would blend in the opposite
// face, a border its colour. Between voxels it blends them.
TEST_F(VolumeTextureTest, AFilteredTextureSamplesItsFacesAsTheirVoxels) {
  ConfigManager::SetBoolVariable("interpolateVoxels", true);
  const uint8_t ramp[4] = {10, 60, 120, 250};
  Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 2, 2));
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 2; ++y) std::memcpy(raster.GetScanLinePtr(y, z), ramp, 4);
  VolumeTexture texture;
  texture.SetRaster(raster);
  struct Probe {
    glm::vec3 at;
    float expected;
  };
  const Probe probes[] = {
      {{0.0f, 0.5f, 0.5f}, 10},   {{0.1f, 0.0f, 1.0f}, 10},  {{-0.02f, 0.5f, 0.5f}, 10},
      {{1.0f, 0.5f, 0.5f}, 250},  {{0.9f, 1.0f, 0.0f}, 250}, {{1.02f, 0.5f, -0.02f}, 250},
      {{0.5f, 0.25f, 0.75f}, 90}, {{0.25f, 0.0f, 0.0f}, 35},
  };
  const char* source = R"(#version 430
layout(local_size_x = 1) in;
uniform sampler3D u_voxels;
layout(std430, binding = 0) buffer Probes { vec4 at[]; };
void main() { at[gl_GlobalInvocationID.x].w = texture(u_voxels, at[gl_GlobalInvocationID.x].xyz).r; }
)";
  const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  std::vector<glm::vec4> values;
  for (const Probe& p : probes) values.emplace_back(p.at, -1.0f);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
  glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(values.size() * sizeof(glm::vec4)),
               values.data(), GL_DYNAMIC_READ);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
  glUseProgram(program);
  texture.Bind(0);
  glUniform1i(glGetUniformLocation(program, "u_voxels"), 0);
  glDispatchCompute(GLuint(values.size()), 1, 1);
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
  glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(values.size() * sizeof(glm::vec4)),
                     values.data());
  texture.Unbind();
  glUseProgram(0);
  glDeleteBuffers(1, &buffer);
  glDeleteProgram(program);
  glDeleteShader(shader);
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_NEAR(values[i].w * 255.0f, probes[i].expected, 1.0f)
        << probes[i].at.x << " " << probes[i].at.y << " " << probes[i].at.z;
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VolumeTextureTest, AShortRasterIsRefusedAndTheTextureStays) {
  Raster data = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 2, 1));
  std::memset(data.GetScanLinePtr(0, 0), 7, 8);
  VolumeTexture texture;
  texture.SetRaster(data);
  for (bool asBytes : {false, true}) {
    SCOPED_TRACE(asBytes);
    OvTest::LogCapture log;
    // 8 bytes that claim to be 16-bit voxels: half of what the size needs.
    Raster shortRaster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 2, 1));
    shortRaster.SetDataType(Raster::R16);
    if (asBytes)
      texture.SetRasterAsBytes(shortRaster);
    else
      texture.SetRaster(shortRaster);
    EXPECT_TRUE(log.Contains("E: VolumeTexture: raster data does not match its size and type."));
    EXPECT_EQ(texture.GetSize(), glm::ivec3(4, 2, 1));
    EXPECT_EQ(Read<uint8_t>(texture, GL_RED, GL_UNSIGNED_BYTE, 8), std::vector<uint8_t>(8, 7));
  }
}

TEST_F(VolumeTextureTest, CopiesShareTheTextureAndResetEmptiesIt) {
  VolumeTexture texture;
  // The first bind makes the texture with the placeholder.
  texture.Bind(3);
  texture.Unbind();
  EXPECT_NE(texture.GetTextureID(), 0u);
  EXPECT_EQ(Level(texture, GL_TEXTURE_WIDTH), 4);
  VolumeTexture copy = texture;
  EXPECT_EQ(copy.GetTextureID(), texture.GetTextureID());
  copy.SetRaster(Raster::ConstructEmpty(Raster::R8, glm::ivec3(6, 6, 6)));
  EXPECT_EQ(Level(texture, GL_TEXTURE_WIDTH), 6);
  copy.Reset();
  EXPECT_FALSE(copy.HasData());
  EXPECT_EQ(Level(texture, GL_TEXTURE_WIDTH), 4);
  EXPECT_EQ(Level(texture, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
}

// Traced: one 16-bit, two-channel upload.
TEST_F(VolumeTextureTest, DISABLED_TracedTwoChannelUpload) {
  VolumeTexture texture;
  texture.SetRaster(Raster::ConstructEmpty(Raster::RG16, glm::ivec3(10, 2, 2)));
}

TEST_F(VolumeTextureTest, TheUploadAsApitraceRecordsIt) {
  bool ok = false;
  const std::vector<std::string> lines =
      OvTest::TraceTest("VolumeTextureTest.DISABLED_TracedTwoChannelUpload",
                        {"glTexImage3D", "glTexParameteriv"}, &ok);
  ASSERT_TRUE(ok);
  const std::vector<std::string> images = OvTest::CallsNamed(lines, "glTexImage3D");
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NE(images[0].find("internalformat = GL_RG16, width = 10, height = 2, depth = 2, "
                           "border = 0, format = GL_RG, type = GL_UNSIGNED_SHORT, "
                           "pixels = blob(160)"),
            std::string::npos)
      << images[0];
  const std::vector<std::string> swizzles = OvTest::CallsNamed(lines, "glTexParameteriv");
  ASSERT_EQ(swizzles.size(), 1u);
  EXPECT_NE(swizzles[0].find("{6403, 6404, 0, 0}"), std::string::npos) << swizzles[0];
}

}  // namespace
