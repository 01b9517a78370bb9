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

%module(docstring="Orvanta's engine in Python: projects (open, read blocks, import and export annotations),\n"
"image readers and their data providers (TIFF, PNG, JPEG, DICOM, Imaris, OME-Zarr, CZI, LIF),\n"
"conversion into projects, rasters to and from numpy arrays, libraries and presentations.\n\n"
"`ovpy` holds the classes; `_ovpy` the flat functions beneath them. Paths are taken as str,\n"
"bytes or os.PathLike; lists as the module's lists or any Python sequence. Errors of the\n"
"engine raise RuntimeError with its one line; reads outside what a source holds raise\n"
"IndexError or ValueError; a closed project raises ValueError.") ovpy

%feature("flatnested");
// Every function and class documents its signature (with its argument and result types);
// the main classes also say what they are.
%feature("autodoc", "1");
%feature("docstring") ProjectIO::Project "A project handle: its blocks, geometry, annotations and measurements; copies share one project.";
%feature("docstring") Raster "A 3-D block of voxels of one sample type with one to four channels.";
%feature("docstring") boost::filesystem::path "A file-system path; functions that take one also take str and os.PathLike.";
%feature("docstring") TIFFReader "Reads TIFF and OME-TIFF stacks page by page.";
%feature("docstring") ProjectIO::CoordinateFrame "The frame that places a project's voxels in the world: origin, axes and voxel size.";
%feature("docstring") DataProvider "A volume source as the open functions answer it: its size, time points, sample type and channels, and ReadBlock of any box it holds (plane readers: whole planes).";
%feature("docstring") IReader "The interface of every volume source: size, time points, sample type, channels, and blocks read as rasters.";
%feature("docstring") IReaderPtr "A shared handle on a volume source, as DataProvider.GetReader answers it.";
%feature("docstring") Operator "A filter over another source: reads its blocks and changes them (the subclasses say how).";
%feature("docstring") ChannelCombiner2 "A source whose channels are those of two sources, side by side.";
%feature("docstring") ChannelCombiner3 "A source whose channels are those of three sources, side by side.";
%feature("docstring") ChannelCombiner4 "A source whose channels are those of four sources, side by side.";
%feature("docstring") ChannelExtracter "A source of one channel of another source.";
%feature("docstring") ColorInverse "A source whose samples are another source's inverted within their type's range.";
%feature("docstring") ConverterTo16Bit "A source of another source's samples as 16-bit ones.";
%feature("docstring") ConverterToFloat "A source of another source's samples as 32-bit floats.";
%feature("docstring") ConvertorTo8Bit "A source of another source's samples as 8-bit ones (each keeps its high byte).";
%feature("docstring") LinearTransform "A source of another source's samples scaled and offset.";
%feature("docstring") ProjectIO::DBAccessor "A project's key-value database: text and typed values under keys.";
%feature("docstring") QF::FileHandle "An open file of the engine's file system (on disk, in memory or in an archive): read, write, seek; copies share the file.";
%feature("docstring") QF::FileSystem "The engine's file system: opening files by location, listing, copying, renaming and deleting them.";
%feature("docstring") QF::IFile "The interface of a file of the engine's file system, and its open modes.";
%feature("docstring") ovpy::Location "Where the engine's file system looks for a file: resources, the working folder, the user's folders.";
%feature("docstring") VolumeLibrary "The user's library of projects, as the window's project list shows it: entries, folders, imports.";
%feature("docstring") LearningModule "A learning module: a titled list of exercises read from a module file.";
%feature("docstring") PresentationFile::PresentationFileHeader "The header of a presentation file: title, author, description, dates, tags and preview.";
%feature("docstring") PresentationFile::ExerciseInfo "One exercise of a presentation: its type and the exercise.";
%feature("docstring") ConnectionSettings "How requests reach a service: address, proxy and certificate settings.";
%feature("docstring") Service "A web service the engine talks to, with its address and token.";
%feature("docstring") UrlConnection "One request to a web service and its answer.";
%feature("docstring") glm::tvec2< int,glm::highp > "Two whole numbers x, y.";
%feature("docstring") glm::tvec3< int,glm::highp > "Three whole numbers x, y, z: voxel positions and sizes.";
%feature("docstring") glm::tvec2< float,glm::highp > "Two floats x, y.";
%feature("docstring") glm::tvec3< float,glm::highp > "Three floats x, y, z: positions and voxel sizes.";
%feature("docstring") glm::tvec4< float,glm::highp > "Four floats x, y, z, w: colours and positions.";
%feature("docstring") std::vector< std::string > "A list of texts; functions that take one also take a Python list or tuple.";
%feature("docstring") std::vector< int > "A list of whole numbers; functions that take one also take a Python list or tuple.";
%feature("docstring") std::vector< boost::filesystem::path > "A list of paths; functions that take one also take a Python list or tuple of path-likes.";
%feature("docstring") std::vector< uint8_t > "A list of bytes.";
%feature("docstring") std::vector< glm::vec4 > "A list of vec4.";
%feature("docstring") std::vector< glm::ivec2 > "A list of ivec2.";
%feature("docstring") std::vector< VolumeLibrary::LibraryEntry > "A list of the volume library's entries.";
%feature("docstring") std::vector< LearningModule > "A list of learning modules; functions that take one also take a Python list or tuple.";
%feature("docstring") std::vector< PresentationFile::NarrationProject > "A list of the projects a presentation needs; functions that take one also take a Python list or tuple.";
%feature("docstring") std::vector< PresentationFile::SupplementaryFile > "A list of a presentation's supplementary files; functions that take one also take a Python list or tuple.";
%feature("docstring") std::vector< PresentationFile::PresentationItemType > "A list of a presentation's item types, in its order; functions that take one also take a Python list or tuple.";
%feature("docstring") std::vector< PresentationFile::Narration > "A list of narrations; functions that take one also take a Python list or tuple.";
%feature("docstring") std::pair< int,int > "A pair of whole numbers.";
%feature("docstring") std::map< std::string,int > "A dictionary of texts to whole numbers.";
%feature("docstring") std::map< std::string,std::pair< int,int > > "A dictionary of texts to pairs of whole numbers.";
%feature("docstring") ApplyTransform "A source of `source`'s samples times `scale` plus `offset`.";
%feature("docstring") BoostInit "Sets the process's path locale to UTF-8, as the engine does at start-up.";
%feature("docstring") Combine2 "A source whose channels are those of the sources given, side by side.";
%feature("docstring") Combine3 "A source whose channels are those of the sources given, side by side.";
%feature("docstring") Combine4 "A source whose channels are those of the sources given, side by side.";
%feature("docstring") ConvertTo16Bit "A source of `source`'s samples as 16-bit ones.";
%feature("docstring") ConvertTo8Bit "A source of `source`'s samples as 8-bit ones (each keeps its high byte).";
%feature("docstring") ConvertToFloat "A source of `source`'s samples as 32-bit floats.";
%feature("docstring") CreateTestProject "A project in memory, for scripts that try the project calls without a file.";
%feature("docstring") ExtractChannel "A source of channel `channel` (from 0) of `source`.";
%feature("docstring") GenerateKey "Writes the signing request of `project` into `folder` and answers its text.";
%feature("docstring") Invert "A source of `source`'s samples inverted within their type's range.";
%feature("docstring") SLIC "Supervoxels of `image` inside `foreground`: a raster of labels, each one connected piece.";
%feature("docstring") boost::filesystem::exists "Whether something is at the path.";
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
// `ovpy.path` is made from any path-like text (a str, bytes, pathlib.Path or another
// `ovpy.path`) and is itself os.PathLike, so that open(), os.fspath() and pathlib take it.
%apply std::string const &PATH_TEXT { std::string const &text };
%extend boost::filesystem::path {
%pythoncode %{
    def __fspath__(self):
        return self.string()
%}
}
%include "declarations/path.i"
%clear std::string const &text;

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
