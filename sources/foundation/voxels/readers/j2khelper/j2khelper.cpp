/*
 * Turns a JPEG 2000 code stream held in memory into interleaved samples with OpenJPEG. Decode
 * feeds the bytes to the library through callbacks over a small cursor struct and returns an image
 * that frees itself; CheckComponents then verifies that its planes match. From there Convert
 * shifts, widens and packs the samples into 8 or 16 bits and moves the record's window along,
 * while DecodeSamples hands out the values as decoded. Errors the library reports are recorded
 * during its calls and thrown after they return.
 */
#include "foundation/voxels/readers/j2khelper/j2khelper.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "printfunc.h"

namespace {

// The code stream the decoder reads, one per decoding.
struct J2kMemorySource {
  const uint8_t* data;
  size_t length;
  const uint8_t* begin;
  const uint8_t* end;
  // Read cursor, kept between begin and end: reads stop at end, while skip and seek refuse
  // positions before begin and clamp those past end.
  const uint8_t* current;
};

// The unsigned form of -1 is OpenJPEG's signal for the end of the stream. A request larger than
// the rest gets a short read: asking for 100 with 30 left copies 30, and the following call
// reports the end.
OPJ_SIZE_T J2kStreamRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<J2kMemorySource*>(user);
  if (s->current >= s->end) return OPJ_SIZE_T(-1);
  const OPJ_SIZE_T left = OPJ_SIZE_T(s->end - s->current);
  if (left == 0) return OPJ_SIZE_T(-1);
  const OPJ_SIZE_T n = std::min(count, left);
  std::memcpy(buffer, s->current, n);
  s->current += n;
  return n;
}

// Relative move; a target before the start fails without moving the cursor. With 100 bytes, the
// cursor at 90 and a skip of 20, the cursor stops at 100 and the full 20 is returned.
OPJ_OFF_T J2kStreamSkip(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<J2kMemorySource*>(user);
  const OPJ_OFF_T position = OPJ_OFF_T(s->current - s->begin) + count;
  if (position < 0) return -1;
  // Past the end is allowed: the next read then reports the end of the stream.
  s->current = s->begin + std::min<OPJ_OFF_T>(position, OPJ_OFF_T(s->length));
  return count;
}

OPJ_BOOL J2kStreamSeek(OPJ_OFF_T position, void* user) {
  auto* s = static_cast<J2kMemorySource*>(user);
  if (position < 0) return OPJ_FALSE;
  s->current = s->begin + std::min<OPJ_OFF_T>(position, OPJ_OFF_T(s->length));
  return OPJ_TRUE;
}

OPJ_SIZE_T J2kStreamWrite(void*, OPJ_SIZE_T, void*) {
  return 0;
}

