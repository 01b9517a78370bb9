/* How values cross the managed host's boundary, beyond what SWIG's C# module does itself.
 *
 * - A null reference argument is reported as "<type> & type is null" (or "const &"), the
 *   message form the host's proxies and its users know.
 * - Sizes (`size_t`, and the containers' `size_type`) cross as unsigned 32-bit integers: the
 *   host declares them `uint`. A result that does not fit keeps its low 32 bits and is also
 *   logged, since the host cannot tell it was cut.
 * - No C++ exception leaves an export: an escaping exception would abort the host process.
 *   Container exports turn `std::bad_alloc` into the host's out-of-memory exception (the
 *   container is left as it was); the exports of engine classes log "E: <export>: <what>"
 *   and answer 0, null or nothing, with no host exception. An export that answers an object
 *   (by value, by reference or a new one) and fails raises the host's exception as well
 *   (out-of-memory, else the application exception with the text): the proxy the host would
 *   make of its null answer would reach no object at its first use.
 * - A null object (a disposed proxy, or a null handle) is refused by every member export
 *   with the host's null exception, "Attempt to dereference null <class>"; the delete
 *   exports and the field setters take it and do nothing.
 * - A project handle that was closed is refused by every project export but `Close` and the
 *   delete export: the handle no longer holds an implementation to forward to.
 */

%{
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>

#include "ovpy/pythonlibrary.h"
#include "printfunc.h"

namespace {

// One error line for a failed export: "E: <export>: <what>".
void OvExportFailed(const char* exportName, const char* what) {
  PrintFunc(2, "%s: %s", exportName, what);
}

// Exhausted memory: logged, and raised as the host's out-of-memory exception when the export
// returns if `raise` (containers always, other exports when they answer an object).
void OvExportOutOfMemory(const char* exportName, bool raise) {
  OvExportFailed(exportName, "out of memory");
  if (raise) SWIG_CSharpSetPendingException(SWIG_CSharpOutOfMemoryException, "out of memory");
}

// Any other failure: logged, and raised as the host's application exception if `raise`.
void OvExportError(const char* exportName, const char* what, bool raise) {
  OvExportFailed(exportName, what);
  if (raise) SWIG_CSharpSetPendingException(SWIG_CSharpApplicationException, what);
}

// The answer of a failed export whose result is an object: null, marked by its type so that
// the exception handling below can tell such an export from one that answers a number, a
// text or nothing (OvAnswersObject($null)).
struct OvNoObject {
  operator void*() const { return nullptr; }
};
constexpr bool OvAnswersObject() { return false; }
template <class T>
constexpr bool OvAnswersObject(const T&) {
  return false;
}
constexpr bool OvAnswersObject(OvNoObject) { return true; }

// Every member export refuses a null object, except the delete exports and the field
// setters, which take it and do nothing (as the Python module's do): deleting or changing
// nothing is nothing to do.
constexpr bool OvRefusesNullObject(std::string_view symbol) {
  const bool setter = symbol.size() > 4 && symbol.substr(symbol.size() - 4) == "_set";
  return symbol.substr(0, 7) != "delete_" && !setter;
}

// A size as the host receives it: its low 32 bits. One that does not fit is logged.
unsigned int OvLow32(uint64_t value, const char* exportName) {
  if (value > 0xFFFFFFFFull) {
    PrintFunc(2, "%s: %llu does not fit 32 bits", exportName, (unsigned long long)value);
  }
  return (unsigned int)value;
}

// Every project export refuses a closed handle, except the two that are all a closed handle
// still allows.
constexpr bool OvRefusesClosedProject(std::string_view symbol) {
  return symbol != "Project_Close" && symbol != "delete_Project";
}

}  // namespace
%}

/* --- nested classes are flattened and keep their outer class's name: Outer_Inner */
%define OV_NESTED_NAME(Outer, Inner)
%rename(Outer##_##Inner) Outer::Inner;
%enddef

/* --- null objects: the member exports' own object */
%typemap(in, canthrow=1) SWIGTYPE *self %{
  $1 = ($1_ltype)$input;
  if constexpr (OvRefusesNullObject("$symname")) {
    if (!$1) {
      SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "Attempt to dereference null $1_basetype", 0);
      return $null;
    }
  }
%}

/* --- objects answered: a failure answers OvNoObject (see OV_EXPORT_SECTION) */
%typemap(out, null="OvNoObject()") SWIGTYPE *, SWIGTYPE &, SWIGTYPE && %{ $result = (void *)$1; %}
%typemap(out, null="OvNoObject()") SWIGTYPE *const& %{ $result = (void *)*$1; %}

/* --- null references */
%typemap(in, canthrow=1) SWIGTYPE & %{
  $1 = ($1_ltype)$input;
  if (!$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "$1_type type is null", 0);
    return $null;
  }
%}

/* --- sizes: 32 bits at the boundary */
%typemap(ctype) size_t, const size_t & "unsigned int"
%typemap(imtype) size_t, const size_t & "uint"
%typemap(cstype) size_t, const size_t & "uint"
%typemap(in) size_t %{ $1 = (size_t)$input; %}
%typemap(in) const size_t & ($*1_ltype temp) %{ temp = (size_t)$input; $1 = &temp; %}
%typemap(out) size_t %{ $result = OvLow32($1, __func__); %}
%typemap(out) const size_t & %{ $result = OvLow32(*$1, __func__); %}

