/* How values cross into Python, beyond what SWIG's Python module does itself.
 *
 * - `None`, or an object that was already destroyed, as the object of a member function is
 *   refused with the argument-1 TypeError instead of calling the member on no object.
 *   Destructors and field setters take it and do nothing. A destructor frees only what
 *   Python owns and empties the handle it was given, so a later use of that handle is
 *   refused rather than reaching freed memory.
 * - An exception leaving an engine member becomes RuntimeError with its text; exhausted
 *   memory (`std::bad_alloc`, `std::length_error`) becomes MemoryError. Containers keep
 *   their IndexError and ValueError.
 * - Borrowed handles (an element of a container, the path that `append` answers) keep their
 *   owner's Python object alive and carry the owner's change count. Once the owner's storage
 *   may have moved or shrunk, or the owner was freed, any use of the handle raises
 *   ValueError "element reference is stale: its container was changed". Positions in
 *   containers follow the same counts (containers.i, pyiterators.swg).
 * - Results of the few types that have no Python class but are still the caller's to free
 *   (a project's memory reserver, its SWC transform) are destroyed when dropped.
 * - The flat module `_ovpy` frees what it owns without the class module `ovpy`: the module
 *   learns at import which delete function belongs to which class, and an owned object
 *   whose class was never registered by `ovpy` is freed through it when dropped.
 * - The glm vectors print as their class and components (`ivec3(256, 256, 132)`), with or
 *   without `ovpy`.
 *
 * Everything here runs with the interpreter lock held, on the calling Python thread.
 */

