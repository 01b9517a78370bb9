#include "foundation/voxels/tiffreader.h"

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

#include "foundation/voxels/readersupport.h"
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

  if (TIFFIsTiled(tif)) {
    NotificationMessage(
        "Tile-mode TIFF files are not yet supported. Please try again with a strip-mode TIFF.");
    // Reported as an empty 8-bit single-channel source.
    d.width = d.height = d.pages = 0;
    guard.release();
    return {d, tif};
  }
  d.width = width;
  d.height = height;

  uint16_t compression = 0;
  GetTag(tif, TIFFTAG_COMPRESSION, &compression);

  // Absent BitsPerSample means the TIFF default, 1.
  uint16_t bits = 1;
  GetTag(tif, TIFFTAG_BITSPERSAMPLE, &bits);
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

  char* description = nullptr;
  int32_t imageChannels = -1;
  if (TIFFGetFieldDefaulted(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description) {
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
    // A hyperstack needs real channel and slice counts: a missing key counts as −1.
    d.isHyperstack = imageChannels >= 1 && slices >= 1 &&
                     int64_t(images) == int64_t(imageChannels) * int64_t(slices);
  }

  // An ImageJ stack keeps its slice spacing and its unit in the description; the x and y
  // sizes (the resolution tags) are in that unit.
  if (description && resolutionUnit != RESUNIT_INCH && resolutionUnit != RESUNIT_CENTIMETER) {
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

void TIFFReader::OpenFile(const std::string& path) {
  Handle handle = ReadTIFF(path);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fileNames = {path};
  TIFFClose(handle.second);
  m_tiff = handle.first;
  m_stackPerFile = true;
}

void TIFFReader::OpenFiles(const std::vector<std::string>& paths, bool stackPerFile) {
  if (paths.empty()) TIFFException<0>().Raise();
  Handle handle = ReadTIFF(paths.front());
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stackPerFile = stackPerFile;
  m_fileNames = paths;
  TIFFClose(handle.second);
  m_tiff = handle.first;
  if (m_tiff.pages > 1) m_stackPerFile = true;
  if (m_fileNames.size() == 1) m_stackPerFile = true;
}

glm::ivec3 TIFFReader::GetSize() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return glm::ivec3(int(m_tiff.width), int(m_tiff.height),
                    m_stackPerFile ? int(m_tiff.pages) : int(m_fileNames.size()));
}

int TIFFReader::GetFrameCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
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
  const size_t fileCount = m_fileNames.size();

  if (!m_tiff.isHyperstack) {
    const std::string& path =
        m_stackPerFile ? m_fileNames[size_t(frame)] : m_fileNames[size_t(z) % fileCount];
    const int page = m_stackPerFile ? z : 0;
    Handle r = ReadTIFF(path);
    if (!(r.first == m_tiff)) {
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

  // A hyperstack: one page per selected channel, interleaved afterwards.
  std::vector<int> selection = DeliveredSelection();
  selection.resize(size_t(channelCount), -1);
  const Raster::DataType planeType =
      ProjectIO::DataTypeAndChannelToRasterType(m_tiff.dataType, ProjectIO::SingleChannel);
  std::vector<Raster> planes;
  for (int i = 0; i < channelCount; ++i)
    planes.push_back(
        Raster::ConstructEmpty(planeType, glm::ivec3(int(m_tiff.width), int(m_tiff.height), 1)));

  auto readPage = [&](TIFF* tif, int page, Raster& plane, const std::string& path) {
    if (TIFFSetDirectory(tif, tdir_t(page)) == 1) {
      Read(plane, tif, {0}, path);
    } else {
      OVASSERT(false, "Error while reading tiff, internal error: %s",
               ("page " + std::to_string(page) + " of " + path).c_str());
    }
  };
  // A channel the file does not store stays zero.
  auto stored = [&](int c) { return c >= 0 && uint32_t(c) < m_tiff.channelsPerSlice; };
  if (m_stackPerFile) {
    const std::string& path = m_fileNames[size_t(frame)];
    Handle handle = ReadTIFF(path);
    try {
      for (int i = 0; i < channelCount; ++i) {
        const int c = selection[size_t(i)];
        if (!stored(c)) continue;
        const int64_t page = int64_t(c) + int64_t(z) * m_tiff.channelsPerSlice;
        if (page <= int64_t(kMaxPages)) readPage(handle.second, int(page), planes[size_t(i)], path);
      }
    } catch (...) {
      TIFFClose(handle.second);
      throw;
    }
    ReturnHandle(handle, path);
  } else {
    const std::string& path = m_fileNames[size_t(z) % fileCount];
    for (int i = 0; i < channelCount; ++i) {
      const int c = selection[size_t(i)];
      if (!stored(c)) continue;
      Handle handle = ReadTIFF(path);
      try {
        readPage(handle.second, c, planes[size_t(i)], path);
      } catch (...) {
        TIFFClose(handle.second);
        throw;
      }
      ReturnHandle(handle, path);
    }
  }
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
    const uint64_t fillable =
        error ? 0 : fileBytes * (compression == COMPRESSION_NONE ? 1 : kMaxExpansion);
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
