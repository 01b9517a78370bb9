#include "support/tempdir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "qfframework/qffilesystem/qffilesystem.h"

namespace OvTest {

namespace {

bool KeepAsked() {
  const char* keep = std::getenv("OV_TEST_KEEP");
  return keep && *keep && std::string(keep) != "0";
}

// The folders' reaper: a process apart from this program's tree (a crash or the timeout's
// SIGKILL ends the program, and a timeout every process of its tree too) that hears over a
// socket of each folder this program makes ("+FOLDER") and each one it removes or keeps
// ("-FOLDER"). Once the program has gone, however it ended (the socket's end closes with
// it), the reaper removes the folders still there. Not with OV_TEST_KEEP: a program that
// ended without removing its folders failed, and they are kept for a look.
constexpr char kReaperScript[] =
    "awk 'sub(/^[+]/, \"\") { live[$0] = 1; next } sub(/^-/, \"\") { delete live[$0] } "
    "END { for (f in live) print f }' | while IFS= read -r f; do rm -rf -- \"$f\"; done";

int StartReaper() {
  if (KeepAsked()) return -1;
  // Everything the child needs is made before the fork: a threaded program's child may only
  // make async-signal-safe calls. The run's name stays out of the reaper's environment: it
  // ends just after the program, and the run's last test looks for processes by that name.
  static const char* const argv[] = {"/bin/sh", "-c", kReaperScript, nullptr};
  std::vector<char*> environment;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "OV_TEST_RUN=", 12) != 0) environment.push_back(*entry);
  environment.push_back(nullptr);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    // The grandchild reaps: the child ends at once, so the reaper is no process of the
    // program's tree, and a session of its own takes it out of the program's group.
    if (::fork() != 0) ::_exit(0);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (::dup2(ends[0], 0) < 0 || null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
      ::_exit(127);
    ::close_range(3, ~0u, 0);
    ::execve(argv[0], const_cast<char* const*>(argv), environment.data());
    ::_exit(127);
  }
  ::close(ends[0]);
  if (child < 0) {
    ::close(ends[1]);
    return -1;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return ends[1];
}

void TellReaper(char what, const std::filesystem::path& folder) {
  static const int reaper = StartReaper();
  if (reaper < 0 || folder.empty()) return;
  const std::string line = what + folder.string() + "\n";
  (void)::send(reaper, line.data(), line.size(), MSG_NOSIGNAL);
}

// "orvanta-test-", and the run's name when scripts/test.sh names it (OV_TEST_RUN), so that
// the run's last test finds what its tests left (tests/scripts/leftovers.py).
std::string FolderPrefix() {
  std::string prefix = "orvanta-test-";
  if (const char* run = std::getenv("OV_TEST_RUN"); run && *run) {
    for (const char* c = run; *c; ++c)
      if (std::isalnum(static_cast<unsigned char>(*c))) prefix += *c;
    prefix += '-';
  }
  return prefix;
}

bool MakeFolder(const std::filesystem::path& base, std::filesystem::path& made) {
  std::string pattern = (base / (FolderPrefix() + "XXXXXX")).string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return false;
  made = buf.data();
  TellReaper('+', made);
  return true;
}

std::filesystem::path TempBase() {
  const char* base = std::getenv("OV_TEST_TMP");
  return base && *base ? base : "/tmp";
}

// A test program that a test started (a death test's child, a case run in a process of its
// own) has its folders in its parent's home: such a child often ends by _exit or a crash,
// which removes nothing, and its parent removes its home with all of them. The parent's home
// is the one named in the environment the program started with, read before this program's
// own home is made (also by a folder a static object makes before it).
const std::filesystem::path& ParentHome() {
  static const std::filesystem::path parent = [] {
    const char* named = std::getenv("OV_TEST_PROCESS_HOME");
    std::error_code error;
    return named && *named && std::filesystem::is_directory(named, error)
               ? std::filesystem::path(named)
               : std::filesystem::path();
  }();
  return parent;
}

std::filesystem::path FolderBase() {
  return ParentHome().empty() ? TempBase() : ParentHome();
}

}  // namespace

TempDir::TempDir() {
  if (!MakeFolder(FolderBase(), m_path)) throw std::runtime_error("mkdtemp failed");
}

TempDir::~TempDir() {
  if (m_path.empty()) return;
  // A failed test's folders stay for a look when OV_TEST_KEEP asks for it.
  if (KeepAsked() && ::testing::UnitTest::GetInstance()->current_test_info() &&
      ::testing::Test::HasFailure()) {
    std::fprintf(stderr, "kept for inspection (OV_TEST_KEEP): %s\n", m_path.c_str());
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
  // A folder that a process still writes into may outlast its removal: it is left to the
  // reaper then.
  if (!std::filesystem::exists(m_path, ec)) TellReaper('-', m_path);
}

void TempDir::Release() {
  TellReaper('-', m_path);
  m_path.clear();
}

ScopedEnv::~ScopedEnv() {
  for (auto& [name, value] : m_saved) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

void ScopedEnv::Remember(const std::string& name) {
  if (m_saved.count(name)) return;
  const char* v = std::getenv(name.c_str());
  m_saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
  Remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) {
  Remember(name);
  ::unsetenv(name.c_str());
}

void UseTemporaryHome(ScopedEnv& env, const std::filesystem::path& home) {
  env.Set("HOME", home.string());
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                        "XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR",
                        "XDG_VIDEOS_DIR", "XDG_MUSIC_DIR", "XDG_DESKTOP_DIR", "XDG_DOWNLOAD_DIR"})
    env.Unset(v);
  std::filesystem::create_directories(home / "tmp");
  env.Set("TMPDIR", (home / "tmp").string());
  env.Unset("TEMP");
  // Without a runtime folder the sound server's client (OpenAL Soft's first back end) makes
  // a "pulse-*" folder of its own in /tmp, which nobody removes; this one goes with the home.
  env.Set("PULSE_RUNTIME_PATH", (home / "tmp" / "pulse").string());
}

namespace {

// Every test program runs with HOME and the XDG folders in a folder of its own, made before
// main and removed at exit, so that a test without a home of its own (one that saves a
// setting as a side effect, say) never writes into the account's real settings.
// A child forked from a test shares the folder: only the process that made it removes it.
// A test program that a test starts (a death test's child, a case run in a process of its
// own) makes its home inside its parent's, which the parent removes with its own: such a
// child often ends by a crash or _exit, which removes nothing.
constexpr const char* kProcessHomeVariable = "OV_TEST_PROCESS_HOME";

struct ProcessHome {
  ProcessHome() : owner(::getpid()) {
    if (!MakeFolder(FolderBase(), path)) throw std::runtime_error("mkdtemp failed");
    UseTemporaryHome(env, path);
    env.Set(kProcessHomeVariable, path.string());
  }
  ~ProcessHome() {
    if (::getpid() != owner) return;
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (!std::filesystem::exists(path, error)) TellReaper('-', path);
  }
  pid_t owner;
  std::filesystem::path path;
  ScopedEnv env;
};
const ProcessHome g_processHome;

}  // namespace

void TempHomeTest::SetUp() {
  UseTemporaryHome(m_env, m_home.Path());
}

void AddShippedResources() {
  static const bool added = [] {
    QF::FileSystem::AddResourcesSearchPath(OV_RESOURCES_DIR);
    QF::FileSystem::AddResourcesSearchPath(OV_GENERATED_RESOURCES_DIR);
    return true;
  }();
  (void)added;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  int status = ::pclose(p);
  if (output) *output = text;
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace OvTest
