/* The project-file functions and the project handle (`IsAProjectFile` to `Project` in the
 * table).
 */

%{
#include "projectfileio/dbaccessor.h"
#include "projectfileio/index.h"
%}

// The counting points' lists of points take the module's lists or a Python sequence of
// sequences of vec3 (python/paths.i).
%{
namespace ovpy {
// A sequence of sequences of vec3: one list of points per item.
inline bool SequenceVec3Lists(PyObject *sequence, std::vector<std::vector<glm::vec3> > &out,
                              swig_type_info *type, const char *symbol, int argument) {
  const Py_ssize_t count = PySequence_Size(sequence);
  if (count < 0) return false;
  out.assign(size_t(count), {});
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject *item = PySequence_GetItem(sequence, i);
    if (!item) return false;
    const bool ok = IsItemSequence(item) && SequenceObjects(item, out[size_t(i)], type, symbol, argument);
    Py_DECREF(item);
    if (!ok) {
      if (!PyErr_Occurred())
        PyErr_Format(PyExc_TypeError, "in method '%s', argument %d: item %zd is not a list of vec3",
                     symbol, argument, i);
      return false;
    }
  }
  return true;
}
}  // namespace ovpy
%}
%typemap(in, noblock=1) std::vector< std::vector< glm::vec3 > > const &lists (void *argp = 0, int res = 0, std::vector< std::vector< glm::vec3 > > given) {
  if (ovpy::IsItemSequence($input)) {
    if (!ovpy::SequenceVec3Lists($input, given, $descriptor(glm::vec3 *), "$symname", $argnum)) SWIG_fail;
    $1 = &given;
  } else {
    res = SWIG_ConvertPtr($input, &argp, $descriptor, %convertptr_flags);
    if (!SWIG_IsOK(res)) {
      %argument_fail(res, "$type", $symname, $argnum);
    }
    if (!argp) {
      %argument_nullref("$type", $symname, $argnum);
    }
    $1 = %reinterpret_cast(argp, $ltype);
  }
}
%constant int MAX_KEY = ProjectIO::MAX_KEY;
%include "declarations/projectdatatypes.i"
%constant int IO_VERSION = ProjectIO::IO_VERSION;
%constant int IO_VERSION_MASK = ProjectIO::IO_VERSION_MASK;
%constant int IO_FLAGS_MASK = ProjectIO::IO_FLAGS_MASK;
%constant int IO_SIGNED = ProjectIO::IO_SIGNED;
%constant int HAS_EMBEDDED_OVM = ProjectIO::HAS_EMBEDDED_OVM;
%constant int HAS_FULL_HASH = ProjectIO::HAS_FULL_HASH;
%constant int IO_SELF_SIGNED = ProjectIO::IO_SELF_SIGNED;
%constant int IO_SIGNED_CUSTOM_KEY = ProjectIO::IO_SIGNED_CUSTOM_KEY;
%constant int IO_INDEX_TABLE_DONE = ProjectIO::IO_INDEX_TABLE_DONE;
%constant int IO_MAGIC_INT_MASK = ProjectIO::IO_MAGIC_INT_MASK;
%constant int IO_MAGIC_INT = ProjectIO::IO_MAGIC_INT;

// Types that cross only as opaque objects: no Python class, no functions of their own.
%ignore MemoryReservation;
%ignore MemoryReserver;
%ignore glm::mat4;
%ignore ProjectIO::ProjectMeta;
%ignore ProjectIO::ProjectImplInterface;
%ignore ProjectIO::ProjectImplInterfacePtr;
class Raster;
%include "declarations/memoryreserver.i"
%include "declarations/projectmeta.i"
%include "declarations/projectimplinterface.i"

/* A project that does not open is an error, never a handle that holds nothing: a path with
 * nothing behind it raises FileNotFoundError, anything else that does not open (not a
 * project, damaged, from a newer release, a conversion that was interrupted) RuntimeError
 * with the reason. The engine's own HeaderIOError stays a RuntimeError with its text.
 */
%{
#include <cerrno>
#include <boost/filesystem/operations.hpp>

namespace ovpy {

// True, with FileNotFoundError set, when nothing is at `path`.
inline bool RefuseMissingPath(const boost::filesystem::path &path) {
  boost::system::error_code error;
  if (boost::filesystem::exists(path, error)) return false;
  PyObject *arguments = Py_BuildValue("(iss)", ENOENT, std::strerror(ENOENT), path.string().c_str());
  if (arguments) {
    PyErr_SetObject(PyExc_FileNotFoundError, arguments);
    Py_DECREF(arguments);
  }
  return true;
}

// True, with the Python error set, when `project`, opened from `path`, holds no readable
// project.
inline bool RefuseUnopenedProject(ProjectIO::Project &project, const boost::filesystem::path &path,
                                  const char *invalid = "it is not a project the engine can read") {
  const ProjectIO::ProjectStatus status = project.GetStatus();
  if (status == ProjectIO::PS_VALID || status == ProjectIO::PS_CONVERSION_DONE ||
      status == ProjectIO::PS_CONVERTING)
    return false;
  if (RefuseMissingPath(path)) return true;
  const std::string name = path.string();
  const char *reason = invalid;
  if (status == ProjectIO::PS_PROJECTFILE_WAS_CREATED_BY_NEWER_VERSION_OF_ORVANTA)
    reason = "it was made by a newer version of Orvanta";
  else if (status == ProjectIO::PS_CONVERSION_WAS_INTERRUPTED)
    reason = "it is incomplete or damaged (its conversion did not finish)";
  PyErr_Format(PyExc_RuntimeError, "Can not open project %s: %s", name.c_str(), reason);
  return true;
}

}  // namespace ovpy
%}
%exception ProjectIO::OpenProject OV_PY_CHECKED_CALL(ovpy::RefuseMissingPath(arg1),ovpy::RefuseUnopenedProject(result, arg1))
%exception ProjectIO::OpenProjectWithKey OV_PY_CHECKED_CALL(ovpy::RefuseMissingPath(arg1),
    ovpy::RefuseUnopenedProject(result, arg1, "the key does not open it"))
