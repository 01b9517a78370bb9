#include "foundation/voxels/readers/tiffreader.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include <pugixml.hpp>

#include "foundation/voxels/readers/readersupport.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace {

// Page numbers are 16-bit: at most this many pages are addressable.
constexpr uint32_t kMaxPages = 65535;
// Idle handles are kept for at most this many paths.
constexpr size_t kMaxPooledPaths = 100;
// What one stored byte may decode to at most, with any codec libtiff reads (zstd's run blocks,
// the largest, give about 32,768): a strip claiming more than its file can become is refused.
constexpr uint64_t kMaxExpansion = uint64_t(1) << 16;

void Warn(const std::string& text, const char* file, int line) {
  PrintFunc(1, "%s", text.c_str());
  PrintFuncNoLevel("File:%s\nline:%d\n", file, line);
}

// The decimal number after "key=" in the description; −1 when the key is absent, 0 for an
// empty digit run; values beyond 32 bits are clamped.
// Scanned by hand: a regular expression recurses once per digit and a description with a
// very long digit run would overflow the stack.
int32_t DescriptionValue(const std::string& text, const char* key) {
  const size_t at = text.find(std::string(key) + "=");
  if (at == std::string::npos) return -1;
  const size_t from = at + std::strlen(key) + 1;
  size_t end = from;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  const std::string digits = text.substr(from, end - from);
  if (digits.empty()) return 0;
  if (digits.size() > 10) return INT32_MAX;
  return static_cast<int32_t>(std::min<long long>(std::stoll(digits), INT32_MAX));
}

// The value of the description line "key=value" ("" when no line has the key).
std::string DescriptionLine(const std::string& text, const std::string& key) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, key.size() + 1, key + "=") == 0)
      return text.substr(start + key.size() + 1, end - start - key.size() - 1);
    start = end + 1;
  }
  return std::string();
}

// An ImageJ unit name in the reader's form (the micro sign in Latin-1, as stored project
// units expect); "" for pixels and names it does not know.
std::string ImageJUnit(const std::string& name) {
  if (name == "um" || name == "micron" || name == "microns" || name == "\\u00B5m" ||
      name == "\xC2\xB5m" || name == "\xCE\xBCm" || name == "\xB5m")
    return "\xB5m";
  if (name == "nm" || name == "mm" || name == "cm" || name == "m") return name;
  return std::string();
}

// What one stored byte of a strip may decode to at most, by codec: none stores every byte;
// PackBits repeats a byte at most 128 times; deflate tops out near 1,032 and LZW's 12-bit
// codes near 1,400; JPEG's smallest block (a flat 8 x 8) takes a few bits. Codecs without
// such a bound (zstd, LZMA, WebP and the others) get the general one.
uint64_t TiffCodecExpansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 128;
    case COMPRESSION_LZW:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
      return 4096;
    default:
      return kMaxExpansion;
  }
}

// An uncompressed page's header is checked against its strips; the file may be cut short
// (which the incomplete-file check names), but not by more than this factor, so that a few
// kilobytes never declare a plane of gigabytes.
constexpr uint64_t kTiffCutFactor = 64;

// A first page's header against what its file can hold, before any plane is sized from it:
// the plane's stored bytes must fit the file (at its codec's expansion; uncompressed, a cut
// of up to `kTiffCutFactor` is left to the incomplete-file check, which names it) and the
// page's own strips. Raises kind 4 naming both figures.
void CheckDeclaredPlane(TIFF* tif, const std::string& path, uint32_t width, uint32_t height,
                        uint16_t samples, uint16_t bits) {
  const uint64_t row = (uint64_t(width) * samples * bits + 7) / 8;
  const uint64_t plane = row * height;  // below 2^31 * 2^31 * 2^16 / 8: no overflow
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const uint64_t expansion = TiffCodecExpansion(compression);
  std::error_code error;
  const uint64_t fileBytes = std::filesystem::file_size(path, error);
  if (error) return;  // opened but not sized (a pipe): its reads fail on their own
  auto refuse = [&](uint64_t holds, const char* what) {
    TIFFReader::TIFFException<4>().Raise("its first page declares " + std::to_string(width) +
                                         " x " + std::to_string(height) + " pixels of " +
                                         std::to_string(samples) + " x " + std::to_string(bits) +
                                         " bits (" + std::to_string(plane) + " bytes), more than " +
                                         what + " of " + std::to_string(holds) + " bytes can hold");
  };
  const uint64_t fileCan =
      fileBytes * (compression == COMPRESSION_NONE ? kTiffCutFactor : expansion);
  if (plane > fileCan) refuse(fileBytes, "its file");
  // The strips are counted only now: their number is bounded by the rows the file can hold.
  uint64_t stripBytes = 0;
  const uint32_t strips = TIFFIsTiled(tif) ? 0 : TIFFNumberOfStrips(tif);
  for (uint32_t s = 0; s < strips && stripBytes < plane; ++s)
    stripBytes += std::min<uint64_t>(TIFFGetStrileByteCount(tif, s), plane);
  if (strips > 0 && plane > stripBytes * expansion) refuse(stripBytes, "its strips");
}

// The local part of an XML name ("ome:Pixels" -> "Pixels").
const char* OmeLocal(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

pugi::xml_node OmeChild(const pugi::xml_node& node, const char* name) {
  for (pugi::xml_node child : node.children())
    if (std::strcmp(OmeLocal(child.name()), name) == 0) return child;
  return pugi::xml_node();
}

std::vector<pugi::xml_node> OmeChildren(const pugi::xml_node& node, const char* name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node child : node.children())
    if (std::strcmp(OmeLocal(child.name()), name) == 0) out.push_back(child);
  return out;
}

// A non-negative whole attribute; `fallback` when absent, −1 when it is not one.
int64_t OmeCount(const pugi::xml_node& node, const char* name, int64_t fallback) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return fallback;
  const std::string text = a.value();
  if (text.empty() || text.size() > 12) return -1;
  for (char ch : text)
    if (ch < '0' || ch > '9') return -1;
  return std::stoll(text);
}

