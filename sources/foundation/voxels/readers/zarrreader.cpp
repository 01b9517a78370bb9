#include "foundation/voxels/readers/zarrreader.h"

#include <blosc.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

#include "printfunc.h"
#include "qfframework/qfjson.h"

namespace {

// JSON descriptions are small; anything larger is not one.
constexpr uint64_t kMaxJsonBytes = 16u << 20;
// A chunk is decoded whole into memory: larger ones are refused at opening.
constexpr uint64_t kMaxChunkBytes = uint64_t(1) << 30;

bool ReadJson(const std::string& path, Json::Value& value, std::string& reason) {
  std::vector<uint8_t> bytes;
  const int64_t size = ReadOnlyFile::ReadWhole(path, kMaxJsonBytes, bytes);
  if (size < 0) {
    reason = (size == -1 ? "cannot read " : "too large: ") + path;
    return false;
  }
  const char* begin = reinterpret_cast<const char*>(bytes.data());
  if (!QF::ParseJson(begin, begin + bytes.size(), value)) {
    reason = "bad JSON in " + path;
    return false;
  }
  return true;
}

// The last three numbers of a "scale" list as (x, y, z).
bool ScaleOf(const Json::Value& transformations, glm::vec3& scale) {
  if (!transformations.isArray()) return false;
  for (const Json::Value& t : transformations) {
    if (!t.isObject() || !t.isMember("scale")) continue;
    const Json::Value& s = t["scale"];
    if (!s.isArray() || s.size() < 3) return false;
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
      if (!s[s.size() - 1 - i].isNumeric()) return false;
      scale[int(i)] = s[s.size() - 1 - i].asFloat();
    }
    return true;
  }
  return true;  // no scale among the transformations: unchanged
}

// A list of `count` positive integers that fit an int.
bool PositiveInts(const Json::Value& list, Json::ArrayIndex count, std::vector<int>& values) {
  if (!list.isArray() || list.size() != count) return false;
  values.clear();
  for (const Json::Value& v : list) {
    if (!v.isIntegral() || v.asLargestInt() < 1 || v.asLargestInt() > INT32_MAX) return false;
    values.push_back(int(v.asLargestInt()));
  }
  return true;
}

void SwapSamples(uint8_t* data, uint64_t count, uint32_t sampleBytes) {
  if (sampleBytes == 2) {
    for (uint64_t i = 0; i < count; ++i) {
      uint16_t v;
      std::memcpy(&v, data + i * 2, 2);
      v = __builtin_bswap16(v);
      std::memcpy(data + i * 2, &v, 2);
    }
  } else if (sampleBytes == 4) {
    for (uint64_t i = 0; i < count; ++i) {
      uint32_t v;
      std::memcpy(&v, data + i * 4, 4);
      v = __builtin_bswap32(v);
      std::memcpy(data + i * 4, &v, 4);
    }
  }
}

void FillSamples(uint8_t* data, uint64_t count, const uint8_t* sample, uint32_t sampleBytes) {
  for (uint64_t i = 0; i < count; ++i) std::memcpy(data + i * sampleBytes, sample, sampleBytes);
}

}  // namespace

