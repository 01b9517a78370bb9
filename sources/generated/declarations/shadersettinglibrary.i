/* `ShaderSettingLibrary`: render settings saved under a name from a project and applied to a
 * project later, in their saved order.
 */

%{
#include "datalibraries/shadersettinglibrary.h"
#include "projectfileio/projectimplinterface.h"
%}

class ShaderSettingLibrary {
 public:
  ShaderSettingLibrary();
  ~ShaderSettingLibrary();
  bool AddShaderSetting(std::string const &name, ProjectIO::Project &project);
  void LoadShaderSetting(std::string const &name, ProjectIO::Project &project);
  bool HasShaderSetting(std::string const &name) const;
  void RemoveShaderSetting(std::string const &name);
  void IncreasePosition(std::string const &name);
  void DecreasePosition(std::string const &name);
  std::vector< std::string > GetShaderSettingNames() const;
  void ReloadLibrary();
};
