// PNG and JPEG plane reads against a bare libpng or libjpeg decode of the same file into a
// buffer of its own, both sides in one run from a warm page cache; rasters and buffers are
// made before timing, and the figures are medians of five repetitions (target <= 1.15).
//
// Source: a 2048 x 2048 16-bit grey PNG and a 2048 x 2048 8-bit colour JPEG, written into a
// scratch folder with libpng and libjpeg.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// libjpeg's header needs FILE declared first.
#include <jpeglib.h>

#include "benchutil.h"
#include "foundation/voxels/readers/jpegreader.h"
#include "foundation/voxels/readers/pngreader.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// The peers size their buffers and row strides from this constant, not from the decoded headers,
// so the writers and the readers must both keep to it.
constexpr int kSide = 2048;

// The scratch folder is made on the first call and shared by later ones. Being static, it outlasts
// the benchmark functions, so the paths handed out stay usable between repetitions.
std::string PathOf(const char* name) {
  static OvBench::Scratch scratch;
  return (scratch.path / name).string();
}

// Values stay between 0.1 and about 0.994 (0.5 + 0.4 + 0.1 * 16 / 17). Scaled by 60000 they peak
// near 59647, and by 250 near 248, so the unsigned casts in the writers neither wrap nor see a
// negative.
double Pattern(int x, int y) {
  return 0.5 + 0.4 * std::sin(x * 0.013) * std::cos(y * 0.021) +
         0.1 * ((x * 7 + y * 13) % 17) / 17.0;
}

// The static initialiser encodes the image once, on the first call; later calls, including those
// inside the timed peer, only return the stored path.
const std::string& PngFile() {
  static const std::string path = [] {
    const std::string p = PathOf("grey16.png");
    if (fs::exists(p)) return p;
    FILE* f = std::fopen(p.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kSide, kSide, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(kSide) * 2);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        const uint16_t v = uint16_t(Pattern(x, y) * 60000);
        // PNG stores 16-bit samples high byte first: 0x1234 goes out as 0x12, 0x34, whatever the
        // host's byte order.
        row[2 * x] = uint8_t(v >> 8);
        row[2 * x + 1] = uint8_t(v);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return p;
  }();
  return path;
}

const std::string& JpegFile() {
  static const std::string path = [] {
    const std::string p = PathOf("colour.jpg");
    if (fs::exists(p)) return p;
    FILE* f = std::fopen(p.c_str(), "wb");
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also install quantisation
    // tables, so the quality call has to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(kSide) * 3);
    while (info.next_scanline < info.image_height) {
      // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the row.
      // Channel c samples the pattern 50 * c columns along, so the three channels differ.
      const int y = int(info.next_scanline);
      for (int x = 0; x < kSide; ++x)
        for (int c = 0; c < 3; ++c) row[3 * x + c] = uint8_t(Pattern(x + 50 * c, y) * 250);
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
    return p;
  }();
  return path;
}

void BM_PngPlane(benchmark::State& state) {
  PNGReader reader;
  reader.OpenFiles({PngFile()});
  Raster plane = Raster::ConstructEmpty(Raster::R16, glm::ivec3(kSide, kSide, 1));
  std::vector<uint8_t> buffer(size_t(kSide) * kSide * 2);
  std::vector<png_bytep> rows(kSide);
  // png_read_image wants one pointer per row; with 4096 bytes a row, row 3 starts at byte 12288.
  for (int y = 0; y < kSide; ++y) rows[y] = buffer.data() + size_t(y) * kSide * 2;
  OvBench::CompareWithPeer(
      state, [&] { reader.ReadPlaneInto(plane, 0); },
      [&] {
        FILE* f = std::fopen(PngFile().c_str(), "rb");
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // With no error handlers given, libpng reports a failure by jumping back here with a
        // non-zero value, which skips the decode but still reaches the cleanup below.
        if (setjmp(png_jmpbuf(png)) == 0) {
          png_init_io(png, f);
          png_read_info(png, info);
          png_read_image(png, rows.data());
          png_read_end(png, nullptr);
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
      });
}

void BM_JpegPlane(benchmark::State& state) {
  JPEGReader reader;
  reader.OpenFiles({JpegFile()});
  Raster plane = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(kSide, kSide, 1));
  std::vector<uint8_t> buffer(size_t(kSide) * kSide * 3);
  OvBench::CompareWithPeer(
      state, [&] { reader.ReadPlaneInto(plane, 0); },
      [&] {
        FILE* f = std::fopen(JpegFile().c_str(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, f);
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
          // The counter moves on with each read, so the target is worked out afresh: row 2 starts
          // at byte 2 * 2048 * 3 = 12288.
          JSAMPROW row = buffer.data() + size_t(info.output_scanline) * kSide * 3;
          jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        std::fclose(f);
      });
}

// Each repetition calls the function again with a new reader and buffers, while the encoded file
// is reused.
BENCHMARK(BM_PngPlane)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_JpegPlane)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