/* --- raw addresses (voxel rows) cross as the host's native pointer type */
%apply void *VOID_INT_PTR { void * };

/* --- exceptions
 * OV_EXPORT_SECTION(RAISES) sets the exception handling and the allocation failures of the
 * typemaps that allocate (a by-value result, a string argument) for the declarations that
 * follow; with RAISES every `std::bad_alloc` raises the host's out-of-memory exception,
 * without it only those of exports that answer an object do.
 */
%define OV_EXPORT_CATCHES(RAISES)
  catch (const std::bad_alloc&) {
    OvExportOutOfMemory(__func__, RAISES || OvAnswersObject($null));
    return $null;
  } catch (const std::exception& e) {
    OvExportError(__func__, e.what(), OvAnswersObject($null));
    return $null;
  } catch (...) {
    OvExportError(__func__, "unknown exception", OvAnswersObject($null));
    return $null;
  }
%enddef

%define OV_EXPORT_SECTION(RAISES)
%exception %{
  try {
    $action
  } OV_EXPORT_CATCHES(RAISES)
%}

%typemap(out, null="OvNoObject()") SWIGTYPE %{
  try {
    $result = new $1_ltype(SWIG_STD_MOVE($1));
  } catch (const std::bad_alloc&) {
    OvExportOutOfMemory(__func__, RAISES || OvAnswersObject($null));
    return $null;
  }
%}

%typemap(in, canthrow=1) std::string %{
  if (!$input) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "null string", 0);
    return $null;
  }
  try {
    $1.assign($input);
  } catch (const std::bad_alloc&) {
    OvExportOutOfMemory(__func__, RAISES || OvAnswersObject($null));
    return $null;
  }
%}

%typemap(in, canthrow=1) const std::string & ($*1_ltype temp) %{
  if (!$input) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "null string", 0);
    return $null;
  }
  try {
    temp.assign($input);
  } catch (const std::bad_alloc&) {
    OvExportOutOfMemory(__func__, RAISES || OvAnswersObject($null));
    return $null;
  }
  $1 = &temp;
%}
%enddef

/* --- exports that need the embedded Python library (ovpy/pythonlibrary.h)
 * OV_NEEDS_PYTHON(NAME): without the library every overload of NAME logs
 * "E: <export>: Python is not available" and answers 0 or null, raising nothing (the host
 * runs without Python as a matter of course); with it the export runs as a class export,
 * and a refusal of the library (Ovpy::PythonRefusal) is logged the same way.
 * The arguments are checked first, so a null one is still refused with its message.
 */
%define OV_NEEDS_PYTHON(NAME)
%exception NAME %{
  if (!Ovpy::PythonLibrary()) {
    OvExportFailed(__func__, "Python is not available");
    return $null;
  }
  try {
    $action
  } catch (const Ovpy::PythonRefusal& e) {
    OvExportFailed(__func__, e.what());
    return $null;
  } OV_EXPORT_CATCHES(false)
%}
%enddef

%define OV_CONTAINER_EXPORTS
OV_EXPORT_SECTION(true)
%enddef

%define OV_CLASS_EXPORTS
OV_EXPORT_SECTION(false)
%enddef

/* --- closed project handles */
%typemap(in, canthrow=1) ProjectIO::Project *self %{
  $1 = ($1_ltype)$input;
  if constexpr (OvRefusesNullObject("$symname")) {
    if (!$1) {
      SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "Attempt to dereference null $1_basetype", 0);
      return $null;
    }
  }
  if constexpr (OvRefusesClosedProject("$symname")) {
    if ($1->IsEmpty()) {
      OvExportFailed(__func__, "the project is closed");
      return $null;
    }
  }
%}

/* --- values given to the setters of class-type fields, and plain addresses: null refused
 * OV_SETTER_REFUSES_NULL(TYPE, FIELD): the setter of FIELD (of type TYPE) refuses a null value
 * with the host's null exception when its object is live; with a null object it takes
 * nothing, as every setter does.
 * OV_ADDRESS_REFUSES_NULL(TYPE, NAME, MESSAGE): an argument NAME of type TYPE (a pointer) is
 * refused when null, with MESSAGE.
 */
%define OV_SETTER_REFUSES_NULL(TYPE, FIELD)
%typemap(check, canthrow=1) TYPE *FIELD %{
  if (!$1 && arg1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "Attempt to dereference null " #TYPE, 0);
    return $null;
  }
%}
%enddef

%define OV_ADDRESS_REFUSES_NULL(TYPE, NAME, MESSAGE)
%typemap(check, canthrow=1) TYPE NAME %{
  if (!$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, MESSAGE, 0);
    return $null;
  }
%}
%enddef

/* OV_FIELD_ANSWERS_COPY(TYPE, FIELD): the getter of FIELD answers a new copy that the host's
 * proxy owns (and frees), in place of a handle into the object; its setter refuses null.
 */
%define OV_FIELD_ANSWERS_COPY(TYPE, FIELD)
%typemap(csvarout, excode=SWIGEXCODE2) TYPE *FIELD %{
    get {
      global::System.IntPtr cPtr = $imcall;
      $csclassname ret = (cPtr == global::System.IntPtr.Zero) ? null : new $csclassname(cPtr, true);$excode
      return ret;
    } %}
%typemap(out, null="OvNoObject()") TYPE *FIELD %{
  $result = new TYPE(*$1);
%}
OV_SETTER_REFUSES_NULL(TYPE, FIELD)
%enddef
