// The PVR reader: compressed data checked against ImageMagick's decoder, mip chains, cube
// maps, and refusal of every broken or truncated file.
#include "qfframework/qftexture/qfpvrreader.h"

#include <utility>
#include <vector>

#include "platform/gl/glloader.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/glcontext.h"
#include "support/glhook.h"
#include "support/logcapture.h"
#include "support/pvr.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

// A temporary string passed here lives until the end of the full expression, so a Read in the same
// statement still finds its bytes in place.
QF::FileHandle MemoryHandle(const std::string& bytes) {
  return QF::FileHandle(new QF::MemoryFile(bytes.data(), bytes.size()), "");
}

// Takes the reader through its file path rather than the memory path, so tests can compare the
// two.
QF::FileHandle DiskHandle(const std::filesystem::path& path) {
  return QF::FileHandle(new QF::DiskFile(path.string(), QF::IFile::FILE_READ), path.string());
}

// A level without an image reports a width of 0, which tests below use to show that nothing was
// uploaded.
GLint LevelParameter(GLenum target, GLint level, GLenum name) {
  GLint value = 0;
  glGetTexLevelParameteriv(target, level, name, &value);
  return value;
}

// GL writes the whole level without knowing the buffer's length, so w and h must be the level's
// real size. Compressed levels come back decoded to four bytes a texel. Pack alignment 1 rules out
// row padding: with alignment 8, a row one texel wide would take 8 bytes instead of 4.
std::string ReadLevel(GLenum target, GLint level, int w, int h) {
  std::string pixels(static_cast<size_t>(w) * h * 4, '\0');
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

class PVRReaderTest : public OvTest::GLContextTest {};

// ImageMagick writes DDS files; a DDS mip chain is a PVR mip chain behind another header.
TEST_F(PVRReaderTest, CompressedLevelsMatchAReferenceDecoder) {
  OvTest::TempDir dir;
  for (const char* compression : {"dxt5", "dxt1"}) {
    SCOPED_TRACE(compression);
    const auto dds = dir / (std::string(compression) + ".dds");
    const auto pvr = dir / (std::string(compression) + ".pvr");
    const auto rgba = dir / (std::string(compression) + ".rgba");
    std::string output;
    // Six mipmaps besides the base level make the seven levels 64, 32, 16, 8, 4, 2 and 1. The
    // second command decodes the DDS file to raw RGBA, which serves as the reference for what GL
    // reads back.
    ASSERT_EQ(OvTest::RunCommand("convert -size 64x64 gradient:'rgba(255,0,0,1)-rgba(0,0,255,0.3)' "
                                 "-fill white -draw 'circle 20,20 30,26' -define dds:compression=" +
                                     std::string(compression) + " -define dds:mipmaps=6 " +
                                     OvTest::ShellQuote(dds.string()) + " && convert " +
                                     OvTest::ShellQuote(dds.string()) +
                                     " rgba:" + OvTest::ShellQuote(rgba.string()),
                                 &output),
              0)
        << output;
    // Rewrites the container and leaves the blocks untouched: d[128:] drops the 4-byte DDS magic
    // and its 124-byte header, and thirteen 32-bit words, 52 bytes, take their place. Both headers
    // store height before width, so the pair passes through in the order it was read.
    ASSERT_EQ(
        OvTest::RunPython(
            "import struct\n"
            "d = open('" +
                dds.string() +
                "', 'rb').read()\n"
                "assert d[:4] == b'DDS '\n"
                "h, w = struct.unpack('<II', d[12:20])\n"
                "mips = struct.unpack('<I', d[28:32])[0]\n"
                "fmt = {b'DXT1': 7, b'DXT5': 11}[d[84:88]]\n"
                "hdr = struct.pack('<13I', 0x03525650, 0, fmt, 0, 0, 0, h, w, 1, 1, 1, mips, 0)\n"
                "open('" +
                pvr.string() + "', 'wb').write(hdr + d[128:])\n",
            &output),
        0)
        << output;

    auto texture = QF::Texture::Create();
    ASSERT_TRUE(QF::PVRReader::Read(*texture, DiskHandle(pvr), false));
    EXPECT_EQ(texture->GetMipCount(), 7);
    texture->Bind(0);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT),
              std::string(compression) == "dxt5" ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
                                                 : GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
    const std::string reference = OvTest::ReadFile(rgba);
    // Checked first so that the comparison below covers exactly one level of 64 by 64 texels,
    // 16384 bytes.
    ASSERT_EQ(reference.size(), 64u * 64 * 4);
    // The dxt1 texture has no alpha channel, so GL returns 255 for alpha and the reference has to
    // hold the same.
    EXPECT_TRUE(ReadLevel(GL_TEXTURE_2D, 0, 64, 64) == reference);
    // The two smallest levels are one block each.
    const GLint blockBytes = std::string(compression) == "dxt5" ? 16 : 8;
    // Levels 5 and 6 measure 2x2 and 1x1 texels, less than the 4x4 a block covers, yet their
    // storage cannot go below a whole block.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 5, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), blockBytes);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 6, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), blockBytes);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH), 1);
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);

    // The caller's flag, not the file, selects the sRGB formats.
    auto srgb = QF::Texture::Create();
    // The same file now comes from memory, so this also covers compressed data on that path.
    ASSERT_TRUE(QF::PVRReader::Read(*srgb, MemoryHandle(OvTest::ReadFile(pvr)), true));
    srgb->Bind(0);
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT),
              std::string(compression) == "dxt5" ? GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT
                                                 : GL_COMPRESSED_SRGB_S3TC_DXT1_EXT);
    srgb->Unbind();
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PVRReaderTest, AWidthOfOneForcesOneLevel) {
  // A height of 256 would allow nine levels, 256 down to 1, and the header claims nine, but the
  // data were generated for one. Read succeeds only if it disregards the claimed count.
  OvTest::PvrFile file = OvTest::PvrFile::Rgba(1, 256, 1);
  file.mipCount = 9;
  auto texture = QF::Texture::Create();
  ASSERT_TRUE(QF::PVRReader::Read(*texture, MemoryHandle(file.Bytes()), false));
  EXPECT_EQ(texture->GetMipCount(), 1);
  EXPECT_EQ(texture->GetWidth(), 1);
  EXPECT_EQ(texture->GetHeight(), 256);
  texture->Bind(0);
  GLint minFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  // A mipmap filter would sample levels that this texture does not have.
  EXPECT_EQ(minFilter, GL_LINEAR);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
  EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 0);
  EXPECT_EQ(ReadLevel(GL_TEXTURE_2D, 0, 1, 256), file.data);
}

