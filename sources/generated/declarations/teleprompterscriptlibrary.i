/* `TeleprompterScriptLibrary`: the ordered, named teleprompter scripts with their texts and
 * the flag that they changed. Script texts come as plain C texts, passed on as given; the
 * names cross as a list of texts.
 */

%{
#include "datalibraries/teleprompterscriptlibrary.h"
%}

class TeleprompterScriptLibrary {
 public:
  TeleprompterScriptLibrary();
  ~TeleprompterScriptLibrary();
  bool CreateScript(std::string const &name, char const *text);
  void ReplaceScriptText(std::string const &name, char const *text);
  std::string GetScript(std::string const &name);
  void RenameScript(std::string const &oldName, std::string const &newName);
  bool HasScript(std::string const &name) const;
  void RemoveScript(std::string const &name);
  void IncreasePosition(std::string const &name);
  void DecreasePosition(std::string const &name);
  bool GetIsDirty() const;
  void SetIsDirty(bool dirty);
  void ReloadLibrary();
};

%extend TeleprompterScriptLibrary {
  std::vector< std::string > GetScriptNames() const { return OvScriptNames(*$self); }
}
