// The image writers, checked with the outside tools Debian has: djpeg, pngcheck, tiffinfo
// and Python's PIL.
#include "capture/saveimage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

// A raster whose bytes count up from `first`.
Raster Counting(Raster::DataType type, glm::ivec3 size, int first = 1) {
  Raster r = Raster::ConstructEmpty(type, size);
  const size_t row = Raster::GetBytesPerVoxel(type) * size_t(size.x);
  int value = first;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (size_t i = 0; i < row; ++i) r.GetScanLinePtr(y, z)[i] = uint8_t(value++);
  return r;
}

std::vector<std::string> Files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What PIL reads from `path`: "mode WxH v0 v1 ..." with the pixels row by row from the top.
std::string PilPixels(const fs::path& path) {
  std::string out;
  const int status = OvTest::RunPython(
      "from PIL import Image\n"
      "im = Image.open('" +
          path.string() +
          "')\n"
          "print(im.mode, '%dx%d' % im.size, *[p for p in im.getdata()])\n",
      &out);
  EXPECT_EQ(status, 0) << out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(SaveImageTest, OnePixelEncodesToFilesTheToolsAccept) {
  OvTest::TempDir folder;
  Raster pixel = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(1, 1, 1));
  std::memcpy(pixel.GetScanLinePtr(0, 0), "\x10\x80\xF0", 3);
  ASSERT_TRUE(WriteJpegFileNow(pixel, (folder / "one.jpg").string(), 90));
  ASSERT_TRUE(WritePngFileNow(pixel, (folder / "one.png").string()));
  std::string out;
  EXPECT_EQ(
      OvTest::RunCommand("djpeg -pnm " + (folder / "one.jpg").string() + " | head -c 8", &out), 0);
  EXPECT_EQ(out.substr(0, 6), "P6\n1 1") << out;
  EXPECT_EQ(OvTest::RunCommand("pngcheck " + (folder / "one.png").string(), &out), 0) << out;
  EXPECT_NE(out.find("OK"), std::string::npos) << out;
  EXPECT_EQ(PilPixels(folder / "one.png"), "RGB 1x1 (16, 128, 240)");
}

TEST(SaveImageTest, PngKeepsThePictureUpright) {
  OvTest::TempDir folder;
  const struct {
    const char* what;
    Raster raster;
    std::string pil;
  } cases[] = {
      // Three pixels a row, two rows: the last row in memory is the top of the picture.
      {"grey", Counting(Raster::R8, {3, 2, 1}), "L 3x2 4 5 6 1 2 3"},
      // 0x0102 little-endian in memory is 258.
      {"16-bit grey",
       [] {
         Raster r = Raster::ConstructEmpty(Raster::R16, {1, 1, 1});
         std::memcpy(r.GetScanLinePtr(0, 0), "\x02\x01", 2);
         return r;
       }(),
       "I 1x1 258"},
      {"grey and alpha", Counting(Raster::RG8, {1, 2, 1}), "LA 1x2 (3, 4) (1, 2)"},
      {"RGBA", Counting(Raster::RGBA8, {1, 1, 1}), "RGBA 1x1 (1, 2, 3, 4)"},
      // No PNG form: one byte per pixel from the start of each row.
      {"RGBA16", Counting(Raster::RGBA16, {2, 1, 1}), "L 2x1 1 2"},
  };
  for (const auto& c : cases) {
    const fs::path file = folder / (std::string(c.what) + ".png");
    ASSERT_TRUE(WritePngFileNow(c.raster, file.string())) << c.what;
    EXPECT_EQ(PilPixels(file), c.pil) << c.what;
    std::string out;
    EXPECT_EQ(OvTest::RunCommand("pngcheck '" + file.string() + "'", &out), 0) << out;
  }
}

TEST(SaveImageTest, JpegTakesGreyColourAndColourWithAlpha) {
  OvTest::TempDir folder;
  const struct {
    Raster::DataType type;
    const char* pnm;
    bool encoded;
  } cases[] = {
      {Raster::RGB8, "P6", true},  {Raster::R8, "P5", true}, {Raster::RGBA8, "P6", true},
      {Raster::RGBA16, "", false}, {Raster::R16, "", false}, {Raster::RF, "", false},
  };
  for (const auto& c : cases) {
    Raster r = Raster::ConstructEmpty(c.type, {8, 4, 1});
    // The top row of the picture (the last in memory) bright, the rest dark.
    std::memset(r.GetScanLinePtr(3, 0), 0xFF, r.GetScanLineSizeAligned());
    OvTest::LogCapture log;
    const std::vector<uint8_t> bytes = Raster2JPEG(r, 90);
    EXPECT_EQ(!bytes.empty(), c.encoded) << c.type;
    if (!c.encoded) {
      EXPECT_TRUE(log.Contains("E: JPEG encoding failed: ")) << log.Text();
      continue;
    }
    const fs::path file = folder / ("type" + std::to_string(c.type) + ".jpg");
    OvTest::WriteFile(file, std::string(bytes.begin(), bytes.end()));
    std::string out;
    EXPECT_EQ(OvTest::RunCommand("djpeg -pnm " + file.string() + " | head -c 2", &out), 0);
    EXPECT_EQ(out, c.pnm) << c.type;
    // The first pixel read is the top of the picture: bright.
    const std::string pil = PilPixels(file);
    const size_t start = pil.find_first_of("0123456789", pil.find(' ', pil.find(' ') + 1));
    EXPECT_GT(std::stoi(pil.substr(start)), 200) << pil;
  }
}

