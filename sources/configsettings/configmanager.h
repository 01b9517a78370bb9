// The application's settings: the user's variables and the constants, their files, and the
// change callback.
//
//   "config.xml"           (LocalAppData) the user's variables; rewritten after every change
//   "DefaultVarConfig.xml" (Resources)    every variable's default
//   "ConstantsConfig.xml"  (Resources)    the constants
//   "temp_config.xml"      (LocalAppData) a copy of the user's file handed to other parties
//
// A save writes a new uniquely named file beside "config.xml" ("config.xml.tmpXXXXXX",
// created readable by the owner only: settings hold credentials such as "bossdbToken"),
// flushes it to disk, renames it over "config.xml" and flushes the folder; a failed write
// leaves "config.xml" as it was and logs a warning, and a crash leaves the old file or the
// whole new one (and a temporary, which the next load removes). The temporary copy is written
// the same way. Every setter saves the whole file and then calls the change callback. Values
// are never logged. Thread safety: every operation may be called from any thread. One file
// mutex serialises loading, saving, resets and the temporary copy; it is taken before a
// store's mutex.
#pragma once

#include <boost/filesystem/path.hpp>
#include <functional>
#include <mutex>
#include <string>

#include "configsettings/variableconfigurations.h"

class ConfigManager {
 public:
  // Removes the change callback.
  static void Init();
  // Loads "config.xml" into the user's variables (or, when it is missing, the defaults,
  // which are then saved) and "ConstantsConfig.xml" into the constants, after removing the
  // temporaries of saves whose process died.
  static void LoadConfig();
  // Does nothing (and warns) before the settings were first loaded or reset, so that a
  // variable set early never replaces the user's file with a fragment.
  static void SaveConfig();
  // Reloads every default into the user's variables and saves them.
  static void ResetConfig();
  // Reloads one variable from the defaults and saves the user's variables.
  static void ResetVariable(const char* name);
  // Copies "config.xml" to "temp_config.xml"; returns the latter's absolute path.
  static boost::filesystem::path CreateTempConfig();
  // Replaces "config.xml" by "temp_config.xml". The store is not reloaded.
  static void CopyTempToConfig();
  // An empty function removes the callback.
  static void SetVariableChangedCallback(const std::function<void()>& callback);

  static bool GetBoolVariable(const char* name) { return m_variables.GetBoolVariable(name); }
  static int GetIntVariable(const char* name) { return m_variables.GetIntVariable(name); }
  static float GetFloatVariable(const char* name) { return m_variables.GetFloatVariable(name); }
  static glm::vec2 GetVec2Variable(const char* name) { return m_variables.GetVec2Variable(name); }
  static glm::vec3 GetVec3Variable(const char* name) { return m_variables.GetVec3Variable(name); }
  static std::string GetStringVariable(const char* name) {
    return m_variables.GetStringVariable(name);
  }

  // Each setter stores the value, saves "config.xml", then calls the change callback.
  static void SetBoolVariable(const char* name, const bool& value) {
    m_variables.SetBoolVariable(name, value);
    Changed();
  }
  static void SetIntVariable(const char* name, const int& value) {
    m_variables.SetIntVariable(name, value);
    Changed();
  }
  static void SetFloatVariable(const char* name, const float& value) {
    m_variables.SetFloatVariable(name, value);
    Changed();
  }
  static void SetVec2Variable(const char* name, const glm::vec2& value) {
    m_variables.SetVec2Variable(name, value);
    Changed();
  }
  static void SetVec3Variable(const char* name, const glm::vec3& value) {
    m_variables.SetVec3Variable(name, value);
    Changed();
  }
  static void SetStringVariable(const char* name, const std::string& value) {
    m_variables.SetStringVariable(name, value);
    Changed();
  }

  static VariableConfigurations m_constants;
  static std::function<void()> m_variableChangedCallback;
  static VariableConfigurations m_variables;

  // Saves, then calls the variable-changed callback (when one is set) with no lock held:
  // what a control does after storing a changed variable.
  static void Changed();

 private:
  // REQUIRES: the file mutex held.
  static void ResetConfigLocked();
  static bool WriteConfigLocked();
  // `write` fills the new file and returns its length, or -1 when it failed.
  static bool ReplaceConfigLocked(const std::function<int64_t(QF::FileHandle&)>& write);

  static std::mutex s_fileMutex;
  static std::mutex s_callbackMutex;
  // Set by the first load or reset; nothing is saved before. REQUIRES: the file mutex held.
  static bool s_loaded;
};
