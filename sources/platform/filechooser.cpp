#include "platform/filechooser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace Platform {

namespace {

std::mutex g_lock;
FileChooser g_chooser;

// A path never comes near this; a child that writes more is not a file chooser.
constexpr size_t kMaxOutputBytes = 1 << 16;

// zenity separates patterns with spaces, the filter text with ';'.
std::string ZenityPatterns(std::string patterns) {
  for (char& c : patterns)
    if (c == ';') c = ' ';
  return patterns;
}

}  // namespace

void SetFileChooser(FileChooser chooser) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_chooser = std::move(chooser);
}

bool RunFileChooser(const FileChooserRequest& request, std::string& path) {
  FileChooser chooser;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    chooser = g_chooser;
  }
  if (!chooser) return false;
  std::string chosen = path;
  try {
    if (!chooser(request, chosen)) return false;
  } catch (...) {
    // A host's chooser must not take the engine down with it.
    return false;
  }
  path = std::move(chosen);
  return true;
}

std::string FindOnPath(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return std::string();
  const char* variable = std::getenv("PATH");
  const std::string list = variable ? variable : "";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + program;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return std::string();
}

bool ZenityFileChooser(const FileChooserRequest& request, std::string& path) {
  std::vector<std::string> arguments = {"zenity", "--file-selection"};
  if (request.save) arguments.push_back("--save");
  arguments.push_back("--title=" + request.title);
  for (const auto& [text, patterns] : request.filters)
    arguments.push_back("--file-filter=" + text + " | " + ZenityPatterns(patterns));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  // The toolkit's warnings would only clutter the engine's own output.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    return false;
  }

  std::string output;
  bool overflow = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output.size() + size_t(n) > kMaxOutputBytes)
      overflow = true;
    else
      output.append(buffer, size_t(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (overflow || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (output.empty()) return false;
  path = std::move(output);
  return true;
}

}  // namespace Platform
