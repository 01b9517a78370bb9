/* Path arguments: wherever a function takes a `path`, or text that names a file or folder
 * (a `std::string` argument named `path`, `referenceFile`, `directory`, `projectPath`,
 * `projectFile`, `files` (one file, or several a line each) or `descriptionFile`, and the text
 * of `ovpy.path` itself), it also takes what Python users pass
 * for one, a `str`, `bytes` or any `os.PathLike` (`pathlib.Path`, `ovpy.path`), as UTF-8
 * text (bytes as they are). Anything else is refused as before, naming the declared type.
 *
 * Lists: an argument that is a list of texts, paths or whole numbers (`StringList`,
 * `PathList`, `IntList`) also takes any Python sequence of them (a list, a tuple), the items
 * converted as the list's own; a list of files takes path-likes for its texts. Text itself
 * (str, bytes) is no list of texts. An item of the wrong kind is refused naming its index.
 *
 * Overloads that take text in the same place keep taking `str` themselves: the path
 * conversion is tried after the string one.
 */

%runtime %{
#include <climits>
#include <string>
#include <vector>

namespace ovpy {

// Whether `object` is given as text for a path: str, bytes or an object with __fspath__.
inline bool IsPathText(PyObject *object) {
  return PyUnicode_Check(object) || PyBytes_Check(object) ||
         PyObject_HasAttrString(reinterpret_cast<PyObject *>(Py_TYPE(object)), "__fspath__");
}

// The text of a path given as text; false with the Python error set when it has none.
inline bool PathText(PyObject *object, std::string &text) {
  PyObject *spelled = PyOS_FSPath(object);
  if (!spelled) return false;
  bool done = false;
  if (PyUnicode_Check(spelled)) {
    Py_ssize_t length = 0;
    if (const char *bytes = PyUnicode_AsUTF8AndSize(spelled, &length)) {
      text.assign(bytes, size_t(length));
      done = true;
    }
  } else {
    char *bytes = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_AsStringAndSize(spelled, &bytes, &length) == 0) {
      text.assign(bytes, size_t(length));
      done = true;
    }
  }
  Py_DECREF(spelled);
  return done;
}

// Whether `object` is a sequence given for a list argument: any sequence but text and the
// module's own proxies (which convert as they are).
inline bool IsItemSequence(PyObject *object) {
  return PySequence_Check(object) && !PyUnicode_Check(object) && !PyBytes_Check(object) &&
         !PyByteArray_Check(object) && !PyObject_HasAttrString(object, "this");
}

// Sets TypeError naming the item at `index` of argument `argument` of `symbol`.
inline void RefuseItem(const char *symbol, int argument, Py_ssize_t index, const char *kind) {
  PyErr_Format(PyExc_TypeError, "in method '%s', argument %d: item %zd is not %s", symbol,
               argument, index, kind);
}

// The items of a sequence as texts (`asPaths`: as path arguments take them); false with the
// Python error set.
inline bool SequenceTexts(PyObject *sequence, std::vector<std::string> &out, bool asPaths,
                          const char *symbol, int argument) {
  const Py_ssize_t count = PySequence_Size(sequence);
  if (count < 0) return false;
  out.clear();
  out.reserve(size_t(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject *item = PySequence_GetItem(sequence, i);
    if (!item) return false;
    std::string text;
    bool ok = false;
    if (asPaths ? IsPathText(item) : PyUnicode_Check(item) != 0) {
      ok = PathText(item, text);
    } else {
      RefuseItem(symbol, argument, i, asPaths ? "a path (str, bytes or os.PathLike)" : "a str");
    }
    Py_DECREF(item);
    if (!ok) return false;
    out.push_back(std::move(text));
  }
  return true;
}

// The items of a sequence as whole numbers of int's range; false with the Python error set.
inline bool SequenceInts(PyObject *sequence, std::vector<int> &out, const char *symbol,
                         int argument) {
  const Py_ssize_t count = PySequence_Size(sequence);
  if (count < 0) return false;
  out.clear();
  out.reserve(size_t(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject *item = PySequence_GetItem(sequence, i);
    if (!item) return false;
    const bool whole = PyLong_Check(item) != 0;
    const long value = whole ? PyLong_AsLong(item) : 0;
    Py_DECREF(item);
    if (!whole) {
      RefuseItem(symbol, argument, i, "an int");
      return false;
    }
    if (value == -1 && PyErr_Occurred()) return false;
    if (value < INT_MIN || value > INT_MAX) {
      PyErr_Format(PyExc_OverflowError, "in method '%s', argument %d: item %zd is out of range",
                   symbol, argument, i);
      return false;
    }
    out.push_back(int(value));
  }
  return true;
}

}  // namespace ovpy
%}

/* --- text that names a file or folder */
%typemap(in, noblock=1, fragment=SWIG_AsPtr_frag(std::string)) std::string PATH_TEXT (std::string *given = 0, int res = 0) {
  if (ovpy::IsPathText($input)) {
    if (!ovpy::PathText($input, $1)) SWIG_fail;
  } else {
    res = SWIG_AsPtr(std::string)($input, &given);
    if (!SWIG_IsOK(res) || !given) {
      %argument_fail((given ? res : SWIG_TypeError), "std::string", $symname, $argnum);
    }
    $1 = *given;
    if (SWIG_IsNewObj(res)) delete given;
  }
}
%typemap(in, noblock=1, fragment=SWIG_AsPtr_frag(std::string)) std::string const &PATH_TEXT (std::string *given = 0, int res = 0, std::string text) {
  if (ovpy::IsPathText($input)) {
    if (!ovpy::PathText($input, text)) SWIG_fail;
    $1 = &text;
  } else {
    res = SWIG_AsPtr(std::string)($input, &given);
    if (!SWIG_IsOK(res)) {
      %argument_fail(res, "std::string const &", $symname, $argnum);
    }
    if (!given) {
      %argument_nullref("std::string const &", $symname, $argnum);
    }
    text = *given;
    if (SWIG_IsNewObj(res)) delete given;
    $1 = &text;
  }
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STDSTRING, noblock=1, fragment=SWIG_AsPtr_frag(std::string)) std::string PATH_TEXT, std::string const &PATH_TEXT {
  $1 = ovpy::IsPathText($input) || SWIG_CheckState(SWIG_AsPtr(std::string)($input, (std::string **)0));
}
%apply std::string PATH_TEXT { std::string path, std::string referenceFile, std::string directory, std::string projectPath, std::string projectFile };
%apply std::string const &PATH_TEXT { std::string const &path, std::string const &referenceFile, std::string const &directory, std::string const &projectPath, std::string const &files };

/* --- lists given as Python sequences. LIST is the list's type, its items converted by
 * CONVERT(sequence, vector, symbol, argument); SHOWN is the type as refusals name it. */
%define OV_PY_LIST_FROM_SEQUENCE(LIST, NAMES, CONVERT, SHOWN)
%typemap(in, noblock=1) LIST const &NAMES (void *argp = 0, int res = 0, LIST given) {
  if (ovpy::IsItemSequence($input)) {
    if (!CONVERT($input, given, "$symname", $argnum)) SWIG_fail;
    $1 = &given;
  } else {
    res = SWIG_ConvertPtr($input, &argp, $descriptor, %convertptr_flags);
    if (!SWIG_IsOK(res)) {
      %argument_fail(res, SHOWN " const &", $symname, $argnum);
    }
    if (!argp) {
      %argument_nullref(SHOWN " const &", $symname, $argnum);
    }
    $1 = %reinterpret_cast(argp, $ltype);
  }
}
%typemap(in, noblock=1) LIST NAMES (void *argp = 0, int res = 0) {
  if (ovpy::IsItemSequence($input)) {
    if (!CONVERT($input, $1, "$symname", $argnum)) SWIG_fail;
  } else {
    res = SWIG_ConvertPtr($input, &argp, $&descriptor, %convertptr_flags);
    if (!SWIG_IsOK(res)) {
      %argument_fail(res, SHOWN, $symname, $argnum);
    }
    if (!argp) {
      %argument_nullref(SHOWN, $symname, $argnum);
    }
    $1 = *%reinterpret_cast(argp, $&ltype);
  }
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, noblock=1) LIST const &NAMES {
  $1 = ovpy::IsItemSequence($input) || SWIG_CheckState(SWIG_ConvertPtr($input, 0, $descriptor, SWIG_POINTER_NO_NULL));
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, noblock=1) LIST NAMES {
  $1 = ovpy::IsItemSequence($input) || SWIG_CheckState(SWIG_ConvertPtr($input, 0, $&descriptor, SWIG_POINTER_NO_NULL));
}
%enddef

%{
#include <boost/filesystem/path.hpp>

namespace ovpy {
inline bool SequencePaths(PyObject *s, std::vector<std::string> &out, const char *symbol, int argument) {
  return SequenceTexts(s, out, true, symbol, argument);
}
inline bool SequenceStrings(PyObject *s, std::vector<std::string> &out, const char *symbol, int argument) {
  return SequenceTexts(s, out, false, symbol, argument);
}
inline bool SequenceFsPaths(PyObject *s, std::vector<boost::filesystem::path> &out, const char *symbol, int argument) {
  std::vector<std::string> texts;
  if (!SequenceTexts(s, texts, true, symbol, argument)) return false;
  out.assign(texts.begin(), texts.end());
  return true;
}
}  // namespace ovpy
%}
// Lists of the module's objects (narrations, learning modules, points...): each item a proxy
// of the list's class, copied into the list; lists of an enumeration take whole numbers.
%{
namespace ovpy {
template <class T>
bool SequenceObjects(PyObject *sequence, std::vector<T> &out, swig_type_info *type,
                     const char *symbol, int argument) {
  const Py_ssize_t count = PySequence_Size(sequence);
  if (count < 0) return false;
  out.clear();
  out.reserve(size_t(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject *item = PySequence_GetItem(sequence, i);
    if (!item) return false;
    void *pointer = 0;
    const int res = SWIG_ConvertPtr(item, &pointer, type, 0);
    Py_DECREF(item);
    if (!SWIG_IsOK(res) || !pointer) {
      PyErr_Clear();
      // The type's name as the engine spells it, without the pointer.
      std::string name = type->str ? type->str : "";
      name = name.substr(0, name.find('|'));
      if (name.size() > 2 && name.compare(name.size() - 2, 2, " *") == 0) name.resize(name.size() - 2);
      PyErr_Format(PyExc_TypeError, "in method '%s', argument %d: item %zd is not a %s", symbol,
                   argument, i, name.c_str());
      return false;
    }
    out.push_back(*static_cast<T *>(pointer));
  }
  return true;
}
template <class E>
bool SequenceEnums(PyObject *sequence, std::vector<E> &out, const char *symbol, int argument) {
  std::vector<int> values;
  if (!SequenceInts(sequence, values, symbol, argument)) return false;
  out.clear();
  for (int v : values) out.push_back(static_cast<E>(v));
  return true;
}
}  // namespace ovpy
%}
%define OV_PY_OBJECT_LIST_FROM_SEQUENCE(ITEM, NAMES)
%typemap(in, noblock=1) std::vector< ITEM > const &NAMES (void *argp = 0, int res = 0, std::vector< ITEM > given) {
  if (ovpy::IsItemSequence($input)) {
    if (!ovpy::SequenceObjects($input, given, $descriptor(ITEM *), "$symname", $argnum)) SWIG_fail;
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
%typemap(in, noblock=1) std::vector< ITEM > NAMES (void *argp = 0, int res = 0) {
  if (ovpy::IsItemSequence($input)) {
    if (!ovpy::SequenceObjects($input, $1, $descriptor(ITEM *), "$symname", $argnum)) SWIG_fail;
  } else {
    res = SWIG_ConvertPtr($input, &argp, $&descriptor, %convertptr_flags);
    if (!SWIG_IsOK(res)) {
      %argument_fail(res, "$type", $symname, $argnum);
    }
    if (!argp) {
      %argument_nullref("$type", $symname, $argnum);
    }
    $1 = *%reinterpret_cast(argp, $&ltype);
  }
}
%enddef

OV_PY_LIST_FROM_SEQUENCE(std::vector< std::string >, paths, ovpy::SequencePaths, "std::vector< std::string,std::allocator< std::string > >")
OV_PY_LIST_FROM_SEQUENCE(std::vector< std::string >, files, ovpy::SequencePaths, "std::vector< std::string,std::allocator< std::string > >")
OV_PY_LIST_FROM_SEQUENCE(std::vector< std::string >, arguments, ovpy::SequenceStrings, "std::vector< std::string,std::allocator< std::string > >")
OV_PY_LIST_FROM_SEQUENCE(std::vector< int >, channels, ovpy::SequenceInts, "std::vector< int,std::allocator< int > >")
OV_PY_LIST_FROM_SEQUENCE(std::vector< boost::filesystem::path >, paths, ovpy::SequenceFsPaths, "std::vector< boost::filesystem::path,std::allocator< boost::filesystem::path > >")

%typemap(in, noblock=1) boost::filesystem::path (void *argp = 0, int res = 0, std::string text) {
  if (ovpy::IsPathText($input)) {
    if (!ovpy::PathText($input, text)) SWIG_fail;
    $1 = boost::filesystem::path(text);
  } else {
    res = SWIG_ConvertPtr($input, &argp, $&descriptor, %convertptr_flags);
    if (!SWIG_IsOK(res)) {
      %argument_fail(res, "$type", $symname, $argnum);
    }
    if (!argp) {
      %argument_nullref("$type", $symname, $argnum);
    } else {
      $1 = *%reinterpret_cast(argp, $&ltype);
      if (SWIG_IsNewObj(res)) delete %reinterpret_cast(argp, $&ltype);
    }
  }
}

%typemap(in, noblock=1) boost::filesystem::path const & (void *argp = 0, int res = 0, boost::filesystem::path given) {
  if (ovpy::IsPathText($input)) {
    std::string text;
    if (!ovpy::PathText($input, text)) SWIG_fail;
    given = boost::filesystem::path(text);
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

%typemap(typecheck, precedence=145, noblock=1) boost::filesystem::path {
  $1 = ovpy::IsPathText($input) ||
       SWIG_CheckState(SWIG_ConvertPtr($input, 0, $&descriptor, SWIG_POINTER_NO_NULL));
}
%typemap(typecheck, precedence=145, noblock=1) boost::filesystem::path const & {
  $1 = ovpy::IsPathText($input) ||
       SWIG_CheckState(SWIG_ConvertPtr($input, 0, $descriptor, SWIG_POINTER_NO_NULL));
}
