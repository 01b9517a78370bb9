#include "support/enginerun.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace OvTest {

ScopedWorkingDir::ScopedWorkingDir(const std::filesystem::path& folder)
    : m_saved(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

ScopedWorkingDir::~ScopedWorkingDir() {
  std::error_code error;
  std::filesystem::current_path(m_saved, error);
}

std::filesystem::path BuiltDataArchive() {
  return std::filesystem::path(OV_ENGINE_LIBRARY).parent_path() / "data.qf";
}

EngineWorkingDir::EngineWorkingDir()
    : m_cwd((std::filesystem::create_symlink(BuiltDataArchive(), m_folder / "data.qf"),
             m_folder.Path())) {}

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

XWindowInfo QueryXWindow(unsigned long window) {
  XWindowInfo info;
  std::string output;
  std::ostringstream command;
  command << "xwininfo -children -id " << window << " 2>/dev/null";
  if (RunCommand(command.str() + "; xwininfo -id " + std::to_string(window) + " 2>/dev/null",
                 &output) != 0)
    return info;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const auto value = [&](const char* key) -> const char* {
      const size_t at = line.find(key);
      return at == std::string::npos ? nullptr
                                     : line.c_str() + at + std::char_traits<char>::length(key);
    };
    if (const char* v = value("Map State: ")) info.mapState = v;
    if (const char* v = value("  Width: ")) info.width = std::atoi(v);
    if (const char* v = value("  Height: ")) info.height = std::atoi(v);
    if (const char* v = value("Parent window id: ")) info.parent = std::strtoul(v, nullptr, 0);
  }
  return info;
}

}  // namespace OvTest
