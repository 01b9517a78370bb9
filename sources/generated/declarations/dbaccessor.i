/* `DBAccessor`: the key-value records of a project. A caller receives one from a project
 * (sharing the project's open database) and frees it.
 */

%{
#include "projectfileio/dbaccessor.h"
%}

namespace ProjectIO {

%nodefaultctor DBAccessor;
class DBAccessor {};

}  // namespace ProjectIO
