/* The project-file functions and the project handle (`IsAProjectFile` to `Project` in the
 * table).
 */

%{
#include "projectfileio/dbaccessor.h"
#include "projectfileio/index.h"
%}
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

%include "declarations/projectio.i"
// The raster's type is an enumeration, declared with the raster class further on.
%apply int { Raster::DataType };
OV_PROJECT_DATA_TYPE_FUNCTIONS
%clear Raster::DataType;

// A closed handle holds no project: its members are refused as for a destroyed object instead
// of reaching none. Closing it again and freeing it stay allowed.
%typemap(check, noblock=1) ProjectIO::Project *self {
  if ($1 && !ovpy::IsDestructor("$symname") && std::string_view("$symname") != "Project_Close" &&
      $1->IsEmpty()) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument 1 of type '$1_type'");
  }
}
%include "declarations/project.i"
