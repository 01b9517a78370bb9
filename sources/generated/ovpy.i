/* The Python module of the engine: `_ovpy` (the flat functions, types and constants) and its
 * companion class module `ovpy`, generated at build time.
 *
 * The engine classes come from the declaration files shared with the managed host
 * (declarations/); what is Python's alone is in python/: its conventions, the change counts of
 * its containers and the patched container and position runtime. The module's table lists
 * its functions in the order in which this file meets the classes, so classes are declared
 * here in the table's order, and rows that later wrappers add go in their place. Members of
 * shared declarations that Python does not offer yet are ignored below.
 *
 * Constants of engine classes that have no Python class yet are declared as plain constants
 * from the engine's own values; each gives way to its class's enumeration once that class is
 * wrapped.
 */

%module ovpy

%feature("flatnested");
// Every function and class documents its signature (with its argument and result types);
// the main classes also say what they are.
%feature("autodoc", "1");
%feature("docstring") ProjectIO::Project "A project handle: its blocks, geometry, annotations and measurements; copies share one project.";
%feature("docstring") Raster "A 3-D block of voxels of one sample type with one to four channels.";
%feature("docstring") boost::filesystem::path "A file-system path; functions that take one also take str and os.PathLike.";
%feature("docstring") TIFFReader "Reads TIFF and OME-TIFF stacks page by page.";
%feature("docstring") ProjectIO::CoordinateFrame "The frame that places a project's voxels in the world: origin, axes and voxel size.";
// The other classes and functions say what they are in the first sentence of their headers'
// contract comments (generated at build time by scripts/python-docstrings.py).
%include "docstrings.i"

%include <std_string.i>
%include <stdint.i>
%include "python/conventions.i"
%include "python/containers.i"
%include "python/paths.i"

// The position type, `SwigPyIterator`, leads the table: the container library declares it.
%include <std_vector.i>
%include <std_map.i>
%include <std_pair.i>

/* --- paths: `exists` stands before the path class */
%{
#include <boost/filesystem/operations.hpp>
%}
namespace boost {
namespace filesystem {
class path;
}
}  // namespace boost
namespace fs {
typedef boost::filesystem::path path;
}
namespace boost {
namespace filesystem {
bool exists(fs::path const &p);
}
}  // namespace boost

// A path that `append`, `normalize` or `remove_leaf` answers is the same path again: it keeps
// its owner alive and goes stale when that is freed.
%typemap(ret, noblock=1) boost::filesystem::path &append, boost::filesystem::path &normalize,
    boost::filesystem::path &remove_leaf {
  ovpy::Borrow($result, $self, arg1);
}
%include "declarations/path.i"

%include "declarations/dbaccessor.i"
// The precisions are template arguments only.
%ignore glm::highp;
%ignore glm::mediump;
%ignore glm::lowp;
%include "declarations/glm.i"

/* --- image readers, conversion and the IPC dialer */
%include "module/readers.i"
%include "module/conversion.i"
%include "module/dialer.i"

/* --- `cvar`: the module's own copy of the learning-module version. Scripts may change what
 * the module reports; nothing in the engine reads it.
 */
%{
#include "foundation/learningmodules/learningmodule.h"
namespace ovpy {
int k_learningModuleVersion = ::k_learningModuleVersion;
}
%}
// Messages name the variable as scripts know it, without the namespace.
%typemap(varin, fragment=SWIG_AsVal_frag(int)) int k_learningModuleVersion {
  int value;
  int res = SWIG_AsVal(int)($input, &value);
  if (!SWIG_IsOK(res)) {
    %variable_fail(res, "$type", "k_learningModuleVersion");
  }
  $1 = value;
}
namespace ovpy {
int k_learningModuleVersion;
}

/* --- libraries and presentations, filters, project files and projects, frames, rasters,
 * requests, the embedded-Python helpers and files */
%include "module/libraries.i"
%include "module/filters.i"
%include "module/projects.i"
%include "module/frames.i"
%include "module/rasters.i"
%include "module/requests.i"
%include "module/embedding.i"
%include "module/files.i"

/* --- text and paths convert as UTF-8 */
%{
#include "qfframework/stringconversions.h"
%}
void BoostInit();

/* --- containers */
%template(VolumeLibraryList) std::vector< VolumeLibrary::LibraryEntry >;
%template(Vec4List) std::vector< glm::vec4 >;
%template(ByteList) std::vector< uint8_t >;
%template(StringList) std::vector< std::string >;
%template(PathList) std::vector< boost::filesystem::path >;
%template(IntList) std::vector< int >;
%template(IntPair) std::pair< int,int >;
%template(StringIntMap) std::map< std::string,int >;
%template(StringIntPairMap) std::map< std::string,std::pair< int,int > >;
%include "module/readerpointer.i"
%template(IVec2List) std::vector< glm::ivec2 >;
%template(LearningModuleList) std::vector< LearningModule >;
%template(NarrationProjectList) std::vector< PresentationFile::NarrationProject >;
%template(SupplementaryFileList) std::vector< PresentationFile::SupplementaryFile >;
%template(PresentationItemTypeList) std::vector< PresentationFile::PresentationItemType >;
%template(NarrationList) std::vector< PresentationFile::Narration >;

// The ownership flag a shared pointer's proxy passes when it gives its object away.
%constant int SHARED_PTR_DISOWN = 0;

%init %{
  // A project's memory reserver and its SWC transform reach Python without a class, as does
  // the error that positions of different kinds raise: they are freed when dropped all the
  // same.
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_MemoryReserver] = ovpy::Destroy<MemoryReserver>;
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_glm__mat4] = ovpy::Destroy<glm::mat4>;
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_std__invalid_argument] = ovpy::Destroy<std::invalid_argument>;
  // The vectors print as their class and components.
  ovpy::PrintAs<glm::ivec2>(SWIGTYPE_p_glm__tvec2T_int_glm__highp_t, "ivec2");
  ovpy::PrintAs<glm::ivec3>(SWIGTYPE_p_glm__tvec3T_int_glm__highp_t, "ivec3");
  ovpy::PrintAs<glm::vec2>(SWIGTYPE_p_glm__tvec2T_float_glm__highp_t, "vec2");
  ovpy::PrintAs<glm::vec3>(SWIGTYPE_p_glm__tvec3T_float_glm__highp_t, "vec3");
  ovpy::PrintAs<glm::vec4>(SWIGTYPE_p_glm__tvec4T_float_glm__highp_t, "vec4");
%}
