#include "foundation/voxels/readers/tiffreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

#include <pugixml.hpp>

#include "foundation/voxels/readers/readersupport.h"
#include "platform/processorcount.h"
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
// Threads that decode a source's compressed strips once when it is opened.
constexpr unsigned kMaxCheckThreads = 16;

// The last error libtiff reported on this thread: the failure it explains names it (libtiff
// reports through its handler first and then answers the call with a failure).
thread_local std::string t_tiffError;

std::string TakeTiffError() {
  std::string text;
  text.swap(t_tiffError);
  return text;
}

// " (libtiff's reason)", or "" when it gave none.
std::string TiffReason() {
  const std::string text = TakeTiffError();
  return text.empty() ? std::string() : " (" + text + ")";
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

// An OME-XML description (what places its planes itself).
bool IsOmeDescription(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  return start != std::string::npos && text[start] == '<' && text.find("<OME") != std::string::npos;
}

// What a page's samples become in a project, from BitsPerSample and SampleFormat together;
// a refusal (what the file holds, what a project holds) when they cannot be held.
ProjectIO::DataType TiffSampleType(uint16_t bits, uint16_t format) {
  auto refuse = [](const std::string& what) {
    TIFFReader::TIFFException<4>().Raise(
        "its samples are " + what +
        ", which a project cannot hold (it holds 8-, 16- and 32-bit integers and 16- and 32-bit "
        "floating point); save the image as 32-bit floating point or 16-bit integers");
  };
  if (format == SAMPLEFORMAT_COMPLEXINT || format == SAMPLEFORMAT_COMPLEXIEEEFP)
    refuse("complex numbers");
  const bool isFloat = format == SAMPLEFORMAT_IEEEFP;
  if (bits == 64) refuse(isFloat ? "64-bit floating point" : "64-bit integers");
  if (isFloat && bits != 16 && bits != 32) refuse(std::to_string(bits) + "-bit floating point");
  switch (bits) {
    case 1:
    case 8:
      return ProjectIO::UINT8;
    case 16:
      return isFloat ? ProjectIO::HALF_FLOAT : ProjectIO::UINT16;
    case 32:
      return isFloat || format == SAMPLEFORMAT_INT ? ProjectIO::FLOAT : ProjectIO::UINT32;
    default:
      TIFFReader::TIFFException<4>().Raise("Does not support " + std::to_string(bits) +
                                           " bits per sample");
  }
}

const char* TiffFormatName(uint16_t format) {
  return format == SAMPLEFORMAT_INT      ? "signed"
         : format == SAMPLEFORMAT_IEEEFP ? "float"
                                         : "unsigned";
}

// What the header of a file libtiff would not open says of its size: "its first page
// declares W x H pixels", or "" when the header cannot be read that far.
std::string TiffHeaderSizes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  auto readAt = [&](uint64_t at, void* to, size_t n) {
    return ::pread(fd, to, n, off_t(at)) == ssize_t(n);
  };
  uint8_t head[16] = {};
  std::string out;
  if (readAt(0, head, 16) || readAt(0, head, 8)) {
    const bool little = head[0] == 'I';
    auto u16 = [&](const uint8_t* b) {
      return uint16_t(little ? b[0] | b[1] << 8 : b[0] << 8 | b[1]);
    };
    auto un = [&](const uint8_t* b, int n) {
      uint64_t v = 0;
      for (int i = 0; i < n; ++i) v |= uint64_t(b[little ? i : n - 1 - i]) << (8 * i);
      return v;
    };
    const bool big = u16(head + 2) == 43;
    const uint64_t ifd = big ? un(head + 8, 8) : un(head + 4, 4);
    uint8_t count[8] = {};
    const int entryBytes = big ? 20 : 12;
    if (readAt(ifd, count, big ? 8 : 2)) {
      const uint64_t entries = std::min<uint64_t>(big ? un(count, 8) : u16(count), 4096);
      uint64_t width = 0, height = 0;
      uint8_t e[20];
      for (uint64_t i = 0; i < entries; ++i) {
        if (!readAt(ifd + (big ? 8 : 2) + i * uint64_t(entryBytes), e, size_t(entryBytes))) break;
        const uint16_t tag = u16(e), type = u16(e + 2);
        const uint8_t* value = e + (big ? 12 : 8);
        const uint64_t v = type == 3    ? u16(value)
                           : type == 4  ? un(value, 4)
                           : type == 16 ? un(value, 8)
                                        : 0;
        if (tag == 256) width = v;
        if (tag == 257) height = v;
      }
      if (width && height)
        out = "its first page declares " + std::to_string(width) + " x " + std::to_string(height) +
              " pixels";
    }
  }
  ::close(fd);
  return out;
}

// Why libtiff would not open `path` (`libtiff`: its own words), for a person.
std::string TiffOpenFailure(const std::string& path, const std::string& libtiff) {
  uint8_t head[16] = {};
  ssize_t got = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    got = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
  }
  if (got <= 0) return "it is empty, not a TIFF file";
  const bool magic =
      (head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
      (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43));
  if (!magic) {
    bool text = true;
    std::string start;
    for (ssize_t i = 0; i < got; ++i) {
      const unsigned char c = head[i];
      if (c == '\n' || c == '\r' || c == '\t') {
        start += ' ';
      } else if (c >= 0x20 && c < 0x7F) {
        start += char(c);
      } else if (c < 0x80) {
        text = false;
      } else {
        start += char(c);  // UTF-8 text stays text
      }
    }
    if (text) return "it is a text file, not a TIFF file (it begins \"" + start + "\")";
    char bytes[16];
    std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X", head[0], head[1], head[2], head[3]);
    return std::string("it is not a TIFF file (its first bytes are ") + bytes +
           "; a TIFF file begins with II or MM)";
  }
  const std::string sizes = TiffHeaderSizes(path);
  const std::string why = libtiff.empty() ? std::string("its header cannot be read") : libtiff;
  return sizes.empty() ? "libtiff cannot read it: " + why
                       : sizes + ", which libtiff cannot read: " + why;
}

// "W x H pixels of [N samples of ]B-bit TYPE".
std::string TiffKindText(uint32_t width, uint32_t height, uint16_t bits, uint16_t format,
                         uint16_t samples) {
  std::string text = std::to_string(width) + " x " + std::to_string(height) + " pixels of ";
  if (samples != 1) text += std::to_string(samples) + " samples of ";
  return text + std::to_string(bits) + "-bit " + TiffFormatName(format);
}

// "page 3", "pages 1, 4 and 6", from 0-based directory numbers.
std::string TiffPageList(const std::vector<uint32_t>& pages) {
  std::string text = pages.size() == 1 ? "page " : "pages ";
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) text += i + 1 == pages.size() ? " and " : ", ";
    text += std::to_string(pages[i] + 1);
  }
  return text;
}

