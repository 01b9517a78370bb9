#include "foundation/voxels/readers/hdf5reader.h"

#include <hdf5.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/isolatedcall.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"

namespace {

// Text attributes longer than this are read as empty: no attribute of the layout comes near.
constexpr hsize_t kMaxTextBytes = hsize_t(1) << 20;
// Spot, vertex and segment tables with more rows are skipped (8 GiB of vertices).
constexpr hsize_t kMaxTableRows = hsize_t(1) << 28;
constexpr int kMaxLevels = 8;
constexpr int kHistogramBins = 256;

// Every library call runs under this guard. The library serialises its own calls when it is
// built thread-safe (Debian's is); otherwise one process-wide mutex does.
std::unique_lock<std::recursive_mutex> LibraryGuard() {
  static std::recursive_mutex mutex;
  static const bool threadSafe = [] {
    hbool_t safe = 0;
    return H5is_library_threadsafe(&safe) >= 0 && safe > 0;
  }();
  if (threadSafe) return std::unique_lock<std::recursive_mutex>(mutex, std::defer_lock);
  return std::unique_lock<std::recursive_mutex>(mutex);
}

// The library prints its error stack on every failed call unless told not to; the setting
// belongs to the calling thread's error stack, so each thread turns it off once.
void SilenceLibraryErrors() {
  thread_local bool silenced = false;
  if (silenced) return;
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  silenced = true;
}

// An identifier of the library with the function that closes it.
class Handle {
 public:
  Handle() = default;
  Handle(hid_t id, herr_t (*close)(hid_t)) : m_id(id), m_close(close) {}
  Handle(Handle&& other) noexcept : m_id(other.m_id), m_close(other.m_close) { other.m_id = -1; }
  Handle& operator=(Handle&& other) noexcept {
    std::swap(m_id, other.m_id);
    std::swap(m_close, other.m_close);
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (m_id >= 0 && m_close) m_close(m_id);
  }
  hid_t get() const { return m_id; }
  bool ok() const { return m_id >= 0; }

