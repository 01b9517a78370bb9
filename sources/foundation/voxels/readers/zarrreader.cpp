/*
 * Opens the finest level of an OME-Zarr image from its attributes file and serves boxes of voxels
 * from its chunk files. Describe turns the JSON into the fields the later steps read: axis kinds,
 * shape, chunk shape, codec, sample conversion and fill value. ReadBlock walks the chunks a box
 * touches: ChunkKey names the file, LoadChunk decodes and converts it whole, and SlabOffset finds
 * the frame and channel inside it. FindUnreadableChunk runs the same LoadChunk over the chunks on
 * disk. Opening must come first; LoadChunk works in buffers its caller passes, so several threads
 * can decode at once.
 */
#include "foundation/voxels/readers/zarrreader.h"

#include <blosc.h>
#include <json/json.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

#include <glm/gtc/packing.hpp>

#include "printfunc.h"
#include "qfframework/qfjson.h"

namespace {

// JSON descriptions are small; anything larger is not one.
constexpr uint64_t kMaxJsonBytes = 16u << 20;
// A chunk is decoded whole into memory: larger ones are refused at opening.
constexpr uint64_t kMaxChunkBytes = uint64_t(1) << 30;

// Fills `value`, or `reason` with a text that names the path. A negative size is a failure: -1 for
// a file that cannot be read, otherwise one over the limit.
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
    // Entries without a scale, such as a translation, are passed over; the first scale ends the
    // search.
    if (!t.isObject() || !t.isMember("scale")) continue;
    const Json::Value& s = t["scale"];
    if (!s.isArray() || s.size() < 3) return false;
    // Counts back from the end, since the list follows the axes and x is last: [1, 1, 2, 0.5,
    // 0.25] gives (0.25, 0.5, 2).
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
    // isIntegral also accepts a number written as 64.0. The range is tested on the wide type,
    // before the value is narrowed to int.
    if (!v.isIntegral() || v.asLargestInt() < 1 || v.asLargestInt() > INT32_MAX) return false;
    values.push_back(int(v.asLargestInt()));
  }
  return true;
}

// Reverses the bytes of each sample in place; a width other than 2 or 4 leaves the data as it is.
// Going through memcpy makes no demand on the alignment of `data`.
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

// `sample` must already be in the delivered form, as m_fill is, because nothing is converted here.
void FillSamples(uint8_t* data, uint64_t count, const uint8_t* sample, uint32_t sampleBytes) {
  for (uint64_t i = 0; i < count; ++i) std::memcpy(data + i * sampleBytes, sample, sampleBytes);
}

// A dataset path of "multiscales": components joined by "/", none empty, "." or "..", so
// that it stays inside the group.
bool ZarrInnerPath(const std::string& path) {
  // A backslash is refused too: it separates components on Windows, and the split on "/" below
  // would not see it.
  if (path.empty() || path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
    return false;
  // Each turn checks one component. An absolute path fails on its empty first part, "a//b" on its
  // middle one and "0/" on the empty part after the slash; "a/b" passes once its last part is
  // reached.
  size_t from = 0;
  while (true) {
    const size_t slash = path.find('/', from);
    const std::string part =
        path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    from = slash + 1;
  }
}

// zlib or gzip data (the header tells which) inflated into exactly `size` bytes; false when it
// does not inflate, or to another length. Both lengths stay within zlib's counts: chunks are
// at most 1 GiB.
bool ZarrInflate(const uint8_t* in, uint64_t inSize, uint8_t* out, uint64_t size) {
  z_stream stream{};
  // 15 + 32 asks for the largest window and for detection of a zlib or gzip header. The lengths
  // are tested first, so a return from here leaves no stream to end.
  if (inSize > UINT32_MAX || size > UINT32_MAX || inflateInit2(&stream, 15 + 32) != Z_OK)
    return false;
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = uInt(inSize);
  stream.next_out = out;
  stream.avail_out = uInt(size);
  const int status = inflate(&stream, Z_FINISH);
  // All three must hold: the stream ended, it filled the output, and no input was left. Bytes
  // after the end of the stream therefore make the chunk fail as well.
  const bool whole = status == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
  inflateEnd(&stream);
  return whole;
}

}  // namespace