// Metres per OME length unit; 0 for a unit that is no length ("pixel", "reference frame").
double OmeMetres(const std::string& unit) {
  static const std::map<std::string, double> units = {
      {"pm", 1e-12}, {"\xC3\x85", 1e-10}, {"nm", 1e-9},   {"\xC2\xB5m", 1e-6}, {"\xCE\xBCm", 1e-6},
      {"um", 1e-6},  {"mm", 1e-3},        {"cm", 1e-2},   {"dm", 1e-1},        {"m", 1.0},
      {"km", 1e3},   {"in", 0.0254},      {"ft", 0.3048}, {"yd", 0.9144},      {"thou", 0.0000254}};
  const auto it = units.find(unit);
  return it == units.end() ? 0.0 : it->second;
}

}  // namespace

bool TIFFReader::TIFFDescriptor::operator==(const TIFFDescriptor& o) const {
  return dataType == o.dataType && isHyperstack == o.isHyperstack && minIsWhite == o.minIsWhite &&
         colorSamples == o.colorSamples && bitsPerSample == o.bitsPerSample &&
         orientation == o.orientation && width == o.width && height == o.height && pages == o.pages;
}

TIFFReader::~TIFFReader() {
  for (auto& [path, handles] : m_handlePool)
    for (auto& handle : handles) TIFFClose(handle.second);
}

template <typename... Args>
bool TIFFReader::GetTag(TIFF* tif, unsigned tag, Args... values) {
  return TIFFGetField(tif, tag, values...) == 1;
}

int TIFFReader::OnLibTiffMessage(TIFF*, void* user, const char* module, const char* format,
                                 va_list args) {
  auto* self = static_cast<TIFFReader*>(user);
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  std::string line = module && *module ? std::string(module) + ": " + text : std::string(text);
  {
    std::lock_guard<std::mutex> lock(self->m_messageMutex);
    if (!self->m_messagesSeen.insert(line).second) return 1;
  }
  Warn(line, __FILE__, __LINE__);
  return 1;  // handled: libtiff's own handler stays silent
}

