/* The image readers and their data providers, the DICOM file descriptions and the reader
 * functions that open sources (`IReader` to `OpenLIF` in the table).
 *
 * - Any source converts to `IReader *` as it is: providers, every reader class here and the
 *   filters (which register themselves with their classes). A reader class accepts its own
 *   proxies only.
 * - The file and channel lists are the module's `StringList` and `IntList`, or any Python
 *   sequence of paths and whole numbers (python/paths.i). An empty file list is refused
 *   before the reader would read the description of a first file that is not there.
 * - Blocks cross as rasters sharing the reader's buffer; nothing here copies voxels.
 * - The nested records (a source's volume descriptions, the DICOM pixel layout) have no
 *   Python class: results holding them come back as bare objects, freed when dropped.
 */

%{
#include "foundation/swcmanager/swcp.h"
#include "foundation/voxels/readers/bossdbreader.h"
#include "foundation/voxels/readers/dicomreader.h"
#include "foundation/voxels/readers/hdf5reader.h"
#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/jpegreader.h"
#include "foundation/voxels/readers/olympusreader.h"
#include "foundation/voxels/readers/pngreader.h"
#include "foundation/voxels/readers/sourceformats.h"
#include "foundation/voxels/readers/tiffreader.h"
#include "foundation/voxels/readers/wholeinput.h"

#include <stdexcept>

namespace ovpy {
// A source's sample mapping as the dict the module answers.
inline PyObject *SampleMappingDict(const IReader::SampleMapping &m) {
  return Py_BuildValue("{s:L,s:d,s:d,s:d}", "signedShift", (long long)m.signedShift, "widening",
                       m.widening, "slope", m.slope, "intercept", m.intercept);
}
}  // namespace ovpy
%}

// Setting a class-type field from None would copy from no object: refused as a null
// reference.
#ifndef OV_SETTER_REFUSES_NULL
%define OV_SETTER_REFUSES_NULL(TYPE, FIELD)
%typemap(check, noblock=1) TYPE *FIELD {
  if (!$1 && arg1) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type '$1_type'");
  }
}
%enddef
#endif

// The lists of files that the readers open: the first file's description is read at once.
%typemap(check, noblock=1) std::vector< std::string > paths {
  if ($1.empty()) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum: the list of files is empty");
  }
}
%typemap(check, noblock=1) std::vector< std::string > const &paths {
  if ($1->empty()) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum: the list of files is empty");
  }
}

// The ranged pixel-data read writes `count` bytes from the list's first element on: a count
// beyond the list (argument 2, `arg2`) is refused as the count's error. Only that read has
// a `uint32_t count`; the map is cleared after the readers.
%typemap(check, noblock=1) uint32_t count {
  if ($1 > arg2->size()) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type '$1_type'");
  }
}

/* --- A read of a box the source does not hold is refused before it reaches the reader:
 * IndexError for a box or time point outside the source (or of no voxels), ValueError for a
 * box a plane reader cannot give (whole planes; the image readers one at a time); the reader itself
 * would answer an empty raster after an engine assertion. A read at a resolution layer is
 * checked against the time points only (a layer's size is the layer's). */
