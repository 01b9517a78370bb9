/* The host's memory files. `MemoryFileAppenable` grows and adopts a buffer the host made
 * with malloc (and frees it with the file); `MemoryFileNoCopy` reads and writes the host's
 * bytes in place and never frees them. Both are `IFile`s: handing one to a `FileHandle`
 * gives it to the handle.
 */

%{
#include "qfframework/qffilesystem/qfmemoryfile.h"
%}

namespace QF {

class MemoryFileAppenable : public QF::IFile {
 public:
  MemoryFileAppenable();
  MemoryFileAppenable(void* data, size_t size);
  ~MemoryFileAppenable();
  OV_FILE_OPERATIONS
  OV_FILE_WRITABLE_POINTER
};

%nodefaultctor MemoryFileNoCopy;
class MemoryFileNoCopy : public QF::IFile {
 public:
  MemoryFileNoCopy(void* data, size_t size);
  ~MemoryFileNoCopy();
  OV_FILE_OPERATIONS
};

}  // namespace QF