 private:
  hid_t m_id = -1;
  herr_t (*m_close)(hid_t) = nullptr;
};

bool HasLink(hid_t parent, const std::string& name) {
  return parent >= 0 && H5Lexists(parent, name.c_str(), H5P_DEFAULT) > 0;
}

// Opens one child group (a single path component); not ok when it is missing.
Handle OpenGroup(hid_t parent, const std::string& name) {
  if (!HasLink(parent, name)) return Handle();
  return Handle(H5Gopen2(parent, name.c_str(), H5P_DEFAULT), H5Gclose);
}

Handle OpenDataSet(hid_t parent, const std::string& name) {
  if (!HasLink(parent, name)) return Handle();
  return Handle(H5Dopen2(parent, name.c_str(), H5P_DEFAULT), H5Dclose);
}

// "ResolutionLevel r" / "TimePoint t" / "Channel c" under the "DataSet" group.
Handle OpenChannelGroup(hid_t dataSet, int level, int frame, int channel) {
  Handle levelGroup = OpenGroup(dataSet, "ResolutionLevel " + std::to_string(level));
  Handle timeGroup = OpenGroup(levelGroup.get(), "TimePoint " + std::to_string(frame));
  return OpenGroup(timeGroup.get(), "Channel " + std::to_string(channel));
}

// A text attribute: the raw bytes in the attribute's own type up to the first NUL. One-byte
// strings marked NUL-terminated or NUL-padded thus read alike. A variable-length string
// gives its text; any other attribute gives "".
std::string ReadText(hid_t object, const char* name) {
  if (object < 0 || H5Aexists(object, name) <= 0) return "";
  Handle attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
  if (!attribute.ok()) return "";
  Handle type(H5Aget_type(attribute.get()), H5Tclose);
  if (!type.ok() || H5Tget_class(type.get()) != H5T_STRING) return "";
  if (H5Tis_variable_str(type.get()) > 0) {
    Handle space(H5Aget_space(attribute.get()), H5Sclose);
    if (H5Sget_simple_extent_npoints(space.get()) != 1) return "";
    Handle memoryType(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(memoryType.get(), H5T_VARIABLE);
    char* text = nullptr;
    if (H5Aread(attribute.get(), memoryType.get(), &text) < 0 || !text) return "";
    std::string result(text, strnlen(text, kMaxTextBytes));
    H5free_memory(text);
    return result;
  }
  const hsize_t bytes = H5Aget_storage_size(attribute.get());
  if (bytes == 0 || bytes > kMaxTextBytes) return "";
  std::vector<char> buffer(bytes + 1, '\0');
  if (H5Aread(attribute.get(), type.get(), buffer.data()) < 0) return "";
  return std::string(buffer.data());
}

// The size `name` of DataSetInfo/Image, decimal text read as std::stoi reads it (leading
// blanks skipped, trailing text ignored); one that is missing, no number, negative or beyond
// an int is named with what it holds.
int SizeFromText(const std::string& text, const char* name) {
  const std::string what = std::string("its size DataSetInfo/Image ") + name;
  int value = 0;
  try {
    value = std::stoi(text);
  } catch (const std::out_of_range&) {
    throw std::out_of_range(what + " is out of range: \"" + text + "\"");
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument(text.empty() ? what + " is missing"
                                             : what + " is not a number: \"" + text + "\"");
  }
  if (value < 0) throw std::out_of_range(what + " is negative: \"" + text + "\"");
  return value;
}

// Stream extraction: 0 (or empty) when the text holds no value.
template <typename T>
T ExtractFromText(const std::string& text) {
  std::istringstream stream(text);
  T value{};
  stream >> value;
  return stream.fail() ? T{} : value;
}

// A 2-D table of `columns` values per row; 0 rows when the data set has another shape or
// more rows than the bound.
hsize_t TableRows(hid_t dataSet, hsize_t columns) {
  Handle space(H5Dget_space(dataSet), H5Sclose);
  if (!space.ok() || H5Sget_simple_extent_ndims(space.get()) != 2) return 0;
  hsize_t dims[2] = {0, 0};
  H5Sget_simple_extent_dims(space.get(), dims, nullptr);
  if (dims[1] != columns || dims[0] > kMaxTableRows) return 0;
  return dims[0];
}

template <typename T>
bool ReadTable(hid_t parent, const char* name, hid_t memoryType, hsize_t columns,
               std::vector<T>& values) {
  Handle dataSet = OpenDataSet(parent, name);
  if (!dataSet.ok()) return false;
  const hsize_t rows = TableRows(dataSet.get(), columns);
  values.assign(rows * columns, T{});
  if (rows == 0) return false;
  return H5Dread(dataSet.get(), memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) >= 0;
}

// IEEE half precision in the machine's byte order, which the library has no name for.
hid_t HalfFloatType() {
  static const hid_t type = [] {
    const hid_t t = H5Tcopy(H5T_NATIVE_FLOAT);
    H5Tset_fields(t, 15, 10, 5, 0, 10);
    H5Tset_size(t, 2);
    H5Tset_ebias(t, 15);
    return t;
  }();
  return type;
}

// The library's own words for why the last call of this thread failed (the innermost entry
// of its error stack), which it was told not to print; "" when it recorded none.
std::string LibraryReason() {
  std::string reason;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_UPWARD,
      [](unsigned, const H5E_error2_t* entry, void* data) -> herr_t {
        auto* out = static_cast<std::string*>(data);
        if (out->empty() && entry != nullptr && entry->desc != nullptr) *out = entry->desc;
        return 0;
      },
      &reason);
  H5Eclear2(H5E_DEFAULT);
  return reason;
}

// A data set's path for messages.
std::string DataPath(int level, int frame, int channel) {
  return "DataSet/ResolutionLevel " + std::to_string(level) + "/TimePoint " +
         std::to_string(frame) + "/Channel " + std::to_string(channel) + "/Data";
}

// "Z x Y x X" of a data set's extent as "X x Y x Z".
std::string ExtentText(const hsize_t dims[3]) {
  return std::to_string(dims[2]) + " x " + std::to_string(dims[1]) + " x " +
         std::to_string(dims[0]);
}

// A stored element type: what distinguishes one sample type from another.
struct ElementType {
  H5T_class_t typeClass = H5T_NO_CLASS;
  size_t size = 0;
  H5T_sign_t sign = H5T_SGN_NONE;
  bool operator==(const ElementType&) const = default;
};

ElementType ElementTypeOf(hid_t dataSet) {
  ElementType element;
  Handle type(H5Dget_type(dataSet), H5Tclose);
  if (!type.ok()) return element;
  element.typeClass = H5Tget_class(type.get());
  element.size = H5Tget_size(type.get());
  if (element.typeClass == H5T_INTEGER) element.sign = H5Tget_sign(type.get());
  return element;
}

// The filter of a data set's pipeline that the library here cannot run, as "<name> (<id>)";
// "" when it can run them all.
std::string MissingFilter(hid_t dataSet) {
  Handle plist(H5Dget_create_plist(dataSet), H5Pclose);
  if (!plist.ok()) return "";
  const int filters = H5Pget_nfilters(plist.get());
  for (int i = 0; i < filters; ++i) {
    unsigned flags = 0, config = 0;
    size_t values = 0;
    char name[128] = {0};
    const H5Z_filter_t id = H5Pget_filter2(plist.get(), unsigned(i), &flags, &values, nullptr,
                                           sizeof name, name, &config);
    if (id < 0) continue;
    if (H5Zfilter_avail(id) <= 0) {
      LibraryReason();  // a plugin that was looked for and not found leaves its trace
      return (name[0] ? std::string(name) : std::string("filter")) + " (" + std::to_string(id) +
             ")";
    }
  }
  return "";
}

// One finest data set, as the whole-read checks visit it.
struct FinestData {
  std::string path;
  hid_t data, space, plist;
  hsize_t dims[3];
};

// Visits the finest data set of every frame and of each of the channels: `visit` answers ""
// to go on, or a reason, which ends the walk and is answered. A data set that is missing or
// not three-dimensional ends it too.
std::string VisitFinestData(hid_t dataSetGroup, int frames, const std::vector<int>& channels,
                            const std::function<std::string(const FinestData&)>& visit) {
  for (int frame = 0; frame < frames; ++frame) {
    for (int channel : channels) {
      const std::string path = DataPath(0, frame, channel);
      Handle data = OpenDataSet(OpenChannelGroup(dataSetGroup, 0, frame, channel).get(), "Data");
      Handle space(data.ok() ? H5Dget_space(data.get()) : -1, H5Sclose);
      Handle plist(data.ok() ? H5Dget_create_plist(data.get()) : -1, H5Pclose);
      if (!space.ok() || !plist.ok() || H5Sget_simple_extent_ndims(space.get()) != 3)
        return path + " is missing or not three-dimensional";
      FinestData finest{path, data.get(), space.get(), plist.get(), {0, 0, 0}};
      H5Sget_simple_extent_dims(space.get(), finest.dims, nullptr);
      const std::string reason = visit(finest);
      if (!reason.empty()) return reason;
    }
  }
  return "";
}

}  // namespace