// Swaps the samples of a plane stored in the other byte order into this machine's.
void TiffSwab(uint8_t* data, uint64_t bytes, uint16_t bits) {
  if (bits == 16) TIFFSwabArrayOfShort(reinterpret_cast<uint16_t*>(data), tmsize_t(bytes / 2));
  if (bits == 32) TIFFSwabArrayOfLong(reinterpret_cast<uint32_t*>(data), tmsize_t(bytes / 4));
}

// How a row of a page's samples becomes a row of a plane: the page's pixels are
// `samplesPerPixel` samples of `sampleBytes` (or packed single bits); destination pixels are
// `destChannels` samples wide, channel k taken from source sample selection[k] (none: zero).
struct TiffRowCopy {
  uint32_t width = 0;
  uint16_t samplesPerPixel = 1;
  uint32_t sampleBytes = 1;
  int destChannels = 1;
  bool packedBits = false;
  bool straight = false;
  uint64_t rowLength = 0;
  const std::vector<int>* selection = nullptr;

  void Copy(uint8_t* dst, const uint8_t* src, uint64_t scanline) const {
    if (straight) {
      std::memcpy(dst, src, std::min<uint64_t>(rowLength, scanline));
      return;
    }
    for (uint32_t j = 0; j < width; ++j)
      for (int k = 0; k < destChannels; ++k) {
        const int s = (*selection)[size_t(k)];
        if (s < 0 || s >= samplesPerPixel) continue;  // not stored: zero
        Sample(dst, src, j, uint64_t(j) * samplesPerPixel + uint64_t(s), k);
      }
  }
  // Source sample `sample` of the row into channel k of destination pixel j.
  void Sample(uint8_t* dst, const uint8_t* src, uint32_t j, uint64_t sample, int k) const {
    uint8_t* out = dst + (uint64_t(j) * uint64_t(destChannels) + uint64_t(k)) * sampleBytes;
    if (packedBits)
      *out = ((src[sample / 8] >> (7 - sample % 8)) & 1) ? 255 : 0;
    else
      std::memcpy(out, src + sample * sampleBytes, sampleBytes);
  }
};

}  // namespace

bool TIFFReader::TIFFDescriptor::operator==(const TIFFDescriptor& o) const {
  return dataType == o.dataType && isHyperstack == o.isHyperstack && minIsWhite == o.minIsWhite &&
         colorSamples == o.colorSamples && bitsPerSample == o.bitsPerSample &&
         orientation == o.orientation && width == o.width && height == o.height &&
         pages == o.pages && sampleFormat == o.sampleFormat &&
         samplesPerPixel == o.samplesPerPixel && isOme == o.isOme;
}

TIFFReader::~TIFFReader() {
  for (auto& [path, handles] : m_handlePool)
    for (TIFF* handle : handles) TIFFClose(handle);
}

template <typename... Args>
bool TIFFReader::GetTag(TIFF* tif, unsigned tag, Args... values) {
  return TIFFGetField(tif, tag, values...) == 1;
}

void TIFFReader::WarnOnce(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(m_messageMutex);
    if (!m_messagesSeen.insert(line).second) return;
  }
  PrintFunc(1, "%s", line.c_str());
}

int TIFFReader::OnLibTiffWarning(TIFF*, void* user, const char* module, const char* format,
                                 va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<TIFFReader*>(user)->WarnOnce(module && *module ? std::string(module) + ": " + text
                                                             : std::string(text));
  return 1;  // handled: libtiff's own handler stays silent
}

int TIFFReader::OnLibTiffError(TIFF* tif, void*, const char* module, const char* format,
                               va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  // Kept for the failure that follows, which names the file itself; the first error of a
  // failure is usually its cause.
  const bool named = module && *module && !(tif && std::strcmp(module, TIFFFileName(tif)) == 0);
  if (t_tiffError.empty()) t_tiffError = named ? std::string(module) + ": " + text : text;
  return 1;
}

TIFF* TIFFReader::OpenHandle(const std::string& path) {
  // Asked first: libtiff's words for a missing or unreadable file name no cause.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) TIFFException<0>().Raise("cannot open '" + path + "': " + std::strerror(errno));
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (folder) TIFFException<0>().Raise("cannot open '" + path + "': it is a folder");
  // Narrow paths are UTF-8 here, the form libtiff's open takes.
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                       TIFFOpenOptionsFree);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &TIFFReader::OnLibTiffError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &TIFFReader::OnLibTiffWarning, this);
  t_tiffError.clear();
  // "m": read, not map: a mapped stack would count fully towards the resident set.
  TIFF* tif = TIFFOpenExt(path.c_str(), "rbm", options.get());
  if (tif == nullptr)
    TIFFException<0>().Raise("cannot open '" + path +
                             "': " + TiffOpenFailure(path, TakeTiffError()));
  return tif;
}

TIFF* TIFFReader::TakeHandle(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_handlePool.find(path);
    if (it != m_handlePool.end() && !it->second.empty()) {
      TIFF* handle = it->second.back();
      it->second.pop_back();
      return handle;
    }
  }
  return OpenHandle(path);
}

void TIFFReader::ReturnHandle(TIFF* tif, const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_handlePool[path].push_back(tif);
  // Bounds the open files of long single-page series.
  if (m_handlePool.size() > kMaxPooledPaths) {
    for (auto& [name, handles] : m_handlePool)
      for (TIFF* h : handles) TIFFClose(h);
    m_handlePool.clear();
  }
}

