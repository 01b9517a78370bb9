/* The IPC dialer that sends commands to a running engine (`NNGDialer` in the table).
 *
 * The data form of `NNGDialer_SendMessage` reads `size` bytes at what its second argument
 * stands for, so only objects whose address is their bytes are taken: a `ByteList` (its
 * elements, at most as many as it holds), a bare pointer record without a class (its
 * address as given, unbounded) and None (nothing). A proxy of any other class is refused:
 * its address is that of an engine object, not of bytes.
 */

%{
#include <cstdint>
#include <limits>
#include <vector>
%}

%{
namespace ovpy {

// Whether objects of `type` have a class of the module (rather than crossing bare).
inline bool HasClass(swig_type_info *type) {
  return type && (type->clientdata || FlatDestroyers().count(type));
}

// The bytes that the data form may send from `object`: SWIG_OK with their address and how
// many there are, or an error code for an object whose address is not bytes.
inline int MessageBytes(PyObject *object, swig_type_info *byteList, void **data, size_t *limit) {
  *data = 0;
  *limit = 0;
  if (object == Py_None) return SWIG_OK;
  void *pointer = 0;
  if (SWIG_IsOK(SWIG_ConvertPtr(object, &pointer, byteList, 0))) {
    std::vector<uint8_t> *bytes = static_cast<std::vector<uint8_t> *>(pointer);
    *data = bytes->data();
    *limit = bytes->size();
    return SWIG_OK;
  }
  SwigPyObject *handle = SWIG_Python_GetSwigThis(object);
  if (!handle || HasClass(handle->ty)) return SWIG_TypeError;
  const int res = SWIG_ConvertPtr(object, &pointer, 0, 0);
  if (!SWIG_IsOK(res)) return res;
  *data = pointer;
  *limit = std::numeric_limits<size_t>::max();
  return SWIG_OK;
}

}  // namespace ovpy
%}

%typemap(in, noblock=1) void *data (size_t limit = 0) {
  {
    const int res = ovpy::MessageBytes($input, $descriptor(std::vector< uint8_t,std::allocator< uint8_t > > *), &$1, &limit);
    if (!SWIG_IsOK(res)) {
      %argument_fail(res, "$type", $symname, $argnum);
    }
  }
}
%typemap(check, noblock=1) (void *data, size_t size) {
  if ($2 > limit$argnum) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument 3 of type 'size_t'");
  }
}
%include "declarations/nngdialer.i"
%clear void *data;
%clear (void *data, size_t size);