TEST(SaveImageTest, TiffKeepsRowsAndWritesTheChosenChannels) {
  OvTest::TempDir folder;
  const Raster rgba = Counting(Raster::RGBA8, {3, 2, 1});
  const struct {
    const char* what;
    std::vector<int> channels;  // empty: all
    const char* samples;
    const char* pil;
  } cases[] = {
      {"all", {}, "Samples/Pixel: 4", "RGBA 3x2 (1, 2, 3, 4)"},
      {"first and third", {0, 2}, "Samples/Pixel: 2", "LA 3x2 (1, 3)"},
  };
  for (const auto& c : cases) {
    const fs::path file = folder / (std::string(c.what) + ".tif");
    if (c.channels.empty())
      WriteTiffFile(rgba, 4, file.string(), false);
    else
      WriteTiffFile(rgba, 4, c.channels, file.string(), false);
    std::string info;
    ASSERT_EQ(OvTest::RunCommand("tiffinfo '" + file.string() + "' 2>&1", &info), 0) << info;
    EXPECT_NE(info.find(c.samples), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
    std::string out;
    ASSERT_EQ(OvTest::RunPython("import tifffile\n"
                                "a = tifffile.imread('" +
                                    file.string() +
                                    "')\n"
                                    "print(a.shape, a.reshape(-1)[:4].tolist())\n",
                                &out),
              0)
        << out;
    // Memory order: the file's first row is the raster's first.
    EXPECT_EQ(out, c.channels.empty() ? "(2, 3, 4) [1, 2, 3, 4]\n" : "(2, 3, 2) [1, 3, 5, 7]\n");
  }
  // 16-bit samples of two channels: 16 bits each.
  const fs::path file = folder / "rg16.tif";
  WriteTiffFile(Counting(Raster::RG16, {2, 2, 1}), 2, file.string(), false);
  std::string info;
  OvTest::RunCommand("tiffinfo '" + file.string() + "' 2>&1", &info);
  EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
}

TEST(SaveImageTest, AFailedWriteLeavesNothingBehind) {
  OvTest::TempDir folder;
  OvTest::WriteFile(folder / "plain", "a file, not a folder");
  const Raster r = Counting(Raster::RGB8, {2, 2, 1});
  OvTest::LogCapture log;
  const std::string inside = (folder / "plain" / "out.png").string();
  WritePngFile(r, inside, QF::Location::WorkingDir, false);
  EXPECT_FALSE(WriteJpegFileNow(r, (folder / "plain" / "out.jpg").string(), 90));
  EXPECT_FALSE(WriteTiffFileNow(r, 3, 0, false, (folder / "plain" / "out.tif").string()));
  EXPECT_EQ(Files(folder.Path()), std::vector<std::string>{"plain"});
  EXPECT_TRUE(log.Contains(inside)) << log.Text();
  // An existing file is replaced whole.
  const fs::path target = folder / "picture.png";
  OvTest::WriteFile(target, "old");
  ASSERT_TRUE(WritePngFileNow(r, target.string()));
  EXPECT_EQ(OvTest::ReadFile(target).substr(1, 3), "PNG");
  EXPECT_EQ(Files(folder.Path()), (std::vector<std::string>{"picture.png", "plain"}));
}

TEST(SaveImageTest, AsynchronousWritesLandLater) {
  OvTest::TempDir folder;
  const Raster r = Counting(Raster::RGB8, {4, 4, 1});
  WriteJpegFile(r, (folder / "later.jpg").string(), QF::Location::WorkingDir, 80);
  WritePngFile(r, (folder / "later.png").string(), QF::Location::WorkingDir, true);
  WriteTiffFile(r, 3, (folder / "later.tif").string(), true);
  // A file counts once it was renamed into place; until then a temporary of it may stand
  // there, so the wait is for exactly the three names, not for three entries.
  const std::vector<std::string> expected{"later.jpg", "later.png", "later.tif"};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Files(folder.Path()) != expected && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Files(folder.Path()), expected);
}

TEST(SaveImageTest, PicturesOfSeveralSlicesAreReported) {
  const Raster volume = Counting(Raster::RGB8, {2, 2, 2});
  OvTest::TempDir folder;
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Raster2JPEG", [&] { Raster2JPEG(volume, 90); }},
      {"Raster2PNG", [&] { Raster2PNG(volume); }},
      {"Resize",
       [&] {
         Resize(volume, {4, 4});
       }},
      {"WritePngFile",
       [&] { WritePngFile(volume, (folder / "a.png").string(), QF::Location::WorkingDir, false); }},
      {"WriteTiffFile", [&] { WriteTiffFile(volume, 3, (folder / "a.tif").string(), false); }},
  };
  for (const auto& [name, call] : calls) {
    OvTest::LogCapture log;
    call();
    EXPECT_TRUE(log.Contains("r.GetSize().z == 1")) << name << "\n" << log.Text();
    EXPECT_TRUE(log.Contains("This function is only for images")) << name;
  }
}

TEST(SaveImageTest, ResizeResamplesEightBitPicturesOnly) {
  Raster grey = Raster::ConstructEmpty(Raster::R8, {2, 2, 1});
  std::memset(grey.GetScanLinePtr(0, 0), 100, 2);
  std::memset(grey.GetScanLinePtr(1, 0), 100, 2);
  const Raster larger = Resize(grey, {5, 3});
  ASSERT_EQ(larger.GetSize(), glm::ivec3(5, 3, 1));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_NEAR(larger.GetScanLinePtr(y, 0)[x], 100, 1);
  const Raster wide = Resize(Counting(Raster::R16, {2, 2, 1}), {3, 3});
  EXPECT_EQ(wide.GetDataType(), Raster::R16);
  for (int y = 0; y < 3; ++y)
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(wide.GetScanLinePtr(y, 0)[i], 0);
  EXPECT_FALSE(Resize(grey, {0, 4}).Valid());
}

}  // namespace