%{
namespace ovpy {

// The readers that read one whole plane a call (TIFF, PNG, JPEG, DICOM), or a provider of one.
inline bool ReadsOnePlane(IReader *reader) {
  if (auto *provider = dynamic_cast<DataProvider *>(reader)) reader = provider->GetReader().get();
  return dynamic_cast<TIFFReader *>(reader) || dynamic_cast<PNGReader *>(reader) ||
         dynamic_cast<JPEGReader *>(reader) || dynamic_cast<DICOMReader *>(reader);
}

inline bool RefuseOutsideRead(IReader *reader, const glm::ivec3 &offset, const glm::ivec3 &size,
                              int frame, bool layered, const char *symbol) {
  if (!reader) return false;
  const glm::ivec3 extent = reader->GetSize();
  const int frames = reader->GetFrameCount();
  if (frame < 0 || frame >= std::max(frames, 1)) {
    PyErr_Format(PyExc_IndexError, "in method '%s': time point %d of a source of %d", symbol,
                 frame, frames);
    return true;
  }
  if (layered) return false;
  const bool inside = offset.x >= 0 && offset.y >= 0 && offset.z >= 0 && size.x > 0 &&
                      size.y > 0 && size.z > 0 && offset.x + size.x <= extent.x &&
                      offset.y + size.y <= extent.y && offset.z + size.z <= extent.z;
  if (!inside) {
    PyErr_Format(PyExc_IndexError,
                 "in method '%s': the box at (%d, %d, %d) of %d x %d x %d voxels is not inside "
                 "the source's %d x %d x %d",
                 symbol, offset.x, offset.y, offset.z, size.x, size.y, size.z, extent.x, extent.y,
                 extent.z);
    return true;
  }
  // Sources without arbitrary reads give whole planes (the image readers one at a time).
  if (!reader->HasSupportOfArbitraryReads() &&
      (offset.x != 0 || offset.y != 0 || size.x != extent.x || size.y != extent.y ||
       (size.z != 1 && ReadsOnePlane(reader)))) {
    PyErr_Format(PyExc_ValueError,
                 "in method '%s': this reader reads whole planes: offset (0, 0, z) and size "
                 "(%d, %d, 1)",
                 symbol, extent.x, extent.y);
    return true;
  }
  return false;
}

}  // namespace ovpy
%}
%exception ReadBlock OV_PY_CHECKED_CALL(ovpy::RefuseOutsideRead(arg1, arg2, arg3, arg4, false, "$symname"), false)
%exception IReader::ReadBlock(glm::ivec3, glm::ivec3, int, int) OV_PY_CHECKED_CALL(ovpy::RefuseOutsideRead(arg1, arg2, arg3, arg4, true, "$symname"), false)
%exception HDF5Reader::ReadBlock(glm::ivec3, glm::ivec3, int, int) OV_PY_CHECKED_CALL(ovpy::RefuseOutsideRead(arg1, arg2, arg3, arg4, true, "$symname"), false)
%exception DataProvider::ReadBlockAtResolution OV_PY_CHECKED_CALL(ovpy::RefuseOutsideRead(arg1, arg2, arg3, arg4, true, "$symname"), false)

/* --- the source interface and the provider; the shared pointer comes with the containers */
%ignore IReader::VolumeInfo;
%ignore IReaderPtr;
%include "declarations/ireader.i"
%types(DataProvider = IReader);

/* --- How a source's delivered samples stand for its file's values (`IReader::SampleMapping`:
 * a signed series' shift, the widening of 12-bit samples, a DICOM rescale) comes back as a
 * dict {"signedShift", "widening", "slope", "intercept"}: the file's real value of a
 * delivered sample v is (v / widening - signedShift) * slope + intercept. A project's
 * (`Project_GetSampleMapping`) is the one its conversion recorded. */
%feature("docstring") IReader::GetSampleMapping "How the source's samples stand for its file's values: a dict of signedShift, widening, slope and intercept (real value = (sample / widening - signedShift) * slope + intercept).";
%feature("docstring") DataProvider::GetSampleMapping "How the source's samples stand for its file's values: a dict of signedShift, widening, slope and intercept (real value = (sample / widening - signedShift) * slope + intercept).";
%extend IReader {
  PyObject *GetSampleMapping() const { return ovpy::SampleMappingDict($self->GetSampleMapping()); }
}
%extend DataProvider {
  PyObject *GetSampleMapping() const { return ovpy::SampleMappingDict($self->GetSampleMapping()); }
}

/* --- The free open functions open through the engine's format table (sourceformats.h), as
 * the host's `convert` and the IPC project creation do: a file its reader refuses, opens
 * empty or cannot read whole raises RuntimeError with the same one line that names the file
 * and the reason. */
