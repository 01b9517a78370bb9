/* `DBAccessor`: the key-value records of a project. A caller receives one from a project
 * (sharing the project's open database) and frees it. Python may also make one tied to no
 * database, and lists the experiments an accessor's database registers.
 */

%{
#include "projectfileio/dbaccessor.h"
%}

namespace ProjectIO {

%nodefaultctor DBAccessor;
class DBAccessor {
#ifdef SWIGPYTHON
 public:
  DBAccessor();
  std::vector< std::string > GetDirectories() const;
#endif
};

}  // namespace ProjectIO