%runtime %{
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <stdexcept>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace ovpy {

// --- change counts
// An owner (a container, or any object that handed out a borrowed handle or a position) has
// an entry once it handed one out. The entry takes a new value whenever the owner's storage
// may have moved, shrunk or been freed; a handle that recorded another value is stale. A
// freed owner loses its entry, so an address reused by a new object never revives an old
// handle. The tables live until the process ends: objects are still released while the
// interpreter shuts down.
inline std::unordered_map<const void *, uint64_t> &Generations() {
  static auto *table = new std::unordered_map<const void *, uint64_t>;
  return *table;
}

inline uint64_t Track(const void *owner) {
  static uint64_t counter = 0;
  auto added = Generations().try_emplace(owner, 0);
  if (added.second) added.first->second = ++counter;
  return added.first->second;
}

inline bool Fresh(const void *owner, uint64_t generation) {
  const auto entry = Generations().find(owner);
  return entry != Generations().end() && entry->second == generation;
}

inline void Changed(const void *owner) {
  const auto entry = Generations().find(owner);
  if (entry == Generations().end()) return;
  Generations().erase(entry);
  Track(owner);
}

inline void Forget(const void *owner) {
  Generations().erase(owner);
}

// --- exceptions that the wrappers turn into Python errors
struct StalePosition {};    // ValueError "stale container position"
struct ForeignPosition {};  // the argument-2 TypeError of the operation
struct PythonError {};      // a Python exception is already set
struct EmptyContainer {     // IndexError `what`
  const char *what;
};

// --- borrowed handles
struct Borrowed {
  const void *owner;
  uint64_t generation;
  PyObject *holder;  // strong reference to the owner's Python object
};

inline std::unordered_map<SwigPyObject *, Borrowed> &BorrowedHandles() {
  static auto *table = new std::unordered_map<SwigPyObject *, Borrowed>;
  return *table;
}

// Records that `result`, a handle that does not own its object, points into what `holder`
// owns at `owner`: the handle keeps `holder` alive and works while `owner` is unchanged.
inline void Borrow(PyObject *result, PyObject *holder, const void *owner) {
  SwigPyObject *handle = result ? SWIG_Python_GetSwigThis(result) : 0;
  if (!handle || (handle->own & SWIG_POINTER_OWN) || !holder) return;
  Py_INCREF(holder);
  const Borrowed entry = {owner, Track(owner), holder};
  auto added = BorrowedHandles().try_emplace(handle, entry);
  if (!added.second) {
    PyObject *previous = added.first->second.holder;
    added.first->second = entry;
    Py_DECREF(previous);
  }
}

const char *const kStaleReference = "element reference is stale: its container was changed";

// Set when a conversion met a stale borrowed handle: the error raised for that argument is
// the stale-reference ValueError, whatever message the wrapper would have composed.
inline int &StalePending() {
  static int pending = 0;
  return pending;
}

inline int ConvertPtrAndOwn(PyObject *obj, void **ptr, swig_type_info *ty, int flags,
                            int *own) {
  const int res = SWIG_Python_ConvertPtrAndOwn(obj, ptr, ty, flags, own);
  if (SWIG_IsOK(res) && obj != Py_None && !BorrowedHandles().empty()) {
    SwigPyObject *handle = SWIG_Python_GetSwigThis(obj);
    const auto entry = handle ? BorrowedHandles().find(handle) : BorrowedHandles().end();
    if (entry != BorrowedHandles().end() &&
        !Fresh(entry->second.owner, entry->second.generation)) {
      if (ptr) *ptr = 0;
      StalePending() = 1;
      return SWIG_ValueError;
    }
  }
  if (SWIG_IsOK(res)) StalePending() = 0;
  return res;
}

inline void SetError(int code, const char *message) {
  if (StalePending()) {
    StalePending() = 0;
    PyErr_SetString(PyExc_ValueError, kStaleReference);
    return;
  }
  SWIG_Python_SetErrorMsg(SWIG_Python_ErrorType(code), message);
}

inline void RaiseOrModifyTypeError(const char *message) {
  if (StalePending()) {
    StalePending() = 0;
    PyErr_SetString(PyExc_ValueError, kStaleReference);
    return;
  }
  SWIG_Python_RaiseOrModifyTypeError(message);
}

// --- the object of a member function
constexpr bool IsDestructor(std::string_view symbol) {
  return symbol.substr(0, 7) == "delete_";
}

constexpr bool IsFieldSetter(std::string_view symbol) {
  return symbol.size() > 4 && symbol.substr(symbol.size() - 4) == "_set";
}

inline int ConvertSelf(PyObject *obj, void **ptr, swig_type_info *ty, std::string_view symbol) {
  if (IsDestructor(symbol)) {
    int own = 0;
    int res = ConvertPtrAndOwn(obj, ptr, ty, 0, &own);
    if (!SWIG_IsOK(res)) return res;
    if (*ptr && (own & SWIG_POINTER_OWN)) {
      Forget(*ptr);
      res = ConvertPtrAndOwn(obj, ptr, ty, SWIG_POINTER_DISOWN | SWIG_POINTER_CLEAR, 0);
    } else {
      *ptr = 0;  // not Python's to free
    }
    return res;
  }
  const int res = ConvertPtrAndOwn(obj, ptr, ty, 0, 0);
  if (SWIG_IsOK(res) && !*ptr && !IsFieldSetter(symbol)) return SWIG_TypeError;
  return res;
}

// --- results without a class that are still freed when dropped
inline std::unordered_map<swig_type_info *, void (*)(void *)> &OpaqueDestroyers() {
  static auto *table = new std::unordered_map<swig_type_info *, void (*)(void *)>;
  return *table;
}

inline destructor &PlainDealloc() {
  static destructor dealloc = 0;
  return dealloc;
}

template <class T>
void Destroy(void *object) {
  delete static_cast<T *>(object);
}

// --- classes of the flat module
// The module's delete function of each class, by the class's type; filled at import by
// RegisterFlatDestroyers. A class registered by `ovpy` has a destroyer of its own (its
// client data), which takes precedence.
inline std::unordered_map<swig_type_info *, PyObject *> &FlatDestroyers() {
  static auto *table = new std::unordered_map<swig_type_info *, PyObject *>;
  return *table;
}

// While set, a class's registration only reports the type it would register (Probed)
// instead of registering the class.
inline int &Probing() {
  static int probing = 0;
  return probing;
}

inline swig_type_info *&Probed() {
  static swig_type_info *type = 0;
  return type;
}

inline SwigPyClientData *NewClientData(PyObject *klass) {
  return Probing() ? 0 : SwigPyClientData_New(klass);
}

inline void TypeNewClientData(swig_type_info *type, SwigPyClientData *data) {
  if (Probing()) {
    Probed() = type;
    return;
  }
  SWIG_TypeNewClientData(type, data);
}

// Pairs every class's registration function ("X_swigregister") with its delete function
// ("delete_X") in the module's dictionary: the registration names the class's type.
inline void RegisterFlatDestroyers(PyMethodDef *methods, PyObject *dictionary) {
  constexpr std::string_view suffix = "_swigregister";
  PyObject *arguments = PyTuple_Pack(1, Py_None);
  if (!arguments) return;
  for (PyMethodDef *method = methods; method->ml_name; ++method) {
    const std::string_view name = method->ml_name;
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
      continue;
    const std::string deleter = "delete_" + std::string(name.substr(0, name.size() - suffix.size()));
    PyObject *destroy = PyDict_GetItemString(dictionary, deleter.c_str());
    if (!destroy || !PyCFunction_Check(destroy) || !(PyCFunction_GetFlags(destroy) & METH_O))
      continue;
    Probing() = 1;
    Probed() = 0;
    PyObject *result = method->ml_meth(0, arguments);
    Probing() = 0;
    Py_XDECREF(result);
    if (!Probed()) continue;
    Py_INCREF(destroy);
    FlatDestroyers()[Probed()] = destroy;
  }
  Py_DECREF(arguments);
}

// Frees an owned object of a class that `ovpy` did not register through the module's delete
// function, as SWIG frees one whose class it knows; false when the type has none.
inline bool DestroyFlat(PyObject *object) {
  SwigPyObject *handle = (SwigPyObject *)object;
  const auto entry = FlatDestroyers().find(handle->ty);
  if (entry == FlatDestroyers().end()) return false;
  PyObject *type = 0, *value = 0, *traceback = 0;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject *result = PyCFunction_GetFunction(entry->second)(PyCFunction_GetSelf(entry->second), object);
  if (!result) PyErr_WriteUnraisable(entry->second);
  Py_XDECREF(result);
  PyErr_Restore(type, value, traceback);
  return true;
}

// --- printing values
// A float as Python prints one, in the fewest digits that read back as the same float:
// positional from 1e-4 up to below 1e16 (10.0, 0.0001), in exponent form outside (1e+16).
inline void AppendComponent(std::string &text, float value) {
  if (value != value) {
    text += "nan";
    return;
  }
  if (value == std::numeric_limits<float>::infinity() || value == -std::numeric_limits<float>::infinity()) {
    text += value < 0 ? "-inf" : "inf";
    return;
  }
  char digits[32];
  for (int precision = 1; precision <= 9; ++precision) {
    std::snprintf(digits, sizeof digits, "%.*e", precision - 1, (double)value);
    if (std::strtof(digits, 0) == value) break;
  }
  const char *exponentMark = std::strchr(digits, 'e');
  const int exponent = std::atoi(exponentMark + 1);
  if (exponent < -4 || exponent >= 16) {
    text += digits;
    return;
  }
  const char *first = digits;
  if (*first == '-') {
    text += '-';
    ++first;
  }
  std::string mantissa;
  for (const char *c = first; c != exponentMark; ++c)
    if (*c != '.') mantissa += *c;
  const int whole = exponent + 1;  // digits before the point
  if (whole <= 0) {
    text += "0." + std::string(-whole, '0') + mantissa;
  } else if (whole >= (int)mantissa.size()) {
    text += mantissa + std::string(whole - mantissa.size(), '0') + ".0";
  } else {
    text += mantissa.substr(0, whole) + "." + mantissa.substr(whole);
  }
}

inline void AppendComponent(std::string &text, int value) {
  text += std::to_string(value);
}

template <class Vector>
std::string FormatVector(const char *name, const void *object) {
  const Vector &vector = *static_cast<const Vector *>(object);
  std::string text = name;
  text += '(';
  for (int i = 0; i < (int)Vector::length(); ++i) {
    if (i) text += ", ";
    AppendComponent(text, vector[i]);
  }
  return text + ')';
}

struct Printer {
  const char *name;
  std::string (*format)(const char *name, const void *object);
};

inline std::unordered_map<swig_type_info *, Printer> &Printers() {
  static auto *table = new std::unordered_map<swig_type_info *, Printer>;
  return *table;
}

template <class Vector>
void PrintAs(swig_type_info *type, const char *name) {
  Printers()[type] = Printer{name, FormatVector<Vector>};
}

inline reprfunc &PlainRepr() {
  static reprfunc repr = 0;
  return repr;
}

// Takes the place of the wrapper object's representation: a value with a printer prints
// its contents, unless it is a borrowed handle gone stale (its contents may have moved).
inline PyObject *Repr(PyObject *object) {
  SwigPyObject *handle = (SwigPyObject *)object;
  const auto printer = handle->ptr ? Printers().find(handle->ty) : Printers().end();
  if (printer != Printers().end()) {
    const auto borrowed = BorrowedHandles().find(handle);
    if (borrowed == BorrowedHandles().end() ||
        Fresh(borrowed->second.owner, borrowed->second.generation)) {
      try {
        return PyUnicode_FromString(printer->second.format(printer->second.name, handle->ptr).c_str());
      } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
      }
    }
  }
  return PlainRepr()(object);
}

// Takes the place of the wrapper object's deallocation: drops what a borrowed handle holds
// and frees an owned object whose type has a destroyer but no class.
inline void Dealloc(PyObject *object) {
  SwigPyObject *handle = (SwigPyObject *)object;
  PyObject *holder = 0;
  if (!BorrowedHandles().empty()) {
    const auto entry = BorrowedHandles().find(handle);
    if (entry != BorrowedHandles().end()) {
      holder = entry->second.holder;
      BorrowedHandles().erase(entry);
    }
  }
  if (handle->own == SWIG_POINTER_OWN && handle->ty && handle->ptr) {
    SwigPyClientData *data = (SwigPyClientData *)handle->ty->clientdata;
    if (!(data && data->destroy)) {
      const auto destroyer = OpaqueDestroyers().find(handle->ty);
      bool destroyed = false;
      if (destroyer != OpaqueDestroyers().end()) {
        Forget(handle->ptr);
        destroyer->second(handle->ptr);
        destroyed = true;
      } else {
        destroyed = DestroyFlat(object);
      }
      if (destroyed) {
        // As SWIG's own deallocation does for an object it owned: the object no longer holds
        // the module's runtime data.
        handle->own = 0;
        Py_XDECREF(Swig_Capsule_global);
      }
    }
  }
  PlainDealloc()(object);
  Py_XDECREF(holder);
}

}  // namespace ovpy

