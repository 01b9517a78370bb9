/* `ConfigManager`: the settings, as static members over the one process-wide store. An
 * object of the class holds nothing (the host may still make and free one).
 *
 * Each typed setter stores the value, saves "config.xml" and calls the variable-changed
 * callback once. A variable is always named: an export given a null name logs
 * "E: <export>: no variable name" and does nothing (a getter answers 0 or "").
 */

%{
#include "configsettings/configmanager.h"
%}

%typemap(check, canthrow=1) const char *name %{
  if (!$1) {
    OvExportFailed(__func__, "no variable name");
    return $null;
  }
%}

class ConfigManager {
 public:
  static void Init();
  static void LoadConfig();
  static void SaveConfig();
  static void ResetConfig();
  static void ResetVariable(const char *name);
  static boost::filesystem::path CreateTempConfig();
  static void CopyTempToConfig();
  static void SetVariableChangedCallback(std::function< void () > const & callback);
  static int GetIntVariable(const char *name);
  static float GetFloatVariable(const char *name);
  static std::string GetStringVariable(const char *name);
  static void SetIntVariable(const char *name, int value);
  static void SetFloatVariable(const char *name, float value);
  static void SetStringVariable(const char *name, std::string const & value);
};

%clear const char *name;