bool ZarrReader::OpenFile(const std::string& path) {
  std::string reason;
  bool described = false;
  try {
    described = Describe(path, reason);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  m_openFailure.clear();
  if (!described) {
    m_openFailure = "Not an OME-Zarr image: " + path + " (" + reason + ")";
    PrintFunc(1, "%s", m_openFailure.c_str());
    m_size = glm::ivec3(0);
    m_frameCount = 0;
    m_storedChannels = 0;
    m_channelNames.clear();
    m_voxelSize = glm::vec3(0.0f);
    m_voxelUnit.clear();
    m_dataType = ProjectIO::UINT8;
  }
  return described;
}

bool ZarrReader::Describe(const std::string& path, std::string& reason) {
  Json::Value attrs;
  if (!ReadJson(path, attrs, reason)) return false;
  if (!attrs.isObject()) return reason = "the attributes are not an object", false;
  const Json::Value& multiscales = attrs["multiscales"];
  if (!multiscales.isArray() || multiscales.empty() || !multiscales[0].isObject())
    return reason = "no \"multiscales\"", false;
  const Json::Value& scales = multiscales[0];
  const Json::Value& axes = scales["axes"];
  if (!axes.isArray() || axes.size() < 3) return reason = "fewer than three axes", false;
  const Json::ArrayIndex rank = axes.size();

  m_axes.clear();
  for (const Json::Value& axis : axes) {
    std::string name, type;
    if (axis.isString()) {
      name = axis.asString();
    } else if (axis.isObject() && axis["name"].isString() &&
               (!axis.isMember("type") || axis["type"].isString())) {
      name = axis["name"].asString();
      type = axis.get("type", "").asString();
    } else {
      return reason = "an axis is neither a name nor an object with a name", false;
    }
    if (type == "time" || (type.empty() && name == "t")) {
      m_axes.push_back(kTime);
    } else if (type == "channel" || (type.empty() && name == "c")) {
      m_axes.push_back(kChannel);
    } else if (type == "space" || (type.empty() && (name == "x" || name == "y" || name == "z"))) {
      m_axes.push_back(kSpace);
    } else {
      m_axes.push_back(kOther);
    }
  }
  for (Json::ArrayIndex i = rank - 3; i < rank; ++i)
    if (m_axes[i] == kTime || m_axes[i] == kChannel)
      return reason = "the last three axes are not spatial", false;

  m_voxelUnit.clear();
  const Json::Value& last = axes[rank - 1];
  if (last.isObject() && last["unit"].isString()) {
    const std::string unit = last["unit"].asString();
    if (unit == "nanometer") m_voxelUnit = "nm";
    if (unit == "micrometer") m_voxelUnit = "\xB5m";
    if (unit == "millimeter") m_voxelUnit = "mm";
    if (unit == "centimeter") m_voxelUnit = "cm";
    if (unit == "meter") m_voxelUnit = "m";
  }

  m_voxelSize = glm::vec3(1.0f);
  if (scales.isMember("coordinateTransformations") &&
      !ScaleOf(scales["coordinateTransformations"], m_voxelSize))
    return reason = "a bad scale", false;
  const Json::Value& datasets = scales["datasets"];
  if (datasets.isArray() && !datasets.empty() && datasets[0].isObject() &&
      datasets[0].isMember("coordinateTransformations")) {
    glm::vec3 factor(1.0f);
    if (!ScaleOf(datasets[0]["coordinateTransformations"], factor))
      return reason = "a bad dataset scale", false;
    m_voxelSize *= factor;
  }

  m_channelNames.clear();
  const Json::Value& omero = attrs["omero"];
  if (omero.isObject() && omero["channels"].isArray())
    for (const Json::Value& channel : omero["channels"])
      m_channelNames.push_back(channel.isObject() && channel["label"].isString()
                                   ? channel["label"].asString()
                                   : std::string());

  // The array of the finest level.
  const std::string directory = [&] {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  }();
  m_arrayDir = directory + "/0";
  Json::Value array;
  if (!ReadJson(m_arrayDir + "/.zarray", array, reason)) return false;
  if (!array.isObject()) return reason = "the array description is not an object", false;

  std::vector<int> shape, chunks;
  if (!PositiveInts(array["shape"], rank, shape))
    return reason = "\"shape\" is not a list of positive integers, one per axis", false;
  if (!PositiveInts(array["chunks"], rank, chunks))
    return reason = "\"chunks\" is not a list of positive integers, one per axis", false;
  for (Json::ArrayIndex i = 0; i + 3 < rank; ++i)
    if (chunks[i] != 1) return reason = "chunks deeper than 1 along a leading axis", false;
  if (array.isMember("order") && array["order"] != Json::Value("C"))
    return reason = "\"order\" is not C", false;
  const Json::Value& filters = array["filters"];
  if (!filters.isNull() && !(filters.isArray() && filters.empty()))
    return reason = "\"filters\" are not supported", false;
  const Json::Value& compressor = array["compressor"];
  if (compressor.isNull()) {
    m_blosc = false;
  } else if (compressor.isObject() && compressor["id"] == Json::Value("blosc")) {
    m_blosc = true;
  } else {
    return reason = "the compressor is neither blosc nor none", false;
  }
  if (!array.isMember("dimension_separator")) {
    m_separator = '/';
  } else if (array["dimension_separator"] == Json::Value("/")) {
    m_separator = '/';
  } else if (array["dimension_separator"] == Json::Value(".")) {
    m_separator = '.';
  } else {
    return reason = "an unknown \"dimension_separator\"", false;
  }

  const Json::Value& dtypeValue = array["dtype"];
  const std::string dtype = dtypeValue.isString() ? dtypeValue.asString() : "";
  const char order = dtype.empty() ? '?' : dtype[0];
  const std::string kind = dtype.size() > 1 ? dtype.substr(1) : "";
  if (kind == "u1" || kind == "i1") {
    m_dataType = ProjectIO::UINT8;
    m_sampleBytes = 1;
  } else if (kind == "u2" || kind == "i2") {
    m_dataType = ProjectIO::UINT16;
    m_sampleBytes = 2;
  } else if (kind == "u4" || kind == "i4") {
    m_dataType = ProjectIO::UINT32;
    m_sampleBytes = 4;
  } else if (kind == "f4") {
    m_dataType = ProjectIO::FLOAT;
    m_sampleBytes = 4;
  } else {
    return reason = "unsupported \"dtype\" " + dtype, false;
  }
  if (order != '<' && order != '>' && order != '|')
    return reason = "unsupported \"dtype\" " + dtype, false;
  m_swapBytes = order == '>' && m_sampleBytes > 1;

  const Json::Value& fill = array["fill_value"];
  std::memset(m_fill, 0, sizeof(m_fill));
  if (m_dataType == ProjectIO::FLOAT) {
    float value = 0.0f;
    if (fill.isNumeric()) {
      value = fill.asFloat();
    } else if (fill == Json::Value("NaN")) {
      value = std::numeric_limits<float>::quiet_NaN();
    } else if (fill == Json::Value("Infinity")) {
      value = std::numeric_limits<float>::infinity();
    } else if (fill == Json::Value("-Infinity")) {
      value = -std::numeric_limits<float>::infinity();
    } else if (!fill.isNull()) {
      return reason = "a bad \"fill_value\"", false;
    }
    std::memcpy(m_fill, &value, 4);
  } else if (fill.isIntegral()) {
    // Two's complement: a negative fill of a signed type keeps its bits.
    const uint64_t value = uint64_t(fill.asLargestInt());
    std::memcpy(m_fill, &value, m_sampleBytes);
  } else if (!fill.isNull()) {
    return reason = "a bad \"fill_value\"", false;
  }

  m_frameCount = 1;
  m_storedChannels = 1;
  for (Json::ArrayIndex i = 0; i < rank; ++i) {
    if (m_axes[i] == kTime) m_frameCount = shape[i];
    if (m_axes[i] == kChannel) m_storedChannels = shape[i];
  }
  m_size = glm::ivec3(shape[rank - 1], shape[rank - 2], shape[rank - 3]);
  m_chunk = glm::ivec3(chunks[rank - 1], chunks[rank - 2], chunks[rank - 3]);
  m_chunkBytes = uint64_t(m_chunk.x) * uint64_t(m_chunk.y) * uint64_t(m_chunk.z) * m_sampleBytes;
  if (m_chunkBytes > kMaxChunkBytes) return reason = "chunks larger than 1 GiB", false;
  return true;
}

std::string ZarrReader::ChunkKey(int frame, int channel, glm::ivec3 chunk, char separator) const {
  std::string key;
  const size_t rank = m_axes.size();
  for (size_t i = 0; i < rank; ++i) {
    int index = 0;
    if (i + 3 >= rank) {
      index = chunk[int(rank - 1 - i)];
    } else if (m_axes[i] == kTime) {
      index = frame;
    } else if (m_axes[i] == kChannel) {
      index = channel;
    }
    if (i) key += separator;
    key += std::to_string(index);
  }
  return key;
}

bool ZarrReader::LoadChunk(int frame, int channel, glm::ivec3 chunk, std::vector<uint8_t>& file,
                           std::vector<uint8_t>& decoded) {
  // A compressed chunk is never larger than its bytes plus the codec's header.
  const uint64_t maxFile = m_blosc ? m_chunkBytes + BLOSC_MAX_OVERHEAD : UINT64_MAX;
  std::string key = ChunkKey(frame, channel, chunk, m_separator);
  int64_t size = ReadOnlyFile::ReadWhole(m_arrayDir + "/" + key, maxFile, file);
  if (size == -1 && m_separator == '/') {
    // Writers that ignore the separator store nested arrays with flat keys.
    key = ChunkKey(frame, channel, chunk, '.');
    size = ReadOnlyFile::ReadWhole(m_arrayDir + "/" + key, maxFile, file);
  }
  if (size == -1) return false;

  decoded.resize(m_chunkBytes);
  const uint64_t samples = m_chunkBytes / m_sampleBytes;
  if (!m_blosc) {
    const uint64_t have = std::min<uint64_t>(uint64_t(size), m_chunkBytes) / m_sampleBytes;
    // An empty chunk file may leave `file` without storage: nothing to copy then.
    if (have > 0) std::memcpy(decoded.data(), file.data(), have * m_sampleBytes);
    if (m_swapBytes) SwapSamples(decoded.data(), have, m_sampleBytes);
    FillSamples(decoded.data() + have * m_sampleBytes, samples - have, m_fill, m_sampleBytes);
    return true;
  }
  size_t bytes = 0;
  const bool valid = size > 0 && blosc_cbuffer_validate(file.data(), size_t(size), &bytes) == 0 &&
                     bytes == m_chunkBytes;
  if (!valid || blosc_decompress_ctx(file.data(), decoded.data(), decoded.size(), 1) !=
                    int64_t(m_chunkBytes)) {
    m_decodeWarning("Zarr chunk %s could not be decoded.", (m_arrayDir + "/" + key).c_str());
    FillSamples(decoded.data(), samples, m_fill, m_sampleBytes);
    return true;
  }
  if (m_swapBytes) SwapSamples(decoded.data(), samples, m_sampleBytes);
  return true;
}

Raster ZarrReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  const std::vector<int> slots = ChannelSlots(m_includedChannels, m_storedChannels);
  if (slots.empty()) return Raster();
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
  // The box clipped to the array; the rest is zero.
  const glm::ivec3 lo = glm::max(offset, glm::ivec3(0));
  const glm::ivec3 hi(glm::min(glm::i64vec3(offset) + glm::i64vec3(size), glm::i64vec3(m_size)));
  const bool readable = frame >= 0 && frame < m_frameCount && glm::all(glm::lessThan(lo, hi));
  // A box inside the array gets every voxel of a stored channel written below, so its raster
  // need not be cleared first.
  const bool covered =
      readable && lo == offset && glm::i64vec3(hi) == glm::i64vec3(offset) + glm::i64vec3(size);
  std::vector<Raster> rasters;
  for (int channel : slots)
    rasters.push_back(covered && channel >= 0 && channel < m_storedChannels
                          ? Raster::ConstructForOverwrite(type, size)
                          : Raster::ConstructEmpty(type, size));
  if (!rasters[0].Valid() || !readable) return CombineChannelSlots(rasters);
  const glm::ivec3 first = lo / m_chunk;
  const glm::ivec3 last = (hi - 1) / m_chunk;
  const bool fillIsZero =
      !covered && std::all_of(m_fill, m_fill + 4, [](uint8_t b) { return b == 0; });

  // Scratch kept by the thread: chunks are decoded into the same memory block after block.
  thread_local std::vector<uint8_t> file, decoded;
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    const int channel = slots[slot];
    if (channel < 0 || channel >= m_storedChannels) continue;
    Raster& raster = rasters[slot];
    for (int zc = first.z; zc <= last.z; ++zc) {
      for (int yc = first.y; yc <= last.y; ++yc) {
        for (int xc = first.x; xc <= last.x; ++xc) {
          const glm::ivec3 origin = glm::ivec3(xc, yc, zc) * m_chunk;
          const glm::ivec3 from = glm::max(origin, lo);
          const glm::ivec3 to(
              glm::min(glm::i64vec3(origin) + glm::i64vec3(m_chunk), glm::i64vec3(hi)));
          const size_t rowBytes = size_t(to.x - from.x) * m_sampleBytes;
          const bool present = LoadChunk(frame, channel, {xc, yc, zc}, file, decoded);
          if (!present && fillIsZero) continue;
          // Row pointers by arithmetic: this loop copies every row of every block.
          const uint64_t stride = raster.GetScanLineSizeAligned();
          const uint64_t chunkRow = uint64_t(m_chunk.x) * m_sampleBytes;
          for (int z = from.z; z < to.z; ++z) {
            uint8_t* target = raster.GetScanLinePtr(from.y - offset.y, z - offset.z) +
                              size_t(from.x - offset.x) * m_sampleBytes;
            if (!present) {
              // A missing chunk has no decoded rows to point into: the fill value only.
              for (int y = from.y; y < to.y; ++y, target += stride)
                FillSamples(target, uint64_t(to.x - from.x), m_fill, m_sampleBytes);
              continue;
            }
            const uint8_t* source =
                decoded.data() +
                ((uint64_t(z - origin.z) * uint64_t(m_chunk.y) + uint64_t(from.y - origin.y)) *
                     uint64_t(m_chunk.x) +
                 uint64_t(from.x - origin.x)) *
                    m_sampleBytes;
            for (int y = from.y; y < to.y; ++y, target += stride, source += chunkRow)
              std::memcpy(target, source, rowBytes);
          }
        }
      }
    }
  }
  return CombineChannelSlots(rasters);
}

DataProvider OpenZarr(std::string path) {
  auto reader = std::make_shared<ZarrReader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}