TIFFReader::Handle TIFFReader::ReadTIFF(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_handlePool.find(path);
    if (it != m_handlePool.end() && !it->second.empty()) {
      Handle handle = it->second.back();
      it->second.pop_back();
      return handle;
    }
  }

  // Narrow paths are UTF-8 here, the form libtiff's open takes.
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &TIFFReader::OnLibTiffMessage, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &TIFFReader::OnLibTiffMessage, this);
  // "m": read, not map: a mapped stack would count fully towards the resident set.
  TIFF* tif = TIFFOpenExt(path.c_str(), "rbm", options.get());
  if (tif == nullptr) TIFFException<0>().Raise();
  // Closes the handle when describing it raises.
  std::unique_ptr<TIFF, void (*)(TIFF*)> guard(tif, TIFFClose);

  TIFFDescriptor d;
  uint32_t width = 0, height = 0;
  GetTag(tif, TIFFTAG_IMAGEWIDTH, &width);
  GetTag(tif, TIFFTAG_IMAGELENGTH, &height);
  // Raster sizes are int: a page wider or taller than that could never be held, and sizing
  // a plane with it would give one without a buffer.
  if (width > uint32_t(std::numeric_limits<int32_t>::max()) ||
      height > uint32_t(std::numeric_limits<int32_t>::max()))
    TIFFException<4>().Raise("Does not support pages of " + std::to_string(width) + " x " +
                             std::to_string(height) + " pixels");

  d.voxelSize = glm::vec3(1.0f);
  float xres = 0.0f, yres = 0.0f;
  GetTag(tif, TIFFTAG_XRESOLUTION, &xres);
  GetTag(tif, TIFFTAG_YRESOLUTION, &yres);
  if (xres != 0.0f && yres != 0.0f) d.voxelSize = glm::vec3(1.0f / xres, 1.0f / yres, 1.0f / xres);
  uint16_t resolutionUnit = 0;
  GetTag(tif, TIFFTAG_RESOLUTIONUNIT, &resolutionUnit);
  if (resolutionUnit == RESUNIT_INCH) d.voxelSize *= 2.54f;
  if (resolutionUnit == RESUNIT_INCH || resolutionUnit == RESUNIT_CENTIMETER) {
    const float m = std::min({d.voxelSize.x, d.voxelSize.y, d.voxelSize.z});
    const float M = std::max({d.voxelSize.x, d.voxelSize.y, d.voxelSize.z});
    float factor = 1.0f;
    d.voxelUnit = "cm";
    if (double(m) < 0.000001) {
      d.voxelUnit = "nm";
      factor = 10000000.0f;
    } else if (double(m) < 0.001) {
      d.voxelUnit = "\xB5m";  // Latin-1 micro sign, as stored project units expect
      factor = 10000.0f;
    } else if (m < 1.0f) {
      d.voxelUnit = "mm";
      factor = 10.0f;
    } else if (M > 100.0f) {
      d.voxelUnit = "m";
      factor = 0.01f;
    }
    d.voxelSize *= factor;
  }

  d.pages = std::min<uint32_t>(TIFFNumberOfDirectories(tif), kMaxPages);

  // Refused as any other format the reader does not decode: one reason, reported once by
  // whoever opened the file (a notice shown here as well came out twice and beside it).
  if (TIFFIsTiled(tif))
    TIFFException<4>().Raise(
        "Tile-mode TIFF files are not yet supported. Please try again with a strip-mode TIFF.");
  d.width = width;
  d.height = height;

  uint16_t compression = 0;
  GetTag(tif, TIFFTAG_COMPRESSION, &compression);

  // Absent BitsPerSample means the TIFF default, 1.
  uint16_t bits = 1;
  GetTag(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  const uint16_t storedBits = bits;
  if (bits == 1) bits = 8;
  if (bits != 8 && bits != 16 && bits != 32)
    TIFFException<4>().Raise("Does not support " + std::to_string(bits) + " bits per sample");
  d.bitsPerSample = bits;

  uint16_t samplesPerPixel = 1;
  GetTag(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);

  // The plain get on purpose: the defaulted one invents extra samples for min-is-black pages
  // with several samples.
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  GetTag(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  if (extraCount > 0 && extraTypes != nullptr && extraTypes[0] > 2)
    TIFFException<4>().Raise("Unknown alpha type");
  d.colorSamples = static_cast<uint16_t>(samplesPerPixel - std::min(extraCount, samplesPerPixel));

  uint16_t photometric = 0;
  if (!GetTag(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    if (d.colorSamples == 1)
      photometric = PHOTOMETRIC_MINISBLACK;
    else if (d.colorSamples == 3)
      photometric = PHOTOMETRIC_RGB;
    else
      TIFFException<4>().Raise("Missing PHOTOMETRIC tag and does not support " +
                               std::to_string(d.colorSamples) + " color channels");
  }
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
      d.minIsWhite = true;
      [[fallthrough]];
    case PHOTOMETRIC_MINISBLACK:
      if (samplesPerPixel != 1)
        Warn("Image is black and white, but number of samples is not one: " +
                 std::to_string(samplesPerPixel),
             __FILE__, __LINE__);
      break;
    case PHOTOMETRIC_RGB:
      if (d.colorSamples != 3)
        Warn("Wrong number of channels fro RGB: " + std::to_string(d.colorSamples), __FILE__,
             __LINE__);
      break;
    case PHOTOMETRIC_PALETTE:
      break;
    case PHOTOMETRIC_SEPARATED:
      TIFFException<4>().Raise("Sorry, can not handle separated mode");
    default:
      TIFFException<4>().Raise("Does not support " + std::to_string(photometric) + " PHOTOMETRIC");
  }

  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (planar == PLANARCONFIG_SEPARATE && samplesPerPixel != 1)
    TIFFException<4>().Raise("Sorry, can not handle separated mode");

  if (samplesPerPixel == 0)
    TIFFException<4>().Raise("Does not support pages of 0 samples per pixel");
  CheckDeclaredPlane(tif, path, width, height, samplesPerPixel, storedBits);

  char* description = nullptr;
  int32_t imageChannels = -1;
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description) {
    const std::string text(description);
    // OME-XML places its planes itself (`DescribeOme`); its text holds no ImageJ keys.
    const size_t start = text.find_first_not_of(" \t\r\n");
    d.isOme = start != std::string::npos && text.compare(start, 1, "<") == 0 &&
              text.find("<OME") != std::string::npos;
  }
  if (description && !d.isOme) {
    const std::string text(description);
    imageChannels = DescriptionValue(text, "channels");
    const int32_t slices = DescriptionValue(text, "slices");
    const int32_t images = DescriptionValue(text, "images");
    if (images > int32_t(d.pages)) {
      const std::string line = "TIFF file " + path + " holds " + std::to_string(d.pages) +
                               " of the " + std::to_string(images) + " pages its description names";
      std::lock_guard<std::mutex> lock(m_messageMutex);
      if (m_messagesSeen.insert(line).second) Warn(line, __FILE__, __LINE__);
    }
    // A hyperstack needs real channel and slice counts: a missing key counts as −1. (A
    // description of channels alone is what tifffile writes for any 3-D array given without
    // axes, most often a z-stack: its pages stay planes.)
    d.isHyperstack = imageChannels >= 1 && slices >= 1 &&
                     int64_t(images) == int64_t(imageChannels) * int64_t(slices);
    // Several time points: the pages are channels x slices x time points, channel fastest,
    // laid out when the file opens, so that they never all land along z. ImageJ leaves out
    // the keys whose count is 1 (a TZYX stack names no channels, a TYX one no slices); an
    // explicit 0 places nothing. A description naming more pages than the file holds keeps
    // the plain stack (and is refused as incomplete where a source is opened).
    const int32_t frames = DescriptionValue(text, "frames");
    const int64_t c1 = imageChannels == -1 ? 1 : imageChannels;
    const int64_t z1 = slices == -1 ? 1 : slices;
    const int64_t t1 = frames == -1 ? 1 : frames;
    if (!d.isHyperstack && t1 > 1 && c1 >= 1 && z1 >= 1 && images >= 1 &&
        images <= int64_t(d.pages) && images % t1 == 0 && images / t1 == c1 * z1) {
      d.imageJChannels = uint32_t(c1);
      d.imageJSlices = uint32_t(z1);
      d.imageJFrames = uint32_t(t1);
    }
  }

  // An ImageJ stack keeps its slice spacing and its unit in the description; the x and y
  // sizes (the resolution tags) are in that unit.
  if (description && !d.isOme && resolutionUnit != RESUNIT_INCH &&
      resolutionUnit != RESUNIT_CENTIMETER) {
    const std::string text(description);
    if (text.rfind("ImageJ=", 0) == 0) {
      const std::string spacing = DescriptionLine(text, "spacing");
      char* end = nullptr;
      const float z = spacing.empty() ? 0.0f : std::strtof(spacing.c_str(), &end);
      if (std::isfinite(z) && z > 0.0f) d.voxelSize.z = z;
      const std::string unit = ImageJUnit(DescriptionLine(text, "unit"));
      if (!unit.empty()) d.voxelUnit = unit;
    }
  }

  GetTag(tif, TIFFTAG_ORIENTATION, &d.orientation);

  d.dataType = bits == 8 ? ProjectIO::UINT8 : bits == 16 ? ProjectIO::UINT16 : ProjectIO::FLOAT;

  if (d.isHyperstack) {
    // The file cannot hold more channels than pages: a larger claim names no more.
    const uint32_t pages = std::max<uint32_t>(d.pages, 1);
    d.pages /= uint32_t(imageChannels);
    d.channelsPerSlice = std::min(uint32_t(imageChannels), pages);
    d.channels = int32_t(d.channelsPerSlice);
  } else {
    d.channels = d.colorSamples;
    d.channelsPerSlice = d.colorSamples;
  }
  guard.release();
  return {d, tif};
}