// Every conversion and every error report below goes through the functions above.
#undef SWIG_ConvertPtr
#define SWIG_ConvertPtr(obj, pptr, type, flags) ovpy::ConvertPtrAndOwn(obj, pptr, type, flags, 0)
#undef SWIG_ConvertPtrAndOwn
#define SWIG_ConvertPtrAndOwn(obj, pptr, type, flags, own) \
  ovpy::ConvertPtrAndOwn(obj, pptr, type, flags, own)
#undef SWIG_Error
#define SWIG_Error(code, msg) ovpy::SetError(code, msg)
#define SWIG_Python_RaiseOrModifyTypeError ovpy::RaiseOrModifyTypeError
// Class registrations go through the functions above, so that the module can ask one for
// its type without registering it.
#undef SWIG_NewClientData
#define SWIG_NewClientData(obj) ovpy::NewClientData(obj)
#define SWIG_TypeNewClientData ovpy::TypeNewClientData
%}

%init %{
  ovpy::PlainDealloc() = SwigPyObject_dealloc;
  SwigPyObject_dealloc_hook = ovpy::Dealloc;
  ovpy::PlainRepr() = (reprfunc)SwigPyObject_repr;
  SwigPyObject_repr_hook = ovpy::Repr;
  ovpy::RegisterFlatDestroyers(SwigMethods, d);
%}

