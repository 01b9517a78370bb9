/* `PythonScriptLibrary`: the ordered, named records of the user's Python scripts and the flag
 * that they changed. The names cross as a list of texts.
 */

%{
#include "datalibraries/pythonscriptlibrary.h"
%}

class PythonScriptLibrary {
 public:
  PythonScriptLibrary();
  ~PythonScriptLibrary();
  bool AddScript(std::string const &name, std::string const &path);
  bool HasScript(std::string const &name) const;
  void RemoveScript(std::string const &name);
  void IncreasePosition(std::string const &name);
  void DecreasePosition(std::string const &name);
  bool GetIsDirty() const;
  void SetIsDirty(bool dirty);
  void ReloadLibrary();
};

%extend PythonScriptLibrary {
  std::vector< std::string > GetScriptNames() const { return OvScriptNames(*$self); }
}
