/* The framework's files, file handles, locations and file system (`IFile` to `FileSystem` in
 * the table).
 *
 * Byte buffers (`char *`, `char const *`) are a str, copied as UTF-8 with one terminating
 * zero byte into a temporary that goes when the call returns (what the engine reads into it
 * is lost), a bare `char *` object, or None (address 0). Wide buffers are only a bare
 * `wchar_t *` object or None. A size larger than the buffer holds (a str's UTF-8 length and
 * its terminator, a bare character pointer's text and terminator, None nothing) is refused
 * with ValueError naming argument 3, and nothing is read or written: the engine would reach
 * past the buffer. So is a compressed block of `LZ4_MAX_INPUT_SIZE` bytes or more.
 *
 * A handle that holds no open file is refused by every operation but `Valid`, `Close` and
 * `GetPath` with ValueError "in method '<function>', the handle holds no open file": the
 * operations forward to a file object that is not there, `Open` included.
 */

%{
#include <lz4.h>
%}

// The handle's own list of operations that need an open file (declarations/qffilehandle.i),
// and `Open`, which reaches the file object too.
%typemap(check, noblock=1) QF::FileHandle *self {
  if constexpr (OvNeedsOpenFile("$symname") || std::string_view("$symname") == "FileHandle_Open") {
    if (!$1->Valid()) {
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', the handle holds no open file");
    }
  }
}

// The byte buffer is always argument 2 and its size argument 3.
%typemap(in, noblock=1, fragment="SWIG_AsCharPtrAndSize")
    char *buffer (int res, char *bytes = 0, size_t room = 0, int alloc = 0),
    char const *data (int res, char *bytes = 0, size_t room = 0, int alloc = 0) {
  res = SWIG_AsCharPtrAndSize($input, &bytes, &room, &alloc);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = bytes;
}
%typemap(freearg, noblock=1) char *buffer, char const *data {
  if (alloc$argnum == SWIG_NEWOBJ) %delete_array(bytes$argnum);
}
%typemap(check, noblock=1) char *buffer, char const *data {
  if ((size_t)arg3 > room$argnum) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument 3 of type 'size_t'");
  }
}
%typemap(check, noblock=1) wchar_t const *data {
  if (!$1 && arg3 > 0) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument 3 of type 'size_t'");
  }
}
%typemap(check, noblock=1) size_t capacity {
  if ($1 >= (size_t)LZ4_MAX_INPUT_SIZE) {
    SWIG_exception_fail(SWIG_ValueError, "in method '$symname', argument $argnum of type 'size_t'");
  }
}

%include "declarations/qffilehandle.i"
%include "declarations/qffilesystem.i"

%clear QF::FileHandle *self;
%clear char *buffer, char const *data, wchar_t const *data, size_t capacity;
