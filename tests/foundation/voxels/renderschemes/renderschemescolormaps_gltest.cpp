// The colour maps the scheme file registers: the shipped built-in maps (IDs checked against
// sha256sum of the files' pixel bytes) and user PNG maps written by pypng and checked with
// pngcheck: IDs, palette rasters, 16-bit and palette images, files skipped for good reasons.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/gl/glloader.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "schemefixture.h"
#include "support/freshprocess.h"
#include "support/logcapture.h"
#include "support/python.h"

namespace {

// Writes the user maps and prints "name id" for each usable one. Pixel (x, y) of the 8-bit
// RGB map is (10 y + x, 100 + y, 200 + x).
const char kWriteMaps[] = R"(
import hashlib, io, os, sys, png
folder = sys.argv[1]
def write(name, width, height, rows, **options):
    data = io.BytesIO()
    png.Writer(width, height, **options).write(data, rows)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data.getvalue())
    return data.getvalue()
def digest(rows, depth):
    flat = bytearray()
    for row in rows:
        for v in row:
            flat += v.to_bytes(depth // 8, 'big')
    return hashlib.sha256(bytes(flat)).hexdigest()
rgb = [[v for x in range(3) for v in (10 * y + x, 100 + y, 200 + x)] for y in range(5)]
write('rgb8.png', 3, 5, rgb, greyscale=False, bitdepth=8)
write('copy.PNG', 3, 5, rgb, greyscale=False, bitdepth=8)
print('rgb8', digest(rgb, 8))
wide = [[1, 2, 3, 65535, 4097, 258]]
write('rgb16.png', 2, 1, wide, greyscale=False, bitdepth=16)
print('rgb16', digest(wide, 16))
write('palette.png', 2, 1, [[0, 1]], palette=[(255, 0, 0), (0, 0, 255)], bitdepth=1)
print('palette', digest([[255, 0, 0, 0, 0, 255]], 8))
write('other.png.txt', 2, 1, [[9, 9, 9, 8, 8, 8]], greyscale=False, bitdepth=8)
whole = write('broken.png', 8, 8, [[7] * 24] * 8, greyscale=False, bitdepth=8)
with open(os.path.join(folder, 'broken.png'), 'wb') as f:
    f.write(whole[:len(whole) // 2])
write('huge.png', 16385, 1, [[0] * 16385 * 3], greyscale=False, bitdepth=8)
)";

class ColorMapTest : public OvTest::SchemeTest {
 protected:
  void SetUp() override {
    SchemeTest::SetUp();
    ClearRegistries();
  }
  void TearDown() override {
    ClearRegistries();
    SchemeTest::TearDown();
  }
  void CheckAMissingBuiltInMapGetsNoEntries() {
    QF::TextureManager::GetInstance().SetBasePath("nowhere/");
    OvTest::LogCapture log;
    LoadMaps();
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    EXPECT_TRUE(RenderSchemes::GetOldPalettes().empty());
    EXPECT_TRUE(RenderSchemes::GetPalettes().empty());
    EXPECT_TRUE(log.Contains("E: Built-in colour map 1 missing"));
    EXPECT_TRUE(log.Contains("E: Built-in colour map 16 missing"));
  }
  // Reads the scheme file with no renders: only the colour maps load.
  void LoadMaps() {
    WriteResource("maps/scheme.xml", "<Schemes/>");
    RenderSchemes::OpenSchemeFile("maps/scheme.xml");
  }
};

TEST_F(ColorMapTest, BuiltInMapsAreNamedByTheDigestOfTheirPixels) {
  LoadMaps();
  const auto& legacy = RenderSchemes::GetOldPalettes();
  ASSERT_EQ(legacy.size(), 16u);
  std::set<std::string> ids;
  for (int i = 1; i <= 16; ++i) {
    const std::string file = std::string(OV_GENERATED_RESOURCES_DIR) + "/Textures/ColorMap_" +
                             std::to_string(i) + ".pvr";
    std::string digest;
    ASSERT_EQ(
        OvTest::RunCommand("tail -c 1024 " + OvTest::ShellQuote(file) + " | sha256sum", &digest),
        0);
    EXPECT_EQ(legacy.at(i - 1), digest.substr(0, 64)) << file;
    EXPECT_TRUE(RenderSchemes::GetPalettes().count(legacy.at(i - 1)));
    ids.insert(legacy.at(i - 1));
  }
  EXPECT_EQ(ids.size(), 16u);
  // Built-in maps have no palette raster.
  EXPECT_TRUE(RenderSchemes::GetPaletteRaster().empty());
}

// In a process of its own: the texture manager hands out a map that anyone still holds (the
// program's started application, the shipped scheme kept for other tests) whatever its base
// path, so only a process that never loaded the maps misses them.
TEST_F(ColorMapTest, AMissingBuiltInMapGetsNoEntries) {
  OV_EXPECT_IN_FRESH_PROCESS(CheckAMissingBuiltInMapGetsNoEntries());
}

TEST_F(ColorMapTest, UserMapsLoadFromThePicturesFolder) {
  std::filesystem::create_directories(UserColorMaps());
  std::string printed;
  ASSERT_EQ(OvTest::RunPythonIn(UserColorMaps().string(), kWriteMaps, &printed), 0) << printed;
  std::map<std::string, std::string> id;
  std::istringstream lines(printed);
  for (std::string name, digest; lines >> name >> digest;) id[name] = digest;
  for (const char* file : {"rgb8.png", "rgb16.png", "palette.png", "copy.PNG"})
    EXPECT_EQ(
        OvTest::RunCommand("pngcheck -q " + OvTest::ShellQuote((UserColorMaps() / file).string()) +
                           " >/dev/null"),
        0)
        << file;
  EXPECT_NE(OvTest::RunCommand("pngcheck -q " +
                               OvTest::ShellQuote((UserColorMaps() / "broken.png").string()) +
                               " >/dev/null 2>&1"),
            0);

  OvTest::LogCapture log;
  LoadMaps();
  const auto& rasters = RenderSchemes::GetPaletteRaster();
  // rgb8.png and copy.PNG share one ID; the .png.txt file, the truncated and the oversized
  // files are not loaded, and the others still are.
  ASSERT_EQ(rasters.size(), 3u) << log.Text();
  EXPECT_EQ(RenderSchemes::GetPalettes().size(), 16u + 3u);
  EXPECT_TRUE(log.Contains("broken.png' skipped: "));
  EXPECT_TRUE(log.Contains("huge.png' skipped: its side exceeds"));

  // 8-bit RGB 3 x 5: palette rows 0-50, 51-101, ... hold column 1 of source rows 0-4.
  ASSERT_TRUE(rasters.count(id["rgb8"]));
  const Raster& rgb = rasters.at(id["rgb8"]);
  EXPECT_EQ(rgb.GetDataType(), Raster::RGB8);
  ASSERT_EQ(rgb.GetSize(), glm::ivec3(1, 255, 1));
  for (int row = 0; row < 255; ++row) {
    const int y = row / 51;
    const uint8_t* p = rgb.GetScanLinePtr(row, 0);
    ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}),
              (std::array<int, 3>{10 * y + 1, 100 + y, 201}))
        << "row " << row;
  }

  // 16-bit RGB: the texture and the raster hold pypng's values.
  ASSERT_TRUE(rasters.count(id["rgb16"]));
  const Raster& wide = rasters.at(id["rgb16"]);
  EXPECT_EQ(wide.GetDataType(), Raster::RGB16);
  const uint16_t* w = reinterpret_cast<const uint16_t*>(wide.GetScanLinePtr(0, 0));
  EXPECT_EQ((std::array<int, 3>{w[0], w[1], w[2]}), (std::array<int, 3>{65535, 4097, 258}));
  std::shared_ptr<QF::Texture> texture = RenderSchemes::GetPalettes().at(id["rgb16"]);
  EXPECT_EQ(texture->GetWidth(), 2);
  texture->Bind(0);
  uint16_t pixels[6] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_SHORT, pixels);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  texture->Unbind();
  EXPECT_EQ((std::vector<int>(pixels, pixels + 6)), (std::vector<int>{1, 2, 3, 65535, 4097, 258}));

  // A palette image comes out as its colours; its raster takes the middle column.
  ASSERT_TRUE(rasters.count(id["palette"]));
  const uint8_t* blue = rasters.at(id["palette"]).GetScanLinePtr(100, 0);
  EXPECT_EQ((std::array<int, 3>{blue[0], blue[1], blue[2]}), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