// OpenJPEG's lines end with a newline of their own.
std::string Trimmed(const char* message) {
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void J2kQuiet(const char*, void*) {}

void J2kInfoHandler(const char* message, void*) {
  PrintFunc(0, "[INFO] %s", Trimmed(message).c_str());
}

void J2kWarningHandler(const char* message, void*) {
  PrintFunc(1, "[WARNING] %s", Trimmed(message).c_str());
}

// Only records: an exception must not unwind through OpenJPEG's C frames. The caller
// throws once the call has returned.
void J2kErrorHandler(const char* message, void* user) {
  // `user` is the local string of Decode. The first message that is not empty stays; later ones
  // are dropped.
  auto* recorded = static_cast<std::string*>(user);
  if (recorded->empty()) *recorded = Trimmed(message);
}

// The three deleters tie OpenJPEG's handles to unique_ptr, so a throw in Decode releases what was
// created before it.
struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// `logged`: the decoder's own message also goes to the log (a caller that puts it in its own
// report passes false).
[[noreturn]] void Fail(const std::string& decoderMessage, const char* fallback, bool logged) {
  // The recorded message wins over the fallback, and the fallback is not logged: it reaches the
  // caller in the exception alone.
  const std::string text = decoderMessage.empty() ? fallback : decoderMessage;
  if (logged && !decoderMessage.empty()) PRINTFUNC_LOCATED(2, "[ERROR] %s", text.c_str());
  throw std::logic_error(text);
}

// The decoded image of the code stream; throws on every failure.
std::unique_ptr<opj_image_t, ImageDeleter> Decode(const uint8_t* data, size_t length,
                                                  bool logged = true) {
  if (data == nullptr) throw std::logic_error("input data is null");
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  parameters.decod_format = 0;  // a raw code stream

  // Lives on this stack frame, so the stream gets no free callback for it; declared before the
  // stream, it is destroyed after it.
  J2kMemorySource source{data, length, data, data + length, data};
  std::unique_ptr<opj_stream_t, StreamDeleter> stream(opj_stream_create(0x100000, OPJ_TRUE));
  if (!stream) throw std::logic_error("fail to ceate stream:opj_stream_create");
  opj_stream_set_user_data(stream.get(), &source, nullptr);
  opj_stream_set_user_data_length(stream.get(), length);
  opj_stream_set_read_function(stream.get(), J2kStreamRead);
  opj_stream_set_write_function(stream.get(), J2kStreamWrite);
  opj_stream_set_skip_function(stream.get(), J2kStreamSkip);
  opj_stream_set_seek_function(stream.get(), J2kStreamSeek);

  // Declared before the codec, whose error handler holds its address, so that it outlives the
  // codec.
  std::string error;
  std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(OPJ_CODEC_J2K));
  if (!codec) throw std::logic_error("[ERROR] openjpeg - failed to setup the decoder");
  // A caller that reports for itself hears nothing of the decoder's progress.
  opj_set_info_handler(codec.get(), logged ? J2kInfoHandler : J2kQuiet, nullptr);
  opj_set_warning_handler(codec.get(), logged ? J2kWarningHandler : J2kQuiet, nullptr);
  opj_set_error_handler(codec.get(), J2kErrorHandler, &error);
  if (!opj_setup_decoder(codec.get(), &parameters))
    Fail(error, "[ERROR] openjpeg - failed to setup the decoder", logged);
  // A code stream cut short is an error, not an image with its last tiles grey.
  opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
  opj_image_t* raw = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &raw)) {
    // No unique_ptr owns the image yet and Fail throws, so a partly built one is released by hand;
    // null is accepted.
    opj_image_destroy(raw);
    Fail(error, "[ERROR] openjpeg - failed to read the header", logged);
  }
  std::unique_ptr<opj_image_t, ImageDeleter> image(raw);
  if (!opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj_end_decompress(codec.get(), stream.get()))
    Fail(error, "[ERROR] openjpeg - failed to decode image", logged);
  return image;
}

// Every component of one size and precision, a precision of 1 to 16, and samples decoded.
void CheckComponents(const opj_image_t* image) {
  const opj_image_comp_t& c0 = image->comps[0];
  // Convert and DecodeSamples walk each plane with the pixel count of component 0, so a smaller
  // plane would be read past its end. At least one component must exist, which both callers check
  // first.
  for (OPJ_UINT32 i = 1; i < image->numcomps; ++i) {
    const opj_image_comp_t& c = image->comps[i];
    if (c.w != c0.w || c.h != c0.h || c.prec != c0.prec)
      throw std::logic_error("Components have different sizes or precisions.");
  }
  if (c0.prec == 0 || c0.prec > 16) throw std::logic_error("Unsupported precision.");
  for (OPJ_UINT32 i = 0; i < image->numcomps; ++i)
    if (image->comps[i].data == nullptr)
      throw std::logic_error("[ERROR] openjpeg - failed to decode image");
}