namespace {

// A real file's description and extras read in well under a second.
constexpr std::chrono::seconds kProbeBound{30};
// Decoding every chunk takes longer: the bound grows by a second per this many stored bytes
// (a slow network disk's rate).
constexpr uint64_t kDecodeBytesPerSecond = 8ull << 20;

}  // namespace

HDF5Reader::HDF5Reader() = default;

HDF5Reader::~HDF5Reader() {
  auto guard = LibraryGuard();
  if (m_dataSetInfoGroup >= 0) H5Gclose(m_dataSetInfoGroup);
  if (m_dataSetGroup >= 0) H5Gclose(m_dataSetGroup);
  if (m_fileId >= 0) H5Fclose(m_fileId);
}

void HDF5Reader::OpenFile(const std::string& path) {
  // libhdf5 overruns its buffers on some damaged files instead of refusing them. The file is
  // first opened and walked as the reader walks it (its description, the extras, a small
  // block of every level) in a child process: when that crashes, the file is refused here.
  // A child that hangs (a damaged file, or the library's lock held by another reader's thread
  // when it was made) is tried once more before the file is refused.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Platform::IsolatedResult probe = Platform::RunIsolated(
        [&path] {
          HDF5Reader reader;
          reader.OpenDescription(path);
          reader.Walk();
          return std::string();
        },
        kProbeBound);
    if (probe.outcome == Platform::IsolatedResult::kTimedOut && attempt == 0) continue;
    if (probe.outcome == Platform::IsolatedResult::kCrashed ||
        probe.outcome == Platform::IsolatedResult::kTimedOut)
      throw std::runtime_error("the HDF5 library failed reading it: " + probe.reason);
    break;
  }
  // It read (or refused the file, which it now does here as well).
  OpenDescription(path);
}

void HDF5Reader::Walk() {
  GetChannelNames();
  GetDataRangeUsage();
  GetCounts();
  GetSWCGraph();
  const glm::ivec3 block = glm::clamp(m_size, glm::ivec3(1), glm::ivec3(8));
  for (int level = 0; level < m_levelCount; ++level) ReadBlock(glm::ivec3(0), block, 0, level);
}

