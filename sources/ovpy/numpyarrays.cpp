#include "ovpy/numpyarrays.h"

// numpy's table of functions lives in this unit alone, under a name of our own; both
// libraries that compile this file hide their symbols, so the two copies never meet.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL OvpyNumpyArrayApi
#define NO_IMPORT_ARRAY
#include <numpy/arrayobject.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/voxels/projectdatatypes.h"

void** OvpyNumpyArrayApi = nullptr;

namespace Ovpy {
namespace {

// What the helpers were built for: numpy's 1.x ABI, and a table with at least the functions
// of feature version 10 (all that is called here).
constexpr unsigned kNumpyAbiVersion = 0x1000009;
constexpr unsigned kNumpyFeatureVersion = 10;
constexpr const char* kImportFailed = "numpy.core.multiarray failed to import";
constexpr const char* kNotSupported = "array shape or type not supported";
constexpr const char* kTypeNotSupported =
    "array type not supported: rasters hold uint8, uint16, uint32, float16 or float32 "
    "samples, not";

bool g_importTried = false;

// Steps of the import; false with the Python error that names the failure.
bool LoadArrayApi() {
  PyObject* module = PyImport_ImportModule("numpy.core.multiarray");
  if (!module) return false;
  PyObject* api = PyObject_GetAttrString(module, "_ARRAY_API");
  Py_DECREF(module);
  if (!api) {
    PyErr_SetString(PyExc_AttributeError, "_ARRAY_API not found");
    return false;
  }
  if (!PyCapsule_CheckExact(api)) {
    Py_DECREF(api);
    PyErr_SetString(PyExc_RuntimeError, "_ARRAY_API is not PyCapsule object");
    return false;
  }
  void** table = static_cast<void**>(PyCapsule_GetPointer(api, nullptr));
  Py_DECREF(api);
  if (!table) {
    PyErr_Clear();
    PyErr_SetString(PyExc_RuntimeError, "_ARRAY_API is NULL pointer");
    return false;
  }
  // The version queries are the table's first entries, valid in every numpy.
  OvpyNumpyArrayApi = table;
  const unsigned abi = PyArray_GetNDArrayCVersion();
  const unsigned feature = PyArray_GetNDArrayCFeatureVersion();
  const int endianness = PyArray_GetEndianness();
  OvpyNumpyArrayApi = nullptr;
  if (abi != kNumpyAbiVersion) {
    PyErr_Format(PyExc_RuntimeError,
                 "module compiled against ABI version 0x%x but this version of numpy is 0x%x",
                 kNumpyAbiVersion, abi);
    return false;
  }
  if (feature < kNumpyFeatureVersion) {
    PyErr_Format(PyExc_RuntimeError,
                 "module compiled against API version 0x%x but this version of numpy is 0x%x",
                 kNumpyFeatureVersion, feature);
    return false;
  }
  if (endianness == NPY_CPU_UNKNOWN_ENDIAN) {
    PyErr_SetString(PyExc_RuntimeError, "FATAL: module compiled as unknown endian");
    return false;
  }
  if (endianness != NPY_CPU_LITTLE) {
    PyErr_SetString(PyExc_RuntimeError,
                    "FATAL: module compiled as little endian, but detected different "
                    "endianness at runtime");
    return false;
  }
  OvpyNumpyArrayApi = table;
  return true;
}

struct SampleType {
  ProjectIO::DataType dataType;
  int numpyType;
};
// NPY_UINT is numpy's 32-bit unsigned integer on this platform (NPY_ULONG is 64-bit).
constexpr SampleType kSampleTypes[] = {
    {ProjectIO::UINT8, NPY_UBYTE}, {ProjectIO::UINT16, NPY_USHORT},   {ProjectIO::UINT32, NPY_UINT},
    {ProjectIO::FLOAT, NPY_FLOAT}, {ProjectIO::HALF_FLOAT, NPY_HALF},
};

void FreeNumpyCapsuleBuffer(PyObject* capsule) {
  delete[] static_cast<uint8_t*>(PyCapsule_GetPointer(capsule, nullptr));
}

// Copies `rows` rows of `rowBytes` bytes between buffers whose rows are `fromStride` and
// `toStride` bytes apart; one copy when neither side pads.
void CopyRows(const uint8_t* from, uint64_t fromStride, uint8_t* to, uint64_t toStride,
              uint64_t rowBytes, uint64_t rows) {
  if (fromStride == rowBytes && toStride == rowBytes) {
    std::memcpy(to, from, rowBytes * rows);
    return;
  }
  for (uint64_t row = 0; row < rows; ++row)
    std::memcpy(to + row * toStride, from + row * fromStride, rowBytes);
}

}  // namespace

bool ImportNumpyArrayApi() {
  if (OvpyNumpyArrayApi) return true;
  if (g_importTried) {
    PyErr_SetString(PyExc_ImportError, kImportFailed);
    return false;
  }
  g_importTried = true;
  if (LoadArrayApi()) return true;
  PyErr_Print();
  PyErr_SetString(PyExc_ImportError, kImportFailed);
  return false;
}

int NumpyTypeOfRaster(Raster::DataType type) {
  ProjectIO::DataType dataType;
  ProjectIO::Channels channels;
  ProjectIO::RasterTypeToDataTypeAndChannel(type, dataType, channels);
  for (const SampleType& sample : kSampleTypes)
    if (sample.dataType == dataType) return sample.numpyType;
  return -1;
}

PyObject* GetRasterAsNumpyArray(const Raster& raster, bool channelAxis) {
  if (!ImportNumpyArrayApi()) return nullptr;
  ProjectIO::DataType dataType;
  ProjectIO::Channels channels;
  ProjectIO::RasterTypeToDataTypeAndChannel(raster.GetDataType(), dataType, channels);
  const int numpyType = NumpyTypeOfRaster(raster.GetDataType());
  const glm::ivec3 size = raster.GetSize();
  const uint64_t rowBytes = uint64_t(raster.GetBytesPerVoxel()) * uint64_t(size.x);
  const uint64_t stride = raster.GetScanLineSizeAligned();
  const uint64_t rows = uint64_t(size.y) * uint64_t(size.z);
  // A raster whose buffer does not hold its rows (a type outside the table, a foreign
  // buffer) is refused rather than read beyond its end.
  if (numpyType < 0 || size.x < 0 || size.y < 0 || size.z < 0 ||
      (rows > 0 && raster.GetDataSize() < stride * (rows - 1) + rowBytes)) {
    PyErr_SetString(PyExc_ValueError, "raster type or size not supported");
    return nullptr;
  }

  const uint64_t length = rowBytes * rows;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length ? length : 1]);
  if (!bytes) return PyErr_NoMemory();
  if (length) CopyRows(raster.GetScanLinePtr(0, 0), stride, bytes.get(), rowBytes, rowBytes, rows);

  npy_intp shape[4] = {size.z, size.y, size.x, channels};
  PyObject* array = PyArray_New(&PyArray_Type, channelAxis ? 4 : 3, shape, numpyType, nullptr,
                                bytes.get(), 0, NPY_ARRAY_CARRAY, nullptr);
  if (!array) return nullptr;
  PyObject* owner = PyCapsule_New(bytes.get(), nullptr, FreeNumpyCapsuleBuffer);
  if (!owner) {
    Py_DECREF(array);
    return nullptr;
  }
  bytes.release();
  // Steals the reference to the capsule, also on failure.
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array), owner) != 0) {
    Py_DECREF(array);
    return nullptr;
  }
  return array;
}

