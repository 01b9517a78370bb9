#include "foundation/voxels/readers/hdf5reader.h"

#include <hdf5.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

// Decimal text as an int, as std::stoi reads it (leading blanks skipped, trailing text
// ignored); a size must not be negative.
int SizeFromText(const std::string& text) {
  int value = 0;
  try {
    value = std::stoi(text);
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi argument out of range");
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoi argument");
  }
  if (value < 0) throw std::out_of_range("stoi argument out of range");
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

hid_t MemoryType(ProjectIO::DataType type) {
  switch (type) {
    case ProjectIO::UINT16:
      return H5T_NATIVE_USHORT;
    case ProjectIO::UINT32:
      return H5T_NATIVE_UINT32;
    case ProjectIO::FLOAT:
      return H5T_NATIVE_FLOAT;
    default:
      return H5T_NATIVE_UCHAR;
  }
}

}  // namespace

namespace {

// A real file's description and extras read in well under a second.
constexpr std::chrono::seconds kProbeBound{30};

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
  m_fileId = H5Fis_hdf5(path.c_str()) > 0 ? H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT) : -1;
  OVASSERT(-1 != m_fileId, "Can not open file!");
  if (m_fileId < 0) throw std::runtime_error("Can not open file!");

  m_dataSetGroup = H5Gopen2(m_fileId, "DataSet", H5P_DEFAULT);
  m_dataSetInfoGroup = H5Gopen2(m_fileId, "DataSetInfo", H5P_DEFAULT);

  m_levelCount = 0;
  while (m_levelCount < kMaxLevels &&
         HasLink(m_dataSetGroup, "ResolutionLevel " + std::to_string(m_levelCount)))
    ++m_levelCount;

  {
    Handle channel = OpenChannelGroup(m_dataSetGroup, 0, 0, 0);
    Handle data = OpenDataSet(channel.get(), "Data");
    Handle type(data.ok() ? H5Dget_type(data.get()) : -1, H5Tclose);
    const H5T_class_t typeClass = type.ok() ? H5Tget_class(type.get()) : H5T_NO_CLASS;
    const size_t size = type.ok() ? H5Tget_size(type.get()) : 0;
    m_dataType = ProjectIO::UINT8;
    if (typeClass == H5T_INTEGER && size == 1) {
      m_dataType = ProjectIO::UINT8;
    } else if (typeClass == H5T_INTEGER && size == 2) {
      m_dataType = ProjectIO::UINT16;
    } else if (typeClass == H5T_INTEGER && size == 4) {
      m_dataType = ProjectIO::UINT32;
    } else if (typeClass == H5T_FLOAT) {
      // The library converts other float sizes to 32 bits while reading.
      OVASSERT(size == 4, "Only 32b floats supported");
      m_dataType = ProjectIO::FLOAT;
    } else {
      OVASSERT(false, "Data type is not supported");
    }
  }

  Handle timeInfo = OpenGroup(m_dataSetInfoGroup, "TimeInfo");
  m_frameCount = std::max(0, ExtractFromText<int>(ReadText(timeInfo.get(), "FileTimePoints")));

  Handle image = OpenGroup(m_dataSetInfoGroup, "Image");
  m_size =
      glm::ivec3(SizeFromText(ReadText(image.get(), "X")), SizeFromText(ReadText(image.get(), "Y")),
                 SizeFromText(ReadText(image.get(), "Z")));

  {
    Handle level = OpenGroup(m_dataSetGroup, "ResolutionLevel 0");
    Handle time = OpenGroup(level.get(), "TimePoint 0");
    m_storedChannels = 0;
    while (HasLink(time.get(), "Channel " + std::to_string(m_storedChannels))) ++m_storedChannels;
  }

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

Raster HDF5Reader::ReadBlockOfChannel(glm::ivec3 offset, glm::ivec3 size, int frame, int channel,
                                      int resolutionLayer) {
  Raster raster = Raster::ConstructEmpty(
      ProjectIO::DataTypeAndChannelToRasterType(m_dataType, ProjectIO::SingleChannel), size);
  if (!raster.Valid() || frame < 0 || frame >= m_frameCount || channel < 0 ||
      channel >= m_storedChannels || resolutionLayer < 0 || resolutionLayer >= m_levelCount)
    return raster;

  auto guard = LibraryGuard();
  SilenceLibraryErrors();
  Handle group = OpenChannelGroup(m_dataSetGroup, resolutionLayer, frame, channel);
  Handle data = OpenDataSet(group.get(), "Data");
  Handle fileSpace(data.ok() ? H5Dget_space(data.get()) : -1, H5Sclose);
  if (!fileSpace.ok() || H5Sget_simple_extent_ndims(fileSpace.get()) != 3) {
    m_readWarning("HDF5 data of level %d, time point %d, channel %d is missing in %s.",
                  resolutionLayer, frame, channel, m_path.c_str());
    return raster;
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
  if (!selected || H5Dread(data.get(), MemoryType(m_dataType), memorySpace.get(), fileSpace.get(),
                           H5P_DEFAULT, raster.GetScanLinePtr(0, 0)) < 0) {
    // A failed read may have written part of the buffer.
    std::memset(raster.GetScanLinePtr(0, 0), 0, raster.GetDataSize());
    m_readWarning("HDF5 data of level %d, time point %d, channel %d could not be read from %s.",
                  resolutionLayer, frame, channel, m_path.c_str());
  }
  return raster;
}

Raster HDF5Reader::ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame, int resolutionLayer) {
  const std::vector<int> slots = ChannelSlots(m_includedChannels, m_storedChannels);
  if (slots.empty()) return Raster();
  OVASSERT(resolutionLayer >= 0 && resolutionLayer < m_levelCount, "Wrong resolution layer");
  std::vector<Raster> rasters;
  for (int channel : slots)
    rasters.push_back(ReadBlockOfChannel(offset, size, frame, channel, resolutionLayer));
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