void HDF5Reader::OpenDescription(const std::string& path) {
  auto guard = LibraryGuard();
  SilenceLibraryErrors();
  m_path = path;
  // A file that is not HDF5 (text, another format) is named as such; one the library finds
  // damaged gets its reason.
  const htri_t isHdf5 = H5Fis_hdf5(path.c_str());
  if (isHdf5 == 0) throw std::runtime_error("it is not an HDF5 file (an Imaris file is one)");
  m_fileId = isHdf5 > 0 ? H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT) : -1;
  if (m_fileId < 0) {
    const std::string reason = LibraryReason();
    throw std::runtime_error("Can not open file!" + (reason.empty() ? "" : " (" + reason + ")"));
  }

  m_dataSetGroup = H5Gopen2(m_fileId, "DataSet", H5P_DEFAULT);
  m_dataSetInfoGroup = H5Gopen2(m_fileId, "DataSetInfo", H5P_DEFAULT);
  // An HDF5 file of another layout (a data set of its own, as h5py writes one).
  if (m_dataSetGroup < 0 || m_dataSetInfoGroup < 0)
    throw std::runtime_error(std::string("it is an HDF5 file without an Imaris file's ") +
                             (m_dataSetGroup < 0 ? "DataSet" : "DataSetInfo") + " group");

  m_levelCount = 0;
  while (m_levelCount < kMaxLevels &&
         HasLink(m_dataSetGroup, "ResolutionLevel " + std::to_string(m_levelCount)))
    ++m_levelCount;

  DescribeSamples();

  Handle timeInfo = OpenGroup(m_dataSetInfoGroup, "TimeInfo");
  m_frameCount = std::max(0, ExtractFromText<int>(ReadText(timeInfo.get(), "FileTimePoints")));
  if (m_frameCount == 0) {
    // No count of time points declared: the time points the finest level holds, in order.
    Handle level = OpenGroup(m_dataSetGroup, "ResolutionLevel 0");
    while (m_frameCount < INT32_MAX &&
           HasLink(level.get(), "TimePoint " + std::to_string(m_frameCount)))
      ++m_frameCount;
  }

  Handle image = OpenGroup(m_dataSetInfoGroup, "Image");
  m_size = glm::ivec3(SizeFromText(ReadText(image.get(), "X"), "X"),
                      SizeFromText(ReadText(image.get(), "Y"), "Y"),
                      SizeFromText(ReadText(image.get(), "Z"), "Z"));

  {
    Handle level = OpenGroup(m_dataSetGroup, "ResolutionLevel 0");
    Handle time = OpenGroup(level.get(), "TimePoint 0");
    m_storedChannels = 0;
    while (HasLink(time.get(), "Channel " + std::to_string(m_storedChannels))) ++m_storedChannels;
  }
  CheckDeclaredAgainstStored();

  glm::vec3 extMin, extMax, count;
  for (int axis = 0; axis < 3; ++axis) {
    const std::string n = std::to_string(axis);
    extMin[axis] = ExtractFromText<float>(ReadText(image.get(), ("ExtMin" + n).c_str()));
    extMax[axis] = ExtractFromText<float>(ReadText(image.get(), ("ExtMax" + n).c_str()));
    count[axis] = ExtractFromText<float>(ReadText(image.get(), axis == 0   ? "X"
                                                               : axis == 1 ? "Y"
                                                                           : "Z"));
    m_voxelSize[axis] = count[axis] != 0.0f ? (extMax[axis] - extMin[axis]) / count[axis] : 0.0f;
  }
  m_originShift = -extMin;
  m_voxelUnit = ExtractFromText<std::string>(ReadText(image.get(), "Unit"));
  if (m_voxelUnit == "um") m_voxelUnit = "\xB5m";
}

void HDF5Reader::DescribeSamples() {
  Handle data = OpenDataSet(OpenChannelGroup(m_dataSetGroup, 0, 0, 0).get(), "Data");
  const ElementType element = data.ok() ? ElementTypeOf(data.get()) : ElementType();
  const bool isSigned = element.sign == H5T_SGN_2;
  m_dataType = ProjectIO::UINT8;
  m_samples = Samples::kAsStored;
  if (!data.ok()) return;  // no image: nothing to describe
  if (element.typeClass == H5T_INTEGER && (element.size == 1 || element.size == 2)) {
    // Signed samples are delivered shifted into the unsigned type of their width.
    m_dataType = element.size == 1 ? ProjectIO::UINT8 : ProjectIO::UINT16;
    m_samples = isSigned ? Samples::kShiftedSigned : Samples::kAsStored;
  } else if (element.typeClass == H5T_INTEGER && element.size == 4) {
    // Signed 32-bit samples have no unsigned type to be shifted into: they become floats.
    m_dataType = isSigned ? ProjectIO::FLOAT : ProjectIO::UINT32;
    m_samples = isSigned ? Samples::kSignedAsFloat : Samples::kAsStored;
  } else if (element.typeClass == H5T_FLOAT && element.size == 2) {
    m_dataType = ProjectIO::HALF_FLOAT;
  } else if (element.typeClass == H5T_FLOAT && element.size == 4) {
    m_dataType = ProjectIO::FLOAT;
  } else if (element.typeClass == H5T_INTEGER || element.typeClass == H5T_FLOAT) {
    throw std::runtime_error(
        SampleTypeNotHeld(std::to_string(element.size * 8) + "-bit " +
                          (element.typeClass == H5T_FLOAT ? std::string("floating-point")
                           : isSigned                     ? std::string("signed integer")
                                                          : std::string("unsigned integer"))));
  } else {
    throw std::runtime_error(SampleTypeNotHeld("not numbers (HDF5 type class " +
                                               std::to_string(int(element.typeClass)) + ")"));
  }
}

