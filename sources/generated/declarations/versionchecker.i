/* `VersionChecker`: whether a newer build exists (status 0 to 3), its installer's name,
 * and the question whether to install it, asked through the host's message box.
 */

%{
#include "versionchecker.h"
%}

class VersionChecker {
 public:
  VersionChecker(std::string const &buildNumber);
  ~VersionChecker();
  void CheckForUpdate();
  int IsUpdateAvailable() const;
  std::string GetUpdateInstallerName() const;
  int GetBuildNumber() const;
  bool IsLocalBuild() const;
  int AskShouldUpdate();
};
