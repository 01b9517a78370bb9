/*
 * Encodes rasters as JPEG or PNG in memory, scales them, and writes them or TIFF pages to files.
 * JPEG and PNG go from row pointers to a byte vector and then into a replacement file, while the
 * TIFF writer fills the replacement's temporary directly. The functions ending in Now do this on
 * the calling thread; the others call them at once or from a priority task. An empty vector is how
 * the two encoders tell of failure, and the reason is logged by then. Rasters hold their bottom
 * row first, so both encoders take the rows in reverse.
 */
#include "capture/saveimage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <jpeglib.h>
#include <png.h>
#include <stb_image_resize.h>

#include <boost/filesystem/operations.hpp>

#include "foundation/voxels/tiffwriter.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/stringconversions.h"
#include "taskmanager/taskmanager.h"

namespace {

// ---- JPEG

// libjpeg's default error handler calls exit(): errors come back here through a long jump.
struct JpegErrorManager {
  // Has to stay the first member: libjpeg keeps only a pointer to this part, and `OnJpegError`
  // casts it back to the whole struct.
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  unsigned char* destination;
  unsigned long size;
};

void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->message);
  // libjpeg requires that its error handler does not return. The message is formatted before the
  // jump, while the codec's state is still there to read.
  std::longjmp(errors->jump, 1);
}

// Replaces the default handler, which prints libjpeg's warnings to stderr.
void OnJpegMessage(j_common_ptr) {}