void HDF5Reader::CheckDeclaredAgainstStored() {
  // Nothing is sized from DataSetInfo until the data sets it describes are there: every time
  // point's every channel holds a 3-D data set of at least the declared extent, of one sample
  // type, compressed only with filters the library here has.
  Handle level = OpenGroup(m_dataSetGroup, "ResolutionLevel 0");
  if (!level.ok() || m_storedChannels == 0) return;  // no image: nothing to check
  H5G_info_t info{};
  if (H5Gget_info(level.get(), &info) < 0) info.nlinks = 0;
  if (uint64_t(m_frameCount) > uint64_t(info.nlinks))
    throw std::runtime_error("its DataSetInfo declares " + std::to_string(m_frameCount) +
                             " time points, and DataSet/ResolutionLevel 0 holds " +
                             std::to_string(info.nlinks) +
                             (info.nlinks == 1 ? " group" : " groups"));
  const ElementType first = [&] {
    Handle data = OpenDataSet(OpenChannelGroup(m_dataSetGroup, 0, 0, 0).get(), "Data");
    return ElementTypeOf(data.get());
  }();
  const hsize_t declared[3] = {hsize_t(m_size.z), hsize_t(m_size.y), hsize_t(m_size.x)};
  for (int frame = 0; frame < m_frameCount; ++frame) {
    Handle time = OpenGroup(level.get(), "TimePoint " + std::to_string(frame));
    if (!time.ok())
      throw std::runtime_error("its DataSetInfo declares " + std::to_string(m_frameCount) +
                               " time points, and DataSet/ResolutionLevel 0/TimePoint " +
                               std::to_string(frame) + " is missing");
    for (int channel = 0; channel < m_storedChannels; ++channel) {
      const std::string path = DataPath(0, frame, channel);
      Handle data =
          OpenDataSet(OpenGroup(time.get(), "Channel " + std::to_string(channel)).get(), "Data");
      Handle space(data.ok() ? H5Dget_space(data.get()) : -1, H5Sclose);
      if (!space.ok() || H5Sget_simple_extent_ndims(space.get()) != 3)
        throw std::runtime_error(path + " is missing or not three-dimensional");
      hsize_t dims[3] = {0, 0, 0};
      H5Sget_simple_extent_dims(space.get(), dims, nullptr);
      if (dims[0] < declared[0] || dims[1] < declared[1] || dims[2] < declared[2])
        throw std::runtime_error("its DataSetInfo declares " + ExtentText(declared) +
                                 " voxels, and " + path + " holds " + ExtentText(dims));
      if (!(ElementTypeOf(data.get()) == first))
        throw std::runtime_error(path + " holds samples of another type than " + DataPath(0, 0, 0));
      const std::string filter = MissingFilter(data.get());
      if (!filter.empty())
        throw std::runtime_error(path + " is compressed with the filter " + filter +
                                 ", which the HDF5 library here does not have");
    }
  }
}

IReader::SampleMapping HDF5Reader::GetSampleMapping() const {
  SampleMapping mapping;
  if (m_samples == Samples::kShiftedSigned)
    mapping.signedShift = SignedShiftOf(m_dataType == ProjectIO::UINT8 ? 1 : 2);
  return mapping;
}

std::string HDF5Reader::FindUnstoredData() const {
  auto guard = LibraryGuard();
  SilenceLibraryErrors();
  const std::vector<int> slots = ChannelSlots(m_includedChannels, m_storedChannels);
  return VisitFinestData(m_dataSetGroup, m_frameCount, slots, [this](const FinestData& d) {
    const H5D_layout_t layout = H5Pget_layout(d.plist);
    if (layout == H5D_CHUNKED) {
      hsize_t chunk[3] = {1, 1, 1};
      if (H5Pget_chunk(d.plist, 3, chunk) != 3) return d.path + " has no chunk shape";
      uint64_t needed = 1;
      for (int i = 0; i < 3; ++i)
        needed *= (d.dims[i] + chunk[i] - 1) / std::max<hsize_t>(chunk[i], 1);
      hsize_t stored = 0;
      if (H5Dget_num_chunks(d.data, d.space, &stored) < 0) stored = 0;
      // A chunk never written reads as the fill value: no voxel of the file's.
      if (stored < needed)
        return d.path + " stores " + std::to_string(stored) + " of the " + std::to_string(needed) +
               " chunks of its " + ExtentText(d.dims) + " voxels: the others were never written";
    } else if (layout == H5D_CONTIGUOUS) {
      H5D_space_status_t status = H5D_SPACE_STATUS_ERROR;
      if (H5Dget_space_status(d.data, &status) < 0 || status != H5D_SPACE_STATUS_ALLOCATED)
        return d.path + " stores none of its " + ExtentText(d.dims) + " voxels";
      // Its bytes must lie in the file: a file cut short ends inside them.
      const haddr_t at = H5Dget_offset(d.data);
      const hsize_t bytes = H5Dget_storage_size(d.data);
      hsize_t fileSize = 0;
      if (at != HADDR_UNDEF && H5Fget_filesize(m_fileId, &fileSize) >= 0 &&
          (at > fileSize || bytes > fileSize - at))
        return d.path + " lies past the end of the file: its " + std::to_string(bytes) +
               " bytes at " + std::to_string(at) + " of a file of " + std::to_string(fileSize);
    }
    return std::string();
  });
}