// A GL entry point is a plain function pointer and cannot carry state, so the record and the real
// function live in globals.
std::vector<std::pair<GLenum, GLint>> g_uploads;
PFNGLTEXSUBIMAGE2DPROC g_realTexSubImage2D = nullptr;
// Passes each call on after noting it, so the texture is really filled and its texels can be
// checked afterwards. The real pointer must be set before the first upload arrives.
void RecordingTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h,
                            GLenum format, GLenum type, const void* data) {
  g_uploads.emplace_back(target, level);
  g_realTexSubImage2D(target, level, x, y, w, h, format, type, data);
}

TEST_F(PVRReaderTest, ACubeMapUploadsEveryFaceOfEveryLevelInFileOrder) {
  const OvTest::PvrFile file = OvTest::PvrFile::Rgba(4, 4, 3, 6);
  auto texture = QF::Texture::Create();
  {
    // The hook covers just the Read call; the saved original and the emptied record must be ready
    // before it.
    OvTest::ScopedGLHook hook(glad_glTexSubImage2D, &RecordingTexSubImage2D);
    g_realTexSubImage2D = hook.Original();
    g_uploads.clear();
    ASSERT_TRUE(QF::PVRReader::Read(*texture, MemoryHandle(file.Bytes()), false));
  }
  // Three levels of six faces give 18 uploads, level by level. Upload 7, for example, must be
  // level 7 / 6 = 1 and face 7 % 6 = 1, the negative X face.
  ASSERT_EQ(g_uploads.size(), 18u);
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(g_uploads[i].first, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i % 6)) << i;
    EXPECT_EQ(g_uploads[i].second, i / 6) << i;
  }
  EXPECT_TRUE(texture->IsCube());
  texture->Bind(2);
  GLint active = 0, bound = 0, wrapR = 0, minFilter = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
  EXPECT_EQ(active, GL_TEXTURE2);
  EXPECT_EQ(static_cast<GLuint>(bound), texture->GetID());
  glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, &wrapR);
  glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, &minFilter);
  EXPECT_EQ(wrapR, GL_CLAMP_TO_EDGE);
  // Unlike the 2D chain above, a cube map with three levels still gets the plain linear filter.
  EXPECT_EQ(minFilter, GL_LINEAR);
  // Face -Y of level 1 holds its own colour.
  const std::string level1 = ReadLevel(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, 2, 2);
  // Faces count from positive X, so negative Y is index 3 and its first byte is 40 + 3 * 7 = 61. A
  // face or level stored in the wrong place would show a different colour.
  EXPECT_EQ(level1.substr(0, 4), std::string({char(40 + 3 * 7), char(254), char(90), char(200)}));
}

