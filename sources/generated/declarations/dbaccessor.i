/* `DBAccessor`: the key-value records of a project. A caller receives one from a project
 * (sharing the project's open database) or makes one tied to no database, frees it, and
 * lists the experiments an accessor's database registers.
 */

%{
#include "projectfileio/dbaccessor.h"
%}

namespace ProjectIO {

class DBAccessor {
 public:
  DBAccessor();
  std::vector< std::string > GetDirectories() const;
};

}  // namespace ProjectIO
