/* Creating, opening, testing and signing projects by path. Each opener answers a new project
 * handle; one that names no project gives a handle whose status says so. `CreateTestProject`
 * is the project class's own maker, reached as a free function.
 *
 * The functions stand in the order in which the Python module's table lists them. Python's
 * messages spell the path type out; the host's name it as the engine's headers do.
 */

%{
#include "projectfileio/projectio.h"
%}

#ifdef SWIGPYTHON
#define OV_PROJECT_PATH boost::filesystem::path
#else
#define OV_PROJECT_PATH fs::path
#endif

%{
namespace {
ProjectIO::Project CreateTestProject() { return ProjectIO::Project::CreateTestProject(); }
}  // namespace
%}

namespace ProjectIO {

bool IsAProjectFile(OV_PROJECT_PATH path);
bool IsAProjectFile(OV_PROJECT_PATH path, bool* isImaris);
bool WasProjectFileOpened(OV_PROJECT_PATH path);
ProjectIO::Project OpenProject(OV_PROJECT_PATH path);
ProjectIO::Project OpenProjectForImportingEncrypted(OV_PROJECT_PATH path);
ProjectIO::Project OpenProjectWithKey(OV_PROJECT_PATH path, std::string key);

}  // namespace ProjectIO

ProjectIO::Project CreateTestProject();

namespace ProjectIO {

std::string GenerateKey(OV_PROJECT_PATH project, OV_PROJECT_PATH folder);
bool Sign(OV_PROJECT_PATH project, OV_PROJECT_PATH signatureFile = OV_PROJECT_PATH());
bool IsProjectSigned(OV_PROJECT_PATH path);
bool SignWithCustomKey(OV_PROJECT_PATH project);
bool IsCustomKeyFileValid();
// A VirurIvedo block tree from its description file.
ProjectIO::Project OpenVirurivedo(OV_PROJECT_PATH descriptionFile);
ProjectIO::Project CreateProject(OV_PROJECT_PATH folder, std::string name, bool isMaskMode = false);

}  // namespace ProjectIO

#undef OV_PROJECT_PATH
