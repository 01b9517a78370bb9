/* Presentation files, learning modules, the volume and presentation libraries and their
 * entries (`PresentationFileWriter` to `PresentationEntry` in the table).
 *
 * A field of a class type answers a handle on the field inside its object: the handle keeps
 * the object alive. Assigning a list field may move the list's storage, as any change of the
 * list may, so the element references and positions taken from it go stale.
 */

%{
#include "foundation/learningmodules/learningmoduleloader.h"
#include "presentations/presentationfilewriter.h"
%}

// The lists a presentation is written from take the module's lists or any Python sequence of
// their items (python/paths.i).
OV_PY_OBJECT_LIST_FROM_SEQUENCE(PresentationFile::NarrationProject, projects)
OV_PY_OBJECT_LIST_FROM_SEQUENCE(PresentationFile::SupplementaryFile, files)
OV_PY_OBJECT_LIST_FROM_SEQUENCE(PresentationFile::Narration, narrations)
OV_PY_OBJECT_LIST_FROM_SEQUENCE(LearningModule, learningModules)
%{
namespace ovpy {
inline bool SequenceItemTypes(PyObject *s, std::vector<PresentationFile::PresentationItemType> &out,
                              const char *symbol, int argument) {
  return SequenceEnums(s, out, symbol, argument);
}
}  // namespace ovpy
%}
OV_PY_LIST_FROM_SEQUENCE(std::vector< PresentationFile::PresentationItemType >, order, ovpy::SequenceItemTypes, "std::vector< enum PresentationFile::PresentationItemType,std::allocator< enum PresentationFile::PresentationItemType > >")

class Raster;
class Core;
class CSharpCallback;
namespace QF {
class FileHandle;
}

%define OV_PY_FIELD_BORROWS(TYPE, FIELD)
%typemap(ret, noblock=1) TYPE *FIELD {
  ovpy::Borrow($result, $self, arg1);
}
%enddef
OV_PY_FIELD_BORROWS(PresentationFile::PresentationFileHeader, header)
OV_PY_FIELD_BORROWS(std::vector< std::string >, tags)
OV_PY_FIELD_BORROWS(QF::FileHandle, preview)
OV_PY_FIELD_BORROWS(std::vector< PresentationFile::NarrationProject >, projects)
OV_PY_FIELD_BORROWS(std::vector< PresentationFile::SupplementaryFile >, files)
OV_PY_FIELD_BORROWS(std::vector< PresentationFile::Narration >, narrations)
OV_PY_FIELD_BORROWS(std::vector< LearningModule >, learningModules)
OV_PY_FIELD_BORROWS(std::vector< PresentationFile::PresentationItemType >, presentationOrder)
OV_PY_FIELD_BORROWS(QF::FileHandle, file)
OV_PY_FIELD_BORROWS(QF::FileHandle, narrationRecording)
OV_PY_FIELD_BORROWS(QF::FileHandle, narrationThumbnail)

// The setter of a class-type field: `None` as the value is refused (there is nothing to copy),
// `None` as the object stores nothing, and a list's change count moves when its storage does.
%define OV_PY_CLASS_FIELD(TYPE)
%typemap(memberin, noblock=1) TYPE {
  if (!$input) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument 2 of type '$1_type *'");
  }
  if (arg1) {
    ovpy::ChangeGuard< TYPE > guard(&$1);
    $1 = *$input;
  }
}
%enddef
OV_PY_CLASS_FIELD(PresentationFile::PresentationFileHeader)
OV_PY_CLASS_FIELD(QF::FileHandle)
OV_PY_CLASS_FIELD(std::vector< std::string >)
OV_PY_CLASS_FIELD(std::vector< PresentationFile::NarrationProject >)
OV_PY_CLASS_FIELD(std::vector< PresentationFile::SupplementaryFile >)
OV_PY_CLASS_FIELD(std::vector< PresentationFile::Narration >)
OV_PY_CLASS_FIELD(std::vector< LearningModule >)
OV_PY_CLASS_FIELD(std::vector< PresentationFile::PresentationItemType >)

%include "declarations/presentationfilewriter.i"
%include "declarations/learningmoduleloader.i"
%include "declarations/learningmodule.i"
%include "declarations/presentationfile.i"
%include "declarations/volumelibrary.i"
%include "declarations/presentationlibrary.i"

%init %{
  // A module's exercises, an exercise's object and the presentation library's entries reach
  // Python without a class; they are freed when dropped all the same.
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_std__vectorT_LearningModule__ExerciseInfo_std__allocatorT_LearningModule__ExerciseInfo_t_t] =
      ovpy::Destroy<std::vector<LearningModule::ExerciseInfo> >;
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_IExercisePtr] = ovpy::Destroy<IExercisePtr>;
  ovpy::OpaqueDestroyers()[SWIGTYPE_p_std__vectorT_PresentationLibrary__PresentationEntry_std__allocatorT_PresentationLibrary__PresentationEntry_t_t] =
      ovpy::Destroy<std::vector<PresentationLibrary::PresentationEntry> >;
%}