// Converts the decoded image into `pixels` (packed rows) and adjusts the record's window.
DICOMReader::Description Convert(const opj_image_t* image, DICOMFileInfo& info,
                                 std::vector<uint8_t>& pixels, const int32_t* fixedShift,
                                 int32_t* appliedShift) {
  DICOMReader::Description d;
  if (appliedShift) *appliedShift = 0;
  // An image without components gives an empty description, not an exception; DecodeSamples throws
  // for it.
  if (image == nullptr || image->numcomps == 0 || image->comps == nullptr) return d;
  const opj_image_comp_t& c0 = image->comps[0];
  CheckComponents(image);

  const uint32_t channels = std::min<uint32_t>(image->numcomps, 4);
  const bool wide = c0.prec > 8;
  const float factor = DICOMPixels::WideningFactor(c0.prec);
  d.m_width = c0.w;
  d.m_height = c0.h;
  d.m_depth = uint32_t(std::max(0, info.m_ivSize.z));
  d.m_channels = ProjectIO::Channels(channels);
  d.m_colorchannels = uint16_t(channels);
  d.m_dataType = wide ? ProjectIO::UINT16 : ProjectIO::UINT8;
  d.m_bitDepth = wide ? 16 : 8;

  const size_t count = size_t(c0.w) * c0.h;
  int32_t shift = 0;
  if (c0.sgnd) {
    if (fixedShift) {
      shift = *fixedShift;
    } else {
      // Starting at 0 means that a signed image without negative samples is not shifted. One
      // minimum serves the delivered channels together, which keeps their relation: a minimum of
      // -1000 gives a shift of 1000, so -1000 becomes 0 and 500 becomes 1500.
      int32_t minimum = 0;
      for (uint32_t k = 0; k < channels; ++k) {
        const OPJ_INT32* s = image->comps[k].data;
        for (size_t i = 0; i < count; ++i) minimum = std::min(minimum, s[i]);
      }
      shift = -minimum;
    }
  }
  if (appliedShift) *appliedShift = shift;

  const size_t bytes = wide ? 2 : 1;
  pixels.resize(count * channels * bytes);
  const float largest = wide ? 65535.0f : 255.0f;
  for (uint32_t k = 0; k < channels; ++k) {
    const OPJ_INT32* s = image->comps[k].data;
    if (wide) {
      auto* out = reinterpret_cast<uint16_t*>(pixels.data()) + k;
      for (size_t i = 0; i < count; ++i) {
        const int32_t v = s[i] + shift;
        // Both limits apply before the cast, because converting a float outside the target range
        // is undefined. Fractions are cut off: a 12-bit 1500 times 16.003662 is 24005.49 and is
        // stored as 24005.
        const float scaled = v <= 0 ? 0.0f : std::min(float(v) * factor, largest);
        out[i * channels] = uint16_t(scaled);
      }
    } else {
      uint8_t* out = pixels.data() + k;
      // Not widened: an unsigned 5-bit 31 stays 31. The clamp matters with a fixed shift, which
      // may leave values below 0.
      for (size_t i = 0; i < count; ++i)
        out[i * channels] = uint8_t(std::clamp<int32_t>(s[i] + shift, 0, 255));
    }
  }
  // Uses the shift and factor of the samples, so the window keeps covering the same intensities.
  // It comes last, so an image rejected above leaves `info` unchanged.
  DICOMPixels::RescaleWindow(info, shift, factor);
  return d;
}

}  // namespace

namespace J2k {

Image DecodeSamples(const uint8_t* data, size_t length, std::vector<int32_t>& samples) {
  // With false, the library's messages stay out of the log and the failure text travels in the
  // exception only.
  auto image = Decode(data, length, false);
  if (image->numcomps == 0 || image->comps == nullptr)
    throw std::logic_error("the code stream has no components");
  const opj_image_comp_t& c0 = image->comps[0];
  CheckComponents(image.get());
  Image out;
  out.width = c0.w;
  out.height = c0.h;
  out.components = std::min<uint32_t>(image->numcomps, 4);
  out.precision = c0.prec;
  out.isSigned = c0.sgnd != 0;
  const size_t count = size_t(c0.w) * c0.h;
  // Component k of pixel i lands at i * components + k: with 3 components, the second component of
  // pixel 2 is at index 7.
  samples.resize(count * out.components);
  for (uint32_t k = 0; k < out.components; ++k) {
    const OPJ_INT32* s = image->comps[k].data;
    int32_t* o = samples.data() + k;
    for (size_t i = 0; i < count; ++i) o[i * out.components] = s[i];
  }
  return out;
}

}  // namespace J2k

DICOMReader::Description J2kImageToDescription(const opj_image_t* image, DICOMFileInfo& info) {
  std::vector<uint8_t> pixels;
  DICOMReader::Description d = Convert(image, info, pixels, nullptr, nullptr);
  if (d.m_width > 0 && !pixels.empty()) {
    // The vector is freed on return, so the bytes are copied to a new[] block that leaves with the
    // description.
    d.m_pData = new uint8_t[pixels.size()];
    std::memcpy(d.m_pData, pixels.data(), pixels.size());
  }
  return d;
}

DICOMReader::Description DecodeJ2k(const uint8_t* data, size_t length, DICOMFileInfo& info) {
  auto image = Decode(data, length);
  return J2kImageToDescription(image.get(), info);
}