std::string TIFFReader::FindIncompleteFile() {
  std::vector<std::string> paths;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    paths = m_fileNames;
  }
  for (const std::string& path : paths) {
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) return "'" + path + "' cannot be read: " + ec.message();
    Handle handle = ReadTIFF(path);
    TIFF* tif = handle.second;
    const tdir_t directories = TIFFNumberOfDirectories(tif);
    std::string problem;
    char* description = nullptr;
    if (TIFFSetDirectory(tif, 0) == 1 &&
        TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description) {
      const int32_t images = DescriptionValue(description, "images");
      if (images > int32_t(directories))
        problem = "it holds " + std::to_string(directories) + " of the " + std::to_string(images) +
                  " pages its description names";
    }
    // The last page read still names a next one: the chain of pages was cut there.
    if (problem.empty() && directories > 0 && TIFFSetDirectory(tif, directories - 1) == 1 &&
        !TIFFLastDirectory(tif))
      problem = "its pages end after page " + std::to_string(directories) +
                ", which names a further page";
    for (tdir_t page = 0; problem.empty() && page < directories; ++page) {
      if (TIFFSetDirectory(tif, page) != 1) {
        problem = "page " + std::to_string(page + 1) + " of " + std::to_string(directories) +
                  " cannot be read";
        break;
      }
      const uint32_t strips = TIFFNumberOfStrips(tif);
      for (uint32_t strip = 0; strip < strips; ++strip) {
        const uint64_t end = TIFFGetStrileOffset(tif, strip) + TIFFGetStrileByteCount(tif, strip);
        if (end > fileSize) {
          problem = "page " + std::to_string(page + 1) + " of " + std::to_string(directories) +
                    " ends at byte " + std::to_string(end) + ", past the file's " +
                    std::to_string(fileSize);
          break;
        }
      }
    }
    TIFFClose(tif);
    if (!problem.empty()) return "'" + path + "' is incomplete: " + problem;
  }
  return std::string();
}