// Encodes `rows` (top row first, each `components` bytes per pixel). Everything with a
// destructor lives in the caller: a long jump out of libjpeg must not skip one.
bool EncodeJpeg(const std::vector<const uint8_t*>& rows, int width, int components, int quality,
                std::vector<uint8_t>& out, char* error) {
  jpeg_compress_struct info;
  JpegErrorManager errors;
  // Fills the whole table with defaults, so the two handlers of our own must be set after it.
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.output_message = OnJpegMessage;
  errors.message[0] = '\0';
  // The memory destination moves its buffer as it grows and leaves freeing it to us.
  errors.destination = nullptr;
  errors.size = 0;
  // Returns 0 when first called and 1 when `OnJpegError` jumps back. It stands before
  // `jpeg_create_compress` so that an error raised there lands here too. If no buffer had been
  // made yet, free gets a null pointer and does nothing.
  if (setjmp(errors.jump)) {
    std::snprintf(error, JMSG_LENGTH_MAX, "%s", errors.message);
    jpeg_destroy_compress(&info);
    std::free(errors.destination);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &errors.destination, &errors.size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(rows.size());
  info.input_components = components;
  // Must be set before `jpeg_set_defaults`, which picks the file's colour space from it. The
  // quality comes after that call, which would otherwise reset it.
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // `jpeg_write_scanlines` advances `next_scanline` itself; the loop has no counter of its own.
  while (info.next_scanline < info.image_height) {
    // libjpeg's row type is not const, though the compressor only reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(rows[info.next_scanline]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Flushes the last bytes and settles the buffer's final address and size, so the copy into `out`
  // cannot come earlier.
  jpeg_finish_compress(&info);
  out.assign(errors.destination, errors.destination + errors.size);
  jpeg_destroy_compress(&info);
  std::free(errors.destination);
  return true;
}

// ---- PNG

struct PngSink {
  // One sink serves both as libpng's error pointer and as its write pointer: the callbacks reach
  // the output and the message through it.
  std::vector<uint8_t>* bytes;
  char message[256];
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "unknown error");
  // libpng does not allow an error handler to return; this jumps to the `setjmp` in `EncodePng`.
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  // libpng delivers the file in many pieces, so each is appended. After an error, the pieces
  // written so far are still in the vector.
  sink->bytes->insert(sink->bytes->end(), data, data + length);
}

// `error` must have room for 256 characters. On failure `out` may hold part of a file, which the
// caller has to discard.
bool EncodePng(std::vector<png_bytep>& rows, int width, int colorType, int bitDepth,
               std::vector<uint8_t>& out, char* error) {
  PngSink sink{&out, {0}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
  if (!png) {
    std::snprintf(error, 256, "%s", "no memory for the encoder");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // The jump point is set only once `info` exists. One branch then serves both a failed allocation
  // and any later libpng error, and `info` tells them apart.
  if (!info || setjmp(png_jmpbuf(png))) {
    std::snprintf(error, 256, "%s", info ? sink.message : "no memory for the encoder");
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &sink, OnPngWrite, nullptr);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(rows.size()), bitDepth, colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The header goes out before the byte swap is set, and the swap must be set before the first row
  // is written, as it applies to row data.
  png_write_info(png, info);
  // Raster samples are little-endian; PNG stores the most significant byte first.
  if (bitDepth == 16) png_set_swap(png);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// ---- Files

// Where a file of `location` goes: as given for the working directory, else the location's
// path, whose folders are made as opening a file there would make them.
std::string TargetPath(const std::string& path, QF::Location::Type location) {
  if (location == QF::Location::WorkingDir) return path;
  const boost::filesystem::path target = QF::FileSystem::GetAbsolutePath(path, location);
  // Without an absolute path for the location, the path is used as it was given.
  if (target.empty()) return path;
  if (location != QF::Location::Resources && target.has_parent_path()) {
    boost::system::error_code ignored;
    // A failure is not reported at this point; the function returns the target path either way.
    boost::filesystem::create_directories(target.parent_path(), ignored);
  }
  return target.string();
}

bool ReplaceWithBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  Platform::ReplacementFile file(path, ".part", Platform::ReplacementMode(path));
  if (!file.Valid()) {
    PrintFunc(2, "Could not open %s for writing", path.c_str());
    return false;
  }
  // The order matters: `Commit` is not reached after a failed write, so incomplete bytes are not
  // put in the target's place.
  if (!file.WriteAll(bytes.data(), bytes.size()) || !file.Commit()) {
    PrintFunc(2, "Could not write %s", path.c_str());
    return false;
  }
  return true;
}

// The caller has usually returned when `work` runs, so the work must own all it uses; the lambdas
// below capture by value for this reason.
void RunAsPriorityTask(std::function<void()> work) {
  TaskManager::GetInstance()->AddPriorityTask(new TaskManager::Task([work = std::move(work)] {
    // Nothing reports back from a priority task: its failures end in the log.
    try {
      work();
    } catch (const std::exception& e) {
      PrintFunc(2, "Image file writer: %s", e.what());
    }
  }));
}

// Guards the raw row pointers taken afterwards. The padded length is compared because rows are
// addressed by their aligned stride, which can be longer than width times pixel size.
bool CoversRows(const Raster& r) {
  return r.GetSize().x > 0 && r.GetSize().y > 0 && r.GetSize().z > 0 &&
         r.GetDataSize() >= Raster::GetPaddedLength(r.GetDataType(), r.GetSize());
}

}  // namespace

std::vector<uint8_t> Raster2JPEG(Raster r, uint8_t quality) {
  OVASSERT(r.GetSize().z == 1, "This function is only for images");
  std::vector<uint8_t> result;
  const Raster::DataType type = r.GetDataType();
  const char* refusal = nullptr;
  // The type is checked first, so an unsupported one is refused by that reason whatever its size.
  if (type != Raster::RGB8 && type != Raster::R8 && type != Raster::RGBA8)
    refusal = "only 8-bit grey, RGB and RGBA pictures are encoded";
  else if (!CoversRows(r))
    refusal = "the picture's bytes do not cover its rows";
  if (refusal) {
    PrintFunc(2, "JPEG encoding failed: %s", refusal);
    return result;
  }
  const int width = r.GetSize().x, height = r.GetSize().y;
  const int components = type == Raster::R8 ? 1 : 3;
  // RGBA loses its alpha: its rows are repacked as RGB.
  std::vector<uint8_t> packed;
  std::vector<const uint8_t*> rows(static_cast<size_t>(height), nullptr);
  // Sized in full before the loop: growing it later could move the buffer and leave the pointers
  // already stored in `rows` dangling.
  if (type == Raster::RGBA8) packed.resize(size_t(width) * 3 * size_t(height));
  for (int k = 0; k < height; ++k) {
    // Turns the picture the right way up: with a height of 3, output row 0 reads raster row 2 and
    // output row 2 reads raster row 0.
    const uint8_t* source = r.GetScanLinePtr(height - 1 - k, 0);
    if (type != Raster::RGBA8) {
      rows[size_t(k)] = source;
      continue;
    }
    uint8_t* row = packed.data() + size_t(k) * size_t(width) * 3;
    // Copies three bytes of every four: pixel 2 is read from bytes 8 to 10 and stored at bytes 6
    // to 8.
    for (int x = 0; x < width; ++x) std::memcpy(row + 3 * x, source + 4 * x, 3);
    rows[size_t(k)] = row;
  }
  char error[JMSG_LENGTH_MAX] = {0};
  // Quality is capped at 100, so 255 encodes as 100. The error buffer's length has to match the
  // limit that `EncodeJpeg` prints with.
  if (!EncodeJpeg(rows, width, components, std::min<int>(quality, 100), result, error)) {
    PrintFunc(2, "JPEG encoding failed: %s", error);
    result.clear();
  }
  return result;
}

std::vector<uint8_t> Raster2PNG(Raster r) {
  OVASSERT(r.GetSize().z == 1, "This function is only for images");
  std::vector<uint8_t> result;
  int colorType = PNG_COLOR_TYPE_GRAY, bitDepth = 8;
  switch (r.GetDataType()) {
    case Raster::R16:
      bitDepth = 16;
      break;
    case Raster::RG8:
      colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
      break;
    case Raster::RG16:
      colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
      bitDepth = 16;
      break;
    case Raster::RGB8:
      colorType = PNG_COLOR_TYPE_RGB;
      break;
    case Raster::RGBA8:
      colorType = PNG_COLOR_TYPE_RGB_ALPHA;
      break;
    default:
      break;
  }
  if (!CoversRows(r)) {
    PrintFunc(2, "PNG encoding failed: %s", "the picture's bytes do not cover its rows");
    return result;
  }
  const int height = r.GetSize().y;
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  // The same reversal as for JPEG, but no pixels are copied: the pointers lead into the raster,
  // which must outlive the encoding.
  for (int i = 0; i < height; ++i) rows[size_t(i)] = r.GetScanLinePtr(height - 1 - i, 0);
  // Half the raw size plus 1 KiB is only a starting capacity to save regrowth: 1000 rows of 3000
  // bytes reserve 1,501,024 bytes. A picture that compresses worse still fits, as the vector
  // grows.
  result.reserve(size_t(r.GetScanLineSizeAligned()) * size_t(height) / 2 + 1024);
  char error[256] = {0};
  if (!EncodePng(rows, r.GetSize().x, colorType, bitDepth, result, error)) {
    PrintFunc(2, "PNG encoding failed: %s", error);
    // Needed because the write callback may have appended data before the error, and callers take
    // any non-empty result for a finished PNG.
    result.clear();
  }
  return result;
}

Raster Resize(Raster r, glm::ivec2 size) {
  OVASSERT(r.GetSize().z == 1, "This function is only for images");
  // A target without area gives an empty raster, before anything is allocated.
  if (size.x < 1 || size.y < 1) return Raster();
  Raster result = Raster::ConstructEmpty(r.GetDataType(), glm::ivec3(size, 1));
  int channels = 0;
  switch (r.GetDataType()) {
    case Raster::R8:
      channels = 1;
      break;
    case Raster::RGB8:
      channels = 3;
      break;
    case Raster::RGBA8:
      channels = 4;
      break;
    default:
      return result;
  }
  if (!CoversRows(r) || !result.Valid()) return result;
  // Both strides are passed because rows may be padded. Source and target both start at raster row
  // 0, so the row order stays as it was and no flip is needed.
  stbir_resize_uint8(r.GetScanLinePtr(0, 0), r.GetSize().x, r.GetSize().y,
                     int(r.GetScanLineSizeAligned()), result.GetScanLinePtr(0, 0), size.x, size.y,
                     int(result.GetScanLineSizeAligned()), channels);
  return result;
}

bool WritePngFileNow(const Raster& r, const std::string& path) {
  const std::vector<uint8_t> bytes = Raster2PNG(r);
  // Stops here so that a failed encoding does not replace an existing file with an empty one.
  if (bytes.empty()) {
    PrintFunc(2, "Could not write %s", path.c_str());
    return false;
  }
  return ReplaceWithBytes(path, bytes);
}

bool WriteJpegFileNow(const Raster& r, const std::string& path, uint8_t quality) {
  const std::vector<uint8_t> bytes = Raster2JPEG(r, quality);
  // As for PNG, no bytes means a failed encoding, and the file at `path` is left alone.
  if (bytes.empty()) {
    PrintFunc(2, "Could not write %s", path.c_str());
    return false;
  }
  return ReplaceWithBytes(path, bytes);
}

bool WriteTiffFileNow(const Raster& r, int channels, unsigned channelMask, bool selected,
                      const std::string& path, bool toDisk) {
  if (!r.Valid() || !CoversRows(r)) return false;
  Platform::ReplacementFile file(path, ".part", Platform::ReplacementMode(path));
  if (!file.Valid()) {
    PrintFunc(2, "Could not open %s for writing", path.c_str());
    return false;
  }
  // The TIFF writer opens the temporary by its name: the same file the replacement holds.
  const std::wstring wide = UTF8ToWString(file.Path());
  const uint8_t* data = r.GetScanLinePtr(0, 0);
  const int bytesPerVoxel = int(r.GetBytesPerVoxel());
  // The mask is passed on only for a selection; otherwise the writer gets all `channels` and
  // `channelMask` is ignored.
  const int written =
      selected ? WriteTiffPageSelectedChannels(data, r.GetSize().x, r.GetSize().y, bytesPerVoxel,
                                               channels, channelMask, wide.c_str())
               : WriteTiffPage(data, r.GetSize().x, r.GetSize().y, bytesPerVoxel, channels,
                               wide.c_str());
  // The writer reports success as 0. `Commit` is skipped after any other result, so the target is
  // not replaced by a page that failed.
  if (written != 0 || !file.Commit(toDisk)) {
    PrintFunc(2, "Could not write %s", path.c_str());
    return false;
  }
  return true;
}

void WriteJpegFile(Raster r, const std::string& path, QF::Location::Type location,
                   uint8_t quality) {
  OVASSERT(r.GetSize().z == 1, "This function is only for images");
  // The path is resolved inside the task, so its folders are made there too. The caller learns
  // nothing of the outcome, which goes to the log.
  RunAsPriorityTask(
      [r, path, location, quality] { WriteJpegFileNow(r, TargetPath(path, location), quality); });
}

void WritePngFile(Raster r, const std::string& path, QF::Location::Type location, bool async) {
  OVASSERT(r.GetSize().z == 1, "This function is only for images");
  if (!async) {
    // The result is dropped here as well: even a caller that waits finds a failure only in the
    // log.
    WritePngFileNow(r, TargetPath(path, location));
    return;
  }
  RunAsPriorityTask([r, path, location] { WritePngFileNow(r, TargetPath(path, location)); });
}

bool WriteTiffFile(Raster r, int channels, const std::string& path, bool async) {
  OVASSERT(r.GetSize().z == 1, "This function is only for images");
  // A stack of slices is no page: nothing of it is written.
  if (r.GetSize().z != 1) return false;
  // An invalid raster that passes the page test counts as success although no file is made.
  if (!r.Valid()) return true;
  if (!async) return WriteTiffFileNow(r, channels, 0, false, path);
  RunAsPriorityTask([r, channels, path] { WriteTiffFileNow(r, channels, 0, false, path); });
  // True means only that the task was queued; a later failure to write does not reach the caller.
  return true;
}

unsigned TiffChannelMask(const std::vector<int>& includedChannels) {
  // Each channel sets its own bit: {0, 2} gives 1 + 4 = 5. Duplicates change nothing, and numbers
  // outside 0 to 7 are ignored, which also keeps the shift in range.
  unsigned mask = 0;
  for (int channel : includedChannels)
    if (channel >= 0 && channel < 8) mask |= 1u << channel;
  return mask;
}

bool WriteTiffFile(Raster r, int channels, const std::vector<int>& includedChannels,
                   const std::string& path, bool async) {
  OVASSERT(r.GetSize().z == 1, "This function is only for images");
  if (r.GetSize().z != 1) return false;
  const unsigned mask = TiffChannelMask(includedChannels);
  if (!r.Valid()) return true;
  // The selection flag is passed separately from the mask, so an empty list (mask 0) still goes to
  // the selecting writer and is not taken for "all channels".
  if (!async) return WriteTiffFileNow(r, channels, mask, true, path);
  RunAsPriorityTask([r, channels, mask, path] { WriteTiffFileNow(r, channels, mask, true, path); });
  return true;
}