TIFFReader::FilePages TIFFReader::TakeCensus(TIFF* tif, const std::string& path) {
  FilePages file;
  const uint32_t count = std::min<uint32_t>(TIFFNumberOfDirectories(tif), kMaxPages);
  for (uint32_t page = 0; page < count; ++page) {
    PageCensus c;
    t_tiffError.clear();
    if (TIFFSetDirectory(tif, tdir_t(page)) == 1) {
      c.readable = true;
      GetTag(tif, TIFFTAG_IMAGEWIDTH, &c.kind.width);
      GetTag(tif, TIFFTAG_IMAGELENGTH, &c.kind.height);
      c.kind.bits = 1;
      GetTag(tif, TIFFTAG_BITSPERSAMPLE, &c.kind.bits);
      TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &c.kind.format);
      c.kind.samples = 1;
      GetTag(tif, TIFFTAG_SAMPLESPERPIXEL, &c.kind.samples);
      uint32_t subfile = 0;
      GetTag(tif, TIFFTAG_SUBFILETYPE, &subfile);
      c.reduced = (subfile & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)) != 0;
      c.tiled = TIFFIsTiled(tif) != 0;
      GetTag(tif, TIFFTAG_COMPRESSION, &c.compression);
      const uint32_t strips = c.tiled ? 0 : TIFFNumberOfStrips(tif);
      for (uint32_t s = 0; s < strips; ++s)
        c.dataEnd =
            std::max(c.dataEnd, TIFFGetStrileOffset(tif, s) + TIFFGetStrileByteCount(tif, s));
    }
    file.census.push_back(c);
  }
  TakeTiffError();
  // The last page read still names a next one: the chain of pages was cut there.
  file.chainCut = count > 0 && count < kMaxPages && file.census.back().readable &&
                  TIFFSetDirectory(tif, tdir_t(count - 1)) == 1 && !TIFFLastDirectory(tif);
  char* description = nullptr;
  std::string text;
  if (count > 0 && TIFFSetDirectory(tif, 0) == 1 &&
      TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description)
    text = description;
  file.describedImages = text.rfind("<", 0) == 0 ? -1 : DescriptionValue(text, "images");

  // ImageJ's layout for stacks over 4 GiB: one page header naming more images than the file
  // has pages, all planes stored one after the other from the first page's data on (as
  // tifffile, too, reads them): only an uncompressed page whose strips follow each other, and
  // only when every plane fits before the file's end and before a second page.
  if (count == 0 || file.describedImages <= int32_t(count) || text.rfind("ImageJ=", 0) != 0)
    return file;
  const PageCensus& first = file.census[0];
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (!first.readable || first.tiled || first.compression != COMPRESSION_NONE ||
      (planar == PLANARCONFIG_SEPARATE && first.kind.samples > 1) || first.kind.height == 0)
    return file;
  const uint64_t planeBytes = uint64_t(TIFFScanlineSize64(tif)) * first.kind.height;
  const uint32_t strips = TIFFNumberOfStrips(tif);
  const uint64_t start = strips > 0 ? TIFFGetStrileOffset(tif, 0) : 0;
  uint64_t at = start;
  for (uint32_t s = 0; s < strips; ++s) {
    if (TIFFGetStrileOffset(tif, s) != at) return file;
    at += TIFFGetStrileByteCount(tif, s);
  }
  if (strips == 0 || planeBytes == 0 || at - start != planeBytes) return file;
  const uint64_t end = start + planeBytes * uint64_t(file.describedImages);
  std::error_code error;
  const uint64_t fileBytes = std::filesystem::file_size(path, error);
  if (error || end > fileBytes) return file;
  if (count > 1 && TIFFSetDirectory(tif, 1) == 1 && TIFFCurrentDirOffset(tif) < end) return file;
  file.contiguousPlanes = uint32_t(file.describedImages);
  file.firstPlane = start;
  file.planeBytes = planeBytes;
  return file;
}

TIFFReader::PageKind TIFFReader::SelectPages(FilePages& file, const std::string& path) {
  file.directories.clear();
  const std::vector<PageCensus>& pages = file.census;
  if (pages.empty()) return PageKind();
  if (file.contiguousPlanes) {
    file.directories = {0};
    return pages[0].kind;
  }
  // The stack's kind: the one most of its pages hold (the first of equals), among those not
  // marked as reduced images.
  std::vector<std::pair<PageKind, size_t>> kinds;
  for (const PageCensus& c : pages) {
    if (!c.readable || c.reduced) continue;
    auto it =
        std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == c.kind; });
    if (it == kinds.end())
      kinds.push_back({c.kind, 1});
    else
      ++it->second;
  }
  if (kinds.empty()) {
    // Nothing to choose from: every page, as the file orders them (what cannot be read is
    // named when the source is checked whole).
    for (uint32_t p = 0; p < pages.size(); ++p) file.directories.push_back(p);
    return pages[0].kind;
  }
  PageKind stack = kinds[0].first;
  size_t most = kinds[0].second;
  for (const auto& [kind, n] : kinds)
    if (n > most) {
      stack = kind;
      most = n;
    }
  auto isStack = [&](const PageCensus& c) { return c.readable && !c.reduced && c.kind == stack; };
  uint32_t first = 0, last = 0;
  for (uint32_t p = 0; p < pages.size(); ++p)
    if (isStack(pages[p])) {
      if (file.directories.empty()) first = p;
      last = p;
      file.directories.push_back(p);
    } else if (!pages[p].readable) {
      file.directories.push_back(p);  // its place is kept; the check names it
    }
  auto kindText = [](const PageKind& k) {
    return TiffKindText(k.width, k.height, k.bits, k.format, k.samples);
  };
  std::vector<uint32_t> leftOut;
  std::string described;
  for (uint32_t p = 0; p < pages.size(); ++p) {
    const PageCensus& c = pages[p];
    if (!c.readable || isStack(c)) continue;
    // A plane of the stack's size between its planes is one of them stored otherwise:
    // leaving it out would move every plane after it.
    if (!c.reduced && p > first && p < last && c.kind.width == stack.width &&
        c.kind.height == stack.height)
      TIFFException<4>().Raise("page " + std::to_string(p + 1) + " of " +
                               std::to_string(pages.size()) + " holds " + kindText(c.kind) +
                               ", the stack's other pages " + kindText(stack));
    leftOut.push_back(p);
    if (leftOut.size() <= 4)
      described += std::string(described.empty() ? "" : "; ") + "page " + std::to_string(p + 1) +
                   ": " + kindText(c.kind) + (c.reduced ? ", marked as a reduced image" : "");
  }
  if (!leftOut.empty()) {
    if (leftOut.size() > 4) described += "; and " + std::to_string(leftOut.size() - 4) + " more";
    WarnOnce("TIFF file '" + path + "': " + TiffPageList(leftOut) + " of " +
             std::to_string(pages.size()) + " left out, not planes of its stack (" + described +
             "); the stack is its " + std::to_string(file.directories.size()) +
             (file.directories.size() == 1 ? " page of " : " pages of ") + kindText(stack));
  }
  return stack;
}