TIFFReader::OmeSource TIFFReader::DescribeOme(TIFF* tif, const TIFFDescriptor& d,
                                              const std::vector<std::string>& paths) {
  const std::string& path = paths.front();
  auto refuse = [](const std::string& why) { TIFFException<4>().Raise(why); };
  char* description = nullptr;
  if (TIFFSetDirectory(tif, 0) != 1 ||
      TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) != 1 || !description)
    refuse("its OME description cannot be read");
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_string(description);
  if (!parsed)
    refuse(std::string("its OME description is not well-formed XML (") + parsed.description() +
           " at character " + std::to_string(parsed.offset) + ")");
  const pugi::xml_node ome = OmeChild(document, "OME");
  if (!ome) refuse("its XML description is no OME description");
  if (OmeChild(ome, "BinaryOnly")) {
    const std::string metadata = OmeChild(ome, "BinaryOnly").attribute("MetadataFile").value();
    refuse("its OME description lies in another file ('" + metadata +
           "'); the reader takes files that carry their own");
  }
  const std::vector<pugi::xml_node> images = OmeChildren(ome, "Image");
  if (images.empty()) refuse("its OME description names no image");
  auto sizeText = [](const pugi::xml_node& pixels) {
    std::string text;
    for (const char* axis : {"SizeX", "SizeY", "SizeZ", "SizeC", "SizeT"})
      text += (text.empty() ? "" : " x ") + std::string(pixels.attribute(axis).value());
    return text;
  };
  if (images.size() > 1) {
    std::string sizes;
    for (size_t i = 0; i < images.size() && i < 3; ++i)
      sizes += (i ? ", " : "") + sizeText(OmeChild(images[i], "Pixels"));
    if (images.size() > 3) sizes += ", ...";
    refuse("its OME description names " + std::to_string(images.size()) + " images (" + sizes +
           " in x, y, z, c, t); the reader converts files of one image");
  }
  const pugi::xml_node pixels = OmeChild(images[0], "Pixels");
  if (!pixels) refuse("its OME image has no Pixels element");

  const int64_t sizeX = OmeCount(pixels, "SizeX", -1), sizeY = OmeCount(pixels, "SizeY", -1);
  const int64_t sizeZ = OmeCount(pixels, "SizeZ", -1), sizeC = OmeCount(pixels, "SizeC", -1);
  const int64_t sizeT = OmeCount(pixels, "SizeT", -1);
  if (sizeX < 1 || sizeY < 1 || sizeZ < 1 || sizeC < 1 || sizeT < 1)
    refuse("its OME description names no whole sizes (" + sizeText(pixels) + ")");
  if (sizeX != int64_t(d.width) || sizeY != int64_t(d.height))
    refuse("its OME description names planes of " + std::to_string(sizeX) + " x " +
           std::to_string(sizeY) + " pixels, its pages hold " + std::to_string(d.width) + " x " +
           std::to_string(d.height));
  const std::string order = pixels.attribute("DimensionOrder").value();
  static const char* const kOrders[] = {"XYZCT", "XYZTC", "XYCZT", "XYCTZ", "XYTZC", "XYTCZ"};
  if (std::find(std::begin(kOrders), std::end(kOrders), order) == std::end(kOrders))
    refuse("its OME description names the dimension order '" + order + "'");

  // The channels: a page per channel, or (an RGB image) the samples of one page.
  OmeSource out;
  int64_t pageChannels = sizeC;
  if (d.colorSamples > 1) {
    if (sizeC != d.colorSamples)
      refuse("its OME description names " + std::to_string(sizeC) + " channels in pages of " +
             std::to_string(d.colorSamples) + " samples");
    pageChannels = 1;
  }
  // The files the TiffData entries name, each checked to exist, before any plane is mapped.
  out.files = {path};
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const std::string ownName = std::filesystem::path(path).filename().string();
  const std::string ownUuid = ome.attribute("UUID").value();
  const std::vector<pugi::xml_node> tiffData = OmeChildren(pixels, "TiffData");
  std::vector<int64_t> fileOf;
  for (const pugi::xml_node& entry : tiffData) {
    int64_t file = 0;
    if (const pugi::xml_node uuid = OmeChild(entry, "UUID")) {
      const std::string name = uuid.attribute("FileName").value();
      const std::string id = uuid.text().get();
      if (name.empty() ? id != ownUuid : name != ownName) {
        if (name.empty())
          refuse("its OME description puts planes in a file it names only by UUID (" + id + ")");
        const std::string other = (folder / name).string();
        std::error_code error;
        if (!std::filesystem::is_regular_file(other, error))
          refuse("its OME description puts planes in '" + other + "', which is missing");
        const auto known = std::find(out.files.begin(), out.files.end(), other);
        file = known - out.files.begin();
        if (known == out.files.end()) out.files.push_back(other);
      }
    }
    fileOf.push_back(file);
  }
  // No more planes than the files' pages can hold (each at most 65,535).
  const int64_t planeCount = pageChannels * sizeZ * sizeT;
  if (sizeZ > int64_t(kMaxPages) || sizeT > int64_t(kMaxPages) ||
      pageChannels > int64_t(kMaxPages) ||
      planeCount > int64_t(kMaxPages) * int64_t(out.files.size()))
    refuse("its OME description names " + std::to_string(planeCount) + " planes (" +
           sizeText(pixels) + ") in " + std::to_string(out.files.size()) + " file(s) of at most " +
           std::to_string(kMaxPages) + " pages");

  // Plane index by the dimension order: the first of Z, C and T after "XY" runs fastest.
  const int64_t extent[3] = {sizeZ, pageChannels, sizeT};
  auto axis = [](char a) { return a == 'Z' ? 0 : a == 'C' ? 1 : 2; };
  auto indexOf = [&](int64_t z, int64_t c, int64_t t) {
    const int64_t at[3] = {z, c, t};
    int64_t index = 0, stride = 1;
    for (int k = 2; k < 5; ++k) {
      index += at[axis(order[size_t(k)])] * stride;
      stride *= extent[axis(order[size_t(k)])];
    }
    return index;
  };
  // Planes in index order: (file, page), file −1 for none yet.
  std::vector<std::pair<int64_t, int64_t>> where(size_t(planeCount), {-1, -1});
  if (tiffData.empty()) {
    for (int64_t i = 0; i < planeCount; ++i) where[size_t(i)] = {0, i};
  }
  for (size_t e = 0; e < tiffData.size(); ++e) {
    const pugi::xml_node& entry = tiffData[e];
    const int64_t ifd = OmeCount(entry, "IFD", 0);
    const int64_t firstZ = OmeCount(entry, "FirstZ", 0), firstC = OmeCount(entry, "FirstC", 0);
    const int64_t firstT = OmeCount(entry, "FirstT", 0);
    if (ifd < 0 || firstZ < 0 || firstC < 0 || firstT < 0 || firstZ >= sizeZ ||
        firstC >= pageChannels || firstT >= sizeT)
      refuse("its OME description maps planes outside the image (TiffData " +
             std::to_string(e + 1) + ")");
    const int64_t start = indexOf(firstZ, firstC, firstT);
    // Without a count, a TiffData naming its page maps one plane, one naming none the rest.
    const int64_t count =
        OmeCount(entry, "PlaneCount", entry.attribute("IFD") ? 1 : planeCount - start);
    if (count < 0 || start + count > planeCount)
      refuse("its OME description maps more planes than the image holds (TiffData " +
             std::to_string(e + 1) + ")");
    for (int64_t k = 0; k < count; ++k) where[size_t(start + k)] = {fileOf[e], ifd + k};
  }

  // Every plane in a page that exists; other files are opened once here to count theirs.
  std::vector<int64_t> pagesOf(out.files.size(), -1);
  pagesOf[0] = TIFFNumberOfDirectories(tif);
  for (size_t i = 1; i < out.files.size(); ++i) {
    Handle other = ReadTIFF(out.files[i]);
    pagesOf[i] = TIFFNumberOfDirectories(other.second);
    ReturnHandle(other, out.files[i]);
  }
  out.layout.active = true;
  out.layout.sizeZ = int32_t(sizeZ);
  out.layout.sizeT = int32_t(sizeT);
  out.layout.pageChannels = d.colorSamples > 1 ? 0 : int32_t(pageChannels);
  out.layout.planes.resize(size_t(planeCount));
  for (int64_t t = 0; t < sizeT; ++t)
    for (int64_t z = 0; z < sizeZ; ++z)
      for (int64_t c = 0; c < pageChannels; ++c) {
        const auto [file, page] = where[size_t(indexOf(z, c, t))];
        const std::string plane = "z " + std::to_string(z + 1) + ", channel " +
                                  std::to_string(c + 1) + ", time point " + std::to_string(t + 1);
        if (file < 0) refuse("its OME description puts " + plane + " in no page");
        if (page >= pagesOf[size_t(file)] || page >= int64_t(kMaxPages))
          refuse("its OME description puts " + plane + " in page " + std::to_string(page + 1) +
                 " of '" + out.files[size_t(file)] + "', which holds " +
                 std::to_string(pagesOf[size_t(file)]));
        out.layout.planes[size_t((t * sizeZ + z) * pageChannels + c)] = {uint32_t(file),
                                                                         uint32_t(page)};
      }

  // The voxel size: each axis's physical size in its unit (micrometres when none is named),
  // all three in one unit of the project's (the x axis's when it is one).
  double metres[3] = {0.0, 0.0, 0.0};
  std::string units[3];
  const char* const names[3] = {"PhysicalSizeX", "PhysicalSizeY", "PhysicalSizeZ"};
  for (int k = 0; k < 3; ++k) {
    const pugi::xml_attribute size = pixels.attribute(names[k]);
    if (!size) continue;
    const std::string unitName =
        pixels.attribute((std::string(names[k]) + "Unit").c_str())
            ? pixels.attribute((std::string(names[k]) + "Unit").c_str()).value()
            : "\xC2\xB5m";
    char* end = nullptr;
    const double value = std::strtod(size.value(), &end);
    const double perUnit = OmeMetres(unitName);
    if (!(std::isfinite(value) && value > 0.0) || perUnit == 0.0) continue;
    metres[k] = value * perUnit;
    units[k] = unitName;
  }
  if (metres[0] > 0.0 || metres[1] > 0.0 || metres[2] > 0.0) {
    // The project's units: "nm", micrometres, "mm", "cm", "m".
    static const std::pair<const char*, double> kUnits[] = {
        {"nm", 1e-9}, {"\xB5m", 1e-6}, {"mm", 1e-3}, {"cm", 1e-2}, {"m", 1.0}};
    const double reference = metres[0] > 0.0 ? metres[0] : metres[1] > 0.0 ? metres[1] : metres[2];
    const std::string referenceUnit = metres[0] > 0.0   ? units[0]
                                      : metres[1] > 0.0 ? units[1]
                                                        : units[2];
    std::pair<const char*, double> unit = kUnits[0];
    bool named = false;
    for (const auto& u : kUnits)
      if (std::abs(OmeMetres(referenceUnit) - u.second) <= u.second * 1e-9) {
        unit = u;
        named = true;
      }
    if (!named)
      for (const auto& u : kUnits)
        if (reference >= u.second) unit = u;
    out.hasVoxelSize = true;
    out.voxelUnit = unit.first;
    const glm::vec3 taken = d.voxelSize;
    for (int k = 0; k < 3; ++k) out.voxelSize[k] = float(metres[k] / unit.second);
    // An axis without a size keeps x's (z) or the other's (x, y), as the resolution tags do.
    if (metres[0] <= 0.0) out.voxelSize.x = metres[1] > 0.0 ? out.voxelSize.y : taken.x;
    if (metres[1] <= 0.0) out.voxelSize.y = out.voxelSize.x;
    if (metres[2] <= 0.0) out.voxelSize.z = out.voxelSize.x;
  }
  return out;
}

