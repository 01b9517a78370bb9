/* Path arguments: wherever a function takes a `path`, it also takes what Python users pass
 * for one, a `str`, `bytes` or any `os.PathLike` (`pathlib.Path`), as UTF-8 text (bytes as
 * they are). Anything else is refused as before, naming the path type.
 *
 * Overloads that take text in the same place keep taking `str` themselves: the path
 * conversion is tried after the string one.
 */

%runtime %{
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

}  // namespace ovpy
%}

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