/* --- the object of a member function */
%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, int res = 0) {
  res = ovpy::ConvertSelf($input, &argp, $descriptor, "$symname");
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
}

/* --- exceptions
 * OV_PY_EXCEPTION_BODY(BEFORE) is the exception handling of a wrapper; BEFORE runs inside it,
 * ahead of the call (a container's change guard, containers.i).
 */
%define OV_PY_EXCEPTION_BODY(BEFORE)
{
  try {
    BEFORE
    $action
  } catch (const ovpy::PythonError &) {
    SWIG_fail;
  } catch (const ovpy::StalePosition &) {
    SWIG_exception_fail(SWIG_ValueError, "stale container position");
  } catch (const ovpy::EmptyContainer &e) {
    SWIG_exception_fail(SWIG_IndexError, e.what);
  } catch (const ovpy::ForeignPosition &) {
    SWIG_exception_fail(SWIG_TypeError, "in method '$symname', argument 2 of type 'swig::SwigPyIterator const &'");
  } catch (const std::bad_alloc &) {
    SWIG_exception_fail(SWIG_MemoryError, "out of memory");
  } catch (const std::length_error &e) {
    SWIG_exception_fail(SWIG_MemoryError, e.what());
  } catch (const std::exception &e) {
    SWIG_exception_fail(SWIG_RuntimeError, e.what());
  } catch (...) {
    SWIG_exception_fail(SWIG_RuntimeError, "unknown exception");
  }
}
%enddef