void TIFFReader::OpenFile(const std::string& path) {
  OpenFiles({path}, true);
}

void TIFFReader::OpenFiles(const std::vector<std::string>& paths, bool stackPerFile) {
  if (paths.empty()) TIFFException<0>().Raise();
  Handle handle = ReadTIFF(paths.front());
  std::unique_ptr<TIFF, void (*)(TIFF*)> guard(handle.second, TIFFClose);
  OmeSource ome;
  if (handle.first.isOme) {
    ome = DescribeOme(handle.second, handle.first, paths);
    // Further files beside one that places only its own planes are its further time points,
    // as a list of stacks is; their pages must lie where the first file's lie.
    if (paths.size() > 1 && ome.files.size() == 1) {
      if (ome.layout.sizeT > 1)
        TIFFException<4>().Raise("its OME description names " + std::to_string(ome.layout.sizeT) +
                                 " time points of its own; such files convert one at a time");
      const size_t perFile = ome.layout.planes.size();
      ome.files = paths;
      ome.layout.sizeT = int32_t(paths.size());
      for (uint32_t f = 1; f < paths.size(); ++f)
        for (size_t i = 0; i < perFile; ++i)
          ome.layout.planes.push_back({f, ome.layout.planes[i].second});
    }
  } else if (handle.first.imageJFrames > 1) {
    const TIFFDescriptor& d = handle.first;
    if (paths.size() > 1)
      TIFFException<4>().Raise("its ImageJ description names " + std::to_string(d.imageJFrames) +
                               " time points of its own; such files convert one at a time");
    // ImageJ's page order: channel c of slice z of time point t is page c + C (z + Z t).
    // Channels of one page each, or (a single channel) the page's own colour samples.
    PlaneLayout& layout = ome.layout;
    layout.active = true;
    layout.sizeZ = int32_t(d.imageJSlices);
    layout.sizeT = int32_t(d.imageJFrames);
    layout.pageChannels = d.imageJChannels > 1 ? int32_t(d.imageJChannels) : 0;
    const uint32_t pages = d.imageJChannels * d.imageJSlices * d.imageJFrames;
    for (uint32_t page = 0; page < pages; ++page) layout.planes.push_back({0u, page});
    ome.files = paths;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tiff = handle.first;
  m_layout = std::move(ome.layout);
  if (m_layout.active) {
    m_fileNames = std::move(ome.files);
    m_stackPerFile = true;
    if (m_layout.pageChannels > 0) {
      m_tiff.channelsPerSlice = uint32_t(m_layout.pageChannels);
      m_tiff.channels = m_layout.pageChannels;
    }
    if (ome.hasVoxelSize) {
      m_tiff.voxelSize = ome.voxelSize;
      m_tiff.voxelUnit = ome.voxelUnit;
    }
  } else {
    m_stackPerFile = stackPerFile;
    m_fileNames = paths;
    if (m_tiff.pages > 1) m_stackPerFile = true;
    if (m_fileNames.size() == 1) m_stackPerFile = true;
  }
}

glm::ivec3 TIFFReader::GetSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const int depth = m_layout.active  ? m_layout.sizeZ
                    : m_stackPerFile ? int(m_tiff.pages)
                                     : int(m_fileNames.size());
  return glm::ivec3(int(m_tiff.width), int(m_tiff.height), depth);
}

int TIFFReader::GetFrameCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_layout.active) return m_layout.sizeT;
  return m_stackPerFile ? std::max<int>(1, int(m_fileNames.size())) : 1;
}

glm::vec3 TIFFReader::GetVoxelDimensions() {
  return m_tiff.voxelSize;
}

ProjectIO::DataType TIFFReader::GetDataType() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tiff.dataType;
}

ProjectIO::Channels TIFFReader::GetChannelsCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<ProjectIO::Channels>(std::clamp(m_tiff.channels, 1, 4));
}

std::vector<std::string> TIFFReader::GetChannelNames() {
  std::vector<std::string> names;
  for (int i = 1; i <= m_tiff.channels; ++i) names.push_back("Channel " + std::to_string(i));
  return names;
}

void TIFFReader::SetIncludedChannels(const std::vector<int>& channels) {
  IReader::SetIncludedChannels(channels);
  m_tiff.channels = channels.empty() ? int32_t(m_tiff.channelsPerSlice) : int32_t(channels.size());
}

std::string TIFFReader::GetVoxelUnit() const {
  return m_tiff.voxelUnit;
}

TIFFReader::FlipType TIFFReader::GetOrientation() const {
  switch (m_tiff.orientation) {
    case 1:
    case 5:
      return FlipVertical;
    case 2:
    case 6:
      return FlipBoth;
    case 3:
    case 7:
      return FlipHorizontal;
    default:
      return NoFlip;
  }
}

void TIFFReader::ReturnHandle(Handle handle, const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handlePool[path].push_back(handle);
  // Bounds the open files of long single-page series.
  if (m_handlePool.size() > kMaxPooledPaths) {
    for (auto& [name, handles] : m_handlePool)
      for (auto& h : handles) TIFFClose(h.second);
    m_handlePool.clear();
  }
}