uint64_t HDF5Reader::StoredDataBytes() const {
  auto guard = LibraryGuard();
  SilenceLibraryErrors();
  uint64_t bytes = 0;
  VisitFinestData(m_dataSetGroup, m_frameCount, ChannelSlots(m_includedChannels, m_storedChannels),
                  [&bytes](const FinestData& d) {
                    bytes += H5Dget_storage_size(d.data);
                    return std::string();
                  });
  return bytes;
}

std::string HDF5Reader::DecodeEveryChunk() {
  // Chunk by chunk (or, unchunked, slabs of planes), so that a failure names its place and
  // the memory stays that of one chunk.
  constexpr uint64_t kSlabBytes = 64ull << 20;
  auto guard = LibraryGuard();
  SilenceLibraryErrors();
  const uint64_t sampleBytes = Raster::GetBytesPerVoxel(
      ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel));
  const hid_t memoryType = MemoryType();
  std::vector<uint8_t> buffer;
  const std::vector<int> slots = ChannelSlots(m_includedChannels, m_storedChannels);
  return VisitFinestData(m_dataSetGroup, m_frameCount, slots, [&](const FinestData& d) {
    const hsize_t* dims = d.dims;
    hsize_t step[3] = {1, dims[1], dims[2]};
    const bool chunked = H5Pget_layout(d.plist) == H5D_CHUNKED;
    if (chunked) {
      if (H5Pget_chunk(d.plist, 3, step) != 3) return d.path + " has no chunk shape";
    } else {
      const uint64_t plane = std::max<uint64_t>(dims[1] * dims[2] * sampleBytes, 1);
      step[0] = std::max<hsize_t>(1, kSlabBytes / plane);
    }
    for (int i = 0; i < 3; ++i) step[i] = std::max<hsize_t>(step[i], 1);
    for (hsize_t z = 0; z < dims[0]; z += step[0])
      for (hsize_t y = 0; y < dims[1]; y += step[1])
        for (hsize_t x = 0; x < dims[2]; x += step[2]) {
          const hsize_t start[3] = {z, y, x};
          const hsize_t count[3] = {std::min(step[0], dims[0] - z), std::min(step[1], dims[1] - y),
                                    std::min(step[2], dims[2] - x)};
          buffer.resize(size_t(count[0] * count[1] * count[2] * sampleBytes));
          Handle memory(H5Screate_simple(3, count, nullptr), H5Sclose);
          if (H5Sselect_hyperslab(d.space, H5S_SELECT_SET, start, nullptr, count, nullptr) < 0 ||
              H5Dread(d.data, memoryType, memory.get(), d.space, H5P_DEFAULT, buffer.data()) < 0) {
            const std::string reason = LibraryReason();
            return d.path + (chunked ? " has a chunk that does not decode" : " cannot be read") +
                   " at x " + std::to_string(x) + ", y " + std::to_string(y) + ", z " +
                   std::to_string(z) + ": " +
                   (reason.empty() ? std::string("the HDF5 library refused it") : reason);
          }
        }
    return std::string();
  });
}

std::string HDF5Reader::FindUnreadableData() const {
  const std::string unstored = FindUnstoredData();
  if (!unstored.empty()) return unstored;
  // Every chunk is decoded once before anything is built from the file, in a child process:
  // the library may crash on a damaged chunk instead of refusing it.
  const auto bound = kProbeBound + std::chrono::seconds(StoredDataBytes() / kDecodeBytesPerSecond);
  const std::string path = m_path;
  const std::vector<int> included = m_includedChannels;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Platform::IsolatedResult probe = Platform::RunIsolated(
        [&path, &included] {
          HDF5Reader reader;
          reader.OpenDescription(path);
          reader.m_includedChannels = included;
          return reader.DecodeEveryChunk();
        },
        bound);
    switch (probe.outcome) {
      case Platform::IsolatedResult::kDone:
      case Platform::IsolatedResult::kThrew:
        return probe.bytes;
      case Platform::IsolatedResult::kTimedOut:
        if (attempt == 0) continue;  // the library's lock may have been held at the fork
        [[fallthrough]];
      case Platform::IsolatedResult::kCrashed:
        return "the HDF5 library failed reading its data: " + probe.reason;
      case Platform::IsolatedResult::kNotStarted:
        break;
    }
    break;
  }
  // No child to be made: read it here.
  HDF5Reader reader;
  reader.OpenDescription(path);
  reader.m_includedChannels = included;
  return reader.DecodeEveryChunk();
}