TIFFReader::TIFFDescriptor TIFFReader::Describe(TIFF* tif, const std::string& path,
                                                uint32_t directory, uint32_t pages) {
  // The description text is the first page's, the format that of the stack's first page.
  char* description = nullptr;
  std::string text;
  bool hasDescription = false;
  t_tiffError.clear();
  if (TIFFSetDirectory(tif, 0) != 1)
    TIFFException<4>().Raise("its first page cannot be read" + TiffReason());
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description) {
    text = description;
    hasDescription = true;
  }
  if (directory != 0 && TIFFSetDirectory(tif, tdir_t(directory)) != 1)
    TIFFException<4>().Raise("its page " + std::to_string(directory + 1) + " cannot be read" +
                             TiffReason());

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
  // One pixel per unit of no unit is what writers put when they know no size (tifffile's
  // default).
  d.namesXY = xres != 0.0f && yres != 0.0f &&
              (resolutionUnit == RESUNIT_INCH || resolutionUnit == RESUNIT_CENTIMETER ||
               xres != 1.0f || yres != 1.0f);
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

  d.pages = pages;

  // Refused as any other format the reader does not decode: one reason, reported once by
  // whoever opened the file (a notice shown here as well came out twice and beside it).
  if (TIFFIsTiled(tif))
    TIFFException<4>().Raise(
        "Tile-mode TIFF files are not yet supported. Please try again with a strip-mode TIFF.");
  d.width = width;
  d.height = height;

  // Absent BitsPerSample means the TIFF default, 1.
  uint16_t bits = 1;
  GetTag(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  const uint16_t storedBits = bits;
  uint16_t format = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  // Packed bits, and "untyped" samples, are unsigned.
  if (bits == 1 || format == SAMPLEFORMAT_VOID) format = SAMPLEFORMAT_UINT;
  d.dataType = TiffSampleType(bits, format);
  if (bits == 1) bits = 8;
  d.bitsPerSample = bits;
  d.sampleFormat = format;

  uint16_t samplesPerPixel = 1;
  GetTag(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  d.samplesPerPixel = samplesPerPixel;

  // The plain get on purpose: the defaulted one invents extra samples for min-is-black pages
  // with several samples.
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  GetTag(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
  if (extraCount > 0 && extraTypes != nullptr && extraTypes[0] > 2)
    TIFFException<4>().Raise("Unknown alpha type");
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  const bool separate = planar == PLANARCONFIG_SEPARATE && samplesPerPixel > 1;
  // Extra samples of unspecified data (what tifffile writes for the samples past the first
  // of a grey page) are channels of the file; alpha is not. Samples stored as planes of their
  // own are all the file's channels (tifffile stores a 4-plane array so, the fourth called
  // alpha).
  uint16_t alpha = 0;
  for (uint16_t i = 0; extraTypes != nullptr && i < extraCount; ++i)
    alpha += extraTypes[i] == EXTRASAMPLE_ASSOCALPHA || extraTypes[i] == EXTRASAMPLE_UNASSALPHA;
  d.colorSamples = separate
                       ? samplesPerPixel
                       : static_cast<uint16_t>(samplesPerPixel - std::min(alpha, samplesPerPixel));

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
      if (samplesPerPixel != 1 && !separate)
        WarnOnce("Image is black and white, but number of samples is not one: " +
                 std::to_string(samplesPerPixel));
      break;
    case PHOTOMETRIC_RGB:
      if (d.colorSamples != 3 && !separate)
        WarnOnce("Wrong number of channels fro RGB: " + std::to_string(d.colorSamples));
      break;
    case PHOTOMETRIC_PALETTE:
      break;
    case PHOTOMETRIC_SEPARATED:
      TIFFException<4>().Raise(
          "its pages hold CMYK (separated) colour, which the reader does not convert; save the "
          "image as RGB or grey");
    default:
      TIFFException<4>().Raise("Does not support " + std::to_string(photometric) + " PHOTOMETRIC");
  }
  if (separate)
    WarnOnce("TIFF file '" + path + "' stores its " + std::to_string(samplesPerPixel) +
             " samples per pixel as planes of their own (as tifffile writes an array of 3 or 4 "
             "planes): they are read as " +
             std::to_string(samplesPerPixel) +
             " channels; to have such planes read as z-slices, write them with "
             "photometric='minisblack'");

  if (samplesPerPixel == 0)
    TIFFException<4>().Raise("Does not support pages of 0 samples per pixel");
  CheckDeclaredPlane(tif, path, width, height, samplesPerPixel, storedBits);
  uint16_t compression = COMPRESSION_NONE;
  GetTag(tif, TIFFTAG_COMPRESSION, &compression);
  if (!TIFFIsCODECConfigured(compression)) {
    const TIFFCodec* codec = TIFFFindCODEC(compression);
    TIFFException<4>().Raise("its pages are compressed with " +
                             std::string(codec && codec->name ? codec->name : "a codec") + " (" +
                             std::to_string(compression) +
                             "), which this build's libtiff does not decode");
  }

  int32_t imageChannels = -1;
  // OME-XML places its planes itself (`DescribeOme`); its text holds no ImageJ keys.
  d.isOme = hasDescription && IsOmeDescription(text);
  if (hasDescription && !d.isOme) {
    imageChannels = DescriptionValue(text, "channels");
    const int32_t slices = DescriptionValue(text, "slices");
    const int32_t images = DescriptionValue(text, "images");
    if (images > int32_t(d.pages)) {
      const std::string line = "TIFF file " + path + " holds " + std::to_string(d.pages) +
                               " of the " + std::to_string(images) + " pages its description names";
      WarnOnce(line);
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
  if (hasDescription && !d.isOme && resolutionUnit != RESUNIT_INCH &&
      resolutionUnit != RESUNIT_CENTIMETER && text.rfind("ImageJ=", 0) == 0) {
    const std::string spacing = DescriptionLine(text, "spacing");
    char* end = nullptr;
    const float z = spacing.empty() ? 0.0f : std::strtof(spacing.c_str(), &end);
    if (std::isfinite(z) && z > 0.0f) {
      d.voxelSize.z = z;
      d.namesZ = true;
    }
    const std::string unit = ImageJUnit(DescriptionLine(text, "unit"));
    if (!unit.empty()) {
      d.voxelUnit = unit;
      d.namesXY = true;
    }
  }

  GetTag(tif, TIFFTAG_ORIENTATION, &d.orientation);

  if (d.isHyperstack) {
    // The file cannot hold more channels than pages: a larger claim names no more.
    const uint32_t planes = std::max<uint32_t>(d.pages, 1);
    d.pages /= uint32_t(imageChannels);
    d.channelsPerSlice = std::min(uint32_t(imageChannels), planes);
    d.channels = int32_t(d.channelsPerSlice);
  } else {
    d.channels = d.colorSamples;
    d.channelsPerSlice = d.colorSamples;
  }
  return d;
}

std::string TIFFReader::FindIncompleteFile() {
  std::vector<std::string> paths;
  std::vector<FilePages> files;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    paths = m_fileNames;
    files = m_filePages;
  }
  for (size_t i = 0; i < paths.size() && i < files.size(); ++i) {
    const std::string& path = paths[i];
    const FilePages& file = files[i];
    std::error_code ec;
    const uint64_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) return "'" + path + "' cannot be read: " + ec.message();
    const size_t pages = file.census.size();
    std::string problem;
    if (!file.contiguousPlanes && file.describedImages > int32_t(pages))
      problem = "it holds " + std::to_string(pages) + " of the " +
                std::to_string(file.describedImages) + " pages its description names";
    if (problem.empty() && file.chainCut)
      problem =
          "its pages end after page " + std::to_string(pages) + ", which names a further page";
    for (uint32_t page : file.directories) {
      if (!problem.empty()) break;
      const PageCensus& c = file.census[page];
      if (!c.readable)
        problem =
            "page " + std::to_string(page + 1) + " of " + std::to_string(pages) + " cannot be read";
      else if (c.dataEnd > fileSize)
        problem = "page " + std::to_string(page + 1) + " of " + std::to_string(pages) +
                  " ends at byte " + std::to_string(c.dataEnd) + ", past the file's " +
                  std::to_string(fileSize);
    }
    if (problem.empty() && file.contiguousPlanes &&
        file.firstPlane + uint64_t(file.contiguousPlanes) * file.planeBytes > fileSize)
      problem =
          "its " + std::to_string(file.contiguousPlanes) + " planes end at byte " +
          std::to_string(file.firstPlane + uint64_t(file.contiguousPlanes) * file.planeBytes) +
          ", past the file's " + std::to_string(fileSize);
    if (!problem.empty()) return "'" + path + "' is incomplete: " + problem;
  }
  for (size_t i = 0; i < paths.size() && i < files.size(); ++i) {
    const std::string damaged = FindUndecodableStrip(paths[i], files[i]);
    if (!damaged.empty()) return damaged;
  }
  return std::string();
}

std::string TIFFReader::FindUndecodableStrip(const std::string& path, const FilePages& file) {
  // A compressed strip can be damaged inside: only decoding it tells. Uncompressed ones are
  // whole when they lie within the file (checked above).
  std::vector<uint32_t> pages;
  for (uint32_t page : file.directories)
    if (file.census[page].readable && file.census[page].compression != COMPRESSION_NONE)
      pages.push_back(page);
  if (pages.empty()) return std::string();
  const unsigned threads =
      std::max(1u, std::min({Platform::UsableProcessorCount(), kMaxCheckThreads,
                             unsigned(std::min<size_t>(pages.size(), kMaxCheckThreads))}));
  std::atomic<size_t> next{0};
  // The first page (in file order) that does not decode, and why.
  std::mutex found;
  size_t failedAt = pages.size();
  std::string failure;
  auto decodePages = [&](TIFF* tif) {
    std::vector<uint8_t> buffer;
    for (size_t i = next++; i < pages.size(); i = next++) {
      {
        std::lock_guard<std::mutex> lock(found);
        if (i > failedAt) break;
      }
      const uint32_t page = pages[i];
      std::string problem;
      t_tiffError.clear();
      if (TIFFSetDirectory(tif, tdir_t(page)) != 1) {
        problem = "page " + std::to_string(page + 1) + " cannot be read" + TiffReason();
      } else {
        const uint32_t strips = TIFFNumberOfStrips(tif);
        // Strip sizes of the stack's pages are bounded by the plane its first page declared.
        buffer.resize(size_t(TIFFStripSize64(tif)));
        for (uint32_t s = 0; s < strips && problem.empty(); ++s) {
          t_tiffError.clear();
          if (TIFFReadEncodedStrip(tif, s, buffer.data(), tmsize_t(buffer.size())) < 0)
            problem = "page " + std::to_string(page + 1) + " of " +
                      std::to_string(file.census.size()) + ", strip " + std::to_string(s + 1) +
                      " of " + std::to_string(strips) + " does not decode" + TiffReason();
        }
      }
      if (!problem.empty()) {
        std::lock_guard<std::mutex> lock(found);
        if (i < failedAt) {
          failedAt = i;
          failure = "'" + path + "' is damaged: " + problem;
        }
      }
    }
  };
  // A failure outside the decoding (the file no longer opens, no memory) counts as the first.
  auto fail = [&](const std::string& why) {
    std::lock_guard<std::mutex> lock(found);
    failedAt = 0;
    failure = why;
  };
  auto work = [&] {
    TIFF* tif = nullptr;
    try {
      tif = OpenHandle(path);
      decodePages(tif);
    } catch (const std::exception& e) {
      fail(e.what());
    }
    if (tif) TIFFClose(tif);
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  return failure;
}

TIFFReader::OmeSource TIFFReader::DescribeOme(TIFF* tif, const TIFFDescriptor& d,
                                              const std::vector<std::string>& paths,
                                              std::vector<FilePages>& files) {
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

  // Every plane in a page that exists and holds what the first page holds; other files are
  // opened once here to look at their pages.
  files.resize(1);
  for (size_t i = 1; i < out.files.size(); ++i) {
    std::unique_ptr<TIFF, void (*)(TIFF*)> other(OpenHandle(out.files[i]), TIFFClose);
    files.push_back(TakeCensus(other.get(), out.files[i]));
  }
  std::vector<int64_t> pagesOf;
  for (const FilePages& f : files) pagesOf.push_back(int64_t(f.census.size()));
  const PageKind reference = files[0].census.empty() ? PageKind() : files[0].census[0].kind;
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
        const PageCensus& held = files[size_t(file)].census[size_t(page)];
        if (held.readable && held.kind != reference)
          refuse("its OME description puts " + plane + " in page " + std::to_string(page + 1) +
                 " of '" + out.files[size_t(file)] + "', which holds " +
                 TiffKindText(held.kind.width, held.kind.height, held.kind.bits, held.kind.format,
                              held.kind.samples) +
                 ", its first page " +
                 TiffKindText(reference.width, reference.height, reference.bits, reference.format,
                              reference.samples));
        out.layout.planes[size_t((t * sizeZ + z) * pageChannels + c)] = {uint32_t(file),
                                                                         uint32_t(page)};
      }
  // The planes as the files' planes: each file's pages that hold one, in page order.
  for (size_t f = 0; f < files.size(); ++f) {
    std::vector<uint32_t>& used = files[f].directories;
    used.clear();
    for (const auto& [file, page] : out.layout.planes)
      if (file == f) used.push_back(page);
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
  }
  for (auto& [file, page] : out.layout.planes) {
    const std::vector<uint32_t>& used = files[file].directories;
    page = uint32_t(std::lower_bound(used.begin(), used.end(), page) - used.begin());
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
    if (k == 2) out.hasZ = true;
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
  if (paths.empty()) TIFFException<0>().Raise("no files to open");
  const std::string& firstPath = paths.front();
  std::unique_ptr<TIFF, void (*)(TIFF*)> first(OpenHandle(firstPath), TIFFClose);
  // Refusals of the format name the file they are about (the first, unless said).
  auto named = [](const std::string& path, const std::string& why) {
    return "cannot open '" + path + "': " + why;
  };
  TIFFDescriptor d;
  OmeSource ome;
  std::vector<FilePages> files;
  try {
    files.push_back(TakeCensus(first.get(), firstPath));
    char* text = nullptr;
    const bool isOme = TIFFSetDirectory(first.get(), 0) == 1 &&
                       TIFFGetField(first.get(), TIFFTAG_IMAGEDESCRIPTION, &text) == 1 && text &&
                       IsOmeDescription(text);
    // An OME description says which pages hold planes; other files' pages are theirs.
    const PageKind stack = isOme ? PageKind() : SelectPages(files[0], firstPath);
    if (isOme)
      for (uint32_t p = 0; p < files[0].census.size(); ++p) files[0].directories.push_back(p);
    const uint32_t firstPage = files[0].directories.empty() ? 0 : files[0].directories[0];
    d = Describe(first.get(), firstPath, isOme ? 0 : firstPage, files[0].PlaneCount());
    if (d.isOme) {
      ome = DescribeOme(first.get(), d, paths, files);
      // Further files beside one that places only its own planes are its further time
      // points, as a list of stacks is; their pages must lie where the first file's lie.
      if (paths.size() > 1 && ome.files.size() == 1) {
        if (ome.layout.sizeT > 1)
          TIFFException<4>().Raise("its OME description names " + std::to_string(ome.layout.sizeT) +
                                   " time points of its own; such files convert one at a time");
        const size_t perFile = ome.layout.planes.size();
        ome.files = paths;
        ome.layout.sizeT = int32_t(paths.size());
        for (uint32_t f = 1; f < paths.size(); ++f) {
          std::unique_ptr<TIFF, void (*)(TIFF*)> other(OpenHandle(paths[f]), TIFFClose);
          FilePages pages = TakeCensus(other.get(), paths[f]);
          pages.directories = files[0].directories;
          for (uint32_t page : pages.directories)
            if (page >= pages.census.size() ||
                (pages.census[page].readable && pages.census[page].kind != files[0].census[0].kind))
              TIFFException<4>().Raise(named(
                  paths[f], "it does not hold the planes of the first file '" + firstPath +
                                "' (its page " + std::to_string(page + 1) +
                                (page >= pages.census.size() ? " is missing)" : " differs)")));
          files.push_back(std::move(pages));
          for (size_t i = 0; i < perFile; ++i)
            ome.layout.planes.push_back({f, ome.layout.planes[i].second});
        }
      }
    } else if (d.imageJFrames > 1) {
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
    } else {
      // Every further file holds what the first holds: pages of its kind, as many of them.
      for (size_t f = 1; f < paths.size(); ++f) {
        std::unique_ptr<TIFF, void (*)(TIFF*)> other(OpenHandle(paths[f]), TIFFClose);
        FilePages pages = TakeCensus(other.get(), paths[f]);
        const PageKind kind = SelectPages(pages, paths[f]);
        if (kind != stack)
          TIFFException<4>().Raise(named(
              paths[f],
              "it holds " +
                  TiffKindText(kind.width, kind.height, kind.bits, kind.format, kind.samples) +
                  ", the first file of the list, '" + firstPath + "', " +
                  TiffKindText(stack.width, stack.height, stack.bits, stack.format,
                               stack.samples)));
        if (pages.PlaneCount() != files[0].PlaneCount())
          TIFFException<4>().Raise(
              named(paths[f], "it holds " + std::to_string(pages.PlaneCount()) +
                                  (pages.PlaneCount() == 1 ? " plane" : " planes") +
                                  ", the first file of the list, '" + firstPath + "', " +
                                  std::to_string(files[0].PlaneCount()) +
                                  "; every file of a series or time series holds as many"));
        files.push_back(std::move(pages));
      }
    }
  } catch (const TIFFException<4>& e) {
    const std::string& why = e.GetMessage();
    if (why.rfind("cannot open '", 0) == 0) throw;
    TIFFException<4>().Raise(named(firstPath, why));
  }

  const bool namesZ = d.namesZ || (d.isOme && ome.hasZ);
  std::unique_lock<std::mutex> lock(m_mutex);
  m_tiff = d;
  m_layout = std::move(ome.layout);
  m_filePages = std::move(files);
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
      m_tiff.namesXY = true;
    }
  } else {
    m_stackPerFile = stackPerFile;
    m_fileNames = paths;
    if (m_tiff.pages > 1) m_stackPerFile = true;
    if (m_fileNames.size() == 1) m_stackPerFile = true;
  }
  const int depth = m_layout.active  ? m_layout.sizeZ
                    : m_stackPerFile ? int(m_tiff.pages)
                                     : int(m_fileNames.size());
  const glm::vec3 voxel = m_tiff.voxelSize;
  const std::string unit = m_tiff.voxelUnit;
  const bool namesXY = m_tiff.namesXY;
  lock.unlock();
  // A stack's depth that the file does not give is taken as its width, and said so (a file
  // that names no size at all is read in pixels, and claims nothing).
  if (depth > 1 && !namesZ && namesXY) {
    char size[64];
    std::snprintf(size, sizeof size, "%g", double(voxel.x));
    WarnOnce("TIFF file '" + firstPath +
             "' names no z spacing: its voxels are taken to be as deep as they are wide (" + size +
             (unit.empty() ? "" : " " + (unit == "\xB5m" ? std::string("\xC2\xB5m") : unit)) + ")");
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

IReader::SampleMapping TIFFReader::GetSampleMapping() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  SampleMapping mapping;
  if (m_tiff.sampleFormat == SAMPLEFORMAT_INT && m_tiff.bitsPerSample == 8)
    mapping.signedShift = 128;
  if (m_tiff.sampleFormat == SAMPLEFORMAT_INT && m_tiff.bitsPerSample == 16)
    mapping.signedShift = 32768;
  return mapping;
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
  // What the file cannot deliver is raised, naming it: a plane of zeros would pass for data.
  return ReadImagePlane(offset.z, frame);
}

std::vector<int> TIFFReader::DeliveredSelection() const {
  std::vector<int> selection = GetIncludedChannels();
  if (selection.empty()) {
    const int count = static_cast<int>(GetChannelsCount());
    for (int c = 0; c < count; ++c) selection.push_back(c);
  }
  return selection;
}

std::pair<int, int64_t> TIFFReader::ChannelPage(int z, int c, int frame) const {
  if (m_layout.active) {
    const size_t channels = size_t(std::max(m_layout.pageChannels, 1));
    const size_t at = (size_t(frame) * size_t(m_layout.sizeZ) + size_t(z)) * channels + size_t(c);
    if (at >= m_layout.planes.size()) return {-1, -1};
    const auto [file, page] = m_layout.planes[at];
    return {int(file), int64_t(page)};
  }
  const int fileCount = int(m_fileNames.size());
  if (!m_tiff.isHyperstack) {
    if (m_stackPerFile) return {frame, z};
    return {z % fileCount, 0};
  }
  if (m_stackPerFile) return {frame, int64_t(c) + int64_t(z) * m_tiff.channelsPerSlice};
  return {z % fileCount, c};
}

Raster TIFFReader::ReadImagePlane(int z, int frame) {
  const int channelCount = static_cast<int>(GetChannelsCount());
  const bool pagePerChannel = m_layout.active ? m_layout.pageChannels > 0 : m_tiff.isHyperstack;
  // One handle is held while successive planes lie in the same file; one that a failure
  // leaves in an unknown state is closed, not pooled.
  TIFF* held = nullptr;
  int heldFile = -1;
  auto handleFor = [&](int file) {
    if (heldFile != file) {
      if (held) ReturnHandle(held, m_fileNames[size_t(heldFile)]);
      held = nullptr;
      held = TakeHandle(m_fileNames[size_t(file)]);
      heldFile = file;
    }
    return held;
  };
  Raster result;
  try {
    if (!pagePerChannel) {
      // `ReadPlane` writes every voxel (zero where it reads nothing).
      result = Raster::ConstructForOverwrite(
          ProjectIO::DataTypeAndChannelToRasterType(m_tiff.dataType, GetChannelsCount()),
          glm::ivec3(int(m_tiff.width), int(m_tiff.height), 1));
      const auto [file, plane] = ChannelPage(z, 0, frame);
      if (file < 0) return Raster();
      // A selection as long as the colour samples is not applied: samples in file order.
      std::vector<int> selection;
      if (m_tiff.channels == int32_t(m_tiff.colorSamples)) {
        for (int k = 0; k < channelCount; ++k) selection.push_back(k);
      } else {
        selection = DeliveredSelection();
        selection.resize(size_t(channelCount), -1);
      }
      ReadPlane(result, handleFor(file), file, uint32_t(plane), selection);
    } else {
      // One page per selected channel, interleaved afterwards.
      std::vector<int> selection = DeliveredSelection();
      selection.resize(size_t(channelCount), -1);
      const Raster::DataType planeType =
          ProjectIO::DataTypeAndChannelToRasterType(m_tiff.dataType, ProjectIO::SingleChannel);
      std::vector<Raster> planes;
      for (int i = 0; i < channelCount; ++i)
        planes.push_back(Raster::ConstructEmpty(
            planeType, glm::ivec3(int(m_tiff.width), int(m_tiff.height), 1)));
      for (int i = 0; i < channelCount; ++i) {
        const int c = selection[size_t(i)];
        // A channel the file does not store stays zero.
        if (c < 0 || uint32_t(c) >= m_tiff.channelsPerSlice) continue;
        const auto [file, plane] = ChannelPage(z, c, frame);
        if (file < 0) continue;
        ReadPlane(planes[size_t(i)], handleFor(file), file, uint32_t(plane), {0});
      }
      result = CombineChannelSlots(planes);
    }
  } catch (...) {
    if (held) TIFFClose(held);
    throw;
  }
  if (held) ReturnHandle(held, m_fileNames[size_t(heldFile)]);
  return result;
}

void TIFFReader::ReadPlane(Raster& raster, TIFF* tif, int file, uint32_t plane,
                           const std::vector<int>& selection) {
  const FilePages& pages = m_filePages[size_t(file)];
  const std::string& path = m_fileNames[size_t(file)];
  if (plane >= pages.PlaneCount())
    TIFFException<4>().Raise("'" + path + "' holds no plane " + std::to_string(plane + 1));
  if (pages.contiguousPlanes) return ReadContiguous(raster, tif, file, plane, selection);
  const uint32_t directory = pages.directories[plane];
  t_tiffError.clear();
  if (TIFFSetDirectory(tif, tdir_t(directory)) != 1)
    TIFFException<4>().Raise("'" + path + "': its page " + std::to_string(directory + 1) +
                             " cannot be read" + TiffReason());
  Read(raster, tif, selection, path, directory, uint32_t(pages.census.size()));
}

void TIFFReader::ConvertSamples(uint8_t* row, uint64_t count) const {
  if (m_tiff.sampleFormat != SAMPLEFORMAT_INT) return;
  switch (m_tiff.bitsPerSample) {
    case 8:
      // Two's complement shifted by 128 is the value with its top bit flipped.
      for (uint64_t i = 0; i < count; ++i) row[i] ^= 0x80;
      break;
    case 16:
      for (uint64_t i = 0; i < count; ++i) row[2 * i + 1] ^= 0x80;  // little-endian machine
      break;
    case 32:
      for (uint64_t i = 0; i < count; ++i) {
        int32_t value;
        std::memcpy(&value, row + 4 * i, 4);
        const float converted = float(value);
        std::memcpy(row + 4 * i, &converted, 4);
      }
      break;
    default:
      break;
  }
}

void TIFFReader::ReadContiguous(Raster& raster, TIFF* tif, int file, uint32_t plane,
                                const std::vector<int>& selection) {
  const FilePages& pages = m_filePages[size_t(file)];
  const std::string& path = m_fileNames[size_t(file)];
  const uint32_t width = m_tiff.width, height = m_tiff.height;
  const uint64_t scanline = pages.planeBytes / height;
  std::vector<uint8_t> bytes(size_t(pages.planeBytes));
  const uint64_t at = pages.firstPlane + uint64_t(plane) * pages.planeBytes;
  const int fd = TIFFFileno(tif);
  uint64_t done = 0;
  while (done < pages.planeBytes) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, size_t(pages.planeBytes - done), off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      TIFFException<4>().Raise(
          "'" + path + "': its plane " + std::to_string(plane + 1) + " cannot be read (" +
          (n < 0 ? std::string(std::strerror(errno)) : "the file ends before it") + ")");
    done += uint64_t(n);
  }
  if (TIFFIsByteSwapped(tif)) TiffSwab(bytes.data(), bytes.size(), m_tiff.bitsPerSample);
  TiffRowCopy copy;
  copy.width = width;
  copy.samplesPerPixel = m_tiff.samplesPerPixel;
  copy.sampleBytes = m_tiff.bitsPerSample / 8;
  copy.destChannels = int(raster.GetBytesPerVoxel() / copy.sampleBytes);
  copy.rowLength = uint64_t(raster.GetBytesPerVoxel()) * width;
  copy.selection = &selection;
  copy.packedBits = !pages.census.empty() && pages.census[0].kind.bits == 1;
  copy.straight = !copy.packedBits && copy.samplesPerPixel == copy.destChannels && [&] {
    for (int k = 0; k < copy.destChannels; ++k)
      if (selection[size_t(k)] != k) return false;
    return true;
  }();
  if (!copy.straight) std::memset(raster.GetScanLinePtr(0, 0), 0, raster.GetDataSize());
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* dst = raster.GetScanLinePtr(int(y), 0);
    copy.Copy(dst, bytes.data() + scanline * y, scanline);
    ConvertSamples(dst, uint64_t(width) * uint64_t(copy.destChannels));
  }
}