// Returns whether the image can be served; if not, m_openFailure says why. An exception out of
// Describe, such as JsonCpp's for a value of the wrong type, becomes a reason like any other.
bool ZarrReader::OpenFile(const std::string& path) {
  m_path = path;
  std::string reason;
  bool described = false, limit = false;
  try {
    described = Describe(path, reason, limit);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  m_openFailure.clear();
  if (!described) {
    // An image the reader cannot serve is told by its limit; a group that is no image, so.
    m_openFailure = limit ? reason : "Not an OME-Zarr image: " + path + " (" + reason + ")";
    PrintFunc(1, "%s", m_openFailure.c_str());
    // Describe writes members as it goes, so a failure can leave some of them set. With the frame
    // count back at 0, no frame passes ReadBlock's range test and no chunk is looked for.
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

// `path` is the JSON attributes file; the array lies below its directory. Returns false with
// `reason` set at the first thing that does not fit. `limit` turns true once shape and chunks have
// been read, which separates a group that is no image from an image this reader cannot serve. The
// returns use the comma operator: they assign the text, then yield false.
bool ZarrReader::Describe(const std::string& path, std::string& reason, bool& limit) {
  limit = false;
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

  // One kind per axis in array order; shape, chunks and chunk keys are indexed the same way.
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
    // A declared type decides, and the name counts only when there is none: an axis "t" of type
    // "space" is spatial, a bare "t" is time.
    if (type == "time" || (type.empty() && name == "t")) {
      m_axes.push_back(kTime);
    } else if (type == "channel" || (type.empty() && name == "c")) {
      m_axes.push_back(kChannel);
    } else if (type == "space" || (type.empty() && (name == "x" || name == "y" || name == "z"))) {
      m_axes.push_back(kSpace);
    } else {
      // An unknown axis ahead of the last three is kept, not refused: LeadingIndex answers 0 for
      // it, so only its first entry is read.
      m_axes.push_back(kOther);
    }
  }
  // The last three axes are taken as z, y and x by position, whatever their names. The rank is at
  // least 3 here, so the unsigned subtraction does not wrap.
  for (Json::ArrayIndex i = rank - 3; i < rank; ++i)
    if (m_axes[i] == kTime || m_axes[i] == kChannel)
      return reason = "the last three axes are not spatial", false;

  m_voxelUnit.clear();
  // The unit of the last axis, x, stands for all three directions. A unit outside this list, or
  // none, leaves the string empty.
  const Json::Value& last = axes[rank - 1];
  if (last.isObject() && last["unit"].isString()) {
    const std::string unit = last["unit"].asString();
    if (unit == "nanometer") m_voxelUnit = "nm";
    // The micro sign is the single Latin-1 byte B5, not its UTF-8 form; code that shows or
    // compares the unit has to expect that.
    if (unit == "micrometer") m_voxelUnit = "\xB5m";
    if (unit == "millimeter") m_voxelUnit = "mm";
    if (unit == "centimeter") m_voxelUnit = "cm";
    if (unit == "meter") m_voxelUnit = "m";
  }

  // The voxel size is the scale of the whole multiscale times that of its finest dataset. Both
  // start from 1, so a missing scale changes nothing: 0.5 and 2 give 1.
  m_voxelSize = glm::vec3(1.0f);
  if (scales.isMember("coordinateTransformations") &&
      !ScaleOf(scales["coordinateTransformations"], m_voxelSize))
    return reason = "a bad scale", false;
  const Json::Value& datasets = scales["datasets"];
  if (!datasets.isArray() || datasets.empty() || !datasets[0].isObject())
    return reason = "no \"datasets\" in \"multiscales\"", false;
  const Json::Value& finest = datasets[0];
  if (finest.isMember("coordinateTransformations")) {
    glm::vec3 factor(1.0f);
    if (!ScaleOf(finest["coordinateTransformations"], factor))
      return reason = "a bad dataset scale", false;
    m_voxelSize *= factor;
  }
  // The finest level is the first dataset, at the path it names (any name: "0", "s0", ...).
  const std::string level = finest["path"].isString() ? finest["path"].asString() : "";
  // Checked before the name becomes part of m_arrayDir, from which the chunk paths are built.
  if (!ZarrInnerPath(level))
    return reason = "the first dataset's \"path\" is no path inside the group", false;

  // A channel without a label still gets an empty entry, so that the index of a name stays the
  // index of its channel.
  m_channelNames.clear();
  const Json::Value& omero = attrs["omero"];
  if (omero.isObject() && omero["channels"].isArray())
    for (const Json::Value& channel : omero["channels"])
      m_channelNames.push_back(channel.isObject() && channel["label"].isString()
                                   ? channel["label"].asString()
                                   : std::string());

  // For "data/img/.zattrs" this gives "data/img", and with level "0" the array directory becomes
  // "data/img/0". A bare file name gives ".".
  const std::string directory = [&] {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  }();
  m_arrayDir = directory + "/" + level;
  Json::Value array;
  if (!ReadJson(m_arrayDir + "/.zarray", array, reason)) return false;
  if (!array.isObject()) return reason = "the array description is not an object", false;

  std::vector<int> shape, chunks;
  // Both lists must have exactly one entry per axis, since the loops below index them by axis.
  if (!PositiveInts(array["shape"], rank, shape))
    return reason = "\"shape\" is not a list of positive integers, one per axis", false;
  if (!PositiveInts(array["chunks"], rank, chunks))
    return reason = "\"chunks\" is not a list of positive integers, one per axis", false;

  // From here on the group is an OME-Zarr image: what the reader cannot serve is its limit.
  limit = true;
  // Named relative to the group, which the refusal's line names.
  m_level = level;
  const std::string arrayName = level + "/.zarray";
  // A missing order counts as C. The offsets in SlabOffset and ReadBlock take x as running fastest
  // inside a chunk, which Fortran order would break.
  if (array.isMember("order") && array["order"] != Json::Value("C"))
    return reason = "chunks in Fortran order (" + arrayName + ") are not read", false;
  const Json::Value& filters = array["filters"];
  // LoadChunk undoes the compressor alone, so only a null or empty filter list can pass.
  if (!filters.isNull() && !(filters.isArray() && filters.empty())) {
    const Json::Value& first = filters.isArray() ? filters[0] : Json::Value();
    const std::string id =
        first.isObject() && first["id"].isString() ? first["id"].asString() : "?";
    return reason = "the filter '" + id + "' of " + arrayName + " is not available", false;
  }
  const Json::Value& compressor = array["compressor"];
  // A null compressor gives "" and means raw chunks. One without a string id gives "?" and is
  // refused below.
  const std::string codec = compressor.isObject() && compressor["id"].isString()
                                ? compressor["id"].asString()
                            : compressor.isNull() ? ""
                                                  : "?";
  if (codec.empty()) {
    m_codec = Codec::kRaw;
  } else if (codec == "blosc") {
    m_codec = Codec::kBlosc;
  } else if (codec == "zlib" || codec == "gzip") {
    m_codec = Codec::kInflate;
  } else {
    return reason = "the codec '" + codec + "' of " + arrayName +
                    " is not available (blosc, zlib and gzip are)",
           false;
  }
  // Without a stated separator "/" is assumed. An array with flat keys is still read, because
  // FindAndLoadChunk tries "." after a "/" key that is missing; a stated "." gets no second try.
  if (!array.isMember("dimension_separator")) {
    m_separator = '/';
  } else if (array["dimension_separator"] == Json::Value("/")) {
    m_separator = '/';
  } else if (array["dimension_separator"] == Json::Value(".")) {
    m_separator = '.';
  } else {
    return reason = "an unknown \"dimension_separator\" in " + arrayName, false;
  }

  const Json::Value& dtypeValue = array["dtype"];
  const std::string dtype = dtypeValue.isString() ? dtypeValue.asString() : "";
  // "<u2" splits into the byte order "<" and the kind "u2". A dtype that is no string, such as the
  // list of a structured type, matches no kind and is refused.
  const char order = dtype.empty() ? '?' : dtype[0];
  const std::string kind = dtype.size() > 1 ? dtype.substr(1) : "";
  // The kinds i1 and i2 are delivered in the unsigned type of their width, shifted by
  // ShiftSignedSamples; GetSampleMapping tells the caller of the shift.
  m_samples = Samples::kAsStored;
  if (kind == "u1" || kind == "i1") {
    m_dataType = ProjectIO::UINT8;
    m_sampleBytes = 1;
    if (kind == "i1") m_samples = Samples::kShiftedSigned;
  } else if (kind == "u2" || kind == "i2") {
    m_dataType = ProjectIO::UINT16;
    m_sampleBytes = 2;
    if (kind == "i2") m_samples = Samples::kShiftedSigned;
  } else if (kind == "u4") {
    m_dataType = ProjectIO::UINT32;
    m_sampleBytes = 4;
  } else if (kind == "i4") {
    // No unsigned type to shift into: floats of the value.
    m_dataType = ProjectIO::FLOAT;
    m_sampleBytes = 4;
    m_samples = Samples::kSignedAsFloat;
  } else if (kind == "f2") {
    m_dataType = ProjectIO::HALF_FLOAT;
    m_sampleBytes = 2;
  } else if (kind == "f4") {
    m_dataType = ProjectIO::FLOAT;
    m_sampleBytes = 4;
  } else if (kind == "f8" || kind == "u8" || kind == "i8") {
    return reason = SampleTypeNotHeld(kind == "f8"   ? "64-bit floating-point"
                                      : kind == "u8" ? "64-bit unsigned integer"
                                                     : "64-bit signed integer") +
                    " (" + arrayName + ": \"" + dtype + "\")",
           false;
  } else {
    return reason = "the sample type \"" + dtype + "\" of " + arrayName +
                    " is not read (u1, i1, u2, i2, u4, i4, f2 and f4 are)",
           false;
  }
  if (order != '<' && order != '>' && order != '|')
    return reason = "the sample type \"" + dtype + "\" of " + arrayName + " is not read", false;
  // Only samples stored high byte first are reversed, so the host is taken to be little-endian.
  // Single bytes have no order to swap.
  m_swapBytes = order == '>' && m_sampleBytes > 1;

  // The fill value as the stored type, then in the form delivered.
  const Json::Value& fill = array["fill_value"];
  std::memset(m_fill, 0, sizeof(m_fill));
  if (m_dataType == ProjectIO::FLOAT || m_dataType == ProjectIO::HALF_FLOAT) {
    // NaN and the infinities arrive as strings, since JSON has no numbers for them; any other
    // string is refused.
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
      return reason = "a bad \"fill_value\" in " + arrayName, false;
    }
    if (m_samples == Samples::kSignedAsFloat)
      value = fill.isIntegral() ? float(fill.asLargestInt()) : value;
    if (m_dataType == ProjectIO::HALF_FLOAT) {
      const uint16_t half = glm::packHalf1x16(value);
      std::memcpy(m_fill, &half, 2);
    } else {
      std::memcpy(m_fill, &value, 4);
    }
  } else if (fill.isIntegral()) {
    // Two's complement: a negative fill of a signed type keeps its bits, and is shifted then.
    const uint64_t value = uint64_t(fill.asLargestInt());
    // Takes the low bytes of the value, which come first on a little-endian host: -1 for i2 gives
    // FF FF before the shift.
    std::memcpy(m_fill, &value, m_sampleBytes);
    if (m_samples == Samples::kShiftedSigned) ShiftSignedSamples(m_fill, 1, m_sampleBytes);
  } else if (!fill.isNull()) {
    return reason = "a bad \"fill_value\" in " + arrayName, false;
  }

  // Without a time or channel axis there is one frame or one channel. For axes t, c, z, y, x and
  // the shape [3, 2, 40, 512, 256] this gives 3 frames, 2 channels, m_leadingShape {3, 2} and
  // m_size (256, 512, 40).
  m_frameCount = 1;
  m_storedChannels = 1;
  m_leadingChunks.clear();
  m_leadingShape.clear();
  for (Json::ArrayIndex i = 0; i < rank; ++i) {
    if (m_axes[i] == kTime) m_frameCount = shape[i];
    if (m_axes[i] == kChannel) m_storedChannels = shape[i];
    if (i + 3 < rank) {
      m_leadingChunks.push_back(chunks[i]);
      m_leadingShape.push_back(shape[i]);
    }
  }
  m_size = glm::ivec3(shape[rank - 1], shape[rank - 2], shape[rank - 3]);
  m_chunk = glm::ivec3(chunks[rank - 1], chunks[rank - 2], chunks[rank - 3]);
  // A slab is the z, y, x block of one combination of leading indices; a chunk holds as many slabs
  // as the product of its leading chunk lengths.
  m_slabSamples = uint64_t(m_chunk.x) * uint64_t(m_chunk.y) * uint64_t(m_chunk.z);
  uint64_t slabs = 1;
  for (Json::ArrayIndex i = 0; i + 3 < rank; ++i) slabs *= uint64_t(chunks[i]);
  // Nothing is sized from the description before this bound: a chunk is decoded whole.
  if (slabs > kMaxChunkBytes || m_slabSamples > kMaxChunkBytes ||
      slabs * m_slabSamples * m_sampleBytes > kMaxChunkBytes)
    return reason = "its chunks (" + arrayName + ") are larger than 1 GiB, which is not read",
           false;
  // Chunks of [1, 2, 16, 256, 256] in u2 have slabs of 1,048,576 samples, two per chunk, hence
  // 4,194,304 bytes.
  m_chunkBytes = slabs * m_slabSamples * m_sampleBytes;
  return true;
}

// Signed 32-bit samples become floats of their own values, so only the shifted kinds report an
// offset.
IReader::SampleMapping ZarrReader::GetSampleMapping() const {
  SampleMapping mapping;
  if (m_samples == Samples::kShiftedSigned) mapping.signedShift = SignedShiftOf(m_sampleBytes);
  return mapping;
}

// The position along a leading axis: the frame on a time axis, the channel on a channel axis, and
// 0 on one of any other kind.
int ZarrReader::LeadingIndex(size_t axis, int frame, int channel) const {
  return m_axes[axis] == kTime ? frame : m_axes[axis] == kChannel ? channel : 0;
}

// Joins one chunk index per axis. `chunk` is (x, y, z) and already counts chunks, while frame and
// channel are divided by their chunk lengths. With axes t, c, z, y, x, two channels per chunk and
// one frame, frame 5, channel 1 and chunk (3, 2, 0) give "5/0/0/2/3"; SlabOffset then finds
// channel 1 inside that chunk.
std::string ZarrReader::ChunkKey(int frame, int channel, glm::ivec3 chunk, char separator) const {
  std::string key;
  const size_t rank = m_axes.size();
  for (size_t i = 0; i < rank; ++i) {
    const int index = i + 3 >= rank ? chunk[int(rank - 1 - i)]
                                    : LeadingIndex(i, frame, channel) / m_leadingChunks[i];
    if (i) key += separator;
    key += std::to_string(index);
  }
  return key;
}

// Byte offset of a frame and channel inside the decoded chunk, built from the remainders
// ChunkKey's division leaves. With leading chunk lengths {2, 3}, frame 5 and channel 4 leave 1 and
// 1, so the slab is 1 * 3 + 1 = 4.
uint64_t ZarrReader::SlabOffset(int frame, int channel) const {
  // The slabs of a chunk run over its leading axes in C order.
  uint64_t slab = 0;
  for (size_t i = 0; i < m_leadingChunks.size(); ++i)
    slab = slab * uint64_t(m_leadingChunks[i]) +
           uint64_t(LeadingIndex(i, frame, channel) % m_leadingChunks[i]);
  return slab * m_slabSamples * m_sampleBytes;
}

// Brings stored samples into the delivered form in place. The swap must come first, because the
// shift and the float conversion work on values in host order. Signed 32-bit values beyond 24 bits
// are rounded: 16,777,217 becomes 16,777,216.
void ZarrReader::Deliver(uint8_t* samples, uint64_t count) const {
  if (m_swapBytes) SwapSamples(samples, count, m_sampleBytes);
  if (m_samples == Samples::kShiftedSigned) {
    ShiftSignedSamples(samples, count, m_sampleBytes);
  } else if (m_samples == Samples::kSignedAsFloat) {
    for (uint64_t i = 0; i < count; ++i) {
      int32_t v;
      std::memcpy(&v, samples + 4 * i, 4);
      const float f = float(v);
      std::memcpy(samples + 4 * i, &f, 4);
    }
  }
}

// Reads, decodes and converts one chunk file. kMissing means there is nothing to read and leaves
// `reason` alone; kDamaged sets `reason` to a phrase that callers append to the chunk's name. Only
// after kPresent may `decoded` be used: it then holds the whole chunk, with all its slabs and any
// padding past the array's edge.
ZarrReader::Chunk ZarrReader::LoadChunk(const std::string& key, std::vector<uint8_t>& file,
                                        std::vector<uint8_t>& decoded, std::string& reason) const {
  // A chunk file is never larger than its bytes plus the codec's header (or, deflated, what
  // deflate can grow incompressible bytes to); anything larger is no chunk of this array.
  const uint64_t maxFile = m_codec == Codec::kRaw     ? m_chunkBytes
                           : m_codec == Codec::kBlosc ? m_chunkBytes + BLOSC_MAX_OVERHEAD
                                                      : m_chunkBytes + m_chunkBytes / 1000 + 64;
  const int64_t size = ReadOnlyFile::ReadWhole(m_arrayDir + "/" + key, maxFile, file);
  if (size == -1) return Chunk::kMissing;
  if (size == -2) {
    reason = "holds more bytes than a chunk of " + std::to_string(m_chunkBytes) + " can";
    return Chunk::kDamaged;
  }
  // Sized on each call, because ReadBlock's buffer belongs to the thread and may last have held a
  // chunk of another array.
  decoded.resize(m_chunkBytes);
  const uint64_t samples = m_chunkBytes / m_sampleBytes;
  if (m_codec == Codec::kRaw) {
    // Zarr stores edge chunks whole: a chunk of fewer bytes was cut short.
    if (uint64_t(size) != m_chunkBytes) {
      reason = "is cut short: it holds " + std::to_string(size) + " of the " +
               std::to_string(m_chunkBytes) + " bytes of a chunk";
      return Chunk::kDamaged;
    }
    std::memcpy(decoded.data(), file.data(), m_chunkBytes);
  } else if (m_codec == Codec::kBlosc) {
    // The sizes stay 0 when the file is too short to hold a Blosc header, which must not be parsed
    // then.
    size_t bytes = 0, compressed = 0, block = 0;
    if (size >= BLOSC_MIN_HEADER_LENGTH)
      blosc_cbuffer_sizes(file.data(), &bytes, &compressed, &block);
    // Tested before the general validation so that a truncated file gets its own message. The
    // declared length is believed only if the header also names the decoded size of this array's
    // chunks.
    if (size >= BLOSC_MIN_HEADER_LENGTH && bytes == m_chunkBytes && compressed > uint64_t(size)) {
      reason = "is cut short: its Blosc header declares " + std::to_string(compressed) +
               " bytes, and the file holds " + std::to_string(size);
      return Chunk::kDamaged;
    }
    // The length is tested first, so the validator never sees less than a header. Bytes beyond the
    // declared length are refused as well.
    if (size < BLOSC_MIN_HEADER_LENGTH ||
        blosc_cbuffer_validate(file.data(), size_t(size), &bytes) != 0 || bytes != m_chunkBytes ||
        compressed != uint64_t(size)) {
      reason = "is no Blosc chunk of " + std::to_string(m_chunkBytes) + " bytes (damaged)";
      return Chunk::kDamaged;
    }
    // The _ctx form uses none of Blosc's global state, so reads on several threads do not wait for
    // each other; the 1 keeps each decode on its own thread.
    if (blosc_decompress_ctx(file.data(), decoded.data(), decoded.size(), 1) !=
        int64_t(m_chunkBytes)) {
      reason = "does not decode (Blosc refused it: damaged, or a codec this Blosc lacks)";
      return Chunk::kDamaged;
    }
  } else if (size <= 0 || !ZarrInflate(file.data(), uint64_t(size), decoded.data(), m_chunkBytes)) {
    reason = "does not inflate to the " + std::to_string(m_chunkBytes) +
             " bytes of a chunk (cut short or damaged)";
    return Chunk::kDamaged;
  }
  // Converts the padding and the other slabs too, so that callers can copy plain bytes. m_fill is
  // kept in the same form.
  Deliver(decoded.data(), samples);
  return Chunk::kPresent;
}

ZarrReader::Chunk ZarrReader::FindAndLoadChunk(int frame, int channel, glm::ivec3 chunk,
                                               std::vector<uint8_t>& file,
                                               std::vector<uint8_t>& decoded, std::string& key,
                                               std::string& reason) const {
  // `key` ends as the last one tried, which is the file the result is about. Only a missing chunk
  // leads to the second key: a damaged "0/1/0/2/3" is reported, not replaced by "0.1.0.2.3".
  key = ChunkKey(frame, channel, chunk, m_separator);
  Chunk found = LoadChunk(key, file, decoded, reason);
  if (found == Chunk::kMissing && m_separator == '/') {
    // Writers that ignore the separator store nested arrays with flat keys.
    key = ChunkKey(frame, channel, chunk, '.');
    found = LoadChunk(key, file, decoded, reason);
  }
  return found;
}

// Builds one single-channel raster per selected slot and combines them at the end. Parts of the
// box outside the array are zero, parts in a missing chunk hold the fill value, and a damaged
// chunk gives an empty raster for the whole box.
Raster ZarrReader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  const std::vector<int> slots = ChannelSlots(m_includedChannels, m_storedChannels);
  if (slots.empty()) return Raster();
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel);
  // The box clipped to the array; the rest is zero.
  const glm::ivec3 lo = glm::max(offset, glm::ivec3(0));
  // The sum is taken in 64 bits, since offset plus size can pass the range of int; after clipping
  // to m_size it fits again. `hi` is exclusive.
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
  // A box wholly outside the array, or a frame that does not exist, comes back as zeros. Such a
  // raster was cleared above, because `covered` requires `readable`.
  if (!rasters[0].Valid() || !readable) return CombineChannelSlots(rasters);
  const glm::ivec3 first = lo / m_chunk;
  // `hi` is exclusive, hence the -1: with chunks of 128, x from 100 up to 300 touches chunks 0 to
  // 299 / 128 = 2.
  const glm::ivec3 last = (hi - 1) / m_chunk;
  // A missing chunk may be skipped only where the raster was cleared. A covered box holds
  // undefined memory, so even a zero fill has to be written there.
  const bool fillIsZero =
      !covered && std::all_of(m_fill, m_fill + 4, [](uint8_t b) { return b == 0; });

  // Scratch kept by the thread: chunks are decoded into the same memory block after block.
  thread_local std::vector<uint8_t> file, decoded;
  std::string key, reason;
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    const int channel = slots[slot];
    // A slot without a stored channel keeps the zeros it was built with.
    if (channel < 0 || channel >= m_storedChannels) continue;
    Raster& raster = rasters[slot];
    const uint64_t slab = SlabOffset(frame, channel);
    for (int zc = first.z; zc <= last.z; ++zc) {
      for (int yc = first.y; yc <= last.y; ++yc) {
        for (int xc = first.x; xc <= last.x; ++xc) {
          const glm::ivec3 origin = glm::ivec3(xc, yc, zc) * m_chunk;
          const glm::ivec3 from = glm::max(origin, lo);
          // An edge chunk reaches past the array, so its end is cut to the box. The sum is 64-bit
          // because a chunk can be far longer than the array.
          const glm::ivec3 to(
              glm::min(glm::i64vec3(origin) + glm::i64vec3(m_chunk), glm::i64vec3(hi)));
          const size_t rowBytes = size_t(to.x - from.x) * m_sampleBytes;
          const Chunk found =
              FindAndLoadChunk(frame, channel, {xc, yc, zc}, file, decoded, key, reason);
          if (found == Chunk::kDamaged) {
            // Not delivered: a conversion stops here rather than store zeros.
            m_decodeWarning("Zarr chunk %s %s.", (m_arrayDir + "/" + key).c_str(), reason.c_str());
            return Raster();
          }
          const bool present = found == Chunk::kPresent;
          if (!present && fillIsZero) continue;
          // Row pointers by arithmetic: this loop copies every row of every block.
          const uint64_t stride = raster.GetScanLineSizeAligned();
          const uint64_t chunkRow = uint64_t(m_chunk.x) * m_sampleBytes;
          for (int z = from.z; z < to.z; ++z) {
            // The raster's origin is the requested offset, not the clipped `lo`: a box starting at
            // x = -10 has array column 0 at its column 10.
            uint8_t* target = raster.GetScanLinePtr(from.y - offset.y, z - offset.z) +
                              size_t(from.x - offset.x) * m_sampleBytes;
            if (!present) {
              // A missing chunk has no decoded rows to point into: the fill value only.
              for (int y = from.y; y < to.y; ++y, target += stride)
                FillSamples(target, uint64_t(to.x - from.x), m_fill, m_sampleBytes);
              continue;
            }
            // z, y and x inside the chunk become one sample index, behind the slab's start. In a
            // chunk 128 wide and 128 high, z 1, y 2, x 3 is (1 * 128 + 2) * 128 + 3 = 16,643.
            const uint8_t* source =
                decoded.data() + slab +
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

// Decodes the stored chunks that a read of the selected channels would take and describes the
// first damaged one; empty when there is none. A single missing chunk is no fault, as reads fill
// it, but an array that stores none is reported.
std::string ZarrReader::FindUnreadableChunk() const {
  namespace fs = std::filesystem;
  const size_t rank = m_axes.size();
  if (rank < 3 || m_chunkBytes == 0) return "";
  // The chunks on disk: names (nested or flat) of one index per axis within the array's grid.
  std::vector<int> grid(rank);
  // Chunks per axis, rounded up so that a partial edge chunk counts: 1000 samples in chunks of 256
  // give 1255 / 256 = 4.
  for (size_t i = 0; i < rank; ++i)
    grid[i] = i + 3 >= rank ? (m_size[int(rank - 1 - i)] + m_chunk[int(rank - 1 - i)] - 1) /
                                  m_chunk[int(rank - 1 - i)]
                            : (m_leadingShape[i] + m_leadingChunks[i] - 1) / m_leadingChunks[i];
  const std::vector<int> slots = ChannelSlots(m_includedChannels, m_storedChannels);
  std::vector<std::string> keys;
  uint64_t stored = 0;
  std::error_code error;
  const fs::path root(m_arrayDir);
  // The error code keeps the walk from throwing. A missing array directory yields no entries and
  // ends in the "stores no chunk" line below.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    const std::string relative = it->path().lexically_relative(root).generic_string();
    // Skips names that begin with a dot at any depth, such as ".zarray", which are descriptions
    // and not chunks.
    if (relative.empty() || relative[0] == '.' || relative.find("/.") != std::string::npos)
      continue;
    std::vector<int> index;
    bool valid = true;
    size_t from = 0;
    while (valid) {
      // Splitting at both separators reads "0/1/0/2/3" and "0.1.0.2.3" as the same five indices,
      // whatever m_separator says.
      const size_t at = relative.find_first_of("/.", from);
      const std::string part = relative.substr(from, at == std::string::npos ? at : at - from);
      // At most nine digits, so std::stoi cannot overflow an int.
      valid = !part.empty() && part.size() < 10 &&
              part.find_first_not_of("0123456789") == std::string::npos;
      if (valid) index.push_back(std::stoi(part));
      if (at == std::string::npos) break;
      from = at + 1;
    }
    if (!valid || index.size() != rank) continue;
    // A file beyond the array's grid is never read, so it neither counts as stored nor gets
    // decoded.
    for (size_t i = 0; i < rank && valid; ++i) valid = index[i] < grid[i];
    if (!valid) continue;
    // Counted before the channel filter, so an array with chunks only for unselected channels is
    // not reported as empty.
    ++stored;
    // Only the chunks of the frames and channels a read takes.
    bool wanted = true;
    for (size_t i = 0; i + 3 < rank && wanted; ++i) {
      if (m_axes[i] != kChannel) continue;
      // A chunk may hold several channels: with 4 per chunk, selected channel 5 lies in chunk 5 /
      // 4 = 1.
      wanted = std::any_of(slots.begin(), slots.end(),
                           [&](int c) { return c >= 0 && c / m_leadingChunks[i] == index[i]; });
    }
    if (wanted) keys.push_back(relative);
  }
  if (stored == 0) {
    std::string shape;
    for (size_t i = 0; i + 3 < rank; ++i) shape += std::to_string(m_leadingShape[i]) + " x ";
    shape += std::to_string(m_size.z) + " x " + std::to_string(m_size.y) + " x " +
             std::to_string(m_size.x);
    return "its array '" + m_level + "' of " + shape +
           " samples stores no chunk: every voxel would be its fill value";
  }
  // Every chunk a read takes is decoded once, on several threads; the first damaged one in
  // key order is named.
  std::sort(keys.begin(), keys.end());
  // `damaged` holds the lowest index found damaged so far, and the number of keys while there is
  // none.
  std::atomic<size_t> next{0}, damaged{keys.size()};
  // One element per key, so threads write to different strings without a lock; they are read after
  // the join.
  std::vector<std::string> reasons(keys.size());
  // Each thread holds a chunk's file and its decoding: at most about 512 MiB in all.
  const uint64_t perThread = 2 * m_chunkBytes + BLOSC_MAX_OVERHEAD;
  // Chunks of 64 MiB need a little over 128 MiB per thread, which allows 3 threads. At 1 GiB the
  // quotient is 0, and the outer max raises it to 1.
  const unsigned threads = unsigned(std::max<uint64_t>(
      1, std::min<uint64_t>(
             {8, std::max(1u, std::thread::hardware_concurrency()), (512ull << 20) / perThread})));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      std::vector<uint8_t> file, decoded;
      // Keys are claimed in ascending order, so when a thread stops at a damaged index, every
      // lower key has been claimed and will still be finished. The chunk named is thus the first
      // in key order, however the threads are timed.
      for (size_t k = next++; k < keys.size() && k < damaged.load(); k = next++) {
        std::string reason;
        if (LoadChunk(keys[k], file, decoded, reason) != Chunk::kDamaged) continue;
        reasons[k] = reason;
        size_t seen = damaged.load();
        // Lowers `damaged` to k unless another thread has already stored a smaller index; a failed
        // exchange reloads `seen`.
        while (k < seen && !damaged.compare_exchange_weak(seen, k)) {
        }
      }
    });
  for (std::thread& t : pool) t.join();
  if (damaged.load() >= keys.size()) return "";
  return "its chunk " + m_level + "/" + keys[damaged.load()] + " " + reasons[damaged.load()];
}

// A failed open is not raised here: the provider is returned all the same, around a reader of size
// 0 that keeps the reason in m_openFailure.
DataProvider OpenZarr(std::string path) {
  auto reader = std::make_shared<ZarrReader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}
