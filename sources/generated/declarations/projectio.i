/* Creating and opening projects by path. Each answers a new project handle; one that names
 * no project gives a handle whose status says so.
 *
 * The managed host also opens sealed projects, tests and signs project files; `CreateTestProject`
 * is the project class's own maker, reached as a free function.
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

#ifdef SWIGCSHARP
ProjectIO::Project OpenProjectWithKey(fs::path path, std::string key);
ProjectIO::Project OpenProjectForImportingEncrypted(fs::path path);
bool IsAProjectFile(fs::path path);
bool IsAProjectFile(fs::path path, bool* isImaris);
bool WasProjectFileOpened(fs::path path);
bool IsProjectSigned(fs::path path);
bool Sign(fs::path project, fs::path signatureFile = fs::path());
bool SignWithCustomKey(fs::path project);
std::string GenerateKey(fs::path project, fs::path folder);
bool IsCustomKeyFileValid();
#endif

}  // namespace ProjectIO

#ifdef SWIGCSHARP
%{
namespace {
ProjectIO::Project CreateTestProject() { return ProjectIO::Project::CreateTestProject(); }
}  // namespace
%}
ProjectIO::Project CreateTestProject();
#endif
