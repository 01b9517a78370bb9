#include "configsettings/configmanager.h"

#include <boost/filesystem/operations.hpp>
#include <exception>

#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"

namespace {

constexpr const char* kConfigFile = "config.xml";
constexpr const char* kDefaultsFile = "DefaultVarConfig.xml";
constexpr const char* kConstantsFile = "ConstantsConfig.xml";
constexpr const char* kTempConfigFile = "temp_config.xml";

using QF::FileSystem;
using QF::IFile;
namespace Location = QF::Location;

void Warn(const char* what, const char* detail, int line) {
  PrintFunc(1, "%s: %s", what, detail);
  PrintFuncNoLevel("File:%s\nline:%d\n", __FILE__, line);
}

// Settings may hold credentials ("bossdbToken"): every settings file is written as a
// replacement (platform/filereplace.h): a new private temporary file beside it (mkstemp,
// O_EXCL, mode 0600, so that no moment exists in which another account could read it),
// flushed to disk, renamed over the old file and its folder flushed. A crash at any moment
// leaves the old file or the whole new one. True when the new file is in place.
bool WriteOwnerOnlyFile(const boost::filesystem::path& path, const std::string& bytes) {
  boost::system::error_code ec;
  boost::filesystem::create_directories(path.parent_path(), ec);
  return Platform::ReplaceFileContent(path.string(), bytes, 0600);
}

}  // namespace

// Constructed at load in this order; destroyed in reverse at unload.
VariableConfigurations ConfigManager::m_constants;
std::function<void()> ConfigManager::m_variableChangedCallback;
VariableConfigurations ConfigManager::m_variables;
std::mutex ConfigManager::s_fileMutex;
std::mutex ConfigManager::s_callbackMutex;
bool ConfigManager::s_loaded = false;

void ConfigManager::Init() {
  SetVariableChangedCallback(nullptr);
}

void ConfigManager::SetVariableChangedCallback(const std::function<void()>& callback) {
  std::lock_guard<std::mutex> lock(s_callbackMutex);
  m_variableChangedCallback = callback;
}

void ConfigManager::Changed() {
  SaveConfig();
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(s_callbackMutex);
    callback = m_variableChangedCallback;
  }
  if (callback) callback();
}

void ConfigManager::LoadConfig() {
  std::lock_guard<std::mutex> lock(s_fileMutex);
  try {
    // A process killed mid-save leaves its private temporary behind; each start clears them.
    for (const char* name : {kConfigFile, kTempConfigFile})
      Platform::RemoveAbandonedReplacements(
          FileSystem::GetAbsolutePath(name, Location::LocalAppData).string(),
          Platform::kContentTag);
    if (FileSystem::IsFile(kConfigFile, Location::LocalAppData))
      m_variables.LoadFromFile(
          FileSystem::OpenFile(kConfigFile, IFile::FILE_READ, Location::LocalAppData));
    else
      ResetConfigLocked();
    m_constants.LoadFromFile(
        FileSystem::OpenFile(kConstantsFile, IFile::FILE_READ, Location::Resources));
  } catch (const std::exception& e) {
    Warn("Could not load the settings", e.what(), __LINE__);
  }
  s_loaded = true;
}

void ConfigManager::SaveConfig() {
  std::lock_guard<std::mutex> lock(s_fileMutex);
  WriteConfigLocked();
}

void ConfigManager::ResetConfig() {
  std::lock_guard<std::mutex> lock(s_fileMutex);
  ResetConfigLocked();
}

void ConfigManager::ResetConfigLocked() {
  m_variables.LoadFromFile(
      FileSystem::OpenFile(kDefaultsFile, IFile::FILE_READ, Location::Resources));
  s_loaded = true;
  WriteConfigLocked();
}

void ConfigManager::ResetVariable(const char* name) {
  std::lock_guard<std::mutex> lock(s_fileMutex);
  m_variables.ResetVariableFromFile(
      FileSystem::OpenFile(kDefaultsFile, IFile::FILE_READ, Location::Resources), name);
  WriteConfigLocked();
}

bool ConfigManager::WriteConfigLocked() {
  // Before the first load the store holds only what callers set since the start: saving it
  // would replace the user's settings with that fragment.
  if (!s_loaded) {
    PrintFunc(1, "The settings were not loaded yet: %s left unchanged", kConfigFile);
    return false;
  }
  return ReplaceConfigLocked([](QF::FileHandle& file) -> int64_t {
    uint64_t length = 0;
    if (!m_variables.SaveToFile(file, &length)) return -1;
    return static_cast<int64_t>(length);
  });
}

// Replaces "config.xml" with the new content only when the whole content is on disk, so a
// failed write or a crash never costs the user's settings.
bool ConfigManager::ReplaceConfigLocked(const std::function<int64_t(QF::FileHandle&)>& write) {
  try {
    QF::FileHandle content(new QF::MemoryFileAppenable(), boost::filesystem::path());
    const int64_t length = write(content);
    const boost::filesystem::path target =
        FileSystem::GetAbsolutePath(kConfigFile, Location::LocalAppData);
    const bool ok =
        length >= 0 && uint64_t(length) == content.GetSize() &&
        WriteOwnerOnlyFile(target,
                           std::string(reinterpret_cast<const char*>(content.GetPointerConst()),
                                       size_t(content.GetSize())));
    if (!ok) {
      Warn("Could not save the settings, left unchanged", kConfigFile, __LINE__);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    Warn("Could not save the settings", e.what(), __LINE__);
    return false;
  }
}

boost::filesystem::path ConfigManager::CreateTempConfig() {
  std::lock_guard<std::mutex> lock(s_fileMutex);
  try {
    std::string content;
    if (!FileSystem::OpenFile(kConfigFile, IFile::FILE_READ, Location::LocalAppData)
             .ReadToString(content)) {
      Warn("Could not copy the settings, cannot read", kConfigFile, __LINE__);
      return {};
    }
    boost::filesystem::path path =
        FileSystem::GetAbsolutePath(kTempConfigFile, Location::LocalAppData);
    if (!WriteOwnerOnlyFile(path, content)) {
      Warn("Could not copy the settings, cannot write", kTempConfigFile, __LINE__);
      return {};
    }
    return path;
  } catch (const std::exception& e) {
    Warn("Could not copy the settings", e.what(), __LINE__);
    return {};
  }
}

void ConfigManager::CopyTempToConfig() {
  std::lock_guard<std::mutex> lock(s_fileMutex);
  if (!FileSystem::IsFile(kTempConfigFile, Location::LocalAppData)) return;
  ReplaceConfigLocked([](QF::FileHandle& file) -> int64_t {
    std::string content;
    if (!FileSystem::OpenFile(kTempConfigFile, IFile::FILE_READ, Location::LocalAppData)
             .ReadToString(content))
      return -1;
    if (!content.empty() && !file.Write(content.data(), content.size())) return -1;
    return static_cast<int64_t>(content.size());
  });
}