Raster TIFFReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  const glm::ivec3 extent = GetSize();
  const bool wholePlane = offset.x == 0 && offset.y == 0 && size.z == 1 &&
                          size.x == int(m_tiff.width) && size.y == int(m_tiff.height);
  // A plane outside the source (z or frame) is as unreadable as a partial one.
  const bool inside = offset.z >= 0 && offset.z < extent.z && frame >= 0 && frame < GetFrameCount();
  if (!wholePlane || !inside) {
    OVASSERT(false, "Reading arbitrary block from tiff not supported");
    return Raster();
  }
  try {
    return ReadImagePlane(offset.z, frame);
  } catch (const TIFFException<1>& e) {
    OVASSERT(false, "Error while reading tiff, internal error: %s", e.GetMessage().c_str());
  } catch (const TIFFException<2>& e) {
    OVASSERT(false, "Error while reading tiff, missing tag: %s", e.GetMessage().c_str());
  } catch (const TIFFException<3>& e) {
    OVASSERT(false, "Error while reading tiff, wrong compression: %s", e.GetMessage().c_str());
  } catch (const TIFFException<4>& e) {
    OVASSERT(false, "Error while reading tiff, wrong format: %s", e.GetMessage().c_str());
  }
  return Raster();
}

std::vector<int> TIFFReader::DeliveredSelection() const {
  std::vector<int> selection = GetIncludedChannels();
  if (selection.empty()) {
    const int count = static_cast<int>(GetChannelsCount());
    for (int c = 0; c < count; ++c) selection.push_back(c);
  }
  return selection;
}

std::pair<const std::string*, int64_t> TIFFReader::ChannelPage(int z, int c, int frame) const {
  if (m_layout.active) {
    const size_t channels = size_t(std::max(m_layout.pageChannels, 1));
    const size_t at = (size_t(frame) * size_t(m_layout.sizeZ) + size_t(z)) * channels + size_t(c);
    if (at >= m_layout.planes.size()) return {nullptr, -1};
    const auto [file, page] = m_layout.planes[at];
    return {&m_fileNames[file], int64_t(page)};
  }
  const size_t fileCount = m_fileNames.size();
  if (!m_tiff.isHyperstack) {
    if (m_stackPerFile) return {&m_fileNames[size_t(frame)], z};
    return {&m_fileNames[size_t(z) % fileCount], 0};
  }
  if (m_stackPerFile)
    return {&m_fileNames[size_t(frame)], int64_t(c) + int64_t(z) * m_tiff.channelsPerSlice};
  return {&m_fileNames[size_t(z) % fileCount], c};
}

Raster TIFFReader::ReadImagePlane(int z, int frame) {
  const int channelCount = static_cast<int>(GetChannelsCount());
  // `Read` writes every voxel (zero where it reads nothing), so a plane need not be cleared
  // first; only a page that cannot be selected is cleared here.
  Raster result = Raster::ConstructForOverwrite(
      ProjectIO::DataTypeAndChannelToRasterType(m_tiff.dataType, GetChannelsCount()),
      glm::ivec3(int(m_tiff.width), int(m_tiff.height), 1));
  auto clear = [](Raster& r) {
    if (r.GetDataSize() != 0) std::memset(r.GetScanLinePtr(0, 0), 0, r.GetDataSize());
  };
  const bool pagePerChannel = m_layout.active ? m_layout.pageChannels > 0 : m_tiff.isHyperstack;

  if (!pagePerChannel) {
    const auto [file, at] = ChannelPage(z, 0, frame);
    if (file == nullptr) return Raster();
    const std::string& path = *file;
    const int page = int(at);
    Handle r = ReadTIFF(path);
    // The pages of an OME layout's files are checked one by one as they are read.
    if (!m_layout.active && !(r.first == m_tiff)) {
      OVASSERT(r.first == m_tiff, "TIFF file %s is inconsistent", path.c_str());
      TIFFClose(r.second);
      return Raster();
    }
    // A selection as long as the colour samples is not applied: samples in file order.
    std::vector<int> selection;
    if (m_tiff.channels == int32_t(m_tiff.colorSamples)) {
      for (int k = 0; k < channelCount; ++k) selection.push_back(k);
    } else {
      selection = DeliveredSelection();
      selection.resize(size_t(channelCount), -1);
    }
    try {
      if (TIFFSetDirectory(r.second, tdir_t(page)) == 1) {
        Read(result, r.second, selection, path);
      } else {
        clear(result);
        OVASSERT(false, "Error while reading tiff, internal error: %s",
                 ("page " + std::to_string(page) + " of " + path).c_str());
      }
    } catch (...) {
      TIFFClose(r.second);
      throw;
    }
    ReturnHandle(r, path);
    return result;
  }

  // One page per selected channel, interleaved afterwards.
  std::vector<int> selection = DeliveredSelection();
  selection.resize(size_t(channelCount), -1);
  const Raster::DataType planeType =
      ProjectIO::DataTypeAndChannelToRasterType(m_tiff.dataType, ProjectIO::SingleChannel);
  std::vector<Raster> planes;
  for (int i = 0; i < channelCount; ++i)
    planes.push_back(
        Raster::ConstructEmpty(planeType, glm::ivec3(int(m_tiff.width), int(m_tiff.height), 1)));

  // A channel the file does not store stays zero.
  auto stored = [&](int c) { return c >= 0 && uint32_t(c) < m_tiff.channelsPerSlice; };
  // One handle is held while successive channels lie in the same file.
  Handle held{};
  const std::string* heldPath = nullptr;
  auto release = [&] {
    if (heldPath) ReturnHandle(held, *heldPath);
    heldPath = nullptr;
  };
  try {
    for (int i = 0; i < channelCount; ++i) {
      const int c = selection[size_t(i)];
      if (!stored(c)) continue;
      const auto [file, page] = ChannelPage(z, c, frame);
      if (file == nullptr || page > int64_t(kMaxPages)) continue;
      if (heldPath == nullptr || *heldPath != *file) {
        release();
        held = ReadTIFF(*file);
        heldPath = file;
      }
      if (TIFFSetDirectory(held.second, tdir_t(page)) == 1) {
        Read(planes[size_t(i)], held.second, {0}, *file);
      } else {
        OVASSERT(false, "Error while reading tiff, internal error: %s",
                 ("page " + std::to_string(page) + " of " + *file).c_str());
      }
    }
  } catch (...) {
    if (heldPath) TIFFClose(held.second);
    throw;
  }
  release();
  return CombineChannelSlots(planes);
}

