// The virtual file system set-up: the data archive, the build information and the folders.
#include <dlfcn.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include "configsettings/configmanager.h"
#include "ovapplication.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfzipreader.h"
#include "qfframework/qffixedconstants.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"

namespace {

// Build-information tokens are short identifiers; anything longer is cut.
constexpr size_t kLongestToken = 255;

// The first blank-delimited token after `prefix` at the start of `line`; false when the line
// does not start with the prefix or holds no token.
bool TokenAfter(const std::string& line, const char* prefix, std::string& token) {
  const size_t length = std::char_traits<char>::length(prefix);
  if (line.compare(0, length, prefix) != 0) return false;
  const char* blanks = " \t\r\n\v\f";
  const size_t begin = line.find_first_not_of(blanks, length);
  if (begin == std::string::npos) return false;
  size_t end = line.find_first_of(blanks, begin);
  if (end == std::string::npos) end = line.size();
  token = line.substr(begin, std::min(end - begin, kLongestToken));
  return true;
}

// The folder of the engine's own library (or of the program it is linked into). The loader
// names the main program as it was started (a relative name resolves against whatever the
// working folder is now), so that one is taken from /proc instead.
boost::filesystem::path EngineFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&EngineFolder), &info) == 0 || !info.dli_fname)
    return {};
  boost::filesystem::path file(info.dli_fname);
  if (!file.is_absolute()) {
    boost::system::error_code error;
    file = boost::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !file.is_absolute()) return {};
  }
  return file.parent_path();
}

}  // namespace

void ovApplication::ParseBuildInfo(const std::string& text, std::string& buildNumber,
                                   std::string& gitDescribe) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() && start > text.size()) break;
    PrintFunc(0, "%s", line.c_str());
    std::string token;
    if (TokenAfter(line, "BUILD: ", token))
      buildNumber = token;
    else if (TokenAfter(line, "GIT_DESCRIBE: ", token))
      gitDescribe = token;
  }
}

std::vector<std::string> ovApplication::DataArchiveCandidates() {
  std::vector<std::string> candidates;
  // Trusted places first: where the engine is installed. The working directory is only a
  // fallback, since whoever controls it would otherwise supply the engine's shaders.
  const boost::filesystem::path engine = EngineFolder();
  if (!engine.empty()) candidates.push_back((engine / "data.qf").string());
  const boost::filesystem::path installed =
      QF::FileSystem::GetAbsolutePath("data.qf", QF::Location::ProgramFiles);
  if (!installed.empty()) candidates.push_back(installed.string());
  candidates.push_back("../data.qf");
  candidates.push_back("data.qf");
  return candidates;
}

QF::FileHandle ovApplication::OpenDataArchive() {
  QF::FileHandle zipfile;
  for (const std::string& candidate : DataArchiveCandidates()) {
    zipfile = QF::FileSystem::OpenFile(candidate, QF::IFile::FILE_READ, QF::Location::WorkingDir);
    if (zipfile.Valid()) break;
  }
  return zipfile;
}

QF::FileHandle ovApplication::MountDataArchive() {
  QF::FileHandle zipfile = OpenDataArchive();
  if (zipfile.Valid())
    QF::FileSystem::AddArchive(std::make_shared<QF::ZipReader>(zipfile, QF::kArchiveScrambleKey));
  return zipfile;
}

void ovApplication::SetupFileSystem() {
  QF::FileSystem::DumpSystemPaths();
  QF::FileHandle zipfile = MountDataArchive();
  OVASSERT(zipfile.Valid(), "Missing data.qf. Did you run 'buildDataWithArchive.py'?");
  if (zipfile.Valid()) PrintFunc(0, "Data archive: %s", zipfile.GetPath().string().c_str());

  QF::FileHandle info =
      QF::FileSystem::OpenFile("buildInfo.txt", QF::IFile::FILE_READ, QF::Location::Resources);
  std::string text;
  if (info.Valid() && info.ReadToString(text)) ParseBuildInfo(text, m_buildNumber, m_gitDescribe);

  ConfigManager::LoadConfig();
  QF::ShaderManager::GetInstance().SetBasePath("shaders/");
  GUILoader::GetInstance().SetGUIFolder("Menus/");
  QF::TextureManager::GetInstance().SetBasePath("Textures/");
}
