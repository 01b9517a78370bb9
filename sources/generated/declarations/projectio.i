/* Creating and opening projects by path. Each answers a new project handle; one that names
 * no project gives a handle whose status says so.
 */

%{
#include "projectfileio/projectio.h"
%}

namespace ProjectIO {

ProjectIO::Project CreateProject(fs::path folder, std::string name, bool isMaskMode = false);
ProjectIO::Project OpenProject(fs::path path);

#ifndef SWIGPYTHON
// A VirurIvedo block tree from its description file, as a volume source of the host's.
ProjectIO::Project OpenVirurivedo(fs::path descriptionFile);
#endif

}  // namespace ProjectIO