// One way to spoil a valid file, with a piece of the log text that its refusal must produce. The
// lambdas capture nothing, which lets them convert to plain function pointers.
struct Refusal {
  const char* what;
  void (*breakIt)(OvTest::PvrFile&);
  const char* report;
};

TEST_F(PVRReaderTest, RefusesFilesThatFailACheck) {
  // Each entry spoils an 8x8 file with four levels, 8, 4, 2 and 1, so a count of 5 is one too
  // many. The huge size is chosen for overflow: 2^31 by 2^31 texels of four bytes is 2^64 bytes,
  // which wraps to 0 in 64 bits.
  const Refusal cases[] = {
      {"version", [](OvTest::PvrFile& f) { f.version = 0x03525651; }, "W: Error reading texture\n"},
      {"flags", [](OvTest::PvrFile& f) { f.flags = 1; }, "flags == 0 || flags == 2"},
      {"depth", [](OvTest::PvrFile& f) { f.depth = 2; }, "depth == 1"},
      {"colour space", [](OvTest::PvrFile& f) { f.colourSpace = 2; },
       "header.colourSpace == 1 || header.colourSpace == 0"},
      {"channel type", [](OvTest::PvrFile& f) { f.channelType = 1; }, "channelType == 0"},
      {"surfaces", [](OvTest::PvrFile& f) { f.surfaces = 2; }, "numSurfaces == 1"},
      {"faces", [](OvTest::PvrFile& f) { f.faces = 3; }, "numFaces == 1 || numFaces == 6"},
      {"compressed format", [](OvTest::PvrFile& f) { f.channelBits = 0, f.pixelFormat = 5; },
       "): false"},
      {"width 0", [](OvTest::PvrFile& f) { f.width = 0; }, "Error reading texture"},
      {"height 0", [](OvTest::PvrFile& f) { f.height = 0; }, "Error reading texture"},
      {"huge size", [](OvTest::PvrFile& f) { f.width = f.height = 0x80000000u; },
       "Error reading texture"},
      {"no level", [](OvTest::PvrFile& f) { f.mipCount = 0; }, "Error reading texture"},
      {"levels past 1x1", [](OvTest::PvrFile& f) { f.mipCount = 5; }, "Error reading texture"},
      {"metadata past the end",
       [](OvTest::PvrFile& f) {
         f.metadata = std::string(8, 'm');
         f.data.clear();
       },
       "Error reading texture"},
      {"short data", [](OvTest::PvrFile& f) { f.data.pop_back(); }, "Error reading texture"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    OvTest::PvrFile file = OvTest::PvrFile::Rgba(8, 8, 4);
    c.breakIt(file);
    std::string bytes = file.Bytes();
    // Cuts the file four bytes after the 52-byte header, halfway through the eight bytes of
    // metadata.
    if (std::string(c.what) == "metadata past the end") bytes.resize(52 + 4);
    OvTest::LogCapture log;
    // googletest allows one stdout capture at a time, so each pass must end its own before the
    // next begins. The captured text is dropped, because the expectations read the log capture.
    testing::internal::CaptureStdout();
    auto texture = QF::Texture::Create();
    EXPECT_FALSE(QF::PVRReader::Read(*texture, MemoryHandle(bytes), false));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(log.Contains(c.report)) << log.Text();
    texture->Bind(0);
    // A refused file must leave no image behind, while the texture keeps its GL name.
    EXPECT_EQ(LevelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 0);
    EXPECT_NE(texture->GetID(), static_cast<uint32_t>(-1));
  }
}

// Run under AddressSanitizer this proves that no truncation is read past its end: each
// memory file holds exactly the truncated bytes.
TEST_F(PVRReaderTest, EveryTruncationIsRefused) {
  OvTest::PvrFile rgba = OvTest::PvrFile::Rgba(8, 4, 4);
  // With metadata present, the cuts fall inside the header, the metadata and the texels in turn.
  rgba.metadata = std::string(12, 'm');
  OvTest::PvrFile dxt5;
  dxt5.channelBits = 0, dxt5.pixelFormat = 11, dxt5.width = 8, dxt5.height = 8, dxt5.mipCount = 4;
  // At 16 bytes a block, the 8x8 level needs four blocks and the 4x4, 2x2 and 1x1 levels one each,
  // 112 bytes in all.
  dxt5.data = std::string(4 * 16 + 16 + 16 + 16, 'x');
  for (const OvTest::PvrFile* file : {&rgba, &dxt5}) {
    const std::string bytes = file->Bytes();
    OvTest::LogCapture log;
    // Starts at an empty file and stops one byte short of the whole.
    for (size_t size = 0; size < bytes.size(); ++size) {
      auto texture = QF::Texture::Create();
      QF::FileHandle handle(new QF::MemoryFile(bytes.data(), size), "");
      EXPECT_FALSE(QF::PVRReader::Read(*texture, handle, false)) << size;
    }
    auto texture = QF::Texture::Create();
    // The complete file must load; otherwise the refusals above could have some cause other than
    // the missing bytes.
    EXPECT_TRUE(QF::PVRReader::Read(*texture, MemoryHandle(bytes), false));
    // The same from disk, through the scratch buffer.
    OvTest::TempDir dir;
    OvTest::WriteFile(dir / "t.pvr", bytes.substr(0, bytes.size() - 1));
    EXPECT_FALSE(QF::PVRReader::Read(*texture, DiskHandle(dir / "t.pvr"), false));
    OvTest::WriteFile(dir / "t.pvr", bytes);
    EXPECT_TRUE(QF::PVRReader::Read(*texture, DiskHandle(dir / "t.pvr"), false));
  }
}

// Files on disk larger than the reader's band buffer arrive in bands of rows (of blocks for
// compressed data); the result equals the same bytes uploaded from memory.
TEST_F(PVRReaderTest, LargeFilesFromDiskEqualTheSameBytesFromMemory) {
  OvTest::PvrFile rgba = OvTest::PvrFile::Rgba(1024, 700, 2, 1);
  // i * 13 alone repeats every 256 bytes, so all rows of 4096 bytes would be equal and a misplaced
  // row would go unnoticed. The slowly growing second term makes neighbouring rows differ.
  for (size_t i = 0; i < rgba.data.size(); ++i) rgba.data[i] = static_cast<char>(i * 13 + i / 4093);
  OvTest::PvrFile dxt5;
  dxt5.channelBits = 0, dxt5.pixelFormat = 11, dxt5.width = 2048, dxt5.height = 1030,
  dxt5.mipCount = 2;
  // Block counts round up: 2048 x 1030 texels are 512 x 258 blocks, the last row only half used,
  // and the 1024 x 515 level is 256 x 129. Heights that are no multiple of 4 test the rounding in
  // the band arithmetic.
  const size_t level0 = 512 * 258 * 16, level1 = 256 * 129 * 16;
  dxt5.data.resize(level0 + level1);
  for (size_t i = 0; i < dxt5.data.size(); ++i) dxt5.data[i] = static_cast<char>(i * 31 + i / 977);
  OvTest::PvrFile cube = OvTest::PvrFile::Rgba(600, 600, 1, 6);
  OvTest::TempDir dir;
  for (const OvTest::PvrFile* file : {&rgba, &dxt5, &cube}) {
    OvTest::WriteFile(dir / "big.pvr", file->Bytes());
    auto fromDisk = QF::Texture::Create(), fromMemory = QF::Texture::Create();
    ASSERT_TRUE(QF::PVRReader::Read(*fromDisk, DiskHandle(dir / "big.pvr"), false));
    ASSERT_TRUE(QF::PVRReader::Read(*fromMemory, MemoryHandle(file->Bytes()), false));
    // Negative Z is the last of the six faces, so its texels are right only if the five before it
    // were consumed in full.
    const GLenum target = file->faces == 6 ? GL_TEXTURE_CUBE_MAP_NEGATIVE_Z : GL_TEXTURE_2D;
    for (GLint level = 0; level < static_cast<GLint>(file->mipCount); ++level) {
      const int w = std::max(1, static_cast<int>(file->width) >> level);
      const int h = std::max(1, static_cast<int>(file->height) >> level);
      fromDisk->Bind(0);
      const std::string disk = ReadLevel(target, level, w, h);
      fromMemory->Bind(0);
      const std::string memory = ReadLevel(target, level, w, h);
      EXPECT_TRUE(disk == memory) << "level " << level << " of " << file->width;
      // Two textures left black would compare equal, so the content must also differ from all
      // zeros.
      EXPECT_NE(disk, std::string(disk.size(), '\0'));
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PVRReaderTest, AnEmptyHandleLeavesTheTextureAlone) {
  auto texture = QF::Texture::Create();
  OvTest::LogCapture log;
  EXPECT_FALSE(QF::PVRReader::Read(*texture, QF::FileHandle(), false));
  // An empty handle is refused without a message, unlike the broken files above, which must be
  // reported.
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
