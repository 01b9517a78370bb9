/* `FileHandle`: the shared handle over an open file (copies refer to the same file object),
 * and `IFile`, the file object itself.
 *
 * `GetPointer`/`GetPointerConst` answer the file's bytes as text, up to the first zero byte
 * and never past the file's end (its buffer has no terminator of its own); a file without a
 * buffer answers null (Python: None).
 *
 * For the managed host, buffers are the host's own memory, passed as addresses with their
 * length beside them; sizes and positions cross as 32 bits. A handle that holds no open file
 * is refused by every operation but `Valid`, `Open`, `Close` and `GetPath`, with
 * "E: <export>: the handle holds no open file": the operations forward to a file object that
 * is not there. A null buffer address raises the host's null exception ("char * is null").
 * Python's buffers and handle checks are the module's own (python/module/files.i).
 */

%{
#include <cstring>

#include "qfframework/qffilesystem/qffilehandle.h"

namespace {

// A file's bytes as the host's text (see above).
struct OvFileText {
  bool present = false;
  std::string text;
};

OvFileText OvTextOf(const uint8_t* bytes, uint64_t size) {
  OvFileText t;
  if (!bytes) return t;
  t.present = true;
  const void* zero = std::memchr(bytes, 0, size);
  t.text.assign(reinterpret_cast<const char*>(bytes),
                zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : size);
  return t;
}

// The handle operations that need no file object.
constexpr bool OvNeedsOpenFile(std::string_view symbol) {
  for (std::string_view free : {"FileHandle_Valid", "FileHandle_Open", "FileHandle_Close",
                                "FileHandle_GetPath", "delete_FileHandle"})
    if (symbol == free) return false;
  return true;
}

}  // namespace
%}

#ifdef SWIGPYTHON
%typemap(out, noblock=1, fragment="SWIG_FromCharPtrAndSize") OvFileText {
  $result = $1.present ? SWIG_FromCharPtrAndSize($1.text.data(), $1.text.size()) : SWIG_Py_Void();
}
#endif

#ifdef SWIGCSHARP
%typemap(ctype) OvFileText "char *"
%typemap(imtype) OvFileText "string"
%typemap(cstype) OvFileText "string"
%typemap(out) OvFileText %{ $result = SWIG_csharp_string_callback($1.present ? $1.text.c_str() : 0); %}
%typemap(csout, excode=SWIGEXCODE) OvFileText {
    string ret = $imcall;$excode
    return ret;
  }

// After the arguments' own null checks, so that a null argument is reported first.
%typemap(check) QF::FileHandle *self %{
  if constexpr (OvNeedsOpenFile("$symname")) {
    if (!$1->Valid()) {
      OvExportFailed(__func__, "the handle holds no open file");
      return $null;
    }
  }
%}

// The host's buffers: its own memory's address (IntPtr), never marshalled text; a null address
// is refused with the host's null exception, since the operation would read or write through
// it. (An out-count, `size_t *`, may be null.)
%apply void *VOID_INT_PTR { char *buffer, char const *data };
%typemap(check, canthrow=1) char *buffer, char const *data, wchar_t const *data, void *data %{
  if (!$1) {
    SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentNullException, "$1_type is null", 0);
    return $null;
  }
%}
#endif

// The operations every file object has, and the writable pointer most have.
%define OV_FILE_OPERATIONS
  bool Valid() const;
  void Seek(size_t position) const;
  size_t Tell() const;
  size_t GetSize() const;
  bool Read(char* buffer, size_t size, size_t* count = 0) const;
  bool Write(char const* data, size_t size);
  bool Write(wchar_t const* data, size_t size);
  %extend {
    OvFileText GetPointerConst() const {
      return OvTextOf($self->GetPointerConst(), $self->GetSize());
    }
  }
%enddef
%define OV_FILE_WRITABLE_POINTER
  %extend {
    OvFileText GetPointer() { return OvTextOf($self->GetPointer(), $self->GetSize()); }
  }
%enddef

namespace QF {

%nodefaultctor IFile;
class IFile {
 public:
  enum MODE {
    FILE_READ = 0,
    FILE_WRITE = 1,
    FILE_APPEND = 2,
    FILE_APPEND_PLUS = 3,
    FILE_READ_UPDATE = 4,
    FILE_WRITE_UPDATE = 5,
    FILE_APPEND_UPDATE = 6
  };
  virtual ~IFile();
  bool Open(boost::filesystem::path const& path, QF::IFile::MODE mode);
  OV_FILE_OPERATIONS
  OV_FILE_WRITABLE_POINTER
  void Flush();
};

class FileHandle {
 public:
  FileHandle();
  FileHandle(QF::IFile* file, boost::filesystem::path const& path);
  bool Valid() const;
  bool Open(boost::filesystem::path const& path, QF::IFile::MODE mode);
  void Close();
  void Flush();
  void Seek(size_t position) const;
  size_t Tell() const;
  size_t GetSize() const;
  boost::filesystem::path const& GetPath() const;
  %extend {
    OvFileText GetPointer() { return OvTextOf($self->GetPointer(), $self->GetSize()); }
    OvFileText GetPointerConst() const {
      return OvTextOf($self->GetPointerConst(), $self->GetSize());
    }
  }
  bool Read(char* buffer, size_t size, size_t* count = 0) const;
  bool Write(char const* data, size_t size);
  bool Write(wchar_t const* data, size_t size);
  bool ReadBool(bool& value) const;
  bool ReadByte(int8_t& value) const;
  bool ReadInt16(int16_t& value) const;
  bool ReadUInt16(uint16_t& value) const;
  bool ReadInt(int32_t& value) const;
  bool ReadUInt(uint32_t& value) const;
  bool ReadInt64(int64_t& value) const;
  bool ReadUInt64(uint64_t& value) const;
  bool ReadFloat(float& value) const;
  bool ReadDouble(double& value) const;
  bool WriteBool(bool value);
  bool WriteByte(signed char value);
  bool WriteInt16(short value);
  bool WriteUInt16(unsigned short value);
  bool WriteInt(int value);
  bool WriteUInt(unsigned int value);
  bool WriteInt64(long long value);
  bool WriteUInt64(unsigned long long value);
  bool WriteFloat(float value);
  bool WriteDouble(double value);
  bool ReadString(std::string& value) const;
  bool WriteString(std::string const& value);
  bool ReadCompressed(char* buffer, size_t capacity, size_t* size = 0) const;
  bool WriteCompressed(char const* data, size_t size);
};

}  // namespace QF