Raster GetRasterFromNumpyArray(PyObject* object) {
  if (!ImportNumpyArrayApi()) return Raster();
  if (!object || !PyArray_Check(object)) {
    PyErr_SetString(PyExc_ValueError, kNotSupported);
    return Raster();
  }
  PyArrayObject* given = reinterpret_cast<PyArrayObject*>(object);
  const int dimensions = PyArray_NDIM(given);
  const npy_intp* shape = PyArray_DIMS(given);
  const int numpyType = PyArray_TYPE(given);
  const SampleType* sample = nullptr;
  for (const SampleType& candidate : kSampleTypes)
    if (candidate.numpyType == numpyType) sample = &candidate;
  const npy_intp channels = dimensions == 4 ? shape[3] : 1;
  bool fits = sample && (dimensions == 3 || dimensions == 4) && channels >= 1 && channels <= 4;
  for (int axis = 0; fits && axis < 3; ++axis) fits = shape[axis] <= INT_MAX;
  if (!sample) {
    // The engine stores no signed samples: the caller converts, knowing its data's range.
    PyObject* dtype = PyObject_GetAttrString(object, "dtype");
    PyObject* name = dtype ? PyObject_Str(dtype) : nullptr;
    const char* spelled = name ? PyUnicode_AsUTF8AndSize(name, nullptr) : nullptr;
    PyErr_Clear();
    PyErr_Format(PyExc_ValueError, "%s %s", kTypeNotSupported, spelled ? spelled : "?");
    Py_XDECREF(name);
    Py_XDECREF(dtype);
    return Raster();
  }
  if (!fits) {
    PyErr_SetString(PyExc_ValueError, kNotSupported);
    return Raster();
  }
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(
      sample->dataType, static_cast<ProjectIO::Channels>(channels));
  const glm::ivec3 size{int(shape[2]), int(shape[1]), int(shape[0])};

  // C order, aligned and in the machine's byte order (the type's own descriptor is native);
  // a new reference, the array itself when it already is so. The descriptor is stolen.
  PyArrayObject* contiguous = reinterpret_cast<PyArrayObject*>(
      PyArray_FromArray(given, PyArray_DescrFromType(numpyType), NPY_ARRAY_IN_ARRAY));
  if (!contiguous) return Raster();
  Raster raster;
  try {
    raster = Raster::ConstructForOverwrite(type, size);
  } catch (const std::bad_alloc&) {
    Py_DECREF(contiguous);
    PyErr_NoMemory();
    return Raster();
  }
  const uint64_t rowBytes = uint64_t(raster.GetBytesPerVoxel()) * uint64_t(size.x);
  const uint64_t rows = uint64_t(size.y) * uint64_t(size.z);
  if (rows && rowBytes) {
    if (!raster.Valid() || uint64_t(PyArray_NBYTES(contiguous)) != rowBytes * rows) {
      Py_DECREF(contiguous);
      PyErr_NoMemory();
      return Raster();
    }
    CopyRows(static_cast<const uint8_t*>(PyArray_DATA(contiguous)), rowBytes,
             raster.GetScanLinePtr(0, 0), raster.GetScanLineSizeAligned(), rowBytes, rows);
  }
  Py_DECREF(contiguous);
  return raster;
}

}  // namespace Ovpy
