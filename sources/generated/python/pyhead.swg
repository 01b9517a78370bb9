/* The engine's copy of SWIG 4.1's file, for Python's limited interface: the text of an
 * object comes from PyUnicode_AsUTF8AndSize, and the accessors that the limited interface
 * lacks are its functions (below). */
/* Compatibility macros for Python 3 */
#if PY_VERSION_HEX >= 0x03000000

#define PyClass_Check(obj) PyObject_IsInstance(obj, (PyObject *)&PyType_Type)
#define PyInt_Check(x) PyLong_Check(x)
#define PyInt_AsLong(x) PyLong_AsLong(x)
#define PyInt_FromLong(x) PyLong_FromLong(x)
#define PyInt_FromSize_t(x) PyLong_FromSize_t(x)
#define PyString_Check(name) PyBytes_Check(name)
#define PyString_FromString(x) PyUnicode_FromString(x)
#define PyString_Format(fmt, args)  PyUnicode_Format(fmt, args)
#define PyString_AsString(str) PyBytes_AsString(str)
#define PyString_Size(str) PyBytes_Size(str)	
#define PyString_InternFromString(key) PyUnicode_InternFromString(key)
#define Py_TPFLAGS_HAVE_CLASS Py_TPFLAGS_BASETYPE
#define _PyLong_FromSsize_t(x) PyLong_FromSsize_t(x)

#endif

/* The module is built on Python's limited interface (Py_LIMITED_API, the stable ABI): the
 * tuple and list accessors that are macros over the objects' layout there are the checked
 * functions of the same meaning, and a slice is an object whose bounds are read as its
 * attributes (PySliceObject names the parameter type only). */
#ifndef Py_LIMITED_API
#  error "the Python module is built on Python's stable ABI: define Py_LIMITED_API"
#endif
#ifdef Py_LIMITED_API
#  define PyTuple_GET_SIZE(op) PyTuple_Size(op)
#  define PyTuple_GET_ITEM(op, i) PyTuple_GetItem(op, i)
#  define PyTuple_SET_ITEM(op, i, v) PyTuple_SetItem(op, i, v)
#  define PyList_GET_SIZE(op) PyList_Size(op)
#  define PyList_GET_ITEM(op, i) PyList_GetItem(op, i)
#  define PyList_SET_ITEM(op, i, v) PyList_SetItem(op, i, v)
typedef PyObject PySliceObject;
#endif

#ifndef Py_TYPE
#  define Py_TYPE(op) ((op)->ob_type)
#endif

/* SWIG APIs for compatibility of both Python 2 & 3 */

#if PY_VERSION_HEX >= 0x03000000
#  define SWIG_Python_str_FromFormat PyUnicode_FromFormat
#else
#  define SWIG_Python_str_FromFormat PyString_FromFormat
#endif


SWIGINTERN char*
SWIG_Python_str_AsChar(PyObject *str)
{
  return (char *)PyUnicode_AsUTF8AndSize(str, NULL);
}

/* Was useful for Python 3.0.x-3.2.x - now provided only for compatibility
 * with any uses in user interface files. */
#define SWIG_Python_str_DelForPy3(x)


SWIGINTERN PyObject*
SWIG_Python_str_FromChar(const char *c)
{
#if PY_VERSION_HEX >= 0x03000000
  return PyUnicode_FromString(c); 
#else
  return PyString_FromString(c);
#endif
}

#ifndef PyObject_DEL
# define PyObject_DEL PyObject_Del
#endif

/* SWIGPY_USE_CAPSULE is no longer used within SWIG itself, but some user interface files check for it. */
# define SWIGPY_USE_CAPSULE
#ifdef SWIGPYTHON_BUILTIN
# define SWIGPY_CAPSULE_ATTR_NAME "type_pointer_capsule_builtin" SWIG_TYPE_TABLE_NAME
#else
# define SWIGPY_CAPSULE_ATTR_NAME "type_pointer_capsule" SWIG_TYPE_TABLE_NAME
#endif
# define SWIGPY_CAPSULE_NAME ("swig_runtime_data" SWIG_RUNTIME_VERSION "." SWIGPY_CAPSULE_ATTR_NAME)

#if PY_VERSION_HEX < 0x03020000
#define PyDescr_TYPE(x) (((PyDescrObject *)(x))->d_type)
#define PyDescr_NAME(x) (((PyDescrObject *)(x))->d_name)
#define Py_hash_t long
#endif

/* The runtime's types, like the static types they replace, make no instances from Python and
 * take no new attributes. */
#define SWIG_PYTHON_RUNTIME_TYPE_FLAGS \
  (Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE)
