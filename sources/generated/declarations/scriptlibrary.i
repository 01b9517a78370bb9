/* What the two script libraries share for the host: their names as texts. */

%{
#include "datalibraries/scriptlibrary.h"

namespace {
template <typename Record>
std::vector<std::string> OvScriptNames(const DataLibraries::ScriptLibrary<Record> &library) {
  std::vector<std::string> names;
  for (const boost::filesystem::path &name : library.GetScriptNames()) names.push_back(name.string());
  return names;
}
}  // namespace
%}