void TIFFReader::Read(Raster& raster, TIFF* tif, const std::vector<int>& selection,
                      const std::string& path, uint32_t directory, uint32_t pageCount) {
  const uint32_t width = m_tiff.width;
  const uint32_t height = m_tiff.height;
  const std::string page = "page " + std::to_string(directory + 1) + " of '" + path + "'";
  // Rows go only into a plane that holds them all.
  if (!raster.Valid() || raster.GetSize() != glm::ivec3(int(width), int(height), 1)) {
    OVASSERT(false, "TIFF file %s is inconsistent", path.c_str());
    return;
  }
  // The page itself must match what the raster was sized for (it was when the file was
  // opened); reading it otherwise would run past the decoded rows.
  uint32_t pageWidth = 0, pageHeight = 0;
  uint16_t pageBits = 1, samplesPerPixel = 1, format = SAMPLEFORMAT_UINT;
  uint16_t planarConfig = PLANARCONFIG_CONTIG;
  GetTag(tif, TIFFTAG_IMAGEWIDTH, &pageWidth);
  GetTag(tif, TIFFTAG_IMAGELENGTH, &pageHeight);
  GetTag(tif, TIFFTAG_BITSPERSAMPLE, &pageBits);
  GetTag(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planarConfig);
  if (pageBits == 1 || format == SAMPLEFORMAT_VOID) format = SAMPLEFORMAT_UINT;
  const uint16_t bits = pageBits == 1 ? 8 : pageBits;
  if (pageWidth != width || pageHeight != height || bits != m_tiff.bitsPerSample ||
      format != m_tiff.sampleFormat || TIFFIsTiled(tif) || samplesPerPixel == 0)
    TIFFException<4>().Raise(
        page + " holds " + TiffKindText(pageWidth, pageHeight, pageBits, format, samplesPerPixel) +
        (TIFFIsTiled(tif) ? " in tiles" : "") + ", not the stack's " +
        TiffKindText(width, height, m_tiff.bitsPerSample, m_tiff.sampleFormat,
                     m_tiff.samplesPerPixel) +
        " (the file changed since it was opened?)");
  const bool planar = planarConfig == PLANARCONFIG_SEPARATE && samplesPerPixel > 1;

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
    if (stripBytes > fillable)
      TIFFException<4>().Raise("Does not support strips of " + std::to_string(stripBytes) +
                               " bytes in a file of " + std::to_string(fileBytes) + " bytes");
  }
  const uint64_t bufferSize = (std::max(rowsBytes, stripBytes) + 15) & ~uint64_t(15);
  std::vector<uint8_t> buffer(bufferSize, 0);

  uint16_t subH = 1, subV = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV);
  if (subV == 0) TIFFException<4>().Raise("subsamplingver == 0");

  TiffRowCopy copy;
  copy.width = width;
  copy.samplesPerPixel = planar ? 1 : samplesPerPixel;
  copy.sampleBytes = m_tiff.bitsPerSample / 8;
  copy.destChannels = int(bytesPerVoxel / copy.sampleBytes);
  copy.packedBits = pageBits == 1;
  copy.rowLength = rowLength;
  copy.selection = &selection;
  // A row must hold every sample of every pixel where they are looked up: a page with
  // subsampled colour keeps fewer bytes per row than that.
  const uint64_t samplesPerRow = uint64_t(width) * copy.samplesPerPixel;
  const uint64_t rowNeeds =
      copy.packedBits ? (samplesPerRow + 7) / 8 : samplesPerRow * copy.sampleBytes;
  if (scanline < rowNeeds)
    TIFFException<4>().Raise(page +
                             " stores its colour subsampled, which the reader does not read");
  copy.straight = !copy.packedBits && !planar && samplesPerPixel == copy.destChannels && [&] {
    for (int k = 0; k < copy.destChannels; ++k)
      if (selection[size_t(k)] != k) return false;
    return true;
  }();
  // Only a straight copy of whole rows writes every byte of the plane.
  if (!copy.straight || rowLength > scanline)
    std::memset(raster.GetScanLinePtr(0, 0), 0, raster.GetDataSize());

  const uint32_t strips = TIFFNumberOfStrips(tif);
  // Decodes the strip of sample plane `sample` that holds row r; n of its rows are wanted.
  auto decode = [&](uint32_t r, uint32_t inStrip, uint32_t n, uint16_t sample) {
    const uint32_t rounded = (inStrip + n + subV - 1) / subV * subV;
    const uint64_t request = std::min<uint64_t>(scanline * rounded, bufferSize);
    const uint32_t strip = TIFFComputeStrip(tif, r, sample);
    t_tiffError.clear();
    if (TIFFReadEncodedStrip(tif, strip, buffer.data(), tmsize_t(request)) < 0)
      TIFFException<4>().Raise("'" + path + "' is damaged: page " + std::to_string(directory + 1) +
                               " of " + std::to_string(pageCount) + ", strip " +
                               std::to_string(strip + 1) + " of " + std::to_string(strips) +
                               " does not decode" + TiffReason());
  };
  if (!planar) {
    for (uint32_t r = 0; r < height;) {
      const uint32_t inStrip = r % rowsPerStrip;
      const uint32_t n = std::min(rowsPerStrip - inStrip, height - r);
      decode(r, inStrip, n, 0);
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t* dst = raster.GetScanLinePtr(int(r + i), 0);
        copy.Copy(dst, buffer.data() + scanline * (inStrip + i), scanline);
        ConvertSamples(dst, uint64_t(width) * uint64_t(copy.destChannels));
      }
      r += n;
    }
    return;
  }
  // Each sample its own plane of strips: delivered channel k from the strips of its sample.
  for (int k = 0; k < copy.destChannels; ++k) {
    const int s = selection[size_t(k)];
    if (s < 0 || s >= samplesPerPixel) continue;  // not stored: zero
    for (uint32_t r = 0; r < height;) {
      const uint32_t inStrip = r % rowsPerStrip;
      const uint32_t n = std::min(rowsPerStrip - inStrip, height - r);
      decode(r, inStrip, n, uint16_t(s));
      for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* src = buffer.data() + scanline * (inStrip + i);
        uint8_t* dst = raster.GetScanLinePtr(int(r + i), 0);
        for (uint32_t j = 0; j < width; ++j) copy.Sample(dst, src, j, j, k);
      }
      r += n;
    }
  }
  for (uint32_t y = 0; y < height; ++y)
    ConvertSamples(raster.GetScanLinePtr(int(y), 0), uint64_t(width) * uint64_t(copy.destChannels));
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