void TIFFReader::Read(Raster& raster, TIFF* tif, const std::vector<int>& selection,
                      const std::string& path) {
  const uint32_t width = m_tiff.width;
  const uint32_t height = m_tiff.height;
  // Every voxel the plane gets is written below; what is not read stays zero. Until the
  // page is known to be copied row by row as it is, the plane is cleared.
  bool cleared = false;
  auto clear = [&] {
    if (!cleared && raster.GetDataSize() != 0)
      std::memset(raster.GetScanLinePtr(0, 0), 0, raster.GetDataSize());
    cleared = true;
  };
  // Rows go only into a plane that holds them all.
  if (!raster.Valid() || raster.GetSize() != glm::ivec3(int(width), int(height), 1)) {
    clear();
    OVASSERT(false, "TIFF file %s is inconsistent", path.c_str());
    return;
  }
  // The page itself must match what the raster was sized for; reading it otherwise would
  // run past the decoded rows.
  uint32_t pageWidth = 0, pageHeight = 0;
  uint16_t pageBits = 1, samplesPerPixel = 1;
  GetTag(tif, TIFFTAG_IMAGEWIDTH, &pageWidth);
  GetTag(tif, TIFFTAG_IMAGELENGTH, &pageHeight);
  GetTag(tif, TIFFTAG_BITSPERSAMPLE, &pageBits);
  GetTag(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  const uint16_t bits = pageBits == 1 ? 8 : pageBits;
  if (pageWidth != width || pageHeight != height || bits != m_tiff.bitsPerSample ||
      TIFFIsTiled(tif) || samplesPerPixel == 0) {
    clear();
    OVASSERT(false, "TIFF file %s is inconsistent", path.c_str());
    return;
  }

  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;

  const uint32_t bytesPerVoxel = raster.GetBytesPerVoxel();
  const uint64_t rowLength = uint64_t(bytesPerVoxel) * width;
  const uint64_t scanline = uint64_t(TIFFScanlineSize64(tif));
  const uint64_t stripSize = uint64_t(TIFFStripSize64(tif));
  const uint64_t rowsBytes = uint64_t(rowsPerStrip) * rowLength;
  const uint64_t stripBytes = std::max<uint64_t>(stripSize, uint64_t(rowsPerStrip) * scanline);
  // The rows of the plane are already held; a strip wider than them (samples the plane does
  // not take) must be one the file's bytes can fill, or a small file naming thousands of
  // samples per pixel takes gigabytes.
  if (stripBytes > rowsBytes) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    std::error_code error;
    const uint64_t fileBytes = std::filesystem::file_size(path, error);
    const uint64_t fillable = error ? 0 : fileBytes * TiffCodecExpansion(compression);
    if (stripBytes > fillable) {
      clear();
      TIFFException<4>().Raise("Does not support strips of " + std::to_string(stripBytes) +
                               " bytes in a file of " + std::to_string(fileBytes) + " bytes");
    }
  }
  const uint64_t bufferSize = (std::max(rowsBytes, stripBytes) + 15) & ~uint64_t(15);
  std::vector<uint8_t> buffer(bufferSize, 0);

  uint16_t subH = 1, subV = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV);
  if (subV == 0) {
    clear();
    TIFFException<4>().Raise("subsamplingver == 0");
  }

  const uint32_t sampleBytes = m_tiff.bitsPerSample / 8;
  // A row must hold every sample of every pixel where they are looked up: a page with
  // separate planes or subsampled colour keeps fewer bytes per row than that.
  const uint64_t samplesPerRow = uint64_t(width) * samplesPerPixel;
  const uint64_t rowNeeds = pageBits == 1 ? (samplesPerRow + 7) / 8 : samplesPerRow * sampleBytes;
  if (scanline < rowNeeds) {
    clear();
    OVASSERT(false, "TIFF file %s is inconsistent", path.c_str());
    return;
  }
  const int destChannels = int(bytesPerVoxel / sampleBytes);
  const bool packedBits = pageBits == 1;
  const bool straightCopy = !packedBits && samplesPerPixel == destChannels && [&] {
    for (int k = 0; k < destChannels; ++k)
      if (selection[size_t(k)] != k) return false;
    return true;
  }();
  bool reported = false;
  // Only a straight copy of whole rows writes every byte of the plane.
  if (!straightCopy || rowLength > scanline) clear();

  for (uint32_t r = 0; r < height;) {
    const uint32_t inStrip = r % rowsPerStrip;
    const uint32_t n = std::min(rowsPerStrip - inStrip, height - r);
    const uint32_t rounded = (inStrip + n + subV - 1) / subV * subV;
    const uint64_t request = std::min<uint64_t>(scanline * rounded, bufferSize);
    const uint32_t strip = TIFFComputeStrip(tif, r, 0);
    if (TIFFReadEncodedStrip(tif, strip, buffer.data(), tmsize_t(request)) < 0) {
      // Its rows stay zero; one report per page.
      for (uint32_t i = 0; i < n && !cleared; ++i)
        std::memset(raster.GetScanLinePtr(int(r + i), 0), 0, rowLength);
      if (!reported)
        OVASSERT(false, "Error while reading tiff, internal error: %s",
                 ("strip " + std::to_string(strip) + " of " + path).c_str());
      reported = true;
      r += n;
      continue;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* src = buffer.data() + scanline * (inStrip + i);
      uint8_t* dst = raster.GetScanLinePtr(int(r + i), 0);
      if (straightCopy) {
        std::memcpy(dst, src, std::min<uint64_t>(rowLength, scanline));
        continue;
      }
      for (uint32_t j = 0; j < width; ++j) {
        for (int k = 0; k < destChannels; ++k) {
          const int s = selection[size_t(k)];
          uint8_t* out = dst + (uint64_t(j) * destChannels + k) * sampleBytes;
          if (s < 0 || s >= samplesPerPixel) continue;  // not stored: zero
          const uint64_t sample = uint64_t(j) * samplesPerPixel + uint64_t(s);
          if (packedBits) {
            *out = ((src[sample / 8] >> (7 - sample % 8)) & 1) ? 255 : 0;
          } else {
            std::memcpy(out, src + sample * sampleBytes, sampleBytes);
          }
        }
      }
    }
    r += n;
  }
}

DataProvider OpenTIFF(std::string path) {
  auto reader = std::make_shared<TIFFReader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}

DataProvider OpenTIFFs(std::vector<std::string> paths, bool stackPerFile) {
  auto reader = std::make_shared<TIFFReader>();
  reader->OpenFiles(paths, stackPerFile);
  return DataProvider(reader);
}