Raster HDF5Reader::ReadBlockOfChannel(glm::ivec3 offset, glm::ivec3 size, int frame, int channel,
                                      int resolutionLayer) {
  Raster raster = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel), size);
  if (!raster.Valid() || frame < 0 || frame >= m_frameCount || channel < 0 ||
      channel >= m_storedChannels || resolutionLayer < 0 || resolutionLayer >= m_levelCount)
    return raster;

  auto guard = LibraryGuard();
  SilenceLibraryErrors();
  const std::string path = DataPath(resolutionLayer, frame, channel);
  Handle group = OpenChannelGroup(m_dataSetGroup, resolutionLayer, frame, channel);
  Handle data = OpenDataSet(group.get(), "Data");
  Handle fileSpace(data.ok() ? H5Dget_space(data.get()) : -1, H5Sclose);
  if (!fileSpace.ok() || H5Sget_simple_extent_ndims(fileSpace.get()) != 3) {
    m_readWarning("%s of %s is missing: its blocks are not delivered.", path.c_str(),
                  m_path.c_str());
    return Raster();
  }
  hsize_t dims[3] = {0, 0, 0};
  H5Sget_simple_extent_dims(fileSpace.get(), dims, nullptr);

  // The box clipped to the stored extent (z, y, x order); the rest stays zero.
  hsize_t fileStart[3], memoryStart[3], count[3];
  for (int i = 0; i < 3; ++i) {
    const int axis = 2 - i;
    const int64_t from = std::max<int64_t>(offset[axis], 0);
    const int64_t to = std::min<int64_t>(int64_t(offset[axis]) + size[axis], int64_t(dims[i]));
    if (from >= to) return raster;
    fileStart[i] = hsize_t(from);
    memoryStart[i] = hsize_t(from - offset[axis]);
    count[i] = hsize_t(to - from);
  }
  // The memory space is the raster's own padded layout, so the library writes the rows in
  // place and no intermediate buffer is needed.
  const uint32_t bytesPerVoxel = raster.GetBytesPerVoxel();
  const hsize_t memoryDims[3] = {hsize_t(size.z), hsize_t(size.y),
                                 hsize_t(raster.GetScanLineSizeAligned() / bytesPerVoxel)};
  Handle memorySpace(H5Screate_simple(3, memoryDims, nullptr), H5Sclose);
  const bool selected = H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, fileStart, nullptr,
                                            count, nullptr) >= 0 &&
                        H5Sselect_hyperslab(memorySpace.get(), H5S_SELECT_SET, memoryStart, nullptr,
                                            count, nullptr) >= 0;
  if (!selected || H5Dread(data.get(), MemoryType(), memorySpace.get(), fileSpace.get(),
                           H5P_DEFAULT, raster.GetScanLinePtr(0, 0)) < 0) {
    // A block that did not read whole is not delivered: the conversion stops on it rather
    // than storing zeros.
    const std::string reason = LibraryReason();
    m_readWarning("%s of %s could not be read at (x %llu, y %llu, z %llu): %s.", path.c_str(),
                  m_path.c_str(), (unsigned long long)fileStart[2],
                  (unsigned long long)fileStart[1], (unsigned long long)fileStart[0],
                  reason.empty() ? "the HDF5 library refused it" : reason.c_str());
    return Raster();
  }
  if (m_samples == Samples::kShiftedSigned)
    for (hsize_t z = 0; z < count[0]; ++z)
      for (hsize_t y = 0; y < count[1]; ++y)
        ShiftSignedSamples(raster.GetScanLinePtr(int(memoryStart[1] + y), int(memoryStart[0] + z)) +
                               memoryStart[2] * bytesPerVoxel,
                           count[2], bytesPerVoxel);
  return raster;
}

int64_t HDF5Reader::MemoryType() const {
  const bool shifted = m_samples == Samples::kShiftedSigned;
  switch (m_dataType) {
    case ProjectIO::UINT16:
      return shifted ? H5T_NATIVE_SHORT : H5T_NATIVE_USHORT;
    case ProjectIO::UINT32:
      return H5T_NATIVE_UINT32;
    case ProjectIO::HALF_FLOAT:
      return HalfFloatType();
    case ProjectIO::FLOAT:
      return H5T_NATIVE_FLOAT;  // the library converts signed 32-bit integers to it
    default:
      return shifted ? H5T_NATIVE_SCHAR : H5T_NATIVE_UCHAR;
  }
}

Raster HDF5Reader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame, int resolutionLayer) {
  const std::vector<int> slots = ChannelSlots(m_includedChannels, m_storedChannels);
  if (slots.empty()) return Raster();
  OVASSERT(resolutionLayer >= 0 && resolutionLayer < m_levelCount, "Wrong resolution layer");
  std::vector<Raster> rasters;
  for (int channel : slots) {
    rasters.push_back(ReadBlockOfChannel(offset, size, frame, channel, resolutionLayer));
    if (!rasters.back().Valid()) return Raster();
  }
  return CombineChannelSlots(rasters);
}