%define OV_PY_OPENS_THROUGH_THE_TABLE(NAME, OPEN)
%exception NAME {
  try {
    result = OPEN;
  } catch (const std::bad_alloc &) {
    SWIG_exception_fail(SWIG_MemoryError, "out of memory");
  } catch (const std::exception &e) {
    SWIG_exception_fail(SWIG_RuntimeError, e.what());
  } catch (...) {
    SWIG_exception_fail(SWIG_RuntimeError, "unknown exception");
  }
}
%enddef
OV_PY_OPENS_THROUGH_THE_TABLE(OpenDICOMs, OpenSourceFiles(DirectoryDescription::DICOM, arg1))
OV_PY_OPENS_THROUGH_THE_TABLE(OpenHDF5, OpenSourceFiles(DirectoryDescription::Imaris, {arg1}))
OV_PY_OPENS_THROUGH_THE_TABLE(OpenOlympus, OpenSourceFiles(DirectoryDescription::OIR, {arg1}))
OV_PY_OPENS_THROUGH_THE_TABLE(OpenTIFF, OpenSourceFiles(DirectoryDescription::TIFF, {arg1}))
OV_PY_OPENS_THROUGH_THE_TABLE(OpenTIFFs, OpenSourceFiles(DirectoryDescription::TIFF, arg1, arg2))
OV_PY_OPENS_THROUGH_THE_TABLE(OpenPNGs, OpenSourceFiles(DirectoryDescription::PNG, arg1))
OV_PY_OPENS_THROUGH_THE_TABLE(OpenJPEGs, OpenSourceFiles(DirectoryDescription::JPEG, arg1))
OV_PY_OPENS_THROUGH_THE_TABLE(OpenZarr, OpenSourceFiles(DirectoryDescription::ZARR, {arg1}))
OV_PY_OPENS_THROUGH_THE_TABLE(OpenCZI, OpenSourceFiles(DirectoryDescription::CZI, {arg1}))
OV_PY_OPENS_THROUGH_THE_TABLE(OpenLIF, OpenSourceFiles(DirectoryDescription::LIF, {arg1}))

/* --- DICOM files and series */
%ignore DICOMReader::Description;
%include "declarations/dicomreader.i"

/* --- A series that cannot be read whole (a file cut short, a page past the file's end) is
 * refused where it is opened, with the reason naming the file, rather than read later as
 * planes of zeros: RuntimeError. CHECK is the reason, empty when there is none. */
%define OV_PY_OPENS_WHOLE_FILES(NAME, CHECK)
%exception NAME {
  try {
    $action
    const std::string incomplete = CHECK;
    if (!incomplete.empty()) throw std::runtime_error(incomplete);
  } catch (const std::bad_alloc &) {
    SWIG_exception_fail(SWIG_MemoryError, "out of memory");
  } catch (const std::exception &e) {
    SWIG_exception_fail(SWIG_RuntimeError, e.what());
  } catch (...) {
    SWIG_exception_fail(SWIG_RuntimeError, "unknown exception");
  }
}
%enddef
OV_PY_OPENS_WHOLE_FILES(TIFFReader::OpenFile, arg1->FindIncompleteFile())
OV_PY_OPENS_WHOLE_FILES(TIFFReader::OpenFiles, arg1->FindIncompleteFile())
OV_PY_OPENS_WHOLE_FILES(PNGReader::OpenFiles, arg1->FindIncompleteFile())
OV_PY_OPENS_WHOLE_FILES(JPEGReader::OpenFiles, arg1->FindIncompleteFile())

/* --- HDF5, JPEG, Olympus, PNG, TIFF and BossDB readers; `OpenTIFFs` stands before
 * `OpenTIFF` */