%exception ProjectIO::OpenVirurivedo OV_PY_CHECKED_CALL(ovpy::RefuseMissingPath(arg1),
    ovpy::RefuseUnopenedProject(result, arg1, "it does not describe a block tree the engine can read"))
%include "declarations/projectio.i"
// The raster's type is an enumeration, declared with the raster class further on.
%apply int { Raster::DataType };
OV_PROJECT_DATA_TYPE_FUNCTIONS
%clear Raster::DataType;

// A closed handle holds no project: its members are refused with ValueError naming the
// project it held (kept at its closing) instead of reaching none. Closing it again and freeing
// it stay allowed.
%{
#include <map>
namespace ovpy {

// The project file each closed handle held, by handle: kept until the handle is freed.
inline std::map<const ProjectIO::Project *, std::string> &ClosedProjects() {
  static auto *closed = new std::map<const ProjectIO::Project *, std::string>;
  return *closed;
}

// Keeps the project file of `project` ahead of its closing (false: nothing to raise).
inline bool RememberClosing(ProjectIO::Project *project, std::string &file) {
  if (project && !project->IsEmpty()) file = project->GetPathToOvgFile().string();
  return false;
}

inline bool MarkClosed(ProjectIO::Project *project, const std::string &file) {
  if (project && !file.empty()) ClosedProjects()[project] = file;
  return false;
}

// Sets ValueError for a member of an empty handle.
inline void RefuseClosedProject(const ProjectIO::Project *project, const char *symbol) {
  const auto it = ClosedProjects().find(project);
  if (it != ClosedProjects().end())
    PyErr_Format(PyExc_ValueError, "in method '%s': the project %s is closed", symbol,
                 it->second.c_str());
  else
    PyErr_Format(PyExc_ValueError, "in method '%s': the handle holds no project", symbol);
}

}  // namespace ovpy
%}
%exception ProjectIO::Project::Close {
  std::string closing;
  OV_PY_CHECKED_CALL(ovpy::RememberClosing(arg1, closing), ovpy::MarkClosed(arg1, closing))
}
%exception ProjectIO::Project::~Project {
  ovpy::ClosedProjects().erase(arg1);
  OV_PY_EXCEPTION_BODY()
}
%typemap(check, noblock=1) ProjectIO::Project *self {
  if ($1 && !ovpy::IsDestructor("$symname") && std::string_view("$symname") != "Project_Close" &&
      $1->IsEmpty()) {
    ovpy::RefuseClosedProject($1, "$symname");
    SWIG_fail;
  }
}
/* `GetBlock` gives a block or raises: one not in memory is loaded and waited for when `load`
 * is true (the call blocks until the read ends), and refused with LookupError when it is
 * false; a block outside the project raises IndexError, one whose read failed, or a project
 * that serves no blocks, RuntimeError.
 */
%{
namespace ovpy {

// True, with the Python error set, when `GetBlock(frame, block, load)` of `project` gave
// `raster` empty and no block follows; a block that a wait brings is placed in `raster`.
inline bool RefuseMissingBlock(Raster &raster, ProjectIO::Project &project, int frame, int block,
                               bool load) {
  if (raster.GetSize() != glm::ivec3(0)) return false;
  const ProjectIO::ProjectStatus status = project.GetStatus();
  if (status != ProjectIO::PS_VALID && status != ProjectIO::PS_CONVERTING) {
    PyErr_Format(PyExc_RuntimeError, "Can not read block %d of frame %d: the project serves no blocks (status %d)",
                 block, frame, int(status));
    return true;
  }
  if (!project.DoesBlockExist(frame, block)) {
    PyErr_Format(PyExc_IndexError, "The project has no block %d in frame %d", block, frame);
    return true;
  }
  if (!load) {
    PyErr_Format(PyExc_LookupError,
                 "Block %d of frame %d is not in memory: GetBlock(frame, block, True) loads it",
                 block, frame);
    return true;
  }
  PyThreadState *released = PyEval_SaveThread();
  project.Wait();
  raster = project.GetBlock(frame, block, true);
  if (raster.GetSize() == glm::ivec3(0)) {
    project.Wait();
    raster = project.GetBlock(frame, block, false);
  }
  PyEval_RestoreThread(released);
  if (raster.GetSize() != glm::ivec3(0)) return false;
  PyErr_Format(PyExc_RuntimeError, "Can not read block %d of frame %d of the project", block, frame);
  return true;
}

}  // namespace ovpy
%}
%exception ProjectIO::Project::GetBlock OV_PY_CHECKED_CALL(false, ovpy::RefuseMissingBlock(result, *arg1, arg2, arg3, arg4))
%include "declarations/project.i"
// The sample mapping the project's conversion recorded (readers.i gives its form).
%{
#include "foundation/voxels/readers/sourceformats.h"
%}
%feature("docstring") ProjectIO::Project::GetSampleMapping "How the project's samples stand for its source file's values, as its conversion recorded it: a dict of signedShift, widening, slope and intercept (real value = (sample / widening - signedShift) * slope + intercept).";
%extend ProjectIO::Project {
  PyObject *GetSampleMapping() { return ovpy::SampleMappingDict(ReadSampleMapping(*$self)); }
}