Raster HDF5Reader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) {
  return ReadBlock(offset, size, frame, 0);
}

std::vector<std::string> HDF5Reader::GetChannelNames() {
  auto guard = LibraryGuard();
  SilenceLibraryErrors();
  std::vector<std::string> names;
  for (int c = 0; c < m_storedChannels; ++c) {
    Handle group = OpenGroup(m_dataSetInfoGroup, "Channel " + std::to_string(c));
    names.push_back("Channel " + std::to_string(c + 1) + ": " + ReadText(group.get(), "Name"));
  }
  return names;
}

float HDF5Reader::GetDataRangeUsage() {
  auto guard = LibraryGuard();
  SilenceLibraryErrors();
  int highest = 0;
  std::vector<int> bins;
  for (int frame = 0; frame < m_frameCount; ++frame) {
    for (int channel : ChannelSlots(m_includedChannels, m_storedChannels)) {
      if (channel < 0 || channel >= m_storedChannels) continue;
      Handle group = OpenChannelGroup(m_dataSetGroup, 0, frame, channel);
      Handle histogram = OpenDataSet(group.get(), "Histogram");
      if (!histogram.ok()) continue;
      Handle space(H5Dget_space(histogram.get()), H5Sclose);
      if (H5Sget_simple_extent_npoints(space.get()) != kHistogramBins) continue;
      bins.assign(kHistogramBins, 0);
      if (H5Dread(histogram.get(), H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, bins.data()) < 0)
        continue;
      for (int bin = kHistogramBins - 1; bin > highest; --bin) {
        if (bins[bin] > 0) {
          highest = bin;
          break;
        }
      }
    }
  }
  return float(highest) * 0.003921569f;
}

std::vector<std::vector<glm::vec3>> HDF5Reader::GetCounts() {
  auto guard = LibraryGuard();
  SilenceLibraryErrors();
  std::vector<std::vector<glm::vec3>> lists;
  Handle scene = OpenGroup(m_fileId, "Scene");
  Handle content = OpenGroup(scene.get(), "Content");
  if (!content.ok()) return lists;
  std::vector<float> values;
  for (int n = 0;; ++n) {
    Handle points = OpenGroup(content.get(), "Points" + std::to_string(n));
    if (!points.ok()) break;
    if (!ReadTable(points.get(), "CoordsXYZR", H5T_NATIVE_FLOAT, 4, values)) continue;
    std::vector<glm::vec3> list;
    list.reserve(values.size() / 4);
    for (size_t row = 0; row < values.size() / 4; ++row)
      list.push_back(glm::vec3(values[row * 4], values[row * 4 + 1], values[row * 4 + 2]) +
                     m_originShift);
    lists.push_back(std::move(list));
  }
  return lists;
}

SWCP::Graph HDF5Reader::GetSWCGraph() {
  auto guard = LibraryGuard();
  SilenceLibraryErrors();
  SWCP::Graph graph;
  Handle scene = OpenGroup(m_fileId, "Scene");
  Handle content = OpenGroup(scene.get(), "Content");
  if (!content.ok()) return graph;
  std::vector<float> vertices;
  std::vector<int64_t> segments;
  for (int n = 0;; ++n) {
    Handle filament = OpenGroup(content.get(), "Filaments" + std::to_string(n));
    if (!filament.ok()) break;
    Handle graphs = OpenGroup(filament.get(), "Graphs");
    if (!graphs.ok()) continue;
    // Each object numbers its vertices from 0; ids continue from the previous objects so
    // that the graph's ids stay unique.
    const int64_t first = int64_t(graph.vertices.size());
    int64_t count = 0;
    if (ReadTable(graphs.get(), "Vertices", H5T_NATIVE_FLOAT, 5, vertices)) {
      count = int64_t(vertices.size() / 5);
      for (int64_t k = 0; k < count; ++k) {
        const float* row = &vertices[size_t(k) * 5];
        graph.vertices.emplace_back(first + k, 0, double(row[0] + m_originShift.x),
                                    double(row[1] + m_originShift.y),
                                    double(row[2] + m_originShift.z), row[3]);
      }
    }
    if (ReadTable(graphs.get(), "Segments", H5T_NATIVE_INT64, 2, segments)) {
      for (size_t row = 0; row + 1 < segments.size(); row += 2) {
        const int64_t a = segments[row], b = segments[row + 1];
        if (a < 0 || a >= count || b < 0 || b >= count) {
          m_segmentWarning("Filament segments naming a vertex outside their object in %s dropped.",
                           m_path.c_str());
          continue;
        }
        graph.edges.emplace_back(first + a, first + b);
      }
    }
  }
  return graph;
}

DataProvider OpenHDF5(std::string path) {
  auto reader = std::make_shared<HDF5Reader>();
  reader->OpenFile(path);
  return DataProvider(reader);
}