%exception OV_PY_EXCEPTION_BODY()

/* OV_PY_CHECKED_CALL(BEFORE, AFTER): the same handling, with BEFORE run on the arguments
 * ahead of the call and AFTER on the result before it is handed to Python; each raises by
 * setting a Python error and answering true.
 */
%define OV_PY_CHECKED_CALL(BEFORE, AFTER)
{
  try {
    if (BEFORE) SWIG_fail;
    $action
    if (AFTER) SWIG_fail;
  } catch (const ovpy::PythonError &) {
    SWIG_fail;
  } catch (const std::bad_alloc &) {
    SWIG_exception_fail(SWIG_MemoryError, "out of memory");
  } catch (const std::length_error &e) {
    SWIG_exception_fail(SWIG_MemoryError, e.what());
  } catch (const std::exception &e) {
    SWIG_exception_fail(SWIG_RuntimeError, e.what());
  } catch (...) {
    SWIG_exception_fail(SWIG_RuntimeError, "unknown exception");
  }
}
%enddef

/* --- a copy handed to Python: running out of memory while making it is an error too */
%typemap(out, noblock=1) SWIGTYPE {
  try {
    %set_output(SWIG_NewPointerObj(%new_copy($1, $ltype), $&descriptor, SWIG_POINTER_OWN | %newpointer_flags));
  } catch (const std::bad_alloc &) {
    SWIG_exception_fail(SWIG_MemoryError, "out of memory");
  }
}

/* --- nested classes are flattened and drop their outer class's name */
%define OV_NESTED_NAME(Outer, Inner)
%enddef