%include "declarations/hdf5reader.i"
%include "declarations/jpegreader.i"
%include "declarations/olympusreader.i"
%include "declarations/pngreader.i"
%ignore OpenTIFF;
%include "declarations/tiffreader.i"
%rename("%s") OpenTIFF;
DataProvider OpenTIFF(std::string path);
%include "declarations/bossdbreader.i"

/* --- OME-Zarr, CZI and LIF sources: only their open functions (their reader classes have no
 * Python class; the provider's interface reads them). The path is text as for every path
 * argument (str, bytes or os.PathLike, python/paths.i); anything else, None included, is
 * refused naming the declared type. */
%{
#include "foundation/voxels/readers/czireader.h"
#include "foundation/voxels/readers/lifreader.h"
#include "foundation/voxels/readers/zarrreader.h"
%}
%feature("docstring") OpenZarr "Opens an OME-Zarr image (its folder or its .zattrs file) as a source; RuntimeError names what cannot be read.";
%feature("docstring") OpenCZI "Opens a CZI file as a source; RuntimeError names what cannot be read.";
%feature("docstring") OpenLIF "Opens a LIF file as a source; RuntimeError names what cannot be read.";
DataProvider OpenZarr(std::string path);
DataProvider OpenCZI(std::string path);
DataProvider OpenLIF(std::string path);

// The checks above are the readers' own: the lists' conversions (python/paths.i) stay.
%typemap(check) std::vector< std::string > paths;
%typemap(check) std::vector< std::string > const &paths;
%clear uint32_t count;

%constant int TYPE_AE = DICOM_AE;
%constant int TYPE_AS = DICOM_AS;
%constant int TYPE_AT = DICOM_AT;
%constant int TYPE_CS = DICOM_CS;
%constant int TYPE_DA = DICOM_DA;
%constant int TYPE_DS = DICOM_DS;
%constant int TYPE_DT = DICOM_DT;
%constant int TYPE_FL = DICOM_FL;
%constant int TYPE_FD = DICOM_FD;
%constant int TYPE_IS = DICOM_IS;
%constant int TYPE_LO = DICOM_LO;
%constant int TYPE_LT = DICOM_LT;
%constant int TYPE_OB = DICOM_OB;
%constant int TYPE_OW = DICOM_OW;
%constant int TYPE_OF = DICOM_OF;
%constant int TYPE_PN = DICOM_PN;
%constant int TYPE_SH = DICOM_SH;
%constant int TYPE_SL = DICOM_SL;
%constant int TYPE_SQ = DICOM_SQ;
%constant int TYPE_SS = DICOM_SS;
%constant int TYPE_ST = DICOM_ST;
%constant int TYPE_TM = DICOM_TM;
%constant int TYPE_UI = DICOM_UI;
%constant int TYPE_UL = DICOM_UL;
%constant int TYPE_US = DICOM_US;
%constant int TYPE_UT = DICOM_UT;
%constant int TYPE_UN = DICOM_UN;
%constant int TYPE_Implicit = DICOM_Implicit;

%init %{
  // A filament graph, a reader's counting points and its volume descriptions reach Python
  // without a class; they are the script's and are freed when dropped.
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_SWCP__Graph] = ovpy::Destroy<SWCP::Graph>;
  ovpy::OpaqueDestroyers()
      [SWIGTYPE_p_std__vectorT_std__vectorT_glm__tvec3T_float_glm__highp_t_std__allocatorT_glm__tvec3T_float_glm__highp_t_t_t_std__allocatorT_std__vectorT_glm__tvec3T_float_glm__highp_t_std__allocatorT_glm__tvec3T_float_glm__highp_t_t_t_t_t] =
          ovpy::Destroy<std::vector<std::vector<glm::vec3> > >;
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_std__vectorT_IReader__VolumeInfo_std__allocatorT_IReader__VolumeInfo_t_t] =
      ovpy::Destroy<std::vector<IReader::VolumeInfo> >;
%}
