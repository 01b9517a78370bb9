/* `FileHandle`: the shared handle over an open file, as lists carry it. A copy refers to the
 * same file object.
 */

%{
#include "qfframework/qffilesystem/qffilehandle.h"
%}

namespace QF {

class FileHandle {
 public:
  FileHandle();
};

}  // namespace QF
